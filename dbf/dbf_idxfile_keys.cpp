// TIndexFile: key encoding. The keys of a record image, numbers and texts as
// keys (MDX numbers as decimal BCD), and the comparison of two keys by the
// tag's type and collation.

#include "dbf/dbf_idxfile.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "dbf/dbf_idxfile_impl.h"
#include "dbf/dbf_lang.h"
#include "dbf/dbf_packmark.h"
#include "dbf/dbf_parser.h"
#include "toolkit/core/binary.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "toolkit/sys/files.h"

namespace {

// ---- MDX decimal keys -------------------------------------------------------

void BcdZero(uint8_t* key) {
  std::memset(key, 0, 12);
  key[0] = 0x34;
  key[1] = 0x01;
}

// digits: significant decimal digits without trailing zeros (1 to 18).
void BcdFromDigits(uint8_t* key, bool negative, int exponent, std::string_view digits) {
  std::memset(key, 0, 12);
  key[0] = uint8_t(0x34 + exponent);
  const int bytes = int(digits.size() + 1) / 2;
  key[1] = uint8_t(bytes * 8 + 1) | (negative ? 0x80 : 0);
  for (size_t i = 0; i < digits.size(); ++i) {
    const uint8_t d = uint8_t(digits[i] - '0');
    key[2 + i / 2] |= i % 2 == 0 ? uint8_t(d << 4) : d;
  }
}

void StripTrailingZeros(std::string_view* digits) {
  while (digits->size() > 1 && digits->back() == '0') digits->remove_suffix(1);
}

void BcdFromInt(int64_t value, uint8_t* key);

// The 15 significant digits of a positive finite value, correctly rounded
// (ties to even), as the integer d with 1e14 <= d < 1e15 and the decimal
// exponent x with value ~ d * 10^(x - 15). Values from 1e-5 to below 1e15
// are worked exactly in 128-bit integers: value = m * 2^-s with s from 3 to
// 69 and 10^k below 2^64, so m * 10^k < 2^117. Others answer false.
bool FifteenDigits(double value, uint64_t* digits, int* exponent) {
  if (!(value >= 1e-5 && value < 1e15)) return false;
  int binary = 0;
  const double fraction = std::frexp(value, &binary);  // value = fraction * 2^binary, fraction in [0.5, 1)
  const uint64_t m = uint64_t(std::ldexp(fraction, 53));
  const int shift = 53 - binary;
  if (shift <= 0 || shift > 100) return false;
  static constexpr uint64_t kPow10[] = {1ULL,
                                        10ULL,
                                        100ULL,
                                        1000ULL,
                                        10000ULL,
                                        100000ULL,
                                        1000000ULL,
                                        10000000ULL,
                                        100000000ULL,
                                        1000000000ULL,
                                        10000000000ULL,
                                        100000000000ULL,
                                        1000000000000ULL,
                                        10000000000000ULL,
                                        100000000000000ULL,
                                        1000000000000000ULL,
                                        10000000000000000ULL,
                                        100000000000000000ULL,
                                        1000000000000000000ULL,
                                        10000000000000000000ULL};
  // The decimal exponent guessed from the binary one, then set right by the
  // size of the scaled value.
  int decimal = int(std::floor(std::log10(value)));
  for (int tries = 0; tries < 3; ++tries) {
    const int k = 14 - decimal;
    if (k < 0 || k > 19) return false;
    const unsigned __int128 scaled = (unsigned __int128)m * kPow10[k];
    uint64_t whole = uint64_t(scaled >> shift);
    if (whole < kPow10[14]) {
      --decimal;
      continue;
    }
    if (whole >= kPow10[15]) {
      ++decimal;
      continue;
    }
    const unsigned __int128 rest = scaled & ((((unsigned __int128)1) << shift) - 1);
    const unsigned __int128 half = ((unsigned __int128)1) << (shift - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    if (whole == kPow10[15]) {
      whole = kPow10[14];
      ++decimal;
    }
    *digits = whole;
    *exponent = decimal + 1;
    return true;
  }
  return false;
}

void BcdFromDouble(double value, uint8_t* key) {
  // Values the 8-bit exponent cannot hold: NaN and the tiniest become zero,
  // the largest (and infinities) the largest magnitude the key can show.
  if (std::isnan(value) || value == 0 || std::fabs(value) < 1e-52) return BcdZero(key);
  const bool negative = value < 0;
  if (std::isinf(value) || std::fabs(value) >= 1e203)
    return BcdFromDigits(key, negative, 0xFF - 0x34, std::string(16, '9'));
  // A whole number of at most 15 digits is exact in both forms and gets the
  // same digits without formatting.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) return BcdFromInt(int64_t(value), key);
  // Fifteen significant digits rounded as the exact value says, the way a
  // "%.14e" formatting rounds them: by integers where they reach, and by the
  // standard library's exact scientific conversion beyond.
  char mantissa[24];
  std::string_view digits;
  int exponent = 0;
  uint64_t whole = 0;
  if (FifteenDigits(std::fabs(value), &whole, &exponent)) {
    const auto end = std::to_chars(mantissa, mantissa + sizeof mantissa, whole).ptr;
    digits = std::string_view(mantissa, size_t(end - mantissa));
  } else {
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text - 1, std::fabs(value), std::chars_format::scientific, 14).ptr;
    *end = 0;
    mantissa[0] = text[0];
    std::memcpy(mantissa + 1, text + 2, 14);
    digits = std::string_view(mantissa, 15);
    exponent = std::atoi(std::strchr(text, 'e') + 1) + 1;
  }
  StripTrailingZeros(&digits);
  if (exponent < -0x34) return BcdZero(key);
  BcdFromDigits(key, negative, exponent, digits);
}

void BcdFromInt(int64_t value, uint8_t* key) {
  if (value == 0) return BcdZero(key);
  const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, magnitude).ptr;
  std::string_view digits(text, size_t(end - text));
  // Nine digit bytes hold 18 digits; longer integers go the floating way.
  if (digits.size() > 18) return BcdFromDouble(double(value), key);
  const int exponent = int(digits.size());
  StripTrailingZeros(&digits);
  BcdFromDigits(key, value < 0, exponent, digits);
}

double BcdToDouble(const uint8_t* key) {
  if (key[0] == 0x34 && (key[1] & 0x7F) == 0x01) return 0;
  const int exponent = int(key[0]) - 0x34;
  double value = 0;
  for (int i = 0; i < 18; ++i) {
    const int d = i % 2 == 0 ? key[2 + i / 2] >> 4 : key[2 + i / 2] & 0x0F;
    value += d * std::pow(10.0, exponent - i - 1);
  }
  return key[1] & 0x80 ? -value : value;
}

bool BcdIsZero(const uint8_t* key) { return key[0] == 0x34 && key[1] == 0x01; }

int CompareBcd(const uint8_t* a, const uint8_t* b) {
  const bool neg_a = (a[1] & 0x80) != 0, neg_b = (b[1] & 0x80) != 0;
  if (neg_a != neg_b) return neg_a ? -1 : 1;
  int result = 0;
  const bool zero_a = BcdIsZero(a), zero_b = BcdIsZero(b);
  if (zero_a || zero_b) {
    result = zero_a == zero_b ? 0 : (zero_a ? -1 : 1);
  } else if (a[0] == b[0]) {
    for (int i = 2; i <= 9 && result == 0; ++i)
      if (a[i] != b[i]) result = a[i] < b[i] ? -1 : 1;
  } else {
    result = a[0] < b[0] ? -1 : 1;
  }
  return neg_a ? -result : result;
}

}  // namespace

// ---- keys -----------------------------------------------------------------------------

void TIndexFile::BuildKey(const uint8_t* record, uint8_t* key) {
  Tag& tag = *Current();
  const char* result = tag.parser->EvaluateRecord(reinterpret_cast<const char*>(record));
  const TExprKind kind = tag.parser->GetResultKind();
  if (tag.key_type == 'C') {
    const int bound = tag.parser->HoldsExpression() ? tag.key_length
                                                    : std::min(tag.key_length, tag.parser->ResultLength());
    const size_t n = result ? strnlen(result, size_t(std::max(0, bound))) : 0;
    std::memcpy(key, result, n);
    std::memset(key + n, ' ', size_t(tag.key_length) - n);
    return;
  }
  if (kind == ekInteger || kind == ekLargeInt) {
    int64_t value = 0;
    if (kind == ekInteger) {
      int32_t v = 0;
      std::memcpy(&v, result, sizeof v);
      value = v;
    } else {
      std::memcpy(&value, result, sizeof value);
    }
    if (mdx_)
      BcdFromInt(value, key);
    else
      PutLEDouble(key, double(value));
    return;
  }
  double value = 0;
  std::memcpy(&value, result, sizeof value);
  NumberToKey(value, key);
}

void TIndexFile::NumberToKey(double value, uint8_t* key) const {
  if (mdx_)
    BcdFromDouble(value, key);
  else
    PutLEDouble(key, value);
}

void TIndexFile::TextToKey(const AnsiString& text, uint8_t* key) const {
  const size_t length = size_t(KeyLength());
  const size_t n = std::min(length, text.size());
  std::memcpy(key, text.data(), n);
  std::memset(key + n, ' ', length - n);
}

std::u16string TIndexFile::Widen(const uint8_t* key) const {
  const size_t length = size_t(KeyLength());
  std::u16string wide;
  if (!collation_chars_.empty()) {
    wide.resize(length);
    for (size_t i = 0; i < length; ++i) wide[i] = collation_chars_[key[i]];
    return wide;
  }
  return MultiByteToWide(ToCollation(key), collation_code_page_);
}

std::string TIndexFile::ToCollation(const uint8_t* key) const {
  const std::string_view bytes(reinterpret_cast<const char*>(key), size_t(KeyLength()));
  if (collation_code_page_ == table_code_page_) return std::string(bytes);
  try {
    return ConvertCodePage(bytes, table_code_page_, collation_code_page_);
  } catch (const EConvertError&) {
    return std::string(bytes);
  }
}

int TIndexFile::CompareCharKeys(const uint8_t* a, const uint8_t* b) const {
  const int length = KeyLength();
  if (locale_ == kDefaultCollationLocale) {
    for (int i = 0; i < length; ++i) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
      if (a[i] == 0) return 0;
    }
    return 0;
  }
  // A key equal to the other byte for byte is equal in every collation:
  // the ties of a tag (the same date for many rows) need no collator.
  if (std::memcmp(a, b, size_t(length)) == 0) return 0;
  if (!collation_ || collation_->Lcid() != locale_) collation_.emplace(locale_, false);
  int c = 0;
  if (!collation_chars_.empty()) {
    // The comparison of every key a search or an insertion meets: widened
    // on the stack, as Widen would; the search key was widened when it was set.
    char16_t wide_a[kMaxKeyLength], wide_b[kMaxKeyLength];
    const char16_t* left = wide_a;
    if (a == search_key_.data() && search_wide_.size() == size_t(length)) {
      left = search_wide_.data();
    } else {
      for (int i = 0; i < length; ++i) wide_a[i] = collation_chars_[a[i]];
    }
    for (int i = 0; i < length; ++i) wide_b[i] = collation_chars_[b[i]];
    c = collation_->Compare(std::u16string_view(left, size_t(length)), std::u16string_view(wide_b, size_t(length)));
  } else {
    c = collation_->Compare(Widen(a), Widen(b));
  }
  return (c > 0) - (c < 0);
}

int TIndexFile::CompareKeys(const uint8_t* a, const uint8_t* b) const {
  const Tag* tag = Current();
  if (tag == nullptr) return 0;
  int result = 0;
  if (tag->key_type == 'C') {
    result = CompareCharKeys(a, b);
  } else if (mdx_) {
    result = CompareBcd(a, b);
  } else {
    const double x = GetLEDouble(a), y = GetLEDouble(b);
    result = x > y ? 1 : (x < y ? -1 : 0);
  }
  return tag->descending ? -result : result;
}

AnsiString TIndexFile::KeyText(const uint8_t* key) const {
  if (KeyType() == 'C') return AnsiString(reinterpret_cast<const char*>(key), size_t(KeyLength()));
  return FloatToStr(mdx_ ? BcdToDouble(key) : GetLEDouble(key));
}
