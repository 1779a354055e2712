// The report expression parser: postfix form, values and their kinds, the two
// callbacks, the reading routines, the named-value list and the call finder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/fr_pars.h"
#include "toolkit/core/text.h"

namespace pars_test {

// Used only in failure messages. It prints the numeric kind from VarType next to the text VarToStr
// gives, converted from ANSI to UTF-8, so a result with the right text but the wrong kind (integer
// 0 against double 0) can still be told apart.
std::string Show(const Variant& v) {
  return "kind " + std::to_string(v.VarType()) + " value \"" + AnsiToUtf8(VarToStr(v)) + "\"";
}

// Shows operator codes of a postfix string as \N so failures can be read.
std::string Readable(const std::string& postfix) {
  std::string out;
  for (char c : postfix) {
    // The cast to unsigned char keeps bytes of 128 and up, such as cp1251 letters, from turning
    // negative and being escaped. Only the low control bytes that ToPostfix writes as operator
    // codes are shown as \N, so "a b \x05" prints as "a b \5".
    if (static_cast<unsigned char>(c) < 32)
      out += "\\" + std::to_string(static_cast<int>(c));
    else
      out += c;
  }
  return out;
}

// Each test gets a fresh parser with no callbacks set. The Russian format settings are in force,
// and cases such as "1,5" reading as one and a half rely on them.
class ParserTest : public ::testing::Test {
 protected:
  // Declared before parser_, so the settings are active while the parser is built and stay active
  // until after it is destroyed, because members are destroyed in reverse order.
  ScopedFormatSettings russian_{TFormatSettings::Russian()};
  TfrParser parser_;
};

// ---------------------------------------------------------------------------
// Postfix form

TEST_F(ParserTest, PostfixStringsFollowThePrioritiesAndCodes) {
  // Each operand in the expected string is followed by a space, and each operator code follows
  // straight after what precedes it. For example, "1+2*3" gives "1 2 3 *+": three operands, then *
  // for the tighter pair, then +.
  const struct {
    const char* infix;
    std::string postfix;
  } cases[] = {
      {"1+2*3", "1 2 3 *+"},
      {"(1+2)*3", "1 2 +3 *"},
      {"10-3-2", "10 3 -2 -"},
      {"8/4/2", "8 4 /2 /"},
      {"a>=b", "a b \x01"},
      {"a<=b", "a b \x02"},
      {"a<>b", "a b \x03"},
      {"a<b", "a b <"},
      {"a=b", "a b ="},
      {"a>b", "a b >"},
      {"a or b", "a b \x04"},
      {"a AnD b", "a b \x05"},
      {"int x", "x \x06"},
      {"FRAC x", "x \x07"},
      {"-5", "5 \x09"},
      {"+5", "5 \x0A"},
      {"str x", "x \x0B"},
      {"NOT x", "x \x0C"},
      {"7 mod 2", "7 2 \x0D"},
      {"ROUND x", "x \x0E"},
      // AND binds as tightly as "*", comparisons most loosely.
      {"1 = 1 AND 2 = 2", "1 1 2 \x05=2 ="},
      {"(a = 1) AND (b = 2)", "a 1 =b 2 =\x05"},
      // INT and friends take the operand or bracket that follows.
      {"INT(0-2.5)", "0 2.5 -\x06"},
      {"INT 2.5 + 1", "2.5 \x06" "1 +"},
      {"1 + INT 2.5", "1 2.5 \x06+"},
      // A prefix operator after a binary one lands before its operand.
      {"2*-3", "2 *3 \x09"},
      {"a AND NOT b", "a \x05" "b \x0C"},
      // Operands: strings, brackets, names with points and quotes, indexes, calls.
      {"'It''s'", "'It''s' "},
      {"[Dbf1.\"SERIAL\"]", "[Dbf1.\"SERIAL\"] "},
      {"Dbf1.\"SER IAL\"+1", "Dbf1.\"SER IAL\" 1 +"},
      {"page#", "page# "},
      {"1,5", "1,5 "},
      {"A[2]*3", "A[2] 3 *"},
      {"COPY('a,b', 2, 3) + x", "COPY('a,b', 2, 3)x +"},
      {"%2[X]", "%2[X] "},
      {"%dx", "%dx "},
      // Separators and the end of the text.
      {"1 +\r\n2", "1 2 +"},
      {"1\t+\t2", "1 2 +"},
      {"1 + 2 ; 3", "1 2 +"},
      {"(1+2);x", "1 2 +"},
      // A ";" right after an operand ends the text too; inside quotes and
      // brackets it is part of the operand.
      {"1+2;3", "1 2 +"},
      {"x;y+1", "x "},
      {"a[1];b", "a[1] "},
      {"Dbf1.\"A;B\"+1;2", "Dbf1.\"A;B\" 1 +"},
      {"'a;b'+c;d", "'a;b' c +"},
      {"[a;b]*2;3", "[a;b] 2 *"},
      {"", ""},
      // An unclosed string is closed; unbalanced group brackets stay visible.
      {"'abc", "'abc' "},
      {"1 + 'abc", "1 'abc' +"},
      {"1+2)", "1 2 +"},
      {"(1+2", "1 2 +("},
  };
  // Both sides pass through Readable so that a mismatch prints control codes as \N. The infix text
  // is appended to name the failing case.
  for (const auto& c : cases)
    EXPECT_EQ(Readable(parser_.ToPostfix(c.infix)), Readable(c.postfix)) << c.infix;
}

// ---------------------------------------------------------------------------
// Values and their kinds

TEST_F(ParserTest, ValuesAndKinds) {
  // The kind of expected matters as much as its value: 7.0 is a double, 0 an integer, true a
  // boolean. Some rows pin unusual results. 2 AND 3 gives 6.0, and AND binds tighter than =, so "1
  // = 1 AND 2 = 2" runs as 1 AND 2 (2), then 1 = 2 (0), then 0 = 2 (0). 5 OR 2 gives 7.
  const struct {
    const char* text;
    Variant expected;
  } cases[] = {
      {"1+2*3", 7.0},
      {"(1+2)*3", 9.0},
      {"10-3-2", 5.0},
      {"7/2", 3.5},
      {"-5", -5.0},
      {"+5", 5.0},
      {"-(-1)", 1.0},
      {"1,5", 1.5},
      {"1.5", 1.5},
      {".5", 0.5},
      {"1E3", 1000.0},
      // Division by zero gives the integer 0.
      {"7/0", 0},
      {"7/(1-1)", 0},
      {"7 MOD 2", 1},
      {"-7 MOD 2", -1},
      {"5 OR 2", 7},
      {"TRUE OR FALSE", true},
      {"false or false", false},
      {"1 = 1 AND 2 = 2", 0},
      {"(1 = 1) AND (2 = 2)", 1},
      {"(1 = 1) AND (2 = 3)", 0},
      {"2 AND 3", 6.0},
      {"1 < 2", 1},
      {"2 < 1", 0},
      {"2 <= 2", 1},
      {"3 >= 4", 0},
      {"4 > 3", 1},
      {"1 <> 2", 1},
      {"2 = 2", 1},
      {"'b' > 'a'", 1},
      {"NOT 0", 1},
      {"NOT 5", 0},
      {"NOT (1 = 2)", 1},
      {"INT 2.9999999999999", 3.0},
      {"INT 2.7", 2.0},
      {"INT(0-2.5)", -2.0},
      {"INT(0-2.9999999999999)", -3.0},
      {"FRAC 2.75", 0.75},
      {"FRAC(0-2.25)", -0.25},
      {"FRAC 2.99999999999999", 0.0},
      {"ROUND 2.5", 2.0},
      {"ROUND 3.5", 4.0},
      {"ROUND(0-2.5)", -2.0},
      {"ROUND 2.6", 3.0},
      {"ROUND 1E300", 1e300},
      {"STR 1,5", Variant(AnsiString("1,5"))},
      {"STR(2+3)", Variant(AnsiString("5"))},
      {"'It''s'", Variant(AnsiString("It's"))},
      {"'1,5'", Variant(AnsiString("1,5"))},
      {"'a' + 'b'", Variant(AnsiString("ab"))},
      {"''", Variant(AnsiString(""))},
      {"'abc", Variant(AnsiString("abc"))},
      {"TRUE", true},
      {"False", false},
      // The bottom of the stack is the result: 0 when nothing was pushed.
      {"", 0},
      {"1 2", 1.0},
      {"1 + 2 ; 3", 3.0},
      {"1+2;3", 3.0},
      {"1.5;2", 1.5},
      {"2*3;", 6.0},
      {"'a;b'", Variant(AnsiString("a;b"))},
      {"IF(1;2, 'yes', 'no')", Variant(AnsiString("yes"))},
      // Built-in calls.
      {"IF(1 > 0, 'yes', 'no')", Variant(AnsiString("yes"))},
      {"IF(1 < 0, 'yes', 'no')", Variant(AnsiString("no"))},
      {"IF(1/2, 'yes', 'no')", Variant(AnsiString("no"))},
      {"IF(0-3/2, 'yes', 'no')", Variant(AnsiString("yes"))},
      {"IF(TRUE, 'yes', 'no')", Variant(AnsiString("yes"))},
      {"IF(FALSE, 'yes', 'no')", Variant(AnsiString("no"))},
      {"if(1, 1+1, 0)", 2.0},
      {"COPY('abcdef', 2, 3)", Variant(AnsiString("bcd"))},
      {"copy('abcdef', 1+1, 10)", Variant(AnsiString("bcdef"))},
      {"COPY('ab' + 'cd', 3, 1) + 'x'", Variant(AnsiString("cx"))},
      {"STRTODATE('25.12.2026')", Variant::FromDate(EncodeDate(2026, 12, 25))},
      {"StrToTime('10:30')", Variant::FromDate(EncodeTime(10, 30, 0, 0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case is evaluated from text, so ToPostfix and EvalPostfix run together on the fixture
    // parser, which has no callbacks here.
    const Variant v = parser_.EvaluateText(c.text);
    // The kind is checked on its own line, so a result equal in value but of another kind still
    // fails.
    EXPECT_EQ(v.VarType(), c.expected.VarType()) << Show(v);
    EXPECT_TRUE(v == c.expected) << Show(v) << " expected " << Show(c.expected);
  }
}

TEST_F(ParserTest, NumbersFollowTheLocaleDecimalSeparator) {
  // Invariant settings replace the fixture's Russian ones for this test only. Both separators must
  // still give the double 1.5.
  ScopedFormatSettings invariant(TFormatSettings::Invariant());
  for (const char* text : {"1,5", "1.5"}) {
    const Variant v = parser_.EvaluateText(text);
    EXPECT_EQ(v.VarType(), varDouble) << text;
    EXPECT_EQ(v.AsDouble(), 1.5) << text;
  }
}

TEST_F(ParserTest, NullOperands) {
  // Every name resolves to Null. Arithmetic, OR, MOD and division with a Null operand give Null. =
  // treats two Nulls as equal (1), NOT Null gives 0, and STR Null gives an empty value of string
  // kind.
  parser_.ValueCallback = [](const AnsiString&, Variant& value) { value = Null(); };
  EXPECT_TRUE(parser_.EvaluateText("X + 1").IsNull());
  EXPECT_TRUE(parser_.EvaluateText("X OR 1").IsNull());
  EXPECT_TRUE(parser_.EvaluateText("X MOD 2").IsNull());
  EXPECT_TRUE(parser_.EvaluateText("1 / X").IsNull());
  EXPECT_TRUE(parser_.EvaluateText("X = X") == Variant(1));
  EXPECT_TRUE(parser_.EvaluateText("NOT X") == Variant(0));
  const Variant text = parser_.EvaluateText("STR X");
  EXPECT_EQ(text.VarType(), varString);
  EXPECT_EQ(text.AsString(), "");
}

// ---------------------------------------------------------------------------
// Callbacks

struct Recorder {
  // Names in the order they were asked for. The count also fixes each answer.
  std::vector<std::string> values;     // names asked of ValueCallback
  // One entry per call. Missing arguments show as empty parts.
  std::vector<std::string> functions;  // "NAME|p1|p2|p3"
  void Attach(TfrParser& parser) {
    // Each name is recorded, and its value is 10 times the number of names asked so far: the first
    // name gets 10, the second 20. The value must arrive empty, that is Unassigned.
    parser.ValueCallback = [this](const AnsiString& name, Variant& value) {
      EXPECT_TRUE(value.IsEmpty());
      values.push_back(name);
      value = static_cast<int>(values.size()) * 10;
    };
    // Arguments arrive as their source text, never as evaluated values, so each must be a string.
    // Arguments not given are empty strings, as "F|||" for F() shows. Every call answers the
    // string "r".
    parser.FunctionCallback = [this](const AnsiString& name, const Variant& p1, const Variant& p2,
                                     const Variant& p3, Variant& value) {
      EXPECT_EQ(p1.VarType(), varString);
      EXPECT_EQ(p2.VarType(), varString);
      EXPECT_EQ(p3.VarType(), varString);
      EXPECT_TRUE(value.IsEmpty());
      functions.push_back(name + "|" + p1.AsString() + "|" + p2.AsString() + "|" + p3.AsString());
      value = AnsiString("r");
    };
  }
};

// Bare names reach ValueCallback upper-cased, including cp1251 letters. Bracketed names reach it
// verbatim, inner spaces included. An indexed name A[2] goes to FunctionCallback as GETARRAY with
// the name and index text. Only the first three call arguments are passed on.
TEST_F(ParserTest, CallbacksReceiveNamesAndArgumentTexts) {
  const struct {
    const char* text;
    std::vector<std::string> values;
    std::vector<std::string> functions;
  } cases[] = {
      {"[Dbf1.\"SERIAL\"]", {"Dbf1.\"SERIAL\""}, {}},
      {"[ a + b ]", {" a + b "}, {}},
      {"page#", {"PAGE#"}, {}},
      {"Dbf1.\"serial\"", {"DBF1.\"SERIAL\""}, {}},
      {"\xE8\xEC\xFF", {"\xC8\xCC\xDF"}, {}},  // 1251 letters are upper-cased too
      {"a + [b] * c", {"A", "b", "C"}, {}},
      {"A[2]", {}, {"GETARRAY|A|2|"}},
      {"arr[1+i]", {}, {"GETARRAY|arr|1+i|"}},
      {"sum([x], band1)", {}, {"SUM|[x]|band1|"}},
      {"F()", {}, {"F|||"}},
      {"F( 'a, b' , (1, 2) )", {}, {"F|'a, b'|(1, 2)|"}},
      {"F(1,2,3,4)", {}, {"F|1|2|3"}},
      {"Obj.Method(1)", {}, {"OBJ.METHOD|1||"}},
      // Only the chosen branch of IF is evaluated.
      {"IF(1 > 0, 'yes', NoName)", {}, {}},
      {"IF(0, Never(1), b)", {"B"}, {}},
      // Built-ins evaluate their arguments through the same callbacks.
      {"COPY(s, 1, 1)", {"S"}, {}},
  };
  // A new Recorder per case replaces the callbacks left by the previous one, so each case's lists
  // hold only its own requests.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Recorder rec;
    rec.Attach(parser_);
    parser_.EvaluateText(c.text);
    EXPECT_EQ(rec.values, c.values);
    EXPECT_EQ(rec.functions, c.functions);
  }
}

TEST_F(ParserTest, CallbackResultsAreOperands) {
  Recorder rec;
  rec.Attach(parser_);
  // a is asked first (10) and b second (20), so the sum is 10 + 20 * 2 = 50. The function result
  // "r" joins with 'x' as a string.
  EXPECT_TRUE(parser_.EvaluateText("a + b * 2") == Variant(50));  // 10 + 20 * 2
  EXPECT_TRUE(parser_.EvaluateText("F(1) + 'x'") == Variant(AnsiString("rx")));
  // A callback that leaves the value alone gives Unassigned, which counts as 0.
  parser_.ValueCallback = [](const AnsiString&, Variant&) {};
  EXPECT_TRUE(parser_.EvaluateText("x").IsEmpty());
  EXPECT_TRUE(parser_.EvaluateText("x + 1") == Variant(1.0));
}

// No callback is set, so every kind of name lookup and call yields Null instead of failing.
TEST_F(ParserTest, UnsetCallbacksGiveNull) {
  EXPECT_TRUE(parser_.EvaluateText("x").IsNull());
  EXPECT_TRUE(parser_.EvaluateText("[x]").IsNull());
  EXPECT_TRUE(parser_.EvaluateText("F(1)").IsNull());
  EXPECT_TRUE(parser_.EvaluateText("A[1]").IsNull());
}

TEST_F(ParserTest, CompiledPostfixRunsAgainWithNewValues) {
  int counter = 0;
  // counter rises on each request. The same postfix string is run twice without reparsing, and n
  // is resolved afresh each time: 1 * 10 + 1 = 11, then 2 * 10 + 1 = 21.
  parser_.ValueCallback = [&](const AnsiString&, Variant& value) { value = ++counter; };
  const AnsiString postfix = parser_.ToPostfix("n * 10 + 1");
  EXPECT_TRUE(parser_.EvalPostfix(postfix) == Variant(11.0));
  EXPECT_TRUE(parser_.EvalPostfix(postfix) == Variant(21.0));
}

// ---------------------------------------------------------------------------
// Errors

TEST_F(ParserTest, UnclosedCallBracketRaisesAnEmptyException) {
  // Each text leaves a round bracket open. In "COPY('a)', 1, 1" and "F('x)" the ) sits inside
  // quotes and does not close. The error must be exactly the base Exception with an empty message.
  for (const char* text : {"F(1", "IF(1, 2", "COPY('a)', 1, 1", "(1+2", "F('x)"}) {
    SCOPED_TRACE(text);
    try {
      parser_.EvaluateText(text);
      ADD_FAILURE() << "no error";
    } catch (const EParserError&) {
      ADD_FAILURE() << "parser error instead of the plain exception";
    } catch (const Exception& e) {
      // ClassName pins the exact class, so a subclass caught by this handler still fails.
      EXPECT_STREQ(e.ClassName(), "Exception");
      EXPECT_EQ(e.Message(), "");
    }
  }
}

TEST_F(ParserTest, OperatorsWithoutOperandsAreRefused) {
  // As the postfix cases show, "2*-3" becomes "2 *3 \x09". The * then finds only one operand on
  // the stack, and evaluation is refused with EParserError instead of producing a value. The other
  // texts also leave an operator short of operands.
  for (const char* text : {"2*-3", "a AND NOT b", "1 - -1", "--1", "*", "NOT", "1 +"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parser_.EvaluateText(text), EParserError);
  }
  // An AND code alone meets an empty stack.
  EXPECT_THROW(parser_.EvalPostfix("\x05"), EParserError);
}

TEST_F(ParserTest, StackHoldsThirtyTwoEntries) {
  std::string fits, overflows;
  // fits pushes exactly kStackSize operands and evaluates to its bottom entry, 1.0. One more
  // operand overflows.
  for (int k = 0; k < TfrParser::kStackSize; ++k) fits += "1 ";
  overflows = fits + "1 ";
  EXPECT_TRUE(parser_.EvalPostfix(fits) == Variant(1.0));
  EXPECT_THROW(parser_.EvalPostfix(overflows), EParserError);
  // Deep right-nested brackets need one entry per level.
  std::string deep;
  // The text reads "1+(1+(...1)))". Each "1+(" leaves an operand and a pending + waiting, so 40
  // levels need more entries than kStackSize allows.
  for (int k = 0; k < 40; ++k) deep += "1+(";
  deep += "1" + std::string(40, ')');
  EXPECT_THROW(parser_.EvaluateText(deep), EParserError);
}

TEST_F(ParserTest, ConversionAndArithmeticErrorsPropagate) {
  // Commas belong to operands, so "1,2,3" is one operand that is not a number, and "2x" is read
  // the same way.
  EXPECT_THROW(parser_.EvaluateText("1,2,3"), EConvertError);
  EXPECT_THROW(parser_.EvaluateText("2x"), EConvertError);
  EXPECT_THROW(parser_.EvaluateText("'abc' * 2"), EConvertError);
  EXPECT_THROW(parser_.EvaluateText("STRTODATE('31.02.2026')"), EConvertError);
  EXPECT_THROW(parser_.EvaluateText("STRTOTIME('x')"), EConvertError);
  // 1/2 gives 0.5, which COPY cannot take as a position.
  EXPECT_THROW(parser_.EvaluateText("COPY('abc', 1/2, 1)"), EConvertError);
  EXPECT_THROW(parser_.EvaluateText("IF('x', 1, 2)"), EConvertError);
  // Unlike 7/0, which gives the integer 0, MOD by zero raises EDivByZero.
  EXPECT_THROW(parser_.EvaluateText("7 MOD 0"), EDivByZero);
  EXPECT_THROW(parser_.EvaluateText("INT 'x'"), EConvertError);
  // An exception thrown from a callback passes out of EvaluateText unchanged.
  parser_.FunctionCallback = [](const AnsiString&, const Variant&, const Variant&, const Variant&, Variant&) {
    throw EDatabaseError("boom");
  };
  EXPECT_THROW(parser_.EvaluateText("1 + F(2)"), EDatabaseError);
}

TEST_F(ParserTest, DeepNestingIsRefusedBeforeTheStackRunsOut) {
  // Calls inside calls.
  std::string nested = "1";
  // 200 nested IF calls pass the nesting limit and raise EParserError. 20 levels stay below it and
  // evaluate to 1.0.
  for (int k = 0; k < 200; ++k) nested = "IF(1, " + nested + ", 0)";
  EXPECT_THROW(parser_.EvaluateText(nested), EParserError);
  std::string shallow = "1";
  for (int k = 0; k < 20; ++k) shallow = "IF(1, " + shallow + ", 0)";
  EXPECT_TRUE(parser_.EvaluateText(shallow) == Variant(1.0));
  // Names that resolve to each other through a callback, across parser objects.
  TfrParser other;
  // parser_ asks other for "A + 1", and other resolves A by asking parser_ again. The chain has no
  // end of its own, so only the depth check stops it.
  parser_.ValueCallback = [&](const AnsiString& name, Variant& value) { value = other.EvaluateText(name + " + 1"); };
  other.ValueCallback = [&](const AnsiString& name, Variant& value) { value = parser_.EvaluateText(name); };
  EXPECT_THROW(parser_.EvaluateText("A"), EParserError);
  // The depth is given back after the error: a shallow text still evaluates.
  parser_.ValueCallback = nullptr;
  EXPECT_TRUE(parser_.EvaluateText(shallow) == Variant(1.0));
}

TEST_F(ParserTest, HostilePostfixEndsWithoutReadingPastTheText) {
  // Bytes that ToPostfix never writes are stepped over or read as names.
  EXPECT_TRUE(parser_.EvalPostfix(")") == Variant(0));
  // The ) is skipped, and 1 and 2 are still added to give 3.0.
  EXPECT_TRUE(parser_.EvalPostfix("1 )2 +") == Variant(3.0));
  // An unknown code byte is stepped over, leaving 1.0 at the bottom.
  EXPECT_TRUE(parser_.EvalPostfix("1 \x08") == Variant(1.0));
  // An unclosed [ is read as a name, and with no callback set it yields Null.
  EXPECT_TRUE(parser_.EvalPostfix("[") == Variant(Null()));
  // An unclosed quote gives an empty string.
  EXPECT_TRUE(parser_.EvalPostfix("'") == Variant(AnsiString("")));
}

// ---------------------------------------------------------------------------
// Reading routines

TEST(ReadBracketedTest, InnerTextAndEnd) {
  // ReadBracketed takes the bracket at start and returns the text up to its matching ], setting
  // end to that ]'s index. Nested brackets are counted, and a ] inside '...' or "..." does not
  // close. For "x[a[b]c]y" at 1 the inner text is "a[b]c" and end is 7. If no [ is at start, the
  // result is empty and end equals start.
  const struct {
    const char* text;
    size_t start;
    const char* inner;
    size_t end;
  } cases[] = {
      {"[a]", 0, "a", 2},
      {"x[a[b]c]y", 1, "a[b]c", 7},
      {"[a']'b]", 0, "a']'b", 6},
      {"[a\"]\"b]", 0, "a\"]\"b", 6},
      {"[a'\"'b]x\"]", 0, "a'\"'b", 6},  // a double quote inside '...' does not count
      {"[a]b]", 0, "a", 2},
      {"[]", 0, "", 1},
      // Unclosed: up to the last character but one.
      {"[abc", 0, "ab", 3},
      {"x[[a]", 1, "[a", 4},
      {"[a", 0, "", 1},
      {"[", 0, "", 0},
      // Not at a bracket.
      {"abc", 1, "", 1},
      {"[a]", 5, "", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // end starts at a value no case expects, so a call that never sets it fails the check.
    size_t end = 999;
    EXPECT_EQ(ReadBracketed(c.text, c.start, &end), c.inner);
    EXPECT_EQ(end, c.end);
  }
}

// ReadOperandText skips leading blanks and reads until +, a blank, [, ( or ). Commas, points, ; #
// and ' stay in the word. A double quote opens a span that blanks and operators do not end,
// running to the text's end if unclosed. pos ends just past the word, so "1 2" from 1 gives "2"
// and 3.
TEST(ReadingRoutinesTest, OperandText) {
  TfrParser parser;
  const struct {
    const char* text;
    size_t pos;
    const char* word;
    size_t end;
  } cases[] = {
      {"  abc+1", 0, "abc", 5},
      {"Dbf1.\"SER IAL\"*2", 0, "Dbf1.\"SER IAL\"", 14},
      {"a,b.c;d#e'f(1)", 0, "a,b.c;d#e'f", 11},
      {"\xC0\xC1 x", 0, "\xC0\xC1", 2},
      {"x[1]", 0, "x", 1},
      {"x\ty", 0, "x", 1},
      {"a)b", 0, "a", 1},
      {"\"a(b", 0, "\"a(b", 4},
      {"1 2", 1, "2", 3},
      {"", 0, "", 0},
      {"   ", 0, "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    size_t pos = c.pos;
    EXPECT_EQ(parser.ReadOperandText(c.text, &pos), c.word);
    EXPECT_EQ(pos, c.end);
  }
}

// ReadQuoted returns the quoted text with its quotes and leaves pos just past the closing quote. A
// doubled '' inside is kept and does not close. Unclosed text runs to the end, so "'a''" is read
// whole with pos 4.
TEST(ReadingRoutinesTest, QuotedText) {
  TfrParser parser;
  const struct {
    const char* text;
    const char* quoted;
    size_t end;
  } cases[] = {
      {"'It''s' + 1", "'It''s'", 7},
      {"'' x", "''", 2},
      {"''''", "''''", 4},
      {"'abc", "'abc", 4},
      {"'a''", "'a''", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    size_t pos = 0;
    EXPECT_EQ(parser.ReadQuoted(c.text, &pos), c.quoted);
    EXPECT_EQ(pos, c.end);
  }
}

// ReadCallArguments starts just after an opening bracket and splits at commas outside round
// brackets and '...' quotes. It keeps at most three arguments but reads on to the closing ),
// leaving pos just past it: "1,2,3,4)" yields three arguments and 8. An empty list gives one empty
// argument.
TEST(ReadingRoutinesTest, CallArguments) {
  TfrParser parser;
  const struct {
    const char* text;
    std::vector<std::string> args;
    size_t end;
  } cases[] = {
      {"a, (b, c), 'd,e')rest", {"a", "(b, c)", "'d,e'"}, 17},
      {"1,2,3,4)", {"1", "2", "3"}, 8},
      {")", {""}, 1},
      {"'a)b')", {"'a)b'"}, 6},
      {"[x,y])", {"[x", "y]"}, 6},  // only round brackets and '...' quotes guard commas
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    size_t pos = 0;
    const std::vector<AnsiString> args = parser.ReadCallArguments(c.text, &pos);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end()), c.args);
    EXPECT_EQ(pos, c.end);
  }
  size_t pos = 0;
  // No closing bracket ends the list, so an Exception is raised.
  EXPECT_THROW(parser.ReadCallArguments("1, (2)", &pos), Exception);
}

// ---------------------------------------------------------------------------
// Named values

TEST(VariablesTest, AssignFetchAndIndexIgnoreCase) {
  // Names compare without regard to case, cp1251 letters included. Assigning an existing name
  // replaces the value in place, keeps the first spelling and does not add an entry.
  TfrVariables vars;
  vars.AssignVariable("Total", 5);
  vars.AssignVariable("name", AnsiString("x"));
  vars.AssignVariable("TOTAL", 7);  // overwrites, keeps the first spelling
  EXPECT_EQ(vars.VariableCount(), 2);
  EXPECT_EQ(vars.VariableNameAt(0), "Total");
  EXPECT_TRUE(vars.FetchVariable("total") == Variant(7));
  EXPECT_EQ(vars.IndexOfVariable("NAME"), 1);
  EXPECT_EQ(vars.IndexOfVariable("other"), -1);
  // An unknown name fetches as Null, while IndexOfVariable gives -1.
  EXPECT_TRUE(vars.FetchVariable("other").IsNull());
  vars.AssignVariable("\xC8\xEC\xFF", 1);  // 1251 "Имя"
  EXPECT_EQ(vars.IndexOfVariable("\xE8\xCC\xDF"), 2);
}

// An index outside 0 to count-1 reads as 0 or "". Writes, renames and deletes at such an index
// change nothing.
TEST(VariablesTest, IndexAccessOutOfRangeIsHarmless) {
  TfrVariables vars;
  vars.AssignVariable("a", 1);
  EXPECT_TRUE(vars.VariableValueAt(5) == Variant(0));
  EXPECT_TRUE(vars.VariableValueAt(-1) == Variant(0));
  EXPECT_EQ(vars.VariableNameAt(3), "");
  vars.SetVariableValueAt(3, 9);
  vars.SetVariableNameAt(-1, "z");
  vars.DeleteVariableAt(7);
  EXPECT_EQ(vars.VariableCount(), 1);
  EXPECT_TRUE(vars.VariableValueAt(0) == Variant(1));
  vars.SetVariableValueAt(0, 2);
  vars.SetVariableNameAt(0, "b");
  EXPECT_TRUE(vars.FetchVariable("B") == Variant(2));
  vars.DeleteVariableAt(0);
  EXPECT_EQ(vars.VariableCount(), 0);
}

// Unsorted, entries keep the order they were added. After SortVariables(true), existing entries
// are ordered without regard to case and new ones are inserted at their place.
TEST(VariablesTest, SortedListKeepsItsOrder) {
  TfrVariables vars;
  for (const char* name : {"delta", "Alpha", "charlie"}) vars.AssignVariable(name, AnsiString(name));
  EXPECT_EQ(vars.VariableNameAt(0), "delta");  // unsorted: in order of adding
  vars.SortVariables(true);
  vars.AssignVariable("Bravo", 0);
  vars.AssignVariable("echo", 0);
  std::vector<std::string> names;
  for (int k = 0; k < vars.VariableCount(); ++k) names.push_back(vars.VariableNameAt(k));
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta", "echo"}));
  EXPECT_TRUE(vars.FetchVariable("DELTA") == Variant(AnsiString("delta")));
  // Renaming in a sorted list moves the entry with its value: Alpha, renamed foxtrot, lands at
  // index 4 still holding "Alpha".
  vars.SetVariableNameAt(0, "foxtrot");  // moves to its place
  EXPECT_EQ(vars.VariableNameAt(4), "foxtrot");
  EXPECT_TRUE(vars.VariableValueAt(4) == Variant(AnsiString("Alpha")));
  // Turning sorting off keeps the current order, and new names are appended at the end, index 5
  // here.
  vars.SortVariables(false);
  vars.AssignVariable("aaa", 0);
  EXPECT_EQ(vars.VariableNameAt(5), "aaa");
  vars.ClearVariables();
  EXPECT_EQ(vars.VariableCount(), 0);
}

// ---------------------------------------------------------------------------
// Finding aggregate calls

class SplitterTest : public ::testing::Test {
 protected:
  // Only calls to these two names are collected. The match ignores case, so "sum(...)" is found
  // too.
  SplitterTest() {
    names_.Add("SUM");
    names_.Add("MAX");
  }
  std::vector<std::string> Split(const char* text) {
    // found_ is cleared before each split, so results do not build up across calls; names_ and
    // vars_ persist.
    found_.Clear();
    // The splitter works on the fixture's lists. Bracketed and bare names found in vars_ have
    // their stored expression searched in turn.
    TfrFunctionSplitter splitter(&names_, &found_, &vars_);
    splitter.SplitCalls(text);
    std::vector<std::string> out;
    for (int k = 0; k < found_.Count(); ++k) out.push_back(found_.Strings(k));
    return out;
  }
  TStringList names_, found_;
  TfrVariables vars_;
};

// Found calls are listed inner before outer, so "MAX(SUM([A]))" gives SUM([A]) first. A call that
// is an argument of an unsought one, such as SUM inside IF, is still found. A variable whose text
// holds no sought call adds nothing.
TEST_F(SplitterTest, FindsCallsOfTheNamedFunctions) {
  vars_.AssignVariable("Total", AnsiString("SUM([Dbf1.\"P\"]) / 2"));
  vars_.AssignVariable("Plain", AnsiString("[Dbf1.\"P\"]"));
  const struct {
    const char* text;
    std::vector<std::string> found;
  } cases[] = {
      {"[A] + SUM([B]) + MAX([C])", {"SUM([B])", "MAX([C])"}},
      {"sum([x], MasterData1)", {"sum([x], MasterData1)"}},
      {"MAX(SUM([A]))", {"SUM([A])", "MAX(SUM([A]))"}},
      {"IF([A] > 0, SUM([B]), 0)", {"SUM([B])"}},
      {"COUNT([A]) + AVG([B])", {}},
      {"[Total] * 2", {"SUM([Dbf1.\"P\"])"}},
      {"total + 1", {"SUM([Dbf1.\"P\"])"}},
      {"[Plain] + 1", {}},
      {"[[SUM(x)]]", {"SUM(x)"}},
      // Strings hold no calls.
      {"'SUM(x)'", {}},
      {"[A] + 'a(b' + SUM([B])", {"SUM([B])"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Split(c.text), c.found);
  }
}

TEST_F(SplitterTest, VariablesThatReachThemselvesAreFollowedOnce) {
  // A leads to B and B back to A. Each is searched once, giving MAX([Y]) from B before SUM([X])
  // from A.
  vars_.AssignVariable("A", AnsiString("[B] + SUM([X])"));
  vars_.AssignVariable("B", AnsiString("A * MAX([Y])"));
  EXPECT_EQ(Split("[A]"), (std::vector<std::string>{"MAX([Y])", "SUM([X])"}));
  // A variable naming itself ends at once with nothing found instead of looping.
  vars_.AssignVariable("Self", AnsiString("[Self]"));
  EXPECT_EQ(Split("Self"), std::vector<std::string>{});
}

TEST_F(SplitterTest, DeepNestingAndUnclosedCallsAreRefused) {
  // 200 nested brackets pass the splitter's nesting limit and raise EParserError. An unclosed
  // sought call raises Exception.
  const std::string deep = std::string(200, '[') + "SUM(x)" + std::string(200, ']');
  EXPECT_THROW(Split(deep.c_str()), EParserError);
  EXPECT_THROW(Split("SUM([A]"), Exception);
  // With null lists, SplitCalls must run through this text without raising.
  TfrFunctionSplitter without_lists(nullptr, nullptr, nullptr);
  without_lists.SplitCalls("[A] + SUM([B])");  // nothing to match or fill: no fault
}

}  // namespace pars_test
