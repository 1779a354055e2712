// The TField family: typed access, text, null and the checks every write passes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "toolkit/core/classes.h"
#include "toolkit/core/text.h"
#include "toolkit/db/db.h"

namespace {

// Read and write typed values in record buffers through memcpy, which puts no alignment or
// aliasing demand on the byte buffer.
template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// A reading as a 32-bit integer: rounded half to even, ERangeError beyond 32 bits.
int RoundToInt32(double value) {
  // The range is checked on the rounded value, so 2147483647.4 passes while 2147483647.6, rounding
  // to 2147483648, raises. A NaN fails both comparisons and raises too.
  const double rounded = std::nearbyint(value);
  if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
    throw ERangeError("Range check error");
  return static_cast<int>(PasRound(value));
}

}  // namespace

// ---- TField ---------------------------------------------------------------------

TField::TField(TComponent* owner) : TField(owner, ftUnknown) {}

TField::TField(TComponent* owner, TFieldType type) : TComponent(owner), data_type_(type) {}

// When BeforeDestruction has run, it has already cleared data_set_, so this check finds nothing
// left to remove.
TField::~TField() {
  if (data_set_ != nullptr) data_set_->RemoveField(this);
  data_set_ = nullptr;
}

void TField::BeforeDestruction() {
  if (data_set_ != nullptr) data_set_->RemoveField(this);
  data_set_ = nullptr;
  TComponent::BeforeDestruction();
}

// All checks run before the field leaves its old data set, so a refused move leaves it attached
// where it was. Both data sets must be closed, and the new one must not already hold a field of
// this name.
void TField::SetDataSet(TDataSet* data_set) {
  if (data_set == data_set_) return;
  if (data_set_ != nullptr) data_set_->RequireClosed();
  if (data_set != nullptr) {
    data_set->RequireClosed();
    if (!field_name_.empty() && data_set->FieldNamedOrNil(field_name_) != nullptr)
      RaiseDataSetError(Format(dbtext::kDuplicateFieldName, {DisplayName()}), data_set);
  }
  if (data_set_ != nullptr) data_set_->RemoveField(this);
  data_set_ = data_set;
  if (data_set_ != nullptr) data_set_->AddField(this);
}

void TField::SetFieldName(const AnsiString& name) {
  // A rename that differs only in case, e.g. "id" to "ID", needs no lookup. Any other name must
  // not belong to a different field of the data set.
  if (data_set_ != nullptr && !AnsiSameText(name, field_name_)) {
    TField* other = data_set_->FieldNamedOrNil(name);
    if (other != nullptr && other != this) RaiseDataSetError(Format(dbtext::kDuplicateFieldName, {name}), data_set_);
  }
  field_name_ = name;
}

// The kind can change only while the data set is closed.
void TField::SetFieldKind(TFieldKind kind) {
  if (data_set_ != nullptr) data_set_->RequireClosed();
  field_kind_ = kind;
}

// Returns the position in the data set's field list, or -1 when the field has no data set.
int TField::Index() const {
  if (data_set_ == nullptr) return -1;
  const auto& list = data_set_->fields_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TField::SetIndex(int index) {
  if (data_set_ == nullptr) return;
  auto& list = data_set_->fields_;
  const int from = Index();
  // The index is clamped against the full list before removal, so the top index is the end after
  // the erase. With three fields, SetIndex(10) becomes 2 and moves the field last.
  index = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
  list.erase(list.begin() + from);
  list.insert(list.begin() + index, this);
}

void TField::SetSize(int size) {
  if (data_set_ != nullptr) data_set_->RequireClosed();
  // Negative sizes are stored as 0.
  size_ = std::max(0, size);
}

// Returns false without an active data set or when the field is read-only; otherwise the data set
// decides.
bool TField::CanModify() const {
  if (read_only_ || data_set_ == nullptr || !data_set_->QueryActive()) return false;
  return data_set_->QueryCanModify();
}

bool TField::IsValidChar(char) const { return true; }

void TField::AccessError(const char* type_name) const {
  RaiseDataSetError(Format(dbtext::kFieldAccess, {DisplayName(), AnsiString(type_name)}));
}

void TField::RangeError(double value, double min, double max) const {
  RaiseDataSetError(Format(dbtext::kFieldRange, {value, DisplayName(), min, max}));
}

// The base accessors raise kFieldAccess naming the requested type. Each subclass overrides the
// ones its storage supports.
AnsiString TField::GetStringValue() const { AccessError("String"); }
void TField::SetStringValue(const AnsiString&) { AccessError("String"); }
int TField::GetIntegerValue() const { AccessError("Integer"); }
void TField::SetIntegerValue(int) { AccessError("Integer"); }
int64_t TField::GetLargeintValue() const { AccessError("LargeInt"); }
void TField::SetLargeintValue(int64_t) { AccessError("LargeInt"); }
double TField::GetFloatValue() const { AccessError("Float"); }
void TField::SetFloatValue(double) { AccessError("Float"); }
// By default Currency and BCD go through the float accessors: GetBCDValue calls GetCurrencyValue,
// which calls GetFloatValue. A class that supports floats therefore gets both.
Currency TField::GetCurrencyValue() const { return Currency::FromDouble(GetFloatValue()); }
void TField::SetCurrencyValue(Currency value) { SetFloatValue(value.ToDouble()); }
bool TField::GetBooleanValue() const { AccessError("Boolean"); }
void TField::SetBooleanValue(bool) { AccessError("Boolean"); }
TDateTime TField::GetDateTimeValue() const { AccessError("DateTime"); }
void TField::SetDateTimeValue(TDateTime) { AccessError("DateTime"); }
TSQLTimeStamp TField::GetSQLTimeStampValue() const { AccessError("SQLTimeStamp"); }
void TField::SetSQLTimeStampValue(const TSQLTimeStamp&) { AccessError("SQLTimeStamp"); }
TBcd TField::GetBCDValue() const { return CurrToBCD(GetCurrencyValue()); }
void TField::SetBCDValue(const TBcd& value) { SetCurrencyValue(BCDToCurr(value)); }
Variant TField::GetVariantValue() const { AccessError("Variant"); }
void TField::SetVariantValue(const Variant&) { AccessError("Variant"); }

// A null buffer only asks whether a value exists, without copying it.
bool TField::HoldsNull() const { return !GetData(nullptr); }

void TField::ClearValue() { SetData(nullptr); }

// An OnGetText handler replaces GetText entirely. The handler takes a non-const field, hence the
// cast.
AnsiString TField::FormatForDisplay(bool display_text) const {
  if (OnGetText) {
    AnsiString text;
    OnGetText(const_cast<TField*>(this), text, display_text);
    return text;
  }
  return GetText(display_text);
}

// An OnSetText handler likewise replaces SetTextValue.
void TField::AcceptText(const AnsiString& text) {
  if (OnSetText)
    OnSetText(this, text);
  else
    SetTextValue(text);
}

// display_text is ignored here. Numeric and date subclasses use it to choose between display and
// edit formats.
AnsiString TField::GetText(bool) const { return GetStringValue(); }

void TField::SetTextValue(const AnsiString& text) { SetStringValue(text); }

bool TField::GetData(void* buffer, bool native) const {
  if (data_set_ == nullptr) RaiseDataSetError(Format(dbtext::kNoDataSet, {DisplayName()}));
  // While OnValidate runs, reads come from the pending buffer rather than from the data set.
  if (validating_) {
    // OnValidate sees the value about to be written.
    if (value_buffer_ == nullptr) return false;
    if (buffer != nullptr) {
      // If the reader asks for the layout the writer used, bytes are copied with that layout's
      // size. Otherwise ConvertValue translates, e.g. a date written as a TDateTime double and
      // read natively becomes an int32 day number.
      if (native == value_native_)
        std::memcpy(buffer, value_buffer_,
                    static_cast<size_t>(native ? NativeByteSize() : ValueByteSize()));
      else
        TDataSet::ConvertValue(this, value_buffer_, buffer, native);
    }
    return true;
  }
  return data_set_->FetchFieldValueNative(const_cast<TField*>(this), buffer, native);
}

// Checks the data set's mode, then lets OnValidate see and possibly refuse the value, and only
// then stores it.
void TField::SetData(const void* buffer, bool native) {
  if (data_set_ == nullptr) RaiseDataSetError(Format(dbtext::kNoDataSet, {DisplayName()}));
  switch (data_set_->CurrentMode()) {
    // In calculation mode data fields are refused, so only the other field kinds can be written.
    case dsCalcFields:
      if (field_kind_ == fkData) RaiseDataSetError(Format(dbtext::kFieldReadOnly, {DisplayName()}), data_set_);
      break;
    // During edit or insert, read-only, calculated and lookup fields are refused.
    case dsEdit:
    case dsInsert:
      if (read_only_ || field_kind_ == fkCalculated || field_kind_ == fkLookup)
        RaiseDataSetError(Format(dbtext::kFieldReadOnly, {DisplayName()}), data_set_);
      break;
    // Key, filter and new-value modes accept writes to any field kind, and every other mode raises
    // kNotEditing.
    case dsSetKey:
    case dsFilter:
    case dsNewValue:
      break;
    default:
      RaiseDataSetError(dbtext::kNotEditing, data_set_);
  }
  Validate(buffer, native);
  data_set_->PutFieldValueNative(this, buffer, native);
}

// validating_ stops reentry when the handler itself writes the field. The scoped values hold
// validating_ and value_buffer_ while the handler runs, with false and nullptr given as the values
// they return to. value_native_ is read by GetData only while validating.
void TField::Validate(const void* buffer, bool native) {
  if (!OnValidate || validating_) return;
  TScopedValue<bool> validating(validating_, true, false);
  TScopedValue<const void*> value(value_buffer_, buffer, nullptr);
  value_native_ = native;
  OnValidate(this);
}

// Nothing happens without an active data set. The event carries the address of a local pointer to
// this field.
void TField::FocusControl() {
  if (data_set_ == nullptr || !data_set_->QueryActive()) return;
  TField* field = this;
  TEventInfo info;
  info.focus_field = &field;
  data_set_->BroadcastEvent(deFocusControl, info);
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

// ---- TStringField -------------------------------------------------------------------

TStringField::TStringField(TComponent* owner) : TField(owner, ftString) { SetSize(20); }

// Reads Size bytes plus a terminator into a zeroed buffer; the value ends at its first NUL.
bool TStringField::GetValue(AnsiString& value) const {
  // A report asks every cell's value: a field of ordinary size is read into
  // the stack rather than into memory allocated for each value.
  constexpr size_t kOnStack = 256;
  char on_stack[kOnStack];
  std::vector<char> allocated;
  const size_t bytes = static_cast<size_t>(Size()) + 1;
  char* buffer = on_stack;
  if (bytes > kOnStack) {
    allocated.resize(bytes);
    buffer = allocated.data();
  }
  std::memset(buffer, 0, bytes);
  if (!GetData(buffer)) return false;
  // Forces a terminator even if the data set filled every byte, so a full-length value still ends
  // inside the buffer.
  buffer[bytes - 1] = '\0';
  AnsiString raw(buffer);
  // With Transliterate set, the data set converts the text using the read direction (false);
  // SetStringValue uses true.
  if (Transliterate() && DataSet() != nullptr)
    DataSet()->TranslateText(raw, value, false);
  else
    value = std::move(raw);
  // Trailing blanks are removed for FixedChar, so "ab  " reads as "ab".
  if (FixedChar()) value = TrimRight(value);
  return true;
}

AnsiString TStringField::GetStringValue() const {
  AnsiString value;
  return GetValue(value) ? value : AnsiString();
}

void TStringField::SetStringValue(const AnsiString& value) {
  // Longer text is cut at Size characters, as the field cannot hold more.
  AnsiString text = value.substr(0, std::min(value.find('\0'), static_cast<size_t>(Size())));
  if (Transliterate() && DataSet() != nullptr) {
    AnsiString translated;
    DataSet()->TranslateText(text, translated, true);
    // Translation can change the length, so the result is cut to Size again.
    text = translated.substr(0, static_cast<size_t>(Size()));
  }
  // The buffer is zero-filled to Size+1 bytes, so shorter text is followed by NULs up to the
  // field's size.
  std::vector<char> buffer(static_cast<size_t>(Size()) + 1, '\0');
  std::memcpy(buffer.data(), text.data(), text.size());
  SetData(buffer.data());
}

// The numeric accessors go through the text, e.g. a stored "42" reads as integer 42, and writing
// 42 stores "42".
int TStringField::GetIntegerValue() const { return StrToInt(GetStringValue()); }
void TStringField::SetIntegerValue(int value) { SetStringValue(IntToStr(value)); }
int64_t TStringField::GetLargeintValue() const { return StrToInt64(GetStringValue()); }
void TStringField::SetLargeintValue(int64_t value) { SetStringValue(IntToStr(value)); }
double TStringField::GetFloatValue() const { return StrToFloat(GetStringValue()); }
void TStringField::SetFloatValue(double value) { SetStringValue(FloatToStr(value)); }

// Returns true only when the text starts with T, t, Y or y, e.g. "yes" or "True". An empty or null
// value reads false.
bool TStringField::GetBooleanValue() const {
  const AnsiString s = GetStringValue();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

// Writes "T" or "F", both of which GetBooleanValue reads back correctly.
void TStringField::SetBooleanValue(bool value) { SetStringValue(value ? "T" : "F"); }
TDateTime TStringField::GetDateTimeValue() const { return StrToDateTime(GetStringValue()); }
void TStringField::SetDateTimeValue(TDateTime value) { SetStringValue(DateTimeToStr(value)); }

Variant TStringField::GetVariantValue() const {
  AnsiString value;
  return GetValue(value) ? Variant(value) : Null();
}

// A clear variant sets null; any other variant is stored through its text.
void TStringField::SetVariantValue(const Variant& value) {
  if (VarIsClear(value))
    ClearValue();
  else
    SetStringValue(value.AsString());
}

// ---- TNumericField -------------------------------------------------------------------

TNumericField::TNumericField(TComponent* owner, TFieldType type) : TField(owner, type) {
  SetAlignment(taRightJustify);
}

// Accepts digits and signs only; float and BCD fields add their own separators.
bool TNumericField::IsValidChar(char c) const { return (c >= '0' && c <= '9') || c == '+' || c == '-'; }

const AnsiString& TNumericField::FormatFor(bool display_text) const {
  // Display text always uses the display format. Edit text uses the edit format, or the display
  // format when no edit format is set.
  return display_text || edit_format_.empty() ? display_format_ : edit_format_;
}

// ---- TIntegerField and its kin ---------------------------------------------------------

TIntegerField::TIntegerField(TComponent* owner)
    : TIntegerField(owner, ftInteger, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()) {}

// min_range_ and max_range_ hold the storage type's limits, e.g. -32768..32767 for TSmallintField
// and 0..65535 for TWordField.
TIntegerField::TIntegerField(TComponent* owner, TFieldType type, int64_t min_range, int64_t max_range)
    : TNumericField(owner, type), min_range_(min_range), max_range_(max_range) {}

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner, ftSmallint, -32768, 32767) {}
TWordField::TWordField(TComponent* owner) : TIntegerField(owner, ftWord, 0, 65535) {}
TAutoIncField::TAutoIncField(TComponent* owner)
    : TIntegerField(owner, ftAutoInc, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()) {}

// Smallint and Word are stored in two bytes, the other integer types in four.
int TIntegerField::ValueByteSize() const { return DataType() == ftSmallint || DataType() == ftWord ? 2 : 4; }

bool TIntegerField::GetValue(int& value) const {
  // A zeroed four-byte buffer covers both widths. Word is read unsigned, so 0xFFFF reads as 65535,
  // not -1.
  uint8_t buffer[4] = {};
  if (!GetData(buffer)) return false;
  switch (DataType()) {
    case ftSmallint: value = Load<int16_t>(buffer); break;
    case ftWord: value = Load<uint16_t>(buffer); break;
    default: value = Load<int32_t>(buffer); break;
  }
  return true;
}

// When min_value_ and max_value_ are both zero, only the type's limits apply; otherwise the two
// ranges are intersected. A Smallint with limits 0..100000 accepts 0..32767, so 40000 raises a
// range error.
void TIntegerField::CheckRange(int64_t value) const {
  int64_t low = min_range_, high = max_range_;
  if (min_value_ != 0 || max_value_ != 0) {
    low = std::max<int64_t>(low, min_value_);
    high = std::min<int64_t>(high, max_value_);
  }
  if (value < low || value > high)
    RangeError(static_cast<double>(value), static_cast<double>(low), static_cast<double>(high));
}

AnsiString TIntegerField::GetStringValue() const {
  int value;
  return GetValue(value) ? IntToStr(value) : AnsiString();
}

// Empty text sets null. Text that parses to a number outside 32 bits is an invalid integer. Within
// 32 bits, SetIntegerValue applies the range, so "70000" on a Smallint raises a range error
// instead.
void TIntegerField::SetStringValue(const AnsiString& value) {
  if (value.empty()) {
    ClearValue();
    return;
  }
  int64_t n;
  if (!TryStrToInt64(value, n) || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    RaiseDataSetError(Format(dbtext::kInvalidInteger, {value, DisplayName()}));
  SetIntegerValue(static_cast<int>(n));
}

// A null value reads as 0; only GetValue tells null apart from zero.
int TIntegerField::GetIntegerValue() const {
  int value;
  return GetValue(value) ? value : 0;
}

void TIntegerField::SetIntegerValue(int value) {
  // The range check comes before the narrowing casts, so no value wraps when stored in two bytes.
  CheckRange(value);
  uint8_t buffer[4] = {};
  switch (DataType()) {
    case ftSmallint: Store(buffer, static_cast<int16_t>(value)); break;
    case ftWord: Store(buffer, static_cast<uint16_t>(value)); break;
    default: Store(buffer, static_cast<int32_t>(value)); break;
  }
  SetData(buffer);
}

int64_t TIntegerField::GetLargeintValue() const { return GetIntegerValue(); }

// Checked as 64 bits before narrowing, so 5000000000 raises a range error rather than wrapping.
void TIntegerField::SetLargeintValue(int64_t value) {
  CheckRange(value);
  SetIntegerValue(static_cast<int>(value));
}

double TIntegerField::GetFloatValue() const { return GetIntegerValue(); }

// Infinite and NaN input is an invalid float. The rounded value is tested against the type's
// limits, then SetIntegerValue adds the user limits: on a Word, 65535.4 stores 65535, while
// 65535.6 rounds to 65536 and raises.
void TIntegerField::SetFloatValue(double value) {
  if (!std::isfinite(value)) RaiseDataSetError(Format(dbtext::kInvalidFloat, {FloatToStr(value), DisplayName()}));
  const double rounded = std::nearbyint(value);
  if (rounded < static_cast<double>(min_range_) || rounded > static_cast<double>(max_range_))
    RangeError(value, static_cast<double>(min_range_), static_cast<double>(max_range_));
  SetIntegerValue(static_cast<int>(PasRound(value)));
}

// The variant's type follows the storage: smallint, word, or a plain integer.
Variant TIntegerField::GetVariantValue() const {
  int value;
  if (!GetValue(value)) return Null();
  switch (DataType()) {
    case ftSmallint: return Variant::FromSmallint(static_cast<int16_t>(value));
    case ftWord: return Variant::FromWord(static_cast<uint16_t>(value));
    default: return Variant(value);
  }
}

void TIntegerField::SetVariantValue(const Variant& value) {
  if (VarIsClear(value))
    ClearValue();
  else
    SetLargeintValue(value.AsInt64());
}

// Without a format the value shows as plain digits; with a format it goes through FormatFloat.
AnsiString TIntegerField::GetText(bool display_text) const {
  int value;
  if (!GetValue(value)) return {};
  const AnsiString& format = FormatFor(display_text);
  return format.empty() ? IntToStr(value) : FormatFloat(format, value);
}

// ---- TLargeintField -------------------------------------------------------------------

TLargeintField::TLargeintField(TComponent* owner) : TNumericField(owner, ftLargeint) {}

// Stored in eight bytes, with no narrower layout.
bool TLargeintField::GetValue(int64_t& value) const {
  uint8_t buffer[8] = {};
  if (!GetData(buffer)) return false;
  value = Load<int64_t>(buffer);
  return true;
}

AnsiString TLargeintField::GetStringValue() const {
  int64_t value;
  return GetValue(value) ? IntToStr(value) : AnsiString();
}

// Empty text sets null. Any text that parses as a 64-bit number goes on to the limit check in
// SetLargeintValue.
void TLargeintField::SetStringValue(const AnsiString& value) {
  if (value.empty()) {
    ClearValue();
    return;
  }
  int64_t n;
  if (!TryStrToInt64(value, n)) RaiseDataSetError(Format(dbtext::kInvalidInteger, {value, DisplayName()}));
  SetLargeintValue(n);
}

// Values beyond 32 bits raise ERangeError rather than being truncated.
int TLargeintField::GetIntegerValue() const { return RoundToInt32(static_cast<double>(GetLargeintValue())); }

void TLargeintField::SetIntegerValue(int value) { SetLargeintValue(value); }

int64_t TLargeintField::GetLargeintValue() const {
  int64_t value;
  return GetValue(value) ? value : 0;
}

// Only the user limits apply, since the storage spans every 64-bit value; both limits at zero
// means no limit.
void TLargeintField::SetLargeintValue(int64_t value) {
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_))
    RangeError(static_cast<double>(value), static_cast<double>(min_value_), static_cast<double>(max_value_));
  uint8_t buffer[8];
  Store(buffer, value);
  SetData(buffer);
}

double TLargeintField::GetFloatValue() const { return static_cast<double>(GetLargeintValue()); }

// 9.2e18 is just under the 64-bit maximum, so PasRound only sees values that fit.
void TLargeintField::SetFloatValue(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
    RaiseDataSetError(Format(dbtext::kInvalidFloat, {FloatToStr(value), DisplayName()}));
  SetLargeintValue(PasRound(value));
}

Variant TLargeintField::GetVariantValue() const {
  int64_t value;
  return GetValue(value) ? Variant(static_cast<long long>(value)) : Null();
}

void TLargeintField::SetVariantValue(const Variant& value) {
  if (VarIsClear(value))
    ClearValue();
  else
    SetLargeintValue(value.AsInt64());
}

AnsiString TLargeintField::GetText(bool display_text) const {
  int64_t value;
  if (!GetValue(value)) return {};
  const AnsiString& format = FormatFor(display_text);
  // With a format, the value passes through a double, which holds integers exactly only up to
  // 2^53.
  return format.empty() ? IntToStr(value) : FormatFloat(format, static_cast<double>(value));
}

// ---- TFloatField -----------------------------------------------------------------------

TFloatField::TFloatField(TComponent* owner) : TFloatField(owner, ftFloat) {}

TFloatField::TFloatField(TComponent* owner, TFieldType type) : TNumericField(owner, type) {}

// A float field with the currency flag set; the flag changes only how GetText formats.
TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) { SetCurrency(true); }

// Precision is kept within 2..15 significant digits.
void TFloatField::SetPrecision(int value) { precision_ = std::clamp(value, 2, 15); }

// Adds the locale's decimal separator and the exponent letters.
bool TFloatField::IsValidChar(char c) const {
  return TNumericField::IsValidChar(c) || c == FormatSettings().DecimalSeparator || c == 'E' || c == 'e';
}

bool TFloatField::GetValue(double& value) const {
  uint8_t buffer[8] = {};
  if (!GetData(buffer)) return false;
  value = Load<double>(buffer);
  return true;
}

AnsiString TFloatField::GetStringValue() const {
  double value;
  return GetValue(value) ? FloatToStr(value) : AnsiString();
}

void TFloatField::SetStringValue(const AnsiString& value) {
  if (value.empty()) {
    ClearValue();
    return;
  }
  double d;
  if (!TryStrToFloat(value, d)) RaiseDataSetError(Format(dbtext::kInvalidFloat, {value, DisplayName()}));
  SetFloatValue(d);
}

// Rounds through RoundToInt32, which raises beyond 32 bits.
int TFloatField::GetIntegerValue() const { return RoundToInt32(GetFloatValue()); }

void TFloatField::SetIntegerValue(int value) { SetFloatValue(value); }

// Non-finite or out-of-range readings raise instead of reaching PasRound.
int64_t TFloatField::GetLargeintValue() const {
  const double v = GetFloatValue();
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) throw ERangeError("Range check error");
  return PasRound(v);
}

double TFloatField::GetFloatValue() const {
  double value;
  return GetValue(value) ? value : 0.0;
}

// min_value_ and max_value_ both at zero means no limit.
void TFloatField::SetFloatValue(double value) {
  if ((min_value_ != 0 || max_value_ != 0) && (value < min_value_ || value > max_value_))
    RangeError(value, min_value_, max_value_);
  uint8_t buffer[8];
  Store(buffer, value);
  SetData(buffer);
}

Variant TFloatField::GetVariantValue() const {
  double value;
  return GetValue(value) ? Variant(value) : Null();
}

void TFloatField::SetVariantValue(const Variant& value) {
  if (VarIsClear(value))
    ClearValue();
  else
    SetFloatValue(value.AsDouble());
}

// A format takes priority. A currency field uses currency style for display text and fixed
// notation for edit text, both with the locale's currency decimals. Any other field uses general
// format with precision_ significant digits.
AnsiString TFloatField::GetText(bool display_text) const {
  double value;
  if (!GetValue(value)) return {};
  const AnsiString& format = FormatFor(display_text);
  if (!format.empty()) return FormatFloat(format, value);
  if (currency_)
    return FloatToStrF(value, display_text ? ffCurrency : ffFixed, precision_, FormatSettings().CurrencyDecimals);
  return FloatToStrF(value, ffGeneral, precision_, 0);
}

// ---- TBCDField ------------------------------------------------------------------------

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner, ftBCD) { SetSize(4); }

// Adds the decimal separator but no exponent letters.
bool TBCDField::IsValidChar(char c) const {
  return TNumericField::IsValidChar(c) || c == FormatSettings().DecimalSeparator;
}

// Reads the value layout, a 64-bit Currency scaled integer. The data set stores a TBcd, which
// ConvertValue translates.
bool TBCDField::GetValue(Currency& value) const {
  uint8_t buffer[8] = {};
  if (!GetData(buffer, false)) return false;
  value = Currency::FromScaled(Load<int64_t>(buffer));
  return true;
}

AnsiString TBCDField::GetStringValue() const {
  Currency value;
  return GetValue(value) ? CurrToStr(value) : AnsiString();
}

void TBCDField::SetStringValue(const AnsiString& value) {
  if (value.empty()) {
    ClearValue();
    return;
  }
  // By digits into the scaled integer: a double would lose the last digits
  // of the range's ends.
  Currency currency;
  if (TryStrToCurr(value, currency)) {
    SetCurrencyValue(currency);
    return;
  }
  double d;
  if (!TryStrToFloat(value, d)) RaiseDataSetError(Format(dbtext::kInvalidFloat, {value, DisplayName()}));
  SetFloatValue(d);  // a number past the currency range, refused there
}

int TBCDField::GetIntegerValue() const { return RoundToInt32(GetFloatValue()); }

// The scaled integer is built in 64 bits, so 7 becomes scaled 70000, i.e. 7.0000, with no overflow
// for any int.
void TBCDField::SetIntegerValue(int value) { SetCurrencyValue(Currency::FromScaled(int64_t{value} * 10000)); }

double TBCDField::GetFloatValue() const { return GetCurrencyValue().ToDouble(); }

void TBCDField::SetFloatValue(double value) { SetCurrencyValue(Currency::FromDouble(value)); }

Currency TBCDField::GetCurrencyValue() const {
  Currency value;
  return GetValue(value) ? value : Currency{};
}

// Both limits at zero means none; otherwise the value must lie within them.
void TBCDField::SetCurrencyValue(Currency value) {
  if ((min_value_.Scaled != 0 || max_value_.Scaled != 0) && (value < min_value_ || value > max_value_))
    RangeError(value.ToDouble(), min_value_.ToDouble(), max_value_.ToDouble());
  uint8_t buffer[8];
  Store(buffer, value.Scaled);
  // Written in value layout; the data set gets its TBcd through ConvertValue, which may raise
  // EOverflow.
  SetData(buffer, false);
}

// Reads the native TBcd directly, with no Currency step. An empty TBcd stands for null.
TBcd TBCDField::GetBCDValue() const {
  TBcd bcd;
  return GetData(&bcd, true) ? bcd : TBcd{};
}

void TBCDField::SetBCDValue(const TBcd& value) { SetCurrencyValue(BCDToCurr(value)); }

Variant TBCDField::GetVariantValue() const {
  Currency value;
  return GetValue(value) ? Variant(value) : Null();
}

void TBCDField::SetVariantValue(const Variant& value) {
  if (VarIsClear(value))
    ClearValue();
  else
    SetCurrencyValue(value.AsCurrency());
}

// A format or the currency flag goes through a double. Otherwise CurrToStr prints the exact
// four-decimal value.
AnsiString TBCDField::GetText(bool display_text) const {
  Currency value;
  if (!GetValue(value)) return {};
  const AnsiString& format = FormatFor(display_text);
  if (!format.empty()) return FormatFloat(format, value.ToDouble());
  if (currency_)
    return FloatToStrF(value.ToDouble(), display_text ? ffCurrency : ffFixed, 15, FormatSettings().CurrencyDecimals);
  return CurrToStr(value);
}

// ---- TBooleanField ---------------------------------------------------------------------

TBooleanField::TBooleanField(TComponent* owner) : TField(owner, ftBoolean) {}

// Parses "true;false" text. "Yes;No" gives Yes and No, "Yes" alone leaves the false text empty,
// and an empty string restores True and False.
void TBooleanField::SetDisplayValues(const AnsiString& value) {
  display_values_ = value;
  if (value.empty()) {
    true_text_ = "True";
    false_text_ = "False";
    return;
  }
  const size_t semicolon = value.find(';');
  true_text_ = value.substr(0, semicolon);
  false_text_ = semicolon == AnsiString::npos ? AnsiString() : value.substr(semicolon + 1);
}

// The width is the character length of the longer of the two texts.
int TBooleanField::DefaultDisplayWidth() const {
  return static_cast<int>(std::max(true_text_.size(), false_text_.size()));
}

// Stored in two bytes; any nonzero value reads as true.
bool TBooleanField::GetValue(bool& value) const {
  uint8_t buffer[2] = {};
  if (!GetData(buffer)) return false;
  value = Load<uint16_t>(buffer) != 0;
  return true;
}

AnsiString TBooleanField::GetStringValue() const {
  bool value;
  if (!GetValue(value)) return {};
  return value ? true_text_ : false_text_;
}

// With texts "On" and "Off", input "o" matches the false text first and stores false. Input "on"
// is not a prefix of "Off", so it stores true. Text longer than both, such as "onn", raises
// kInvalidBool.
void TBooleanField::SetStringValue(const AnsiString& value) {
  if (value.empty()) {
    // An empty text means the value whose text is empty, or null.
    if (false_text_.empty())
      SetBooleanValue(false);
    else if (true_text_.empty())
      SetBooleanValue(true);
    else
      ClearValue();
    return;
  }
  // A leading part of either text is enough ("T", "fal"), without regard to case.
  if (AnsiSameText(value, false_text_.substr(0, value.size())))
    SetBooleanValue(false);
  else if (AnsiSameText(value, true_text_.substr(0, value.size())))
    SetBooleanValue(true);
  else
    RaiseDataSetError(Format(dbtext::kInvalidBool, {value, DisplayName()}));
}

// A null value reads as false.
bool TBooleanField::GetBooleanValue() const {
  bool value;
  return GetValue(value) && value;
}

// True is stored with all bits set; GetValue accepts any nonzero value.
void TBooleanField::SetBooleanValue(bool value) {
  uint8_t buffer[2];
  Store<uint16_t>(buffer, value ? 0xFFFF : 0);
  SetData(buffer);
}

Variant TBooleanField::GetVariantValue() const {
  bool value;
  return GetValue(value) ? Variant(value) : Null();
}

void TBooleanField::SetVariantValue(const Variant& value) {
  if (VarIsClear(value))
    ClearValue();
  else
    SetBooleanValue(value.AsBoolean());
}

// ---- TDateTimeField and its kin --------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* owner) : TDateTimeField(owner, ftDateTime) {}
TDateTimeField::TDateTimeField(TComponent* owner, TFieldType type) : TField(owner, type) {}
TDateField::TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}

// Date and Time are stored natively as 4-byte integers and DateTime as an 8-byte millisecond
// count; see ConvertValue.
int TDateTimeField::NativeByteSize() const { return DataType() == ftDateTime ? 8 : 4; }

// Reads the value layout, a TDateTime double, whatever the native layout is.
bool TDateTimeField::GetValue(TDateTime& value) const {
  uint8_t buffer[8] = {};
  if (!GetData(buffer, false)) return false;
  value = Load<double>(buffer);
  return true;
}

// The display format applies only to display text. Edit text, or display text without a format,
// uses the locale's short date or long time format, or "c" for date and time together.
AnsiString TDateTimeField::GetText(bool display_text) const {
  TDateTime value;
  if (!GetValue(value)) return {};
  AnsiString format;
  if (display_text && !display_format_.empty())
    format = display_format_;
  else if (DataType() == ftDate)
    format = FormatSettings().ShortDateFormat;
  else if (DataType() == ftTime)
    format = FormatSettings().LongTimeFormat;
  else
    format = "c";
  return FormatDateTime(format, value);
}

// The string value is the edit text.
AnsiString TDateTimeField::GetStringValue() const { return GetText(false); }

void TDateTimeField::SetStringValue(const AnsiString& value) {
  if (value.empty()) {
    ClearValue();
    return;
  }
  // Each type parses with its own parser, then stores the result through SetDateTimeValue.
  switch (DataType()) {
    case ftDate: SetDateTimeValue(StrToDate(value)); break;
    case ftTime: SetDateTimeValue(StrToTime(value)); break;
    default: SetDateTimeValue(StrToDateTime(value)); break;
  }
}

// The float is the TDateTime number itself: days in the integer part and the time of day in the
// fraction.
double TDateTimeField::GetFloatValue() const { return GetDateTimeValue(); }
void TDateTimeField::SetFloatValue(double value) { SetDateTimeValue(value); }

// A null value reads as 0.0.
TDateTime TDateTimeField::GetDateTimeValue() const {
  TDateTime value;
  return GetValue(value) ? value : 0.0;
}

void TDateTimeField::SetDateTimeValue(TDateTime value) {
  uint8_t buffer[8];
  Store(buffer, value);
  SetData(buffer, false);
}

TSQLTimeStamp TDateTimeField::GetSQLTimeStampValue() const {
  TDateTime value;
  return GetValue(value) ? DateTimeToSQLTimeStamp(value) : TSQLTimeStamp{};
}

void TDateTimeField::SetSQLTimeStampValue(const TSQLTimeStamp& value) {
  SetDateTimeValue(SQLTimeStampToDateTime(value));
}

Variant TDateTimeField::GetVariantValue() const {
  TDateTime value;
  return GetValue(value) ? Variant::FromDate(value) : Null();
}

void TDateTimeField::SetVariantValue(const Variant& value) {
  if (VarIsClear(value))
    ClearValue();
  else
    SetDateTimeValue(value.AsDateTime());
}

// ---- TSQLTimeStampField ---------------------------------------------------------------

TSQLTimeStampField::TSQLTimeStampField(TComponent* owner) : TField(owner, ftTimeStamp) {}

// Reads the stamp structure as stored, with no conversion.
bool TSQLTimeStampField::GetValue(TSQLTimeStamp& value) const { return GetData(&value); }

// Conversion to text goes through SQLTimeStampToDateTime, so an invalid stored stamp raises
// EConvertError here.
AnsiString TSQLTimeStampField::GetStringValue() const {
  TSQLTimeStamp value;
  return GetValue(value) ? FormatDateTime("c", SQLTimeStampToDateTime(value)) : AnsiString();
}

void TSQLTimeStampField::SetStringValue(const AnsiString& value) {
  if (value.empty())
    ClearValue();
  else
    SetDateTimeValue(StrToDateTime(value));
}

double TSQLTimeStampField::GetFloatValue() const { return GetDateTimeValue(); }
void TSQLTimeStampField::SetFloatValue(double value) { SetDateTimeValue(value); }

TDateTime TSQLTimeStampField::GetDateTimeValue() const {
  TSQLTimeStamp value;
  return GetValue(value) ? SQLTimeStampToDateTime(value) : 0.0;
}

// The value is split into stamp fields, then checked and stored by SetSQLTimeStampValue.
void TSQLTimeStampField::SetDateTimeValue(TDateTime value) { SetSQLTimeStampValue(DateTimeToSQLTimeStamp(value)); }

TSQLTimeStamp TSQLTimeStampField::GetSQLTimeStampValue() const {
  TSQLTimeStamp value;
  return GetValue(value) ? value : TSQLTimeStamp{};
}

void TSQLTimeStampField::SetSQLTimeStampValue(const TSQLTimeStamp& value) {
  SQLTimeStampToDateTime(value);  // refuses an impossible stamp before it is stored
  SetData(&value);
}

Variant TSQLTimeStampField::GetVariantValue() const {
  TSQLTimeStamp value;
  return GetValue(value) ? Variant::FromDate(SQLTimeStampToDateTime(value)) : Null();
}

void TSQLTimeStampField::SetVariantValue(const Variant& value) {
  if (VarIsClear(value))
    ClearValue();
  else
    SetDateTimeValue(value.AsDateTime());
}

// ---- binary fields ---------------------------------------------------------------------

TBinaryField::TBinaryField(TComponent* owner, TFieldType type) : TField(owner, type) { SetSize(16); }
TBytesField::TBytesField(TComponent* owner) : TBinaryField(owner, ftBytes) {}
TVarBytesField::TVarBytesField(TComponent* owner) : TBinaryField(owner, ftVarBytes) {}

// ftVarBytes keeps a two-byte length before the data, capped at Size. ftBytes always yields
// exactly Size bytes. The buffer is ValueByteSize bytes, at least one.
bool TBinaryField::GetValue(std::string& bytes) const {
  std::vector<char> buffer(static_cast<size_t>(std::max(ValueByteSize(), 1)), '\0');
  if (!GetData(buffer.data())) return false;
  if (DataType() == ftVarBytes) {
    const size_t length = std::min<size_t>(Load<uint16_t>(buffer.data()), static_cast<size_t>(Size()));
    bytes.assign(buffer.data() + 2, length);
  } else {
    bytes.assign(buffer.data(), static_cast<size_t>(Size()));
  }
  return true;
}

AnsiString TBinaryField::GetStringValue() const {
  std::string bytes;
  return GetValue(bytes) ? bytes : AnsiString();
}

// Text longer than Size is cut. For VarBytes with Size 4, "ab" is stored as the length 2 in two
// bytes followed by 'a' and 'b'. For Bytes, the zero fill pads short values out to Size.
void TBinaryField::SetStringValue(const AnsiString& value) {
  std::vector<char> buffer(static_cast<size_t>(std::max(ValueByteSize(), 1)), '\0');
  const size_t length = std::min(value.size(), static_cast<size_t>(Size()));
  if (DataType() == ftVarBytes) {
    Store(buffer.data(), static_cast<uint16_t>(length));
    std::memcpy(buffer.data() + 2, value.data(), length);
  } else {
    std::memcpy(buffer.data(), value.data(), length);
  }
  SetData(buffer.data());
}

Variant TBinaryField::GetVariantValue() const {
  std::string bytes;
  if (!GetValue(bytes)) return Null();
  // A zero-length value gives an array with bounds 0..-1.
  Variant array = VarArrayCreate(0, static_cast<int>(bytes.size()) - 1);
  for (size_t i = 0; i < bytes.size(); ++i)
    array[static_cast<int>(i)] = Variant::FromByte(static_cast<uint8_t>(bytes[i]));
  return array;
}

// Accepts a string as raw bytes, or a one-dimensional array of numbers each within 0..255.
// Anything else raises kInvalidVarBytes.
void TBinaryField::SetVariantValue(const Variant& value) {
  if (VarIsClear(value)) {
    ClearValue();
    return;
  }
  if (VarIsStr(value)) {
    SetStringValue(value.AsString());
    return;
  }
  if (!value.IsArray() || VarArrayDimCount(value) != 1) RaiseDataSetError(dbtext::kInvalidVarBytes);
  std::string bytes;
  for (int i = value.LowBound(); i <= value.HighBound(); ++i) {
    const Variant& item = value[i];
    if (!VarIsNumeric(item)) RaiseDataSetError(dbtext::kInvalidVarBytes);
    const int64_t b = item.AsInt64();
    if (b < 0 || b > 255) RaiseDataSetError(dbtext::kInvalidVarBytes);
    bytes.push_back(static_cast<char>(b));
  }
  SetStringValue(bytes);
}

// Shows placeholder text, never the bytes themselves.
AnsiString TBinaryField::GetText(bool) const { return DataType() == ftVarBytes ? "(VarBytes)" : "(Bytes)"; }

void TBinaryField::SetTextValue(const AnsiString& text) { SetStringValue(text); }

// ---- blob fields -----------------------------------------------------------------------

TBlobField::TBlobField(TComponent* owner) : TBlobField(owner, ftBlob) {}
TBlobField::TBlobField(TComponent* owner, TFieldType type) : TField(owner, type) {}
TMemoField::TMemoField(TComponent* owner) : TBlobField(owner, ftMemo) {}
TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}

// A non-blob type is ignored, and the current type stays.
void TBlobField::SetBlobType(TFieldType type) {
  if (IsBlobFieldType(type)) SetDataType(type);
}

// A read stream needs only a data set. A write stream also needs an editing-type mode and a field
// that is not read-only. A data set that returns no stream raises kNoBlobStream.
std::unique_ptr<TStream> TBlobField::OpenStream(TBlobAccessMode mode) const {
  if (DataSet() == nullptr) RaiseDataSetError(Format(dbtext::kNoDataSet, {DisplayName()}));
  if (mode != bmRead) {
    const TDataSetMode m = DataSet()->CurrentMode();
    if (m != dsEdit && m != dsInsert && m != dsSetKey && m != dsCalcFields && m != dsFilter && m != dsNewValue)
      RaiseDataSetError(dbtext::kNotEditing, DataSet());
    if (ReadOnly()) RaiseDataSetError(Format(dbtext::kFieldReadOnly, {DisplayName()}), DataSet());
  }
  std::unique_ptr<TStream> stream = DataSet()->OpenBlobStream(const_cast<TBlobField*>(this), mode);
  if (!stream) RaiseDataSetError(Format(dbtext::kNoBlobStream, {DisplayName()}), DataSet());
  return stream;
}

// Returns 0 with no data set or no current record buffer; otherwise a read stream is opened just
// to ask its size.
int64_t TBlobField::BlobSize() const {
  if (DataSet() == nullptr || DataSet()->CurrentBuffer() == nullptr) return 0;
  return OpenStream(bmRead)->Size();
}

// Copies the whole blob from its start into stream, at stream's current position.
void TBlobField::SaveToStream(TStream& stream) const {
  std::unique_ptr<TStream> blob = OpenStream(bmRead);
  blob->SetPosition(0);
  const int64_t size = blob->Size();
  if (size > 0) stream.CopyFrom(*blob, size);
}

// The blob is emptied first, then filled from stream's current position to its end.
void TBlobField::LoadFromStream(TStream& stream) {
  std::unique_ptr<TStream> blob = OpenStream(bmWrite);
  blob->SetSize(0);
  const int64_t remaining = stream.Size() - stream.Position();
  if (remaining > 0) blob->CopyFrom(stream, remaining);
}

// Returns empty text when there is no value buffer, instead of raising in OpenStream.
AnsiString TBlobField::GetStringValue() const {
  if (DataSet() == nullptr || DataSet()->ValueBuffer() == nullptr) return {};
  std::unique_ptr<TStream> blob = OpenStream(bmRead);
  const int64_t size = blob->Size();
  AnsiString text(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  blob->SetPosition(0);
  if (size > 0) blob->ReadBuffer(text.data(), size);
  return text;
}

// Truncating first means an empty value leaves a zero-length blob.
void TBlobField::SetStringValue(const AnsiString& value) {
  std::unique_ptr<TStream> blob = OpenStream(bmWrite);
  blob->SetSize(0);
  if (!value.empty()) blob->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
}

Variant TBlobField::GetVariantValue() const {
  if (HoldsNull()) return Null();
  return Variant(GetStringValue());
}

void TBlobField::SetVariantValue(const Variant& value) {
  if (VarIsClear(value))
    ClearValue();
  else
    SetStringValue(value.AsString());
}

// Having no data set or no value buffer counts as null.
bool TBlobField::HoldsNull() const {
  if (DataSet() == nullptr || DataSet()->ValueBuffer() == nullptr) return true;
  return !GetData(nullptr);
}

// Clearing writes an empty blob through a stream rather than calling SetData(nullptr).
void TBlobField::ClearValue() { SetStringValue({}); }

// Shows the type name in parentheses, upper case when a value is held: a memo shows "(Memo)" when
// null and "(MEMO)" otherwise.
AnsiString TBlobField::GetText(bool) const {
  AnsiString name = FieldTypeName(DataType());
  name = HoldsNull() ? name : UpperCase(name);
  return "(" + name + ")";
}
