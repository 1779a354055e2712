// TDbfFieldCodec: the field value codec, between a field of a record
// image and the data-set framework's layout of a value.

#include "dbf/dbf_dbffile_field.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dbf/dbf_common.h"
#include "dbf/dbf_dbffile_impl.h"
#include "toolkit/core/binary.h"
#include "toolkit/core/text.h"

// ---- Field codec ------------------------------------------------------------------------

namespace {

// A decoded value before it is laid out for the requested type.
struct Value {
  enum Kind { kInt, kFloat, kText } kind = kInt;
  int64_t i = 0;
  double f = 0;
  std::string text;
};

template <typename T>
void Put(void* dest, T value) {
  std::memcpy(dest, &value, sizeof value);
}

template <typename T>
T Get(const void* source) {
  T value;
  std::memcpy(&value, source, sizeof value);
  return value;
}

[[noreturn]] void RangeError() { throw ERangeError("Range check error"); }

int64_t CheckedInt(double value) {
  if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) RangeError();
  return int64_t(value);
}

// Lays a binary field's value out for the requested type; false when the
// type has no layout for it.
bool PutValue(const Value& v, TFieldType requested, void* dest, int text_capacity) {
  const auto as_int = [&] { return v.kind == Value::kInt ? v.i : CheckedInt(v.f); };
  const auto as_float = [&] { return v.kind == Value::kInt ? double(v.i) : v.f; };
  switch (requested) {
    case ftSmallint: {
      const int64_t n = as_int();
      if (n < INT16_MIN || n > INT16_MAX) RangeError();
      Put(dest, int16_t(n));
      return true;
    }
    case ftWord: {
      const int64_t n = as_int();
      if (n < 0 || n > UINT16_MAX) RangeError();
      Put(dest, uint16_t(n));
      return true;
    }
    case ftInteger:
    case ftAutoInc: {
      const int64_t n = as_int();
      if (n < INT32_MIN || n > INT32_MAX) RangeError();
      Put(dest, int32_t(n));
      return true;
    }
    case ftLargeint: Put(dest, as_int()); return true;
    case ftBoolean: Put(dest, uint16_t(as_float() != 0 ? 1 : 0)); return true;
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime: Put(dest, as_float()); return true;
    case ftString:
    case ftFixedChar:
    case ftWideString: {
      std::string text;
      if (v.kind == Value::kInt) {
        text = std::to_string(v.i);
      } else {
        char buf[64];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.f);
        text.assign(buf, ec == std::errc() ? size_t(end - buf) : 0);
      }
      text = text.substr(0, size_t(std::max(0, text_capacity)));
      std::memcpy(dest, text.c_str(), text.size() + 1);
      return true;
    }
    default: return false;
  }
}

// The calendar date of year, month and day digits; 0.0 when they make no date.
TDateTime DateFromDigits(const char* text, int length, bool with_time) {
  const auto number = [&](int from, int count) {
    if (from + count > length) return int64_t(1);
    return FieldTextToInt64(text + from, count, 1);
  };
  TDateTime date = 0.0;
  if (!TryEncodeDate(int(number(0, 4)), int(number(4, 2)), int(number(6, 2)), date)) return 0.0;
  if (!with_time) return date;
  TDateTime time = 0.0;
  if (!TryEncodeTime(int(number(8, 2)), int(number(10, 2)), int(number(12, 2)), 0, time)) return 0.0;
  return date + time;
}

}  // namespace

bool TDbfFieldCodec::Decode(const TDbfFieldDef& field, TFieldType requested, void* dest,
                            const uint8_t* record) const {
  const uint8_t* src = record + field.Offset();
  const int size = field.Size();
  const bool foxpro = Version == kDbfVersionFoxPro;
  const auto all_zero = [&](int count) {
    return size >= count && std::all_of(src, src + count, [](uint8_t b) { return b == 0; });
  };
  Value v;
  switch (field.NativeFieldType()) {
    case '+':
    case 'I':
      if (size < 4) return false;
      if (foxpro) {
        v.i = int32_t(GetLE32(src));
      } else {
        if (all_zero(4)) return false;
        v.i = int32_t(GetBE32(src) ^ 0x80000000u);
      }
      return PutValue(v, requested, dest, size);
    case '@': {
      // Only eight zero bytes mean "no value": a stamp whose low half is
      // zero is an ordinary time of day.
      if (size < 8 || all_zero(8)) return false;
      uint64_t bits = GetBE64(src);
      double stored;
      std::memcpy(&stored, &bits, sizeof stored);
      v.kind = Value::kFloat;
      v.f = DateTimeHandling == dtBDETimeStamp ? BdeStampToDateTime(stored) : stored;
      if (!std::isfinite(v.f)) v.f = 0.0;
      return PutValue(v, requested, dest, size);
    }
    case 'O': {
      if (size < 8 || all_zero(8)) return false;
      uint64_t bits = GetBE64(src);
      bits = (bits & 0x8000000000000000ull) ? bits ^ 0x8000000000000000ull : ~bits;
      v.kind = Value::kFloat;
      std::memcpy(&v.f, &bits, sizeof v.f);
      return PutValue(v, requested, dest, size);
    }
    case 'T': {
      if (size < 8) return false;
      const int32_t day = int32_t(GetLE32(src));
      const int32_t msecs = int32_t(GetLE32(src + 4));
      if (day == 0 && msecs == 0) return false;
      v.kind = Value::kFloat;
      // Any 32-bit day may stand in the file: the Julian day is taken off in
      // 64 bits (below 1 the 32 bits would overflow), and a day outside the
      // calendar reads as 0.0, as a damaged date does.
      const int64_t date = int64_t(day) - kJulianDayDelta;
      v.f = 0.0;
      if (date >= 1 && msecs >= 0 && msecs < MSecsPerDay) {
        try {
          v.f = TimeStampToDateTime(TTimeStamp{msecs, int(date)});
        } catch (const EConvertError&) {
        }
      }
      return PutValue(v, requested, dest, size);
    }
    case 'Y': {
      if (size < 8) return false;
      if (requested == ftBCD) {
        std::memcpy(dest, src, 8);
        return true;
      }
      v.kind = Value::kFloat;
      v.f = double(int64_t(GetLE64(src))) / 10000.0;
      return PutValue(v, requested, dest, size);
    }
    default: break;
  }

  // Text storage: blanks (and the NULs some writers pad with) around the value
  // carry nothing; leading blanks are kept for text fields.
  const char* text = reinterpret_cast<const char*>(src);
  int length = size;
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\0')) --length;
  if (requested != ftString) {
    while (length > 0 && (text[0] == ' ' || text[0] == '\0')) {
      ++text;
      --length;
    }
  }
  if (length == 0) {
    if (requested == ftString) static_cast<char*>(dest)[0] = '\0';
    return false;
  }
  switch (requested) {
    case ftString:
      std::memcpy(dest, text, size_t(length));
      static_cast<char*>(dest)[length] = '\0';
      return true;
    case ftSmallint: {
      const int64_t n = FieldTextToInt64(text, length, 0);
      if (n < INT16_MIN || n > INT16_MAX) RangeError();
      Put(dest, int16_t(n));
      return true;
    }
    case ftInteger: {
      const int64_t n = FieldTextToInt64(text, length, 0);
      if (n < INT32_MIN || n > INT32_MAX) RangeError();
      Put(dest, int32_t(n));
      return true;
    }
    case ftBoolean: Put(dest, uint16_t(text[0] == 'T' || text[0] == 't' ? 1 : 0)); return true;
    case ftFloat:
    case ftCurrency: Put(dest, FieldTextToFloat(text, length)); return true;
    case ftLargeint: Put(dest, FieldTextToInt64(text, length, 0)); return true;
    case ftDate:
    case ftDateTime:
      Put(dest, DateFromDigits(text, length, field.FieldType() == ftDateTime && requested == ftDateTime));
      return true;
    default: return true;
  }
}

namespace {

int64_t SourceInt(TFieldType requested, const void* source, const TDbfFieldDef& field) {
  switch (requested) {
    case ftSmallint: return Get<int16_t>(source);
    case ftWord:
    case ftBoolean: return Get<uint16_t>(source);
    case ftInteger:
    case ftAutoInc: return Get<int32_t>(source);
    case ftLargeint: return Get<int64_t>(source);
    default: {
      const double value = Get<double>(source);
      if (!std::isfinite(value)) throw EDbfError(Format(STRING_INVALID_NUMBER, {field.FieldName()}));
      if (value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        throw EDbfError(Format(STRING_FIELD_OVERFLOW, {field.FieldName(), field.Size()}));
      return int64_t(value);
    }
  }
}

double SourceFloat(TFieldType requested, const void* source, const TDbfFieldDef& field) {
  double value;
  switch (requested) {
    case ftSmallint:
    case ftWord:
    case ftBoolean:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint: value = double(SourceInt(requested, source, field)); break;
    default: value = Get<double>(source);
  }
  if (!std::isfinite(value)) throw EDbfError(Format(STRING_INVALID_NUMBER, {field.FieldName()}));
  return value;
}

// Two digits of a number, zero-padded.
void PutDigits(char* dest, int value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    dest[i] = char('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

void TDbfFieldCodec::Encode(const TDbfFieldDef& field, TFieldType requested, uint8_t* record,
                            const void* source) const {
  uint8_t* dest = record + field.Offset();
  const int size = field.Size();
  const bool foxpro = Version == kDbfVersionFoxPro;
  const auto overflow = [&] { throw EDbfError(Format(STRING_FIELD_OVERFLOW, {field.FieldName(), size})); };
  // Binary letters: a null is all zero bytes.
  const char letter = field.NativeFieldType();
  int width = 0;
  if (letter == '+' || letter == 'I')
    width = 4;
  else if (letter == '@' || letter == 'O' || letter == 'T' || letter == 'Y')
    width = 8;
  if (width > 0) {
    if (size < width) overflow();
    if (!source) {
      std::memset(dest, 0, size_t(width));
      return;
    }
  }
  switch (letter) {
    case '+':
    case 'I': {
      const int64_t value = SourceInt(requested, source, field);
      if (value < INT32_MIN || value > INT32_MAX) overflow();
      if (foxpro)
        PutLE32(dest, uint32_t(int32_t(value)));
      else
        PutBE32(dest, uint32_t(int32_t(value)) ^ 0x80000000u);
      return;
    }
    case '@': {
      double value = SourceFloat(requested, source, field);
      if (DateTimeHandling == dtBDETimeStamp) {
        // Outside the calendar the stamp would be 0, which reads back as null.
        value = DateTimeToBdeStamp(value);
        if (value == 0.0) overflow();
      }
      uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      PutBE64(dest, bits);
      return;
    }
    case 'O': {
      // Stored so that the bytes sort as the numbers do: non-negative numbers
      // get the sign bit set, negative ones are complemented.
      const double value = SourceFloat(requested, source, field);
      uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      bits = value >= 0 ? bits | 0x8000000000000000ull : ~bits;
      PutBE64(dest, bits);
      return;
    }
    case 'T': {
      const double value = SourceFloat(requested, source, field);
      TTimeStamp stamp;
      try {
        stamp = DateTimeToTimeStamp(value);
      } catch (const EConvertError&) {
        overflow();
      }
      PutLE32(dest, uint32_t(stamp.Date + kJulianDayDelta));
      PutLE32(dest + 4, uint32_t(stamp.Time));
      return;
    }
    case 'Y': {
      if (requested == ftBCD) {
        std::memcpy(dest, source, 8);
        return;
      }
      // Amounts count ten-thousandths: the nearest count, since the product of
      // a decimal amount and 10,000 is often a hair below the whole number.
      const double scaled = std::round(SourceFloat(requested, source, field) * 10000.0);
      if (scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0) overflow();
      PutLE64(dest, uint64_t(int64_t(scaled)));
      return;
    }
    default: break;
  }

  char* text = reinterpret_cast<char*>(dest);
  if (!source) {
    std::memset(text, ' ', size_t(size));
    return;
  }
  switch (requested) {
    case ftString:
    case ftFixedChar:
    case ftWideString: {
      const char* value = static_cast<const char*>(source);
      const size_t length = strnlen(value, size_t(size));
      std::memcpy(text, value, length);
      std::memset(text + length, ' ', size_t(size) - length);
      return;
    }
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint: {
      // Memo fields keep their block number zero-padded.
      const char pad = (requested == ftInteger && field.IsBlob()) ? '0' : ' ';
      if (!IntToFieldText(SourceInt(requested, source, field), size, pad, text)) overflow();
      return;
    }
    case ftBoolean:
      std::memset(text, ' ', size_t(size));
      if (size > 0) text[0] = Get<uint16_t>(source) != 0 ? 'T' : 'F';
      return;
    case ftFloat:
    case ftCurrency: {
      const double value = SourceFloat(requested, source, field);
      if (!FloatToFieldText(value, size, field.Precision(), text)) overflow();
      return;
    }
    case ftDate:
    case ftDateTime: {
      const int needed = requested == ftDate ? 8 : 14;
      if (size < needed) overflow();
      const double value = SourceFloat(requested, source, field);
      int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
      DecodeDateTime(value, year, month, day, hour, minute, second, msec);
      // A value outside the calendar decodes to year 0: refused rather than
      // stored as the digits of no date.
      if (year == 0) overflow();
      std::memset(text, ' ', size_t(size));
      PutDigits(text, year, 4);
      PutDigits(text + 4, month, 2);
      PutDigits(text + 6, day, 2);
      if (requested == ftDateTime) {
        PutDigits(text + 8, hour, 2);
        PutDigits(text + 10, minute, 2);
        PutDigits(text + 12, second, 2);
      }
      return;
    }
    default:
      // Writing nothing would leave the field's old bytes standing as the new
      // value: the caller asked for a type the field does not encode.
      assert(!"a value of a type the field does not encode (TDbfFieldCodec::Encodes)");
      return;
  }
}

bool TDbfFieldCodec::Encodes(char letter, TFieldType requested) {
  switch (letter) {
    case '+':
    case 'I':
    case '@':
    case 'O':
    case 'T':
    case 'Y': return true;
    default: break;
  }
  switch (requested) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftDateTime: return true;
    default: return false;
  }
}
