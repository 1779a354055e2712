/*
 * Holds one database value whose field type can change, as raw bytes read and written through an
 * accessor object picked by that type. TvpUniValue owns the bytes, an optional variant holder, the
 * current field type and the accessor. Its As getters and SetAs setters forward to the accessor,
 * which decodes or encodes the bytes through the value's RawData and WriteRaw. SetDataType swaps
 * the accessor from the type table and, when conversion is on, carries the old content into the
 * new form. Setters call PrepareType first, so an untyped or auto-typed value takes the setter's
 * type. The value also streams itself as a "Data" property, and it assigns to and from fields and
 * other values.
 */
#include "grid/rs_db.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "toolkit/core/filer.h"
#include "toolkit/core/text.h"
#include "toolkit/core/typinfo.h"

namespace {

// The name the access errors give the value.
constexpr const char* kValueName = "UniValue";
// Message texts for conversion and stream errors; the ones holding %s are filled by Format with
// the text that was refused.
constexpr const char* kInvalidBcd = "Invalid BCD value";
constexpr const char* kInvalidBcdText = "'%s' is not a valid BCD value";
constexpr const char* kInvalidFloatText = "'%s' is not a valid floating point value";
constexpr const char* kInvalidPropertyValue = "Invalid property value";

// ---- raw bytes ------------------------------------------------------------------

// A scalar from the front of the raw bytes. Fewer bytes than the scalar needs
// (a buffer that came from elsewhere) read as zero-padded, never past the end.
template <class T>
T ReadScalar(std::string_view raw) {
  // Value-initialised, so any bytes a short buffer does not cover stay zero; a 2-byte buffer read
  // as int32_t fills only the first two of its four bytes.
  T value{};
  // An empty buffer copies nothing, so the result is zero.
  std::memcpy(&value, raw.data(), std::min(raw.size(), sizeof(T)));
  return value;
}

// The characters before the terminator; a buffer without one ends the text.
AnsiString CharsOf(std::string_view raw) {
  // find gives npos when no terminator is present, and substr(0, npos) keeps the whole buffer.
  const size_t end = raw.find('\0');
  return AnsiString(raw.substr(0, end));
}

// Reads the bytes as UTF-16 code units up to the first zero unit. The integer halving drops an odd
// trailing byte, so 7 bytes give 3 units.
std::u16string UnitsOf(std::string_view raw) {
  std::u16string units(raw.size() / 2, u'\0');
  // The bytes are copied into the string's own storage, so the source buffer needs no char16_t
  // alignment; the empty check skips the copy when there are no units.
  if (!units.empty()) std::memcpy(units.data(), raw.data(), units.size() * 2);
  const size_t end = units.find(u'\0');
  if (end != std::u16string::npos) units.resize(end);
  return units;
}

// ---- integer ranges ------------------------------------------------------------------

// A 64-bit number that has to become a 32-bit one. Cutting it down would store
// a different number silently, so an out-of-range number is refused.
int CheckedInt32(int64_t value) {
  // Worked case: 2147483648 is above the int maximum, so it throws with the number, the value name
  // and both limits in the message; 2147483647 passes unchanged.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    throw EDatabaseError(Format(dbtext::kFieldRange, {static_cast<double>(value), kValueName,
                                                      static_cast<double>(std::numeric_limits<int>::min()),
                                                      static_cast<double>(std::numeric_limits<int>::max())}));
  return static_cast<int>(value);
}

// Currency to an integer, halves to even, exactly (no detour through double).
int64_t RoundCurrency(Currency value) {
  // Scaled holds the amount times 10000. C++ division truncates toward zero, so for -2.5 (Scaled
  // -25000) q is -2 and r is -5000.
  int64_t q = value.Scaled / 10000;
  const int64_t r = value.Scaled % 10000;
  const int64_t a = r < 0 ? -r : r;
  // Anything above a half rounds away from zero. An exact half moves only an odd quotient: 2.5
  // gives 2 and 3.5 gives 4, -2.5 stays -2, and -3.5 (q -3, r -5000) goes to -4.
  if (a > 5000 || (a == 5000 && q % 2 != 0)) q += r < 0 ? -1 : 1;
  return q;
}

// ---- decimal text and BCD -------------------------------------------------------------

int BcdDigit(const TBcd& bcd, int i) { return (i % 2 == 0) ? (bcd.Fraction[i / 2] >> 4) : (bcd.Fraction[i / 2] & 0x0F); }

// The toolkit's BCD routines read at most 32 digits; a record claiming more, or
// holding a nibble that is no digit, is refused rather than misread.
void CheckBcd(const TBcd& bcd) {
  // The low six bits of SignSpecialPlaces count the digits after the point, and the top bit is the
  // sign; TextToBcd writes them the same way.
  const int places = bcd.SignSpecialPlaces & 0x3F;
  // A record is refused if it claims more places than stored digits, or more than 32 digits.
  if (bcd.Precision > 32 || places > bcd.Precision) throw EConvertError(kInvalidBcd);
  // Only the first Precision nibbles are checked. These are the only ones BcdDigits decodes.
  for (int i = 0; i < bcd.Precision; ++i)
    if (BcdDigit(bcd, i) > 9) throw EConvertError(kInvalidBcd);
}

// A number as sign, digits and the count of digits after the point.
struct Decimal {
  // This flag can be set even for a zero. The writers (TextToBcd, DecimalText) drop the sign when
  // every digit is zero.
  bool negative = false;
  std::string digits;  // '0'..'9', at least one
  // Counts how many trailing characters of digits lie after the point, so digits "1234" with
  // places 2 means 12.34.
  int places = 0;
};

// Accepts an optional sign, then digits with at most one locale decimal separator, after trimming
// surrounding blanks. It takes no exponent and no group separators. It returns false instead of
// throwing, so each caller chooses its own error text.
bool TryScanDecimal(const AnsiString& text, const TFormatSettings& fs, Decimal& out) {
  const AnsiString s = Trim(text);
  size_t i = 0;
  // Reset first so that nothing from an earlier use of out carries over into this scan.
  out = Decimal{};
  // A lone sign such as "-" scans no digits and is refused at the empty check below.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) out.negative = s[i++] == '-';
  bool point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      out.digits += s[i];
      if (point) ++out.places;
    } else if (s[i] == fs.DecimalSeparator && !point) {
      point = true;
    } else {
      // Any other character refuses the whole text, including blanks inside it and a sign that is
      // not at the front.
      return false;
    }
  }
  // This also refuses a text that is only the separator, since the point adds no digit.
  if (out.digits.empty()) return false;
  // Leading zeros of the integer part and trailing zeros of the fraction say nothing.
  while (out.places > 0 && out.digits.back() == '0') {
    out.digits.pop_back();
    --out.places;
  }
  // This keeps at least one digit before the point: 0075 with places 1 becomes 75 (7.5). For ".5",
  // digits "5" with places 1 is left alone.
  while (out.digits.size() > static_cast<size_t>(out.places) + 1 && out.digits.front() == '0')
    out.digits.erase(out.digits.begin());
  return true;
}

// Packs two digits into each Fraction byte, the first digit in the high nibble, and sets Precision
// to the count of significant digits.
TBcd TextToBcd(const AnsiString& text, const TFormatSettings& fs) {
  Decimal d;
  // More than 32 digits is refused, the same limit CheckBcd applies when a record is read back.
  if (!TryScanDecimal(text, fs, d) || d.digits.size() > 32) throw EConvertError(Format(kInvalidBcdText, {text}));
  TBcd bcd;
  bcd.Precision = static_cast<uint8_t>(d.digits.size());
  // A zero such as "-0.0" scans to the digit 0 and gets no sign bit, so the record never holds a
  // negative zero.
  const bool zero = d.digits.find_first_not_of('0') == std::string::npos;
  // places is never more than the digit count, which is at most 32, so it fits the six low bits
  // next to the sign bit.
  bcd.SignSpecialPlaces = static_cast<uint8_t>((d.negative && !zero ? 0x80 : 0) | d.places);
  for (size_t i = 0; i < d.digits.size(); ++i) {
    const uint8_t v = static_cast<uint8_t>(d.digits[i] - '0');
    // An even position overwrites the byte with its digit in the high nibble, and an odd position
    // ORs its digit into the low nibble: digits 1234 give the bytes 0x12 and 0x34.
    bcd.Fraction[i / 2] = static_cast<uint8_t>(i % 2 == 0 ? v << 4 : bcd.Fraction[i / 2] | v);
  }
  return bcd;
}

// Digits, sign and point of a checked record; '.' stands for the point.
Decimal BcdDigits(const TBcd& bcd) {
  // Checked first, so a malformed record throws before any digit is decoded.
  CheckBcd(bcd);
  Decimal d;
  d.places = bcd.SignSpecialPlaces & 0x3F;
  for (int i = 0; i < bcd.Precision; ++i) d.digits += static_cast<char>('0' + BcdDigit(bcd, i));
  while (d.digits.size() < static_cast<size_t>(d.places) + 1) d.digits.insert(d.digits.begin(), '0');
  d.negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  return d;
}

// Takes the Decimal by value because it trims its own copy. It prints the integer digits, and adds
// the separator and fraction only while places remain: digits 12500 with places 3 become 12.5.
AnsiString DecimalText(Decimal d, char separator) {
  while (d.places > 0 && d.digits.back() == '0') {
    d.digits.pop_back();
    --d.places;
  }
  while (d.digits.size() > static_cast<size_t>(d.places) + 1 && d.digits.front() == '0')
    d.digits.erase(d.digits.begin());
  // An all-zero value prints with no minus, so a zero marked negative reads as "0".
  const bool zero = d.digits.find_first_not_of('0') == std::string::npos;
  AnsiString out = d.negative && !zero ? "-" : "";
  out += d.digits.substr(0, d.digits.size() - static_cast<size_t>(d.places));
  if (d.places > 0) out += separator + d.digits.substr(d.digits.size() - static_cast<size_t>(d.places));
  return out;
}

// Uses the current locale's separator, which is also the one TextToBcd is given by its callers
// here, so the text reads back the same way.
AnsiString BcdToText(const TBcd& bcd) { return DecimalText(BcdDigits(bcd), FormatSettings().DecimalSeparator); }

// Written with '.' and parsed with the invariant settings, so the locale's separator cannot affect
// the conversion.
double BcdToDouble(const TBcd& bcd) {
  return StrToFloat(DecimalText(BcdDigits(bcd), '.'), TFormatSettings::Invariant());
}

// The record reported for a null value, made from a zero Currency.
TBcd ZeroBcd() { return CurrToBCD(Currency{}); }

// Currency text with the locale's decimal separator; digits beyond the fourth
// decimal round half to even.
Currency TextToCurrency(const AnsiString& text) {
  Decimal d;
  if (!TryScanDecimal(text, FormatSettings(), d)) throw EConvertError(Format(kInvalidFloatText, {text}));
  // Pads to at least four places, so "1.5" becomes digits 15000 with places 4.
  std::string digits = d.digits;
  int places = d.places;
  while (places < 4) {
    digits += '0';
    ++places;
  }
  // kept holds every digit up to the fourth place and rest holds those past it: "1.23456" gives
  // kept 12345 and rest 6.
  const std::string kept = digits.substr(0, digits.size() - static_cast<size_t>(places - 4));
  const std::string rest = digits.substr(kept.size());
  // The amount is built unsigned and tested against the int64 maximum before each multiply. The
  // sign is applied only at the end, so both signs share one magnitude limit.
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t scaled = 0;
  for (char c : kept) {
    const uint64_t v = static_cast<uint64_t>(c - '0');
    // scaled*10+v would pass kLimit exactly when scaled is above (kLimit-v)/10 under integer
    // division.
    if (scaled > (kLimit - v) / 10) throw EConvertError(Format(kInvalidFloatText, {text}));
    scaled = scaled * 10 + v;
  }
  if (!rest.empty()) {
    // Above half means the first dropped digit is over 5, or is 5 with any nonzero digit after it.
    // "0.00005" is an exact half, so it rounds to even and stays 0, while "0.00015" rounds up to
    // 0.0002.
    const bool above_half = rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string::npos);
    const bool half = rest[0] == '5' && !above_half;
    if (above_half || (half && scaled % 2 != 0)) {
      // Rounding up from the maximum would leave the int64 range, so that text is refused.
      if (scaled == kLimit) throw EConvertError(Format(kInvalidFloatText, {text}));
      ++scaled;
    }
  }
  // Negation stays in range because scaled never exceeds the int64 maximum.
  const int64_t s = static_cast<int64_t>(scaled);
  return Currency::FromScaled(d.negative ? -s : s);
}

// ---- time stamps ---------------------------------------------------------------------

AnsiString TimeStampText(const TSQLTimeStamp& stamp) { return FormatDateTime("c", SQLTimeStampToDateTime(stamp)); }

// ---- byte arrays ------------------------------------------------------------------

// The bytes of a one-dimensional array of byte elements.
std::string BytesOfArray(const Variant& value) {
  // Anything but a one-dimensional array is refused, and so is any element whose type is not
  // varByte; a varInteger element holding 5 is refused even though it would fit a byte.
  if (!value.IsArray() || VarArrayDimCount(value) != 1) throw EDatabaseError(dbtext::kInvalidVarBytes);
  std::string bytes;
  // Both bounds are inclusive, and the array need not start at 0.
  for (int i = value.LowBound(); i <= value.HighBound(); ++i) {
    const Variant& item = value[i];
    if (item.VarType() != varByte) throw EDatabaseError(dbtext::kInvalidVarBytes);
    bytes.push_back(static_cast<char>(item.AsInteger()));
  }
  return bytes;
}

// ---- stream items ----------------------------------------------------------------

// What a reader of a component stream does with a value of the wrong kind.
[[noreturn]] void BadItem() { throw EReadError(kInvalidPropertyValue); }

// Accepts both integer kinds and returns the full 64 bits. Narrowing is left to the accessor's
// setter, for example TvpIntegerAccessor::SetAsLargeInt checks the range.
int64_t ItemInteger(const TvpDataItem& item) {
  if (item.Kind != dkInteger && item.Kind != dkInt64) BadItem();
  return item.Int;
}

// Date items are floats already and integer items are widened, so float and date values can load
// from any numeric item.
double ItemFloat(const TvpDataItem& item) {
  switch (item.Kind) {
    case dkFloat:
    case dkDate: return item.Float;
    case dkInteger:
    case dkInt64: return static_cast<double>(item.Int);
    default: BadItem();
  }
}

// Returns a reference into the item, so it is valid only while the item lives.
const AnsiString& ItemString(const TvpDataItem& item) {
  if (item.Kind != dkString) BadItem();
  return item.Text;
}

// Wide text, or 1251 text widened.
std::u16string ItemWide(const TvpDataItem& item) {
  return item.Kind == dkWideString ? item.Wide : AnsiToWide(ItemString(item));
}

// Only a boolean item is accepted; any nonzero Int is true, matching the 1 or 0 the writers store.
bool ItemBoolean(const TvpDataItem& item) {
  if (item.Kind != dkBoolean) BadItem();
  return item.Int != 0;
}

// A currency item carries the scaled amount in Int. An integer item is in whole units and is
// multiplied by 10000 once the product is known to fit, so 5 becomes Scaled 50000.
Currency ItemCurrency(const TvpDataItem& item) {
  switch (item.Kind) {
    case dkCurrency: return Currency::FromScaled(item.Int);
    case dkInteger:
    case dkInt64:
      if (item.Int > std::numeric_limits<int64_t>::max() / 10000 || item.Int < std::numeric_limits<int64_t>::min() / 10000)
        BadItem();
      return Currency::FromScaled(item.Int * 10000);
    // A float item goes through Currency::FromDouble.
    case dkFloat: return Currency::FromDouble(item.Float);
    default: BadItem();
  }
}

// Every field is reset before the kind is set, so the writer keeps nothing from an earlier item.
void PutItem(TvpDataItem* writer, TvpDataKind kind) {
  *writer = TvpDataItem{};
  writer->Kind = kind;
}

// The "Data" of one kind: read takes the reader's item, write fills the writer's.
template <class Read, class Write>
bool StreamAs(TvpDataKind kind, const TvpDataItem* reader, TvpDataItem* writer, Read read, Write write) {
  // A non-null reader means loading: the item goes to read and the writer is not touched.
  // Otherwise the writer is reset to kind and write fills its one field. The result is true either
  // way, which tells DeclareExtraProperties that there is data to write.
  if (reader != nullptr) {
    read(*reader);
  } else {
    PutItem(writer, kind);
    write(*writer);
  }
  return true;
}

// Maps a difference to -1, 0 or 1. A NaN difference is neither below nor above zero, so it gives
// 0.
int CompareSign(double difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

template <class T>
int Order(T a, T b) {
  // Uses only operator<, so it works for bool too, with false ordered before true.
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// ---- reflection -------------------------------------------------------------------

namespace {

// The factory that the type table stores. It allocates an accessor of class C bound to the value,
// and SetDataType takes ownership of the pointer in accessor_.
template <class C>
TvpValueAccessor* Make(TvpUniValue& value) {
  return new C(value);
}

}  // namespace

// ---- class descriptors -------------------------------------------------------------

#define KIV7_VP_CLASS_INFO(Name, Parent)                                                 \
  const TClassInfo& Name::StaticClassInfo() {                                            \
    static const TClassInfo info(kClassOf<Name>, #Name, &Parent::StaticClassInfo());    \
    return info;                                                                         \
  }

// Each line defines StaticClassInfo for one accessor class and links it under its parent, so every
// chain leads up to TPersistent.
KIV7_VP_CLASS_INFO(TvpValueAccessor, TPersistent)
KIV7_VP_CLASS_INFO(TvpStringAccessor, TvpValueAccessor)
KIV7_VP_CLASS_INFO(TvpWideStringAccessor, TvpValueAccessor)
KIV7_VP_CLASS_INFO(TvpNumericAccessor, TvpValueAccessor)
KIV7_VP_CLASS_INFO(TvpIntegerAccessor, TvpNumericAccessor)
KIV7_VP_CLASS_INFO(TvpLargeIntAccessor, TvpValueAccessor)
KIV7_VP_CLASS_INFO(TvpFloatAccessor, TvpValueAccessor)
KIV7_VP_CLASS_INFO(TvpBoolAccessor, TvpValueAccessor)
KIV7_VP_CLASS_INFO(TvpDateTimeAccessor, TvpValueAccessor)
KIV7_VP_CLASS_INFO(TvpSQLTimeStampAccessor, TvpValueAccessor)
KIV7_VP_CLASS_INFO(TvpBinaryAccessor, TvpValueAccessor)
KIV7_VP_CLASS_INFO(TvpBCDAccessor, TvpValueAccessor)
KIV7_VP_CLASS_INFO(TvpFMTBCDAccessor, TvpValueAccessor)
KIV7_VP_CLASS_INFO(TvpBlobAccessor, TvpValueAccessor)
KIV7_VP_CLASS_INFO(TvpVariantAccessor, TvpValueAccessor)

#undef KIV7_VP_CLASS_INFO

const TClassInfo& TvpUniValue::StaticClassInfo() {
  // Describes TvpUniValue to the reflection system. DataType is stored only when StoreDataType
  // allows it and the type is not ftUnknown. IsNull and AsString are published but not stored; the
  // content is streamed through the "Data" property that DeclareExtraProperties defines.
  static const TClassInfo info(kClassOf<TvpUniValue>, "TvpUniValue", &TPersistent::StaticClassInfo(),
                               [](TPublisher<TvpUniValue>& p) {
                                 p.Ordinal("DataType", FieldTypeInfo(), &TvpUniValue::DataType,
                                           &TvpUniValue::SetDataType)
                                     .StoredWhen([](const TPersistent& o) {
                                       const auto& v = static_cast<const TvpUniValue&>(o);
                                       return v.StoreDataType() && v.DataType() != ftUnknown;
                                     });
                                 p.Boolean("IsNull", &TvpUniValue::IsNull, &TvpUniValue::SetIsNull).NotStored();
                                 p.String("AsString", &TvpUniValue::AsString, &TvpUniValue::SetAsString)
                                     .NotStored();
                               });
  return info;
}

// ---- the type table -----------------------------------------------------------------

TvpAccessorFactory AccessorClassOfType(TFieldType type) {
  // Indexed by the numeric value of the field type, so the entries must follow the enumeration's
  // order as the trailing comments list it. ftCurrency maps to the float accessor and ftBCD to the
  // currency-backed BCD one.
  static const TvpAccessorFactory kTable[kFieldTypeCount] = {
      Make<TvpVariantAccessor>,       // ftUnknown
      Make<TvpStringAccessor>,        // ftString
      Make<TvpIntegerAccessor>,       // ftSmallint
      Make<TvpIntegerAccessor>,       // ftInteger
      Make<TvpIntegerAccessor>,       // ftWord
      Make<TvpBoolAccessor>,          // ftBoolean
      Make<TvpFloatAccessor>,         // ftFloat
      Make<TvpFloatAccessor>,         // ftCurrency
      Make<TvpBCDAccessor>,           // ftBCD
      Make<TvpDateTimeAccessor>,      // ftDate
      Make<TvpDateTimeAccessor>,      // ftTime
      Make<TvpDateTimeAccessor>,      // ftDateTime
      Make<TvpBinaryAccessor>,        // ftBytes
      Make<TvpBinaryAccessor>,        // ftVarBytes
      Make<TvpIntegerAccessor>,       // ftAutoInc
      Make<TvpBlobAccessor>,          // ftBlob
      Make<TvpBlobAccessor>,          // ftMemo
      Make<TvpBlobAccessor>,          // ftGraphic
      Make<TvpBlobAccessor>,          // ftFmtMemo
      Make<TvpBlobAccessor>,          // ftParadoxOle
      Make<TvpBlobAccessor>,          // ftDBaseOle
      Make<TvpBlobAccessor>,          // ftTypedBinary
      Make<TvpValueAccessor>,         // ftCursor
      Make<TvpStringAccessor>,        // ftFixedChar
      Make<TvpWideStringAccessor>,    // ftWideString
      Make<TvpLargeIntAccessor>,      // ftLargeint
      Make<TvpValueAccessor>,         // ftADT
      Make<TvpValueAccessor>,         // ftArray
      Make<TvpValueAccessor>,         // ftReference
      Make<TvpValueAccessor>,         // ftDataSet
      Make<TvpBlobAccessor>,          // ftOraBlob
      Make<TvpBlobAccessor>,          // ftOraClob
      Make<TvpVariantAccessor>,       // ftVariant
      Make<TvpValueAccessor>,         // ftInterface
      Make<TvpValueAccessor>,         // ftIDispatch
      Make<TvpValueAccessor>,         // ftGuid
      Make<TvpSQLTimeStampAccessor>,  // ftTimeStamp
      Make<TvpFMTBCDAccessor>,        // ftFMTBcd
  };
  const int i = static_cast<int>(type);
  // A type outside the table gets the base accessor, whose typed getters and setters refuse
  // access.
  return i >= 0 && i < kFieldTypeCount ? kTable[i] : Make<TvpValueAccessor>;
}

// ---- TvpValueAccessor ----------------------------------------------------------------

void TvpValueAccessor::AccessError(const char* type_word) {
  // Always throws, naming the value and the requested type word, so a base method that only calls
  // this never returns a value.
  throw EDatabaseError(Format(dbtext::kFieldAccess, {kValueName, type_word}));
}

bool TvpValueAccessor::IsNull() const { return value_.IsNull(); }
std::string_view TvpValueAccessor::Raw() const { return value_.RawData(); }
void TvpValueAccessor::WriteRaw(const void* data, size_t count) { value_.WriteRaw(data, count); }

// Used by the setters: a null variant clears the value and returns true so the caller stops. Any
// other variant leaves the value as it is and returns false.
bool TvpValueAccessor::ClearsFor(const Variant& value) {
  if (!value.IsNull()) return false;
  Clear();
  return true;
}

// For the non-string types an empty text counts as null, so SetAsString("") clears an integer
// instead of failing to parse. TvpStringAccessor::SetAsString does not call this, so there an
// empty string is stored as a one-byte terminator.
bool TvpValueAccessor::ClearsFor(const AnsiString& text) {
  if (!text.empty()) return false;
  Clear();
  return true;
}

// The defaults chain through currency: BCD comes from GetAsCurrency, which comes from GetAsFloat.
// A class that overrides only GetAsFloat therefore answers all three.
TBcd TvpValueAccessor::GetAsBCD() const { return CurrToBCD(GetAsCurrency(), 32, 4); }
bool TvpValueAccessor::GetAsBoolean() const { AccessError("Boolean"); }

// Every accessor can hand out its raw bytes as a byte array, one varByte element per byte; a null
// value gives Null.
Variant TvpValueAccessor::GetAsByteArray() const {
  if (IsNull()) return Null();
  const std::string_view raw = Raw();
  Variant array = VarArrayCreate(0, static_cast<int>(raw.size()) - 1);
  for (size_t i = 0; i < raw.size(); ++i) array[static_cast<int>(i)] = Variant::FromByte(static_cast<uint8_t>(raw[i]));
  return array;
}

// The float is scaled by 10000 and rounded with PasRound: 1.23456 gives Scaled 12346.
Currency TvpValueAccessor::GetAsCurrency() const { return Currency::FromScaled(PasRound(GetAsFloat() * 10000)); }
TDateTime TvpValueAccessor::GetAsDateTime() const { AccessError("DateTime"); }
double TvpValueAccessor::GetAsFloat() const { AccessError("Float"); }

// Only a database error from GetAsFloat is turned into an Integer access error, so the message
// names the type that was requested; other exceptions pass through. The rounded result must fit in
// 32 bits.
int TvpValueAccessor::GetAsInteger() const {
  double value = 0;
  try {
    value = GetAsFloat();
  } catch (const EDatabaseError&) {
    AccessError("Integer");
  }
  return CheckedInt32(PasRound(value));
}

// Widens the 32-bit result, so by default LargeInt has the same range as Integer.
int64_t TvpValueAccessor::GetAsLargeInt() const { return GetAsInteger(); }
TSQLTimeStamp TvpValueAccessor::GetAsSQLTimeStamp() const { AccessError("SQLTimeStamp"); }
AnsiString TvpValueAccessor::GetAsString() const { AccessError("String"); }
Variant TvpValueAccessor::GetAsVariant() const { AccessError("Variant"); }
// By default wide text is the narrow text widened, so a class needs only GetAsString.
std::u16string TvpValueAccessor::GetAsWideString() const { return AnsiToWide(GetAsString()); }
// The setters chain the other way: BCD goes to currency, and currency goes to float. A class that
// overrides SetAsFloat therefore accepts all three.
void TvpValueAccessor::SetAsBCD(const TBcd& value) { SetAsCurrency(BCDToCurr(value)); }
void TvpValueAccessor::SetAsBoolean(bool) { AccessError("Boolean"); }
void TvpValueAccessor::SetAsByteArray(const Variant&) { AccessError("ByteArray"); }
void TvpValueAccessor::SetAsCurrency(Currency value) { SetAsFloat(value.ToDouble()); }
void TvpValueAccessor::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
void TvpValueAccessor::SetAsFloat(double) { AccessError("Float"); }
void TvpValueAccessor::SetAsInteger(int) { AccessError("Integer"); }
void TvpValueAccessor::SetAsLargeInt(int64_t) { AccessError("LargeInt"); }
void TvpValueAccessor::SetAsSQLTimeStamp(const TSQLTimeStamp&) { AccessError("SQLTimeStamp"); }
void TvpValueAccessor::SetAsString(const AnsiString&) { AccessError("String"); }
void TvpValueAccessor::SetAsVariant(const Variant&) { AccessError("Variant"); }
void TvpValueAccessor::SetAsWideString(const std::u16string&) { AccessError("WideString"); }
// Returning false tells DeclareExtraProperties that there is nothing to write as "Data".
bool TvpValueAccessor::ReadWriteData(const TvpDataItem*, TvpDataItem*) { return false; }
void TvpValueAccessor::AssignFromValue(const TvpUniValue&) {}
void TvpValueAccessor::AssignFromField(const TField&) {}
void TvpValueAccessor::AssignFromParam(const TParam&) {}
void TvpValueAccessor::AssignToField(TField&) const {}
void TvpValueAccessor::AssignToParam(TParam&) const {}
// Reports every pair as equal.
int TvpValueAccessor::CompareWith(const TvpValueAccessor&, bool) const { return 0; }

// ---- TvpStringAccessor ------------------------------------------------------------------

bool TvpStringAccessor::GetAsBoolean() const {
  // True only when the text starts with T, Y, t or y: "Yes" and "true" are true, while "1" and an
  // empty buffer are false.
  const std::string_view raw = Raw();
  return !raw.empty() && (raw[0] == 'T' || raw[0] == 'Y' || raw[0] == 't' || raw[0] == 'y');
}
// Null gives the zero record; otherwise the text is parsed as a decimal with the locale's
// separator, up to 32 digits.
TBcd TvpStringAccessor::GetAsBCD() const { return IsNull() ? ZeroBcd() : TextToBcd(GetAsString(), FormatSettings()); }
TDateTime TvpStringAccessor::GetAsDateTime() const { return IsNull() ? 0 : StrToDateTime(GetAsString()); }
double TvpStringAccessor::GetAsFloat() const { return IsNull() ? 0 : StrToFloat(GetAsString()); }
// The numeric getters return 0 for null instead of parsing an empty text, which would throw.
int TvpStringAccessor::GetAsInteger() const { return IsNull() ? 0 : StrToInt(GetAsString()); }
int64_t TvpStringAccessor::GetAsLargeInt() const { return IsNull() ? 0 : StrToInt64(GetAsString()); }
TSQLTimeStamp TvpStringAccessor::GetAsSQLTimeStamp() const {
  return IsNull() ? TSQLTimeStamp{} : DateTimeToSQLTimeStamp(StrToDateTime(GetAsString()));
}
// CharsOf stops at the terminator that SetAsString stores.
AnsiString TvpStringAccessor::GetAsString() const { return CharsOf(Raw()); }
Variant TvpStringAccessor::GetAsVariant() const { return IsNull() ? Null() : Variant(GetAsString()); }
void TvpStringAccessor::SetAsBCD(const TBcd& value) { SetAsString(BcdToText(value)); }
// Writes "T" or "F", which GetAsBoolean reads back by the first letter.
void TvpStringAccessor::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }
void TvpStringAccessor::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value)); }
void TvpStringAccessor::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }
void TvpStringAccessor::SetAsInteger(int value) { SetAsString(IntToStr(value)); }
void TvpStringAccessor::SetAsSQLTimeStamp(const TSQLTimeStamp& value) { SetAsString(TimeStampText(value)); }
// The terminator is stored too, size()+1 bytes, so the empty string takes one byte.
void TvpStringAccessor::SetAsString(const AnsiString& value) { WriteRaw(value.c_str(), value.size() + 1); }
void TvpStringAccessor::SetAsVariant(const Variant& value) {
  // Null clears the value; any other variant is stored as its text.
  if (!ClearsFor(value)) SetAsString(value.AsString());
}
bool TvpStringAccessor::ReadWriteData(const TvpDataItem* reader, TvpDataItem* writer) {
  // Loads only string items and writes its text as a dkString item.
  return StreamAs(dkString, reader, writer, [&](const TvpDataItem& item) { SetAsString(ItemString(item)); },
                  [&](TvpDataItem& out) { out.Text = GetAsString(); });
}
void TvpStringAccessor::AssignFromValue(const TvpUniValue& source) { SetAsString(source.AsString()); }
void TvpStringAccessor::AssignFromField(const TField& field) { SetAsString(field.GetStringValue()); }
void TvpStringAccessor::AssignToField(TField& field) const { field.SetStringValue(GetAsString()); }
// Case-sensitive comparison uses AnsiCompareStr and otherwise AnsiCompareText. The other side's
// text comes from its own GetAsString, so against an integer value the digit text is compared.
int TvpStringAccessor::CompareWith(const TvpValueAccessor& other, bool case_sensitive) const {
  const AnsiString a = GetAsString(), b = other.GetAsString();
  return case_sensitive ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

// ---- TvpWideStringAccessor ----------------------------------------------------------------

AnsiString TvpWideStringAccessor::GetAsString() const { return WideToAnsi(GetAsWideString()); }
// Reads the stored units up to the zero unit that SetAsWideString appends.
std::u16string TvpWideStringAccessor::GetAsWideString() const { return UnitsOf(Raw()); }
Variant TvpWideStringAccessor::GetAsVariant() const {
  // The toolkit's Variant has one text kind: wide text travels narrowed to it.
  return IsNull() ? Null() : Variant(GetAsString());
}
// Narrow text is widened before storage.
void TvpWideStringAccessor::SetAsString(const AnsiString& value) { SetAsWideString(AnsiToWide(value)); }
void TvpWideStringAccessor::SetAsWideString(const std::u16string& value) {
  // The zero unit is stored too, (size+1)*2 bytes, so "ab" takes 6 bytes.
  WriteRaw(value.c_str(), (value.size() + 1) * sizeof(char16_t));
}
void TvpWideStringAccessor::SetAsVariant(const Variant& value) {
  // A variant is stored through its narrow text, widened.
  if (!ClearsFor(value)) SetAsWideString(AnsiToWide(value.AsString()));
}
bool TvpWideStringAccessor::ReadWriteData(const TvpDataItem* reader, TvpDataItem* writer) {
  // Loading goes through ItemWide, so narrow string items are accepted as well; writing always
  // emits dkWideString.
  return StreamAs(dkWideString, reader, writer, [&](const TvpDataItem& item) { SetAsWideString(ItemWide(item)); },
                  [&](TvpDataItem& out) { out.Wide = GetAsWideString(); });
}
void TvpWideStringAccessor::AssignFromValue(const TvpUniValue& source) {
  // Takes the source's wide text from its accessor instead of AsString, so a wide source is not
  // narrowed on the way over.
  SetAsWideString(source.Accessor().GetAsWideString());
}
// Fields are read and written through their narrow text.
void TvpWideStringAccessor::AssignFromField(const TField& field) { SetAsString(field.GetStringValue()); }
void TvpWideStringAccessor::AssignToField(TField& field) const { field.SetStringValue(GetAsString()); }
int TvpWideStringAccessor::CompareWith(const TvpValueAccessor& other, bool) const {
  // Always passes true as the second argument and ignores case_sensitive; the comparison uses the
  // default locale.
  return CompareStringLocaleW(kDefaultLcid, true, GetAsWideString(), other.GetAsWideString());
}

// ---- TvpIntegerAccessor ------------------------------------------------------------------

double TvpIntegerAccessor::GetAsFloat() const { return GetAsInteger(); }
// Four bytes read as int32_t; an empty buffer reads as 0.
int TvpIntegerAccessor::GetAsInteger() const { return ReadScalar<int32_t>(Raw()); }
int64_t TvpIntegerAccessor::GetAsLargeInt() const { return GetAsInteger(); }
AnsiString TvpIntegerAccessor::GetAsString() const { return IsNull() ? AnsiString() : IntToStr(GetAsInteger()); }
Variant TvpIntegerAccessor::GetAsVariant() const { return IsNull() ? Null() : Variant(GetAsInteger()); }
// Rounded with PasRound and then range-checked, so 3e9 throws instead of being cut to 32 bits.
void TvpIntegerAccessor::SetAsFloat(double value) { SetAsInteger(CheckedInt32(PasRound(value))); }
void TvpIntegerAccessor::SetAsInteger(int value) {
  const int32_t v = value;
  WriteRaw(&v, sizeof v);
}
void TvpIntegerAccessor::SetAsLargeInt(int64_t value) { SetAsInteger(CheckedInt32(value)); }
void TvpIntegerAccessor::SetAsString(const AnsiString& value) {
  // Empty text clears the value; otherwise StrToInt parses it and may throw.
  if (!ClearsFor(value)) SetAsInteger(StrToInt(value));
}
void TvpIntegerAccessor::SetAsVariant(const Variant& value) {
  // The variant is read as 64 bits and then range-checked, so a large variant is refused instead
  // of truncated.
  if (!ClearsFor(value)) SetAsLargeInt(value.AsInt64());
}
bool TvpIntegerAccessor::ReadWriteData(const TvpDataItem* reader, TvpDataItem* writer) {
  // Loading goes through SetAsLargeInt, so a dkInt64 item is range-checked. Writing always emits
  // dkInteger.
  return StreamAs(dkInteger, reader, writer, [&](const TvpDataItem& item) { SetAsLargeInt(ItemInteger(item)); },
                  [&](TvpDataItem& out) { out.Int = GetAsInteger(); });
}
void TvpIntegerAccessor::AssignFromValue(const TvpUniValue& source) { SetAsInteger(source.AsInteger()); }
void TvpIntegerAccessor::AssignFromField(const TField& field) { SetAsInteger(field.GetIntegerValue()); }
void TvpIntegerAccessor::AssignToField(TField& field) const { field.SetIntegerValue(GetAsInteger()); }
int TvpIntegerAccessor::CompareWith(const TvpValueAccessor& other, bool) const {
  // Compares both sides as 32-bit integers, so the other accessor must be able to give one.
  return Order(GetAsInteger(), other.GetAsInteger());
}

// ---- TvpLargeIntAccessor -----------------------------------------------------------------

double TvpLargeIntAccessor::GetAsFloat() const { return static_cast<double>(GetAsLargeInt()); }
// The stored 64-bit value must fit in 32 bits, or the access throws.
int TvpLargeIntAccessor::GetAsInteger() const { return CheckedInt32(GetAsLargeInt()); }
int64_t TvpLargeIntAccessor::GetAsLargeInt() const { return ReadScalar<int64_t>(Raw()); }
AnsiString TvpLargeIntAccessor::GetAsString() const { return IsNull() ? AnsiString() : IntToStr(GetAsLargeInt()); }
Variant TvpLargeIntAccessor::GetAsVariant() const { return IsNull() ? Null() : Variant(GetAsLargeInt()); }
// PasRound gives the 64-bit value that is stored.
void TvpLargeIntAccessor::SetAsFloat(double value) { SetAsLargeInt(PasRound(value)); }
void TvpLargeIntAccessor::SetAsInteger(int value) { SetAsLargeInt(value); }
// Stores all eight bytes, which GetAsLargeInt reads back.
void TvpLargeIntAccessor::SetAsLargeInt(int64_t value) { WriteRaw(&value, sizeof value); }
void TvpLargeIntAccessor::SetAsString(const AnsiString& value) {
  if (!ClearsFor(value)) SetAsLargeInt(StrToInt64(value));
}
void TvpLargeIntAccessor::SetAsVariant(const Variant& value) {
  if (!ClearsFor(value)) SetAsLargeInt(value.AsInt64());
}
bool TvpLargeIntAccessor::ReadWriteData(const TvpDataItem* reader, TvpDataItem* writer) {
  // Loading accepts either integer kind; writing always emits dkInt64 with the full value.
  return StreamAs(dkInt64, reader, writer, [&](const TvpDataItem& item) { SetAsLargeInt(ItemInteger(item)); },
                  [&](TvpDataItem& out) { out.Int = GetAsLargeInt(); });
}
// Takes the source's 64-bit value, so a large source is not range-checked to 32 bits.
void TvpLargeIntAccessor::AssignFromValue(const TvpUniValue& source) { SetAsLargeInt(source.AsLargeInt()); }
// Through the field's 64-bit value: its 32-bit one cannot hold every large integer.
void TvpLargeIntAccessor::AssignFromField(const TField& field) { SetAsLargeInt(field.GetLargeintValue()); }
void TvpLargeIntAccessor::AssignToField(TField& field) const { field.SetLargeintValue(GetAsLargeInt()); }
int TvpLargeIntAccessor::CompareWith(const TvpValueAccessor& other, bool) const {
  // Compares both sides at 64 bits.
  return Order(GetAsLargeInt(), other.GetAsLargeInt());
}

// ---- TvpFloatAccessor ----------------------------------------------------------------------

double TvpFloatAccessor::GetAsFloat() const { return ReadScalar<double>(Raw()); }
// Rounds through GetAsLargeInt and then checks the 32-bit range, so 3e9 throws.
int TvpFloatAccessor::GetAsInteger() const { return CheckedInt32(GetAsLargeInt()); }
// Null gives 0; otherwise the stored double is rounded with PasRound.
int64_t TvpFloatAccessor::GetAsLargeInt() const { return IsNull() ? 0 : PasRound(GetAsFloat()); }
AnsiString TvpFloatAccessor::GetAsString() const { return IsNull() ? AnsiString() : FloatToStr(GetAsFloat()); }
Variant TvpFloatAccessor::GetAsVariant() const { return IsNull() ? Null() : Variant(GetAsFloat()); }
// Stores the double's eight bytes, which GetAsFloat reads back.
void TvpFloatAccessor::SetAsFloat(double value) { WriteRaw(&value, sizeof value); }
void TvpFloatAccessor::SetAsInteger(int value) { SetAsFloat(value); }
void TvpFloatAccessor::SetAsLargeInt(int64_t value) { SetAsFloat(static_cast<double>(value)); }
void TvpFloatAccessor::SetAsString(const AnsiString& value) {
  // Empty text clears the value; otherwise StrToFloat parses it with the locale's format.
  if (!ClearsFor(value)) SetAsFloat(StrToFloat(value));
}
void TvpFloatAccessor::SetAsVariant(const Variant& value) {
  if (!ClearsFor(value)) SetAsFloat(value.AsDouble());
}
bool TvpFloatAccessor::ReadWriteData(const TvpDataItem* reader, TvpDataItem* writer) {
  // Loading takes float, date or integer items through ItemFloat; writing emits dkFloat.
  return StreamAs(dkFloat, reader, writer, [&](const TvpDataItem& item) { SetAsFloat(ItemFloat(item)); },
                  [&](TvpDataItem& out) { out.Float = GetAsFloat(); });
}
void TvpFloatAccessor::AssignFromValue(const TvpUniValue& source) { SetAsFloat(source.AsFloat()); }
void TvpFloatAccessor::AssignFromField(const TField& field) { SetAsFloat(field.GetFloatValue()); }
void TvpFloatAccessor::AssignToField(TField& field) const { field.SetFloatValue(GetAsFloat()); }
int TvpFloatAccessor::CompareWith(const TvpValueAccessor& other, bool) const {
  // Uses the sign of the difference, so the comparison works at double precision.
  return CompareSign(GetAsFloat() - other.GetAsFloat());
}

// ---- TvpBoolAccessor ------------------------------------------------------------------------

bool TvpBoolAccessor::GetAsBoolean() const { return ReadScalar<uint16_t>(Raw()) != 0; }
// Null gives empty text, and otherwise the words "True" or "False", which SetAsString accepts
// back.
AnsiString TvpBoolAccessor::GetAsString() const {
  if (IsNull()) return AnsiString();
  return GetAsBoolean() ? "True" : "False";
}
Variant TvpBoolAccessor::GetAsVariant() const { return IsNull() ? Null() : Variant(GetAsBoolean()); }
void TvpBoolAccessor::SetAsBoolean(bool value) {
  // True is stored as a 16-bit word with every bit set. GetAsBoolean treats any nonzero word as
  // true, so a stored 1 also reads as true.
  const uint16_t word = value ? 0xFFFF : 0;
  WriteRaw(&word, sizeof word);
}
void TvpBoolAccessor::SetAsString(const AnsiString& value) {
  if (ClearsFor(value)) return;
  // Only those two words are accepted, in any case; "T", "1" or "yes" throw the invalid-boolean
  // error.
  if (SameText(value, "False")) SetAsBoolean(false);
  else if (SameText(value, "True")) SetAsBoolean(true);
  else throw EDatabaseError(Format(dbtext::kInvalidBoolText, {value}));
}
void TvpBoolAccessor::SetAsVariant(const Variant& value) {
  if (!ClearsFor(value)) SetAsBoolean(value.AsBoolean());
}
bool TvpBoolAccessor::ReadWriteData(const TvpDataItem* reader, TvpDataItem* writer) {
  // Items carry 1 or 0 in Int.
  return StreamAs(dkBoolean, reader, writer, [&](const TvpDataItem& item) { SetAsBoolean(ItemBoolean(item)); },
                  [&](TvpDataItem& out) { out.Int = GetAsBoolean() ? 1 : 0; });
}
void TvpBoolAccessor::AssignFromValue(const TvpUniValue& source) { SetAsBoolean(source.AsBoolean()); }
void TvpBoolAccessor::AssignFromField(const TField& field) { SetAsBoolean(field.GetBooleanValue()); }
void TvpBoolAccessor::AssignToField(TField& field) const { field.SetBooleanValue(GetAsBoolean()); }
int TvpBoolAccessor::CompareWith(const TvpValueAccessor& other, bool) const {
  // Orders false before true.
  return Order(GetAsBoolean(), other.GetAsBoolean());
}

// ---- TvpDateTimeAccessor -------------------------------------------------------------------

TDateTime TvpDateTimeAccessor::GetAsDateTime() const { return ReadScalar<double>(Raw()); }
// The stored moment is a double, so it is returned as the float unchanged.
double TvpDateTimeAccessor::GetAsFloat() const { return GetAsDateTime(); }
// Formats according to the value's current DataType: ftDate prints only the date, ftTime only the
// time, and any other type both. SetAsString parses with the same split.
AnsiString TvpDateTimeAccessor::GetAsString() const {
  if (IsNull()) return AnsiString();
  switch (Value().DataType()) {
    case ftDate: return DateToStr(GetAsDateTime());
    case ftTime: return TimeToStr(GetAsDateTime());
    default: return DateTimeToStr(GetAsDateTime());
  }
}
Variant TvpDateTimeAccessor::GetAsVariant() const { return IsNull() ? Null() : Variant::FromDate(GetAsDateTime()); }
// Stores the moment's eight bytes, which GetAsDateTime reads as a double.
void TvpDateTimeAccessor::SetAsDateTime(TDateTime value) { WriteRaw(&value, sizeof value); }
void TvpDateTimeAccessor::SetAsFloat(double value) { SetAsDateTime(value); }
void TvpDateTimeAccessor::SetAsString(const AnsiString& value) {
  // Empty text clears the value; otherwise the parser matches the DataType, just as GetAsString
  // does.
  if (ClearsFor(value)) return;
  switch (Value().DataType()) {
    case ftDate: SetAsDateTime(StrToDate(value)); break;
    case ftTime: SetAsDateTime(StrToTime(value)); break;
    default: SetAsDateTime(StrToDateTime(value)); break;
  }
}
void TvpDateTimeAccessor::SetAsVariant(const Variant& value) {
  if (!ClearsFor(value)) SetAsDateTime(value.AsDateTime());
}
bool TvpDateTimeAccessor::ReadWriteData(const TvpDataItem* reader, TvpDataItem* writer) {
  // Streams as the date kind. ItemFloat lets a float or integer item load a moment too.
  return StreamAs(dkDate, reader, writer, [&](const TvpDataItem& item) { SetAsDateTime(ItemFloat(item)); },
                  [&](TvpDataItem& out) { out.Float = GetAsDateTime(); });
}
void TvpDateTimeAccessor::AssignFromValue(const TvpUniValue& source) { SetAsDateTime(source.AsDateTime()); }
void TvpDateTimeAccessor::AssignFromField(const TField& field) { SetAsDateTime(field.GetDateTimeValue()); }
void TvpDateTimeAccessor::AssignToField(TField& field) const { field.SetDateTimeValue(GetAsDateTime()); }
int TvpDateTimeAccessor::CompareWith(const TvpValueAccessor& other, bool) const {
  // Uses the sign of the difference between the two moments.
  return CompareSign(GetAsDateTime() - other.GetAsDateTime());
}

// ---- TvpSQLTimeStampAccessor ------------------------------------------------------------------

TDateTime TvpSQLTimeStampAccessor::GetAsDateTime() const {
  // Null reads as 0, and otherwise the stored stamp is converted to a TDateTime.
  return IsNull() ? 0 : SQLTimeStampToDateTime(GetAsSQLTimeStamp());
}
// The raw bytes are the stamp struct as SetAsSQLTimeStamp wrote it.
TSQLTimeStamp TvpSQLTimeStampAccessor::GetAsSQLTimeStamp() const { return ReadScalar<TSQLTimeStamp>(Raw()); }
AnsiString TvpSQLTimeStampAccessor::GetAsString() const {
  return IsNull() ? AnsiString() : TimeStampText(GetAsSQLTimeStamp());
}
Variant TvpSQLTimeStampAccessor::GetAsVariant() const {
  // The toolkit's Variant has no time-stamp kind; the date kind carries the moment.
  return IsNull() ? Null() : Variant::FromDate(GetAsDateTime());
}
void TvpSQLTimeStampAccessor::SetAsDateTime(TDateTime value) {
  // A TDateTime of exactly 0 clears the value, which pairs with GetAsDateTime reporting a null
  // value as 0; any other moment is converted to a stamp.
  if (value == 0) Clear();
  else SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(value));
}
void TvpSQLTimeStampAccessor::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  SQLTimeStampToDateTime(value);  // an impossible stamp is refused before it is stored
  // Stored as the struct's bytes, which GetAsSQLTimeStamp copies back.
  WriteRaw(&value, sizeof value);
}
void TvpSQLTimeStampAccessor::SetAsString(const AnsiString& value) {
  // Text becomes a moment and then a stamp, so it goes through the same check before storage.
  if (!ClearsFor(value)) SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(StrToDateTime(value)));
}
void TvpSQLTimeStampAccessor::SetAsVariant(const Variant& value) {
  if (!ClearsFor(value)) SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(value.AsDateTime()));
}
bool TvpSQLTimeStampAccessor::ReadWriteData(const TvpDataItem* reader, TvpDataItem* writer) {
  // Streams the moment as a dkDate float. Loading goes through SetAsDateTime, so a zero date loads
  // as null.
  return StreamAs(dkDate, reader, writer, [&](const TvpDataItem& item) { SetAsDateTime(ItemFloat(item)); },
                  [&](TvpDataItem& out) { out.Float = GetAsDateTime(); });
}
void TvpSQLTimeStampAccessor::AssignFromValue(const TvpUniValue& source) {
  SetAsSQLTimeStamp(source.AsSQLTimeStamp());
}
void TvpSQLTimeStampAccessor::AssignFromField(const TField& field) { SetAsSQLTimeStamp(field.GetSQLTimeStampValue()); }
void TvpSQLTimeStampAccessor::AssignToField(TField& field) const { field.SetSQLTimeStampValue(GetAsSQLTimeStamp()); }
int TvpSQLTimeStampAccessor::CompareWith(const TvpValueAccessor& other, bool) const {
  // Both sides are compared as TDateTime values.
  return CompareSign(GetAsDateTime() - other.GetAsDateTime());
}

// ---- TvpBinaryAccessor ------------------------------------------------------------------------

AnsiString TvpBinaryAccessor::GetAsString() const { return AnsiString(Raw()); }
// Always the byte-array form: null gives Null, and otherwise one varByte element per stored byte.
Variant TvpBinaryAccessor::GetAsVariant() const { return GetAsByteArray(); }
void TvpBinaryAccessor::SetAsByteArray(const Variant& value) {
  // The array is checked completely before anything is written, so a bad element leaves the old
  // bytes in place.
  const std::string bytes = BytesOfArray(value);
  WriteRaw(bytes.data(), bytes.size());
}
// The bytes are stored as given, zeros included, with no terminator added.
void TvpBinaryAccessor::SetAsString(const AnsiString& value) { WriteRaw(value.data(), value.size()); }
void TvpBinaryAccessor::SetAsVariant(const Variant& value) {
  if (!ClearsFor(value)) SetAsByteArray(value);
}
bool TvpBinaryAccessor::ReadWriteData(const TvpDataItem* reader, TvpDataItem* writer) {
  // The bytes travel as a string item.
  return StreamAs(dkString, reader, writer, [&](const TvpDataItem& item) { SetAsString(ItemString(item)); },
                  [&](TvpDataItem& out) { out.Text = GetAsString(); });
}
void TvpBinaryAccessor::AssignFromValue(const TvpUniValue& source) { SetAsString(source.AsString()); }
// A field comes in through its variant, which must be a one-dimensional byte array or null.
void TvpBinaryAccessor::AssignFromField(const TField& field) { SetAsVariant(field.GetVariantValue()); }
void TvpBinaryAccessor::AssignToField(TField& field) const { field.SetVariantValue(GetAsVariant()); }
// Every pair compares equal.
int TvpBinaryAccessor::CompareWith(const TvpValueAccessor&, bool) const { return 0; }

// ---- TvpBCDAccessor ----------------------------------------------------------------------------

TBcd TvpBCDAccessor::GetAsBCD() const { return IsNull() ? ZeroBcd() : CurrToBCD(GetAsCurrency()); }
// The raw bytes are Currency's scaled int64, so 12.5 is stored as 125000.
Currency TvpBCDAccessor::GetAsCurrency() const { return Currency::FromScaled(ReadScalar<int64_t>(Raw())); }
double TvpBCDAccessor::GetAsFloat() const { return GetAsCurrency().ToDouble(); }
int TvpBCDAccessor::GetAsInteger() const { return CheckedInt32(GetAsLargeInt()); }
// Rounds half to even in exact integer arithmetic: 2.5 gives 2 and 3.5 gives 4.
int64_t TvpBCDAccessor::GetAsLargeInt() const { return RoundCurrency(GetAsCurrency()); }
AnsiString TvpBCDAccessor::GetAsString() const { return IsNull() ? AnsiString() : CurrToStr(GetAsCurrency()); }
Variant TvpBCDAccessor::GetAsVariant() const { return IsNull() ? Null() : Variant(GetAsCurrency()); }
void TvpBCDAccessor::SetAsBCD(const TBcd& value) { SetAsCurrency(BCDToCurr(value)); }
void TvpBCDAccessor::SetAsCurrency(Currency value) { WriteRaw(&value.Scaled, sizeof value.Scaled); }
void TvpBCDAccessor::SetAsFloat(double value) { SetAsCurrency(Currency::FromDouble(value)); }
// Widened before the multiply, so the largest int times 10000 still fits.
void TvpBCDAccessor::SetAsInteger(int value) { SetAsCurrency(Currency::FromScaled(int64_t{value} * 10000)); }
void TvpBCDAccessor::SetAsString(const AnsiString& value) {
  // TextToCurrency rounds digits past the fourth decimal half to even and refuses amounts outside
  // the int64 range.
  if (!ClearsFor(value)) SetAsCurrency(TextToCurrency(value));
}
void TvpBCDAccessor::SetAsVariant(const Variant& value) {
  if (!ClearsFor(value)) SetAsCurrency(value.AsCurrency());
}
bool TvpBCDAccessor::ReadWriteData(const TvpDataItem* reader, TvpDataItem* writer) {
  // Streams the scaled amount as a currency item; loading also accepts integer and float items
  // through ItemCurrency.
  return StreamAs(dkCurrency, reader, writer, [&](const TvpDataItem& item) { SetAsCurrency(ItemCurrency(item)); },
                  [&](TvpDataItem& out) { out.Int = GetAsCurrency().Scaled; });
}
// Takes the source's currency from its accessor, so for a currency-backed source no float is
// involved.
void TvpBCDAccessor::AssignFromValue(const TvpUniValue& source) { SetAsCurrency(source.Accessor().GetAsCurrency()); }
void TvpBCDAccessor::AssignFromField(const TField& field) { SetAsBCD(field.GetBCDValue()); }
void TvpBCDAccessor::AssignToField(TField& field) const { field.SetBCDValue(GetAsBCD()); }
int TvpBCDAccessor::CompareWith(const TvpValueAccessor& other, bool) const {
  // Compares the scaled integers exactly; another type of accessor may produce its currency
  // through a float.
  return Order(GetAsCurrency().Scaled, other.GetAsCurrency().Scaled);
}

// ---- TvpFMTBCDAccessor ---------------------------------------------------------------------------

TBcd TvpFMTBCDAccessor::GetAsBCD() const { return IsNull() ? ZeroBcd() : ReadScalar<TBcd>(Raw()); }
// Converted through the record's decimal text (BcdToDouble); null gives 0.
double TvpFMTBCDAccessor::GetAsFloat() const { return IsNull() ? 0 : BcdToDouble(GetAsBCD()); }
int TvpFMTBCDAccessor::GetAsInteger() const { return CheckedInt32(GetAsLargeInt()); }
// Null gives 0; otherwise the double is rounded with PasRound.
int64_t TvpFMTBCDAccessor::GetAsLargeInt() const { return IsNull() ? 0 : PasRound(GetAsFloat()); }
// Prints the digits with the locale's separator and drops trailing zeros of the fraction.
AnsiString TvpFMTBCDAccessor::GetAsString() const { return IsNull() ? AnsiString() : BcdToText(GetAsBCD()); }
Variant TvpFMTBCDAccessor::GetAsVariant() const {
  // The toolkit's Variant has no BCD kind; its fixed-point kind is currency.
  return IsNull() ? Null() : Variant(BCDToCurr(GetAsBCD()));
}
void TvpFMTBCDAccessor::SetAsBCD(const TBcd& value) {
  // Checked before storage, so every record stored through this setter passes the check that
  // BcdDigits makes when reading.
  CheckBcd(value);
  WriteRaw(&value, sizeof value);
}
// Currency becomes a record through CurrToBCD and is then checked and stored.
void TvpFMTBCDAccessor::SetAsCurrency(Currency value) { SetAsBCD(CurrToBCD(value)); }
void TvpFMTBCDAccessor::SetAsFloat(double value) { SetAsCurrency(Currency::FromDouble(value)); }
// Widened before the multiply, as in the currency-backed accessor.
void TvpFMTBCDAccessor::SetAsInteger(int value) { SetAsCurrency(Currency::FromScaled(int64_t{value} * 10000)); }
void TvpFMTBCDAccessor::SetAsString(const AnsiString& value) {
  // The text must scan as a decimal of at most 32 digits, or it throws.
  if (!ClearsFor(value)) SetAsBCD(TextToBcd(value, FormatSettings()));
}
void TvpFMTBCDAccessor::SetAsVariant(const Variant& value) {
  if (!ClearsFor(value)) SetAsCurrency(value.AsCurrency());
}
bool TvpFMTBCDAccessor::ReadWriteData(const TvpDataItem* reader, TvpDataItem* writer) {
  // The record is converted to a currency amount for streaming, and loading comes back through
  // SetAsCurrency.
  return StreamAs(dkCurrency, reader, writer, [&](const TvpDataItem& item) { SetAsCurrency(ItemCurrency(item)); },
                  [&](TvpDataItem& out) { out.Int = BCDToCurr(GetAsBCD()).Scaled; });
}
void TvpFMTBCDAccessor::AssignFromValue(const TvpUniValue& source) { SetAsBCD(source.AsBCD()); }
void TvpFMTBCDAccessor::AssignFromField(const TField& field) { SetAsBCD(field.GetBCDValue()); }
void TvpFMTBCDAccessor::AssignToField(TField& field) const { field.SetBCDValue(GetAsBCD()); }
int TvpFMTBCDAccessor::CompareWith(const TvpValueAccessor& other, bool) const {
  // Both sides are compared through their float values.
  return CompareSign(GetAsFloat() - other.GetAsFloat());
}

// ---- TvpBlobAccessor -----------------------------------------------------------------------------

AnsiString TvpBlobAccessor::GetAsString() const { return AnsiString(Raw()); }
// Null gives Null, and otherwise the stored bytes as text.
Variant TvpBlobAccessor::GetAsVariant() const { return IsNull() ? Null() : Variant(GetAsString()); }
// The bytes are stored as given, with no terminator.
void TvpBlobAccessor::SetAsString(const AnsiString& value) { WriteRaw(value.data(), value.size()); }
void TvpBlobAccessor::SetAsVariant(const Variant& value) {
  if (!ClearsFor(value)) SetAsString(value.AsString());
}
bool TvpBlobAccessor::ReadWriteData(const TvpDataItem* reader, TvpDataItem* writer) {
  // Streams the bytes as a string item.
  return StreamAs(dkString, reader, writer, [&](const TvpDataItem& item) { SetAsString(ItemString(item)); },
                  [&](TvpDataItem& out) { out.Text = GetAsString(); });
}
void TvpBlobAccessor::AssignFromValue(const TvpUniValue& source) { SetAsString(source.AsString()); }
void TvpBlobAccessor::AssignFromField(const TField& field) { SetAsString(field.GetStringValue()); }
void TvpBlobAccessor::AssignToField(TField& field) const { field.SetStringValue(GetAsString()); }
int TvpBlobAccessor::CompareWith(const TvpValueAccessor& other, bool) const {
  // Always case-insensitive; the case_sensitive argument is not used.
  return AnsiCompareText(GetAsString(), other.GetAsString());
}

// ---- TvpVariantAccessor -------------------------------------------------------------------------

const Variant& TvpVariantAccessor::Held() const {
  // A shared Null returned while no holder exists, so callers always receive a reference.
  static const Variant kNull = Null();
  // The variant lives in the value's holder, not in the raw bytes.
  const TvpVariantHolder* holder = Value().holder_.get();
  return holder != nullptr ? holder->Value : kNull;
}

// Each getter answers 0, false or an empty stamp for null before it asks the held variant.
TBcd TvpVariantAccessor::GetAsBCD() const { return IsNull() ? ZeroBcd() : CurrToBCD(Held().AsCurrency()); }
bool TvpVariantAccessor::GetAsBoolean() const { return !IsNull() && Held().AsBoolean(); }
TDateTime TvpVariantAccessor::GetAsDateTime() const { return IsNull() ? 0 : Held().AsDateTime(); }
double TvpVariantAccessor::GetAsFloat() const { return IsNull() ? 0 : Held().AsDouble(); }
int TvpVariantAccessor::GetAsInteger() const { return IsNull() ? 0 : Held().AsInteger(); }
int64_t TvpVariantAccessor::GetAsLargeInt() const { return IsNull() ? 0 : Held().AsInt64(); }
TSQLTimeStamp TvpVariantAccessor::GetAsSQLTimeStamp() const {
  return IsNull() ? TSQLTimeStamp{} : DateTimeToSQLTimeStamp(Held().AsDateTime());
}
AnsiString TvpVariantAccessor::GetAsString() const { return VarToStr(Held()); }
Variant TvpVariantAccessor::GetAsVariant() const { return Held(); }

void TvpVariantAccessor::SetAsVariant(const Variant& value) {
  // Null clears the value, and Clear through WriteRaw also drops the holder.
  if (value.IsNull()) {
    Clear();
    return;
  }
  TvpUniValue& v = Value();
  // The first store creates the holder; later stores overwrite the held variant in place.
  if (v.holder_ == nullptr) {
    auto holder = std::make_unique<TvpVariantHolder>();
    holder->Value = value;
    const TvpVariantHolder* address = holder.get();
    // The bytes only mark the value as present; the holder itself is owned by
    // the value and never recovered from them.
    WriteRaw(&address, sizeof address);
    v.holder_ = std::move(holder);
  } else {
    // The raw bytes are not touched on a later store, so the modified flag that WriteRaw would set
    // is set here instead.
    v.holder_->Value = value;
    v.SetModified(true);
  }
}

// Each typed setter wraps its value in a Variant and goes through SetAsVariant, so the held kind
// follows the setter: a BCD is held as currency and a timestamp as a date.
void TvpVariantAccessor::SetAsBCD(const TBcd& value) { SetAsVariant(Variant(BCDToCurr(value))); }
void TvpVariantAccessor::SetAsBoolean(bool value) { SetAsVariant(Variant(value)); }
void TvpVariantAccessor::SetAsByteArray(const Variant& value) { SetAsVariant(value); }
void TvpVariantAccessor::SetAsCurrency(Currency value) { SetAsVariant(Variant(value)); }
void TvpVariantAccessor::SetAsDateTime(TDateTime value) { SetAsVariant(Variant::FromDate(value)); }
void TvpVariantAccessor::SetAsFloat(double value) { SetAsVariant(Variant(value)); }
void TvpVariantAccessor::SetAsInteger(int value) { SetAsVariant(Variant(value)); }
void TvpVariantAccessor::SetAsLargeInt(int64_t value) { SetAsVariant(Variant(value)); }
void TvpVariantAccessor::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  SetAsVariant(Variant::FromDate(SQLTimeStampToDateTime(value)));
}
void TvpVariantAccessor::SetAsString(const AnsiString& value) {
  // Empty text clears the value, as for the typed accessors.
  if (!ClearsFor(value)) SetAsVariant(Variant(value));
}
// Wide text is held narrowed, the one text kind the Variant has.
void TvpVariantAccessor::SetAsWideString(const std::u16string& value) { SetAsString(WideToAnsi(value)); }

// A held variant of a plain kind is streamed in that kind so that it comes
// back; arrays and Unassigned have no stream form and are left out.
bool TvpVariantAccessor::ReadWriteData(const TvpDataItem* reader, TvpDataItem* writer) {
  // Each item kind becomes the matching variant kind, and dkInteger is range-checked to 32 bits. A
  // kind not listed leaves the value unchanged, and true is returned either way.
  if (reader != nullptr) {
    switch (reader->Kind) {
      case dkString: SetAsVariant(Variant(reader->Text)); break;
      case dkWideString: SetAsVariant(Variant(WideToAnsi(reader->Wide))); break;
      case dkInteger: SetAsVariant(Variant(CheckedInt32(reader->Int))); break;
      case dkInt64: SetAsVariant(Variant(reader->Int)); break;
      case dkFloat: SetAsVariant(Variant(reader->Float)); break;
      case dkBoolean: SetAsVariant(Variant(reader->Int != 0)); break;
      case dkDate: SetAsVariant(Variant::FromDate(reader->Float)); break;
      case dkCurrency: SetAsVariant(Variant(Currency::FromScaled(reader->Int))); break;
    }
    return true;
  }
  // Small integer kinds go out as dkInteger. varLongWord and varInt64 go out as dkInt64, so
  // unsigned 32-bit values keep their range.
  const Variant& held = Held();
  switch (held.VarType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      PutItem(writer, dkInteger);
      writer->Int = held.AsInteger();
      return true;
    case varLongWord:
    case varInt64:
      PutItem(writer, dkInt64);
      writer->Int = held.AsInt64();
      return true;
    case varSingle:
    case varDouble:
      PutItem(writer, dkFloat);
      writer->Float = held.AsDouble();
      return true;
    case varDate:
      PutItem(writer, dkDate);
      writer->Float = held.AsDateTime();
      return true;
    case varCurrency:
      PutItem(writer, dkCurrency);
      writer->Int = held.AsCurrency().Scaled;
      return true;
    case varBoolean:
      PutItem(writer, dkBoolean);
      writer->Int = held.AsBoolean() ? 1 : 0;
      return true;
    case varString:
      PutItem(writer, dkString);
      writer->Text = held.AsString();
      return true;
    // Any other kind, including the Null that Held returns when nothing is held, returns false, so
    // no "Data" is written.
    default: return false;
  }
}

void TvpVariantAccessor::AssignFromValue(const TvpUniValue& source) { SetAsVariant(source.AsVariant()); }
void TvpVariantAccessor::AssignFromField(const TField& field) { SetAsVariant(field.GetVariantValue()); }
void TvpVariantAccessor::AssignToField(TField& field) const { field.SetVariantValue(GetAsVariant()); }
int TvpVariantAccessor::CompareWith(const TvpValueAccessor&, bool) const { return 0; }

// ---- TvpUniValue --------------------------------------------------------------------------------

void TvpUniValue::DeclareExtraProperties(TFiler& filer) {
  // The item to write is prepared at once, and only when HasStreamData allows it and the accessor
  // fills it. has_data tells the filer whether to write "Data", and the write lambda uses this out
  // by reference.
  TvpDataItem out;
  const bool has_data = HasStreamData() && ReadWriteData(nullptr, &out);
  auto read = [this](TReader& reader) {
    TvpDataItem item;
    // Maps the stream's value type to an item kind. The narrow string forms become dkString and
    // the sized integers dkInteger. Any other stream value throws the invalid-property error.
    switch (reader.NextValue()) {
      case vaString:
      case vaLString:
      case vaUTF8String: item.Kind = dkString; item.Text = reader.ReadString(); break;
      case vaWString: item.Kind = dkWideString; item.Wide = reader.ReadWideString(); break;
      case vaInt8:
      case vaInt16:
      case vaInt32: item.Kind = dkInteger; item.Int = reader.ReadInteger(); break;
      case vaInt64: item.Kind = dkInt64; item.Int = reader.ReadInteger(); break;
      case vaExtended:
      case vaSingle: item.Kind = dkFloat; item.Float = reader.ReadFloat(); break;
      case vaDate: item.Kind = dkDate; item.Float = reader.ReadDate(); break;
      case vaCurrency: item.Kind = dkCurrency; item.Int = reader.ReadCurrency(); break;
      case vaFalse:
      case vaTrue: item.Kind = dkBoolean; item.Int = reader.ReadBoolean() ? 1 : 0; break;
      default: BadItem();
    }
    // The accessor decodes the item, and its Item helpers throw when the kind does not suit the
    // value's type.
    ReadWriteData(&item, nullptr);
  };
  auto write = [&out](TWriter& writer) {
    // Writes out in the form that matches its kind; both integer kinds go through WriteInteger.
    switch (out.Kind) {
      case dkString: writer.WriteString(out.Text); break;
      case dkWideString: writer.WriteWideString(out.Wide); break;
      case dkInteger:
      case dkInt64: writer.WriteInteger(out.Int); break;
      case dkFloat: writer.WriteFloat(out.Float); break;
      case dkBoolean: writer.WriteBoolean(out.Int != 0); break;
      case dkDate: writer.WriteDate(out.Float); break;
      case dkCurrency: writer.WriteCurrency(out.Int); break;
    }
  };
  filer.DefineProperty("Data", read, write, has_data);
}

// Starts with the base accessor, whose typed access throws until SetDataType installs a typed one.
// auto_type lets later setters retype the value, and convert_on_type_change keeps the content
// across a type change.
TvpUniValue::TvpUniValue(bool auto_type, bool convert_on_type_change)
    : accessor_(std::make_unique<TvpValueAccessor>(*this)),
      auto_type_(auto_type),
      convert_on_type_change_(convert_on_type_change) {}

TvpUniValue::~TvpUniValue() {
  raw_.clear();
  holder_.reset();
}

void TvpUniValue::SetDataType(TFieldType type) {
  // A type outside the table throws before anything changes.
  if (static_cast<int>(type) < 0 || static_cast<int>(type) >= kFieldTypeCount) throw ERangeError("Range check error");
  // Setting the same type again keeps both the content and the accessor.
  if (type == data_type_) return;
  // With neither flag set, only the first type set from ftUnknown takes effect; later changes are
  // ignored without an error.
  if (!auto_type_ && !convert_on_type_change_ && data_type_ != ftUnknown) return;
  std::unique_ptr<TvpUniValue> copy;
  // When converting, the old content is first copied into a temporary value, because Clear and the
  // new accessor below discard it. PrepareType sets preparing_type_, so a retype that comes from a
  // setter skips this copy, since the setter writes new content right after.
  if (convert_on_type_change_ && !preparing_type_) {
    copy = std::make_unique<TvpUniValue>(auto_type_, convert_on_type_change_);
    copy->Assign(this);
  }
  Clear();
  data_type_ = type;
  accessor_.reset();
  accessor_.reset(AccessorClassOfType(type)(*this));
  // The copy is converted through the new accessor: a string "42" retyped to ftInteger becomes the
  // integer 42 through AsInteger, and a text that does not parse throws here.
  if (copy != nullptr && !copy->IsNull()) accessor_->AssignFromValue(*copy);
}

void TvpUniValue::PrepareType(TFieldType type) {
  // preparing_type_ is true only while this call runs and is restored afterwards; it tells
  // SetDataType not to copy the old content.
  TScopedValue<bool> preparing(preparing_type_, true);
  // An explicit type stays unless auto-typing is on: a value typed ftString without auto_type
  // keeps that type when SetAsInteger(5) is called, and the string accessor stores "5".
  if (auto_type_ || data_type_ == ftUnknown) SetDataType(type);
}

void TvpUniValue::SetIsNull(bool value) {
  // Setting true clears the value. Setting false does nothing, because a value becomes non-null
  // only when content is stored.
  if (value) Clear();
}

// Storing nothing is how every null is made.
void TvpUniValue::Clear() { WriteRaw(nullptr, 0); }

void TvpUniValue::WriteRaw(const void* data, size_t count) {
  // Null data or a zero count both mean empty, and emptying also drops the variant holder.
  // Non-empty data replaces raw_ but keeps any holder. modified_ is set in either case.
  if (data == nullptr || count == 0) {
    holder_.reset();
    raw_.clear();
  } else {
    raw_.assign(static_cast<const char*>(data), count);
  }
  modified_ = true;
}

bool TvpUniValue::AsBoolean() const { return accessor_->GetAsBoolean(); }
TDateTime TvpUniValue::AsDateTime() const { return accessor_->GetAsDateTime(); }
double TvpUniValue::AsFloat() const { return accessor_->GetAsFloat(); }
int TvpUniValue::AsInteger() const { return accessor_->GetAsInteger(); }
int64_t TvpUniValue::AsLargeInt() const { return accessor_->GetAsLargeInt(); }
TBcd TvpUniValue::AsBCD() const { return accessor_->GetAsBCD(); }
Variant TvpUniValue::AsByteArray() const { return accessor_->GetAsByteArray(); }
TSQLTimeStamp TvpUniValue::AsSQLTimeStamp() const { return accessor_->GetAsSQLTimeStamp(); }
// AsString and AsVariant answer null themselves. The other getters leave null to the accessor,
// which gives 0 or throws an access error depending on the type.
AnsiString TvpUniValue::AsString() const { return IsNull() ? AnsiString() : accessor_->GetAsString(); }
Variant TvpUniValue::AsVariant() const { return IsNull() ? Null() : accessor_->GetAsVariant(); }

void TvpUniValue::SetAsBoolean(bool value) {
  // Each setter names its own type, so an untyped or auto-typed value takes that type before the
  // accessor writes.
  PrepareType(ftBoolean);
  accessor_->SetAsBoolean(value);
}
void TvpUniValue::SetAsDateTime(TDateTime value) {
  PrepareType(ftDateTime);
  accessor_->SetAsDateTime(value);
}
void TvpUniValue::SetAsFloat(double value) {
  PrepareType(ftFloat);
  accessor_->SetAsFloat(value);
}
void TvpUniValue::SetAsInteger(int value) {
  PrepareType(ftInteger);
  accessor_->SetAsInteger(value);
}
void TvpUniValue::SetAsLargeInt(int64_t value) {
  PrepareType(ftLargeint);
  accessor_->SetAsLargeInt(value);
}
void TvpUniValue::SetAsString(const AnsiString& value) {
  PrepareType(ftString);
  accessor_->SetAsString(value);
}
void TvpUniValue::SetAsVariant(const Variant& value) {
  // A null variant clears the value without retyping it.
  if (value.IsNull()) {
    Clear();
    return;
  }
  PrepareType(ftVariant);
  accessor_->SetAsVariant(value);
}

void TvpUniValue::Assign(const TPersistent* source) {
  // Self-assignment is skipped. A null source clears the value; otherwise the value takes the
  // source's type, subject to PrepareType, and the accessor converts from the source.
  if (const auto* value = dynamic_cast<const TvpUniValue*>(source)) {
    if (value == this) return;
    if (value->IsNull()) {
      Clear();
    } else {
      PrepareType(value->DataType());
      accessor_->AssignFromValue(*value);
    }
    return;
  }
  // A field is handled the same way: a null field clears the value, and otherwise its type is
  // offered to PrepareType and the accessor reads from it.
  if (const auto* field = dynamic_cast<const TField*>(source)) {
    if (field->HoldsNull()) {
      Clear();
    } else {
      PrepareType(field->DataType());
      accessor_->AssignFromField(*field);
    }
    return;
  }
  // Any other source goes to TPersistent::Assign.
  TPersistent::Assign(source);
}

void TvpUniValue::AssignTo(TPersistent* dest) const {
  // Assigning to another value runs that value's Assign, so its own type rules apply.
  if (auto* value = dynamic_cast<TvpUniValue*>(dest)) {
    value->Assign(this);
    return;
  }
  if (auto* field = dynamic_cast<TField*>(dest)) {
    // A null value clears the field; otherwise the accessor writes the field in its own type.
    if (IsNull()) field->ClearValue();
    else accessor_->AssignToField(*field);
    return;
  }
  TPersistent::AssignTo(dest);
}

void TvpUniValue::LoadFromStream(TMemoryStream& stream) {
  // Only blob-typed values load from a stream; for any other type the call does nothing. The
  // stream's bytes become the raw bytes as given.
  if (!IsBlobFieldType(data_type_)) return;
  const std::string_view bytes = stream.Bytes();
  WriteRaw(bytes.data(), bytes.size());
}

void TvpUniValue::SaveToStream(TMemoryStream& stream) const {
  // With a variant holder present nothing is written, since its raw bytes carry no content.
  if (holder_ != nullptr) return;
  stream.WriteBuffer(raw_.data(), static_cast<int64_t>(raw_.size()));
}

int TvpUniValue::Compare(const TvpUniValue& other, bool case_sensitive, bool nulls_first) const {
  // Two nulls are equal, and a single null sorts first or last according to nulls_first. When both
  // hold data, this value's accessor compares them and reads the other side through its own
  // getters.
  const bool a = IsNull(), b = other.IsNull();
  if (a && b) return 0;
  if (a) return nulls_first ? -1 : 1;
  if (b) return nulls_first ? 1 : -1;
  return accessor_->CompareWith(other.Accessor(), case_sensitive);
}
