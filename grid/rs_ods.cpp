/*
 * Presents live objects as a data set: the records are read from, and written into, the objects
 * through a provider chosen by the object's class. SetSource, SetPath and SetCompRef change what
 * is shown; each of them leads to RecreateProvider. OpenBackend then takes the field list from the
 * provider, and NewRecordBuffer builds one typed value per listed name in the head of each
 * framework buffer. FetchRecord moves cursor_ (-1 before the first record, Count() after the last)
 * and fills a buffer from the provider. PutFieldValue stores a value in the buffer and notes the
 * field's name in modified_. StoreRecord and AppendBuffer pass these notes to WriteBack, which
 * writes the noted fields into the object and reads the buffer back.
 */
#include "grid/rs_ods.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "grid/rs_prop.h"
#include "grid/rs_str.h"
#include "toolkit/core/filer.h"
#include "toolkit/core/text.h"

namespace {

// Thrown by OpenBackend when there is no source or no provider.
constexpr const char* kNoProvider = "No data provider. Please assign value to \"ObjectRef\" property";
constexpr const char* kBookmarkNotFound = "Bookmark not found";
// Format fills the %s with one argument; FetchRecord and WriteBack use it.
constexpr const char* kInternalError = "Internal error: %s";

// Only in these modes does CheckWritable accept a write; any other mode raises the not-editing
// error.
bool WritableMode(TDataSetMode mode) {
  switch (mode) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc: return true;
    default: return false;
  }
}

// memcpy lets destination be unaligned for T; it writes exactly sizeof(T) bytes.
template <class T>
void Store(void* destination, T value) {
  std::memcpy(destination, &value, sizeof value);
}

// Reads sizeof(T) bytes from a possibly unaligned source into a value-initialized T.
template <class T>
T Load(const void* source) {
  T value{};
  std::memcpy(&value, source, sizeof value);
  return value;
}

// Splits on ';', trims each piece and drops empty pieces, so "a; ;b;" gives {"a", "b"} and ""
// gives nothing.
std::vector<AnsiString> SplitNames(const AnsiString& list) {
  std::vector<AnsiString> names;
  size_t start = 0;
  // Using <= rather than < lets the piece after the last ';' (or the whole text when there is
  // none) be taken.
  while (start <= list.size()) {
    // find returns npos when no ';' follows; min turns that into the end of the text.
    const size_t end = std::min(list.find(';', start), list.size());
    const AnsiString name = Trim(std::string_view(list).substr(start, end - start));
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

// Writes value in the native layout of field (the text cut to the field, so
// that the destination, sized by the field, always holds it).
void ToNative(const TField* field, const TvpUniValue& value, void* destination) {
  switch (field->DataType()) {
    case ftString:
    case ftFixedChar: {
      const AnsiString text = value.AsString();
      // A negative Size counts as 0. With Size 5 and the text "abcdefg", "abcde" is copied and the
      // '\0' goes into byte 5.
      const size_t n = std::min(text.size(), static_cast<size_t>(std::max(0, field->Size())));
      std::memcpy(destination, text.data(), n);
      static_cast<char*>(destination)[n] = '\0';
      return;
    }
    case ftSmallint: Store(destination, static_cast<int16_t>(value.AsInteger())); return;
    case ftWord: Store(destination, static_cast<uint16_t>(value.AsInteger())); return;
    case ftInteger:
    case ftAutoInc: Store(destination, static_cast<int32_t>(value.AsInteger())); return;
    case ftLargeint: Store(destination, value.AsLargeInt()); return;
    // True is stored as the 16-bit -1 and false as 0.
    case ftBoolean: Store(destination, static_cast<int16_t>(value.AsBoolean() ? -1 : 0)); return;
    case ftFloat:
    case ftCurrency: Store(destination, value.AsFloat()); return;
    case ftDate:
    case ftTime:
    case ftDateTime: {
      const double when = value.AsDateTime();
      // Converts between the double and the field's native date/time bytes; the flag is true here
      // and false in FromNative.
      TDataSet::ConvertValue(field, &when, destination, true);
      return;
    }
    case ftBCD: Store(destination, value.AsBCD()); return;
    case ftTimeStamp: Store(destination, value.AsSQLTimeStamp()); return;
    default: {
      // Copies at most NativeByteSize raw bytes and zero-fills the rest: with size 8 and 3 raw
      // bytes, 3 are copied and 5 are zeroed.
      const size_t size = static_cast<size_t>(std::max(0, field->NativeByteSize()));
      const std::string_view raw = value.RawData();
      const size_t n = std::min(size, raw.size());
      std::memcpy(destination, raw.data(), n);
      std::memset(static_cast<char*>(destination) + n, 0, size - n);
      return;
    }
  }
}

// The reverse of ToNative: reads the field's native layout from source into value.
void FromNative(const TField* field, const void* source, TvpUniValue& value) {
  switch (field->DataType()) {
    case ftString:
    case ftFixedChar: {
      const char* text = static_cast<const char*>(source);
      // strnlen stops at Size, so a text that fills the field without a '\0' is not read past it.
      value.SetAsString(AnsiString(text, strnlen(text, static_cast<size_t>(std::max(0, field->Size())))));
      return;
    }
    case ftSmallint: value.SetAsInteger(Load<int16_t>(source)); return;
    case ftWord: value.SetAsInteger(Load<uint16_t>(source)); return;
    case ftInteger:
    case ftAutoInc: value.SetAsInteger(Load<int32_t>(source)); return;
    case ftLargeint: value.SetAsLargeInt(Load<int64_t>(source)); return;
    // Any nonzero 16-bit value reads as true, so the -1 written by ToNative round-trips.
    case ftBoolean: value.SetAsBoolean(Load<uint16_t>(source) != 0); return;
    case ftFloat:
    case ftCurrency: value.SetAsFloat(Load<double>(source)); return;
    case ftDate:
    case ftTime:
    case ftDateTime: {
      double when = 0;
      TDataSet::ConvertValue(field, source, &when, false);
      value.SetAsDateTime(when);
      return;
    }
    case ftBCD: value.Accessor().SetAsBCD(Load<TBcd>(source)); return;
    case ftTimeStamp: value.Accessor().SetAsSQLTimeStamp(Load<TSQLTimeStamp>(source)); return;
    // Unknown types are kept as NativeByteSize raw bytes, the same count that ToNative writes.
    default: value.WriteRaw(source, static_cast<size_t>(std::max(0, field->NativeByteSize()))); return;
  }
}

}  // namespace

// The function-local static builds the published property list once. The ReadOnly and
// UseEditBuffer defaults match the members' initial values.
const TClassInfo& TObjDataSet::StaticClassInfo() {
  static const TClassInfo info(
      kClassOf<TObjDataSet>, "TObjDataSet", &TDataSet::StaticClassInfo(), [](TPublisher<TObjDataSet>& p) {
        PublishDataSetConstraints(p);
        p.Object("CompRef", TComponent::StaticClassInfo(), &TObjDataSet::CompRef, &TObjDataSet::SetCompRef);
        p.String("Path", &TObjDataSet::Path, &TObjDataSet::SetPath);
        p.Boolean("ReadOnly", &TObjDataSet::ReadOnly, &TObjDataSet::SetReadOnly).WithDefault(0);
        p.Boolean("UseEditBuffer", &TObjDataSet::UseEditBuffer, &TObjDataSet::SetUseEditBuffer).WithDefault(1);
        p.Object("ParamsObject", TodsObjectParams::StaticClassInfo(), &TObjDataSet::ParamsObject,
                 &TObjDataSet::SetParamsObject);
        PublishDataSetActive(p);
        // Static, so the event's type info lives as long as the class info that refers to it.
        static const TTypeInfo cursor_move = TTypeInfo::Simple("TCursorMoveEvent", tkMethod);
        p.Event("OnCursorMove", cursor_move, &TObjDataSet::OnCursorMove);
        PublishDataSetEvents(p);
      });
  return info;
}

// The bytes of a blob field; a written stream hands them to the record being
// edited when it is freed.
class TObjDataSet::TodsBlobStream : public TMemoryStream {
 public:
  // modified is true only for bmWrite; for other modes a later Write sets it.
  TodsBlobStream(TObjDataSet* owner, TField* field, bool modified)
      : owner_(owner), field_(field), modified_(modified) {}
  // Only a stream that was written hands its bytes on. blob_written_ lets PutFieldValue recognise
  // this stream as its source. An error is reported rather than thrown out of the destructor, and
  // the pointer is cleared in both cases.
  ~TodsBlobStream() override {
    if (!modified_) return;
    owner_->blob_written_ = this;
    try {
      owner_->PutFieldValue(field_, this);
    } catch (const std::exception& e) {
      owner_->ReportError(e);
    }
    owner_->blob_written_ = nullptr;
  }
  // Every write marks the stream, so that freeing it writes its bytes into the record.
  int64_t Write(const void* buffer, int64_t count) override {
    modified_ = true;
    return TMemoryStream::Write(buffer, count);
  }

 private:
  TObjDataSet* owner_;
  TField* field_;
  bool modified_;
};

// The data set owns the parameters; every provider made later receives them.
TObjDataSet::TObjDataSet(TComponent* owner)
    : TDataSet(owner), params_(std::make_unique<TodsObjectParams>(this)) {}

// Deactivate may throw, and a destructor must not, so its error is reported instead. destroying_
// is set before the provider goes, so that RecreateProvider makes no new one afterwards.
TObjDataSet::~TObjDataSet() {
  try {
    Deactivate();
  } catch (const std::exception& e) {
    ReportError(e);
  }
  destroying_ = true;
  provider_.reset();
}

// ---- source and provider ---------------------------------------------------------------------

void TObjDataSet::SetCompRef(TComponent* value) {
  // Setting the same component again neither closes nor reopens the set.
  if (value == comp_ref_) return;
  comp_ref_ = value;
  SetSource(comp_ref_);
}

// Each of these properties is read-only from the stream (no writer, not stored), and each routes
// its value into params_.
void TObjDataSet::DeclareExtraProperties(TFiler& filer) {
  TDataSet::DeclareExtraProperties(filer);
  filer.DefineProperty("ExpandSetProps", [this](TReader& r) { params_->SetExpandSets(r.ReadBoolean()); }, nullptr,
                       false);
  filer.DefineProperty(
      "StrFieldsLength", [this](TReader& r) { params_->SetStringLength(static_cast<int>(r.ReadInteger())); }, nullptr,
      false);
  filer.DefineProperty("BlobStrTypes", [this](TReader& r) { params_->SetBlobProperties(r.ReadString()); }, nullptr,
                       false);
}

void TObjDataSet::FinishLoading() {
  // A set opened while it was read (on whatever it showed then) starts anew
  // on what the stream gave it.
  if (QueryActive()) Deactivate();
  TDataSet::FinishLoading();
}

// The set is closed before the source changes, so no buffer outlives the provider it was filled
// from. It reopens only when it was open and the new source is non-null.
void TObjDataSet::SetSource(TPersistent* source) {
  const bool was_active = QueryActive();
  Deactivate();
  source_ = source;
  RecreateProvider();
  if (was_active && source_ != nullptr) Activate();
}

void TObjDataSet::SetPath(const AnsiString& value) {
  // Raises unless the set is closed, because the path decides the provider and so the field list.
  RequireClosed();
  path_ = value;
  RecreateProvider();
}

void TObjDataSet::SetReadOnly(bool value) {
  if (value == read_only_) return;
  // A pending edit or insert is discarded before the switch, so it can never be posted under the
  // new setting.
  if (CurrentMode() == dsEdit || CurrentMode() == dsInsert) DiscardChanges();
  read_only_ = value;
}

// The first matching class wins, in this order; a target of none of these classes gets a
// TObjectDataProvider. A path that resolves to nothing falls back to the source.
void TObjDataSet::RecreateProvider() {
  provider_.reset();
  if (destroying_ || source_ == nullptr) return;
  TPersistent* target = path_.empty() ? source_ : ResolvePropertyPath(source_, path_);
  if (target == nullptr) target = source_;
  if (auto* collection = dynamic_cast<TCollection*>(target))
    provider_ = std::make_unique<TCollectionDataProvider>(this, *params_, collection);
  else if (auto* record_set = dynamic_cast<TvpQuickRecordSet*>(target))
    provider_ = std::make_unique<TRecordSetDataProvider>(this, *params_, record_set);
  else if (auto* strings = dynamic_cast<TStrings*>(target))
    provider_ = std::make_unique<TStringsDataProvider>(this, *params_, strings);
  else
    provider_ = std::make_unique<TObjectDataProvider>(this, *params_, target);
}

// ---- open and close -------------------------------------------------------------------------

void TObjDataSet::LoadFieldDefs() {
  // The provider returns a ';'-separated field list; NewRecordBuffer builds one value per name in
  // it.
  FieldDefs().Clear();
  field_list_.clear();
  if (provider_) field_list_ = provider_->LoadFieldDefs(FieldDefs());
}

// The order matters. The bookmark size is set before any buffer exists, and the field defs are
// loaded before the default fields are built from them. The fields are attached last.
void TObjDataSet::OpenBackend() {
  if (source_ == nullptr || !provider_) throw ERSError(AnsiString(kNoProvider));
  changed_ = false;
  modified_.clear();
  cursor_ = -1;
  // A bookmark holds exactly the raw bytes of a TodsKey; KeyOfBookmark rejects any other size.
  SetBookmarkSize(static_cast<int>(sizeof(TodsKey)));
  LoadFieldDefs();
  FieldDefs().SetUpdated(true);
  if (DefaultFields()) BuildDefaultFields();
  AttachFields(true);
}

// Undoes OpenBackend in reverse order.
void TObjDataSet::CloseBackend() {
  AttachFields(false);
  if (DefaultFields()) DropDefaultFields();
  cursor_ = -1;
}

// ---- buffers ------------------------------------------------------------------------------

TObjDataSet::TodsRecordBuffer& TObjDataSet::TodsRecordBuffer::Of(TRecordBuffer buffer) {
  // launder is needed because the object was made by placement new in the framework's raw bytes.
  return *std::launder(reinterpret_cast<TodsRecordBuffer*>(buffer));
}

// A linear search that compares the lower-cased name with the stored lower-case names.
TvpUniValue* TObjDataSet::TodsRecordBuffer::Named(const AnsiString& name) {
  const AnsiString lower = AnsiLowerCase(name);
  for (auto& v : FieldValues)
    if (v->Name == lower) return v.get();
  return nullptr;
}

// Clears each value but keeps them all, so the buffer still matches the field list.
void TObjDataSet::TodsRecordBuffer::Blank() {
  Key = 0;
  Flag = bpCurrent;
  for (auto& v : FieldValues) v->Clear();
}

TodsKey TObjDataSet::KeyOf(TRecordBuffer buffer) { return TodsRecordBuffer::Of(buffer).Key; }

TObjDataSet::Values& TObjDataSet::ValuesOf(TRecordBuffer buffer) { return TodsRecordBuffer::Of(buffer).FieldValues; }

TvpUniValue* TObjDataSet::ValueNamed(TRecordBuffer buffer, const AnsiString& name) {
  return TodsRecordBuffer::Of(buffer).Named(name);
}

// Yields ftUnknown for a name that has no field definition.
TFieldType TObjDataSet::DefType(const AnsiString& name) const {
  const TFieldDef* def = FieldDefs().Find(name);
  return def == nullptr ? ftUnknown : def->DataType();
}

// The base allocates the bytes. A TodsRecordBuffer is constructed in their head, and then one
// value per field-list name, typed by its definition.
TRecordBuffer TObjDataSet::NewRecordBuffer() {
  TRecordBuffer buffer = TDataSet::NewRecordBuffer();
  // The framework's bytes come from the general allocator, aligned for any object.
  auto* record = new (buffer) TodsRecordBuffer(this);
  try {
    for (const AnsiString& name : SplitNames(field_list_)) {
      auto v = std::make_unique<TodsFieldValue>(AnsiLowerCase(name));
      v->SetDataType(DefType(name));
      record->FieldValues.push_back(std::move(v));
    }
  } catch (...) {
    // If building the values fails, the object is destroyed and the bytes are freed before the
    // exception goes on, so nothing leaks.
    record->~TodsRecordBuffer();
    TDataSet::DisposeRecordBuffer(buffer);
    throw;
  }
  return buffer;
}

// The destructor must run before the bytes are freed, because the values own heap memory.
void TObjDataSet::DisposeRecordBuffer(TRecordBuffer buffer) {
  TodsRecordBuffer::Of(buffer).~TodsRecordBuffer();
  TDataSet::DisposeRecordBuffer(buffer);
}

void TObjDataSet::BlankRecordBuffer(TRecordBuffer buffer) { TodsRecordBuffer::Of(buffer).Blank(); }

// Copies sizeof(TodsKey) bytes, the bookmark size set in OpenBackend.
void TObjDataSet::ReadBookmark(TRecordBuffer buffer, void* destination) {
  std::memcpy(destination, &TodsRecordBuffer::Of(buffer).Key, sizeof(TodsKey));
}

// A bookmark of the wrong size sets the key to 0.
void TObjDataSet::WriteBookmark(TRecordBuffer buffer, const TBookmark& bookmark) {
  bool given = false;
  TodsRecordBuffer::Of(buffer).Key = KeyOfBookmark(bookmark, given);
}

TBufferPosition TObjDataSet::ReadBookmarkFlag(TRecordBuffer buffer) { return TodsRecordBuffer::Of(buffer).Flag; }

void TObjDataSet::WriteBookmarkFlag(TRecordBuffer buffer, TBufferPosition position) {
  TodsRecordBuffer::Of(buffer).Flag = position;
}

// ---- cursor -------------------------------------------------------------------------------

TodsKey TObjDataSet::KeyOfBookmark(const TBookmark& bookmark, bool& given) {
  // The bookmark counts as given only when its size is exactly that of a key.
  given = bookmark.size() == sizeof(TodsKey);
  return given ? Load<TodsKey>(bookmark.data()) : TodsKey{0};
}

// Returns -1 without a provider, or when the provider does not know the key.
int TObjDataSet::RecordIndexOfKey(TodsKey key) const {
  if (!provider_) return -1;
  // A key equal to the source pointer's value always maps to index 0.
  if (key == reinterpret_cast<TodsKey>(source_)) return 0;
  return provider_->IndexOfKey(key);
}

// A provider that is not a list always gets index 0. While inserting, an end position is clamped:
// -1 becomes 0, and with Count 3 a cursor of 3 becomes 2.
int TObjDataSet::ProviderIndex() const {
  if (!provider_ || !provider_->IsList()) return 0;
  if (CurrentMode() == dsInsert) {
    if (cursor_ == -1) return 0;
    if (cursor_ == Count()) return Count() - 1;
  }
  return cursor_;
}

// Steps by offset and then asks OnCursorMove. While the handler skips, it steps once more in the
// same direction. For example, with count 5 and the cursor at 2, offset 1 reaches 3; if 3 is
// skipped, it reaches 4.
bool TObjDataSet::MoveCursor(int offset) {
  int d = offset;
  for (;;) {
    cursor_ += d;
    const int count = Count();
    // Going back past the first record parks at -1 and reports an end; going forward past the last
    // record parks at count.
    if (cursor_ < 0 && d <= 0) {
      cursor_ = -1;
      return true;
    }
    if (cursor_ >= count && d >= 0) {
      cursor_ = count;
      return true;
    }
    // A skip of 0 on a record past an end has no direction to go on in.
    if (cursor_ < 0 || cursor_ >= count) {
      cursor_ = d < 0 ? -1 : count;
      return true;
    }
    bool skipped = false;
    if (OnCursorMove) OnCursorMove(this, d, skipped);
    // With offset 0 the handler still runs, but a skip is ignored, since there is no direction to
    // go on in.
    if (!skipped || d == 0) return false;
    d = d > 0 ? 1 : -1;
  }
}

// -1 means before the first record, so the next fdNext fetch lands on index 0.
void TObjDataSet::CursorToFirst() {
  cursor_ = -1;
  CursorMovedToEnd();
}

// Count() means after the last record, so the next fdPrior fetch lands on the last index.
void TObjDataSet::CursorToLast() {
  cursor_ = Count();
  CursorMovedToEnd();
}

// Raises when the bookmark has the wrong size or its key is no longer found.
void TObjDataSet::CursorToBookmark(const TBookmark& bookmark) {
  bool given = false;
  const TodsKey key = KeyOfBookmark(bookmark, given);
  const int index = given ? RecordIndexOfKey(key) : -1;
  if (index < 0) throw ERSError(AnsiString(kBookmarkNotFound));
  // The move is relative, so OnCursorMove sees it and may skip: with the cursor at 1 and the
  // target at 4, the offset is 3.
  MoveCursor(index - cursor_);
}

void TObjDataSet::CursorToBuffer(TRecordBuffer buffer) {
  // BOF and EOF buffers put the cursor at -1 or Count(); any other buffer is found by its key.
  switch (ReadBookmarkFlag(buffer)) {
    case bpBOF: cursor_ = -1; return;
    case bpEOF: cursor_ = Count(); return;
    default: {
      // A key that is not found gives -1 unless the buffer is an insert.
      const int index = RecordIndexOfKey(KeyOf(buffer));
      // An inserted record whose neighbour is gone stands after the last one.
      cursor_ = index < 0 && ReadBookmarkFlag(buffer) == bpInserted ? Count() : index;
    }
  }
}

// True only for a bookmark of the right size whose key still maps to a record.
bool TObjDataSet::BookmarkExists(const TBookmark& bookmark) {
  bool given = false;
  const TodsKey key = KeyOfBookmark(bookmark, given);
  return given && RecordIndexOfKey(key) != -1;
}

// Compares the record indexes of a and b; for indexes 2 and 5 the result is -3.
int TObjDataSet::CompareBookmarkValues(const TBookmark& a, const TBookmark& b) {
  bool a_given = false, b_given = false;
  const TodsKey ka = KeyOfBookmark(a, a_given), kb = KeyOfBookmark(b, b_given);
  // A bookmark of the wrong size counts as INT_MAX, placing it after every record.
  const int64_t first = a_given ? RecordIndexOfKey(ka) : INT_MAX;
  // When b has the wrong size, a's index (or INT_MAX) is returned unchanged.
  if (!b_given) return static_cast<int>(first);
  // Kept within an int: a missing first bookmark against a gone second one.
  return static_cast<int>(std::clamp<int64_t>(first - RecordIndexOfKey(kb), INT_MIN, INT_MAX));
}

// Returns -1 when there is no source or no provider.
int TObjDataSet::CursorRecordCount() { return source_ == nullptr || !provider_ ? -1 : Count(); }

// Gives a 1-based number. An empty set gives 0, BOF gives 1 and EOF gives the count: with count 4,
// cursor 2 gives 3 and cursor 4 gives 4. The backend is synced to the current record first, so
// cursor_ is current.
int TObjDataSet::GetSequenceNo() {
  SyncBackendToCurrent();
  const int count = Count();
  if (count == 0) return 0;
  if (cursor_ == -1) return 1;
  if (cursor_ == count) return cursor_;
  return cursor_ + 1;
}

// An out-of-range n is ignored. Otherwise, n 3 with cursor 0 moves by 2, to the third record, and
// the buffers are then refilled around it.
void TObjDataSet::SetSequenceNo(int n) {
  if (n < 1 || n > Count()) return;
  MoveCursor(n - cursor_ - 1);
  ResyncBuffers({});
}

// ---- records and values ------------------------------------------------------------------------

void TObjDataSet::ReadValues(TRecordBuffer buffer, int index) {
  // Each value asks the provider by its lower-case name for the record at index.
  for (auto& v : ValuesOf(buffer)) provider_->GetFieldValue(v->Name, index, *v);
}

// fdNext and fdPrior move the cursor; any other direction re-reads the current record and fails
// when the cursor is at an end. On an empty set, next gives EOF, prior gives BOF and anything else
// gives an error.
TFetchResult TObjDataSet::FetchRecord(TRecordBuffer buffer, TFetchDirection direction, bool check_errors) {
  TFetchResult result = frOK;
  if (!provider_ || Count() == 0) {
    result = direction == fdNext ? frEOF : direction == fdPrior ? frBOF : frError;
  } else if (direction == fdNext) {
    if (MoveCursor(1)) result = frEOF;
  } else if (direction == fdPrior) {
    if (MoveCursor(-1)) result = frBOF;
  } else if (cursor_ < 0 || cursor_ >= Count()) {
    result = frError;
  }
  if (result == frOK) {
    TodsRecordBuffer& record = TodsRecordBuffer::Of(buffer);
    // The key comes from cursor_, while the values come from ProviderIndex, which is 0 for a
    // single-object provider.
    record.Key = provider_->KeyOf(cursor_);
    record.Flag = bpCurrent;
    ReadValues(buffer, ProviderIndex());
    // Calculated fields are computed after the data values, so they can use them.
    ComputeCalcFields(buffer);
  } else if (result == frError && check_errors) {
    // An error becomes an exception only when check_errors is set; otherwise frError is returned.
    throw EDatabaseError(Format(kInternalError, {AnsiString("no records")}));
  }
  return result;
}

// Calculated and lookup fields are read from the calculated-field area; data fields are read from
// the buffer's values.
bool TObjDataSet::FetchFieldValue(TField* field, void* destination) {
  TRecordBuffer buffer = ValueBuffer();
  if (buffer == nullptr) return false;
  if (field->FieldKind() != fkData) return ReadCalcFieldValue(buffer, field, destination);
  // An empty set still reads the buffer while inserting, since the new record lives only there.
  if (!provider_ || (Count() == 0 && CurrentMode() != dsInsert)) return false;
  const TvpUniValue* value = ValueNamed(buffer, field->FieldName());
  if (value == nullptr || value->IsNull()) return false;
  // A null destination only asks whether the field has a value.
  if (destination != nullptr) ToNative(field, *value, destination);
  return true;
}

void TObjDataSet::CheckWritable(TField* field) const {
  // A read-only field may still be written while calculated fields are being computed.
  if (!WritableMode(CurrentMode())) RaiseDataSetError(dbtext::kNotEditing, this);
  if (field->ReadOnly() && CurrentMode() != dsCalcFields && CurrentMode() != dsInternalCalc)
    RaiseDataSetError(Format(dbtext::kFieldReadOnly, {field->DisplayName()}), this);
}

void TObjDataSet::NoteModified(const AnsiString& name) {
  // Names are kept lower-cased and without duplicates, in the order of their first write;
  // WriteBack writes them in that order.
  const AnsiString lower = AnsiLowerCase(name);
  if (std::find(modified_.begin(), modified_.end(), lower) == modified_.end()) modified_.push_back(lower);
}

void TObjDataSet::PutFieldValue(TField* field, const void* source) {
  CheckWritable(field);
  TRecordBuffer buffer = ValueBuffer();
  if (buffer == nullptr) RaiseDataSetError(dbtext::kNotEditing, this);
  // Calculated fields go only into the calculated-field area and are never noted for write-back.
  if (field->FieldKind() != fkData) {
    WriteCalcFieldValue(buffer, field, source);
    NotifyFieldWritten(field);
    return;
  }
  TvpUniValue* value = ValueNamed(buffer, field->FieldName());
  if (value == nullptr) RaiseDataSetError(Format(dbtext::kFieldNotFound, {field->FieldName()}), this);
  // A null source makes the value null.
  if (source == nullptr) {
    value->Clear();
  } else if (IsBlobFieldType(field->DataType())) {
    // Blob bytes come only through a blob stream being written back.
    TMemoryStream bytes;
    // Any other non-null source for a blob leaves the value loaded from the empty stream.
    if (source == blob_written_) {
      const std::string_view data = blob_written_->Bytes();
      if (!data.empty()) bytes.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    }
    value->LoadFromStream(bytes);
  } else {
    FromNative(field, source, *value);
  }
  NoteModified(field->FieldName());
  // Without the edit buffer, each field written during an edit goes into the object at once; an
  // insert still waits for StoreRecord.
  if (!use_edit_buffer_ && CurrentMode() == dsEdit) WriteBack(buffer);
  NotifyFieldWritten(field);
}

void TObjDataSet::WriteBack(TRecordBuffer buffer) {
  // Picks the provider index to write to. An insert adds a record before the one whose key the
  // buffer holds, or appends it when there is none. An edit finds its record again by key.
  int target = ProviderIndex();
  const bool inserting = CurrentMode() == dsInsert;
  if (inserting) {
    if (!provider_->IsList()) throw ERSError(Format(kInternalError, {AnsiString("unable to insert data")}));
    // The new record goes before the record it was started on, or last.
    int before = -1;
    if (ReadBookmarkFlag(buffer) == bpInserted) before = RecordIndexOfKey(KeyOf(buffer));
    // A negative result from InsertRecord counts as the last record.
    target = provider_->InsertRecord(before);
    if (target < 0) target = Count() - 1;
    cursor_ = target;
  } else if (CurrentMode() == dsEdit) {
    const int index = RecordIndexOfKey(KeyOf(buffer));
    if (index < 0) RaiseDataSetError(dbtext::kRecordNotFound, this);
    // Only list providers move the cursor onto the edited record; for a single object the target
    // stays 0.
    if (provider_->IsList()) target = cursor_ = index;
  }
  // The names are copied and cleared before any write, so a write that throws leaves no names for
  // the next post.
  const std::vector<AnsiString> written = modified_;
  modified_.clear();
  if (!written.empty()) {
    // The buffer shows what the object holds, whether or not every value went in.
    TScopeExit reread([&] { ReadValues(buffer, target); });
    for (const AnsiString& name : written) {
      const TvpUniValue* value = ValueNamed(buffer, name);
      if (value != nullptr) provider_->SetFieldValue(name, target, *value);
    }
  }
  // An edit always notifies, even with nothing written; an insert always notifies too.
  if (CurrentMode() == dsEdit || !written.empty() || inserting) {
    AnsiString list;
    // The names are joined with ';', so {"name", "age"} becomes "name;age".
    for (const AnsiString& name : written) list += (list.empty() ? "" : ";") + name;
    provider_->NotifyChange(inserting ? ckInserted : ckEdited, list, target);
  }
}

void TObjDataSet::StoreRecord() {
  // The base runs first; only then is the current buffer written.
  TDataSet::StoreRecord();
  TRecordBuffer buffer = CurrentBuffer();
  if (buffer == nullptr) RaiseDataSetError(dbtext::kNotEditing, this);
  changed_ = true;
  // posting_ is true for the rest of this call and false afterwards.
  TScopedValue<bool> posting(posting_, true, false);
  // Without the edit buffer, the fields of an edit were already written by PutFieldValue.
  if (use_edit_buffer_ || CurrentMode() == dsInsert) WriteBack(buffer);
}

// Drops the noted names, so a later WriteBack writes none of them.
void TObjDataSet::AbandonEdit() { modified_.clear(); }

void TObjDataSet::AppendBuffer(TRecordBuffer buffer, bool append) {
  changed_ = true;
  // An append parks the cursor after the last record before the write-back.
  if (append) cursor_ = Count();
  WriteBack(buffer);
}

void TObjDataSet::RemoveRecord() {
  changed_ = true;
  // changed_ is set even when there is nothing to delete.
  if (Count() == 0) return;
  TRecordBuffer buffer = CurrentBuffer();
  // A current record's buffer is found again by key, so the record shown is the one deleted, even
  // when cursor_ points elsewhere.
  if (buffer != nullptr && ReadBookmarkFlag(buffer) == bpCurrent) {
    const int index = RecordIndexOfKey(KeyOf(buffer));
    if (index < 0) RaiseDataSetError(dbtext::kRecordNotFound, this);
    cursor_ = index;
  }
  if (cursor_ < 0 || cursor_ >= Count()) RaiseDataSetError(dbtext::kRecordNotFound, this);
  provider_->DeleteRecord(cursor_);
  provider_->NotifyChange(ckDeleted, "", cursor_);
  // Clamps the cursor after the delete. With 3 records, deleting index 2 leaves 2 records and
  // cursor 2, which parks at the end.
  MoveCursor(0);
}

std::unique_ptr<TStream> TObjDataSet::OpenBlobStream(TField* field, TBlobAccessMode mode) {
  if (dynamic_cast<TBlobField*>(field) == nullptr)
    RaiseDataSetError(Format("Field '%s' is not a blob field", {field->DisplayName()}), this);
  // Write access needs an editing mode and a writable field.
  if (mode != bmRead) CheckWritable(field);
  // A bmWrite stream starts empty and already marked as modified, so freeing it writes its bytes,
  // zero bytes included.
  auto stream = std::make_unique<TodsBlobStream>(this, field, mode == bmWrite);
  if (mode != bmWrite) {
    TRecordBuffer buffer = ValueBuffer();
    const TvpUniValue* value = buffer == nullptr ? nullptr : ValueNamed(buffer, field->FieldName());
    if (value != nullptr && !value->IsNull()) {
      const std::string_view raw = value->RawData();
      // The base Write is used so that the pre-fill does not mark the stream modified.
      stream->TMemoryStream::Write(raw.data(), static_cast<int64_t>(raw.size()));
      // The reader starts at the first byte.
      stream->SetPosition(0);
    }
  }
  return stream;
}

// ---- Locate and Lookup -----------------------------------------------------------------------

int TObjDataSet::Search(const AnsiString& key_fields, const Variant& key_values, TFindOptions options) {
  // Checks every record in order and returns the first whose key fields all match.
  const std::vector<AnsiString> names = SplitNames(key_fields);
  if (names.empty() || !provider_) return -1;
  const bool partial = options.Contains(fiPartialKey);
  const bool no_case = options.Contains(fiCaseInsensitive);
  std::vector<std::unique_ptr<TvpUniValue>> keys, scratch;
  for (size_t i = 0; i < names.size(); ++i) {
    // A partial key is always compared as text; otherwise the key takes its field's definition
    // type.
    const TFieldType type = partial ? ftString : DefType(names[i]);
    auto key = std::make_unique<TvpUniValue>(false, false);
    key->SetDataType(type);
    // An array of values is indexed from its lower bound: with the bound 1, name i takes element i
    // + 1.
    const Variant& v = key_values.IsArray() ? key_values[static_cast<int>(i) + VarArrayLowBound(key_values, 1)]
                                            : key_values;
    key->SetAsVariant(v);
    // A null key stays null and is not lower-cased.
    if (partial && no_case && !key->IsNull()) key->SetAsString(AnsiLowerCase(key->AsString()));
    keys.push_back(std::move(key));
    scratch.push_back(std::make_unique<TvpUniValue>(false, false));
    scratch.back()->SetDataType(DefType(names[i]));
  }
  // Count() is re-read on each step, since GetFieldValue may reach into the objects.
  for (int index = 0; index < Count(); ++index) {
    bool match = true;
    for (size_t i = 0; i < names.size() && match; ++i) {
      scratch[i]->Clear();
      provider_->GetFieldValue(names[i], index, *scratch[i]);
      if (partial) {
        const AnsiString text = no_case ? AnsiLowerCase(scratch[i]->AsString()) : scratch[i]->AsString();
        // A prefix match: the key "ab" matches "abc", and with fiCaseInsensitive both sides are
        // lower-cased first.
        match = text.starts_with(keys[i]->AsString());
      } else {
        // Whole-value comparison; the second argument is true when the search is case-sensitive.
        match = scratch[i]->Compare(*keys[i], !no_case, true) == 0;
      }
    }
    if (match) return index;
  }
  return -1;
}

bool TObjDataSet::FindByValues(const AnsiString& field_names, const Variant& values, TFindOptions options) {
  // A pending edit is settled before the search, so the search reads what the objects hold.
  SettlePendingEdit();
  const int index = Search(field_names, values, options);
  if (index < 0) return false;
  // The scroll events surround only the move; a failed search fires neither.
  FireBeforeScroll();
  cursor_ = index;
  // The buffers are refilled around the found record, with the exact and center flags.
  ResyncBuffers({rmExact, rmCenter});
  FireAfterScroll();
  return true;
}

Variant TObjDataSet::ReadByValues(const AnsiString& key_fields, const Variant& key_values,
                                  const AnsiString& result_fields) {
  // The empty options give an exact, case-sensitive match.
  const int index = Search(key_fields, key_values, {});
  // No match gives Null.
  if (index < 0) return Null();
  const std::vector<AnsiString> names = SplitNames(result_fields);
  // A list with no ';' gives a single value; "a;" gives an array of one element.
  if (result_fields.find(';') == AnsiString::npos) {
    TvpUniValue value(false, false);
    value.SetDataType(DefType(result_fields));
    provider_->GetFieldValue(result_fields, index, value);
    return value.AsVariant();
  }
  // The array is 0-based and holds one element per name, in list order.
  Variant result = VarArrayCreate(0, static_cast<int>(names.size()) - 1);
  for (size_t i = 0; i < names.size(); ++i) {
    TvpUniValue value(false, false);
    value.SetDataType(DefType(names[i]));
    provider_->GetFieldValue(names[i], index, value);
    result[static_cast<int>(i)] = value.AsVariant();
  }
  return result;
}

// Registered as the unit loads, so that a stored form names them by class.
namespace {
// Runs during static initialization; the bool only exists to make the call happen.
const bool kRsOdsClassesRegistered = RegisterClasses({&TObjDataSet::StaticClassInfo()});
}  // namespace
