/*
 * Implements a data-aware masked edit and the in-place variant a grid opens over a cell. The
 * edit's field list resolves its fields through a data link, and the field's vision decides the
 * text, mask, accepted keys, button, drop-down and picture; the edit mostly routes key, mouse and
 * focus events to it. Two switcher state machines track presses on the sub-button and on a
 * switchable cell. Text is reloaded from the fields whenever the link or the editing state
 * changes, and loading_text_ keeps those loads from counting as typing. The in-place edit takes
 * fonts, formats and margins from its column, grid and designer, and turns Return, Tab, arrows and
 * Escape into grid edit actions.
 */
#include "grid/rs_edit.h"

#include "grid/rs_mapper.h"
#include "grid/rs_str.h"
#include "grid/rs_toolform.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/db/db.h"
#include "toolkit/db/fields.h"
#include "toolkit/ui/focus.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/publish.h"

namespace {

// The sub-button is as wide as a vertical scroll bar.
constexpr int kSubButtonWidth = 16;

// True only for Ctrl alone; Ctrl together with Shift or Alt fails.
bool OnlyCtrl(TShiftState shift) { return shift == TShiftState{ssCtrl}; }
// Only Shift, Ctrl and Alt are tested; other flags in the state, such as mouse buttons, do not
// count.
bool NoModifiers(TShiftState shift) {
  return !shift.Contains(ssShift) && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt);
}

// Whether the focus went to another control of the same form: a focus gone
// to another window (a message box, another program) leaves the form's
// active control as it was, so it is no exit.
bool FocusStaysInForm(const TControl& control) {
  const TControl* focus = FocusedControl();
  // When no control has the focus, the focus has not stayed in the form.
  return focus != nullptr && focus->ParentForm() == control.ParentForm();
}

}  // namespace

// ---- State machines ------------------------------------------------------------------------

TvpEditCustomSwitcher::TvpEditCustomSwitcher(TDBProdiEdit* edit) : TvpSwitcher(edit), edit_(edit) {}

// A switch acts only while the edit is editing and its field list is active.
bool TvpEditCustomSwitcher::CanSwitch(int, int, TShiftState, int, int) {
  return edit_->Editing() && edit_->Fields().Active();
}

void TvpEditBtnSwitcher::PartChanged(int) { edit_->ButtonChanged(); }

// Part 3 is the lower half of a spin button (see MouseDown), so it spins down; any other part
// counts as a plain click.
void TvpEditBtnSwitcher::Click(int part, int, int, int) {
  edit_->EffectiveVision()->DoButtonClick(*edit_, part == 3 ? bckSpinDown : bckClick);
}

// A cell switch needs the base checks, a vision that switches cells, the vision's consent to this
// key (when key is non-zero) or to this mouse position, and editable fields. With vsoNeedEditing
// the data link must already be editing: the grid's link for an in-place edit, the edit's own
// otherwise. A missing link refuses the switch.
bool TvpEditSwitcher::CanSwitch(int part, int x, TShiftState shift, int key, int y) {
  TvpFieldVision* vision = edit_->EffectiveVision();
  if (!TvpEditCustomSwitcher::CanSwitch(part, x, shift, key, y) || !vision->SwitchCell()) return false;
  bool allowed = false;
  if (key != 0)
    vision->CanSwitchByKey(*edit_, uint16_t(key), allowed, shift);
  else
    vision->CanSwitchAt(*edit_, x, allowed, shift, y);
  if (!allowed || !edit_->Fields().CanEdit()) return false;
  if (vision->OptionsSwitch().Contains(vsoNeedEditing)) {
    TDataLinkEx* link = edit_->IsInplace() ? static_cast<TgpInplaceEdit*>(edit_)->Grid()->DataLinkEx()
                                           : edit_->DataLink();
    if (link == nullptr || !link->Editing()) return false;
  }
  return true;
}

void TvpEditSwitcher::PartChanged(int) { edit_->Invalidate(); }

// StartEdit(false) must succeed before any value changes. BeginValueChange is always paired with
// EndValueChange: if the switch throws, TScopeFail ends the change as unchanged; otherwise it ends
// with what the vision reported, after the edit has been invalidated.
void TvpEditSwitcher::Click(int, int, int key, int) {
  TgpFieldList& fields = edit_->Fields();
  if (!fields.StartEdit(false)) return;
  TvpFieldVision* vision = edit_->EffectiveVision();
  fields.BeginValueChange();
  bool changed = true;
  {
    TScopeFail unchanged([&] { fields.EndValueChange(false); });
    if (key != 0)
      vision->SwitchByKey(*edit_, changed);
    else
      vision->SwitchByMouse(*edit_, changed);
  }
  edit_->Invalidate();
  fields.EndValueChange(changed);
}

// ---- TDBProdiEdit: construction ------------------------------------------------------------

const TClassInfo& TDBProdiEdit::StaticClassInfo() {
  using C = TDBProdiEdit;
  // Builds the published-property table once, in a function-local static, with TComponent's table
  // as its parent.
  static const TClassInfo info(kClassOf<C>, "TDBProdiEdit", &TComponent::StaticClassInfo(), [](TPublisher<C>& p) {
    // The edit control's own, with the edit's window colour and tab stop.
    PublishControlProperties(p, "Align Anchors");
    p.Boolean("AutoSelect", &C::AutoSelect, &C::SetAutoSelect).WithDefault(1);
    p.Boolean("AutoSize", &C::AutoSize, &C::SetAutoSize).WithDefault(1);
    PublishControlProperty(p, "BiDiMode");
    p.Ordinal("CharCase", TEditCharCaseType(), &C::CharCase, &C::SetCharCase).WithDefault(ecNormal);
    PublishControlProperty(p, "Color").WithDefault(clWindow);
    PublishControlProperties(p, "Constraints DragCursor DragKind DragMode Enabled Font ImeMode ImeName ParentBiDiMode "
                                "ParentColor ParentFont ParentShowHint");
    p.Ordinal("PasswordChar", TypeInfoChar(), &C::PasswordChar, &C::SetPasswordChar).WithDefault(0);
    PublishControlProperties(p, "ShowHint TabOrder");
    PublishControlProperty(p, "TabStop").WithDefault(1);
    PublishControlProperty(p, "Visible");
    p.Object("DataSource", TDataSource::StaticClassInfo(), &C::DataSource, &C::SetDataSource);
    p.String("DataField", &C::DataField, &C::SetDataField);
    // A vision the mapper gave is the mapper's to give again after reading.
    p.Object("Vision", TvpFieldVision::StaticClassInfo(), &C::Vision, &C::SetVision)
        .StoredWhen([](const TPersistent& o) {
          auto& c = static_cast<const C&>(o);
          return c.Vision() != nullptr && !(c.MappingOptions().Contains(eioImportDomain) && c.Mapper() != nullptr);
        });
    p.Boolean("ReadOnly", &C::ReadOnly, &C::SetReadOnly).WithDefault(false);
    p.String("Caption", &C::Caption, &C::SetCaption);
    p.String("DisplayFormat", &C::DisplayFormat, &C::SetDisplayFormat);
    p.String("EditFormat", &C::EditFormat, &C::SetEditFormat);
    p.String("Attrs", &C::Attrs, &C::SetAttrs);
    p.Ordinal("BorderStyle", TvpBorderStyleType(), &C::BorderStyle, &C::SetBorderStyle).WithDefault(bs3D);
    p.Boolean("WordWrap", &C::WordWrap, &C::SetWordWrap).WithDefault(false);
    // WantReturns and WantTabs are read from the raw fields, not through the getters, because the
    // getters add the vision's wish, which would then be stored as the edit's own setting.
    p.Boolean("WantReturns", [](const C& c) { return c.want_returns_; }, &C::SetWantReturns).WithDefault(false);
    p.Boolean("WantTabs", [](const C& c) { return c.want_tabs_; }, &C::SetWantTabs).WithDefault(false);
    PublishControlProperty(p, "PopupMenu");
    static const TTypeInfo mapping_option =
        TTypeInfo::Enumeration("TgpMappingOption", {"eioImportCaption", "eioImportDomain"});
    static const TTypeInfo mapping_options = TTypeInfo::SetOf("TgpMappingOptions", mapping_option);
    p.Object("Mapper", TvpCustomFieldMapper::StaticClassInfo(), &C::Mapper,
             [](C& c, TPersistent* v) { c.SetMapper(dynamic_cast<TvpCustomFieldMapper*>(v)); });
    // MappingOptions defaults to importing the domain only, stored as the set's bits.
    p.Ordinal("MappingOptions", mapping_options, &C::MappingOptions, &C::SetMappingOptions)
        .WithDefault(TgpMappingOptions{eioImportDomain}.Bits());
    PublishBoundEvents(p, "TNotifyEvent", "OnMouseEnter", &TDBProdiEdit::OnMouseEnter,
                       "OnMouseLeave", &TDBProdiEdit::OnMouseLeave);
    PublishBoundEvents(p, "TvpActionEvent", "OnAction", &TDBProdiEdit::OnAction);
    PublishBoundEvents(p, "TvpDrawEditEvent", "OnDraw", &TDBProdiEdit::OnDraw);
    PublishBoundEvents(p, "TNotifyEvent", "OnChange", &TDBProdiEdit::OnChange, "OnClick", &TDBProdiEdit::OnClick,
                       "OnDblClick", &TDBProdiEdit::OnDblClick, "OnEnter", &TDBProdiEdit::OnEnter,
                       "OnExit", &TDBProdiEdit::OnExit);
    PublishBoundEvents(p, "TKeyEvent", "OnKeyDown", &TDBProdiEdit::OnKeyDown, "OnKeyUp", &TDBProdiEdit::OnKeyUp);
    PublishBoundEvents(p, "TKeyPressEvent", "OnKeyPress", &TDBProdiEdit::OnKeyPress);
    PublishBoundEvents(p, "TMouseEvent", "OnMouseDown", &TDBProdiEdit::OnMouseDown,
                       "OnMouseUp", &TDBProdiEdit::OnMouseUp);
    PublishBoundEvents(p, "TMouseMoveEvent", "OnMouseMove", &TDBProdiEdit::OnMouseMove);
    PublishDragEvents(p);
  });
  return info;
}

// The field list is wired to this edit and to the data link before the link's events are hooked.
// Active and layout changes resolve the fields again, while data changes only reload the text.
// OnUpdateData posts the typed value only while editing. OnFocusControl takes the focus for a
// request that names this edit's own field, if the edit can be focused, and clears the field it
// was handed.
TDBProdiEdit::TDBProdiEdit(TComponent* owner)
    : TCustomMaskEdit(owner),
      fields_(std::make_unique<TgpFieldList>(this, ckEdit)),
      data_link_(std::make_unique<TDataLinkEx>()),
      button_switcher_(std::make_unique<TvpEditBtnSwitcher>(this)),
      switcher_(std::make_unique<TvpEditSwitcher>(this)) {
  SetFrameInset(BorderFrameInset(border_style_));
  fields_->SetEdit(this);
  fields_->SetDataLink(data_link_.get());
  data_link_->OnActiveChanged = [this](TDataLinkEx*) { FieldsChanged(); };
  data_link_->OnLayoutChanged = [this](TDataLinkEx*) { FieldsChanged(); };
  data_link_->OnDataSetChanged = [this](TDataLinkEx*) { ReloadText(); };
  data_link_->OnDataSetScrolled = [this](TDataLinkEx*, int) { ReloadText(); };
  data_link_->OnRecordChanged = [this](TDataLinkEx*, TField*) { ReloadText(); };
  data_link_->OnUpdateData = [this](TDataLinkEx*) {
    if (editing_) PostValue();
  };
  data_link_->OnFocusControl = [this](TDataLinkEx*, TField*& field) {
    if (field != nullptr && field == fields_->Field() && CanFocus()) {
      field = nullptr;
      SetFocus();
    }
  };
  SetWidth(121);
  SetHeight(21);
}

TDBProdiEdit::~TDBProdiEdit() {
  // The mapper drops this edit from its clients before the link is taken apart.
  if (TvpCustomFieldMapper* mapper = mapper_) mapper->RemoveClient(this);
  // The link must not call back into a half-destroyed edit.
  data_link_->OnActiveChanged = nullptr;
  data_link_->OnLayoutChanged = nullptr;
  data_link_->OnDataSetChanged = nullptr;
  data_link_->OnDataSetScrolled = nullptr;
  data_link_->OnRecordChanged = nullptr;
  data_link_->OnUpdateData = nullptr;
  data_link_->OnFocusControl = nullptr;
  data_link_->ChangeDataSource(nullptr);
}

// Runs after the form has been read. The base finishes first; then the fields resolve, the button
// is sized and the mapper is applied. FieldsChanged and ApplyMapper both skip while loading, so
// this is their first real run.
void TDBProdiEdit::FinishLoading() {
  TCustomMaskEdit::FinishLoading();
  FieldsChanged();
  // The vision told nobody of its button while it was read with the form.
  UpdateButton();
  ApplyMapper();
}

// ---- TDBProdiEdit: properties --------------------------------------------------------------

TDataSource* TDBProdiEdit::DataSource() const { return data_link_->DataSource(); }

void TDBProdiEdit::SetDataSource(TDataSource* value) {
  // Setting the same source again does nothing, so no re-resolve or reload happens.
  if (value == DataSource()) return;
  data_link_->ChangeDataSource(value);
  FieldsChanged();
}

// A new field name resolves the fields again and can select another mapper entry, so both steps
// run.
void TDBProdiEdit::SetDataField(const AnsiString& value) {
  fields_->SetFieldName(value);
  FieldsChanged();
  ApplyMapper();
}

void TDBProdiEdit::SetAttrs(const AnsiString& value) {
  fields_->SetAttrs(value);
  ApplyMapper();
}

void TDBProdiEdit::SetMapper(TvpCustomFieldMapper* value) {
  if (value == mapper_) return;
  SwitchMapper(mapper_, value, this, [this] { ApplyMapper(); });
  ApplyMapper();
}

void TDBProdiEdit::SetMappingOptions(TgpMappingOptions value) {
  if (value == mapping_options_) return;
  mapping_options_ = value;
  ApplyMapper();
}

// Does nothing without a mapper, while loading, without a field name or with no mapping option.
// applying_mapper_ is set for the call so that SetCaption and VisionChanged know the values come
// from the mapper; without it, the first import would clear the very option it imports by.
void TDBProdiEdit::ApplyMapper() {
  if (mapper_ == nullptr || ComponentState().Contains(csLoading) || DataField().empty() ||
      mapping_options_.Empty())
    return;
  TScopedValue<bool> applying(applying_mapper_, true);
  TvpFieldVision* vision = nullptr;
  AnsiString caption;
  mapper_->Entry(fields_.get(), vision, caption);
  if (mapping_options_.Contains(eioImportDomain)) SetVision(vision);
  if (mapping_options_.Contains(eioImportCaption)) SetCaption(caption);
}

void TDBProdiEdit::SetVision(TvpFieldVision* value) { fields_->SetVision(value); }

bool TDBProdiEdit::ReadOnly() const { return data_link_->ReadOnly(); }

void TDBProdiEdit::SetReadOnly(bool value) {
  data_link_->SetReadOnly(value);
  ReloadText();
}

void TDBProdiEdit::SetCaption(const AnsiString& value) {
  // A caption of the program's own is kept from the mapper's from now on.
  if (!applying_mapper_ && mapper_ != nullptr) mapping_options_.Exclude(eioImportCaption);
  // UpdateCaptionAlignment reports whether anything shown changed, and only then is the edit
  // repainted.
  caption_ = value;
  if (UpdateCaptionAlignment()) Invalidate();
}

void TDBProdiEdit::SetDisplayFormat(const AnsiString& value) {
  fields_->SetDisplayFormat(value);
  ReloadText();
}

// The frame inset follows the border style; the height is adjusted, and both the frame and the
// client are repainted.
void TDBProdiEdit::SetBorderStyle(TvpBorderStyle value) {
  border_style_ = value;
  SetFrameInset(BorderFrameInset(value));
  AdjustHeight();
  InvalidateFrame();
  Invalidate();
}

void TDBProdiEdit::PaintFrame(TCanvas& canvas) {
  PaintBorder(canvas, Rect(0, 0, Width(), Height()), border_style_, Color());
}

// Word wrap clears the edit mask, and ReloadText leaves the vision's mask out while word wrap is
// on, so a mask and wrapping never apply together.
void TDBProdiEdit::SetWordWrap(bool value) {
  word_wrap_ = value;
  if (value) SetEditMask("");
  Invalidate();
}

// Either the edit's own setting or its field's vision is enough to take tabs.
bool TDBProdiEdit::WantTabs() const { return want_tabs_ || fields_->Vision()->WantTabs(); }

bool TDBProdiEdit::WantReturns() const { return want_returns_ || fields_->Vision()->WantReturns(); }

void TDBProdiEdit::SetPopupMenu(TPopupMenu* value) {
  popup_menu_ = value;
  PopupMenuChanged();
}

// ---- TDBProdiEdit: the field list's consumer ------------------------------------------------

bool TDBProdiEdit::CanStartEdit() { return EffectiveVision()->DoBeforeEdit(*fields_) && CanModifyValue(); }

void TDBProdiEdit::EditStarted() {
  // The control takes typing only once the data set agreed to edit.
  TvpFieldVision* vision = EffectiveVision();
  writable_ = !vision->EditReadOnly() && !vision->ReadOnly();
}

// The caption falls back to the vision's default for the fields when the edit's own caption is
// empty. The vision's alignment replaces the default alignment unless it is left at default. For
// the layout, center and bottom map across and anything else gives top. Returns whether the
// caption, alignment or layout changed.
bool TDBProdiEdit::UpdateCaptionAlignment() {
  TvpFieldVision* vision = EffectiveVision();
  AnsiString caption = caption_;
  if (caption.empty()) vision->GetDefaultCaption(*fields_, caption);
  TAlignment alignment = vision->GetDefaultAlignment(*fields_);
  switch (vision->Alignment()) {
    case talLeftJustify: alignment = taLeftJustify; break;
    case talRightJustify: alignment = taRightJustify; break;
    case talCenter: alignment = taCenter; break;
    default: break;
  }
  TLayout layout = tlTop;
  switch (vision->GetDefaultLayout(*fields_)) {
    case tlaCenter: layout = tlCenter; break;
    case tlaBottom: layout = tlBottom; break;
    default: break;
  }
  return ApplyCaptionAlignment(caption, alignment, layout);
}

// Compares with the field list's current values before storing them, so the result tells the
// caller whether a repaint is needed. The alignment is also applied to the control itself.
bool TDBProdiEdit::ApplyCaptionAlignment(const AnsiString& caption, TAlignment alignment, TLayout layout) {
  const bool changed =
      caption != fields_->Caption() || alignment != fields_->Alignment() || layout != fields_->Layout();
  fields_->SetCaption(caption);
  fields_->SetAlignment(alignment);
  fields_->SetLayout(layout);
  SetAlignment(alignment);
  return changed;
}

void TDBProdiEdit::PopupMenuChanged() {
  // A popup menu set on the edit takes precedence over the vision's.
  TControl::SetPopupMenu(popup_menu_ != nullptr ? popup_menu_ : EffectiveVision()->GetPopupMenu());
}

// A vision set by other means than the mapper ends domain import, just as SetCaption ends caption
// import. The fields, popup menu and button then follow the new vision.
void TDBProdiEdit::VisionChanged(TvpFieldVision* Vision) {
  if (!applying_mapper_ && mapper_ != nullptr) mapping_options_.Exclude(eioImportDomain);
  vision_ = Vision;
  FieldsChanged();
  PopupMenuChanged();
  UpdateButton();
}

// Skipped while loading and while suppress_resolve_ is set; TgpInplaceEdit::Attach uses the latter
// to set vision, field and source with a single resolve at the end. The fields resolve against the
// link's data set only while the link is active, and against nullptr otherwise.
void TDBProdiEdit::FieldsChanged() {
  if (suppress_resolve_ || ComponentState().Contains(csLoading)) return;
  fields_->ResolveFields(data_link_->Active() ? data_link_->QueryDataSet() : nullptr);
  UpdateActive();
  UpdateCaptionAlignment();
  ReloadText();
  Invalidate();
}

// The fields are active when the link is active and the vision's CanShow, given true, leaves it
// so. The text is reloaded only when this state changes.
void TDBProdiEdit::UpdateActive() {
  bool active = data_link_->Active();
  if (active) EffectiveVision()->CanShow(*fields_, active);
  if (active == fields_->Active()) return;
  fields_->SetActive(active);
  ReloadText();
}

// ---- TDBProdiEdit: text ---------------------------------------------------------------------

void TDBProdiEdit::ReloadText() {
  // loading_text_ stays set for the whole reload, so Change ignores the text set here. Inactive
  // fields show an empty text, or the component's name while designing.
  TScopedValue<bool> loading(loading_text_, true);
  TvpFieldVision* vision = EffectiveVision();
  writable_ = false;
  if (!fields_->Active()) {
    SetEditMask("");
    buffer_.SetText(ComponentState().Contains(csDesigning) ? Name() : AnsiString());
    last_text_ = TCustomMaskEdit::EditText();
    Invalidate();
    return;
  }
  const bool inside_start = fields_->InStartEdit();
  // A reload while editing, except one made from inside StartEdit, drops any pending switch
  // presses and tells an open drop-down that the focus is gone.
  if (editing_ && !inside_start) {
    button_switcher_->Cancel();
    switcher_->Cancel();
    if (drop_down_form_ != nullptr) drop_down_form_->FocusChanged(nullptr);
  }
  // When not editing, or when read-only, the display text is shown without a mask or length limit.
  // While editing, the vision's mask (none with word wrap), its maximum length and the edit text
  // apply.
  if (!editing_ || ReadOnly() || vision->ReadOnly()) {
    SetEditMask("");
    SetMaxLength(0);
    buffer_.SetText(vision->FieldsText(*fields_, true));
  } else {
    AnsiString mask;
    if (!word_wrap_) vision->GetEditMask(*fields_, mask);
    SetEditMask(mask);
    SetMaxLength(vision->GetMaxLength(*fields_));
    // Compared as it would show, so that a reload while a key starts the
    // edit leaves the caret where the key is to go.
    const AnsiString text = vision->FieldsText(*fields_, false);
    const AnsiString shown = IsMasked() ? buffer_.Mask().FormatValue(text) : text;
    // A masked text goes in as a value so the mask formats it; a plain text is set as it is.
    if (shown != TCustomMaskEdit::EditText()) IsMasked() ? buffer_.SetValue(text) : buffer_.SetText(text);
  }
  last_text_ = TCustomMaskEdit::EditText();
  Invalidate();
  // After such a reload while editing, the text counts as unmodified again and the vision loads
  // its edit value.
  if (editing_ && !inside_start) {
    SetModified(false);
    fields_->SetModified(false);
    vision->LoadEditValue(*this);
  }
}

// Restores the earlier loading_text_ instead of clearing it, so a call made during a reload keeps
// the reload's guard.
void TDBProdiEdit::SetEditText(const AnsiString& Text) {
  const bool old = loading_text_;
  loading_text_ = true;
  if (IsMasked())
    buffer_.SetValue(Text);
  else
    buffer_.SetText(Text);
  loading_text_ = old;
  last_text_ = TCustomMaskEdit::EditText();
  Invalidate();
}

// Any change of state clears the current value and its flags. Entering editing clears the modified
// flag and typed_forward_ before the reload, so the reload applies the editing mask and length.
// The vision initialises only after the text is in place, and only for active fields.
void TDBProdiEdit::SetEditing(bool value) {
  if (value == editing_) return;
  current_value_.Clear();
  current_value_.Changed = false;
  current_value_.TextModified = false;
  editing_ = value;
  if (value) {
    SetModified(false);
    typed_forward_ = false;
  }
  ReloadText();
  if (value && fields_->Active()) {
    EffectiveVision()->InitEdit(*this);
    EffectiveVision()->EditInitialized(*this);
  }
}

// Sets the text from code; it is refused unless editing and the fields can start an edit. The text
// counts as modified, while Changed is cleared after the optional select-all.
bool TDBProdiEdit::SetValueText(const AnsiString& Text, bool SelectAll) {
  if (!editing_ || !fields_->StartEdit(true)) return false;
  const bool old = loading_text_;
  loading_text_ = true;
  buffer_.SetText(Text);
  loading_text_ = old;
  last_text_ = TCustomMaskEdit::EditText();
  current_value_.TextModified = true;
  if (SelectAll) this->SelectAll();
  current_value_.Changed = false;
  Invalidate();
  return true;
}

// Changes made during a load, or outside editing, are only passed on. Without lookup typing, or
// with a mask, the new text is simply recorded as changed. With lookup typing the vision may
// rewrite the text and the selection; if it refuses, the last accepted text returns with the
// modified flag it had before.
void TDBProdiEdit::Change() {
  if (!loading_text_ && editing_) {
    TvpFieldVision* vision = EffectiveVision();
    if (!vision->LookupTyping() || IsMasked()) {
      last_text_ = TCustomMaskEdit::EditText();
      MarkTextChanged();
    } else {
      AnsiString text = TCustomMaskEdit::EditText();
      int sel_end = SelStart() + SelLength();
      int sel_start = SelStart();
      if (vision->AcceptTypedText(*this, text, sel_end, sel_start, last_text_)) {
        last_text_ = text;
        if (text != TCustomMaskEdit::EditText()) buffer_.SetText(text);
        MarkTextChanged();
      } else {
        const bool modified = Modified();
        buffer_.SetText(last_text_);
        SetModified(modified);
      }
      // The caret ends at SelEnd; SelStart may lie after it.
      buffer_.Select(sel_start, sel_end);
      last_text_ = TCustomMaskEdit::EditText();
      Invalidate();
    }
  }
  // Our edit reports a typed key over a selection as one change, so unlike
  // the platform's edit control there is no removal notice to skip.
  selection_replaced_ = false;
  TCustomMaskEdit::Change();
}

void TDBProdiEdit::MarkTextChanged() {
  SetModified(true);
  current_value_.TextModified = true;
  if (drop_down_form_ != nullptr) drop_down_form_->TextChanged();
}

// A self-drawn vision's edit has no text to type into: its value changes
// through the switch, the drop-down or the clipboard.
bool TDBProdiEdit::CanChangeText() const { return writable_ && editing_ && !fields_->Vision()->SelfDrawn(); }

// Outside editing there is nothing to post and false is returned; otherwise the vision posts the
// value.
bool TDBProdiEdit::PostValue() {
  if (!editing_) return false;
  return EffectiveVision()->PostEditValue(*this, false);
}

void TDBProdiEdit::CancelPendingInput() {
  button_switcher_->Cancel();
  switcher_->Cancel();
  // An open tool form closes; one the user changed moves its value into the
  // current value on the way (see TVisionToolForm::Close).
  if (drop_down_form_ != nullptr) drop_down_form_->FocusChanged(nullptr);
}

// Characters below 0x80, and any character when there is no data set, pass. Others are translated
// to the data set's stored form and back, and a character that does not come back unchanged cannot
// be held.
bool TDBProdiEdit::FieldCanHold(char ch) {
  TDataSet* data_set = fields_->DataSet();
  if (data_set == nullptr || static_cast<unsigned char>(ch) < 0x80) return true;
  const AnsiString typed(1, ch);
  AnsiString stored, back;
  data_set->TranslateText(typed, stored, true);
  data_set->TranslateText(stored, back, false);
  return back == typed;
}

// ---- TDBProdiEdit: drop-down -----------------------------------------------------------------

void TDBProdiEdit::DropDown() {
  // Only one drop-down at a time. dropping_down_ is set while the vision shows its form and reset
  // afterwards; a vision without a form shows nothing.
  if (drop_down_form_ != nullptr) return;
  TScopedValue<bool> dropping_down(dropping_down_, true, false);
  TvpFieldVision* vision = EffectiveVision();
  if (TVisionToolForm* form = vision->GetDropDown()) vision->ShowDropDown(*this, form);
}

void TDBProdiEdit::ToggleDropDown(bool Post) {
  if (drop_down_form_ != nullptr)
    drop_down_form_->Close(Post, false);
  else
    DropDown();
}

void TDBProdiEdit::SetDropDownForm(TVisionToolForm* form) {
  drop_down_form_ = form;
  if (EffectiveVision()->SelfDrawn()) Invalidate();
}

// ---- TDBProdiEdit: keys ---------------------------------------------------------------------

void TDBProdiEdit::EscapeKey() {
  // Escape closes an open drop-down without posting; only when none is open does it restore the
  // field's text.
  if (drop_down_form_ != nullptr) {
    drop_down_form_->Close(false, false);
    return;
  }
  // A changed text goes back to the field's (WantSpecialKey leaves the next
  // Escape to the form).
  ReloadText();
  SelectAll();
}

// With no drop-down open: if the edit does not want returns, Return posts unless Ctrl alone is
// held; if it wants returns, only Ctrl+Return posts. A handled Return posts the value and selects
// all.
bool TDBProdiEdit::ReturnKey(TShiftState shift) {
  if (drop_down_form_ != nullptr) {
    // A form that leaves the focus in the edit hears Return first: a list
    // picks its current entry rather than closing on the edit's old value.
    uint16_t key = VK_RETURN;
    if (!drop_down_form_->Options().Contains(tfoFocusable)) drop_down_form_->KeyDown(key, shift);
    // A key the form used (set to 0) leaves the form open. The form may also have closed itself,
    // hence the second null check.
    if (key != 0 && drop_down_form_ != nullptr) drop_down_form_->Close(true, false);
    return true;
  }
  const bool wants = WantReturns();
  const bool handled = (!OnlyCtrl(shift) && !wants) || (wants && OnlyCtrl(shift));
  if (handled) {
    PostValue();
    SelectAll();
  }
  return handled;
}

// Up and Down act only on an enabled spin button: Up as a key toggle, Down as a key spin-down.
bool TDBProdiEdit::VertArrow(bool is_up, TShiftState) {
  TvpFieldVision* vision = EffectiveVision();
  if (!vision->EnableButton() || vision->ButtonStyle() != pbsSpin) return false;
  vision->DoButtonClick(*this, is_up ? bckKeyToggle : bckKeySpinDown);
  return true;
}

// The plain edit leaves Left and Right to the caret; the in-place edit overrides this.
bool TDBProdiEdit::HorzArrow(bool) { return false; }

// Tab closes a drop-down with posting; returning false leaves the key to the normal handling.
bool TDBProdiEdit::TabKey(TShiftState) {
  if (drop_down_form_ != nullptr) drop_down_form_->Close(true, false);
  return false;
}

// Any action other than copy first starts an edit on a writable field. A self-drawn vision skips
// the control's own clipboard operations. The vision then acts on every copy, and on the other
// actions only when the fields are active and the text was modified or the vision is self-drawn.
void TDBProdiEdit::ClipboardMessage(TfvClipboardAction action) {
  if (action != cbaCopy && !ReadOnly() && !EffectiveVision()->EditReadOnly()) fields_->StartEdit(true);
  TvpFieldVision* vision = EffectiveVision();
  if (!vision->SelfDrawn()) {
    switch (action) {
      case cbaCut: CutToClipboard(); break;
      case cbaCopy: CopyToClipboard(); break;
      case cbaPaste: PasteFromClipboard(); break;
      case cbaClear: ClearSelection(); break;
    }
  }
  if (action == cbaCopy || (fields_->Active() && (Modified() || vision->SelfDrawn())))
    vision->ClipboardAction(*this, action);
}

// During a mouse release or a text load, keys go straight to the base. Otherwise a non-modifier
// key first reaches the cell switcher, which swallows it while it holds a switch. A self-drawn
// edit turns Shift/Ctrl+Insert and Shift+Delete into clipboard actions. Then the drop-down and the
// vision see the key, before Tab, Return, Escape and the arrows go to this edit's handlers. A key
// set to 0 by any step is ignored by the steps after it.
void TDBProdiEdit::KeyDown(uint16_t& key, TShiftState shift) {
  if (mouse_up_ || loading_text_) {
    TCustomMaskEdit::KeyDown(key, shift);
    return;
  }
  TvpFieldVision* vision = EffectiveVision();
  const bool modifier = key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU;
  if (vision->SwitchCell() && !modifier && key != 0) {
    switcher_->KeyDown(1, key, shift);
    if (switcher_->Active()) key = 0;
  }
  if (vision->SelfDrawn() && key == VK_INSERT && (shift.Contains(ssShift) || shift.Contains(ssCtrl))) {
    ClipboardMessage(shift.Contains(ssShift) ? cbaPaste : cbaCopy);
    key = 0;
  } else if (vision->SelfDrawn() && key == VK_DELETE && shift.Contains(ssShift)) {
    ClipboardMessage(cbaCut);
    key = 0;
  }
  if (key != 0 && key != VK_RETURN && key != VK_ESCAPE) {
    if (drop_down_form_ != nullptr) drop_down_form_->KeyDown(key, shift);
    if (key != 0) vision->EditKeyDown(*this, key, shift);
  }
  switch (key) {
    case VK_TAB:
      if (TabKey(shift)) key = 0;
      break;
    case VK_RETURN:
      // Ctrl+Return clicks an ellipsis or custom button instead of posting.
      if (vision->EnableButton() && OnlyCtrl(shift) &&
          (vision->ButtonStyle() == pbsEllipsis || vision->ButtonStyle() == pbsCustom)) {
        vision->DoButtonClick(*this, bckKeyToggle);
        key = 0;
      } else if (ReturnKey(shift)) {
        key = 0;
      }
      break;
    case VK_ESCAPE:
      EscapeKey();
      key = 0;
      break;
    case VK_LEFT:
    case VK_RIGHT:
      if (HorzArrow(key == VK_LEFT)) key = 0;
      break;
    case VK_UP:
    case VK_DOWN:
      // Alt+Down toggles an enabled drop-down button or an open drop-down; with
      // ddoAlwaysEnableAltDown it opens the drop-down even without such a button.
      if (key == VK_DOWN && shift.Contains(ssAlt)) {
        if ((vision->EnableButton() && vision->ButtonStyle() == pbsDropDown) || drop_down_form_ != nullptr) {
          vision->DoButtonClick(*this, bckKeyToggle);
          key = 0;
        } else if (vision->HasDropDownOption(ddoAlwaysEnableAltDown)) {
          vision->DoButtonClick(*this, bckDropDown);
          key = 0;
        }
      } else if (VertArrow(key == VK_UP, shift)) {
        key = 0;
      }
      break;
    default: break;
  }
  // Backspace, Tab and Delete start an edit on a writable field before the base handles them.
  if (key == VK_BACK || key == VK_TAB || key == VK_DELETE) {
    if (!ReadOnly() && !vision->EditReadOnly()) fields_->StartEdit(true);
  }
  // typed_forward_ ends false after Backspace or Delete and true after any other key, including a
  // key already set to 0.
  typed_forward_ = key != VK_BACK && key != VK_DELETE;
  if (key != 0 && key == VK_DELETE && shift.Contains(ssShift)) {
    ClipboardMessage(cbaCut);
    key = 0;
  }
  if (key != 0 && key == VK_INSERT && !vision->SelfDrawn() && (shift.Contains(ssShift) || shift.Contains(ssCtrl))) {
    ClipboardMessage(shift.Contains(ssShift) ? cbaPaste : cbaCopy);
    key = 0;
  }
  TCustomMaskEdit::KeyDown(key, shift);
}

// Only the key that holds the cell switch can release it.
void TDBProdiEdit::KeyUp(uint16_t& key, TShiftState shift) {
  if (switcher_->Active() && switcher_->Key() == key) switcher_->KeyUp(key);
  TCustomMaskEdit::KeyUp(key, shift);
}

// Outside an active field, or during a mouse release, the character goes to the base unchanged.
// Return is dropped unless returns are wanted.
void TDBProdiEdit::KeyPress(char& key) {
  if (mouse_up_ || !fields_->Active()) {
    TCustomMaskEdit::KeyPress(key);
    return;
  }
  TvpFieldVision* vision = EffectiveVision();
  if (key == '\r' && !WantReturns()) key = 0;
  // The main keyboard's point stands for the decimal separator in a number
  // the locale writes with a comma: "12.5" typed is twelve and a half, never
  // a 125 made by dropping the point.
  if (key == '.' && !vision->SelfDrawn() && !vision->IsValidChar(*fields_, key)) {
    const char separator = FormatSettings().DecimalSeparator;
    if (vision->IsValidChar(*fields_, separator)) key = separator;
  }
  const unsigned char code = static_cast<unsigned char>(key);
  // A character the table's code page lacks would be written as '?': it is
  // refused here like any other character the field does not take.
  if (code >= 0x20 && !vision->SelfDrawn() && (!vision->IsValidChar(*fields_, key) || !FieldCanHold(key))) {
    MessageBeep(0);
    key = 0;
  }
  const bool writable = !ReadOnly() && !vision->EditReadOnly();
  const unsigned char typed = static_cast<unsigned char>(key);
  // Backspace, Tab, line feed, Return and printable characters start an edit on a writable field;
  // a dropped key (0) does not.
  if (writable && ((typed >= 8 && typed <= 10) || typed == 13 || typed >= 32)) fields_->StartEdit(true);
  // Ctrl+C, Ctrl+V and Ctrl+X arrive as characters 3, 22 and 24; a self-drawn edit handles all
  // three through the clipboard.
  if (vision->SelfDrawn() && (key == '\x03' || key == '\x16' || key == '\x18')) {
    ClipboardMessage(key == '\x03' ? cbaCopy : key == '\x16' ? cbaPaste : cbaCut);
    key = 0;
  }
  if (key == '\x16' || key == '\x18') {
    // Paste and cut start editing first, as the clipboard messages do.
    ClipboardMessage(key == '\x16' ? cbaPaste : cbaCut);
    key = 0;
  }
  // With ddoShowOnTyping, a typed character opens the drop-down on a writable field before the
  // vision sees the character.
  if (key != 0 && vision->HasDropDownOption(ddoShowOnTyping) && writable && !vision->ReadOnly() &&
      drop_down_form_ == nullptr)
    DropDown();
  if (key != 0) vision->EditKeyPress(*this, key);
  TCustomMaskEdit::KeyPress(key);
}

void TDBProdiEdit::PostChar(char ch) { KeyPress(ch); }

void TDBProdiEdit::KeyPressRefused() {
  if (editing_) MessageBeep(0);
}

// While a drop-down is open, Escape and Return belong to the edit so that it can close the form.
// Escape is wanted only while something has changed, which leaves an Escape on an unchanged edit
// to the form. Return is wanted while returns are wanted or while editing.
bool TDBProdiEdit::WantSpecialKey(uint16_t key) const {
  if (drop_down_form_ != nullptr) return key == VK_ESCAPE || key == VK_RETURN;
  if (key == VK_ESCAPE) return fields_->Modified() || current_value_.Changed || Modified();
  return key == VK_RETURN && (WantReturns() || editing_);
}

// ---- TDBProdiEdit: mouse --------------------------------------------------------------------

TRect TDBProdiEdit::ButtonRect() const {
  // A zero button width gives an empty rectangle, which the hit test in MouseDown never matches.
  if (button_width_ == 0) return TRect{};
  return Rect(ClientWidth() - button_width_, 0, ClientWidth(), ClientHeight());
}

// The button is 16 pixels wide, or the custom glyph's width plus 4 when that is wider. The right
// text margin reserves it: the in-place edit keeps its own right margin, the plain edit uses 1, so
// 1 + 16 = 17.
void TDBProdiEdit::UpdateButton() {
  TvpFieldVision* vision = EffectiveVision();
  button_width_ = vision->EnableButton() ? kSubButtonWidth : 0;
  if (vision->EnableButton() && vision->ButtonStyle() == pbsCustom && vision->HasButtonGlyph())
    button_width_ = std::max(button_width_, vision->ButtonGlyph()->Width() + 4);
  TRect margins = TextMargins();
  margins.Right = (inplace_ ? margins.Right : 1) + button_width_;
  SetTextMargins(margins);
  Invalidate();
}

// A left press off the button: a plain edit not yet editing takes the focus. A combo-box style
// vision selects all and reports a combo click, which ends the handling. Otherwise the cell
// switcher gets the press as part 4, and handling ends if it starts a switch.
void TDBProdiEdit::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TvpFieldVision* vision = EffectiveVision();
  const TRect btn = ButtonRect();
  const bool on_button = btn.Right > btn.Left && x >= btn.Left && x < btn.Right && y >= btn.Top && y < btn.Bottom;
  if (button == mbLeft) {
    if (!on_button) {
      if (!inplace_ && !editing_ && CanFocus()) SetFocus();
      if (vision->ComboBoxStyle()) {
        if (!Focused() && CanFocus()) SetFocus();
        TCustomMaskEdit::SelectAll();
        if (fields_->Active()) vision->DoButtonClick(*this, bckComboClick);
        return;
      }
      switcher_->MouseDown(4, x, y, ClientRect(), shift, false, false);
      if (switcher_->Active()) return;
    } else if (CanFocus()) {
      focus_by_button_ = true;
      if (!Focused()) {
        SetFocus();
        TCustomMaskEdit::SelectAll();
      }
      focus_by_button_ = false;
      int part = 1;
      TRect part_rect = btn;
      const bool spin = vision->ButtonStyle() == pbsSpin;
      if (spin) {
        const int middle = (btn.Top + btn.Bottom) / 2;
        part = y < middle ? 2 : 3;
        part_rect = part == 2 ? Rect(btn.Left, btn.Top, btn.Right, middle) : Rect(btn.Left, middle, btn.Right, btn.Bottom);
      }
      button_switcher_->MouseDown(part, x, y, part_rect, shift, spin, vision->ButtonStyle() == pbsDropDown);
      return;
    }
    if (shift.Contains(ssDouble) && fields_->Active()) vision->DblClick(*this);
  } else if (button == mbRight && vision->SelfDrawn() && !Focused() && CanFocus()) {
    SetFocus();
  }
  if (vision->SelfDrawn()) return;
  TCustomMaskEdit::MouseDown(button, shift, x, y);
}

void TDBProdiEdit::MouseMove(TShiftState shift, int x, int y) {
  button_switcher_->MouseMove(x, y);
  switcher_->MouseMove(x, y);
  TCustomMaskEdit::MouseMove(shift, x, y);
}

void TDBProdiEdit::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // mouse_up_ is set for the release and reset afterwards, so keys that arrive while it runs
  // bypass the edit's key handling (see KeyDown and KeyPress).
  TScopedValue<bool> mouse_up(mouse_up_, true, false);
  if (button == mbLeft) {
    button_switcher_->MouseUp(x, y);
    switcher_->MouseUp(x, y);
  }
  TCustomMaskEdit::MouseUp(button, shift, x, y);
}

void TDBProdiEdit::DblClick() {
  // The vision heard the double click with the press (MouseDown, ssDouble);
  // once is enough: a dialog it opens must not come up twice.
  TCustomMaskEdit::DblClick();
}

void TDBProdiEdit::MouseWheel(TShiftState shift, int delta, int x, int y) {
  // While the drop-down shows a data grid, the edit does not handle the wheel.
  if (drop_down_form_ != nullptr && drop_down_form_->DataGrid() != nullptr) return;
  TCustomMaskEdit::MouseWheel(shift, delta, x, y);
}

// ---- TDBProdiEdit: focus and painting ---------------------------------------------------------

void TDBProdiEdit::DoEnter() {
  // Editing starts before the base DoEnter, so AutoSelect selects the edit text. The drop-down
  // opens on entry only for a fresh edit on an active field whose vision enables it with
  // ddoShowOnEnter, and not when a plain edit was focused through its button.
  const bool was_editing = editing_;
  SetEditing(true);
  TCustomMaskEdit::DoEnter();
  if (AutoSelect()) TCustomMaskEdit::SelectAll();
  TvpFieldVision* vision = EffectiveVision();
  if (!was_editing && fields_->Active() && vision->EnableDropDown() && vision->HasDropDownOption(ddoShowOnEnter) &&
      (!focus_by_button_ || inplace_))
    DropDown();
}

void TDBProdiEdit::DoExit() {
  // The focus moving into the drop-down's own window leaves it open.
  if (drop_down_form_ != nullptr) drop_down_form_->FocusChanged(FocusedControl());
  // A plain edit leaving for another control of the form posts and ends editing. The in-place edit
  // leaves this to the grid, and a focus gone to another window keeps editing.
  if (!inplace_ && FocusStaysInForm(*this)) {
    button_switcher_->Cancel();
    switcher_->Cancel();
    {
      // A value that cannot be posted keeps the focus, selected for mending.
      TScopeFail refocus([this] {
        TCustomMaskEdit::SelectAll();
        SetFocus();
      });
      PostValue();
    }
    // Reached only when posting did not throw; a failed post leaves the edit editing.
    SetEditing(false);
  }
  TCustomMaskEdit::DoExit();
}

// A new size moves the button, so its width and the text margin are computed again.
void TDBProdiEdit::Resize() {
  TCustomMaskEdit::Resize();
  UpdateButton();
}

// A self-drawn vision, or an edit that is not editing, is painted by the vision over a background
// in the edit colour (button face when disabled), with the button's strip left out. While editing
// text the normal text paint runs. The button is painted last in both cases.
void TDBProdiEdit::Paint() {
  TvpFieldVision* vision = EffectiveVision();
  if (vision->SelfDrawn() || !editing_) {
    TCanvas& canvas = Canvas();
    canvas.Brush().SetColor(Enabled() ? Color() : clBtnFace);
    canvas.Brush().SetStyle(bsSolid);
    canvas.FillRect(ClientRect());
    canvas.Font().Assign(Font());
    TRect rect = ClientRect();
    rect.Right -= button_width_;
    if (inplace_ && vision->SwitchCell()) {
      // The grid paints the switch cell; the editor shows the same picture.
      vision->PaintEdit(*this, canvas, rect);
    } else {
      vision->PaintEdit(*this, canvas, rect);
    }
  } else {
    PaintEditText(Canvas());
  }
  PaintButton(Canvas());
}

// State bits: flat for a plain edit without a 3D border; mono for no border or the flat styles;
// disabled; and the pressed half while a press runs with the pointer inside. Parts 1 and 2 both
// press the first half.
void TDBProdiEdit::PaintButton(TCanvas& canvas) {
  if (button_width_ == 0) return;
  TvpFieldVision* vision = EffectiveVision();
  unsigned state = 0;
  if (!inplace_ && border_style_ != bs3D) state |= ebsFlat;
  if (border_style_ == bsNoBorder || border_style_ >= bsFlat) state |= ebsMono;
  if (!Enabled()) state |= ebsDisabled;
  if (button_switcher_->Active() && button_switcher_->Inside()) {
    if (button_switcher_->Part() == 1 || button_switcher_->Part() == 2) state |= ebsPart1Pressed;
    if (button_switcher_->Part() == 3) state |= ebsPart2Pressed;
  }
  TBitmap* glyph = vision->ButtonStyle() == pbsCustom && vision->HasButtonGlyph() ? vision->ButtonGlyph() : nullptr;
  DrawEditorButton(int(vision->ButtonStyle()) + 1, state, canvas, glyph, ButtonRect());
}

// Tells the vision how the edit stands. Focus counts only while no drop-down is open, and word
// wrap comes from either the edit or the vision.
void TDBProdiEdit::FillPaintSource(TvpPaintSource& Source) {
  Source.HasColumn = inplace_ && fields_->Column() != nullptr;
  Source.FocusByButton = focus_by_button_;
  Source.EditColor = Color();
  Source.EditFocused = editing_ && drop_down_form_ == nullptr;
  Source.SwitchPressed = switcher_->Active() && switcher_->Inside();
  Source.EditFont = &Font();
  Source.EditEnabled = Enabled();
  Source.EditWordWrap = word_wrap_ || EffectiveVision()->EditWordWrap();
}

// The plain edit gives no cell margins and returns false to say so.
bool TDBProdiEdit::InplaceCellMargins(TRect&) { return false; }

void TDBProdiEdit::DrawEdit(TfvPainter& Painter) {
  if (OnDraw) OnDraw(this, Painter);
}

// ---- TgpInplaceEdit ----------------------------------------------------------------------------

const TClassInfo& TgpInplaceEdit::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TgpInplaceEdit>, "TgpInplaceEdit", &TDBProdiEdit::StaticClassInfo(),
                               [](TPublisher<TgpInplaceEdit>&) {});
  return info;
}

// Starts hidden, borderless, without autosize or autoselect, taking Return and Tab itself, with no
// text margins, as a child of its grid.
TgpInplaceEdit::TgpInplaceEdit(TDBGridPro* grid) : TDBProdiEdit(grid), grid_(grid) {
  inplace_ = true;
  SetVisible(false);
  SetAutoSize(false);
  SetBorderStyle(bsNoBorder);
  SetAutoSelect(false);
  SetWantReturns(true);
  SetWantTabs(true);
  SetTextMargins(Rect(0, 0, 0, 0));
  SetParent(grid);
}

// Resets the per-cell state, then takes the column's formats, a font layered as grid, designer
// cell font and column font (each over the one before), and the column's colour or the grid's.
// Vision, field and source are set with resolving suppressed, so the fields resolve once after all
// three. When the editor is always shown, editing restarts so the new cell's text loads.
void TgpInplaceEdit::Attach(TgpColumn* Column) {
  always_editing_ = grid_->AlwaysShowEditor();
  post_code_ = fpcUnknown;
  pending_action_ = feaNone;
  column_ = Column;
  extend_on_move_ = false;
  fields_->SetColumn(Column);
  // The cell edits as the column formats it: a mask or a number format set
  // on the column holds in the editor as well.
  fields_->SetDisplayFormat(Column->DisplayFormat());
  fields_->SetEditFormat(Column->EditFormat());
  Font().Assign(grid_->Font());
  if (TgpDesigner* designer = grid_->EffectiveDesigner())
    if (const TChildFont* cell_font = designer->CellFontIfAny()) cell_font->ApplyTo(Font());
  if (const TChildFont* column_font = Column->FontIfAny()) column_font->ApplyTo(Font());
  SetColor(Column->Color() != clNone ? Column->Color() : grid_->Color());
  {
    TScopedValue<bool> suppress_resolve(suppress_resolve_, true, false);
    SetVision(Column->Vision());
    SetDataField(Column->FieldName());
    SetDataSource(grid_->DataSource());
  }
  FieldsChanged();
  if (always_editing_) {
    SetEditing(false);
    SetEditing(true);
  }
}

// Places the edit over the current row's cell of its column, cut to the grid's client area. A cell
// lying wholly outside gives a width or height of 0 instead of a negative size.
void TgpInplaceEdit::UpdateBounds() {
  if (column_ == nullptr) return;
  TRect margins;
  InplaceCellMargins(margins);
  SetTextMargins(margins);
  TRect rect = column_->CellRect(grid_->CurrentRow(), false, false);
  rect.Right = std::min(rect.Right, grid_->ClientWidth());
  rect.Bottom = std::min(rect.Bottom, grid_->ClientHeight());
  SetBounds(rect.Left, rect.Top, std::max(rect.Right - rect.Left, 0), std::max(rect.Bottom - rect.Top, 0));
  UpdateButton();
}

void TgpInplaceEdit::AttachTo(TgpColumn* Column, bool WantTabs) {
  SetWantTabs(WantTabs);
  Attach(Column);
}

void TgpInplaceEdit::OpenEdit() {
  SetVisible(true);
  SetFocus();
  // A grid without a window gives no focus event: the editor edits anyway.
  SetEditing(true);
  SelectAll();
}

// Tells the grid whether the release of Key belongs to a running cell switch.
bool TgpInplaceEdit::SwitchHeldBy(uint16_t Key) {
  return CellSwitcher().Active() && CellSwitcher().Key() == Key;
}

// Pending presses and the drop-down go first; then editing ends and the edit hides.
void TgpInplaceEdit::HideEdit() {
  button_switcher_->Cancel();
  switcher_->Cancel();
  if (drop_down_form_ != nullptr) drop_down_form_->FocusChanged(nullptr);
  SetEditing(false);
  SetVisible(false);
}

// Uses the designer's cell margins, or 2 on every side (the margins' own default) when the grid
// has no designer.
bool TgpInplaceEdit::InplaceCellMargins(TRect& Margins) {
  TgpDesigner* designer = grid_->EffectiveDesigner();
  if (designer == nullptr) {
    Margins = Rect(2, 2, 2, 2);
    return true;
  }
  const TgpCellMargins& m = designer->CellMarginsRef();
  Margins = Rect(m.LeftMargin(), m.TopMargin(), m.RightMargin(), m.BottomMargin());
  return true;
}

bool TgpInplaceEdit::UpdateCaptionAlignment() {
  TvpFieldVision* vision = EffectiveVision();
  AnsiString caption = Caption();
  if (caption.empty()) vision->GetDefaultCaption(*fields_, caption);
  // The text stands where the cell shows it: the vision's alignment, else
  // the column's.
  TvpDefAlignment wanted = vision->Alignment();
  if (wanted == talDefault && column_ != nullptr) wanted = column_->Alignment();
  TAlignment alignment = vision->GetDefaultAlignment(*fields_);
  switch (wanted) {
    case talLeftJustify: alignment = taLeftJustify; break;
    case talRightJustify: alignment = taRightJustify; break;
    case talCenter: alignment = taCenter; break;
    default: break;
  }
  // The layout starts from the grid's vertical alignment. The column's layout, else the vision's
  // default, replaces it unless that too is left at default.
  TLayout layout = grid_->VertAlignment();
  TvpDefLayout def = column_ != nullptr ? column_->VertAlignment() : tlaDefault;
  if (def == tlaDefault) def = vision->GetDefaultLayout(*fields_);
  switch (def) {
    case tlaTop: layout = tlTop; break;
    case tlaCenter: layout = tlCenter; break;
    case tlaBottom: layout = tlBottom; break;
    default: break;
  }
  return ApplyCaptionAlignment(caption, alignment, layout);
}

// After a post, the grid is told which key ended the edit and which action a key press left
// pending.
void TgpInplaceEdit::ValuePosted() {
  if (column_ != nullptr) grid_->DoAfterFieldPost(column_, post_code_, pending_action_);
}

// Records the key that ended the edit, then asks the grid to end it with the action.
// extend_on_move_ holds Extend only for the length of that call.
void TgpInplaceEdit::EndWith(TgpFieldPostCode code, TgpFieldEditAction action, bool extend) {
  post_code_ = code;
  TScopedValue<bool> extend_on_move(extend_on_move_, extend, false);
  grid_->EndEdit(action, true);
}

// Only the attached column detaches the edit, clearing its reference in the edit and in the field
// list.
void TgpInplaceEdit::ColumnGoing(TgpColumn* Column) {
  if (Column == nullptr || Column != column_) return;
  column_ = nullptr;
  fields_->SetColumn(nullptr);
}

// Escape cancels the cell edit, unless a drop-down is open, in which case only the drop-down
// closes.
void TgpInplaceEdit::EscapeKey() {
  if (drop_down_form_ != nullptr) {
    TDBProdiEdit::EscapeKey();
    return;
  }
  EndWith(fpcUnknown, feaCancel);
}

// A native multi-line vision keeps Return as a line break: plain Return when it wants returns,
// Ctrl+Return when it does not. Any other Return posts through the grid.
bool TgpInplaceEdit::ReturnKey(TShiftState shift) {
  if (drop_down_form_ != nullptr) return TDBProdiEdit::ReturnKey(shift);
  TvpFieldVision* vision = EffectiveVision();
  if (vision->NativeMultiLine() &&
      ((vision->WantReturns() && NoModifiers(shift)) || (!vision->WantReturns() && OnlyCtrl(shift))))
    return false;
  EndWith(fpcReturnKey, feaPost);
  return true;
}

// Without native multi-line, Ctrl+Up/Down spins a spin button first; otherwise Up and Down end the
// edit and move, with Shift extending.
bool TgpInplaceEdit::VertArrow(bool is_up, TShiftState shift) {
  if (EffectiveVision()->NativeMultiLine()) return false;
  if (shift.Contains(ssCtrl) && TDBProdiEdit::VertArrow(is_up, shift)) return true;
  EndWith(fpcArrowKey, is_up ? feaMoveUp : feaMoveDown, shift.Contains(ssShift));
  return true;
}

// Left and Right leave the cell only for a self-drawn vision or for an unchanged, always-shown
// editor; otherwise they move the caret.
bool TgpInplaceEdit::HorzArrow(bool is_left) {
  if (EffectiveVision()->SelfDrawn() || (always_editing_ && !fields_->Modified())) {
    grid_->MoveFocus(is_left ? feaMoveLeft : feaMoveRight, false);
    return true;
  }
  return false;
}

// The base closes a drop-down first. Unless a multi-line vision keeps the Tab (as ReturnKey does
// for Return), the edit ends towards the previous cell with Shift or the next cell without it.
bool TgpInplaceEdit::TabKey(TShiftState shift) {
  TDBProdiEdit::TabKey(shift);
  TvpFieldVision* vision = EffectiveVision();
  if (vision->NativeMultiLine() &&
      ((vision->WantTabs() && NoModifiers(shift)) || (!vision->WantTabs() && OnlyCtrl(shift))))
    return false;
  EndWith(fpcTabKey, shift.Contains(ssShift) ? feaPrevTab : feaNextTab);
  return true;
}

// An unchanged, always-shown editor hands the paging keys, and plain Return, Escape and Insert, to
// the grid.
void TgpInplaceEdit::KeyDown(uint16_t& key, TShiftState shift) {
  if (always_editing_ && !fields_->Modified()) {
    const bool paging = key == VK_PRIOR || key == VK_NEXT || key == VK_END || key == VK_HOME;
    const bool plain = NoModifiers(shift) && (key == VK_RETURN || key == VK_ESCAPE || key == VK_INSERT);
    if (paging || plain) {
      grid_->EditorKeyDown(key, shift);
      key = 0;
      return;
    }
  }
  // Any other key clears an action left pending by an earlier key press.
  pending_action_ = feaNone;
  TDBProdiEdit::KeyDown(key, shift);
}

// Backspace and 0 skip the grid's handler. When the handler claims a character with an action, the
// character is dropped and the action waits for KeyUp.
void TgpInplaceEdit::KeyPress(char& key) {
  if (key != '\b' && key != 0) {
    TgpFieldEditAction action = feaNone;
    bool handle_key = true;
    grid_->DoEditKeyPress(column_, key, action, handle_key);
    if (!handle_key && action != feaNone) {
      key = 0;
      post_code_ = fpcCharKey;
      pending_action_ = action;
      return;
    }
  }
  TDBProdiEdit::KeyPress(key);
}

void TgpInplaceEdit::KeyUp(uint16_t& key, TShiftState shift) {
  TDBProdiEdit::KeyUp(key, shift);
  // A pending action from KeyPress runs once, after the base has seen the release; it is cleared
  // before it runs.
  if (post_code_ == fpcCharKey && pending_action_ != feaNone) {
    const TgpFieldEditAction action = pending_action_;
    pending_action_ = feaNone;
    grid_->EndEdit(action, true);
  }
}

// The wheel goes to the grid in every case.
void TgpInplaceEdit::MouseWheel(TShiftState shift, int delta, int x, int y) {
  grid_->EditorMouseWheel(shift, delta, x, y);
}

void TgpInplaceEdit::DoExit() {
  TDBProdiEdit::DoExit();
  // Leaving for the grid itself, or for the drop-down (still open then), is
  // no exit from the grid.
  if (drop_down_form_ != nullptr && drop_down_form_->IsOpen()) return;
  // The grid hears of an exit only when the focus has left both the grid and the edit for another
  // control of the same form.
  if (!grid_->Focused() && FocusStaysInForm(*this)) grid_->EditorExit();
}

// Registered as the unit loads, so that a stored form names them by class.
namespace {
// The constant exists only so that the registration runs during static initialisation.
const bool kRsEditClassesRegistered = RegisterClasses({&TDBProdiEdit::StaticClassInfo()});
}  // namespace
