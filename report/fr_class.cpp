/*
 * Implements the template stream encodings (counted and zero-terminated texts and line lists, word
 * flags, font style bits), the property list and script property and method dispatch of TfrObject,
 * and the record, printing and naming work of TfrView and its stretcheable and control subclasses.
 * Readers pick the encoding by stream version through ReadVersionedString and ReadVersionedLines,
 * while writers always produce the counted form through WriteCountedBytesAndEnd. PrintToPage
 * drives a print through the build host in a fixed order, then appends the type code and
 * WriteRecord's output. WriteRecord puts ExpandedMemo in the Memo slot when RecordMode is not
 * rmTemplate. Everything that calls frBuildHost needs a running build scope, or it raises.
 */
#include "report/fr_class.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "report/fr_pars.h"
#include "report/fr_globals.h"
#include "report/fr_report.h"
#include "report/fr_utils.h"
#include "toolkit/core/binary.h"
#include "toolkit/core/text.h"
#include "toolkit/ui/controls.h"

// ---- Template text encodings --------------------------------------------------

bool ReadBool16(TStream& stream) { return ReadWord(stream) != 0; }

void WriteBool16(TStream& stream, bool value) { WriteWord(stream, value ? 0xFFFF : 0); }

namespace {

// A u16 length cannot carry more; cutting the text would lose it silently, so
// the write is refused instead.
void CheckCountable(std::string_view text) {
  // A text of exactly 65535 bytes still passes; one of 65536 is refused before any byte is
  // written.
  if (text.size() > 0xFFFF)
    throw EWriteError(Format("Text of %d bytes is too long for the template stream", {static_cast<int>(text.size())}));
}

// A counted text and the byte after it. A short one (a name, a cell's line)
// goes out in one write: records are written a field at a time, and each
// write costs more than the bytes of a name.
void WriteCountedBytesAndEnd(TStream& stream, std::string_view text, uint8_t end) {
  CheckCountable(text);
  constexpr size_t kShort = 64;
  // A 5-byte name goes out as 8 bytes in one write: the length 5 as two little-endian bytes, the
  // five text bytes, then `end`. The stack buffer is sized for the 64-byte maximum.
  if (text.size() <= kShort) {
    unsigned char bytes[2 + kShort + 1];
    PutLE16(bytes, static_cast<uint16_t>(text.size()));
    // An empty view may carry a null data pointer, and memcpy must not get one even for zero
    // bytes.
    if (!text.empty()) std::memcpy(bytes + 2, text.data(), text.size());
    bytes[2 + text.size()] = end;
    stream.WriteBuffer(bytes, static_cast<int64_t>(text.size() + 3));
    return;
  }
  // Longer texts produce the same bytes as the short path, in three writes.
  WriteWord(stream, static_cast<uint16_t>(text.size()));
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  WriteByte(stream, end);
}

// The string is sized first so ReadBuffer fills exactly `count` bytes; a zero count reads nothing.
AnsiString ReadBytes(TStream& stream, size_t count) {
  AnsiString s(count, '\0');
  if (count > 0) stream.ReadBuffer(s.data(), static_cast<int64_t>(count));
  return s;
}

}  // namespace

// Consumes the u16 length, that many bytes and one further byte whatever its value, so the stream
// ends up just past the counted text.
AnsiString ReadCountedString(TStream& stream) {
  AnsiString s = ReadBytes(stream, ReadWord(stream));
  ReadByte(stream);  // the terminating 0
  return s;
}

void WriteCountedString(TStream& stream, std::string_view text) { WriteCountedBytesAndEnd(stream, text, 0); }

// Example: the lines "a" and "b" arrive as 02 00, 01 00 'a' 0D, 01 00 'b' 00. Only a zero count is
// treated specially; the count's value is never used otherwise.
void ReadCountedLines(TStream& stream, TStrings& lines) {
  lines.Clear();
  if (ReadWord(stream) == 0) {
    ReadByte(stream);
    return;
  }
  // The separators decide where the list ends; a stream that never gives the
  // final 0 ends in a read error at its end.
  for (;;) {
    AnsiString line = ReadBytes(stream, ReadWord(stream));
    // Any separator other than 0, not only 13, lets another line follow.
    const uint8_t separator = ReadByte(stream);
    lines.Add(line);
    if (separator == 0) break;
  }
}

void WriteCountedLines(TStream& stream, const TStrings& lines) {
  const int count = lines.Count();
  // Every line is checked before the count goes out, so a refused list leaves the stream
  // untouched.
  for (int i = 0; i < count; ++i) CheckCountable(lines.Strings(i));
  // The count only tells whether lines follow; 65536 lines must not wrap to 0,
  // which readers take for an empty list.
  WriteWord(stream, static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count));
  if (count == 0) {
    WriteByte(stream, 0);
    return;
  }
  // Lines "a","b","c" get the separators 13, 13, 0, which ReadCountedLines needs to find the end.
  for (int i = 0; i < count; ++i) WriteCountedBytesAndEnd(stream, lines.Strings(i), i + 1 < count ? 13 : 0);
}

// Reads byte by byte until a 0, which is consumed and not kept.
AnsiString ReadZeroString(TStream& stream) {
  AnsiString s;
  for (uint8_t c = ReadByte(stream); c != 0; c = ReadByte(stream)) s += static_cast<char>(c);
  return s;
}

// Traces: "ab",13,0 gives ["ab"]; "ab",13,"cd",0 gives ["ab","cd"]; 13,0 gives [""]; a lone 0
// gives an empty list.
void ReadZeroLines(TStream& stream, TStrings& lines) {
  lines.Clear();
  AnsiString line;
  for (;;) {
    const uint8_t c = ReadByte(stream);
    if (c == 0) {
      if (!line.empty()) lines.Add(line);
      return;
    }
    if (c == 13) {
      lines.Add(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
}

// Version 23 itself is already counted; 22 and below are zero-terminated.
AnsiString ReadVersionedString(TStream& stream, int version) {
  return version >= 23 ? ReadCountedString(stream) : ReadZeroString(stream);
}

void ReadVersionedLines(TStream& stream, int version, TStrings& lines) {
  if (version >= 23)
    ReadCountedLines(stream, lines);
  else
    ReadZeroLines(stream, lines);
}

// Bits above 8 are ignored; 3 gives italic and bold.
TFontStyles FontStyleFromInt(int bits) {
  TFontStyles style;
  if (bits & 1) style.Include(fsItalic);
  if (bits & 2) style.Include(fsBold);
  if (bits & 4) style.Include(fsUnderline);
  if (bits & 8) style.Include(fsStrikeOut);
  return style;
}

int FontStyleToInt(TFontStyles style) {
  return (style.Contains(fsItalic) ? 1 : 0) | (style.Contains(fsBold) ? 2 : 0) |
         (style.Contains(fsUnderline) ? 4 : 0) | (style.Contains(fsStrikeOut) ? 8 : 0);
}

// ---- TfrObject -------------------------------------------------------------------

TfrObject::~TfrObject() = default;

void TfrObject::PutProperty(std::string_view, const Variant&) {}

Variant TfrObject::FetchProperty(std::string_view) { return Null(); }

// Null from the base lets TfrView::InvokeMethod go on to the Memo list methods.
Variant TfrObject::InvokeMethod(std::string_view, const Variant&, const Variant&, const Variant&) { return Null(); }

void TfrObject::FillPropertyList() {}

void TfrObject::AddProperty(std::string_view name, uint16_t type_flags, TfrPropertyEditor editor,
                            void* editor_owner) {
  // A name longer than 32 characters is kept cut, and FindProperty then finds it only by its cut
  // form.
  auto entry = std::make_unique<TfrPropRec>();
  entry->Name = AnsiString(name.substr(0, kMaxPropertyNameLength));
  entry->TypeFlags = type_flags;
  entry->Editor = std::move(editor);
  entry->EditorOwner = editor_owner;
  properties_.push_back(std::move(entry));
}

void TfrObject::AddEnumProperty(std::string_view name, std::string_view names_text, int count,
                                const std::vector<Variant>& values) {
  AddProperty(name, frdtEnum);
  TfrPropRec& entry = *properties_.back();
  entry.Enum = std::make_unique<TStringList>();
  // Items between ";"; a leading ";" gives an empty first item, a final one none.
  size_t pos = 0;
  while (pos < names_text.size()) {
    const size_t end = std::min(names_text.find(';', pos), names_text.size());
    entry.Enum->Add(names_text.substr(pos, end - pos));
    pos = end + 1;
  }
  // A single array argument is taken whole, and `count` plays no part.
  if (values.size() == 1 && values[0].IsArray()) {
    entry.EnumValues = values[0];
    return;
  }
  // Never more values than were given, whatever count says.
  const int taken = std::max(0, std::min(count + 1, static_cast<int>(values.size())));
  Variant array = VarArrayCreate(0, taken - 1);
  for (int i = 0; i < taken; ++i) array[i] = values[static_cast<size_t>(i)];
  entry.EnumValues = (taken > 0 && values[0].IsNull()) ? Null() : array;
}

// Linear search; with duplicate names the earliest entry wins.
TfrPropRec* TfrObject::FindProperty(std::string_view name) {
  for (auto& entry : properties_)
    if (SameText(entry->Name, name)) return entry.get();
  return nullptr;
}

namespace {

// The argument is turned to text and evaluated as an expression by the running build's parser, so
// script calls like Memo.Add can pass expressions.
Variant EvaluateArgument(const Variant& argument) {
  const AnsiString text = VarToStr(argument);
  return frBuildHost().Parser().EvaluateText(text);
}

}  // namespace

Variant TfrObject::DoStringListMethod(TStrings& list, std::string_view method, const Variant& p1, const Variant& p2,
                                      const Variant& p3, std::string_view property_name) {
  // Only `method` is upper-cased; property_name is compared as given, so "Memo.Add" matches only
  // when the caller passes "MEMO".
  const AnsiString m = AnsiUpperCase(method);
  const AnsiString prefix(property_name);
  if (m == "SETINDEXPROPERTY") {
    // The index-property forms take p1 as the property name, p2 as the index and p3 as the value,
    // unevaluated; ADD, DELETE and INDEXOF evaluate p1 first.
    if (AnsiUpperCase(VarToStr(p1)) == prefix) list.SetStrings(p2.AsInteger(), VarToStr(p3));
  } else if (m == "GETINDEXPROPERTY") {
    if (AnsiUpperCase(VarToStr(p1)) == prefix) return list.Strings(p2.AsInteger());
  } else if (m == prefix + ".ADD") {
    list.Add(VarToStr(EvaluateArgument(p1)));
  } else if (m == prefix + ".CLEAR") {
    list.Clear();
  } else if (m == prefix + ".DELETE") {
    list.Delete(EvaluateArgument(p1).AsInteger());
  } else if (m == prefix + ".INDEXOF") {
    const AnsiString text = VarToStr(EvaluateArgument(p1));
    // Case-sensitive comparison; the first matching index is returned, -1 when none matches.
    for (int i = 0; i < list.Count(); ++i)
      if (list.Strings(i) == text) return i;
    return -1;
  }
  // Also reached when SETINDEXPROPERTY or GETINDEXPROPERTY names another list property.
  return Null();
}

// FONT.STYLE takes the stored style bits, so 5 sets italic and underline.
void TfrObject::SetFontProperty(TFont& font, std::string_view name, const Variant& value) {
  const AnsiString n = AnsiUpperCase(name);
  if (n == "FONT.NAME")
    font.SetName(VarToStr(value));
  else if (n == "FONT.SIZE")
    font.SetSize(value.AsInteger());
  else if (n == "FONT.STYLE")
    font.SetStyle(FontStyleFromInt(value.AsInteger()));
  else if (n == "FONT.COLOR")
    font.SetColor(value.AsInteger());
}

Variant TfrObject::GetFontProperty(const TFont& font, std::string_view name) {
  const AnsiString n = AnsiUpperCase(name);
  if (n == "FONT.NAME") return font.Name();
  if (n == "FONT.SIZE") return font.Size();
  if (n == "FONT.STYLE") return FontStyleToInt(font.Style());
  if (n == "FONT.COLOR") return static_cast<int>(font.Color());
  return Null();
}

// A list filled once is never rebuilt here, even if the object's state changed since.
void EnsurePropertyList(TfrObject& object) {
  if (object.PropertyList().empty()) object.FillPropertyList();
}

// ---- TfrView ----------------------------------------------------------------------

TfrView::TfrView()
    // Display format: category 0, kind 0, two decimals, the locale's separator.
    : FormatWord(512u + static_cast<unsigned char>(FormatSettings().DecimalSeparator)) {}

TfrView::~TfrView() {
  // No running context may name it once it is gone.
  frForgetInBuilds(this);
}

// Names match in any case. MEMO and DATAFIELD both replace the whole Memo text. STRETCHED touches
// only the flStretched bit of Flags, and unknown names fall through to the base, which ignores
// them.
void TfrView::PutProperty(std::string_view name, const Variant& value) {
  const AnsiString n = AnsiUpperCase(name);
  if (n == "NAME")
    Name = VarToStr(value);
  else if (n == "LEFT")
    Left = value.AsInteger();
  else if (n == "TOP")
    Top = value.AsInteger();
  else if (n == "WIDTH")
    Width = value.AsInteger();
  else if (n == "HEIGHT")
    Height = value.AsInteger();
  else if (n == "FLAGS")
    Flags = static_cast<uint16_t>(value.AsInteger());
  else if (n == "FRAMETYP")
    FrameTyp = static_cast<uint16_t>(value.AsInteger());
  else if (n == "FRAMEWIDTH")
    FrameWidth = value.AsDouble();
  else if (n == "FRAMECOLOR")
    FrameColor = value.AsInteger();
  else if (n == "FRAMESTYLE")
    FrameStyle = static_cast<uint16_t>(value.AsInteger());
  else if (n == "FILLCOLOR")
    FillColor = value.AsInteger();
  else if (n == "VISIBLE")
    Visible = value.AsBoolean();
  else if (n == "MEMO" || n == "DATAFIELD")
    Memo.SetText(VarToStr(value));
  else if (n == "GAPX")
    GapX = value.AsInteger();
  else if (n == "GAPY")
    GapY = value.AsInteger();
  else if (n == "STRETCHED")
    Flags = value.AsBoolean() ? (Flags | flStretched) : (Flags & ~flStretched);
  else if (n == "BANDALIGN")
    BandAlign = static_cast<uint8_t>(value.AsInteger());
  else if (n == "TAG")
    Tag = VarToStr(value);
  else
    TfrObject::PutProperty(name, value);
}

// DATAFIELD reads only the first Memo line, empty when Memo has none; MEMO.COUNT is readable but
// PutProperty has no branch for it.
Variant TfrView::FetchProperty(std::string_view name) {
  const AnsiString n = AnsiUpperCase(name);
  if (n == "NAME") return Name;
  if (n == "LEFT") return Left;
  if (n == "TOP") return Top;
  if (n == "WIDTH") return Width;
  if (n == "HEIGHT") return Height;
  if (n == "FLAGS") return static_cast<int>(Flags);
  if (n == "FRAMETYP") return static_cast<int>(FrameTyp);
  if (n == "FRAMEWIDTH") return FrameWidth;
  if (n == "FRAMECOLOR") return static_cast<int>(FrameColor);
  if (n == "FRAMESTYLE") return static_cast<int>(FrameStyle);
  if (n == "FILLCOLOR") return static_cast<int>(FillColor);
  if (n == "VISIBLE") return Visible;
  if (n == "MEMO") return Memo.Text();
  if (n == "GAPX") return GapX;
  if (n == "GAPY") return GapY;
  if (n == "STRETCHED") return (Flags & flStretched) != 0;
  if (n == "BANDALIGN") return static_cast<int>(BandAlign);
  if (n == "DATAFIELD") return Memo.Count() > 0 ? Memo.Strings(0) : AnsiString();
  if (n == "MEMO.COUNT") return Memo.Count();
  if (n == "TAG") return Tag;
  return TfrObject::FetchProperty(name);
}

// HIDE and SHOW go through PutProperty so subclasses such as TfrControl see the change; the result
// stays Null for them.
Variant TfrView::InvokeMethod(std::string_view name, const Variant& p1, const Variant& p2, const Variant& p3) {
  Variant result = TfrObject::InvokeMethod(name, p1, p2, p3);
  if (result.IsNull()) result = DoStringListMethod(Memo, name, p1, p2, p3, "MEMO");
  const AnsiString n = AnsiUpperCase(name);
  if (n == "HIDE")
    PutProperty("Visible", false);
  else if (n == "SHOW")
    PutProperty("Visible", true);
  return result;
}

bool TfrView::ListsFrameProperties() const { return TypeCode != gtBand && TypeCode != gtSubReport; }

// Clearing first keeps repeated fills from duplicating entries; entries keep the order added here.
void TfrView::FillPropertyList() {
  ClearPropertyList();
  AddProperty("Name", frdtString | frdtOneObject);
  for (const char* n : {"Left", "Top", "Width", "Height"}) AddProperty(n, frdtSize);
  AddProperty("Flags", 0);
  if (ListsFrameProperties()) {
    AddProperty("FrameTyp", frdtInteger);
    AddProperty("FrameWidth", frdtSize | frdtFloat);
    AddProperty("FrameColor", frdtColor);
    AddEnumProperty("FrameStyle", "psSolid;psDash;psDot;psDashDot;psDashDotDot;psDouble", 5, {0, 1, 2, 3, 4, 5});
    AddProperty("FillColor", frdtColor);
    AddProperty("Tag", frdtOneObject | frdtHasEditor);
    AddEnumProperty("BandAlign", "baNone;baLeft;baRight;baCenter;baWidth;baBottom;baTop;baRest", 7,
                    {0, 1, 2, 3, 4, 5, 6, 7});
  }
  AddProperty("Visible", frdtBoolean);
  AddProperty("Memo", frdtOneObject | frdtHasEditor);
  AddProperty("Memo.Count", 0);
  AddProperty("Restrictions", frdtHasEditor);
}

void TfrView::LoadFromField(TBlobField*) {}

void TfrView::AfterMemoPrinted(TfrMemoView*) {}

void TfrView::AfterTemplateLoad() {}

void TfrView::OpenEditor() {}

void TfrView::SetBounds(int left, int top, int width, int height) {
  Left = left;
  Top = top;
  Width = width;
  Height = height;
}

// Asks the current report's template objects through the build host, so it needs a running scope.
bool TfrView::NameTaken(const AnsiString& candidate) {
  return frBuildHost().FindObject(candidate) != nullptr;
}

// Example: with View1 and View2 taken the object becomes View3. Up to 10000 host lookups, and the
// name goes through PutProperty so subclass overrides apply.
void TfrView::CreateUniqueName() {
  Name.clear();
  for (int n = 1; n <= kMaxGeneratedNameNumber; ++n) {
    const AnsiString candidate = NamePrefix + IntToStr(n);
    if (!NameTaken(candidate)) {
      PutProperty("Name", candidate);
      return;
    }
  }
}

// BeginDraw comes first because it makes this object current for DoBeforePrint and RunScript.
// ExpandedMemo is reset from Memo on every print so no earlier print's expansion carries over.
// Visible is tested only after the script, which may hide the object.
void TfrView::PrintToPage(TStream& stream) {
  TfrBuildHost& host = frBuildHost();
  host.BeginDraw(*this, Canvas);
  ExpandedMemo.Assign(Memo);
  host.DoBeforePrint(*this);
  host.RunScript(*this);
  if (!Visible) return;

  {
    // The expanded tag goes into the record only; the template keeps its brackets.
    TScopedValue<AnsiString> kept_tag(Tag);
    if (Tag.find('[') != AnsiString::npos) Tag = host.ExpandVariables(*this, Tag);
    if (const std::optional<TfrBandPlacement> band = host.CurrentBand()) {
      // Example: band Top 100 and Height 40 with an object Height 15 give Top 125. baWidth applies
      // only for band types 18 to 20.
      if (BandAlign == baBottom)
        Top = band->Top + band->Height - Height;
      else if (BandAlign == baTop)
        Top = band->Top;
      else if (BandAlign == baWidth && band->BandType >= 18 && band->BandType <= 20)
        Width = band->Width;
    }
    // The aligned geometry is checked before anything of the object is written.
    RefuseOutOfPageRange(*this);
    WriteByte(stream, TypeCode);
    // The reader finds an add-in class by this name.
    if (TypeCode == gtAddIn) WriteCountedString(stream, ClassName());
    WriteRecord(stream);
  }
}

void TfrView::HandToExport() {
  frBuildHost().ExportObject(Left, Top, *this);
}

namespace {

// The stored frame width: whole widths 0..10 as they are, anything else in
// thousandths. Values the reader would take for something else are mended:
// a negative width (or NaN) is stored as 0, and a fraction so small that its
// thousandths fall into 1..10 (which read back as whole widths of 1 to 10
// pixels) as the smallest fraction that survives, 0.011.
int32_t StoredFrameWidth(double width) {
  // NaN fails every comparison, so this test catches it together with negatives.
  if (!(width >= 0)) return 0;
  // Traces: 2.0 is stored as 2, 10.5 as 10500, 0.5 as 500, 12.0 as 12000.
  if (width <= 10 && width == std::floor(width)) return static_cast<int32_t>(width);
  const double thousandths = width * 1000;
  // Widths whose thousandths exceed int32 are clamped instead of overflowing the cast.
  if (thousandths >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  const auto stored = static_cast<int32_t>(PasRound(thousandths));
  if (stored == 0) return 0;
  // 0.004 rounds to 4 and becomes 11, while 0.0004 rounds to 0 and stays 0.
  return stored <= 10 ? 11 : stored;
}

// Traces: 3 reads as 3.0, 11 as 0.011, 500 as 0.5, 12000 as 12.0.
double FrameWidthFromStored(int32_t stored) {
  if (stored < 0) return 0;  // no producer writes one; a negative pen width is no frame anyone drew
  const int64_t thousandths = stored <= 10 ? int64_t{stored} * 1000 : stored;
  return static_cast<double>(thousandths) / 1000;
}

}  // namespace

// The limits are inclusive, so ±1000000 still passes.
bool TfrView::GeometryInPageRange() const {
  for (const int value : {Left, Top, Width, Height})
    if (value < -kPageCoordinateLimit || value > kPageCoordinateLimit) return false;
  return true;
}

// A built-page record of version 23 and any record below 23 carries no name, so one is generated,
// which needs a running build scope.
void TfrView::ReadRecord(TStream& stream, int version) {
  const bool prepared = RecordMode != rmTemplate;
  if (version > 23 || (version == 23 && !prepared))
    Name = ReadVersionedString(stream, version);
  else
    CreateUniqueName();
  if (version > 23) {
    RecordMajor = ReadByte(stream);
    RecordMinor = ReadByte(stream);
  } else {
    // Older records carry no version and no band alignment; the object's own
    // major version (2 after any write) must not make us read one.
    RecordMajor = 0;
    RecordMinor = 0;
  }
  // 30 bytes: four i32 coordinates, Flags and FrameTyp as u16, the stored frame width, FrameColor
  // as u32 and FrameStyle as u16.
  unsigned char fixed[30];
  stream.ReadBuffer(fixed, sizeof fixed);
  Left = static_cast<int32_t>(GetLE32(fixed));
  Top = static_cast<int32_t>(GetLE32(fixed + 4));
  Width = static_cast<int32_t>(GetLE32(fixed + 8));
  Height = static_cast<int32_t>(GetLE32(fixed + 12));
  Flags = GetLE16(fixed + 16);
  FrameTyp = GetLE16(fixed + 18);
  FrameWidth = FrameWidthFromStored(static_cast<int32_t>(GetLE32(fixed + 20)));
  FrameColor = static_cast<TColor>(GetLE32(fixed + 24));
  FrameStyle = GetLE16(fixed + 28);
  FillColor = static_cast<TColor>(ReadDword(stream));
  // FormatWord and FormatText exist only in template records; a built-page record leaves them as
  // they are.
  if (!prepared) {
    FormatWord = ReadDword(stream);
    FormatText = ReadVersionedString(stream, version);
  }
  ReadVersionedLines(stream, version, Memo);
  // Built-page records carry no Script or Visible, so both keep their current values.
  if (version > 22 && !prepared) {
    ReadVersionedLines(stream, version, Script);
    Visible = ReadWord(stream) != 0;
  }
  if (version > 23) {
    Restrictions = ReadWord(stream);
    Tag = ReadCountedString(stream);
    GapX = ReadInt(stream);
    GapY = ReadInt(stream);
  }
  // RecordMajor comes from the stream here, so records of version 23 and below never read a
  // BandAlign.
  if (RecordMajor > 1) BandAlign = ReadByte(stream);
}

void TfrView::WriteRecord(TStream& stream) {
  const bool prepared = RecordMode != rmTemplate;
  // Set before writing so the record always claims the layout it is written in, and a later
  // ReadRecord of it reads BandAlign.
  RecordMajor = kRecordMajorVersion;
  WriteCountedString(stream, Name);
  // The fixed fields in one write (a cell's record is written for every value).
  unsigned char fixed[2 + 30 + 4];
  fixed[0] = RecordMajor;
  fixed[1] = RecordMinor;
  PutLE32(fixed + 2, static_cast<uint32_t>(Left));
  PutLE32(fixed + 6, static_cast<uint32_t>(Top));
  PutLE32(fixed + 10, static_cast<uint32_t>(Width));
  PutLE32(fixed + 14, static_cast<uint32_t>(Height));
  PutLE16(fixed + 18, Flags);
  PutLE16(fixed + 20, FrameTyp);
  PutLE32(fixed + 22, static_cast<uint32_t>(StoredFrameWidth(FrameWidth)));
  PutLE32(fixed + 26, static_cast<uint32_t>(FrameColor));
  PutLE16(fixed + 30, FrameStyle);
  PutLE32(fixed + 32, static_cast<uint32_t>(FillColor));
  stream.WriteBuffer(fixed, sizeof fixed);
  // The same RecordMode test as ReadRecord, so a built-page record omits FormatWord, FormatText,
  // Script and Visible.
  if (prepared) {
    WriteCountedLines(stream, ExpandedMemo);
  } else {
    WriteDword(stream, FormatWord);
    WriteCountedString(stream, FormatText);
    WriteCountedLines(stream, Memo);
    WriteCountedLines(stream, Script);
    WriteWord(stream, Visible ? 0xFFFF : 0);
  }
  // The tail is always written, since writers use the version above 23 layout with major 2.
  WriteWord(stream, Restrictions);
  WriteCountedString(stream, Tag);
  unsigned char tail[4 + 4 + 1];
  PutLE32(tail, static_cast<uint32_t>(GapX));
  PutLE32(tail + 4, static_cast<uint32_t>(GapY));
  tail[8] = BandAlign;
  stream.WriteBuffer(tail, sizeof tail);
}

// ---- TfrStretcheable ----------------------------------------------------------------

Variant TfrStretcheable::InvokeMethod(std::string_view name, const Variant& p1, const Variant& p2,
                                      const Variant& p3) {
  Variant result = TfrView::InvokeMethod(name, p1, p2, p3);
  // A CALCHEIGHT result replaces whatever the base dispatch returned.
  if (AnsiUpperCase(name) == "CALCHEIGHT") result = CalcHeight();
  return result;
}

// ---- TfrControl ----------------------------------------------------------------------

TfrControl::TfrControl() {
  // A control defaults to the button face colour and no frame edges.
  FillColor = clBtnFace;
  FrameTyp = 0;
}

void TfrControl::PutProperty(std::string_view name, const Variant& value) {
  TfrView::PutProperty(name, value);
  // Keeps the hosted control's visibility in step whenever scripts set Visible.
  if (Control != nullptr && AnsiUpperCase(name) == "VISIBLE") Control->SetVisible(Visible);
}

// Only name, geometry, visibility and restrictions are listed, with no frame, fill, tag or memo
// entries.
void TfrControl::FillPropertyList() {
  ClearPropertyList();
  AddProperty("Name", frdtString | frdtOneObject);
  for (const char* n : {"Left", "Top", "Width", "Height"}) AddProperty(n, frdtSize);
  AddProperty("Visible", frdtBoolean);
  AddProperty("Restrictions", frdtHasEditor);
}

// A name is also taken when the hidden dialog form has a component of that name.
bool TfrControl::NameTaken(const AnsiString& candidate) {
  if (TfrView::NameTaken(candidate)) return true;
  return frBuildHost().FindDialogComponent(candidate) != nullptr;
}

// Without a hosted control there is nothing to place; the parent is set before the bounds.
void TfrControl::PlaceControl(TWinControl* form) {
  if (Control == nullptr) return;
  Control->SetParent(form);
  Control->SetBounds(Left, Top, Width, Height);
}

void TfrControl::DrawTo(TCanvas* canvas) {
  Canvas = canvas;
  frBuildHost().BeginDraw(*this, canvas);
  // The control gets the stored size before ApplyScale changes the geometry, keeping its own
  // position; RestoreGeometry last puts back what ApplyScale changed.
  if (Control != nullptr) Control->SetBounds(Control->Left(), Control->Top(), Width, Height);
  ApplyScale();
  PaintHostedControl();
  RestoreGeometry();
}
