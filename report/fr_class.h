// The report's object model: the root TfrObject with its property list, the
// view base TfrView that every object placed on a page derives from, the
// common part of the object record, and the property and method interface
// that report expressions and scripts use. The factory that makes objects is
// fr_factory.h; the work objects run in is fr_context.h, and what they reach
// of the engine through it is fr_buildhost.h.
//
// Object record, common part (little-endian; V is the version of the stream
// being read, M the object's RecordMode: 0 template record, 1 built-page record):
//
//   Name            text   when V > 23, or V = 23 and M = 0 (else a name is made)
//   major, minor    u8 u8  when V > 23
//   Left Top Width Height  i32 each
//   Flags FrameTyp  u16 u16
//   frame width     i32    a value <= 10 is a whole width, anything else
//                          thousandths of a pixel
//   FrameColor      u32
//   FrameStyle      u16
//   FillColor       u32
//   FormatWord      u32    when M = 0
//   FormatText      text   when M = 0
//   Memo            lines  (a built-page record holds the expanded text here)
//   Script          lines  when V > 22 and M = 0
//   Visible         u16    when V > 22 and M = 0; 0 false, anything else true
//   Restrictions    u16    when V > 23
//   Tag             text   when V > 23
//   GapX GapY       i32    when V > 23
//   BandAlign       u8     when the record's major version is above 1
//
// Texts and lines are counted from version 23 on and zero-terminated before:
//
//   counted text   u16 n, n bytes, one byte 0
//   counted lines  u16 count; count 0: one byte 0; else every line as u16 n +
//                  n bytes + separator (13 after every line but the last, 0
//                  after the last). Readers go by the separators; the count
//                  only says whether any line follows.
//   zero text      bytes up to a 0
//   zero lines     bytes up to a 0; 13 or the 0 ends a line; a line that ended
//                  with 13 or is not empty is kept; line feeds belong to lines
//
// Writers always produce the newest layout (major 2, counted encodings).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "toolkit/core/binary.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/variant.h"
#include "toolkit/gfx/graphics.h"

class TBlobField;
class TControl;
class TComponent;
class TDataSet;
class TPopupMenu;
class TWinControl;
class TfrBand;
class TfrMemoView;
class TfrPage;
class TfrParser;
class TfrReport;
class TfrView;

// ---- Type codes, flags and limits -------------------------------------------

inline constexpr uint8_t gtMemo = 0;
inline constexpr uint8_t gtPicture = 1;
inline constexpr uint8_t gtBand = 2;
inline constexpr uint8_t gtSubReport = 3;
inline constexpr uint8_t gtLine = 4;
// Any other class, found by its class name in the registry.
inline constexpr uint8_t gtAddIn = 10;

// Flags bit 0 in every class: the object is stretched.
inline constexpr uint16_t flStretched = 1;
// Flags bit that asks for TfrView::AfterMemoPrinted after every printed text object.
inline constexpr uint16_t flWantHook = 0x8000;

// FrameTyp edges.
inline constexpr uint16_t frbRight = 1;
inline constexpr uint16_t frbBottom = 2;
inline constexpr uint16_t frbLeft = 4;
inline constexpr uint16_t frbTop = 8;

// FrameStyle values (pen styles; 5 is the double line drawn by the engine).
inline constexpr uint16_t frsSolid = 0;
inline constexpr uint16_t frsDash = 1;
inline constexpr uint16_t frsDot = 2;
inline constexpr uint16_t frsDashDot = 3;
inline constexpr uint16_t frsDashDotDot = 4;
inline constexpr uint16_t frsDouble = 5;

// BandAlign values.
enum TfrBandAlign : uint8_t { baNone, baLeft, baRight, baCenter, baWidth, baBottom, baTop, baRest };

// Page pixels: far beyond any paper (about 277 m), far within what scaling
// to a printer's resolution and adding frames can take in 32 bits.
inline constexpr int kPageCoordinateLimit = 1000000;

// RecordMode values.
inline constexpr uint8_t rmTemplate = 0;
inline constexpr uint8_t rmPrepared = 1;

// Property entry type flags.
inline constexpr uint16_t frdtString = 1;
inline constexpr uint16_t frdtInteger = 2;
inline constexpr uint16_t frdtFloat = 4;
inline constexpr uint16_t frdtBoolean = 8;
inline constexpr uint16_t frdtColor = 16;
inline constexpr uint16_t frdtEnum = 32;
inline constexpr uint16_t frdtHasEditor = 64;
inline constexpr uint16_t frdtSize = 128;
inline constexpr uint16_t frdtOneObject = 256;

// Longest property name an entry keeps.
inline constexpr size_t kMaxPropertyNameLength = 32;
// Generated names use the numbers 1 to this.
inline constexpr int kMaxGeneratedNameNumber = 10000;
// Entries of the add-in class registry.
inline constexpr int kMaxAddInClasses = 32;
// The newest object record layout.
inline constexpr uint8_t kRecordMajorVersion = 2;

// ---- Template text encodings --------------------------------------------------
// Every read raises EReadError when the stream ends first.

// Numbers are little-endian (ReadWord, WriteInt, ... in toolkit/core/binary.h).
// A flag stored as a word: 0xFFFF true, 0 false; any non-zero word reads true.
bool ReadBool16(TStream& stream);
void WriteBool16(TStream& stream, bool value);

AnsiString ReadCountedString(TStream& stream);
// Raises EWriteError for a text longer than 65535 bytes, which the u16 length cannot carry.
void WriteCountedString(TStream& stream, std::string_view text);
void ReadCountedLines(TStream& stream, TStrings& lines);
// Raises EWriteError for a line longer than 65535 bytes.
void WriteCountedLines(TStream& stream, const TStrings& lines);
AnsiString ReadZeroString(TStream& stream);
void ReadZeroLines(TStream& stream, TStrings& lines);
// The counted form from version 23 on, the zero-terminated one before.
AnsiString ReadVersionedString(TStream& stream, int version);
void ReadVersionedLines(TStream& stream, int version, TStrings& lines);

// Stored font style bits: 1 italic, 2 bold, 4 underline, 8 strike-out.
TFontStyles FontStyleFromInt(int bits);
int FontStyleToInt(TFontStyles style);

// ---- Property list --------------------------------------------------------------

// Opens a property's editor (a designer's; nothing in this system installs one).
using TfrPropertyEditor = std::function<void()>;

// One entry of an object's property list.
struct TfrPropRec {
  // At most kMaxPropertyNameLength characters.
  AnsiString Name;
  // frdt* bits; 0 is a plain value.
  uint16_t TypeFlags = 0;
  // The enumeration's names (enumerations only).
  std::unique_ptr<TStringList> Enum;
  // The enumeration's values: an array, or Null.
  Variant EnumValues;
  TfrPropertyEditor Editor;
  // The object the editor belongs to (not owned).
  void* EditorOwner = nullptr;
};

// ---- TfrObject -----------------------------------------------------------------

// The root of report objects and template pages: the property list and the
// script interface. Property and method names arrive in any case.
class TfrObject {
 public:
  TfrObject() = default;
  virtual ~TfrObject();
  TfrObject(const TfrObject&) = delete;
  TfrObject& operator=(const TfrObject&) = delete;

  // The class name as templates store it for add-in classes.
  virtual const char* ClassName() const { return "TfrObject"; }

  // Sets a property by name; unknown names are ignored.
  virtual void PutProperty(std::string_view name, const Variant& value);
  // Reads a property by name; Null for unknown names.
  virtual Variant FetchProperty(std::string_view name);
  // Calls a script method; Null when the name is unknown.
  virtual Variant InvokeMethod(std::string_view name, const Variant& p1, const Variant& p2, const Variant& p3);
  // Rebuilds the property list.
  virtual void FillPropertyList();

  // Appends an entry; the name is cut to kMaxPropertyNameLength characters.
  void AddProperty(std::string_view name, uint16_t type_flags, TfrPropertyEditor editor = {},
                   void* editor_owner = nullptr);
  // Appends an enumeration entry (type flags frdtEnum): the names are names_text
  // split at ";". `values` is taken as it is when it is a single Variant array;
  // otherwise the first count + 1 of them make the array, and a Null first
  // value makes the entry's values Null.
  void AddEnumProperty(std::string_view name, std::string_view names_text, int count,
                       const std::vector<Variant>& values);
  // The first entry whose name equals `name` ignoring case; nullptr when none.
  TfrPropRec* FindProperty(std::string_view name);
  void ClearPropertyList() { properties_.clear(); }
  const std::vector<std::unique_ptr<TfrPropRec>>& PropertyList() const { return properties_; }

  // The string-list methods of a list property; property_name is upper case
  // ("MEMO"). Returns Null for a method that is not one of them, and for the
  // methods that give no result.
  Variant DoStringListMethod(TStrings& list, std::string_view method, const Variant& p1, const Variant& p2,
                             const Variant& p3, std::string_view property_name);
  // FONT.NAME, FONT.SIZE, FONT.STYLE (stored style bits) and FONT.COLOR of a
  // text object's font; `name` is upper case. Other names change nothing / give Null.
  void SetFontProperty(TFont& font, std::string_view name, const Variant& value);
  Variant GetFontProperty(const TFont& font, std::string_view name);

 private:
  std::vector<std::unique_ptr<TfrPropRec>> properties_;
};

// Fills the object's property list when it is empty.
void EnsurePropertyList(TfrObject& object);

// ---- TfrView --------------------------------------------------------------------

// The copy of the geometry TfrView::ApplyScale takes and RestoreGeometry puts back.
struct TfrSavedGeometry {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  double FrameWidth = 0;
  int GapX = 0, GapY = 0;
};

// Everything placed on a page. The fields are the object record's (see the top
// of this file) and the build's and drawing's working state.
class TfrView : public TfrObject {
 public:
  TfrView();
  ~TfrView() override;
  const char* ClassName() const override { return "TfrView"; }

  void PutProperty(std::string_view name, const Variant& value) override;
  Variant FetchProperty(std::string_view name) override;
  Variant InvokeMethod(std::string_view name, const Variant& p1, const Variant& p2, const Variant& p3) override;
  void FillPropertyList() override;

  // Background and frame of the current drawing.
  virtual void PaintFill() = 0;
  virtual void PaintBorder() = 0;
  // Takes content from a blob field; a plain view takes nothing.
  virtual void LoadFromField(TBlobField* field);
  // Called on every object with flWantHook after each printed text object.
  virtual void AfterMemoPrinted(TfrMemoView* printed);
  // Called on every object once a whole template has been read.
  virtual void AfterTemplateLoad();
  // The class's entry in the factory tables is its virtual constructor
  // (TfrViewConstructor below).
  // Scaled geometry for a drawing, and the stored geometry back.
  virtual void ApplyScale() = 0;
  virtual void RestoreGeometry() = 0;
  // Draws the object on canvas.
  virtual void DrawTo(TCanvas* canvas) = 0;
  // Evaluates the object for the current band and appends its type code,
  // add-in class name and record to a built page stream; an object that is
  // not Visible then writes nothing.
  virtual void PrintToPage(TStream& stream);
  // Hands the object to the active export filter.
  virtual void HandToExport();
  // Reads the record of a stream of version `version` (see the top of this file).
  virtual void ReadRecord(TStream& stream, int version);
  // Writes the record in the newest layout.
  virtual void WriteRecord(TStream& stream);
  // The object's attributes in the XML template text.
  virtual void WriteXmlAttrs(TStream& stream) = 0;
  // Designer pop-up items.
  virtual void FillDesignMenu(TPopupMenu* menu) = 0;
  // The clip rectangle of the object, 10 pixels larger on every side with the margin.
  virtual TRect BuildClipRegion(bool with_margin) = 0;
  // Opens the object's editor; a plain view has none.
  virtual void OpenEditor();

  void SetBounds(int left, int top, int width, int height);
  // Whether the place and size lie in the range of a page: no coordinate or
  // extent beyond kPageCoordinateLimit either way. A file that holds more is
  // damaged.
  bool GeometryInPageRange() const;
  // The first band object of the page drawn on (the build host's page
  // objects) whose rectangle holds this object's top-left corner, edges
  // included; nullptr when none does.
  TfrView* FindParentBand() const;
  // Names the object NamePrefix + the smallest number 1..10000 that no template
  // object of the current report carries; leaves Name empty when all are taken.
  void CreateUniqueName();

  AnsiString Name;
  AnsiString NamePrefix = "View";
  uint8_t TypeCode = gtAddIn;
  uint8_t RecordMajor = kRecordMajorVersion;
  // The object's own minor version; band objects write 1.
  uint8_t RecordMinor = 0;
  // Sequence number from the factory's counter.
  uint32_t ObjectID = 0;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  uint16_t Flags = flStretched;
  // Frame edges; a band keeps its band type here.
  uint16_t FrameTyp = 0;
  double FrameWidth = 1.0;
  TColor FrameColor = clBlack;
  uint16_t FrameStyle = frsSolid;
  // clNone: no fill.
  TColor FillColor = clNone;
  uint32_t FormatWord = 0;
  // Custom display format; a band keeps its data-set name or group condition here.
  AnsiString FormatText;
  // The text as designed.
  TStringList Memo;
  // Memo after expansion and wrapping: what is printed.
  TStringList ExpandedMemo;
  // Run each time the object is printed.
  TStringList Script;
  bool Visible = true;
  // Designer restriction bits: stored and carried only.
  uint16_t Restrictions = 0;
  // Free text; bracketed expressions are expanded when printing.
  AnsiString Tag;
  int GapX = 2, GapY = 1;
  uint8_t BandAlign = baNone;
  // At build time, for band objects, the run-time band made from it.
  TfrBand* Parent = nullptr;
  // Set by the page build for an object whose text is a single field reference.
  TDataSet* DataSet = nullptr;
  AnsiString DataField;
  // Where DataField stood in DataSet when last found (FieldNamedAt).
  int DataFieldPosition = -1;
  double ScaleFactorX = 1.0, ScaleFactorY = 1.0;
  int OriginX = 0, OriginY = 0;
  TfrSavedGeometry SavedGeometry;
  TRect PaintRect;
  // The canvas of the current drawing.
  TCanvas* Canvas = nullptr;
  uint8_t RecordMode = rmTemplate;
  bool ToPrinter = false;

 protected:
  // Whether a generated name is taken already.
  virtual bool NameTaken(const AnsiString& candidate);
  // The property list TfrView gives a class without the frame and tag entries
  // (bands and sub-reports).
  virtual bool ListsFrameProperties() const;
};

// Stretcheable objects: their height can follow their content.
class TfrStretcheable : public TfrView {
 public:
  const char* ClassName() const override { return "TfrStretcheable"; }
  Variant InvokeMethod(std::string_view name, const Variant& p1, const Variant& p2, const Variant& p3) override;
  // The height the content needs, the least height, and what is left to print.
  virtual int CalcHeight() = 0;
  virtual int MinimumHeight() = 0;
  virtual int RemainingHeight() = 0;
};

// Hosts a toolkit control on a dialog page.
class TfrControl : public TfrView {
 public:
  TfrControl();
  const char* ClassName() const override { return "TfrControl"; }
  void PutProperty(std::string_view name, const Variant& value) override;
  void FillPropertyList() override;
  // BeginDraw, the control sized to Width x Height, ApplyScale,
  // PaintHostedControl, RestoreGeometry.
  void DrawTo(TCanvas* canvas) override;
  // Paints the hosted control onto Canvas at (Left, Top).
  virtual void PaintHostedControl() = 0;
  // Puts the hosted control on a dialog form with the object's bounds.
  void PlaceControl(TWinControl* form);

  // The hosted control (owned by the dialog form it is placed on).
  TControl* Control = nullptr;

 protected:
  bool NameTaken(const AnsiString& candidate) override;
};
