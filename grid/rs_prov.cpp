/*
 * Exposes a single object, a collection, a string list or a quick record set as rows and fields
 * that a data set can read and write. TodsObjectParams holds the settings for object sources, and
 * each of its setters throws while the linked data set is active. TodsDataProvider::GetFieldValue
 * calls the virtual ReadFieldValue and then shortens text to the sizes that NoteFieldSizes took
 * from the last loaded field defs, so LoadFieldDefs must run before any value is read.
 * TCustomObjectDataProvider maps published properties to fields, and it can split a set property
 * into one boolean field per member. The subclasses supply the row source, the record keys, and
 * insertion and deletion.
 */
#include "grid/rs_prov.h"

#include "grid/rs_rtm.h"
#include "grid/rs_str.h"
#include "toolkit/core/text.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/db/dbtypes.h"

namespace {

// Size of the "value" field of a string list; through NoteFieldSizes it is also the length at
// which a read value is cut, e.g. a 5000-character line reads as its first 4096 characters.
constexpr int kStringsValueSize = 4096;

}  // namespace

// ---- TodsObjectParams ----------------------------------------------------------------------

const TClassInfo& TodsObjectParams::StaticClassInfo() {
  // Built once on the first call; ExpandSets is published with default 0 (false) and StringLength
  // with default 1024, and the other three have no default.
  static const TClassInfo info(
      kClassOf<TodsObjectParams>, "TodsObjectParams", &TPersistent::StaticClassInfo(),
      [](TPublisher<TodsObjectParams>& p) {
        p.Boolean("ExpandSets", &TodsObjectParams::ExpandSets, &TodsObjectParams::SetExpandSets).WithDefault(0);
        p.String("BlobProperties", &TodsObjectParams::BlobProperties, &TodsObjectParams::SetBlobProperties);
        p.Integer("StringLength", &TodsObjectParams::StringLength, &TodsObjectParams::SetStringLength)
            .WithDefault(1024);
        p.String("NullableProperties", &TodsObjectParams::NullableProperties,
                 &TodsObjectParams::SetNullableProperties);
        p.String("NullableTypes", &TodsObjectParams::NullableTypes, &TodsObjectParams::SetNullableTypes);
      });
  return info;
}

// Every setter calls this first, so settings cannot change while an open data set's field layout
// depends on them.
void TodsObjectParams::CheckClosed() const {
  if (data_set_ != nullptr && data_set_->QueryActive()) throw EDatabaseError(dbtext::kDataSetOpen);
}

void TodsObjectParams::SetExpandSets(bool value) {
  CheckClosed();
  expand_sets_ = value;
}

void TodsObjectParams::SetBlobProperties(const AnsiString& value) {
  CheckClosed();
  blob_properties_ = value;
}

void TodsObjectParams::SetStringLength(int value) {
  CheckClosed();
  // Zero is rejected as well as negatives, e.g. 0 throws and 1 is accepted.
  CheckPositive(value);
  string_length_ = value;
}

void TodsObjectParams::SetNullableProperties(const AnsiString& value) {
  CheckClosed();
  nullable_properties_ = value;
}

void TodsObjectParams::SetNullableTypes(const AnsiString& value) {
  CheckClosed();
  nullable_types_ = value;
}

// Copies through the setters, so copying into the params of an active data set throws at the first
// setter, before any field changes; sources of other classes go to the base Assign.
void TodsObjectParams::Assign(const TPersistent* source) {
  auto* other = dynamic_cast<const TodsObjectParams*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  SetExpandSets(other->expand_sets_);
  SetBlobProperties(other->blob_properties_);
  SetStringLength(other->string_length_);
  SetNullableProperties(other->nullable_properties_);
  SetNullableTypes(other->nullable_types_);
}

// ---- TodsDataProvider ------------------------------------------------------------------------

TodsDataProvider::TodsDataProvider(TDataSet* data_set, const TodsObjectParams& params)
    : data_set_(data_set), params_(params) {}

TodsDataProvider::~TodsDataProvider() = default;

// Only non-null values of fields noted by NoteFieldSizes are cut, and the name lookup ignores
// case; e.g. a "Name" field of ftString size 10 holding 15 characters is returned as its first 10.
void TodsDataProvider::GetFieldValue(const AnsiString& field_name, int index, TvpUniValue& value) {
  ReadFieldValue(field_name, index, value);
  if (value.IsNull()) return;
  const auto it = text_sizes_.find(AnsiLowerCase(field_name));
  if (it == text_sizes_.end()) return;
  // The record buffer holds Size characters of the field; the rest is cut here.
  const auto size = static_cast<size_t>(it->second);
  // Wide text is cut by UTF-16 units and other text by its own characters, each against the same
  // noted size.
  if (value.DataType() == ftWideString) {
    const std::u16string text = value.Accessor().GetAsWideString();
    if (text.size() > size) value.Accessor().SetAsWideString(text.substr(0, size));
  } else {
    const AnsiString text = value.AsString();
    if (text.size() > size) value.SetAsString(text.substr(0, size));
  }
}

// Rebuilds the map from scratch, keyed by lower-cased name; ftString and ftFixedChar keep Size as
// is, ftWideString keeps Size / 2 (e.g. 40 gives 20), and fields of any other type are never cut.
void TodsDataProvider::NoteFieldSizes(const TFieldDefs& defs) {
  text_sizes_.clear();
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef* def = defs.DefAt(i);
    if (def->DataType() == ftString || def->DataType() == ftFixedChar)
      text_sizes_[AnsiLowerCase(def->Name())] = def->Size();
    else if (def->DataType() == ftWideString)
      text_sizes_[AnsiLowerCase(def->Name())] = def->Size() / 2;
  }
}

// The base ignores change notices; the record set provider overrides this to pass them on.
void TodsDataProvider::NotifyChange(TodsChangeKind, const AnsiString&, int) {}

// The base has no object for any row.
TPersistent* TodsDataProvider::ObjectAt(int) const { return nullptr; }

// Throws unless 0 <= index < RecordCount().
void TodsDataProvider::CheckRecord(int index) const { CheckIndex(index, RecordCount()); }

// ---- TCustomObjectDataProvider -----------------------------------------------------------------

AnsiString TCustomObjectDataProvider::LoadObjectFieldDefs(TFieldDefs& defs, const TClassInfo& cls,
                                                          const TPersistent* object) {
  // set_fields_ and member_fields_ are parallel lists that FieldDefsFromPublished refills, so
  // entry i of member_fields_ belongs to the set property field at entry i of set_fields_; they
  // are cleared first so that stale pairs from an earlier layout cannot match.
  set_fields_.Clear();
  member_fields_.Clear();
  const AnsiString list = FieldDefsFromPublished(defs, cls, object, Params().StringLength(),
                                                 Params().BlobProperties(), Params().ExpandSets(), set_fields_,
                                                 member_fields_);
  // Run after the defs are filled so that text read later is cut to the sizes of this layout.
  NoteFieldSizes(defs);
  return list;
}

// Linear, case-insensitive search of member_fields_; a match returns its set field and stores in
// member the rest of the name after the set field's length plus one separator character (e.g. set
// field "Style" and member field "Style_fsBold" give "fsBold"); the min guards against a name
// shorter than that, and a name not found is returned unchanged with member untouched.
AnsiString TCustomObjectDataProvider::PropertyFieldOf(const AnsiString& field_name, AnsiString* member) const {
  for (int i = 0; i < member_fields_.Count(); ++i) {
    if (AnsiSameText(member_fields_.Strings(i), field_name)) {
      const AnsiString set_field = set_fields_.Strings(i);
      if (member != nullptr) *member = field_name.substr(std::min(field_name.size(), set_field.size() + 1));
      return set_field;
    }
  }
  return field_name;
}

// The bit is the member's position in the property's semicolon list of set names, found without
// regard to case, e.g. the third name gives bit 2; a missing name or a position above 31 gives -1.
int TCustomObjectDataProvider::MemberBit(const TvpPropAccessor& accessor, const AnsiString& member) const {
  const int bit = ListIndexOf(accessor.SetNames(), member, ';');
  return bit > 31 ? -1 : bit;
}

// A property reads as null when its object info says so, or when it is empty and its type name or
// property name appears in the semicolon lists NullableTypes or NullableProperties.
bool TCustomObjectDataProvider::ReadsAsNull(TvpPropAccessor& accessor, const TPersistent* object) const {
  if (IsNullByObjInfo(object, accessor.PropName())) return true;
  const bool listed = (accessor.PropInfo()->PropType != nullptr &&
                       ListContains(Params().NullableTypes(), accessor.PropInfo()->PropType->Name, ';')) ||
                      ListContains(Params().NullableProperties(), accessor.PropName(), ';');
  return listed && accessor.IsEmpty();
}

// When no property matches, value is left as it came in; a whole property is copied into value; a
// member field reads its bit, e.g. a set value of 5 (binary 101) gives true for bit 2 and false
// for bit 1, and an unknown member (bit -1) gives false.
void TCustomObjectDataProvider::ReadFieldValue(const AnsiString& field_name, int index, TvpUniValue& value) {
  TPersistent* object = ObjectAt(index);
  AnsiString member;
  const AnsiString prop_field = PropertyFieldOf(field_name, &member);
  TvpPropAccessor accessor(object, FieldToPropertyName(object, prop_field));
  if (!accessor.Available()) return;
  if (ReadsAsNull(accessor, object)) {
    value.Clear();
    return;
  }
  if (prop_field == field_name) {
    value.Assign(&accessor);
    return;
  }
  const int bit = MemberBit(accessor, member);
  value.SetAsBoolean(bit >= 0 && ((static_cast<uint64_t>(accessor.AsLargeInt()) >> bit) & 1) != 0);
}

// A whole property takes the value directly; a member field sets or clears one bit of the set's
// current value and writes the whole set back, so a null or false value clears the bit and an
// unknown member changes nothing.
void TCustomObjectDataProvider::SetFieldValue(const AnsiString& field_name, int index, const TvpUniValue& value) {
  TPersistent* object = ObjectAt(index);
  AnsiString member;
  const AnsiString prop_field = PropertyFieldOf(field_name, &member);
  TvpPropAccessor accessor(object, FieldToPropertyName(object, prop_field));
  if (!accessor.Available()) return;
  if (prop_field == field_name) {
    accessor.Assign(&value);
    return;
  }
  const int bit = MemberBit(accessor, member);
  if (bit < 0) return;
  int64_t bits = accessor.AsLargeInt();
  if (!value.IsNull() && value.AsBoolean()) bits |= int64_t{1} << bit;
  else bits &= ~(int64_t{1} << bit);
  accessor.Value().SetAsLargeInt(bits);
  accessor.WriteValue();
}

// ---- TObjectDataProvider ------------------------------------------------------------------------

TObjectDataProvider::TObjectDataProvider(TDataSet* data_set, const TodsObjectParams& params, TPersistent* object)
    : TCustomObjectDataProvider(data_set, params), object_(object) {}

AnsiString TObjectDataProvider::LoadFieldDefs(TFieldDefs& defs) {
  // Uses the runtime class of the object itself, so published properties of descendants become
  // fields too.
  return LoadObjectFieldDefs(defs, *object_->ClassInfo(), object_);
}

// The single record's key is the object's address, whatever the index.
TodsKey TObjectDataProvider::KeyOf(int) const { return reinterpret_cast<TodsKey>(object_); }

// Every key maps to the one row, 0.
int TObjectDataProvider::IndexOfKey(TodsKey) const { return 0; }

// A single object cannot gain rows: insertion answers -1, and DeleteRecord below does nothing.
int TObjectDataProvider::InsertRecord(int) { return -1; }

void TObjectDataProvider::DeleteRecord(int) {}

// ---- TCollectionDataProvider ------------------------------------------------------------------

TCollectionDataProvider::TCollectionDataProvider(TDataSet* data_set, const TodsObjectParams& params,
                                                 TCollection* collection)
    : TCustomObjectDataProvider(data_set, params), collection_(collection) {}

// When the collection names no item class, the fields come from TCollectionItem's published
// properties.
AnsiString TCollectionDataProvider::LoadFieldDefs(TFieldDefs& defs) {
  const TClassInfo* item_class = collection_->ItemClass();
  if (item_class == nullptr) item_class = &TCollectionItem::StaticClassInfo();
  return LoadObjectFieldDefs(defs, *item_class, collection_);
}

// The key is the item's address, so it follows the item when others are inserted or deleted before
// it.
TodsKey TCollectionDataProvider::KeyOf(int index) const { return reinterpret_cast<TodsKey>(ObjectAt(index)); }

// Linear scan; -1 once the item is no longer in the collection.
int TCollectionDataProvider::IndexOfKey(TodsKey key) const {
  for (int i = 0; i < collection_->Count(); ++i)
    if (reinterpret_cast<TodsKey>(collection_->Items(i)) == key) return i;
  return -1;
}

int TCollectionDataProvider::InsertRecord(int index) {
  // -1 means add at the end; any other index inserts before that position; both return the new
  // item's own index.
  if (index == -1) return collection_->Add()->Index();
  return collection_->Insert(index)->Index();
}

void TCollectionDataProvider::DeleteRecord(int index) { collection_->Delete(index); }

TPersistent* TCollectionDataProvider::ObjectAt(int index) const { return collection_->Items(index); }

// ---- TIndexedDataProvider -------------------------------------------------------------------

int TIndexedDataProvider::IndexOfKey(TodsKey key) const {
  // The key is the row number itself; a key at or past the current count gives -1.
  return key < static_cast<TodsKey>(RecordCount()) ? static_cast<int>(key) : -1;
}

// ---- TStringsDataProvider -----------------------------------------------------------------------

TStringsDataProvider::TStringsDataProvider(TDataSet* data_set, const TodsObjectParams& params, TStrings* strings)
    : TIndexedDataProvider(data_set, params), strings_(strings) {}

AnsiString TStringsDataProvider::LoadFieldDefs(TFieldDefs& defs) {
  {
    // TChangesScope holds the defs' change notices until the block ends, so listeners see one
    // change for the clear and both appends.
    TChangesScope update(defs);
    defs.Clear();
    TFieldAttributes read_only;
    read_only.Include(faReadonly);
    // "no" is the read-only row number; "value" is the line's text at kStringsValueSize.
    defs.AppendNamedDef("no", ftInteger)->ChangeAttributes(read_only);
    defs.AppendNamedDef("value", ftString, kStringsValueSize);
  }
  // Called after the scope closes, when both defs are in place.
  NoteFieldSizes(defs);
  return "no;value";
}

void TStringsDataProvider::ReadFieldValue(const AnsiString& field_name, int index, TvpUniValue& value) {
  CheckRecord(index);
  // Names match without regard to case; any other field name leaves value untouched.
  if (AnsiSameText(field_name, "no")) value.SetAsInteger(index);
  else if (AnsiSameText(field_name, "value")) value.SetAsString(strings_->Strings(index));
}

void TStringsDataProvider::SetFieldValue(const AnsiString& field_name, int index, const TvpUniValue& value) {
  CheckRecord(index);
  // Only "value" is written; writes to "no" are ignored.
  if (AnsiSameText(field_name, "value")) strings_->SetStrings(index, value.AsString());
}

int TStringsDataProvider::InsertRecord(int index) {
  // Each new row is an empty line; -1 appends and returns Add's index, any other index inserts
  // before that line and returns it.
  if (index == -1) return strings_->Add("");
  strings_->Insert(index, "");
  return index;
}

void TStringsDataProvider::DeleteRecord(int index) { strings_->Delete(index); }

// ---- TRecordSetDataProvider ---------------------------------------------------------------------

TRecordSetDataProvider::TRecordSetDataProvider(TDataSet* data_set, const TodsObjectParams& params,
                                               TvpQuickRecordSet* record_set)
    : TIndexedDataProvider(data_set, params), record_set_(record_set) {}

// The record set fills both the defs and the semicolon list of field names.
AnsiString TRecordSetDataProvider::LoadFieldDefs(TFieldDefs& defs) {
  AnsiString list;
  record_set_->GetFieldDefs(defs, list);
  NoteFieldSizes(defs);
  return list;
}

// No CheckRecord here: ValueAt checks the row through StoredRow and throws ERSError for an unknown
// field name.
void TRecordSetDataProvider::ReadFieldValue(const AnsiString& field_name, int index, TvpUniValue& value) {
  value.Assign(record_set_->ValueAt(field_name, index));
}

void TRecordSetDataProvider::SetFieldValue(const AnsiString& field_name, int index, const TvpUniValue& value) {
  record_set_->ValueAt(field_name, index)->Assign(&value);
}

int TRecordSetDataProvider::InsertRecord(int index) {
  // -1 appends at the end; the record set returns the new row's visible position, which under a
  // sort can differ from index.
  return index == -1 ? record_set_->Append() : record_set_->Insert(index);
}

void TRecordSetDataProvider::DeleteRecord(int index) { record_set_->Delete(index); }

// Passed on to the record set, which raises its OnRecordChange handler when one is set.
void TRecordSetDataProvider::NotifyChange(TodsChangeKind kind, const AnsiString& field_list, int index) {
  record_set_->RecordChanged(kind, field_list, index);
}
