/*
 * Builds the library's hidden preset form and keeps the lazily made default visions beside it.
 * DefPack makes the default designer and visions first, then the pack, whose constructor creates
 * each preset designer and vision with the pack as owner. The constructor also wires the
 * ColorPicker handlers, which show an integer colour field as a colour name with a swatch and turn
 * typed names back into integers. It also moves the shared drop-downs and menus into the pack's
 * ownership. Two unit objects hold the shared state: DefPackUnit for the pack, which FormDestroy
 * forgets so a later DefPack makes a new one, and VisionsUnit for the four further defaults.
 * FreeLibraryDefaults frees the pack before those visions.
 */
#include "grid/rs_pack.h"

#include <initializer_list>
#include <utility>
#include <memory>

#include "toolkit/core/units.h"
#include "grid/rs.h"
#include "grid/rs_blob.h"
#include "grid/rs_env.h"
#include "grid/rs_rtm.h"
#include "grid/rs_std_designer.h"
#include "grid/rs_str.h"
#include "toolkit/core/colornames.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/gfx/edges.h"
#include "toolkit/ui/comctrls.h"
#include "toolkit/ui/dialogs.h"
#include "toolkit/ui/menus.h"

namespace {

using DefPackUnit = TUnitObject<TrsDefPack>;

// The four further default visions, one slot each, made one at a time by Made and freed together
// when the unit goes; copying is deleted so only the unit holds them.
struct LibraryVisions {
  LibraryVisions() = default;
  LibraryVisions(const LibraryVisions&) = delete;
  LibraryVisions& operator=(const LibraryVisions&) = delete;
  // Each pointer is released from its slot before Free, so the unique_ptr no longer holds it when
  // the member itself is destroyed.
  ~LibraryVisions() {
    // Free() tells the consumers still on a vision to fall back to the default.
    if (auto* vision = time.release()) vision->Free();
    if (auto* vision = date.release()) vision->Free();
    if (auto* vision = date_time.release()) vision->Free();
    if (auto* vision = numeric.release()) vision->Free();
  }
  // Empty until the matching Default…Vision is first called; each vision is made without an owner.
  std::unique_ptr<TNumericVision> numeric;
  std::unique_ptr<TDateTimeVision> date_time;
  std::unique_ptr<TDateVision> date;
  std::unique_ptr<TTimeVision> time;
};
using VisionsUnit = TUnitObject<LibraryVisions>;

// The vision in `slot`, made on first use. The unit is recorded once the
// first vision is made, after what the vision stands on.
template <class V>
V* Made(std::unique_ptr<V> LibraryVisions::*slot, bool with_button) {
  // A made unit with a filled slot returns the existing vision; a made unit whose slot is still
  // empty falls through and fills it.
  if (LibraryVisions* visions = VisionsUnit::IfMade(); visions != nullptr && visions->*slot)
    return (visions->*slot).get();
  auto vision = std::make_unique<V>(nullptr);
  // Only the date and date-time defaults are made with their button off; the numeric and time
  // defaults keep it.
  if (!with_button) vision->SetEnableButton(false);
  // Get makes the unit on the first call; the new vision is moved into the slot of that unit.
  std::unique_ptr<V>& held = VisionsUnit::Get("rs_pack visions").*slot;
  held = std::move(vision);
  return held.get();
}

template <class V>
V* NewVision(TComponent* owner, const char* name) {
  // Made with an owner, so it is freed with the owner; the name is how the pack's form description
  // finds it.
  auto* vision = new V(owner);
  vision->SetName(name);
  return vision;
}

TLiteDesigner* NewDesigner(TComponent* owner, const char* name) { return NewVision<TLiteDesigner>(owner, name); }

// The integer of the consumer's first field; false without one or for null.
bool FieldInteger(TgpFieldList& Fields, int& value) {
  TField* field = Fields.Field();
  if (field == nullptr || field->HoldsNull()) return false;
  value = field->GetIntegerValue();
  return true;
}

// A second field's integer as an image index (nothing without one).
void ImageFromSecondField(TgpFieldList& Fields, TfvPainter& Painter) {
  // The count is checked before Fields(1) is read, so a consumer with one field keeps its image
  // index.
  if (Fields.FieldCount() < 2 || Fields.Fields(1) == nullptr) return;
  Painter.ImageIndex = Fields.Fields(1)->GetIntegerValue();
}

// A colour swatch in the painter's image area, in the colour its text names.
void DrawSwatch(TfvPainter& Painter) {
  // The text is the colour name that ColorPickerGetText produced; an empty text draws no swatch.
  if (Painter.Canvas == nullptr || Painter.Text.empty()) return;
  TRect r = Painter.ImageRect;
  // The swatch sits one pixel inside the image area: an ImageRect of 0,0,16,16 gives 1,1,15,15. An
  // area 2 pixels wide or less is left blank by the next check.
  r = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  TColor color;
  try {
    // A text that is neither a colour name nor a number raises EConvertError, and then no swatch
    // is drawn.
    color = StringToColor(Painter.Text);
  } catch (const EConvertError&) {
    return;
  }
  TCanvas& canvas = *Painter.Canvas;
  // Pen colour, brush colour and brush style are saved here and restored after the rectangle, so
  // later drawing on the same canvas sees them unchanged.
  const TColor pen = canvas.Pen().Color();
  const TColor brush = canvas.Brush().Color();
  const TBrushStyle brush_style = canvas.Brush().Style();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(color);
  canvas.Pen().SetColor(clBlack);
  canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  canvas.Pen().SetColor(pen);
  canvas.Brush().SetColor(brush);
  canvas.Brush().SetStyle(brush_style);
}

}  // namespace

// ---- The pack
// ------------------------------------------------------------------------------

TrsDefPack::TrsDefPack() : TForm(nullptr) {
  // The form is never shown; it only holds components and is found through DefPack.
  SetName("rsDefPack");
  SetVisible(false);

  // The designers differ only in the options set after each one: lines, title style or the last
  // line.
  DsgnViewSimple = NewDesigner(this, "DsgnViewSimple");
  DsgnViewSimple->SetShowLines(false);
  DsgnList = NewDesigner(this, "DsgnList");
  DsgnListActive = NewDesigner(this, "DsgnListActive");
  DsgnListNormal = NewDesigner(this, "DsgnListNormal");
  DsgnListNormal->SetTitleStyle(ltsNon3D);
  DsgnListFlat = NewDesigner(this, "DsgnListFlat");
  DsgnListFlat->SetTitleStyle(ltsFlat);
  DsgnListClassic = NewDesigner(this, "DsgnListClassic");
  DsgnListClassic->SetShowLastLine(false);
  dsgDataList = NewDesigner(this, "dsgDataList");
  dsgDataList->SetShowLines(false);

  TitleSurface = NewVision<TStandardVision>(this, "TitleSurface");
  TitleSurface->SetReadOnly(true);
  TitleSurface->SetDescription(rsLoadStr(SVision3DStyle));
  // Each handler lambda captures the pack, and its vision is owned by the pack, so the handler
  // cannot outlive the pack it calls.
  TitleSurface->OnDraw = [this](TvpFieldVision* s, TgpFieldList& f, TgpPainter& p) { TitleSurfaceDraw(s, f, p); };

  Calendar = NewVision<TDateVision>(this, "Calendar");
  Calendar->SetDescription(rsLoadStr(SVisionCalendarButtons));
  CalendarSimple = NewVision<TDateVision>(this, "CalendarSimple");
  // An empty button set gives the calendar with no buttons.
  CalendarSimple->SetButtons(TvpCalendarButtons{});
  CalendarSimple->SetDescription(rsLoadStr(SVisionCalendarNoButtons));
  Date = NewVision<TDateVision>(this, "Date");
  Date->SetEnableButton(false);
  Date->SetDescription(rsLoadStr(SVisionDate));
  Time = NewVision<TTimeVision>(this, "Time");
  Time->SetEnableButton(false);
  Time->SetEditFormatKind(tefDefault);
  TimeShort = NewVision<TTimeVision>(this, "TimeShort");
  TimeShort->SetDisplayFormatKind(dfkShort);

  CheckBoxBool = NewVision<TCheckBoxVision>(this, "CheckBoxBool");
  CheckBoxBool->SetDescription(rsLoadStr(SVisionLogicalSwitch));
  CheckBoxInt = NewVision<TCheckBoxVision>(this, "CheckBoxInt");
  // The integer switch stores the strings "1" and "0" as its checked and unchecked values.
  CheckBoxInt->SetValueChecked("1");
  CheckBoxInt->SetValueUnChecked("0");
  CheckBoxInt->SetDescription(rsLoadStr(SVisionIntegerSwitch));

  Numeric = NewVision<TNumericVision>(this, "Numeric");
  Numeric->SetDescription(rsLoadStr(SVisionNumber));
  NumericDef = NewVision<TNumericVision>(this, "NumericDef");
  // "0.00" shows two decimals; the trailing comma in "0.00," is the thousands form described by
  // SVisionNumberThousands.
  NumericDef->SetDisplayFormat("0.00");
  NumericDef->SetDescription(rsLoadStr(SVisionNumberTwoDigits));
  NumericDefSep = NewVision<TNumericVision>(this, "NumericDefSep");
  NumericDefSep->SetDisplayFormat("0.00,");
  NumericDefSep->SetDescription(rsLoadStr(SVisionNumberThousands));
  NumericSpin = NewVision<TNumericVision>(this, "NumericSpin");
  NumericSpin->SetButtonStyle(pbsSpin);
  NumericSpin->SetEnableButton(true);
  NumericSpin->SetDescription(rsLoadStr(SVisionNumberSpin));
  Calculator = NewVision<TNumericVision>(this, "Calculator");
  Calculator->SetButtonStyle(pbsDropDown);
  Calculator->SetEnableButton(true);
  Calculator->SetDropDownKind(ndkCalculator);

  Memo = NewVision<TMemoVision>(this, "Memo");
  Memo->SetEditWordWrap(false);
  Memo->SetEditScrollBars(ssNone);
  Image = NewVision<TImageVision>(this, "Image");

  visImagedText = NewVision<TLiteVision>(this, "visImagedText");
  visImagedText->OnDraw = [this](TvpFieldVision* s, TgpFieldList& f, TgpPainter& p) { visImagedTextDraw(s, f, p); };

  NullImageList = new TImageList(this);
  NullImageList->SetName("NullImageList");
  ColorPicker = NewVision<TStandardVision>(this, "ColorPicker");
  ColorPicker->SetImages(NullImageList);
  // Names are typed into integer fields.
  ColorPicker->SetSkipCharValidation(true);
  // ColorPicker works as a chain: GetText turns the integer into a name, Draw and DrawEdit paint
  // its swatch, BeforePost turns typed text back into an integer, and a double click opens the
  // colour dialog.
  ColorPicker->OnGetText = [this](TvpFieldVision* s, TgpFieldList& f, bool d, AnsiString& v) {
    ColorPickerGetText(s, f, d, v);
  };
  ColorPicker->OnDraw = [this](TvpFieldVision* s, TgpFieldList& f, TgpPainter& p) { ColorPickerDraw(s, f, p); };
  ColorPicker->OnDrawEdit = [this](TvpFieldVision* s, TgpFieldList& f, TfvPainter& p) { ColorPickerDrawEdit(s, f, p); };
  ColorPicker->BeforePost = [this](TvpFieldVision* s, TgpFieldList& f, TgpFieldValue& v, bool& posted) {
    ColorPickerBeforePost(s, f, v, posted);
  };
  ColorPicker->OnDblClick = [this](TvpFieldVision* s, TgpFieldList& f) { ColorPickerDblClick(s, f); };
  TStringList names;
  GetColorValues([&names](const AnsiString& name) { names.Add(name); });
  // SetPickList copies the strings into the vision's own pick list, so the local list may go when
  // the constructor returns.
  ColorPicker->SetPickList(&names);

  // The shared drop-downs and the picture menus are components of the pack,
  // as its form description holds them: found by their names on it, and
  // gone with it. The menus come first, so that the forms that show them go
  // before them.
  BlobContextMenu()->SetName("BlobContextMenu");
  PictureContextMenu()->SetName("PictureContextMenu");
  // Each shared component leaves whatever owner it had before it is inserted, so the pack alone
  // frees it.
  for (TComponent* shared : std::initializer_list<TComponent*>{BlobContextMenu(), PictureContextMenu(), vtfDataList(),
                                                               vtfCalendar(), vtfBlobPicker(), vtfCalculator()}) {
    if (shared->Owner() != nullptr) shared->Owner()->RemoveComponent(shared);
    InsertComponent(shared);
  }

  // The form was made with no owner, so this insertion is what ties its lifetime to the
  // application.
  Application->InsertComponent(this);
}

// The destructor runs the same clean-up as the FormDestroy handler.
TrsDefPack::~TrsDefPack() { FormDestroy(this); }

void TrsDefPack::FormDestroy(TComponent*) {
  // The folder its picture dialogs remember goes with the pack.
  ClearLastPictureFolder();
  // After Forget, DefPackMade reports false and the next DefPack makes a new pack.
  DefPackUnit::Forget(this);
}

TVisionToolForm* TrsDefPack::vtfDataList() const { return TStandardVision::DataListForm(); }
TVisionToolForm* TrsDefPack::vtfCalendar() const { return TDateVision::CalendarForm(); }
TVisionToolForm* TrsDefPack::vtfBlobPicker() const { return TDropDownBlobVision::BlobPicker(); }
TVisionToolForm* TrsDefPack::vtfCalculator() const { return TNumericVision::Calculator(); }
TPopupMenu* TrsDefPack::BlobContextMenu() const { return ::BlobContextMenu(); }
TPopupMenu* TrsDefPack::PictureContextMenu() const {
  // The cast relies on BlobPicker returning a TvpBlobPicker.
  return static_cast<TvpBlobPicker*>(TDropDownBlobVision::BlobPicker())->PictureContextMenu();
}

void TrsDefPack::TitleSurfaceDraw(TvpFieldVision*, TgpFieldList&, TgpPainter& Painter) {
  if (Painter.Canvas == nullptr) return;
  // Turning DefaultDraw off stops the grid's own painting of this cell; the edge and the text
  // below are all it shows.
  Painter.DefaultDraw = false;
  TCanvas& canvas = *Painter.Canvas;
  // Only the 24 colour bits are kept after inversion, e.g. 0x0000FF becomes 0xFFFF00.
  const auto inverted = [](TColor color) { return static_cast<TColor>(~ColorToRGB(color) & 0xFFFFFF); };
  const TgpRowAttrs* row = Painter.RowAttrs;
  if (row != nullptr && (row->Selected || row->IsCurrent)) {
    // A marked row is shown inverted. Cells are painted through a recording
    // whose pixels cannot be read back, so the cell is drawn in the inverted
    // colours rather than inverted afterwards.
    const TColor back = row->Color != clNone ? row->Color : Painter.Grid != nullptr ? Painter.Grid->Color() : clWindow;
    const TRect& c = Painter.CellRect;
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(inverted(back));
    // The fill reaches one pixel past each edge of CellRect.
    canvas.FillRect(Rect(c.Left - 1, c.Top - 1, c.Right + 1, c.Bottom + 1));
    canvas.Brush().SetStyle(bsClear);
    Painter.Font.SetColor(inverted(Painter.Font.Color()));
    canvas.Font().SetColor(Painter.Font.Color());
  }
  TRect r = Painter.CellRect;
  // A raised inner edge is drawn round the whole cell, then the text is drawn left-justified in
  // TextRect with the field list's layout.
  DrawEdge(canvas, r, BDR_RAISEDINNER, BF_RECT);
  Painter.DrawText(Painter.Text, taLeftJustify, tlaDefault, 0, 0);
}

void TrsDefPack::visImagedTextDraw(TvpFieldVision*, TgpFieldList& Fields, TgpPainter& Painter) {
  // Only sets ImageIndex from the second field; the grid's default drawing then shows that image.
  ImageFromSecondField(Fields, Painter);
}

// Same body as visImagedTextDraw, for forms that name this handler instead.
void TrsDefPack::visStateLabelDraw(TvpFieldVision*, TgpFieldList& Fields, TgpPainter& Painter) {
  ImageFromSecondField(Fields, Painter);
}

void TrsDefPack::ColorPickerGetText(TvpFieldVision*, TgpFieldList& Fields, bool, AnsiString& Value) {
  int color = 0;
  // ColorToString gives a colour's name where one exists and a number otherwise; a null or missing
  // field leaves Value as it came.
  if (FieldInteger(Fields, color)) Value = ColorToString(color);
}

void TrsDefPack::ColorPickerDraw(TvpFieldVision*, TgpFieldList&, TgpPainter& Painter) { DrawSwatch(Painter); }

void TrsDefPack::ColorPickerDrawEdit(TvpFieldVision*, TgpFieldList&, TfvPainter& Painter) { DrawSwatch(Painter); }

void TrsDefPack::ColorPickerBeforePost(TvpFieldVision*, TgpFieldList& Fields, TgpFieldValue& FieldValue, bool& Posted) {
  TField* field = Fields.Field();
  if (field == nullptr) return;
  // A null value and blank text are treated alike: both store clNone.
  const AnsiString text = FieldValue.IsNull() ? AnsiString() : Trim(FieldValue.AsString());
  // StringToColor takes a name or a number and refuses anything else with
  // the conversion error, before the field is touched.
  field->SetIntegerValue(text.empty() ? clNone : StringToColor(text));
  // Posted is set only once the field has been written; a conversion error leaves it as it was.
  Posted = true;
}

void TrsDefPack::ColorPickerDblClick(TvpFieldVision*, TgpFieldList& Fields) {
  TField* field = Fields.Field();
  if (field == nullptr) return;
  TColorDialog dialog(nullptr);
  // The dialog opens on the field's colour, or on black when the field is null or missing.
  int color = clBlack;
  if (FieldInteger(Fields, color)) dialog.SetColor(color);
  // The field is written only when the dialog is accepted and the field list enters edit mode.
  if (dialog.Execute() && Fields.StartEdit(true)) field->SetIntegerValue(dialog.Color());
}

void TrsDefPack::AddColumns(TgpColumns& Columns, const AnsiString& Names, const AnsiString& Widths) {
  // The number of names sets the number of columns; Widths is read at the same positions.
  const int count = ListCountNonEmpty(Names, ';');
  for (int i = 0; i < count; ++i) {
    TgpColumn* column = Columns.Add();
    column->SetFieldName(ListItem(Names, i, ';'));
    int width = 0;
    // A width item that is not an integer above 0 leaves the new column's width as it was.
    if (TryStrToInt(ListItem(Widths, i, ';'), width) && width > 0) column->SetWidth(width);
  }
}

TrsDefPack* DefPack() {
  // The maker runs only when no pack exists; it makes the default designer and visions before the
  // pack, so the pack's visions are made after them.
  return &DefPackUnit::Get("rs_pack", [] {
    DefaultGridDesigner();
    DefaultVision();
    DefaultNumericVision();
    DefaultDateTimeVision();
    DefaultDateVision();
    DefaultTimeVision();
    return std::make_unique<TrsDefPack>();
  });
}

// Asks without making, unlike DefPack.
bool DefPackMade() { return DefPackUnit::IfMade() != nullptr; }

// ---- Further defaults
// ----------------------------------------------------------------------

TNumericVision* DefaultNumericVision() { return Made(&LibraryVisions::numeric, true); }
TDateTimeVision* DefaultDateTimeVision() { return Made(&LibraryVisions::date_time, false); }
TDateVision* DefaultDateVision() { return Made(&LibraryVisions::date, false); }
TTimeVision* DefaultTimeVision() { return Made(&LibraryVisions::time, true); }

void FreeLibraryDefaults() {
  // The pack goes first, while the visions and designer it was made after still exist.
  DefPackUnit::Free();
  VisionsUnit::Free();
  FreeRsStdDefaults();
  // Also run by FormDestroy; called here as well, so the folder is cleared even when no pack was
  // ever made.
  ClearLastPictureFolder();
}
