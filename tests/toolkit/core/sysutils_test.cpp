/*
 * Checks the conversion and arithmetic routines of sysutils against fixed expected results: locale
 * settings, Format, integer and float text, currency parsing, rounding and integer division. Every
 * test runs under the fixture, which installs the Russian settings for its whole lifetime, so
 * expected texts use a comma decimal separator, a no-break space for grouping and the 1251 ruble
 * string. Most tests are tables walked in a loop, with SCOPED_TRACE naming the failing input. Two
 * tests compare each result against a second computation of the same value. TFloatDigitsFromText,
 * held in an inner scope, supplies the second result for the float formatters, and PasRoundWide
 * supplies it for PasRound.
 */
#include "toolkit/core/sysutils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iomanip>
#include <limits>
#include <string>
#include <vector>

#include "toolkit/core/text.h"

namespace sysutils_test {

// A Russian text given in UTF-8 in this source, as the 1251 bytes the system holds.
AnsiString R(const char* utf8) { return Utf8ToAnsi(utf8); }

// The Russian thousands separator (no-break space in 1251).
const AnsiString kNbsp = "\xA0";

// Every test starts from the Russian settings, whatever an earlier test did.
class SysUtils : public ::testing::Test {
 protected:
  // Built before each test body and destroyed after it, so settings a test changes cannot leak
  // into the next one. A test needing other settings nests its own ScopedFormatSettings inside
  // this one.
  ScopedFormatSettings russian_{TFormatSettings::Russian()};
};

// ---- Locale settings ---------------------------------------------------------

TEST_F(SysUtils, RussianDefaultsAreTheInstalledOnes) {
  // Month and day arrays are zero-based: index 0 is January or Sunday, index 6 of the days is
  // Saturday and index 4 of the short months is May.
  const TFormatSettings& fs = FormatSettings();
  EXPECT_EQ(fs.DecimalSeparator, ',');
  EXPECT_EQ(fs.ThousandSeparator, '\xA0');
  EXPECT_EQ(fs.DateSeparator, '.');
  EXPECT_EQ(fs.TimeSeparator, ':');
  EXPECT_EQ(fs.ShortDateFormat, "dd.mm.yyyy");
  EXPECT_EQ(fs.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(fs.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(fs.LongMonthNames[0], R("Январь"));
  EXPECT_EQ(fs.LongMonthNames[11], R("Декабрь"));
  EXPECT_EQ(fs.ShortMonthNames[4], R("май"));
  EXPECT_EQ(fs.LongDayNames[0], R("Воскресенье"));
  EXPECT_EQ(fs.ShortDayNames[6], R("Сб"));
  EXPECT_EQ(fs.CurrencyString, R("р."));
}

TEST_F(SysUtils, ScopedSettingsSwitchAndRestore) {
  {
    // Both directions change together: formatting writes a point and parsing expects one while
    // this object lives, and both return to the comma when it leaves scope.
    ScopedFormatSettings neutral(TFormatSettings::Invariant());
    EXPECT_EQ(FloatToStr(1.5), "1.5");
    EXPECT_EQ(StrToFloat("2.25"), 2.25);
  }
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  EXPECT_EQ(StrToFloat("2,25"), 2.25);
}

// ---- Format --------------------------------------------------------------------

TEST_F(SysUtils, FormatConversionsAndWidths) {
  // Gives the %p case a real address; its expected text is that address through IntToHex at 16
  // digits.
  const int kDummy = 0;
  struct Case {
    const char* format;
    std::vector<TVarRec> args;
    AnsiString expected;
  };
  // The table pins these rules. %u of -1 reads the 32-bit pattern. Hex widens to 16 digits only
  // for an int64 argument. A width shorter than the number never truncates. "%1:s %0:s %s" gives
  // "b a b" because an index resets the position for the next unnumbered conversion. %g keeps 15
  // significant digits and a three-digit exponent. Bare %f gives two decimals, and %.0f of 2.5
  // gives 3. A rounded -0.04 loses its minus. %m appends a space and the currency string.
  const std::vector<Case> cases = {
      {"%d", {42}, "42"},
      {"%5d|", {42}, "   42|"},
      {"%-5d|", {42}, "42   |"},
      {"%.5d", {-42}, "-00042"},
      {"%3d", {12345}, "12345"},
      {"%d", {int64_t{1234567890123}}, "1234567890123"},
      {"%u", {-1}, "4294967295"},
      {"%x", {255}, "FF"},
      {"%X", {255}, "FF"},
      {"%.4x", {255}, "00FF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%x", {int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
      {"%s", {"abc"}, "abc"},
      {"%.2s", {"abc"}, "ab"},
      {"%5s|", {"abc"}, "  abc|"},
      {"%-5s|", {AnsiString("abc")}, "abc  |"},
      {"%s", {'z'}, "z"},
      {"%c", {'x'}, "x"},
      {"%*d|", {5, 42}, "   42|"},
      {"%-*.*d|", {6, 3, 7}, "007   |"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"100%%", {}, "100%"},
      {"%g", {0.1 + 0.2}, "0,3"},
      {"%g", {1.0 / 3}, "0,333333333333333"},
      {"%g", {1e20}, "1E020"},
      {"%.3g", {1234.5}, "1,23E003"},
      {"%f", {3.14159}, "3,14"},
      {"%.3f", {2.0}, "2,000"},
      {"%.0f", {2.5}, "3"},
      {"%.1f", {-0.04}, "0,0"},
      {"%e", {1234.5678}, "1,23456780000000E+003"},
      {"%.3e", {-0.00012345}, "-1,23E-004"},
      {"%n", {1234567.891}, "1" + kNbsp + "234" + kNbsp + "567,89"},
      {"%m", {1234.5}, "1" + kNbsp + "234,50 " + R("р.")},
      {"%m", {-5.0}, "-5,00 " + R("р.")},
      {"%m", {Currency::FromScaled(12345)}, "1,23 " + R("р.")},
      {"%8.2f|", {1.5}, "    1,50|"},
      {"%p", {static_cast<const void*>(&kDummy)}, IntToHex(reinterpret_cast<intptr_t>(&kDummy), 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The vector is viewed as a span, so the arguments are consumed in table order with no copy
    // per case.
    EXPECT_EQ(Format(c.format, std::span<const TVarRec>(c.args)), c.expected);
  }
}

TEST_F(SysUtils, FormatUsesTheGivenSettings) {
  // A settings argument overrides the installed Russian ones for that call only, giving a point
  // for decimals and a comma for grouping.
  EXPECT_EQ(Format("%.2f", {1.5}, TFormatSettings::Invariant()), "1.50");
  EXPECT_EQ(Format("%n", {1234.0}, TFormatSettings::Invariant()), "1,234.00");
}

TEST_F(SysUtils, FormatRefusesMismatchedArguments) {
  struct Case {
    const char* format;
    std::vector<TVarRec> args;
    AnsiString message;
  };
  // Two messages are told apart. The first covers a conversion that cannot take its argument or
  // cannot be parsed: a string for %d, an integer for %f, a bool for %d, an unknown letter, a
  // trailing %, a non-integer * width or an oversized width. The second covers a conversion that
  // reads past the end of the argument list.
  const std::vector<Case> cases = {
      {"%d", {"abc"}, "Format '%d' invalid or incompatible with argument"},
      {"%f", {1}, "Format '%f' invalid or incompatible with argument"},
      {"%s", {1.5}, "Format '%s' invalid or incompatible with argument"},
      {"%x", {2.0}, "Format '%x' invalid or incompatible with argument"},
      {"%d", {true}, "Format '%d' invalid or incompatible with argument"},
      {"%q", {1}, "Format '%q' invalid or incompatible with argument"},
      {"abc%", {1}, "Format 'abc%' invalid or incompatible with argument"},
      {"%*d", {"x", 1}, "Format '%*d' invalid or incompatible with argument"},
      {"%999999999d", {1}, "Format '%999999999d' invalid or incompatible with argument"},
      {"%d %d", {1}, "No argument for format '%d %d'"},
      {"%5:d", {1}, "No argument for format '%5:d'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // An exception of any other type escapes the catch and fails the test; reaching ADD_FAILURE
    // means Format accepted the bad input.
    try {
      Format(c.format, std::span<const TVarRec>(c.args));
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// ---- Integers --------------------------------------------------------------------

TEST_F(SysUtils, IntegerTextRoundTrips) {
  EXPECT_EQ(IntToStr(0), "0");
  // Writing -2147483647 - 1 forms INT_MIN without an out-of-range literal, which checks the
  // negation edge of the digit loop.
  EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  // IntToHex pads up to the requested digit count but never cuts digits off. Negative values print
  // their two's-complement bits at the width of the argument type, 8 or 16 digits.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
}

TEST_F(SysUtils, StrToIntAcceptsDecimalAndHex) {
  struct Case {
    const char* text;
    int value;
  };
  // Leading blanks, a sign, leading zeros and case-insensitive $ or 0x prefixes are accepted.
  // "$FFFFFFFF" wraps to -1 as a 32-bit pattern, while decimal text must stay within
  // INT_MIN..INT_MAX exactly.
  const Case cases[] = {
      {"123", 123},       {"-123", -123},       {"+7", 7},
      {"  12", 12},       {"007", 7},           {"$FF", 255},
      {"$ff", 255},       {"0x1A", 26},         {"-$10", -16},
      {"$FFFFFFFF", -1},  {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToInt(c.text), c.value);
  }
}

TEST_F(SysUtils, StrToIntRefusesWhatIsNoInteger) {
  // Each text breaks one rule: trailing blanks, a decimal separator, one past either end of the
  // range, a bare prefix or sign, an exponent, a blank after the sign, or hex wider than 32 bits.
  // StrToIntDef must turn every such refusal into its default.
  for (const char* text : {"", " ", "12 ", "1,5", "1.5", "2147483648", "-2147483649", "abc", "$", "-",
                           "1e3", "12a", "$100000000", "0x", "- 1"}) {
    SCOPED_TRACE(text);
    try {
      StrToInt(text);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + AnsiString(text) + "' is not a valid integer value");
    }
    EXPECT_EQ(StrToIntDef(text, -99), -99);
  }
}

TEST_F(SysUtils, StrToInt64CoversTheWholeRange) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  // 4294967296 is 2^32, which shows the 64-bit reader keeps digits beyond the 32-bit range instead
  // of wrapping.
  EXPECT_EQ(StrToInt64("4294967296"), int64_t{4294967296});
  // One past the int64 maximum must raise an error rather than wrap to the minimum.
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_EQ(StrToInt64Def("x", 5), 5);
}

// ---- Floating point ----------------------------------------------------------------

TEST_F(SysUtils, FloatToStrGivesFifteenSignificantDigits) {
  struct Case {
    double value;
    const char* expected;
  };
  // FloatToStr rounds to 15 significant digits, so 0.1 + 0.2 prints 0,3 and 2/3 rounds its 15th
  // digit up. Exponent form, with no plus sign and no padding, starts at 1e15 and at 1e-5, while
  // 0.0001 stays positional. Negative zero prints 0, and 0.9999999999999999 becomes 1 once rounded
  // to 15 digits.
  const Case cases[] = {
      {0.1 + 0.2, "0,3"},
      {1.0 / 3, "0,333333333333333"},
      {2.0 / 3, "0,666666666666667"},
      {1e15, "1E15"},
      {1e-5, "1E-5"},
      {0.0001, "0,0001"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1,23456789012346E15"},
      {-1.5, "-1,5"},
      {0.0, "0"},
      {-0.0, "0"},
      {100.0, "100"},
      {1.5e-300, "1,5E-300"},
      {std::numeric_limits<double>::max(), "1,79769313486232E308"},
      {std::numeric_limits<double>::denorm_min(), "4,94065645841247E-324"},
      {2500.25, "2500,25"},
      {0.9999999999999999, "1"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FloatToStr(c.value), c.expected);
  }
}

TEST_F(SysUtils, FloatToStrFFormats) {
  struct Case {
    double value;
    TFloatFormat format;
    int precision, digits;
    AnsiString expected;
  };
  // Precision counts significant digits. Digits counts decimals for fixed, number and currency,
  // but sets the minimum exponent width for exponent and general. 2.675 is stored just below the
  // decimal, so it gives 2,67, while exact 0.125 gives 0,13. 99999.5 rounded to 5 digits becomes
  // 100000, which does not fit, so the result is 1E5. 1e20 has more integer digits than precision
  // 15, so it comes out in general form.
  const std::vector<Case> cases = {
      {1234.5678, ffFixed, 15, 2, "1234,57"},
      {1234.5678, ffNumber, 15, 2, "1" + kNbsp + "234,57"},
      {1234.5678, ffExponent, 5, 2, "1,2346E+03"},
      {0.00012, ffExponent, 3, 0, "1,20E-4"},
      {0.0, ffExponent, 3, 2, "0,00E+00"},
      {1234.5678, ffGeneral, 5, 0, "1234,6"},
      {123456.0, ffGeneral, 4, 0, "1,235E5"},
      {123456.0, ffGeneral, 4, 2, "1,235E05"},
      {99999.5, ffGeneral, 5, 0, "1E5"},
      {-0.001, ffFixed, 15, 2, "0,00"},
      {2.675, ffFixed, 15, 2, "2,67"},
      {0.125, ffFixed, 15, 2, "0,13"},
      {5.0, ffFixed, 15, 0, "5"},
      {1e20, ffFixed, 15, 2, "1E20"},
      {999.999, ffNumber, 15, 2, "1" + kNbsp + "000,00"},
      {-1234.5, ffCurrency, 15, 2, "-1" + kNbsp + "234,50 " + R("р.")},
      {0.5, ffCurrency, 15, 0, "1 " + R("р.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), c.expected);
  }
}

// Values whose digits the short path finds (few decimal digits) and values
// at its edges: halves that the 18-digit text rounds the other way, powers
// of ten below 1, 15 and 16 digits, magnitudes beyond its reach.
std::vector<double> ShortPathEdgeValues() {
  // Halves such as 2.675 and 1.005 sit just off their decimals in binary. 4503599627370495.5 lies
  // just below 2^52. The nextafter neighbours lie one ulp either side of 0.1 and 2.5.
  std::vector<double> values = {0.0,
                                -0.0,
                                0.25,
                                -0.25,
                                0.5,
                                1,
                                -1,
                                10,
                                100,
                                0.1,
                                0.01,
                                0.001,
                                1e-4,
                                1e-5,
                                1e-6,
                                -1e-6,
                                1e-7,
                                1e-8,
                                1e-9,
                                0.05,
                                0.005,
                                0.0005,
                                2.675,
                                2.665,
                                -2.675,
                                0.125,
                                0.375,
                                1.005,
                                -1.005,
                                1.45,
                                8.345,
                                0.045,
                                12.34,
                                -12.34,
                                1234.5,
                                1234.5678,
                                99999.5,
                                999.999,
                                999999.995,
                                0.1 + 0.2,
                                1.0 / 3,
                                -2.0 / 3,
                                123456789012345.0,
                                999999999999999.0,
                                99999999999999.9,
                                9999999999999.99,
                                12345678901234.5,
                                1e15,
                                1e16,
                                123456789.123456,
                                0.123456789012345,
                                4503599627370495.5,
                                1e21,
                                -1e21,
                                1e-300,
                                5e-324,
                                std::numeric_limits<double>::max(),
                                std::nextafter(0.1, 0.0),
                                std::nextafter(0.1, 1.0),
                                std::nextafter(2.5, 0.0),
                                std::nextafter(2.5, 3.0)};
  // Every hundredth and every thousandth a field of two or three decimals holds.
  for (int i = -600; i <= 600; ++i) {
    // i * 0.01 and i / 1000.0 can differ in their last bits from the matching decimal literals, so
    // both kinds of near-decimal value are covered.
    values.push_back(i * 0.01);
    values.push_back(i / 1000.0);
    // Exact quarters at seven integer digits, where every value is a tie or exact for two
    // decimals.
    values.push_back(i * 0.25 + 1e6);
  }
  return values;
}

TEST_F(SysUtils, ShortDigitsGiveTheTextOfTheFullDigits) {
  // Inside this test the name Format refers to this struct, hiding the Format function.
  struct Format {
    TFloatFormat format;
    int precision, digits;
  };
  std::vector<Format> formats;
  // 18 general, 81 fixed/number/currency and 3 exponent combinations give 102 formats per value.
  for (int precision : {1, 2, 4, 7, 14, 15, 16, 17, 18})
    for (int digits : {0, 2}) formats.push_back({ffGeneral, precision, digits});
  for (TFloatFormat format : {ffFixed, ffNumber, ffCurrency})
    for (int precision : {4, 15, 18})
      for (int digits : {0, 1, 2, 3, 6, 7, 15, 16, 18}) formats.push_back({format, precision, digits});
  for (int precision : {3, 15, 18}) formats.push_back({ffExponent, precision, 2});
  const std::vector<AnsiString> pictures = {"##0.##", "##0.", "#,##0.##", "0.000", "0.00", "#.##",
                                            "0.00E+00", "#,##0.00;-#,##0.00;zero", "0"};
  // A copy is passed explicitly so both calls of each pair see identical settings.
  const TFormatSettings fs = FormatSettings();
  int compared = 0;
  for (const double value : ShortPathEdgeValues()) {
    for (const Format& f : formats) {
      const AnsiString fast = FloatToStrF(value, f.format, f.precision, f.digits, fs);
      AnsiString full;
      {
        // The inner block limits TFloatDigitsFromText to the second call, so only that call
        // produces the reference text.
        TFloatDigitsFromText from_text;
        full = FloatToStrF(value, f.format, f.precision, f.digits, fs);
      }
      // ASSERT stops at the first mismatch instead of flooding thousands of failures; 17 digits
      // print the double precisely enough to reproduce it.
      ASSERT_EQ(fast, full) << std::setprecision(17) << value << " format " << f.format << " precision "
                            << f.precision << " digits " << f.digits;
      ++compared;
    }
    for (const AnsiString& picture : pictures) {
      const AnsiString fast = FormatFloat(picture, value, fs);
      AnsiString full;
      {
        TFloatDigitsFromText from_text;
        full = FormatFloat(picture, value, fs);
      }
      ASSERT_EQ(fast, full) << std::setprecision(17) << value << " picture " << picture;
    }
  }
  // Guards against the loops silently shrinking; picture comparisons are not counted here.
  EXPECT_GT(compared, 10000);
}

TEST_F(SysUtils, CurrencyPlacementFollowsTheSettings) {
  TFormatSettings fs = TFormatSettings::Invariant();
  struct Case {
    int format, neg_format;
    double value;
    const char* expected;
  };
  // CurrencyFormat 0 to 3 place the symbol before or after, without or with a space. NegCurrFormat
  // picks the negative layout, such as parentheses (0), a leading minus (1) or a trailing symbol
  // (5, 8). The same fs is reused, so each case sets both fields.
  const Case cases[] = {
      {0, 0, 2, "$2.00"},   {1, 0, 2, "2.00$"},   {2, 0, 2, "$ 2.00"},  {3, 0, 2, "2.00 $"},
      {0, 0, -2, "($2.00)"}, {0, 1, -2, "-$2.00"}, {0, 5, -2, "-2.00$"}, {0, 8, -2, "-2.00 $"},
      {0, 15, -2, "(2.00 $)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    fs.CurrencyFormat = c.format;
    fs.NegCurrFormat = c.neg_format;
    EXPECT_EQ(FloatToStrF(c.value, ffCurrency, 15, 2, fs), c.expected);
  }
}

TEST_F(SysUtils, FormatFloatPictures) {
  struct Case {
    AnsiString format;
    double value;
    AnsiString expected;
  };
  // In a picture, 0 forces a digit, # prints a digit only when needed, a comma turns on locale
  // grouping, and the point marks the locale decimal separator. Rounding is half away from zero on
  // the stored value, so 0.005 gives 0,01 and -1.005 gives -1,00. The ;-sections are positive,
  // negative and zero. The zero section is chosen after rounding, and an empty negative section
  // uses the positive one with a minus. E+ always shows a sign, while E- shows only a minus.
  // Quoted text stays literal even when it contains ;.
  const std::vector<Case> cases = {
      {"0.000", 12.3456, "12,346"},
      {"0.00", 0.005, "0,01"},
      {"0.00", -1.005, "-1,00"},
      {"00.00", 1.5, "01,50"},
      {"#,##0.00", 1234567.891, "1" + kNbsp + "234" + kNbsp + "567,89"},
      {"#,##0", 999.5, "1" + kNbsp + "000"},
      {"#,##0", 12, "12"},
      {"#.##", 1.5, "1,5"},
      {"0.##", 2, "2"},
      {"0.0#", 2, "2,0"},
      {"000", 7, "007"},
      {"0", 12345, "12345"},
      {"0", 2.5, "3"},
      {"0", -1.5, "-2"},
      {"0", -0.4, "0"},
      {".00", 0.5, ",50"},
      {"0;(0);zero", 5, "5"},
      {"0;(0);zero", -5, "(5)"},
      {"0;(0);zero", 0, "zero"},
      {"0.0;-0.0;zero", 0.01, "zero"},
      {"0;;zero", -3, "-3"},
      {"0.00E+00", 12345, "1,23E+04"},
      {"0.00e-00", 0.000123, "1,23e-04"},
      {"0.00E-00", 12345, "1,23E04"},
      {"00.0E+0", 12345, "12,3E+3"},
      {"0.0E+0", 0, "0,0E+0"},
      {"'" + R("Итого: ") + "'0.00", 3.5, R("Итого: ") + "3,50"},
      {"0.0 \"kg;\"", 2.25, "2,3 kg;"},
      {"0' %'", 42, "42 %"},
      {"", 1.5, "1,5"},
      {"0.00", 1e20, "1E20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatFloat(c.format, c.value), c.expected);
  }
}

TEST_F(SysUtils, StrToFloatReadsTheLocaleSeparator) {
  struct Case {
    const char* text;
    double value;
  };
  // Blanks on either side are trimmed and the locale comma is required. Digits may be missing on
  // one side of it. An underflowing exponent gives 0 instead of an error.
  const Case cases[] = {
      {"1,5", 1.5}, {" 1,5 ", 1.5}, {"-2", -2},       {"+3", 3},   {"1E3", 1000},
      {"1,5e-2", 0.015}, {",5", 0.5}, {"5,", 5}, {"1e-400", 0}, {"0,1", 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToFloat(c.text), c.value);
  }
}

TEST_F(SysUtils, StrToFloatRefusesWhatIsNoNumber) {
  // Each text breaks one rule: the point under Russian settings, inner blanks, an exponent without
  // digits or too large, a doubled sign or separator, or the words inf and nan, even though
  // FloatToStr prints NAN and INF.
  for (const char* text : {"1.5", "", " ", "abc", "1,5x", "1 000", "e5", "1e", "1e999", "--1", ",", "1,5,6",
                           "inf", "nan"}) {
    SCOPED_TRACE(text);
    try {
      StrToFloat(text);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + AnsiString(text) + "' is not a valid floating point value");
    }
    EXPECT_EQ(StrToFloatDef(text, -1.0), -1.0);
  }
}

TEST_F(SysUtils, FloatTextRoundTripsWithFifteenDigits) {
  for (double v : {0.1, 1.0 / 7, 123456.789, -9.87654321e-7, 6.02214076e23, 1e-300}) {
    SCOPED_TRACE(v);
    // FloatToStr keeps 15 digits, so the value read back may differ in the last bits; the
    // tolerance is relative, 1e-14 of the magnitude.
    const double back = StrToFloat(FloatToStr(v));
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14);
  }
}

TEST_F(SysUtils, CurrencyText) {
  // Currency holds the value times 10000 in Scaled, so 12345 prints 1,2345. Trailing zeros and a
  // zero fraction are dropped. FromDouble raises EOverflow on NaN and on values beyond the scaled
  // int64 range.
  EXPECT_EQ(CurrToStr(Currency::FromScaled(12345)), "1,2345");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(-50000)), "-5");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(-1)), "-0,0001");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(std::numeric_limits<int64_t>::min())), "-922337203685477,5808");
  EXPECT_EQ(Currency::FromDouble(1.5).Scaled, 15000);
  EXPECT_EQ(Currency::FromDouble(-0.00004).Scaled, 0);
  EXPECT_THROW(Currency::FromDouble(1e16), EOverflow);
  EXPECT_THROW(Currency::FromDouble(std::nan("")), EOverflow);
}

TEST_F(SysUtils, CurrencyFromTextKeepsEveryDigitOfTheRange) {
  const struct {
    const char* text;
    bool ok;
    int64_t scaled;
  } cases[] = {
      {"922337203685477,5807", true, std::numeric_limits<int64_t>::max()},
      {"-922337203685477,5808", true, std::numeric_limits<int64_t>::min()},
      {"922337203685477,5806", true, std::numeric_limits<int64_t>::max() - 1},
      {"-922337203685477,5807", true, std::numeric_limits<int64_t>::min() + 1},
      {"922337203685477,5808", false, 0},
      {"-922337203685477,5809", false, 0},
      {"922337203685477,58074", true, std::numeric_limits<int64_t>::max()},
      {"922337203685477,58075", false, 0},  // rounds past the largest
      {"922337203685477,580650", true, std::numeric_limits<int64_t>::max() - 1},  // a half, to even
      {"-922337203685477,58084", true, std::numeric_limits<int64_t>::min()},
      {"-922337203685477,58085", true, std::numeric_limits<int64_t>::min()},  // a half, to even
      {"-922337203685477,580851", false, 0},
      {"1,00005", true, 10000},  // halves round to the even last decimal
      {"1,00015", true, 10002},
      {"-1,00015", true, -10002},
      {"1,000050001", true, 10001},  // more than a half rounds up
      {"-1,000050001", true, -10001},
      {"1,000049999", true, 10000},
      {"0,00005", true, 0},
      {"0,00006", true, 1},
      {"0,000005", true, 0},
      {" +12,5 ", true, 125000},
      {"0", true, 0},
      {"-0", true, 0},
      {"-0,00004", true, 0},
      {"000000000000000000000001", true, 10000},
      {"1,5e3", true, 15000000},
      {"125e-4", true, 125},
      {"1e-100000000000", true, 0},
      {"1e100000000000", false, 0},
      {"0e100000000000", true, 0},
      {"-0,000e2147483647", true, 0},
      {"1.5", false, 0},  // the separator is the locale's
      {"", false, 0},
      {",", false, 0},
      {"1e", false, 0},
      {"12abc", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The sentinel 77 proves that a refused text leaves the output untouched.
    Currency value = Currency::FromScaled(77);
    EXPECT_EQ(TryStrToCurr(c.text, value), c.ok);
    EXPECT_EQ(value.Scaled, c.ok ? c.scaled : 77) << "a refused text leaves the value as it was";
  }
  Currency value;
  // With explicit invariant settings the point becomes the separator, and the minimum still parses
  // exactly.
  ASSERT_TRUE(TryStrToCurr("-922337203685477.5808", value, TFormatSettings::Invariant()));
  EXPECT_EQ(CurrToStr(value), "-922337203685477,5808");
}

// ---- Rounding and integer arithmetic ------------------------------------------------------

TEST_F(SysUtils, PasRoundHalvesToEven) {
  struct Case {
    double value;
    int64_t expected;
  };
  // Ties go to the even integer on both signs; values one ulp off a half go to the nearer integer.
  // At 4503599627370495.5, just below 2^52, the half still exists and rounds to the even
  // neighbour.
  const Case cases[] = {
      {2.5, 2},   {3.5, 4},      {-2.5, -2},     {-3.5, -4},   {0.5, 0},  {1.5, 2},
      {-0.5, 0},  {2.4999, 2},   {2.5001, 3},    {-2.6, -3},   {1e15 + 0.5, 1000000000000000},
      {4503599627370497.0, 4503599627370497},
      // Around the edges of the exact fraction and of a half.
      {0.49999999999999994, 0}, {0.5000000000000001, 1}, {-1.5, -2}, {7.5, 8}, {-7.5, -8}, {-0.0, 0},
      {1e-300, 0}, {4503599627370495.5, 4503599627370496}, {-4503599627370495.5, -4503599627370496},
      {4503599627370494.5, 4503599627370494}, {2147483648.5, 2147483648}, {-9007199254740991.0, -9007199254740991},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(PasRound(c.value), c.expected);
  }
  // NaN, infinities and magnitudes beyond int64 raise EInvalidOp instead of returning a wrapped
  // value.
  EXPECT_THROW(PasRound(std::nan("")), EInvalidOp);
  EXPECT_THROW(PasRound(1e19), EInvalidOp);
  EXPECT_THROW(PasRound(-std::numeric_limits<double>::infinity()), EInvalidOp);
}

// The inline path by subtraction must agree with the remainder path, which is
// exact for every finite value, wherever the inline path answers.
TEST_F(SysUtils, PasRoundAgreesWithTheRemainderPathOverEdgeValues) {
  const double limit = 4503599627370496.0;  // 2^52: the last exact fraction lies below it
  std::vector<double> values = {0.0, -0.0, 1e-300, -1e-300, 0.25, 0.75, 1e9 + 0.5, -1e9 - 0.5, 2147483647.5,
                                -2147483648.5, 9007199254740991.0, -9007199254740993.0, 1e18, -1e18};
  for (int k = -40; k <= 40; ++k) {
    values.push_back(k + 0.5);
    values.push_back(std::nextafter(k + 0.5, 1e300));
    values.push_back(std::nextafter(k + 0.5, -1e300));
    values.push_back(k / 3.0);
  }
  // Steps one ulp at a time: below 2^52 an ulp is 0.5, giving 16 values over the 8 units, and
  // above it an ulp is 1.
  for (double v = limit; v > limit - 8; v = std::nextafter(v, 0.0)) {
    values.push_back(v);
    values.push_back(-v);
  }
  for (double v = limit; v < limit + 8; v = std::nextafter(v, 1e300)) {
    values.push_back(v);
    values.push_back(-v);
  }
  // Multiplying by 7.3 spreads magnitudes geometrically up to 1e18. Past 2^53, p + 0.5 itself
  // rounds to a whole double, so those cases test values that are already integral.
  for (double p = 1.0; p < 1e18; p *= 7.3) {
    values.push_back(p + 0.5);
    values.push_back(-p - 0.5);
  }
  for (double v : values) {
    SCOPED_TRACE(::testing::Message() << std::setprecision(17) << v);
    EXPECT_EQ(PasRound(v), PasRoundWide(v));
  }
  EXPECT_THROW(PasRoundWide(std::nan("")), EInvalidOp);
}

TEST_F(SysUtils, TruncIntAndFracGoTowardZero) {
  // Trunc, Int and Frac cut toward zero, so Frac keeps the sign of its input; Trunc raises when
  // the result leaves the int64 range.
  EXPECT_EQ(Trunc(2.7), 2);
  EXPECT_EQ(Trunc(-2.7), -2);
  EXPECT_EQ(Int(-2.75), -2.0);
  EXPECT_EQ(Frac(-2.75), -0.75);
  EXPECT_EQ(Frac(2.75), 0.75);
  EXPECT_THROW(Trunc(1e20), EInvalidOp);
}

TEST_F(SysUtils, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  };
  // The product is formed wider than int: INT_MAX*INT_MAX/INT_MAX returns INT_MAX. For example,
  // 100*96/72 = 9600/72 = 133.33 gives 133, and 7*3/2 = 10.5 rounds away from zero to 11. A zero
  // divisor or a quotient beyond int returns -1.
  const Case cases[] = {
      {5, 1, 2, 3},          {-5, 1, 2, -3},     {5, -1, 2, -3},   {5, 1, -2, -3},
      {-7, 3, -2, 11},       {7, 3, 2, 11},      {4, 1, 3, 1},     {5, 1, 3, 2},
      {1, 1, 0, -1},         {INT_MAX, 2, 1, -1}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {INT_MIN, 1, 1, INT_MIN}, {100, 96, 72, 133},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "*" << c.b << "/" << c.c);
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected);
  }
}

TEST_F(SysUtils, IntegerDivisionGoesTowardZero) {
  // Quotients truncate toward zero and remainders take the sign of the dividend. int64 minimum
  // divided by -1 overflows and raises, while its remainder is 0; a zero divisor raises EDivByZero
  // for both.
  EXPECT_EQ(IntDiv(-7, 2), -3);
  EXPECT_EQ(IntMod(-7, 2), -1);
  EXPECT_EQ(IntDiv(7, -2), -3);
  EXPECT_EQ(IntMod(7, -2), 1);
  EXPECT_THROW(IntDiv(std::numeric_limits<int64_t>::min(), -1), EIntOverflow);
  EXPECT_EQ(IntMod(std::numeric_limits<int64_t>::min(), -1), 0);
  EXPECT_THROW(IntDiv(1, 0), EDivByZero);
  EXPECT_THROW(IntMod(1, 0), EDivByZero);
}

}  // namespace sysutils_test
