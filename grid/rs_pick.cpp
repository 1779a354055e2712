/*
 * Supplies the list-backed visions and their shared drop-down list. TDataListVision matches typed
 * text against a list data set by a key field, which subclasses name, and copies the found entry
 * through TakeListValue. TStandardVision fills that list from its own pick list: InitEdit loads
 * the strings into an in-memory data set whose "Value" field is the key, and the MRU pick-list
 * types update the strings on text entry and posting. TvpDataListForm is a single form made on
 * first DataListForm call and kept in DataListUnit. Show binds its grid to the vision's list
 * source, and Closed writes the rows the user resized to back into the vision's DropDownRows.
 */
#include "grid/rs_pick.h"

#include <utility>
#include <algorithm>

#include "toolkit/core/units.h"
#include "grid/rs.h"
#include "grid/rs_ods.h"
#include "grid/rs_pack.h"
#include "grid/rs_str.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/db/db.h"
#include "toolkit/ui/comctrls.h"
#include "toolkit/ui/forms.h"

namespace {

using DataListUnit = TUnitObject<TvpDataListForm>;

// Sends a key to a control as if it were pressed there.
struct KeyAccess : TCustomControl {
  // The derived struct only reaches the protected KeyDown through a member pointer; it is never
  // instantiated.
  static void Press(TCustomControl* control, uint16_t& key, TShiftState shift) {
    (control->*(&KeyAccess::KeyDown))(key, shift);
  }
};

// The paging, end, home and arrow keys move within the drop-down list; the edit passes only these
// and Return on to it.
bool IsListKey(uint16_t key) {
  return key == VK_PRIOR || key == VK_NEXT || key == VK_END || key == VK_HOME || key == VK_UP || key == VK_DOWN;
}

}  // namespace

// Type information for the pick-list type, built once on first call.
const TTypeInfo& TfvPickListTypeType() {
  static const TTypeInfo t =
      TTypeInfo::Enumeration("TfvPickListType", {"pltDefault", "pltSorted", "pltMRU", "pltSortedMRU"});
  return t;
}

// ---- TDataListVision -----------------------------------------------------------------------

const TClassInfo& TDataListVision::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TDataListVision>, "TDataListVision", &TToolFormVision::StaticClassInfo(),
                               [](TPublisher<TDataListVision>&) {});
  return info;
}

TDataListVision::TDataListVision(TComponent* owner) : TToolFormVision(owner) { SetLookupTyping(true); }

void TDataListVision::SetDropDownRows(int value) {
  // A value of 0 or less is reported through rsErrorFmt.
  if (value <= 0) rsErrorFmt(SValueNotPositive, {value});
  drop_down_rows_ = value;
}

// The base vision has no key field or list source, so its AcceptTypedText never finds an entry;
// TStandardVision supplies both.
void TDataListVision::GetKeyFieldName(TgpFieldList&, AnsiString& Name) { Name.clear(); }

TDataSource* TDataListVision::GetListDataSource(TgpFieldList&) { return nullptr; }

void TDataListVision::TakeListValue(IvpVisionEdit&, int) {}

TDataSource* TDataListVision::GetListSource(TgpFieldList& Fields) { return GetListDataSource(Fields); }

// Only acts when a tool form is attached to this vision.
void TDataListVision::ListCurrentChanged() {
  if (TVisionToolForm* form = AttachedToolForm()) form->CurrentChanged();
}

bool TDataListVision::AcceptTypedText(IvpVisionEdit& Edit, AnsiString& Text, int& SelEnd, int& SelStart,
                                      const AnsiString& OldText) {
  TgpFieldList& fields = Edit.EditFields();
  TDataSource* source = GetListDataSource(fields);
  TDataSet* list = source != nullptr ? source->DataSet() : nullptr;
  auto* edit = dynamic_cast<TDBProdiEdit*>(&Edit);
  // Edits other than TDBProdiEdit count as typing forward.
  const bool forward = edit == nullptr || edit->TypedForward();
  if (Text.empty()) {
    // Empty text clears the value only for a nullable vision; either way the text is accepted.
    if (nullable_) {
      Edit.CurrentValue().Clear();
      TakeListValue(Edit, 1);
      ListCurrentChanged();
    }
    return true;
  }
  AnsiString key_name;
  GetKeyFieldName(fields, key_name);
  bool found = false;
  AnsiString list_text;
  if (list != nullptr && list->QueryActive() && !key_name.empty() &&
      list->FindByValues(key_name, Variant(Text), TFindOptions{fiCaseInsensitive, fiPartialKey})) {
    found = true;
    list_text = list->FieldNamed(key_name)->GetStringValue();
  }
  // When typing backward, the found entry is taken only when it equals the typed text apart from
  // case.
  if (found && (forward || AnsiCompareText(Text, list_text) == 0)) {
    // Typing "ap" that finds "apple" sets SelStart to 5 and SelEnd to 2, and the text becomes
    // "apple".
    SelStart = static_cast<int>(list_text.size());
    SelEnd = static_cast<int>(Text.size());
    Text = list_text;
    TakeListValue(Edit, 0);
    ListCurrentChanged();
  } else if (!values_only_) {
    Edit.CurrentValue().Clear();
    Edit.CurrentValue().Changed = false;
    TakeListValue(Edit, 2);
    ListCurrentChanged();
  } else if (forward) {
    // The character continues no entry: the old text comes back with the
    // caret where it was and the tail after it still selected.
    SelEnd = SelStart - 1;
    SelStart = static_cast<int>(OldText.size());
    return false;
  }
  return true;
}

// ---- TStandardVision -----------------------------------------------------------------------

const TClassInfo& TStandardVision::StaticClassInfo() {
  static const TClassInfo info(
      kClassOf<TStandardVision>, "TStandardVision", &TDataListVision::StaticClassInfo(),
      [](TPublisher<TStandardVision>& p) {
        using V = TStandardVision;
        // The defaults published here match what the constructor sets, e.g. EnableButton true and
        // PickListValuesOnly false.
        p.Boolean("ComboBoxStyle", &V::ComboBoxStyle, &V::SetComboBoxStyle).WithDefault(false);
        p.Ordinal("Alignment", TvpDefAlignmentType(), &V::Alignment, &V::SetAlignment).WithDefault(talDefault);
        p.Integer("MaxLength", &V::MaxLength, &V::SetMaxLength).WithDefault(0);
        p.String("EditMask", &V::EditMask, &V::SetEditMask);
        p.Boolean("EditReadOnly", &V::EditReadOnly, &V::SetEditReadOnly).WithDefault(false);
        PublishVisionImages(p);
        p.Boolean("EnableButton", &V::EnableButton, &V::SetEnableButton).WithDefault(true);
        p.Boolean("Nullable", &V::Nullable, &V::SetNullable).WithDefault(true);
        p.Object("DropDown", TVisionToolForm::StaticClassInfo(), &V::DropDown,
                 [](V& o, TPersistent* v) { o.SetDropDown(dynamic_cast<TVisionToolForm*>(v)); });
        p.Ordinal("DropDownOptions", TfvDropDownOptionsType(), &V::DropDownOptions, &V::SetDropDownOptions)
            .WithDefault(0);
        p.Boolean("EnableDropDown", &V::EnableDropDown, &V::SetEnableDropDown).WithDefault(true);
        p.Integer("DropDownRows", &V::DropDownRows, &V::SetDropDownRows).WithDefault(7);
        p.Object("PickList", TStrings::StaticClassInfo(), &V::PickList,
                 [](V& o, TPersistent* v) { o.SetPickList(dynamic_cast<TStrings*>(v)); });
        p.Boolean("PickListValuesOnly", &V::PickListValuesOnly, &V::SetPickListValuesOnly).WithDefault(false);
        p.Ordinal("PickListType", TfvPickListTypeType(), &V::PickListType, &V::SetPickListType)
            .WithDefault(pltDefault);
        p.Boolean("SkipCharValidation", &V::SkipCharValidation, &V::SetSkipCharValidation).WithDefault(false);
        PublishEvents(p, "TfvGetStrValueEvent OnGetValue");
        PublishEvents(p, "TfvStdNewValueEvent OnNewValue");
        PublishVisionEvents(p, "*");
      });
  return info;
}

TStandardVision::TStandardVision(TComponent* owner)
    : TDataListVision(owner), pick_list_(std::make_unique<TgpPickList>(this)) {
  SetEnableButton(true);
  SetButtonStyle(pbsDropDown);
  SetPickListValuesOnly(false);
}

TStandardVision::~TStandardVision() {
  // The list source is detached from the list data set before both are destroyed.
  if (list_source_) list_source_->SetDataSet(nullptr);
}

void TStandardVision::SetPickList(const TStrings* value) {
  // A null source leaves the pick list empty; the list data set reloads only when it is active.
  pick_list_->Clear();
  if (value != nullptr) pick_list_->AddStrings(*value);
  RefreshList();
}

void TStandardVision::SetPickListType(TfvPickListType value) {
  pick_list_type_ = value;
  // Sorting applies to both sorted types; pltMRU keeps the list's own order.
  pick_list_->SetSorted(value == pltSorted || value == pltSortedMRU);
  RefreshList();
}

TDataSet* TStandardVision::ListDataSet() const { return list_data_set_.get(); }

void TStandardVision::EnsureListSource() {
  // Made on the first InitEdit, read-only, and kept for the vision's lifetime.
  if (list_data_set_) return;
  list_data_set_ = std::make_unique<TObjDataSet>(nullptr);
  list_data_set_->SetReadOnly(true);
  list_source_ = std::make_unique<TDataSource>(nullptr);
  list_source_->SetDataSet(list_data_set_.get());
}

void TStandardVision::RefreshList() {
  if (list_data_set_ && list_data_set_->QueryActive()) list_data_set_->Reload();
}

void TStandardVision::CanShow(TgpFieldList& Fields, bool& Active) {
  // Shown only for a named field that is not a blob field.
  Active = !Fields.FieldName().empty() && dynamic_cast<TBlobField*>(Fields.Field()) == nullptr;
}

void TStandardVision::GetText(TgpFieldList& Fields, bool DisplayText, AnsiString& Text) {
  // A bound field formats its own text; only without one does OnGetValue supply it, and its null
  // flag is ignored.
  if (TField* field = Fields.Field()) {
    Text = field->FormatForDisplay(DisplayText);
    return;
  }
  Text.clear();
  bool is_null = false;
  if (OnGetValue) OnGetValue(this, Fields, Text, is_null);
}

void TStandardVision::GetEditMask(TgpFieldList& Fields, AnsiString& Mask) {
  // The field list's edit format wins over the vision's EditMask; the base may then adjust the
  // mask.
  Mask = !Fields.EditFormat().empty() ? Fields.EditFormat() : EditMask();
  TDataListVision::GetEditMask(Fields, Mask);
}

bool TStandardVision::IsValidChar(TgpFieldList& Fields, char Ch) {
  return skip_char_validation_ || TDataListVision::IsValidChar(Fields, Ch);
}

void TStandardVision::InitEdit(IvpVisionEdit& Edit) {
  TDataListVision::InitEdit(Edit);
  EnsureListSource();
  // The data set is deactivated before its source changes and reactivated after, so each edit
  // starts from the current pick list.
  list_data_set_->Deactivate();
  list_data_set_->SetSource(pick_list_.get());
  list_data_set_->Activate();
}

void TStandardVision::TextToValue(IvpVisionEdit& Edit, TvpUniValue& Value, bool& Skip) {
  TDataListVision::TextToValue(Edit, Value, Skip);
  AnsiString text = Edit.EditText();
  // Empty text leaves the value the base conversion produced.
  if (text.empty()) return;
  bool do_skip = false;
  // OnNewValue may rewrite the text and ask to skip; the value takes the rewritten text even when
  // skipped, but the pick list is then left alone.
  if (OnNewValue) OnNewValue(this, Edit.EditFields(), text, do_skip);
  Value.SetAsString(text);
  if (do_skip) return;
  // Both MRU types append new text here; pltMRU then moves it to the front on posting.
  if ((pick_list_type_ == pltMRU || pick_list_type_ == pltSortedMRU) && pick_list_->IndexOf(text) < 0) {
    pick_list_->Add(text);
    RefreshList();
  }
}

bool TStandardVision::PostValue(TgpFieldList& Fields, const TvpUniValue& Value) {
  const bool posted = TDataListVision::PostValue(Fields, Value);
  // Only pltMRU reorders. With [a,b,c], posting "c" gives [c,a,b] and posting "d" gives [d,a,b,c];
  // a null value changes nothing.
  if (pick_list_type_ == pltMRU && !Value.IsNull()) {
    const AnsiString text = Value.AsString();
    const int at = pick_list_->IndexOf(text);
    if (at < 0)
      pick_list_->Insert(0, text);
    else if (at > 0)
      pick_list_->Move(at, 0);
    RefreshList();
  }
  return posted;
}

void TStandardVision::GetKeyFieldName(TgpFieldList&, AnsiString& Name) { Name = "Value"; }

TDataSource* TStandardVision::GetListDataSource(TgpFieldList&) { return list_source_.get(); }

void TStandardVision::TakeListValue(IvpVisionEdit& Edit, int Mode) {
  // Mode 0 copies the list's current "Value" and mode 1 clears; any other mode, such as 2 for free
  // text, does nothing.
  if (Mode == 0) {
    if (list_data_set_ && list_data_set_->QueryActive())
      Edit.CurrentValue().SetAsString(list_data_set_->FieldNamed("Value")->GetStringValue());
  } else if (Mode == 1) {
    Edit.CurrentValue().Clear();
  }
}

TVisionToolForm* TStandardVision::GetDefaultDropDown() { return DataListForm(); }

void TStandardVision::Assign(const TPersistent* source) {
  TDataListVision::Assign(source);
  auto* other = dynamic_cast<const TStandardVision*>(source);
  if (other == nullptr) return;
  SetComboBoxStyle(other->ComboBoxStyle());
  SetMaxLength(other->MaxLength());
  SetEditMask(other->EditMask());
  SetEnableButton(other->EnableButton());
  SetEditReadOnly(other->EditReadOnly());
  SetImages(other->Images());
  SetAlignImage(other->AlignImage());
  SetDrawImages(other->DrawImages());
  SetNullable(other->Nullable());
  SetDropDown(other->DropDown());
  SetDropDownOptions(other->DropDownOptions());
  SetDropDownRows(other->DropDownRows());
  SetEnableDropDown(other->EnableDropDown());
  // The type is set before the strings, so a sorted type already sorts the strings as they are
  // added.
  SetPickListType(other->PickListType());
  SetPickList(other->PickList());
  SetPickListValuesOnly(other->PickListValuesOnly());
  SetSkipCharValidation(other->SkipCharValidation());
}

// One form per process, made on first use.
TVisionToolForm* TStandardVision::DataListForm() { return &DataListUnit::Get("rs_pick"); }

void FreePickDefaults() { DataListUnit::Free(); }

// ---- TvpDataListForm -------------------------------------------------------------------------

TvpDataListForm::TvpDataListForm() : TVisionToolForm(Application) {
  SetName("vtfDataList");
  SetBounds(0, 0, 120, 100);
  auto* grid = new TDBGridPro(this);
  grid->SetName("gpDataListList");
  grid->SetParent(this);
  grid->SetAlign(alClient);
  grid->SetBorderStyle(bsNoBorder);
  grid->SetShowTitles(false);
  grid->SetReadOnly(true);
  // Replaced by "Value" on each Show.
  grid->SetUniqueFields("_Key");
  grid->SetOptionsPickup(TgpPickupOptions{gpoReturnKey, gpoClick, gpoMouseTrack, gpoCaptureRecord});
  grid->SetCursorType(gctInsensitiveID);
  SetDataGrid(grid);
  // The focus stays in the edit: the list's keys come from there. Return in
  // the edit picks the list's current entry, as it does in the list.
  OnKeyDown = [this](TComponent*, uint16_t& key, TShiftState shift) {
    // Keys with Shift, Ctrl or Alt stay with the edit.
    if (shift.Contains(ssShift) || shift.Contains(ssCtrl) || shift.Contains(ssAlt)) return;
    if (!IsListKey(key) && key != VK_RETURN) return;
    if (TDBGridPro* list = DataGrid()) KeyAccess::Press(list, key, TShiftState{});
    // Zeroing the key stops the edit from handling it again.
    key = 0;
  };
  // The height snaps to whole rows, between 2 and the list's records.
  OnSizing = [this](TComponent*, TvpSizingInfo& info) {
    // With rows 18 high, a frame of 4 and a dragged height of 100, rows are (96)/18 = 5; with 3
    // records that gives 3 rows and a height of 58, and with no records 2 rows.
    const int row = std::max(1, DataGrid()->RowHeight());
    int rows = (info.Height - Frame()) / row;
    rows = std::max(2, std::min(rows, std::max(RecordCount(), 2)));
    info.Height = rows * row + Frame();
  };
  OnClose = [this](TComponent*) { Closed(); };
}

TvpDataListForm::~TvpDataListForm() {
  DataListUnit::Forget(this);
}

// The frame is the host's height minus the form's height, and 0 without a host.
int TvpDataListForm::Frame() const { return Host() != nullptr ? Host()->Height() - Height() : 0; }

int TvpDataListForm::RecordCount() const {
  TDataSource* source = DataGrid() != nullptr ? DataGrid()->DataSource() : nullptr;
  TDataSet* list = source != nullptr ? source->DataSet() : nullptr;
  // An inactive list or a negative record count counts as 0.
  return list != nullptr && list->QueryActive() ? std::max(list->CursorRecordCount(), 0) : 0;
}

int TvpDataListForm::ShownRows() const {
  const int row = std::max(1, DataGrid()->RowHeight());
  return Height() / row;
}

void TvpDataListForm::Show(IVisionToolFormUser* User, TDBProdiEdit* Edit) {
  // Ignored while open or without a user and an edit.
  if (IsOpen() || User == nullptr || Edit == nullptr) return;
  // An edit whose vision is not a data-list vision gets 7 rows and no list source.
  vision_ = dynamic_cast<TDataListVision*>(Edit->EffectiveVision());
  TDBGridPro* grid = DataGrid();
  // Taken on each show: the pack may have been freed and made again since.
  TgpDesigner* designer = DefPack()->dsgDataList;
  // The column takes the edit's width while the form is sized to it; the
  // fit then keeps it filling whatever width the user drags the form to.
  grid->SetAutoColumnFit(false);
  grid->SetDesigner(designer);
  if (vision_ != nullptr)
    designer->SetFocusRectKind(vision_->DropDownOptions().Contains(ddoNoFocusRect) ? frcNone : frcPersistentRow);
  grid->Columns()->Clear();
  grid->SetUniqueFields("Value");
  TgpColumn* column = grid->Columns()->Add();
  column->SetFieldName("Value");
  column->SetWidth(Edit->Width());
  // The rows show through the item vision, without pictures until someone
  // names the field that holds them and gives it a list.
  TLiteVision* item = DefPack()->visImagedText;
  item->SetImages(nullptr);
  item->SetRelatedFields("?");
  column->SetVision(item);
  TDataSource* source = vision_ != nullptr ? vision_->GetListSource(Edit->EditFields()) : nullptr;
  grid->SetDataSource(source);
  TDataSet* list = source != nullptr ? source->DataSet() : nullptr;
  if (list != nullptr && list->QueryActive()) {
    // The list starts on the entry matching the edit's value, else on its first record.
    if (!list->FindByValues("Value", Edit->CurrentValue().AsVariant(), TFindOptions{})) list->GoFirst();
    // The list keeps its own current record: it starts on the one found, so
    // that Return picks it and the arrows move on from it.
    grid->Selection()->Current()->Recapture(false);
  }
  const int records = RecordCount();
  const int wanted = vision_ != nullptr ? vision_->DropDownRows() : 7;
  int rows = wanted;
  TvtfOptions options = TvtfOptions{};
  // With 7 rows wanted and 3 records, the form shows 3 rows at a fixed height; with no records the
  // height below still allows 2.
  if (records < wanted) {
    rows = records;
    options = options.Include(tfoFixedHeight);
  }
  SetOptions(options);
  // The width is the scroll bar plus each column and its vertical line.
  int width = GetSystemMetrics(SM_CXVSCROLL);
  for (int i = 0; i < grid->Columns()->Count(); ++i)
    width += grid->Columns()->Items(i)->Width() + grid->EffectiveDesigner()->VertLineWidth();
  // The height is rows times the row height, with no frame added.
  SetBounds(Left(), Top(), width, std::max(rows, 2) * std::max(1, grid->RowHeight()));
  grid->SetAutoColumnFit(true);
  TVisionToolForm::Show(User, Edit);
}

void TvpDataListForm::Closed() {
  if (TDBGridPro* grid = DataGrid()) {
    // The columns are measured as wide as they fit without the scroll bar;
    // the form then gives back the bar's width that its drop-down added, so
    // it is as wide as the columns it showed.
    const TScrollStyle bars = grid->ScrollBars();
    grid->SetScrollBars(ssNone);
    grid->UpdateParts(TDBGridPro::kupRefit);
    grid->SetScrollBars(bars);
    SetWidth(Width() - GetSystemMetrics(SM_CXVSCROLL));
  }
  if (vision_ != nullptr) {
    const int shown = ShownRows();
    const int records = RecordCount();
    // The user's resized rows are stored when they differ and are either fewer than the records or
    // more than before. With DropDownRows 7, showing 5 of 20 records stores 5, but showing 5 of 3
    // records stores nothing.
    if (shown != vision_->DropDownRows() && shown > 0 && (shown < records || shown > vision_->DropDownRows()))
      vision_->SetDropDownRows(shown);
  }
  vision_ = nullptr;
  // The grid lets go of the list, so it holds no data source between drops.
  if (DataGrid()) DataGrid()->SetDataSource(nullptr);
}

// Registered as the unit loads, so that a stored form names them by class.
namespace {
// Runs as the unit loads, before any stored form is read.
const bool kRsPickClassesRegistered = RegisterClasses({&TDataListVision::StaticClassInfo(),
    &TStandardVision::StaticClassInfo()});
}  // namespace
