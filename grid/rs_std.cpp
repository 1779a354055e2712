/*
 * Publishes the enumeration, set and class type info of the field visions and implements their
 * shared behaviour. TvpFieldVision keeps a list of the grid field lists that use it, and each
 * property setter notifies their consumers unless the component is loading. Default text, edit,
 * post and paint steps are virtual so that TLiteVision and TMemoVision can override them, while
 * the published event handlers can adjust each step. PaintCells walks the data link row by row
 * with a painter. PaintEdit paints an in-place edit with the process-wide painter, and
 * PostEditValue writes the edit's value back to the field inside a value-change bracket. The
 * library's default TLiteVision is made on first use and tracked by a pointer that the shut-down
 * path clears.
 */
#include "grid/rs_std.h"

#include <utility>
#include <algorithm>

#include "toolkit/core/units.h"
#include "toolkit/core/text.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/gfx/metafile.h"
#include "toolkit/ui/comctrls.h"

// ---- Published types ---------------------------------------------------------------------

const TTypeInfo& TvpAlignImageType() {
  // Built once on first call, as a function-local static, so the type info exists whenever it is
  // first asked for, whatever the order of initialization.
  static const TTypeInfo t = TTypeInfo::Enumeration("TvpAlignImage", {"aiDefault", "aiLeft", "aiRight"});
  return t;
}

const TTypeInfo& TvpButtonStyleType() {
  static const TTypeInfo t =
      TTypeInfo::Enumeration("TvpButtonStyle", {"pbsDropDown", "pbsEllipsis", "pbsSpin", "pbsCustom"});
  return t;
}

const TTypeInfo& TfvSwitchOptionsType() {
  static const TTypeInfo option =
      TTypeInfo::Enumeration("TfvSwitchOption", {"vsoEditDataSet", "vsoNeedCurrent", "vsoNeedEditing"});
  // The set's element type is itself a static of this function, so both live equally long.
  static const TTypeInfo t = TTypeInfo::SetOf("TfvSwitchOptions", option);
  return t;
}

namespace {

// The vision being freed as the library's default, so that its consumers do
// not ask for a new default while the library shuts down.
const TvpFieldVision* g_default_vision = nullptr;

}  // namespace

const TClassInfo& TgpFieldValue::StaticClassInfo() {
  // Registered with TvpUniValue's class info as its parent.
  static const TClassInfo info(kClassOf<TgpFieldValue>, "TgpFieldValue", &TvpUniValue::StaticClassInfo());
  return info;
}

const TClassInfo& TfvCurrentValue::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TfvCurrentValue>, "TfvCurrentValue", &TvpUniValue::StaticClassInfo());
  return info;
}

const std::vector<std::pair<AnsiString, AnsiString>>& VisionBaseEvents() {
  // Pairs each event name with the name of its handler type.
  static const std::vector<std::pair<AnsiString, AnsiString>> events = {
      {"OnButtonClick", "TfvNotifyEvent"},     {"OnDblClick", "TfvNotifyEvent"},
      {"OnGetText", "TfvGetTextEvent"},        {"BeforeEdit", "TfvBeforeEditEvent"},
      {"BeforePost", "TfvBeforePostEvent"},    {"AfterPost", "TfvNotifyEvent"},
      {"OnInitEdit", "TfvNotifyEvent"},        {"OnDraw", "TfvDrawEvent"},
      {"OnDrawEdit", "TfvDrawEditEvent"},      {"OnGetEditFont", "TfvGetEditFontEvent"}};
  return events;
}

const TClassInfo& TvpFieldVision::StaticClassInfo() {
  // The publisher lambda lists the properties and events a stored form reads and writes for this
  // class; subclasses add theirs after their parent's.
  static const TClassInfo info(kClassOf<TvpFieldVision>, "TvpFieldVision", &TComponent::StaticClassInfo(),
                               [](TPublisher<TvpFieldVision>& p) {
                                 p.String("Caption", &TvpFieldVision::Caption, &TvpFieldVision::SetCaption);
                                 p.String("Description", &TvpFieldVision::Description,
                                          &TvpFieldVision::SetDescription);
                                 p.String("RelatedFields", &TvpFieldVision::RelatedFields,
                                          &TvpFieldVision::SetRelatedFields);
                                 p.Boolean("ReadOnly", &TvpFieldVision::ReadOnly, &TvpFieldVision::SetReadOnly)
                                     .WithDefault(false);
                                 PublishEvents(p, "TfvActionEvent OnAction");
                               });
  return info;
}

const TClassInfo& TLiteVision::StaticClassInfo() {
  static const TClassInfo info(
      kClassOf<TLiteVision>, "TLiteVision", &TvpFieldVision::StaticClassInfo(), [](TPublisher<TLiteVision>& p) {
        p.Ordinal("Alignment", TvpDefAlignmentType(), &TLiteVision::Alignment, &TLiteVision::SetAlignment)
            .WithDefault(talDefault);
        p.Integer("MaxLength", &TLiteVision::MaxLength, &TLiteVision::SetMaxLength).WithDefault(0);
        PublishVisionImages(p);
        p.String("EditMask", &TLiteVision::EditMask, &TLiteVision::SetEditMask);
        p.Boolean("EditWordWrap", &TLiteVision::EditWordWrap, &TLiteVision::SetEditWordWrap).WithDefault(false);
        p.Boolean("EditReadOnly", &TLiteVision::EditReadOnly, &TLiteVision::SetEditReadOnly).WithDefault(false);
        p.Boolean("EnableButton", &TLiteVision::EnableButton, &TLiteVision::SetEnableButton).WithDefault(false);
        p.Ordinal("ButtonStyle", TvpButtonStyleType(), &TLiteVision::ButtonStyle, &TLiteVision::SetButtonStyle)
            .WithDefault(pbsEllipsis);
        PublishButtonGlyph(p);
        PublishVisionEvents(p, "OnDblClick OnButtonClick OnGetText BeforeEdit BeforePost AfterPost OnInitEdit OnDraw "
                               "OnDrawEdit OnGetEditFont");
        PublishEvents(p, "TfvGetStrValueEvent OnGetValue");
      });
  return info;
}

const TClassInfo& TMemoVision::StaticClassInfo() {
  static const TClassInfo info(
      kClassOf<TMemoVision>, "TMemoVision", &TvpFieldVision::StaticClassInfo(), [](TPublisher<TMemoVision>& p) {
        p.Ordinal("Alignment", TvpDefAlignmentType(), &TMemoVision::Alignment, &TMemoVision::SetAlignment)
            .WithDefault(talDefault);
        p.Integer("MaxLength", &TMemoVision::MaxLength, &TMemoVision::SetMaxLength).WithDefault(0);
        // A memo defaults to word wrap, vertical scroll bars, returns and tabs, matching what its
        // constructor sets.
        p.Boolean("EditWordWrap", &TMemoVision::EditWordWrap, &TMemoVision::SetEditWordWrap).WithDefault(true);
        p.Ordinal("EditScrollBars", TScrollStyleType(), &TMemoVision::EditScrollBars,
                  &TMemoVision::SetEditScrollBars)
            .WithDefault(ssVertical);
        p.Boolean("EditReadOnly", &TMemoVision::EditReadOnly, &TMemoVision::SetEditReadOnly).WithDefault(false);
        p.Boolean("WantReturns", &TMemoVision::WantReturns, &TMemoVision::SetWantReturns).WithDefault(true);
        p.Boolean("WantTabs", &TMemoVision::WantTabs, &TMemoVision::SetWantTabs).WithDefault(true);
        PublishVisionEvents(p, "OnGetText BeforeEdit BeforePost AfterPost OnInitEdit OnDraw");
        PublishEvents(p, "TfvGetStrValueEvent OnGetValue");
      });
  return info;
}

// ---- TvpFieldVision: life and consumers --------------------------------------------------

TvpFieldVision::TvpFieldVision(TComponent* owner)
    : TComponent(owner), images_link_(std::make_unique<TChangeLink>()) {
  // The size is updated before consumers hear of the change, so they see the image list's new
  // dimensions.
  images_link_->OnChange = [this](TChangeLink*) {
    UpdateImageSize();
    NotifyImages();
  };
}

// Whichever of BeforeDestruction and this destructor runs first notifies the lists. The swap
// empties consumers_, so each list hears of it once, and destroying_ keeps AddConsumer from
// filling the list again.
TvpFieldVision::~TvpFieldVision() {
  // A plain delete reaches here without BeforeDestruction's override.
  destroying_ = true;
  std::vector<TgpFieldList*> consumers;
  consumers.swap(consumers_);
  for (TgpFieldList* fields : consumers) fields->VisionDestroyed(this);
}

void TvpFieldVision::BeforeDestruction() {
  if (!destroying_) {
    destroying_ = true;
    std::vector<TgpFieldList*> consumers;
    consumers.swap(consumers_);
    for (TgpFieldList* fields : consumers) fields->VisionDestroyed(this);
  }
  TComponent::BeforeDestruction();
}

void TvpFieldVision::FinishLoading() {
  TComponent::FinishLoading();
  UpdateImageSize();
}

void TvpFieldVision::AddConsumer(TgpFieldList& Fields) {
  // A vision being destroyed accepts no list, because it would never be told that the vision is
  // gone.
  if (destroying_) return;
  // A list is registered at most once, so it hears each notice once.
  if (std::find(consumers_.begin(), consumers_.end(), &Fields) == consumers_.end()) consumers_.push_back(&Fields);
}

void TvpFieldVision::RemoveConsumer(TgpFieldList& Fields) {
  // While destroying, consumers_ has already been swapped out, so there is nothing to remove.
  if (destroying_) return;
  consumers_.erase(std::remove(consumers_.begin(), consumers_.end(), &Fields), consumers_.end());
}

namespace {

// Runs notice for the consumer of every field list (a copy: a notice may
// move a consumer to another vision).
template <class F>
void ForEachConsumer(const std::vector<TgpFieldList*>& lists, F notice) {
  // Lists without a consumer are skipped.
  const std::vector<TgpFieldList*> copy = lists;
  for (TgpFieldList* fields : copy)
    if (IvpFieldVisionConsumer* consumer = fields->Consumer()) notice(*consumer);
}

}  // namespace

void TvpFieldVision::NotifyCaptionAlignment() {
  if (Loading()) return;
  ForEachConsumer(consumers_, [](IvpFieldVisionConsumer& c) {
    // The view is refreshed only when the consumer reports that its caption or alignment actually
    // changed.
    if (c.UpdateCaptionAlignment()) c.ViewChanged();
  });
}

void TvpFieldVision::NotifyView() {
  if (Loading()) return;
  ForEachConsumer(consumers_, [](IvpFieldVisionConsumer& c) { c.ViewChanged(); });
}

void TvpFieldVision::NotifyImages() {
  if (Loading()) return;
  ForEachConsumer(consumers_, [](IvpFieldVisionConsumer& c) { c.ImagesChanged(); });
}

void TvpFieldVision::NotifyButton() {
  if (Loading()) return;
  ForEachConsumer(consumers_, [](IvpFieldVisionConsumer& c) { c.ButtonChanged(); });
}

void TvpFieldVision::NotifyEditStyle() {
  if (Loading()) return;
  ForEachConsumer(consumers_, [](IvpFieldVisionConsumer& c) { c.EditStyleChanged(); });
}

void TvpFieldVision::NotifyFields() {
  if (Loading()) return;
  ForEachConsumer(consumers_, [](IvpFieldVisionConsumer& c) { c.FieldsChanged(); });
}

void TvpFieldVision::UpdateImageSize() {
  // The size stays zero unless images are drawn and a list is set; DrawDefault draws images only
  // when the width is non-zero, and GetRowHeight uses the height.
  if (draw_images_ && images_) {
    image_width_ = images_->Width();
    image_height_ = images_->Height();
  } else {
    image_width_ = image_height_ = 0;
  }
}

// ---- TvpFieldVision: properties ----------------------------------------------------------

void TvpFieldVision::SetCaption(const AnsiString& value) {
  if (caption_ == value) return;
  caption_ = value;
  NotifyCaptionAlignment();
}

void TvpFieldVision::SetRelatedFields(const AnsiString& value) {
  if (related_fields_ == value) return;
  related_fields_ = value;
  NotifyFields();
}

void TvpFieldVision::SetAlignment(TvpDefAlignment value) {
  if (alignment_ == value) return;
  alignment_ = value;
  NotifyCaptionAlignment();
}

void TvpFieldVision::SetImages(TImageList* value) {
  if (images_ == value) return;
  if (images_) images_->UnRegisterChanges(images_link_.get());
  images_ = value;
  if (images_) images_->RegisterChanges(images_link_.get());
  UpdateImageSize();
  NotifyImages();
}

void TvpFieldVision::ImagesGone() {
  // The list may be half destroyed here: leave it through the link.
  images_link_->Leave();
  UpdateImageSize();
  NotifyImages();
}

void TvpFieldVision::SetAlignImage(TvpAlignImage value) {
  if (align_image_ == value) return;
  align_image_ = value;
  NotifyView();
}

void TvpFieldVision::SetDrawImages(bool value) {
  if (draw_images_ == value) return;
  draw_images_ = value;
  UpdateImageSize();
  NotifyImages();
}

void TvpFieldVision::SetMaxLength(int value) {
  // Stored without an equality check and without notifying consumers; GetMaxLength reads it when
  // asked.
  CheckNotNegative(value);
  max_length_ = value;
}

void TvpFieldVision::SetEditWordWrap(bool value) {
  if (edit_word_wrap_ == value) return;
  edit_word_wrap_ = value;
  NotifyEditStyle();
}

void TvpFieldVision::SetEditScrollBars(TScrollStyle value) {
  if (edit_scroll_bars_ == value) return;
  edit_scroll_bars_ = value;
  NotifyEditStyle();
}

void TvpFieldVision::SetEnableButton(bool value) {
  if (enable_button_ == value) return;
  enable_button_ = value;
  NotifyButton();
}

void TvpFieldVision::SetButtonStyle(TvpButtonStyle value) {
  if (button_style_ == value) return;
  button_style_ = value;
  NotifyButton();
}

TBitmap* TvpFieldVision::ButtonGlyph() {
  // Made on first access, and its OnChange reports every later change of the bitmap to the button
  // consumers.
  if (!button_glyph_) {
    button_glyph_ = std::make_unique<TBitmap>();
    button_glyph_->OnChange = [this] { NotifyButton(); };
  }
  return button_glyph_.get();
}

void TvpFieldVision::SetButtonGlyph(const TBitmap* value) {
  // A glyph passed back to itself is not assigned again; a null value frees the glyph. In every
  // case the style becomes pbsCustom.
  if (value) {
    TBitmap* glyph = ButtonGlyph();
    if (value != glyph) {
      // Consumers hear of the new glyph once, below.
      TScopedValue<std::function<void()>> quiet(glyph->OnChange, nullptr);
      glyph->Assign(*value);
    }
  } else {
    button_glyph_.reset();
  }
  button_style_ = pbsCustom;
  NotifyButton();
}

void TvpFieldVision::SetOptionsSwitch(TfvSwitchOptions value) { options_switch_ = value; }

void TvpFieldVision::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TvpFieldVision*>(source);
  // Only the exact same class is copied, and only caption, description, alignment, related fields,
  // ReadOnly and Tag. Going through the setters makes consumers hear of each change.
  if (other && other->ClassName() == ClassName()) {
    SetCaption(other->caption_);
    SetDescription(other->description_);
    SetAlignment(other->alignment_);
    SetRelatedFields(other->related_fields_);
    SetReadOnly(other->read_only_);
    SetTag(other->Tag());
    return;
  }
  TComponent::Assign(source);
}

// ---- TvpFieldVision: operations ----------------------------------------------------------

void TvpFieldVision::GetText(TgpFieldList& Fields, bool DisplayText, AnsiString& Text) {
  TField* field = Fields.Field();
  if (!field) {
    Text.clear();
    return;
  }
  // true asks for the display form and false for the edit form of the field's text.
  Text = DisplayText ? field->FormatForDisplay(true) : field->FormatForDisplay(false);
}

void TvpFieldVision::PrepareCellText(TgpFieldList& Fields, TfvPainter& Painter) {
  // Cells always use the display form, after OnGetText.
  Painter.Text = FieldsText(Fields, true);
}

void TvpFieldVision::Draw(TgpFieldList& Fields, TfvPainter& Painter) { DrawContent(Fields, Painter); }

void TvpFieldVision::DrawContent(TgpFieldList&, TfvPainter&) {}

void TvpFieldVision::DrawInactive(TgpFieldList&, TfvPainter&) {}

int TvpFieldVision::GetRowHeight(TgpFieldList&, const TFont& CellFont, int RowLines, int Margins) {
  // A metafile canvas measures the font without a window's device context. For example, a text
  // height of 16, 2 lines and margins of 4 give 36, unless the image is taller.
  TMetafile measure;
  TMetafileCanvas canvas(measure);
  canvas.Font().Assign(CellFont);
  const int text_height = canvas.TextHeight("Wg");
  return std::max(image_height_, Margins + RowLines * text_height);
}

void TvpFieldVision::CanShow(TgpFieldList& Fields, bool& Active) {
  // A field named but not found in the data set is not shown.
  Active = !Fields.FieldName().empty() && Fields.Field() != nullptr;
}

void TvpFieldVision::ValueToText(TgpFieldList&, const TvpUniValue& Value, AnsiString& Text) {
  Text = Value.AsString();
}

void TvpFieldVision::CanModify(TgpFieldList& Fields, bool& Allowed) {
  // A vision that does not edit the data set allows every change.
  if (NoDataSetEdit()) {
    Allowed = true;
    return;
  }
  TField* field = Fields.Field();
  TDataSet* data_set = Fields.DataSet();
  // A missing field still allows editing when the data set can be modified.
  Allowed = (!field || !field->ReadOnly()) && data_set && data_set->QueryCanModify();
}

bool TvpFieldVision::PostValue(TgpFieldList& Fields, const TvpUniValue& Value) {
  TField* field = Fields.Field();
  if (!field) return false;
  field->Assign(&Value);
  return true;
}

void TvpFieldVision::TextToValue(IvpVisionEdit& Edit, TvpUniValue& Value, bool&) {
  Value.SetAsString(Edit.EditText());
}

void TvpFieldVision::InitEdit(IvpVisionEdit& Edit) {
  if (OnInitEdit) OnInitEdit(this, Edit.EditFields());
}

void TvpFieldVision::EditInitialized(IvpVisionEdit&) {}

void TvpFieldVision::LoadEditValue(IvpVisionEdit& Edit) {
  TfvCurrentValue& value = Edit.CurrentValue();
  // The current value starts as an empty string; Changed and TextModified are cleared after the
  // text is loaded, so the loaded text starts as unmodified.
  value.Clear();
  value.SetDataType(ftString);
  Edit.SetEditText(FieldsText(Edit.EditFields(), false));
  value.Changed = false;
  value.TextModified = false;
}

void TvpFieldVision::SwitchByKey(IvpVisionEdit&, bool&) {}
void TvpFieldVision::SwitchByMouse(IvpVisionEdit&, bool&) {}
void TvpFieldVision::CanSwitchByKey(IvpVisionEdit&, uint16_t, bool&, TShiftState) {}
void TvpFieldVision::CanSwitchAt(IvpVisionEdit&, int, bool&, TShiftState, int) {}

void TvpFieldVision::GetEditMask(TgpFieldList& Fields, AnsiString& Mask) {
  // A mask given by the caller or a subclass wins; then the vision's own EditMask, then the
  // field's.
  if (!Mask.empty()) return;
  if (!edit_mask_.empty()) {
    Mask = edit_mask_;
  } else if (TField* field = Fields.Field()) {
    Mask = field->EditMask();
  }
}

void TvpFieldVision::ButtonClick(IvpVisionEdit& Edit) {
  if (OnButtonClick) OnButtonClick(this, Edit.EditFields());
}

void TvpFieldVision::DblClick(IvpVisionEdit& Edit) {
  if (OnDblClick) OnDblClick(this, Edit.EditFields());
}

bool TvpFieldVision::AcceptTypedText(IvpVisionEdit&, AnsiString&, int&, int&, const AnsiString&) { return true; }
void TvpFieldVision::EditKeyDown(IvpVisionEdit&, uint16_t&, TShiftState) {}
void TvpFieldVision::EditKeyPress(IvpVisionEdit&, char&) {}
void TvpFieldVision::ClipboardAction(IvpVisionEdit&, TfvClipboardAction) {}
void TvpFieldVision::ShowDropDown(IvpVisionEdit&, TVisionToolForm*) {}

TAlignment TvpFieldVision::GetDefaultAlignment(TgpFieldList& Fields) {
  TField* field = Fields.Field();
  return field ? field->Alignment() : taLeftJustify;
}

TvpDefLayout TvpFieldVision::GetDefaultLayout(TgpFieldList&) { return tlaDefault; }

void TvpFieldVision::GetDefaultCaption(TgpFieldList& Fields, AnsiString& Caption) {
  if (!caption_.empty()) {
    Caption = caption_;
  } else if (TField* field = Fields.Field()) {
    Caption = field->DisplayLabel();
  } else {
    Caption.clear();
  }
}

int TvpFieldVision::GetMaxLength(TgpFieldList& Fields) {
  if (max_length_ != 0) return max_length_;
  TField* field = Fields.Field();
  if (field && (field->DataType() == ftString || field->DataType() == ftWideString)) return field->Size();
  return 0;
}

TPopupMenu* TvpFieldVision::GetPopupMenu() { return nullptr; }

bool TvpFieldVision::IsValidChar(TgpFieldList& Fields, char Ch) {
  TField* field = Fields.Field();
  return field ? field->IsValidChar(Ch) : true;
}

bool TvpFieldVision::WantArrows() { return true; }

void TvpFieldVision::GetSearchText(TgpFieldList& Fields, AnsiString& Text) {
  // Numbers are searched by their edit text, without display formatting.
  const bool numeric = dynamic_cast<TNumericField*>(Fields.Field()) != nullptr;
  GetFieldsText(Fields, !numeric, Text);
}

bool TvpFieldVision::HasDropDownOption(int) { return false; }

TVisionToolForm* TvpFieldVision::GetDropDown() { return nullptr; }

void TvpFieldVision::GetFieldsText(TgpFieldList& Fields, bool DisplayText, AnsiString& Text) {
  Text.clear();
  // GetText is virtual, so subclasses supply the text and OnGetText may then change it.
  GetText(Fields, DisplayText, Text);
  if (OnGetText) OnGetText(this, Fields, DisplayText, Text);
}

AnsiString TvpFieldVision::FieldsText(TgpFieldList& Fields, bool DisplayText) {
  AnsiString text;
  GetFieldsText(Fields, DisplayText, text);
  return text;
}

bool TvpFieldVision::CanEdit(TgpFieldList& Fields) {
  // ReadOnly decides before CanModify is consulted.
  if (read_only_) return false;
  bool allowed = false;
  CanModify(Fields, allowed);
  return allowed;
}

bool TvpFieldVision::DoBeforeEdit(TgpFieldList& Fields) {
  bool do_edit = true;
  if (BeforeEdit) BeforeEdit(this, Fields, do_edit);
  return do_edit;
}

void TvpFieldVision::DoButtonClick(IvpVisionEdit& Edit, TfvButtonClickKind Kind) {
  // With the drop-down style and drop-downs enabled, any click counts as a drop-down click. The
  // kind is held while ButtonClick runs and is set to bckNone afterwards.
  TScopedValue<TfvButtonClickKind> click_kind(
      button_click_kind_, button_style_ == pbsDropDown && enable_drop_down_ ? bckDropDown : Kind, bckNone);
  ButtonClick(Edit);
  // Checked after the handler has run, so the drop-down toggles only when the kind is still
  // bckDropDown.
  if (button_click_kind_ == bckDropDown) Edit.ToggleDropDown(Kind == bckKeyToggle);
}

void TvpFieldVision::PaintCells(TgpFieldList& Fields, TgpPainter& Painter, TCanvas& Canvas,
                                const TvpPaintSource& Source, const TRect& FirstCellRect,
                                const TRect& CellMargins, int FirstRow, int LastRow, const TvpOwnerDraw& OwnerDraw) {
  // Inactive fields paint nothing here, unlike PaintEdit, which calls DrawInactive.
  if (!Fields.Active()) return;
  Painter.Canvas = &Canvas;
  Canvas.Brush().SetStyle(bsClear);
  Painter.CellRect = FirstCellRect;
  // The content rectangle is the cell shrunk by the margins; for example, cell (0,0,100,20) with
  // margins (2,1,2,1) gives (2,1,98,19).
  Painter.ContentRect = Rect(FirstCellRect.Left + CellMargins.Left, FirstCellRect.Top + CellMargins.Top,
                             FirstCellRect.Right - CellMargins.Right, FirstCellRect.Bottom - CellMargins.Bottom);
  Painter.Row = FirstRow;
  Painter.LastRow = LastRow;
  Painter.Prepare(Source);
  // The painter moves the data link's active record row by row; the grid's
  // current row is as it was afterwards, whatever a handler raises.
  TDataLink* link = Painter.DataLink && Painter.DataLink->Active() ? Painter.DataLink : nullptr;
  TScopeExit restore([link, row = link ? link->QueryActiveRow() : 0] {
    if (link && link->Active()) link->ChangeActiveRow(row);
  });
  // For each row, OwnerDraw, OnDraw, Draw and DrawDefault run in turn, and any of them can clear
  // DefaultDraw to stop the later ones.
  while (Painter.NextRow()) {
    PrepareCellText(Fields, Painter);
    if (OwnerDraw) OwnerDraw(Painter);
    if (Painter.DefaultDraw && OnDraw) OnDraw(this, Fields, Painter);
    if (Painter.DefaultDraw) Draw(Fields, Painter);
    if (Painter.DefaultDraw) DrawDefault(Fields, Painter);
    Painter.AdvanceRow();
  }
}

void TvpFieldVision::PaintEdit(IvpVisionEdit& Edit, TCanvas& Canvas, const TRect& Rect) {
  // The painter is shared by every edit of the process, so every field it uses is set again for
  // each paint.
  TfvPainter& painter = *rsShared().EditPainter;
  TgpFieldList& fields = Edit.EditFields();
  painter.Canvas = &Canvas;
  Canvas.Brush().SetStyle(bsClear);
  painter.CellRect = Rect;
  TRect margins;
  if (Edit.InplaceCellMargins(margins))
    painter.ContentRect = ::Rect(Rect.Left + margins.Left, Rect.Top + margins.Top, Rect.Right - margins.Right,
                                 Rect.Bottom - margins.Bottom);
  else
    painter.ContentRect = ::Rect(Rect.Left + 1, Rect.Top, Rect.Right - 1, Rect.Bottom - 1);
  TvpPaintSource source = fields.PaintSource();
  Edit.FillPaintSource(source);
  painter.Prepare(source);
  if (!fields.Active()) {
    DrawInactive(fields, painter);
    return;
  }
  PrepareCellText(fields, painter);
  if (Edit.CharCase() == ecUpperCase)
    painter.Text = AnsiUpperCase(painter.Text);
  else if (Edit.CharCase() == ecLowerCase)
    painter.Text = AnsiLowerCase(painter.Text);
  // The mask replaces every character after the case conversion, so the masked text has the
  // converted text's length.
  if (const char mask = Edit.PasswordChar()) painter.Text.assign(painter.Text.size(), mask);
  if (OnGetEditFont) OnGetEditFont(this, fields, Canvas.Font());
  Edit.DrawEdit(painter);
  if (painter.DefaultDraw && OnDrawEdit) OnDrawEdit(this, fields, painter);
  if (painter.DefaultDraw) DrawContent(fields, painter);
  if (painter.DefaultDraw) DrawDefault(fields, painter);
}

void TvpFieldVision::DrawDefault(TgpFieldList& Fields, TfvPainter& Painter) {
  // Both the image and the state image are drawn before the text, with the text aligned as the
  // field list says.
  if (image_width_ != 0) {
    Painter.DrawImage(Painter.ImageIndex);
    Painter.DrawImage(Painter.StateIndex);
  }
  Painter.DrawText(Painter.Text, Fields.Alignment(), tlaDefault, 0, 0);
}

bool TvpFieldVision::PostEditValue(IvpVisionEdit& Edit, bool SelectAll) {
  TgpFieldList& fields = Edit.EditFields();
  // The scope exit pairs this with EndValueChange and runs SelectAll even when rsError or a
  // handler throws.
  fields.BeginValueChange();
  bool changed = false;
  bool posted_value = false;
  auto finish = [&] {
    if (SelectAll) Edit.SelectAll();
    fields.EndValueChange(changed);
  };
  {
    TScopeExit finished(finish);
    TgpFieldValue value;
    Edit.CancelPendingInput();
    // The mask is validated only when the text was modified by typing and the vision does not
    // paint itself.
    if (!self_drawn_ && fields.Modified() && Edit.HasEditMask() && !Edit.EditTextValid())
      rsError(SInvalidInputText);
    TfvCurrentValue& current = Edit.CurrentValue();
    // A value changed without typing still needs StartEdit(true) to succeed before anything is
    // posted.
    if (fields.Modified() || (current.Changed && fields.StartEdit(true))) {
      value.SetDataType(current.DataType());
      bool skip = false;
      if (self_drawn_ || current.Changed) {
        // A null current value leaves value empty, with only its data type set.
        if (!current.IsNull()) value.Assign(&current);
      } else if (current.TextModified) {
        TextToValue(Edit, value, skip);
      } else {
        // Neither the value nor the text changed, so nothing is posted and Modified stays as it
        // was.
        skip = true;
      }
      if (!skip) {
        bool posted = false;
        // A BeforePost handler that sets posted has written the value itself, and PostValue is
        // then skipped.
        if (BeforePost) BeforePost(this, fields, value, posted);
        // Only a value really written counts as posted: a vision that
        // writes nothing (no field) must not report a post to its consumer.
        if (!posted) posted = PostValue(fields, value);
        if (AfterPost) AfterPost(this, fields);
        // Modified is cleared once a post was attempted, whether or not anything was written.
        fields.SetModified(false);
        changed = posted;
        posted_value = posted;
      }
    }
  }
  return posted_value;
}

// ---- TLiteVision -------------------------------------------------------------------------

TLiteVision::TLiteVision(TComponent* owner) : TvpFieldVision(owner) {
  SetEnableButton(false);
  SetButtonStyle(pbsEllipsis);
}

// Blob fields are not shown.
void TLiteVision::CanShow(TgpFieldList& Fields, bool& Active) {
  // A missing field is shown as well: its text comes from OnGetValue.
  Active = !Fields.FieldName().empty() && dynamic_cast<TBlobField*>(Fields.Field()) == nullptr;
}

void TLiteVision::GetText(TgpFieldList& Fields, bool DisplayText, AnsiString& Text) {
  if (TField* field = Fields.Field()) {
    Text = DisplayText ? field->FormatForDisplay(true) : field->FormatForDisplay(false);
    return;
  }
  Text.clear();
  bool is_null = false;
  // The handler's null flag is discarded; only the text is used.
  if (OnGetValue) OnGetValue(this, Fields, Text, is_null);
}

void TLiteVision::GetEditMask(TgpFieldList& Fields, AnsiString& Mask) {
  // The fields' EditFormat comes first, then the vision's EditMask; the base method keeps that
  // when it is non-empty and falls back to the field's mask only when both are empty.
  Mask = !Fields.EditFormat().empty() ? Fields.EditFormat() : EditMask();
  TvpFieldVision::GetEditMask(Fields, Mask);
}

// ---- TMemoVision -------------------------------------------------------------------------

TMemoVision::TMemoVision(TComponent* owner) : TvpFieldVision(owner) {
  SetEditWordWrap(true);
  SetEditScrollBars(ssVertical);
  SetWantReturns(true);
  SetWantTabs(true);
  SetEnableButton(false);
  SetNativeMultiLine(true);
}

void TMemoVision::CanShow(TgpFieldList& Fields, bool& Active) {
  // Unlike the base rule, either a field name or a found field is enough.
  Active = !Fields.FieldName().empty() || Fields.Field() != nullptr;
}

void TMemoVision::GetText(TgpFieldList& Fields, bool, AnsiString& Text) {
  // A memo shows its content for both purposes, not a placeholder.
  if (TField* field = Fields.Field()) {
    // The raw string value is used, so display and edit formatting have no effect on a memo.
    Text = field->GetStringValue();
    return;
  }
  Text.clear();
  // The null flag starts true here, unlike TLiteVision, and its value after the handler is
  // discarded.
  bool is_null = true;
  if (OnGetValue) OnGetValue(this, Fields, Text, is_null);
}

TvpDefLayout TMemoVision::GetDefaultLayout(TgpFieldList&) { return tlaTop; }

// ---- The library's defaults --------------------------------------------------------------

TrsStdDefaults::~TrsStdDefaults() {
  // Freed while still known as the default, so that its consumers wait for
  // the next default instead of making one now.
  if (TLiteVision* vision = Vision.release()) vision->Free();
  // Cleared only after Free returns, so DefaultVisionIfAny still returns the vision while it is
  // being freed.
  g_default_vision = nullptr;
}

namespace {
// Freed by the unit's shut-down only, never by static destruction.
using StdDefaultsUnit = TUnitObject<TrsStdDefaults>;
}  // namespace

TrsStdDefaults& rsStdDefaults() {
  return StdDefaultsUnit::Get("rs_std", [] {
    auto defaults = std::make_unique<TrsStdDefaults>();
    // The default vision has no owner; only these defaults free it.
    defaults->Vision = std::make_unique<TLiteVision>(nullptr);
    // Set when the defaults are made, so DefaultVisionIfAny can report the vision without making
    // it.
    g_default_vision = defaults->Vision.get();
    return defaults;
  });
}

// Makes the defaults on first use.
TLiteVision* DefaultVision() { return rsStdDefaults().Vision.get(); }

// Never makes anything: null before the first rsStdDefaults() and after the defaults are freed.
const TvpFieldVision* DefaultVisionIfAny() { return g_default_vision; }

void FreeRsStdDefaults() { StdDefaultsUnit::Free(); }

// Registered as the unit loads, so that a stored form names them by class.
namespace {
// Initialized with the unit's statics; the class infos are function-local statics, so they exist
// before they are registered.
const bool kRsStdClassesRegistered = RegisterClasses({&TLiteVision::StaticClassInfo(),
    &TMemoVision::StaticClassInfo()});
}  // namespace
