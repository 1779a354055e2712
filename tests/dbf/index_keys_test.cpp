// Keys: collation of character keys, numeric keys of both formats,
// descending tags, search values and the cursor's ends and ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>

#include "dbf/dbf_idxcur.h"
#include "dbf/dbf_idxfile.h"
#include "index_support.h"
#include "toolkit/core/variant.h"

namespace index_keys_test {

using namespace index_support;
using testsupport::TempDir;

namespace {

// Walks the records in the current tag's order and returns the named field's text for each one, so
// a test can check the sort order as a list of strings. One record buffer of RecordSize bytes is
// reused for every read.
std::vector<std::string> Texts(Indexed& t, const char* field) {
  std::vector<std::string> texts;
  std::vector<uint8_t> record(size_t(t.table->RecordSize()));
  for (int64_t n : t.Order()) {
    t.table->ReadRecordAt(n, record.data());
    texts.push_back(records_support::Text(*t.table, record, field));
  }
  return texts;
}

TEST(IndexKeys, CollationByteOrderOrLocale) {
  struct Case {
    bool byte_order;
    std::vector<std::string> expected;
  };
  // With byte order, uppercase sorts before lowercase ("B", "Z", then "a", "b"). With the locale,
  // the same four values sort "a", "b", "B", "Z".
  const Case cases[] = {{true, {"B", "Z", "a", "b"}}, {false, {"a", "b", "B", "Z"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte_order ? "byte order" : "locale");
    // Each case gets its own temporary directory and a fresh table, so the collation of one case
    // cannot carry over into the next.
    const std::string dir = TempDir("index_keys_collation");
    Indexed t(MakeTable(dir, {{"S", 'C', 6, 0}}, c.byte_order), "t.mdx");
    t.index->CreateTag("S", "s", {});
    // The index reports the collation as soon as the tag exists, before any key is added. So the
    // table's byte_order choice is already fixed in the index file.
    EXPECT_EQ(t.index->CollationLocale(), c.byte_order ? kDefaultCollationLocale : 0x0419u);
    for (const char* s : {"Z", "a", "b", "B"}) t.Append({{"S", s}});
    EXPECT_EQ(Texts(t, "S"), c.expected);
  }
}

TEST(IndexKeys, CyrillicKeysFollowTheRussianAlphabet) {
  const std::string dir = TempDir("index_keys_cyrillic");
  Indexed t(MakeTable(dir, {{"S", 'C', 6, 0}}), "t.mdx");
  t.index->CreateTag("S", "s", {});
  // "ё" (0xB8) and "я" (0xFF) sit apart from "е" in byte order.
  for (const char* s : {"\xFF", "\xE6", "\xB8", "\xE5", "Z"}) t.Append({{"S", s}});
  // In the expected order, 0xB8 falls between 0xE5 and 0xE6. Plain byte order would put it first.
  EXPECT_EQ(Texts(t, "S"), (std::vector<std::string>{"Z", "\xE5", "\xB8", "\xE6", "\xFF"}));
}

TEST(IndexKeys, NumericKeysInBothFormatsAndDescending) {
  struct Case {
    const char* file;
    TIndexOptions options;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> ascending = {"-3", "-0.05", "0", "0.05", "1", "2", "10"};
  std::vector<std::string> descending = ascending;
  std::reverse(descending.begin(), descending.end());
  // Two file formats crossed with the two directions. The descending cases expect exactly the
  // reversed ascending list, so negative fractions and zero must flip too.
  const Case cases[] = {{"t.mdx", {}, ascending}, {"t.ndx", {}, ascending},
                        {"t.mdx", {ixDescending}, descending}, {"t.ndx", {ixDescending}, descending}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string dir = TempDir("index_keys_numeric");
    Indexed t(MakeTable(dir, {{"N", 'N', 8, 2}}), c.file);
    t.index->CreateTag("N", "n", c.options);
    for (const char* v : {"10", "0.05", "2", "0", "-3", "1", "-0.05"}) t.Append({{"N", v}});
    std::vector<std::string> got;
    std::vector<uint8_t> record(size_t(t.table->RecordSize()));
    for (int64_t n : t.Order()) {
      t.table->ReadRecordAt(n, record.data());
      double d = 0;
      t.table->DecodeField(*t.table->FindField("N"), ftFloat, &d, record.data());
      got.push_back(FloatToStr(d).c_str());
    }
    std::vector<std::string> expected;
    for (const std::string& e : c.expected) expected.push_back(FloatToStr(std::stod(e)));
    EXPECT_EQ(got, expected);
  }
}

TEST(IndexKeys, DecimalKeyBytes) {
  struct Case {
    double value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0, {0x34, 0x01}},
      {5, {0x35, 0x09, 0x50}},
      {12, {0x36, 0x09, 0x12}},
      {100, {0x37, 0x09, 0x10}},
      {0.05, {0x33, 0x09, 0x50}},
      {-3, {0x35, 0x89, 0x30}},
      {123.25, {0x37, 0x19, 0x12, 0x32, 0x50}},
      {1.0 / 3, {0x34, 0x41, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x30}},
  };
  const std::string dir = TempDir("index_keys_bcd");
  Indexed t(MakeTable(dir, {{"N", 'N', 8, 2}}), "t.mdx");
  t.index->CreateTag("N", "n", {});
  for (const Case& c : cases) {
    // The key is prefilled with 0xEE and the expected bytes are padded with zeros to 12. Any byte
    // that NumberToKey leaves unwritten shows up as a mismatch.
    std::vector<uint8_t> key(12, 0xEE), expected = c.bytes;
    expected.resize(12, 0);
    t.index->NumberToKey(c.value, key.data());
    EXPECT_EQ(key, expected) << c.value;
  }
  // Order of encoded values equals numeric order.
  const double ordered[] = {-1e300, -1e10, -3, -0.5, -0.05, 0, 1e-40, 0.05, 0.5, 1, 9.99, 10, 123456789012345.0, 1e300};
  // Checks each adjacent pair in both directions, plus equality with itself. 1e-40 must sort above
  // zero, and the extremes must keep their order.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    uint8_t a[12], b[12];
    t.index->NumberToKey(ordered[i], a);
    t.index->NumberToKey(ordered[i + 1], b);
    EXPECT_LT(t.index->CompareKeys(a, b), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(t.index->CompareKeys(b, a), 0) << ordered[i + 1] << " > " << ordered[i];
    EXPECT_EQ(t.index->CompareKeys(a, a), 0) << ordered[i];
  }
}

// The decimal key as it was first made, through text formatting: the
// encoder must give the same bytes for every value.
std::vector<uint8_t> FormattedDecimalKey(double value) {
  // Reference encoder built from decimal text. The 12-byte key starts zeroed, and put only ORs
  // digit nibbles into it.
  std::vector<uint8_t> key(12, 0);
  auto put = [&key](bool negative, int exponent, const std::string& digits) {
    // Byte 0 is 0x34 plus the count of digits before the point. For example, 123.25 has 3 such
    // digits, which gives 0x37.
    key[0] = uint8_t(0x34 + exponent);
    // Byte 1 holds (digits+1)/2*8+1, with the sign in the top bit. For "12325" that is 3*8+1 =
    // 0x19. For -3 it is 1*8+1 with 0x80 set, which is 0x89.
    key[1] = uint8_t(int(digits.size() + 1) / 2 * 8 + 1) | (negative ? 0x80 : 0);
    // Digits are packed two per byte, high nibble first, so "12325" becomes 0x12 0x32 0x50.
    for (size_t i = 0; i < digits.size(); ++i)
      key[2 + i / 2] |= i % 2 == 0 ? uint8_t((digits[i] - '0') << 4) : uint8_t(digits[i] - '0');
  };
  // Drops trailing zeros but keeps one digit. For example, 100 becomes "1" with exponent 3, giving
  // 0x37 0x09 0x10.
  auto strip = [](std::string digits) {
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return digits;
  };
  // NaN, both zeros (-0.0 == 0) and magnitudes below 1e-52 all give the zero key. The bytes after
  // the second one stay 0.
  if (std::isnan(value) || value == 0 || std::fabs(value) < 1e-52) {
    key[0] = 0x34, key[1] = 0x01;
    return key;
  }
  const bool negative = value < 0;
  // Infinities and magnitudes from 1e203 upward saturate to sixteen 9s with byte 0 at 0xFF. The
  // sign is kept.
  if (std::isinf(value) || std::fabs(value) >= 1e203) {
    put(negative, 0xFF - 0x34, std::string(16, '9'));
    return key;
  }
  // Whole numbers under 1e15 take their exact decimal digits rather than %.14e, so they never pass
  // through a rounding step.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    const std::string digits = std::to_string(std::llabs(int64_t(value)));
    put(negative, int(digits.size()), strip(digits));
    return key;
  }
  char text[40];
  // %.14e rounds to 15 significant digits. The digits are text[0] plus the 14 after the point. The
  // exponent is the printed one plus 1. For example, 0.05 prints as "5.00000000000000e-02", giving
  // digits "5" and exponent -1, so byte 0 is 0x33.
  std::snprintf(text, sizeof text, "%.14e", std::fabs(value));
  const std::string digits = strip(std::string(1, text[0]) + std::string(text + 2, 14));
  const int exponent = std::atoi(std::strchr(text, 'e') + 1) + 1;
  // Rounding can happen after the 1e-52 check. Any exponent below -0x34 would make byte 0
  // negative, so such values fall back to the zero key.
  if (exponent < -0x34) {
    key.assign(12, 0);
    key[0] = 0x34, key[1] = 0x01;
    return key;
  }
  put(negative, exponent, digits);
  return key;
}

TEST(IndexKeys, DecimalKeysMatchTheFormattedDigits) {
  const std::string dir = TempDir("index_keys_bcd_formatted");
  Indexed t(MakeTable(dir, {{"N", 'N', 8, 2}}), "t.mdx");
  t.index->CreateTag("N", "n", {});
  // Hand-picked values sit right at the edges of the 15-digit rounding, the 1e15 integer path, the
  // 1e-52 and 1e203 limits, the infinities and NaN.
  std::vector<double> values = {
      0.0, -0.0, 0.5, -0.5, 0.1, -0.1, 1.0 / 3, -2.0 / 3, 0.05, 123.25, -123.25, 99.995, 0.125,
      // the largest and the smallest digits of 15
      999999999999999.9, 999999999999999.4, 99999999999999.95, 9.999999999999995, 9.9999999999999949,
      0.99999999999999994, 1.00000000000001, 1.000000000000005, 1.0000000000000051, 0.10000000000000001,
      // values that round at the 10th digit and beyond
      1.2345678905, 1.23456789049, 12345.678905, 0.000012345678905, 1.234567890123456789, 2.5e-5, 1e-5,
      9.99999e-6, 1e15 + 0.5, 1.5e15, 1e16 + 2, 1e-30, -1e-30, 1e-52, 1.1e-52, 1e100, -1e100, 9.99e202,
      1e203, 1.7976931348623157e308, 4.9e-324, std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  // Exact halves at the 15th digit: ties go to the even digit.
  for (int e = -5; e <= 14; ++e) values.push_back(std::ldexp(1.0, -e) * 1.5 + 0.000000000000005);
  // Powers of two scaled by 3 and integers plus one half. The halves take the %.14e path because
  // they are not whole.
  for (int e = 0; e < 60; ++e) values.push_back(std::ldexp(3.0, -e)), values.push_back(std::ldexp(1.0, e) + 0.5);
  // A sweep over the magnitudes a table holds and far beyond them.
  std::mt19937_64 random(48);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> power(-60, 210);
  std::uniform_int_distribution<int> cents(-100000000, 100000000);
  for (int i = 0; i < 200000; ++i) {
    values.push_back(mantissa(random) * std::pow(10.0, power(random)));
    values.push_back(cents(random) / 100.0);
    values.push_back(cents(random) / 1000.0 + 0.0005);
  }
  int mismatches = 0;
  for (double v : values) {
    std::vector<uint8_t> key(12, 0xEE);
    t.index->NumberToKey(v, key.data());
    // Every mismatch is counted, but only the first ten are reported individually. Each report is
    // printed at 17 digits.
    if (key != FormattedDecimalKey(v) && ++mismatches <= 10) ADD_FAILURE() << std::setprecision(17) << v;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(IndexKeys, SearchValuesAndSearchTypes) {
  const std::string dir = TempDir("index_keys_search");
  Indexed t(MakeTable(dir, {{"S", 'C', 4, 0}}, true), "t.mdx");
  t.index->CreateTag("S", "s", {});
  for (const char* s : {"BB", "DD", "BB", "FF"}) t.Append({{"S", s}});
  TIndexCursor cursor(t.index);
  // ValueToKey fits the value to the field width of 4. "ABCDEFG" is truncated to "ABCD" and "A" is
  // padded with spaces.
  EXPECT_EQ(cursor.ValueToKey(Variant("ABCDEFG")), (std::vector<uint8_t>{'A', 'B', 'C', 'D'}));
  EXPECT_EQ(cursor.ValueToKey(Variant("A")), (std::vector<uint8_t>{'A', ' ', ' ', ' '}));
  struct Case {
    const char* value;
    TSearchKeyType type;
    bool found;
    int64_t recno;  // where the cursor stands afterwards
  };
  const Case cases[] = {
      {"BB", stEqual, true, 1},      {"CC", stEqual, false, 4},       {"CC", stGreaterEqual, true, 2},
      {"BB", stGreaterEqual, true, 1}, {"BB", stGreater, true, 2},    {"FF", stGreater, false, 4},
      {"ZZ", stGreaterEqual, false, 4}, {"AA", stGreaterEqual, true, 1},
  };
  // Every search starts from record 4. Every case expecting failure also expects record 4, so a
  // failed search leaves the cursor where it stood. stGreater on "BB" skips both duplicates
  // (records 1 and 3) and lands on "DD", which is record 2.
  for (const Case& c : cases) {
    ASSERT_TRUE(t.index->GotoRecord(4));
    const std::vector<uint8_t> key = cursor.ValueToKey(Variant(c.value));
    EXPECT_EQ(t.index->SearchKey(key.data(), c.type), c.found) << c.value << " " << c.type;
    EXPECT_EQ(cursor.PhysicalRecNo(), c.recno) << c.value << " " << c.type;
  }
}

TEST(IndexKeys, CursorEndsAndRanges) {
  const std::string dir = TempDir("index_keys_cursor");
  Indexed t(MakeTable(dir, {{"S", 'C', 4, 0}}, true), "t.mdx");
  t.index->CreateTag("S", "s", {});
  // On an empty tag, First followed by Next finds nothing and the position reads -1.
  TIndexCursor empty(t.index);
  empty.First();
  EXPECT_FALSE(empty.Next());
  EXPECT_EQ(empty.PhysicalRecNo(), -1);
  // 300 keys made of a letter (i % 26) and a digit (i % 10). Values repeat, so the tag holds
  // duplicates.
  for (int i = 0; i < 300; ++i) t.Append({{"S", std::string(1, char('A' + i % 26)) + std::to_string(i % 10)}});
  TIndexCursor cursor(t.index);
  // Last stands past the end (-1), and Prev steps onto the last key. Likewise, First stands before
  // the start, so Prev from there fails.
  cursor.Last();
  EXPECT_EQ(cursor.PhysicalRecNo(), -1);
  ASSERT_TRUE(cursor.Prev());
  const int64_t last = cursor.PhysicalRecNo();
  EXPECT_FALSE(cursor.Next());
  EXPECT_EQ(cursor.PhysicalRecNo(), -1);
  EXPECT_TRUE(cursor.Prev());
  EXPECT_EQ(cursor.PhysicalRecNo(), last);
  cursor.First();
  EXPECT_FALSE(cursor.Prev());
  EXPECT_EQ(cursor.PhysicalRecNo(), -1);

  // Range "C" .. "E9": the keys beginning with C, D and E.
  const std::vector<uint8_t> low = cursor.ValueToKey(Variant("C")), high = cursor.ValueToKey(Variant("E9"));
  // The high key "E9" padded to "E9  " is at or above every two-character key beginning with E, so
  // E0 through E9 all fall inside the range.
  t.index->SetRange(low.data(), high.data());
  std::vector<std::string> seen;
  cursor.First();
  std::vector<uint8_t> record(size_t(t.table->RecordSize()));
  while (cursor.Next()) {
    t.table->ReadRecordAt(cursor.PhysicalRecNo(), record.data());
    seen.push_back(records_support::Text(*t.table, record, "S"));
  }
  EXPECT_EQ(cursor.PhysicalRecNo(), -1);
  int expected = 0;
  // Counts the i whose letter is C, D or E, which are exactly the keys the range must yield.
  for (int i = 0; i < 300; ++i) expected += (i % 26 >= 2 && i % 26 <= 4);
  ASSERT_EQ(int(seen.size()), expected);
  EXPECT_EQ(seen.front()[0], 'C');
  EXPECT_EQ(seen.back()[0], 'E');
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // Keys appended meanwhile keep the range.
  t.Append({{"S", "D5"}});
  t.Append({{"S", "Q1"}});
  int in_range = 0;
  cursor.First();
  while (cursor.Next()) ++in_range;
  EXPECT_EQ(in_range, expected + 1);
  t.index->CancelRange();
  int all = 0;
  cursor.First();
  while (cursor.Next()) ++all;
  // After CancelRange the walk covers all 300 original keys plus the two appended ones.
  EXPECT_EQ(all, 302);
}

}  // namespace

}  // namespace index_keys_test
