/*
 * Defines two grid cell visions for blob fields and the drop-down picker form they share for
 * editing a field's text or picture. The visions publish their properties, draw cells as text or
 * as a marker image, and load the edit value. Show calls Prepare, which builds either a memo or an
 * image view, then sets the options and size and finally turns on listening_. Edits then mark the
 * picker changed and enable OK, and OnPostChanges writes the memo text or the graphic into the
 * edit's current value. On close, the picker's size is written back to the vision unless sizing is
 * fixed.
 */
#include "grid/rs_blob.h"

#include <utility>
#include <algorithm>
#include <memory>

#include "toolkit/core/units.h"
#include "grid/rs_edit.h"
#include "grid/rs_env.h"
#include "grid/rs_img.h"
#include "grid/rs_str.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/gfx/edges.h"
#include "toolkit/ui/comctrls.h"
#include "toolkit/ui/clipbrd.h"
#include "toolkit/ui/extctrls.h"
#include "toolkit/ui/focus.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/memo.h"
#include "toolkit/ui/menus.h"
#include "toolkit/ui/stdctrls.h"

// ---- Published types ---------------------------------------------------------------------

const TTypeInfo& TfvTextBlobMarkerType() {
  static const TTypeInfo t = TTypeInfo::Enumeration("TfvTextBlobMarker", {"tbmDefault", "tbmIcon", "tbmText"});
  return t;
}

const TTypeInfo& TfvDropDownTextOptionsType() {
  static const TTypeInfo option = TTypeInfo::Enumeration(
      "TfvDropDownTextOption",
      {"dtoNoHideScrollBars", "dtoNoWantReturns", "dtoNoWantTabs", "dtoNoWordWrap", "dtoNoSizing", "dtoNoAutoPost"});
  // The set type is built over the option enumeration; both are function-local statics made on the
  // first call.
  static const TTypeInfo t = TTypeInfo::SetOf("TfvDropDownTextOptions", option);
  return t;
}

const TClassInfo& TDropDownBlobVision::StaticClassInfo() {
  static const TClassInfo info(
      kClassOf<TDropDownBlobVision>, "TDropDownBlobVision", &TToolFormVision::StaticClassInfo(),
      [](TPublisher<TDropDownBlobVision>& p) {
        using V = TDropDownBlobVision;
        // ComboBoxStyle and EnableButton default to true, the same values the constructor sets.
        p.Boolean("ComboBoxStyle", &V::ComboBoxStyle, &V::SetComboBoxStyle).WithDefault(true);
        // The setter takes a TPersistent and downcasts it, so an object of any other class arrives
        // as nullptr.
        p.Object("DropDown", TVisionToolForm::StaticClassInfo(), &V::DropDown,
                 [](V& o, TPersistent* v) { o.SetDropDown(dynamic_cast<TVisionToolForm*>(v)); });
        // A width or height of zero leaves the picker's own size in place when Prepare runs.
        p.Integer("DropDownWidth", &V::DropDownWidth, &V::SetDropDownWidth).WithDefault(0);
        p.Integer("DropDownHeight", &V::DropDownHeight, &V::SetDropDownHeight).WithDefault(0);
        p.Ordinal("DropDownOptions", TfvDropDownOptionsType(), &V::DropDownOptions, &V::SetDropDownOptions)
            .WithDefault(0);
        p.Boolean("EnableDropDown", &V::EnableDropDown, &V::SetEnableDropDown).WithDefault(true);
        p.Boolean("EnableButton", &V::EnableButton, &V::SetEnableButton).WithDefault(true);
        // The published events are given as one space-separated list.
        PublishVisionEvents(p, "BeforeEdit BeforePost AfterPost OnInitEdit OnDraw OnDrawEdit");
      });
  return info;
}

const TClassInfo& TTextVision::StaticClassInfo() {
  static const TClassInfo info(
      kClassOf<TTextVision>, "TTextVision", &TDropDownBlobVision::StaticClassInfo(), [](TPublisher<TTextVision>& p) {
        using V = TTextVision;
        p.Ordinal("Alignment", TvpDefAlignmentType(), &V::Alignment, &V::SetAlignment).WithDefault(talDefault);
        p.Ordinal("DropDownOptionsEx", TfvDropDownTextOptionsType(), &V::DropDownOptionsEx,
                  &V::SetDropDownOptionsEx)
            .WithDefault(0);
        p.Ordinal("DropDownScrollBars", TScrollStyleType(), &V::DropDownScrollBars, &V::SetDropDownScrollBars)
            .WithDefault(ssBoth);
        // Published as MaxLength; zero lets Prepare take the limit from a string field's Size
        // instead.
        p.Integer("MaxLength", &V::TextMaxLength, &V::SetTextMaxLength).WithDefault(0);
        p.Ordinal("DisplayAs", TfvTextBlobMarkerType(), &V::DisplayAs, &V::SetDisplayAs).WithDefault(tbmIcon);
      });
  return info;
}

// ---- TDropDownBlobVision -----------------------------------------------------------------

TDropDownBlobVision::TDropDownBlobVision(TComponent* owner) : TToolFormVision(owner) {
  SetEnableButton(true);
  SetSelfDrawn(true);
  SetComboBoxStyle(true);
}

// Draws only outside grid mode, with no column, and when the attributes report focus. The
// rectangle is inset one pixel on each side, so cell (10,20,110,40) gives (11,21,109,39).
void TDropDownBlobVision::DrawFocus(TfvPainter& Painter) {
  if (Painter.GridMode() || Painter.HasColumn || !Painter.Attrs || !Painter.Attrs->Focused) return;
  const TRect& cell = Painter.CellRect;
  Painter.DrawFocusRect(Rect(cell.Left + 1, cell.Top + 1, cell.Right - 1, cell.Bottom - 1));
}

void TDropDownBlobVision::DrawContent(TgpFieldList&, TfvPainter& Painter) {
  // Derived DrawContent overrides call this after their own drawing, so the focus rectangle lands
  // on top.
  Painter.DefaultDraw = false;
  DrawFocus(Painter);
}

bool TDropDownBlobVision::WantArrows() { return false; }

void TDropDownBlobVision::LoadEditValue(IvpVisionEdit& Edit) { LoadBlobEditValue(Edit); }

TVisionToolForm* TDropDownBlobVision::GetDefaultDropDown() { return BlobPicker(); }

// ---- TTextVision -------------------------------------------------------------------------

TTextVision::TTextVision(TComponent* owner) : TDropDownBlobVision(owner) {}

// A negative value is refused by CheckNotNegative before it is stored; unlike SetDisplayAs, this
// setter does not notify the view.
void TTextVision::SetTextMaxLength(int value) {
  CheckNotNegative(value);
  text_max_length_ = value;
}

void TTextVision::SetDisplayAs(TfvTextBlobMarker value) {
  // Returns early on an equal value so the view is only notified of real changes.
  if (display_as_ == value) return;
  display_as_ = value;
  NotifyView();
}

void TTextVision::LoadEditValue(IvpVisionEdit& Edit) {
  TfvCurrentValue& value = Edit.CurrentValue();
  // The value is reset to an empty string value, and a missing or null field leaves it that way.
  value.Clear();
  value.SetDataType(ftString);
  if (TField* field = Edit.EditFields().Field()) {
    // Blob fields give their raw string; other fields give FormatForDisplay(false), whereas
    // DrawContent uses FormatForDisplay(true).
    const AnsiString text = field->IsBlob() ? field->GetStringValue() : field->FormatForDisplay(false);
    if (!field->HoldsNull()) value.SetAsString(text);
  }
  // Both flags are cleared so a freshly loaded value counts as unmodified.
  value.Changed = false;
  value.TextModified = false;
}

void TTextVision::DrawContent(TgpFieldList& Fields, TfvPainter& Painter) {
  TField* field = Fields.Field();
  switch (display_as_) {
    case tbmDefault:
      Painter.DrawText(field ? field->FormatForDisplay(true) : AnsiString(), Fields.Alignment(), tlaDefault, 0, 0);
      break;
    case tbmIcon: {
      const TRect& cell = Painter.CellRect;
      // The image corner is saved and restored so the centring below does not carry over to later
      // drawing with the same painter.
      const TPoint saved_corner{Painter.ImageRect.Left, Painter.ImageRect.Top};
      // Centres a 16-pixel square in the cell: a cell 60 wide at Left 100 gives 100 + (60-16)/2 =
      // 122.
      Painter.ImageRect.Left = cell.Left + (cell.Width() - 16) / 2;
      Painter.ImageRect.Top = cell.Top + (cell.Height() - 16) / 2;
      // Image 0 marks a field holding data; image 1 marks a null or missing field.
      Painter.DrawImage(field && !field->HoldsNull() ? 0 : 1, rsEnv()->BlobMarkers);
      Painter.ImageRect.Left = saved_corner.x;
      Painter.ImageRect.Top = saved_corner.y;
      break;
    }
    case tbmText:
      Painter.DrawText(field ? field->GetStringValue() : AnsiString(), Fields.Alignment(), tlaDefault, 0, 0);
      break;
  }
  // The base call comes last so the focus rectangle is drawn over the content.
  TDropDownBlobVision::DrawContent(Fields, Painter);
}

// ---- The blob picker ---------------------------------------------------------------------

namespace {

// Initial size from the constructor; Prepare resizes for each drop-down.
inline constexpr int kPickerWidth = 169;
inline constexpr int kPickerHeight = 105;
// The bottom strip that holds OK and Cancel.
inline constexpr int kButtonStrip = 32;

// With 60-pixel buttons the strip width is 2*(60+4)+8 = 136.
inline constexpr int kButtonWidth = 60, kButtonHeight = 22;
// The narrowest strip that holds both buttons.
inline constexpr int kButtonStripWidth = 2 * (kButtonWidth + 4) + 8;

// What every drop-down of the picker starts from.
const TvtfOptions kPickerOptions{tfoFocusable, tfoNoAutoPost};

using BlobPickerUnit = TUnitObject<TvpBlobPicker>;

// The strip under the picker's value: a raised line along its top, and its
// buttons kept at its right end whatever width the user gives the picker.
class TBlobPickerStrip : public TPanel {
 public:
  using TPanel::TPanel;

  // Walks the children from last to first and places them right to left, starting 4 pixels in from
  // the right edge with 4-pixel gaps. On a strip 169 wide, the last control goes at x=105 and the
  // one before it at x=41, both at y=5.
  void AlignControls() override {
    TPanel::AlignControls();
    int right = Width() - 4;
    for (int i = ControlCount() - 1; i >= 0; --i) {
      TControl* button = Controls(i);
      right -= kButtonWidth;
      button->SetBounds(right, 5, kButtonWidth, kButtonHeight);
      right -= 4;
    }
  }

 protected:
  // Draws only a raised edge along the top two pixels; TPanel's own Paint is not called.
  void Paint() override {
    TRect line = Rect(0, 0, Width(), 2);
    DrawEdge(Canvas(), line, EDGE_RAISED, BF_TOP);
  }
};

}  // namespace

// The strip is docked at the bottom before the background fills the client area, so the value
// controls get the space above the buttons.
TvpBlobPicker::TvpBlobPicker() : TVisionToolForm(Application) {
  SetName("vtfBlobPicker");
  SetBounds(0, 0, kPickerWidth, kPickerHeight);
  SetColor(clWindow);
  SetOptions(kPickerOptions);
  controls_ = new TBlobPickerStrip(this);
  controls_->SetName("pnBlobPickerCtrl");
  controls_->SetBevelOuter(bvNone);
  controls_->SetParent(this);
  controls_->SetHeight(kButtonStrip);
  controls_->SetAlign(alBottom);
  background_ = new TPanel(this);
  background_->SetName("pnBlobPickerBG");
  background_->SetBevelOuter(bvNone);
  background_->SetColor(clWindow);
  background_->SetParent(this);
  background_->SetAlign(alClient);
  ok_ = new TButton(this);
  ok_->SetName("btnBlobPickerOK");
  ok_->SetParent(controls_);
  ok_->SetCaption(rsLoadStr(SButtonOK));
  ok_->SetDefault(true);
  // OK closes through Close(true, false), while Cancel only carries a modal result.
  ok_->OnClick = [this](TComponent*) { Close(true, false); };
  cancel_ = new TButton(this);
  cancel_->SetName("btnBlobPickerCancel");
  cancel_->SetParent(controls_);
  cancel_->SetCaption(rsLoadStr(SButtonCancel));
  cancel_->SetCancel(true);
  cancel_->SetModalResult(mrCancel);
  // Called once both buttons are parented, so they are placed before the first resize.
  controls_->AlignControls();
  OnPostChanges = [this](TComponent*) {
    TDBProdiEdit* edit = Edit();
    if (!edit) return;
    PostChanges(*edit);
    // Closing with posting posts the value itself; a picker left by Escape
    // or for another control posts what it kept here.
    if (!Posting() && User() && edit->CurrentValue().Changed) User()->PostEditValue(*edit, true);
  };
  OnShortCut = [this](TComponent*, uint16_t& key) { ShortCut(key); };
  OnEditAction = [this](TComponent*, TvpEditAction action) { EditAction(action); };
  picture_menu_ = new TPopupMenu(this);
  // Each item reports its tag to PictureMenuClick.
  AddPictureMenuItems(*picture_menu_, [this](int tag) { PictureMenuClick(tag); });
  picture_menu_->OnPopup = [this](TComponent*) {
    // Menu state is recomputed on every popup from the current picture and the edit's CanEdit.
    const bool has_picture = picture_view_ && !picture_view_->Picture().Bitmap().Empty();
    const bool can_edit = Edit() && Edit()->EditFields().CanEdit();
    // No vision of this library disables a picture action of the picker.
    UpdatePictureMenuItems(*picture_menu_, has_picture, can_edit, TfvImgDisabledActions{});
  };
  OnClose = [this](TComponent*) { Closed(); };
  // Typing goes into the text box while the picker is up.
  OnActivate = [this](TComponent*) {
    if (text_box_) text_box_->SetFocus();
  };
}

// Removes this instance from BlobPickerUnit's records as it is destroyed.
TvpBlobPicker::~TvpBlobPicker() {
  BlobPickerUnit::Forget(this);
}

// Ignored while already open or when either argument is null. If the edit's vision is not a
// TDropDownBlobVision, the form shows without Prepare and keeps the controls last built.
void TvpBlobPicker::Show(IVisionToolFormUser* User, TDBProdiEdit* Edit) {
  if (IsOpen() || User == nullptr || Edit == nullptr) return;
  if (auto* vision = dynamic_cast<TDropDownBlobVision*>(Edit->EffectiveVision())) Prepare(*vision, *Edit);
  TVisionToolForm::Show(User, Edit);
}

void TvpBlobPicker::MarkChanged() {
  // listening_ is false during Prepare and after Closed, so the memo's OnChange fired by SetText
  // does not mark the picker changed.
  if (!listening_) return;
  SetChanged(true);
  ok_->SetEnabled(true);
}

// Text visions get a memo and lose any image view; all other visions get an image view and lose
// the memo.
void TvpBlobPicker::Prepare(TDropDownBlobVision& Vision, TDBProdiEdit& Edit) {
  vision_ = &Vision;
  listening_ = false;
  // Built afresh: nothing one drop-down set is left for the next.
  TvtfOptions options = kPickerOptions;
  TgpFieldList& fields = Edit.EditFields();
  if (auto* text = dynamic_cast<TTextVision*>(&Vision)) {
    // Text visions always post changes unless dtoNoAutoPost removes the option again below.
    options = options.Include(tfoAlwaysPostChanges);
    if (!text_box_) {
      text_box_ = new TMemo(this);
      text_box_->SetParent(background_);
      text_box_->SetAlign(alClient);
      text_box_->OnChange = [this](TComponent*) { MarkChanged(); };
    }
    delete picture_view_;
    picture_view_ = nullptr;
    const TfvDropDownTextOptions ex = text->DropDownOptionsEx();
    // Each dto option is a negation: its presence in the set turns the matching memo feature off.
    text_box_->SetHideScrollBars(!ex.Contains(dtoNoHideScrollBars));
    text_box_->SetWantReturns(!ex.Contains(dtoNoWantReturns));
    text_box_->SetWantTabs(!ex.Contains(dtoNoWantTabs));
    text_box_->SetWordWrap(!ex.Contains(dtoNoWordWrap));
    text_box_->SetScrollBars(text->DropDownScrollBars());
    // dtoNoSizing fixes width and height together.
    if (ex.Contains(dtoNoSizing)) options = options.Include(tfoFixedWidth).Include(tfoFixedHeight);
    if (ex.Contains(dtoNoAutoPost)) options = options.Exclude(tfoAlwaysPostChanges);
    // Width and height each keep the current size unless the vision gives a non-zero value.
    int width = Width(), height = Height();
    if (text->DropDownWidth() != 0) width = text->DropDownWidth();
    if (text->DropDownHeight() != 0) height = text->DropDownHeight();
    SetBounds(Left(), Top(), width, height);
    // With MaxLength 0 on a string field of Size 40, the limit becomes 40; a non-string field
    // leaves it 0.
    int limit = text->TextMaxLength();
    if (limit == 0)
      if (auto* string_field = dynamic_cast<TStringField*>(fields.Field())) limit = string_field->Size();
    text_box_->SetMaxLength(limit);
    text_box_->SetReadOnly(!fields.CanEdit());
    text_box_->Font().Assign(Edit.Font());
    // The memo starts from the current value that LoadEditValue filled in, and is then marked
    // unmodified.
    text_box_->SetText(Edit.CurrentValue().AsString());
    text_box_->SetModified(false);
    SetActiveControl(text_box_);
  } else {
    if (!picture_view_) {
      picture_view_ = new TImage(this);
      picture_view_->SetParent(background_);
      picture_view_->SetAlign(alClient);
      picture_view_->SetCenter(true);
      picture_view_->SetPopupMenu(picture_menu_);
    }
    delete text_box_;
    text_box_ = nullptr;
    TPicture& picture = picture_view_->Picture();
    try {
      ValueToGraphic(Edit.CurrentValue(), picture);
    } catch (const EInvalidGraphic&) {
      // The picker opens empty over bytes that are no picture.
    }
    picture_view_->PictureChanged();
    // The view is at least as large as the button strip, so that even an
    // empty picture leaves room to right-click for its menu.
    int width = std::max(picture.Bitmap().Width(), kButtonStripWidth);
    int height = std::max(picture.Bitmap().Height(), kButtonStrip) + kButtonStrip;
    if (Vision.DropDownWidth() != 0) width = Vision.DropDownWidth();
    if (Vision.DropDownHeight() != 0) height = Vision.DropDownHeight();
    SetBounds(Left(), Top(), width, height);
    SetActiveControl(cancel_);
  }
  // OK starts disabled until a change is made, and listening_ is turned on last so the setup steps
  // above count as no change.
  SetOptions(options);
  ok_->SetEnabled(false);
  listening_ = true;
}

// Called after a picture edit or load succeeds; it refreshes the view, marks the picker changed,
// and moves focus to the now-enabled OK.
void TvpBlobPicker::PictureEdited() {
  picture_view_->PictureChanged();
  SetChanged(true);
  ok_->SetEnabled(true);
  FocusControl(ok_);
}

// Acts only in picture mode. Cut, paste and clear each need StartEdit(false) to succeed, and copy
// changes nothing, so it returns without PictureEdited.
void TvpBlobPicker::EditAction(TvpEditAction Action) {
  TDBProdiEdit* edit = Edit();
  if (!picture_view_ || !edit) return;
  TBitmap& bitmap = picture_view_->Picture().Bitmap();
  TgpFieldList& fields = edit->EditFields();
  switch (Action) {
    case veaCut:
      if (bitmap.Empty() || !fields.StartEdit(false)) return;
      SetClipboardBitmap(bitmap);
      // Resizing to 0x0 empties the bitmap.
      bitmap.SetSize(0, 0);
      break;
    case veaCopy:
      if (!bitmap.Empty()) SetClipboardBitmap(bitmap);
      return;
    case veaPaste: {
      if (!ClipboardHasBitmap() || !fields.StartEdit(false)) return;
      TBitmap pasted;
      // If the clipboard read fails, the bitmap is left untouched and nothing is marked changed.
      if (!ClipboardBitmap(pasted)) return;
      bitmap.Assign(pasted);
      break;
    }
    case veaClear:
      if (!fields.StartEdit(false)) return;
      bitmap.SetSize(0, 0);
      break;
    default: return;
  }
  PictureEdited();
}

void TvpBlobPicker::PictureMenuClick(int Tag) {
  TDBProdiEdit* edit = Edit();
  if (!picture_view_ || !edit) return;
  TPicture& picture = picture_view_->Picture();
  switch (Tag) {
    case 1:
    case 2:
    case 3:
    // Tags 1 to 4 are passed straight through as TvpEditAction values.
    case 4: EditAction(static_cast<TvpEditAction>(Tag)); break;
    case 5:
      if (LoadPicture(picture, *edit)) PictureEdited();
      break;
    case 6: {
      std::string file_name;
      // Saves only a non-empty picture, and only once SavePicture supplies a name; saving does not
      // mark the picker changed.
      if (!picture.Bitmap().Empty() && SavePicture(file_name)) picture.Bitmap().SaveToFile(file_name);
      break;
    }
    case 7:
      if (!picture.Bitmap().Empty()) ShowPicturePreview(picture.Bitmap());
      break;
    default: break;
  }
}

void TvpBlobPicker::ShortCut(uint16_t& Key) {
  // OK is chosen only while enabled and matching its accelerator; otherwise Cancel's accelerator
  // is tried.
  TButton* button = ok_->Enabled() && IsAccel(Key, ok_->Caption()) ? ok_
                    : IsAccel(Key, cancel_->Caption())             ? cancel_
                                                                    : nullptr;
  if (!button) return;
  // The key is zeroed so it is not handled again after the button click.
  Key = 0;
  button->Click();
}

// Does nothing if the fields cannot start editing. The memo takes priority over the image view,
// and Changed is set even when the content is the same.
void TvpBlobPicker::PostChanges(TDBProdiEdit& Edit) {
  if (!Edit.EditFields().StartEdit(false)) return;
  TfvCurrentValue& value = Edit.CurrentValue();
  if (text_box_) {
    value.SetAsString(text_box_->Text());
  } else if (picture_view_) {
    GraphicToValue(value, picture_view_->Picture());
  }
  value.Changed = true;
}

void TvpBlobPicker::Closed() {
  listening_ = false;
  if (!vision_) return;
  // Without a text vision, the size is kept only when both the width and the height are fixed.
  bool keep_size = Options().Contains(tfoFixedWidth) && Options().Contains(tfoFixedHeight);
  // For text visions, dtoNoSizing alone decides whether the size is kept.
  if (auto* text = dynamic_cast<TTextVision*>(vision_)) keep_size = text->DropDownOptionsEx().Contains(dtoNoSizing);
  if (!keep_size) {
    // Storing the closing size lets the next Prepare reopen at it through DropDownWidth and
    // DropDownHeight.
    vision_->SetDropDownWidth(Width());
    vision_->SetDropDownHeight(Height());
  }
  vision_ = nullptr;
}

// Returns the picker that BlobPickerUnit hands out under the key "rs_blob".
TVisionToolForm* TDropDownBlobVision::BlobPicker() { return &BlobPickerUnit::Get("rs_blob"); }

// Releases the picker held by BlobPickerUnit.
void FreeBlobDefaults() { BlobPickerUnit::Free(); }

// Registered as the unit loads, so that a stored form names them by class.
namespace {
// Runs during static initialization; the flag itself is never read.
const bool kRsBlobClassesRegistered = RegisterClasses({&TDropDownBlobVision::StaticClassInfo(),
    &TTextVision::StaticClassInfo()});
}  // namespace
