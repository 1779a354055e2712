/*
 * Keeps a table in memory column by column: each field owns one value per stored row, and the
 * record set keeps a stamp per stored row and an order_ vector that maps each visible row to its
 * stored row. Inserting and deleting rows edits every field's value vector, the stamps and order_
 * together, so all of them stay at row_count_ entries. Reorder rebuilds order_ from the sort
 * string, skipping sort keys whose fields no longer exist, and BeginUpdate/EndUpdate put it off
 * until the outermost update ends. A field added to a set that already has rows gets a null value
 * for each row, and removing the last field drops all rows. The fields and the sort string are
 * published, and the record set class is registered for streaming.
 */
#include "grid/rs_qrs.h"

#include <algorithm>
#include <cassert>

#include "grid/rs_rtm.h"
#include "grid/rs_str.h"
#include "toolkit/core/clock.h"
#include "toolkit/core/text.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/db/dbtypes.h"

namespace {

// ERSError is the type Reorder catches to drop a sort key whose field has gone.
[[noreturn]] void FieldNotFound(const AnsiString& name) {
  throw ERSError(Format(dbtext::kFieldNotFound, {name}));
}

[[noreturn]] void DuplicateName(const AnsiString& name) {
  throw EDatabaseError(Format(dbtext::kDuplicateFieldName, {name}));
}

// Whether key ends in ending and has something before it.
bool StripEnding(AnsiString& key, std::string_view ending) {
  // The key must be longer than the ending, so "name desc" becomes "name" and returns true, while
  // " desc" alone stays as it is and returns false.
  if (key.size() <= ending.size() || key.compare(key.size() - ending.size(), ending.size(), ending) != 0)
    return false;
  key.resize(key.size() - ending.size());
  return true;
}

}  // namespace

// ---- TvpQRSField -----------------------------------------------------------------------

const TClassInfo& TvpQRSField::StaticClassInfo() {
  // DataType defaults to ftUnknown, Size and Precision to 0.
  static const TClassInfo info(kClassOf<TvpQRSField>, "TvpQRSField", &TCollectionItem::StaticClassInfo(),
                               [](TPublisher<TvpQRSField>& p) {
                                 p.String("FieldName", &TvpQRSField::FieldName, &TvpQRSField::SetFieldName);
                                 p.Ordinal("DataType", FieldTypeInfo(), &TvpQRSField::DataType,
                                           &TvpQRSField::SetDataType)
                                     .WithDefault(ftUnknown);
                                 p.Integer("Size", &TvpQRSField::Size, &TvpQRSField::SetSize).WithDefault(0);
                                 p.Integer("Precision", &TvpQRSField::Precision, &TvpQRSField::SetPrecision)
                                     .WithDefault(0);
                               });
  return info;
}

// A field created inside a record set that already has rows gets one null value per row, e.g. 3
// rows give 3 values, so every field's vector keeps RowCount() entries.
TvpQRSField::TvpQRSField(TCollection* collection) : TCollectionItem(collection) {
  if (TvpQuickRecordSet* set = RecordSet(); set != nullptr) {
    values_.reserve(static_cast<size_t>(set->RowCount()));
    for (int i = 0; i < set->RowCount(); ++i) values_.push_back(NewValue());
  }
}

TvpQRSField::~TvpQRSField() = default;

// Null when the field is not in a TvpQRSFields collection.
TvpQuickRecordSet* TvpQRSField::RecordSet() const {
  auto* fields = dynamic_cast<TvpQRSFields*>(Collection());
  return fields != nullptr ? fields->RecordSet() : nullptr;
}

// Each new value takes the field's current data type.
std::unique_ptr<TvpUniValue> TvpQRSField::NewValue() const {
  auto value = std::make_unique<TvpUniValue>(false, false);
  value->SetDataType(data_type_);
  value->SetStoreDataType(false);
  return value;
}

// Names must be unique among the sibling fields without regard to case, and the check throws
// before the name changes; empty names are not checked.
void TvpQRSField::SetFieldName(const AnsiString& name) {
  if (!name.empty() && Collection() != nullptr) {
    for (int i = 0; i < Collection()->Count(); ++i) {
      auto* other = static_cast<TvpQRSField*>(Collection()->Items(i));
      if (other != this && AnsiSameText(other->field_name_, name)) DuplicateName(name);
    }
  }
  field_name_ = name;
}

void TvpQRSField::SetDataType(TFieldType type) {
  if (type == data_type_) return;
  data_type_ = type;
  // A row value takes its type once; a new type means new, null values.
  for (auto& value : values_) value = NewValue();
}

// Zero is allowed; only negatives throw.
void TvpQRSField::SetSize(int size) {
  CheckNotNegative(size);
  size_ = size;
}

void TvpQRSField::SetPrecision(int precision) {
  CheckNotNegative(precision);
  precision_ = precision;
}

// Indexed by stored row; a visible row must first go through TvpQuickRecordSet::StoredRow.
TvpUniValue* TvpQRSField::StoredValue(int stored_row) const {
  CheckIndex(stored_row, static_cast<int>(values_.size()));
  return values_[static_cast<size_t>(stored_row)].get();
}

// Goes through the setters, so the duplicate-name check applies and a change of type empties the
// values; the source's row values are not copied.
void TvpQRSField::Assign(const TPersistent* source) {
  auto* other = dynamic_cast<const TvpQRSField*>(source);
  if (other == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  SetFieldName(other->field_name_);
  SetDataType(other->data_type_);
  SetSize(other->size_);
  SetPrecision(other->precision_);
}

// An unnamed field shows the base class's display name.
AnsiString TvpQRSField::DisplayName() const {
  return field_name_.empty() ? TCollectionItem::DisplayName() : field_name_;
}

// ---- TvpQRSFields ----------------------------------------------------------------------

const TClassInfo& TvpQRSFields::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TvpQRSFields>, "TvpQRSFields", &TOwnedCollection::StaticClassInfo());
  return info;
}

TvpQRSFields::TvpQRSFields(TvpQuickRecordSet* owner)
    : TOwnedCollection(owner, [](TCollection* c) { return new TvpQRSField(c); }), record_set_(owner) {}

// The name is checked before anything is added; Add runs the item's constructor, which gives it
// one value per row, and if a later setter throws (e.g. on a negative size) the half-made field is
// deleted.
TvpQRSField* TvpQRSFields::AddField(const AnsiString& name, TFieldType type, int size) {
  if (FindField(name) != nullptr) DuplicateName(name);
  auto* field = static_cast<TvpQRSField*>(Add());
  TScopeFail unmade([field] { delete field; });
  field->SetFieldName(name);
  field->SetDataType(type);
  field->SetSize(size);
  return field;
}

// Linear, case-insensitive search; null when no field matches.
TvpQRSField* TvpQRSFields::FindField(const AnsiString& name) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Field(i)->FieldName(), name)) return Field(i);
  return nullptr;
}

void TvpQRSFields::Notify(TCollectionItem* item, TCollectionNotification action) {
  TOwnedCollection::Notify(item, action);
  // During cnExtracting the leaving item still counts, so Count() == 1 means the last field is
  // going, and the rows go with it.
  if (action == cnExtracting && Count() == 1 && record_set_ != nullptr) record_set_->DropRows();
}

// ---- TvpQuickRecordSet -----------------------------------------------------------------

const TClassInfo& TvpQuickRecordSet::StaticClassInfo() {
  static const TClassInfo info(
      kClassOf<TvpQuickRecordSet>, "TvpQuickRecordSet", &TPersistent::StaticClassInfo(),
      [](TPublisher<TvpQuickRecordSet>& p) {
        // Fields is published as an object property and SortString as a string.
        p.Object("Fields", TvpQRSFields::StaticClassInfo(), &TvpQuickRecordSet::Fields,
                 &TvpQuickRecordSet::SetFields);
        p.String("SortString", &TvpQuickRecordSet::SortString, &TvpQuickRecordSet::SetSortString);
      });
  return info;
}

// The fields collection is owned here and points back to this set.
TvpQuickRecordSet::TvpQuickRecordSet() : fields_(std::make_unique<TvpQRSFields>(this)) {}

TvpQuickRecordSet::~TvpQuickRecordSet() {
  // The fields go first, while the set they tell of their end is still whole.
  fields_->Clear();
  fields_.reset();
}

// Clearing removes every field, and with the last one all rows; the given collection's fields are
// then copied in, while a null argument leaves the set with no fields and no rows.
void TvpQuickRecordSet::SetFields(TvpQRSFields* fields) {
  if (fields == fields_.get()) return;
  fields_->Clear();
  if (fields != nullptr) fields_->Assign(fields);
}

// Splits on commas; each key is trimmed and lower-cased and may end in " asc" or " desc", with "
// asc" tried first; e.g. "Name desc, Age" gives name descending and age ascending; FieldByName
// throws ERSError for an unknown field, and empty text gives no keys.
std::vector<TvpQuickRecordSet::SortKey> TvpQuickRecordSet::ParseSort(const AnsiString& text) const {
  std::vector<SortKey> keys;
  if (text.empty()) return keys;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    AnsiString key = AnsiLowerCase(Trim(text.substr(start, comma == AnsiString::npos ? AnsiString::npos : comma - start)));
    bool descending = false;
    if (!StripEnding(key, " asc")) descending = StripEnding(key, " desc");
    keys.push_back({FieldByName(TrimRight(key)), descending});
    if (comma == AnsiString::npos) break;
    start = comma + 1;
  }
  return keys;
}

void TvpQuickRecordSet::SetSortString(const AnsiString& value) {
  // Trimmed first, so " a " and "a" count as the same sort and the second changes nothing.
  const AnsiString text = Trim(value);
  if (text == sort_string_) return;
  // The parsed keys only validate the text; Reorder parses sort_string_ again itself.
  const std::vector<SortKey> keys = ParseSort(text);  // refuses before anything changes
  sort_string_ = text;
  Reorder();
}

// Throws ERSError rather than returning null.
TvpQRSField* TvpQuickRecordSet::FieldByName(const AnsiString& name) const {
  TvpQRSField* field = fields_->FindField(name);
  if (field == nullptr) FieldNotFound(name);
  return field;
}

void TvpQuickRecordSet::CheckRow(int row, int count) const { CheckIndex(row, count); }

// Maps a visible row to its stored row and throws for a row outside 0..row_count_-1.
int TvpQuickRecordSet::StoredRow(int row) const {
  CheckRow(row, row_count_);
  return order_[static_cast<size_t>(row)];
}

// Linear search of order_; -1 when the stored row is not listed.
int TvpQuickRecordSet::VisibleRow(int stored_row) const {
  const auto it = std::find(order_.begin(), order_.end(), stored_row);
  return it == order_.end() ? -1 : static_cast<int>(it - order_.begin());
}

// The field name is checked first, then the visible row.
TvpUniValue* TvpQuickRecordSet::ValueAt(const AnsiString& field_name, int row) const {
  return FieldByName(field_name)->StoredValue(StoredRow(row));
}

// The stamp belongs to the stored row, so it stays with the row when the sort moves it.
uint32_t TvpQuickRecordSet::RowStamp(int row) const { return stamps_[static_cast<size_t>(StoredRow(row))]; }

void TvpQuickRecordSet::BeginUpdate() { ++update_count_; }

void TvpQuickRecordSet::EndUpdate() {
  // An EndUpdate without its BeginUpdate is a caller's fault, ignored in release.
  assert(update_count_ > 0 && "EndUpdate without BeginUpdate");
  if (update_count_ == 0) return;
  // Only the end of the outermost update sorts, once for all changes made inside it.
  if (--update_count_ == 0) Reorder();
}

// Passing row_count_ takes Insert's append branch, which needs no row check.
int TvpQuickRecordSet::Append() { return Insert(row_count_); }

int TvpQuickRecordSet::Insert(int row) {
  // The position the caller sees is a visible row; under a sort it is stored elsewhere.
  const int stored = row == row_count_ ? row_count_ : StoredRow(row);
  const auto at = static_cast<size_t>(stored);
  for (int i = 0; i < fields_->Count(); ++i) {
    auto& values = fields_->Field(i)->values_;
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), fields_->Field(i)->NewValue());
  }
  // The stamp is the tick count plus the row count at the time, e.g. 1000 ticks and 3 rows give
  // 1003; uint32_t arithmetic wraps.
  stamps_.insert(stamps_.begin() + static_cast<std::ptrdiff_t>(at),
                 GetTickCount() + static_cast<uint32_t>(row_count_));
  // Stored rows from the new one on move down by one.
  for (int& entry : order_)
    if (entry >= stored) ++entry;
  // The new stored row is placed at visible position at; within a BeginUpdate this placement
  // stays, otherwise Reorder rebuilds order_ straight away.
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(at), stored);
  ++row_count_;
  Reorder();
  // The caller gets the new row's visible position after any sort.
  return VisibleRow(stored);
}

// Removes the stored row from every field and from the stamps, then drops its entry from order_
// and shifts down every stored index above it.
void TvpQuickRecordSet::Delete(int row) {
  const int stored = StoredRow(row);
  const auto at = static_cast<std::ptrdiff_t>(stored);
  for (int i = 0; i < fields_->Count(); ++i) {
    auto& values = fields_->Field(i)->values_;
    values.erase(values.begin() + at);
  }
  stamps_.erase(stamps_.begin() + at);
  // order_ is indexed by visible row, so the erase uses row and not stored.
  order_.erase(order_.begin() + row);
  for (int& entry : order_)
    if (entry > stored) --entry;
  --row_count_;
  Reorder();
}

void TvpQuickRecordSet::AppendFrom(const TvpQuickRecordSet& source, int first, int count) {
  // Rows are taken from first onward in the source's visible order and clipped at its end, e.g. a
  // source of 10 rows with first 8 and count 5 copies rows 8 and 9; an empty source or a count of
  // 0 copies nothing.
  if (count <= 0 || source.RowCount() == 0) return;
  CheckRow(first, source.RowCount());
  const int last = first + std::min(count, source.RowCount() - first);
  {
    // Appends under one update, so the set sorts once when the scope ends and not after every row.
    TUpdateScope update(*this);
    for (int row = first; row < last; ++row) {
      Append();
      // With Reorder held back, Append puts each new row last in storage, at row_count_ - 1.
      const int stored = row_count_ - 1;
      for (int i = 0; i < source.fields_->Count(); ++i) {
        TvpQRSField* from = source.fields_->Field(i);
        // Fields are matched by name without regard to case; source fields with no match are
        // skipped, and target fields the source lacks keep null values.
        if (TvpQRSField* to = fields_->FindField(from->FieldName()); to != nullptr)
          to->StoredValue(stored)->Assign(from->StoredValue(source.StoredRow(row)));
      }
    }
  }
}

void TvpQuickRecordSet::Assign(const TPersistent* source) {
  auto* other = dynamic_cast<const TvpQuickRecordSet*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  // The copy is sorted as its source is, not by keys of the fields it drops.
  sort_string_.clear();
  SetFields(other->fields_.get());
  // Rows arrive in the source's visible order, and the sort is set again afterwards.
  AppendFrom(*other, 0, other->RowCount());
  SetSortString(other->sort_string_);
}

// Defs follow the field order; ListAdd skips empty names and names already in the list (without
// regard to case), so the list can have fewer entries than the defs.
void TvpQuickRecordSet::GetFieldDefs(TFieldDefs& defs, AnsiString& field_list) const {
  {
    TChangesScope update(defs);
    defs.Clear();
    field_list.clear();
    for (int i = 0; i < fields_->Count(); ++i) {
      const TvpQRSField* field = fields_->Field(i);
      TFieldDef* def = defs.AppendNamedDef(field->FieldName(), field->DataType(), field->Size());
      def->SetPrecision(field->Precision());
      field_list = ListAdd(field_list, field->FieldName(), ';');
    }
  }
}

// Appends to the fields already there; a duplicate name throws from AddField, and fields added
// before it stay.
void TvpQuickRecordSet::CreateFields(const TFieldDefs& defs) {
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef* def = defs.DefAt(i);
    fields_->AddField(def->Name(), def->DataType(), def->Size())->SetPrecision(def->Precision());
  }
}

void TvpQuickRecordSet::RecordChanged(int change_kind, const AnsiString& field_list, int row) {
  // Nothing is raised when no handler is set.
  if (OnRecordChange) OnRecordChange(this, change_kind, field_list, row);
}

void TvpQuickRecordSet::ResetOrder() {
  // Identity order: visible row i is stored row i.
  order_.resize(static_cast<size_t>(row_count_));
  for (int i = 0; i < row_count_; ++i) order_[static_cast<size_t>(i)] = i;
}

void TvpQuickRecordSet::Reorder() {
  // Inside an update nothing is sorted; EndUpdate calls this again at the end.
  if (update_count_ > 0) return;
  ResetOrder();
  if (sort_string_.empty()) return;
  // A field named by the sort may have gone since the sort was set: its key drops out.
  std::vector<SortKey> keys;
  size_t start = 0;
  for (;;) {
    const size_t comma = sort_string_.find(',', start);
    // Each comma piece is parsed alone, so an unknown field drops only its own key and the other
    // keys still sort.
    try {
      auto one = ParseSort(sort_string_.substr(start, comma == AnsiString::npos ? AnsiString::npos : comma - start));
      keys.insert(keys.end(), one.begin(), one.end());
    } catch (const ERSError&) {
    }
    if (comma == AnsiString::npos) break;
    start = comma + 1;
  }
  if (keys.empty()) return;
  // Rows that compare equal keep their stored order, so a sort shows the same
  // rows the same way every time.
  std::stable_sort(order_.begin(), order_.end(), [&keys](int a, int b) {
    for (const SortKey& key : keys) {
      const TvpUniValue& va = *key.field->values_[static_cast<size_t>(a)];
      const TvpUniValue& vb = *key.field->values_[static_cast<size_t>(b)];
      // Descending swaps the operands, so the greater value comes first.
      const int c = key.descending ? vb.Compare(va, true, true) : va.Compare(vb, true, true);
      if (c != 0) return c < 0;
    }
    return false;
  });
}

void TvpQuickRecordSet::DropRows() {
  // Called as the last field leaves, from its destructor: its values go with
  // it and are not touched here.
  stamps_.clear();
  order_.clear();
  row_count_ = 0;
}

// Registered as the unit loads, so that a stored form names them by class.
namespace {
const bool kRsQrsClassesRegistered = RegisterClasses({&TvpQuickRecordSet::StaticClassInfo()});
}  // namespace
