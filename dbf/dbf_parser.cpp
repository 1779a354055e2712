/*
 * Builds the operator and function words that filter and index expressions use, and the parser
 * that compiles and evaluates those texts against raw record buffers. Routines take their
 * arguments from a TExprRecord's argument buffers and write into its result buffer. SignatureTable
 * turns them into rows, which WordLists sorts into seven shared lists: one common list and six
 * text-comparison variants. Each TDbfParser copies the common list plus one ordering list and one
 * equality list chosen by its case and wildcard flags, and changing a flag recompiles the current
 * text. During CompileText each field name becomes a field variable whose storage the compiled
 * words read, and EvaluateRecord loads every variable from the record buffer before running the
 * list.
 */
#include "dbf/dbf_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_fields.h"
#include "dbf/dbf_lang.h"
#include "dbf/dbf_str.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "toolkit/core/units.h"

namespace {

// ---- reading arguments and writing results -----------------------------------

template <char K>
auto ReadArg(const TExprRecord* p, int i) {
  // Copies the argument bytes with memcpy instead of casting the buffer pointer, so no alignment
  // of ArgBuffers is assumed. 'I' gives 32 bits and 'L' gives 64 bits; both 'F' and 'D' give a
  // double.
  if constexpr (K == 'I') {
    int32_t v;
    std::memcpy(&v, p->ArgBuffers[i], sizeof v);
    return v;
  } else if constexpr (K == 'L') {
    int64_t v;
    std::memcpy(&v, p->ArgBuffers[i], sizeof v);
    return v;
  } else {
    static_assert(K == 'F' || K == 'D');
    double v;
    std::memcpy(&v, p->ArgBuffers[i], sizeof v);
    return v;
  }
}

// Reserves room for one value in the result buffer and copies its bytes to the current write
// position; every numeric and boolean result below goes through here.
template <class T>
void WriteResult(TExprRecord* p, T value) {
  p->Res.Reserve(static_cast<int>(sizeof value));
  std::memcpy(*p->Res.MemoryPos, &value, sizeof value);
}

// A boolean result is a single byte, 1 or 0, which ReadBool and ExprValueText read back as nonzero
// or zero.
void WriteBool(TExprRecord* p, bool value) { WriteResult<uint8_t>(p, value ? 1 : 0); }

bool ReadBool(const TExprRecord* p, int i) { return p->ArgBuffers[i][0] != 0; }

const char* ReadText(const TExprRecord* p, int i) { return p->ArgBuffers[i]; }

// An optional argument left out of a call has a null node, so the STR routines test this before
// reading a width or a decimal count.
bool HasArg(const TExprRecord* p, int i) { return p->ArgNodes[i] != nullptr; }

void AppendText(TExprRecord* p, std::string_view text) {
  p->Res.AppendText(text.data(), static_cast<int>(text.size()));
}

// ---- arithmetic ------------------------------------------------------------------

enum class Arith { Add, Sub, Mul, Div };

// Picks the result kind of a mixed pair: any float makes a float, otherwise any 64-bit operand
// makes 64 bits. So 'I' with 'L' is computed in int64_t and 'I' with 'F' in floating point.
template <char A, char B>
constexpr char ArithResult() {
  if (A == 'F' || B == 'F') return 'F';
  if (A == 'L' || B == 'L') return 'L';
  return 'I';
}

[[noreturn]] void RaiseIntOverflow() { throw EIntOverflow("Integer overflow"); }

// Checked integer arithmetic in T: the compiler builtins report a wrapped result, which becomes
// EIntOverflow, so int32_t 2147483647 + 1 throws instead of giving -2147483648.
template <Arith op, class T>
T IntegerArith(T a, T b) {
  T r{};
  switch (op) {
    case Arith::Add:
      if (__builtin_add_overflow(a, b, &r)) RaiseIntOverflow();
      return r;
    case Arith::Sub:
      if (__builtin_sub_overflow(a, b, &r)) RaiseIntOverflow();
      return r;
    case Arith::Mul:
      if (__builtin_mul_overflow(a, b, &r)) RaiseIntOverflow();
      return r;
    case Arith::Div:
      if (b == 0) throw EDivByZero("Division by zero");
      // The one quotient that does not fit: for int32_t, -2147483648 / -1 would be 2147483648.
      if (a == std::numeric_limits<T>::min() && b == -1) RaiseIntOverflow();
      return a / b;  // truncates toward zero: 7/2 is 3, -7/2 is -3
  }
  return r;
}

// Computes in long double and narrows to double afterwards. EOverflow is raised only when finite
// operands give a non-finite double, so 1e308 * 10 throws while an infinite operand passes through
// unchanged. A zero divisor throws EZeroDivide before dividing.
template <Arith op>
double FloatArith(long double a, long double b) {
  long double r = 0;
  switch (op) {
    case Arith::Add: r = a + b; break;
    case Arith::Sub: r = a - b; break;
    case Arith::Mul: r = a * b; break;
    case Arith::Div:
      if (b == 0) throw EZeroDivide("Floating point division by zero");
      r = a / b;
      break;
  }
  const double result = static_cast<double>(r);
  if (!std::isfinite(result) && std::isfinite(a) && std::isfinite(b)) throw EOverflow("Floating point overflow");
  return result;
}

// The routine one arithmetic signature runs: both operands are read in their own kinds, then
// converted to the type ArithResult chose; for "IL" the 32-bit left operand is widened to int64_t.
template <Arith op, char A, char B>
void ArithRoutine(TExprRecord* p) {
  const auto a = ReadArg<A>(p, 0);
  const auto b = ReadArg<B>(p, 1);
  constexpr char R = ArithResult<A, B>();
  if constexpr (R == 'F')
    WriteResult<double>(p, FloatArith<op>(static_cast<long double>(a), static_cast<long double>(b)));
  else if constexpr (R == 'L')
    WriteResult<int64_t>(p, IntegerArith<op, int64_t>(a, b));
  else
    WriteResult<int32_t>(p, IntegerArith<op, int32_t>(a, b));
}

// ---- numeric comparisons -------------------------------------------------------

enum class Cmp { Eq, Lt, Gt, Le, Ge, Ne };

template <Cmp op, class T>
bool Compare(T a, T b) {
  switch (op) {
    case Cmp::Eq: return a == b;
    case Cmp::Lt: return a < b;
    case Cmp::Gt: return a > b;
    case Cmp::Le: return a <= b;
    case Cmp::Ge: return a >= b;
    case Cmp::Ne: return a != b;
  }
  return false;
}

// Maps a three-way comparison result (negative, zero or positive), as the text comparisons produce
// it, onto the operator.
template <Cmp op>
bool CompareOrder(int c) {
  switch (op) {
    case Cmp::Eq: return c == 0;
    case Cmp::Lt: return c < 0;
    case Cmp::Gt: return c > 0;
    case Cmp::Le: return c <= 0;
    case Cmp::Ge: return c >= 0;
    case Cmp::Ne: return c != 0;
  }
  return false;
}

// Exact: an integer against a float through the 64-bit mantissa of long
// double, which holds every 32- and 64-bit integer.
template <Cmp op, char A, char B>
void CompareRoutine(TExprRecord* p) {
  // Without a float both sides are widened to int64_t, so "IL" and "LI" compare mixed widths
  // without truncating either one.
  const auto a = ReadArg<A>(p, 0);
  const auto b = ReadArg<B>(p, 1);
  if constexpr (A == 'F' || B == 'F')
    WriteBool(p, Compare<op, long double>(static_cast<long double>(a), static_cast<long double>(b)));
  else
    WriteBool(p, Compare<op, int64_t>(a, b));
}

// ---- logic ----------------------------------------------------------------------------

void NotRoutine(TExprRecord* p) { WriteBool(p, !ReadBool(p, 0)); }
// Both operand bytes come from buffers that already hold their values, so the short-circuit of &&
// and || skips no work here.
void AndRoutine(TExprRecord* p) { WriteBool(p, ReadBool(p, 0) && ReadBool(p, 1)); }
void OrRoutine(TExprRecord* p) { WriteBool(p, ReadBool(p, 0) || ReadBool(p, 1)); }

// ---- texts ------------------------------------------------------------------------------

template <Cmp op, bool kIgnoreCase>
void TextOrderRoutine(TExprRecord* p) {
  // CompareStringLocale orders the two texts by the parser's locale; kIgnoreCase is fixed when the
  // word list is built, not chosen at each evaluation.
  WriteBool(p, CompareOrder<op>(CompareStringLocale(p->Locale, kIgnoreCase, ReadText(p, 0), ReadText(p, 1))));
}

// Used only by the "*text*" form of TextMatchRoutine when case is ignored.
std::string AsciiUpper(std::string_view s) { return UpperCase(s); }

// Text "=" with "*" at the start and/or end of the right operand as a wildcard.
template <bool kIgnoreCase>
void TextMatchRoutine(TExprRecord* p) {
  // There are four cases, by where the stars are. "*ab*" searches for ab anywhere, "*ab" compares
  // the last two characters, "ab*" the first two, and a pattern without stars compares whole
  // texts. So "CABLE" matches "CA*" and "*BLE" but not "*AB".
  const std::string_view text = ReadText(p, 0);
  const std::string_view pattern = ReadText(p, 1);
  const size_t n = pattern.size();
  const bool star_first = n >= 1 && pattern.front() == '*';
  const bool star_last = n >= 1 && pattern.back() == '*';
  bool result = false;
  if (star_first && star_last) {
    const std::string_view middle = n >= 2 ? pattern.substr(1, n - 2) : std::string_view();
    if (!middle.empty()) {
      if (kIgnoreCase)
        result = AsciiUpper(text).find(AsciiUpper(middle)) != std::string::npos;
      else
        result = text.find(middle) != std::string_view::npos;
    }
  } else if (star_first) {
    const std::string_view rest = pattern.substr(1);
    // A text shorter than the fixed part cannot match, and the length test keeps text.size() -
    // rest.size() from wrapping below zero.
    result = text.size() >= rest.size() &&
             CompareStringLocale(p->Locale, kIgnoreCase, text.substr(text.size() - rest.size()), rest) == 0;
  } else if (star_last) {
    const std::string_view rest = pattern.substr(0, n - 1);
    result = text.size() >= rest.size() &&
             CompareStringLocale(p->Locale, kIgnoreCase, text.substr(0, rest.size()), rest) == 0;
  } else {
    result = CompareStringLocale(p->Locale, kIgnoreCase, text, pattern) == 0;
  }
  WriteBool(p, result);
}

// STR's widths and decimals are bounded so that no text, however it was
// written, asks for more than this many bytes per record.
constexpr int kMaxStrWidth = 255;
constexpr int kMaxFloatDecimals = 18;

// Without a width argument the text is formatted at width 18 but never left-padded. With a width
// it is cut on the right or padded on the left to exactly that width. For 3.14159 with width 6 and
// 2 decimals, FloatToStrF gives "3.14", padded to "  3.14"; width 3 gives "3.1", and a width of 0
// or below gives the empty text.
void StrFloatRoutine(TExprRecord* p) {
  const double value = ReadArg<'F'>(p, 0);
  const bool has_width = HasArg(p, 1);
  const int width = has_width ? std::min(ReadArg<'I'>(p, 1), kMaxStrWidth) : 18;
  const int decimals = HasArg(p, 2) ? std::clamp(ReadArg<'I'>(p, 2), 0, kMaxFloatDecimals) : 0;
  AnsiString text = FloatToStrF(value, ffFixed, 18, decimals);
  // The locale's decimal separator is swapped for '.', so the result does not vary with user
  // settings; with no decimals there is no separator to replace.
  if (decimals > 0) std::replace(text.begin(), text.end(), FormatSettings().DecimalSeparator, '.');
  if (width <= 0) {
    text.clear();
  } else if (static_cast<int>(text.size()) > width) {
    text.resize(static_cast<size_t>(width));
  } else if (has_width) {
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  }
  AppendText(p, text);
}

// The value is read as 32 bits and widened, so negating the most negative int32_t still fits in
// int64_t. For -1234 with width 4 the sign takes one place, leaving room 3, so the digits become
// "234" and the text "-234". 42 with width 5 gives "   42". Without a width, or with one below 1,
// there is no padding, and a third argument of 2 appends ".00".
void StrIntegerRoutine(TExprRecord* p) {
  const int64_t value = ReadArg<'I'>(p, 0);
  const int width = HasArg(p, 1) ? std::min(ReadArg<'I'>(p, 1), kMaxStrWidth) : 0;
  const bool negative = value < 0;
  AnsiString digits = IntToStr(negative ? -value : value);
  AnsiString text;
  if (width < 1) {
    text = (negative ? "-" : "") + digits;
  } else {
    // Exactly width characters: the sign first, then blanks, then the digits
    // that fit (the leading ones are dropped).
    const size_t room = static_cast<size_t>(width) - (negative ? 1 : 0);
    if (digits.size() > room) digits.erase(0, digits.size() - room);
    text = (negative ? "-" : "") + AnsiString(room - digits.size(), ' ') + digits;
  }
  if (HasArg(p, 2)) text += "." + AnsiString(static_cast<size_t>(std::clamp(ReadArg<'I'>(p, 2), 0, kMaxStrWidth)), '0');
  AppendText(p, text);
}

// Each part is checked against its two-digit slots (year up to 9999, month and day up to 99); a
// value outside them goes through Format with zero-padded fields instead.
void DtosRoutine(TExprRecord* p) {
  int year = 0, month = 0, day = 0;
  DecodeDate(ReadArg<'D'>(p, 0), year, month, day);
  if (year < 0 || year > 9999 || month < 0 || month > 99 || day < 0 || day > 99) {
    AppendText(p, Format("%.4d%.2d%.2d", {year, month, day}));
    return;
  }
  // The eight digits a tag on a date makes for every record: written as
  // they are, not through the general formatter.
  char digits[8];
  // Each of year/100, year%100, month and day becomes two decimal digits, so a year below 1000
  // keeps its leading zero in the eight-character text.
  const int values[] = {year / 100, year % 100, month, day};
  for (int i = 0; i < 4; ++i) {
    digits[2 * i] = char('0' + values[i] / 10);
    digits[2 * i + 1] = char('0' + values[i] % 10);
  }
  AppendText(p, std::string_view(digits, sizeof digits));
}

// Start is 1-based. For "ABCDE", start 2 and count 3 give "BCD", while start 4 and count 3 reach
// past the end (3 + 3 > 5) and give the empty text, not a shortened one. Both numbers are widened
// from 32 bits, so start - 1 + count cannot overflow.
void SubstrRoutine(TExprRecord* p) {
  const std::string_view text = ReadText(p, 0);
  const int64_t start = ReadArg<'I'>(p, 1);
  const int64_t count = ReadArg<'I'>(p, 2);
  // A start before the first character or a negative count gives the empty text.
  if (start < 1 || count < 0 || start - 1 + count > static_cast<int64_t>(text.size())) {
    AppendText(p, std::string_view());
    return;
  }
  AppendText(p, text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
}

// ASCII letters only: the Cyrillic letters keep their case.
template <bool kUpper>
void CaseRoutine(TExprRecord* p) {
  // The text is appended unchanged first and then rewritten in place: the loop covers the
  // text.size() bytes that end at the write position.
  const std::string_view text = ReadText(p, 0);
  AppendText(p, text);
  char* start = *p->Res.MemoryPos - text.size();
  for (char* c = start; c < *p->Res.MemoryPos; ++c) {
    if (kUpper && *c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    if (!kUpper && *c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }
}

// ---- the signature table -----------------------------------------------------------

enum class ListId { Common, OrderNoCase, OrderCase, EqualNoCase, EqualCase, MatchNoCase, MatchCase };

// One row of the word table: a name with an optional alias, a signature with one kind letter per
// argument, the result kind, and the list the word belongs in.
struct WordSpec {
  const char* name;
  const char* alias;
  // The letters as the routines read them: F float, I 32-bit integer, L 64-bit integer, D
  // date-time, S text, B boolean.
  const char* signature;
  TExprKind result;
  int min_args;    // functions only
  int precedence;  // operators; 0 for functions
  // Null only for the text "+", which the parser handles without a routine.
  TExprFunc routine;
  ListId list;
};

// Precedences: a larger number binds looser. "*" and "/" bind tighter than
// "+" and "-" (2+3*4 is 14, 2*3+4 is 10); equal ones group from the left.
constexpr int kMulPrecedence = 30;
// OR, at 100, binds loosest, so a OR b AND c groups as a OR (b AND c); the comparisons at 80 bind
// tighter than NOT, AND and OR.
constexpr int kAddPrecedence = 40;
constexpr int kComparePrecedence = 80;
constexpr int kNotPrecedence = 85;
constexpr int kAndPrecedence = 90;
constexpr int kOrPrecedence = 100;

// The nine numeric signatures of "+", "-", "*" and "/" in registration order.
const char* const kArithSignatures[] = {"FF", "FI", "IF", "II", "FL", "IL", "LF", "LL", "LI"};
// The nine numeric signatures of the comparisons in registration order.
const char* const kCompareSignatures[] = {"FF", "FI", "II", "IF", "LL", "LF", "LI", "FL", "IL"};

// Turns a two-letter signature into the matching instantiation of R. Each string in
// kArithSignatures and kCompareSignatures has its own test, and "LI" is the one reached by falling
// through.
template <template <auto, char, char> class R, auto op>
TExprFunc NumericRoutine(std::string_view sig) {
  if (sig == "FF") return R<op, 'F', 'F'>::fn;
  if (sig == "FI") return R<op, 'F', 'I'>::fn;
  if (sig == "IF") return R<op, 'I', 'F'>::fn;
  if (sig == "II") return R<op, 'I', 'I'>::fn;
  if (sig == "FL") return R<op, 'F', 'L'>::fn;
  if (sig == "IL") return R<op, 'I', 'L'>::fn;
  if (sig == "LF") return R<op, 'L', 'F'>::fn;
  if (sig == "LL") return R<op, 'L', 'L'>::fn;
  return R<op, 'L', 'I'>::fn;
}

// Wrapping each routine in a class template lets NumericRoutine take both arithmetic and
// comparison routines through one template template parameter.
template <auto op, char A, char B>
struct ArithFn {
  static constexpr TExprFunc fn = ArithRoutine<op, A, B>;
};
template <auto op, char A, char B>
struct CompareFn {
  static constexpr TExprFunc fn = CompareRoutine<op, A, B>;
};

// The same rule as ArithResult, applied to the runtime signature text: "IL" registers as
// ekLargeInt and "FI" as ekFloat.
TExprKind ArithKind(std::string_view sig) {
  if (sig.find('F') != std::string_view::npos) return ekFloat;
  if (sig.find('L') != std::string_view::npos) return ekLargeInt;
  return ekInteger;
}

// Operators get min_args equal to their signature length, so all their operands are required.
// Functions give their own minimum: STR needs only its value, leaving width and decimals optional,
// and SUBSTR needs all three arguments.
std::vector<WordSpec> SignatureTable() {
  std::vector<WordSpec> t;
  auto op = [&](const char* name, const char* sig, TExprKind result, int precedence, TExprFunc fn,
                ListId list = ListId::Common) {
    t.push_back({name, "", sig, result, static_cast<int>(std::strlen(sig)), precedence, fn, list});
  };
  auto fn = [&](const char* name, const char* alias, const char* sig, TExprKind result, int min_args,
                TExprFunc routine) { t.push_back({name, alias, sig, result, min_args, 0, routine, ListId::Common}); };

  // Joining two texts has no routine: the parser writes both into one buffer.
  op("+", "SS", ekString, kAddPrecedence, nullptr);
  struct ArithOp {
    const char* name;
    Arith op;
    int precedence;
  };
  // Each of the four operators gets all nine numeric signatures, 36 rows in all, each bound to its
  // own ArithRoutine instantiation.
  for (const ArithOp& a : {ArithOp{"+", Arith::Add, kAddPrecedence}, ArithOp{"-", Arith::Sub, kAddPrecedence},
                           ArithOp{"*", Arith::Mul, kMulPrecedence}, ArithOp{"/", Arith::Div, kMulPrecedence}}) {
    for (const char* sig : kArithSignatures) {
      TExprFunc r = nullptr;
      switch (a.op) {
        case Arith::Add: r = NumericRoutine<ArithFn, Arith::Add>(sig); break;
        case Arith::Sub: r = NumericRoutine<ArithFn, Arith::Sub>(sig); break;
        case Arith::Mul: r = NumericRoutine<ArithFn, Arith::Mul>(sig); break;
        case Arith::Div: r = NumericRoutine<ArithFn, Arith::Div>(sig); break;
      }
      op(a.name, sig, ArithKind(sig), a.precedence, r);
    }
  }
  // Six comparisons times nine signatures: 54 rows, all with a boolean result.
  for (const char* sig : kCompareSignatures) {
    op("=", sig, ekBoolean, kComparePrecedence, NumericRoutine<CompareFn, Cmp::Eq>(sig));
    op("<", sig, ekBoolean, kComparePrecedence, NumericRoutine<CompareFn, Cmp::Lt>(sig));
    op(">", sig, ekBoolean, kComparePrecedence, NumericRoutine<CompareFn, Cmp::Gt>(sig));
    op("<=", sig, ekBoolean, kComparePrecedence, NumericRoutine<CompareFn, Cmp::Le>(sig));
    op(">=", sig, ekBoolean, kComparePrecedence, NumericRoutine<CompareFn, Cmp::Ge>(sig));
    op("<>", sig, ekBoolean, kComparePrecedence, NumericRoutine<CompareFn, Cmp::Ne>(sig));
  }
  op("NOT", "B", ekBoolean, kNotPrecedence, NotRoutine);
  op("AND", "BB", ekBoolean, kAndPrecedence, AndRoutine);
  op("OR", "BB", ekBoolean, kOrPrecedence, OrRoutine);
  fn("STR", "", "FII", ekString, 1, StrFloatRoutine);
  fn("STR", "", "III", ekString, 1, StrIntegerRoutine);
  fn("DTOS", "", "D", ekString, 1, DtosRoutine);
  fn("SUBSTR", "SUBS", "SII", ekString, 3, SubstrRoutine);
  fn("UPPERCASE", "UPPER", "S", ekString, 1, CaseRoutine<true>);
  fn("LOWERCASE", "LOWER", "S", ekString, 1, CaseRoutine<false>);

  // Registers the five ordering operators on two texts into one list per case mode; text "=" is
  // added separately below because it has four variants.
  auto order = [&](ListId list, auto lt, auto gt, auto le, auto ge, auto ne) {
    op("<", "SS", ekBoolean, kComparePrecedence, lt, list);
    op(">", "SS", ekBoolean, kComparePrecedence, gt, list);
    op("<=", "SS", ekBoolean, kComparePrecedence, le, list);
    op(">=", "SS", ekBoolean, kComparePrecedence, ge, list);
    op("<>", "SS", ekBoolean, kComparePrecedence, ne, list);
  };
  order(ListId::OrderNoCase, TextOrderRoutine<Cmp::Lt, true>, TextOrderRoutine<Cmp::Gt, true>,
        TextOrderRoutine<Cmp::Le, true>, TextOrderRoutine<Cmp::Ge, true>, TextOrderRoutine<Cmp::Ne, true>);
  order(ListId::OrderCase, TextOrderRoutine<Cmp::Lt, false>, TextOrderRoutine<Cmp::Gt, false>,
        TextOrderRoutine<Cmp::Le, false>, TextOrderRoutine<Cmp::Ge, false>, TextOrderRoutine<Cmp::Ne, false>);
  // Each of the four text "=" words sits alone in its list; LoadWordList takes exactly one of them
  // by the ignore-case and partial-compare flags.
  op("=", "SS", ekBoolean, kComparePrecedence, TextOrderRoutine<Cmp::Eq, true>, ListId::EqualNoCase);
  op("=", "SS", ekBoolean, kComparePrecedence, TextMatchRoutine<true>, ListId::MatchNoCase);
  op("=", "SS", ekBoolean, kComparePrecedence, TextOrderRoutine<Cmp::Eq, false>, ListId::EqualCase);
  op("=", "SS", ekBoolean, kComparePrecedence, TextMatchRoutine<false>, ListId::MatchCase);
  return t;
}

// Holds the seven lists that ListId indexes, in enumerator order. The constructor fills them from
// SignatureTable; the brackets and the comma go only into the common list.
struct WordLists {
  WordLists() {
    TExpressList& common = (*this)[ListId::Common];
    common.InsertSorted(new TLeftBracket());
    common.InsertSorted(new TRightBracket());
    common.InsertSorted(new TComma());
    // A positive precedence marks an operator; functions carry 0, and that is how the two
    // constructors are chosen.
    for (const WordSpec& w : SignatureTable()) {
      TFunction* word = w.precedence > 0
                            ? TFunction::Operator(w.name, w.signature, w.result, w.precedence, w.routine)
                            : new TFunction(w.name, w.alias, w.signature, w.min_args, w.result, w.routine);
      (*this)[w.list].InsertSorted(word);
    }
  }
  // One list per ListId value; operator[] casts the enumerator to its index, so the enum and this
  // size must stay in step.
  TExpressList lists[7];
  TExpressList& operator[](ListId id) { return lists[static_cast<int>(id)]; }
};

// The parser's words: made on first use, freed by the units' shut-down.
WordLists& GlobalLists() { return TUnitObject<WordLists>::Get("dbf_parser"); }

const TExpressList& GlobalList(ListId id) { return GlobalLists()[id]; }

}  // namespace

// The lists are built as a side effect of the first GlobalLists call; this only forces that to
// happen early.
void RegisterParserFunctions() { GlobalLists(); }

void FreeParserFunctions() { TUnitObject<WordLists>::Free(); }

// Each accessor builds the lists on first use, so none of them needs RegisterParserFunctions to
// have run.
const TExpressList& CommonWords() { return GlobalList(ListId::Common); }
const TExpressList& OrderNoCaseWords() { return GlobalList(ListId::OrderNoCase); }
const TExpressList& OrderCaseWords() { return GlobalList(ListId::OrderCase); }
const TExpressList& EqualNoCaseWords() { return GlobalList(ListId::EqualNoCase); }
const TExpressList& EqualCaseWords() { return GlobalList(ListId::EqualCase); }
const TExpressList& MatchNoCaseWords() { return GlobalList(ListId::MatchNoCase); }
const TExpressList& MatchCaseWords() { return GlobalList(ListId::MatchCase); }

// ---- field variables -----------------------------------------------------------------

TFieldVar::TFieldVar(TDbfFieldDef* field_def, TDbfFile* dbf_file)
    : field_def_(field_def), dbf_file_(dbf_file), field_name_(field_def->FieldName()) {}

namespace {

// The record image as the codec takes it (it finds the field by its offset).
const uint8_t* FieldBytes(const TFieldVar&, const char* record_buffer) {
  return reinterpret_cast<const uint8_t*>(record_buffer);
}

}  // namespace

// text_ points straight into the caller's record buffer at the field's offset, with no copy, so
// the expression sees the field only while that buffer holds this record.
void TRawStringFieldVar::LoadFrom(const char* record_buffer) {
  text_ = const_cast<char*>(record_buffer) + FieldDef()->Offset();
}

// The block has Size + 1 bytes, one spare for the terminating zero; a negative Size counts as 0
// and gives a one-byte block.
TAnsiStringFieldVar::TAnsiStringFieldVar(TDbfFieldDef* field_def, TDbfFile* dbf_file)
    : TStringFieldVar(field_def, dbf_file), block_(static_cast<size_t>(std::max(field_def->Size(), 0)) + 1, '\0') {
  // text_ is fixed to the block once. The parser was given &text_, so it reads whatever text_
  // points at when it evaluates.
  text_ = block_.data();
}

void TAnsiStringFieldVar::LoadFrom(const char* record_buffer) {
  // Bytes from the first zero byte on are dropped first, then trailing blanks, so a size-4 field
  // holding "AB  " becomes "AB".
  std::string_view field(record_buffer + FieldDef()->Offset(), static_cast<size_t>(FieldDef()->Size()));
  // A zero byte ends the text, as it would for any reader of the copy.
  field = field.substr(0, std::min(field.size(), field.find('\0')));
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  // The conversion from the table's code page to the ANSI one is bounded by the block size, so a
  // text that grows is cut at a whole character within block_.size() - 1 bytes.
  ConvertCodePageBounded(field, DbfFile()->UseCodePage(), GetACP(), block_.data(), static_cast<int>(block_.size()));
}

// value_ is reset first and again after a failed decode, so a field that cannot be decoded reads
// as 0 instead of keeping the previous record's value.
void TFloatFieldVar::LoadFrom(const char* record_buffer) {
  value_ = 0;
  if (!DbfFile()->DecodeField(*FieldDef(), FieldDef()->FieldType(), &value_, FieldBytes(*this, record_buffer)))
    value_ = 0;
}

void TIntegerFieldVar::LoadFrom(const char* record_buffer) {
  value_ = 0;
  const uint8_t* record = FieldBytes(*this, record_buffer);
  if (FieldDef()->FieldType() == ftSmallint) {
    // A small integer arrives as 16 bits: widen it with its sign, so that -5
    // stays -5 instead of becoming 65531.
    int16_t small = 0;
    if (DbfFile()->DecodeField(*FieldDef(), ftSmallint, &small, record)) value_ = small;
  } else if (!DbfFile()->DecodeField(*FieldDef(), FieldDef()->FieldType(), &value_, record)) {
    value_ = 0;
  }
}

void TLargeIntFieldVar::LoadFrom(const char* record_buffer) {
  value_ = 0;
  if (!DbfFile()->DecodeField(*FieldDef(), ftLargeint, &value_, FieldBytes(*this, record_buffer))) value_ = 0;
}

// Every date or date-time field is decoded as ftDateTime, whatever its stored type, with the same
// reset to 0 on failure.
void TDateTimeFieldVar::LoadFrom(const char* record_buffer) {
  value_ = 0;
  if (!DbfFile()->DecodeField(*FieldDef(), ftDateTime, &value_, FieldBytes(*this, record_buffer))) value_ = 0;
}

// When the two pages are equal, or either one is 0, the text is copied unchanged. Nothing is
// written when capacity is 0 or less; otherwise the result is at most capacity - 1 bytes plus the
// zero byte.
int ConvertCodePageBounded(std::string_view text, unsigned from_code_page, unsigned to_code_page, char* dest,
                           int capacity) {
  if (capacity <= 0) return 0;
  const bool same = from_code_page == to_code_page || from_code_page == 0 || to_code_page == 0;
  std::string out = same ? std::string(text) : ConvertCodePage(text, from_code_page, to_code_page);
  const size_t room = static_cast<size_t>(capacity) - 1;
  if (out.size() > room) {
    // Keep the most whole characters that fit: count them in UTF-16 and
    // search for the longest prefix whose encoding fits.
    const unsigned cp = to_code_page != 0 ? to_code_page : from_code_page;
    const std::u16string wide = cp != 0 ? MultiByteToWide(out, cp) : std::u16string();
    // When the UTF-16 count equals the byte count, every character is one byte, so a plain cut at
    // room keeps whole characters; with no code page known, the same byte cut is used.
    if (cp == 0 || wide.size() == out.size()) {
      out.resize(room);  // one byte per character
    } else {
      // low is a count of UTF-16 units known to fit, best holds their encoding, and high is an
      // upper bound; middle rounds up so each step moves. With room 3 and four two-byte
      // characters, middle 2 encodes to 4 bytes and is too long, so high becomes 1; middle 1 gives
      // 2 bytes, which fit, so one character is kept.
      size_t low = 0, high = wide.size();
      std::string best;
      while (low < high) {
        size_t middle = (low + high + 1) / 2;
        // Never split a surrogate pair.
        if (middle < wide.size() && wide[middle] >= 0xDC00 && wide[middle] <= 0xDFFF) --middle;
        // Stepping back off a surrogate can bring middle down to low, meaning no longer prefix is
        // left to try, so the search ends with best as it stands (empty when nothing fit).
        if (middle <= low) {
          high = low;
          break;
        }
        std::string part = WideToMultiByte(std::u16string_view(wide).substr(0, middle), cp);
        if (part.size() <= room) {
          low = middle;
          best = std::move(part);
        } else {
          high = middle - 1;
        }
      }
      out = std::move(best);
    }
  }
  // dest must hold out.size() + 1 bytes, which the cut to room provides for any positive capacity.
  std::memcpy(dest, out.data(), out.size());
  dest[out.size()] = '\0';
  return static_cast<int>(out.size());
}

// ---- TDbfParser -------------------------------------------------------------------------

namespace {

// A new record as the table makes it: blanks; binary integers, time stamps
// and binary doubles as zero bytes; a field with a stored default gets it.
void BlankRecord(const TDbfFile& file, char* record) {
  const TDbfFieldDefs& defs = file.FieldDefs();
  std::memset(record, ' ', static_cast<size_t>(file.RecordSize()));
  for (int i = 0; i < defs.Count(); ++i) {
    const TDbfFieldDef* def = defs.Items(i);
    const int size = def->Size();
    // A field whose offset or size lies outside the record is left as blanks.
    if (def->Offset() < 0 || size <= 0 || def->Offset() + size > file.RecordSize()) continue;
    char* field = record + def->Offset();
    // A stored default is used only when it covers the whole field. strchr also matches the
    // string's terminating zero, so the extra test keeps a type byte of 0 from counting as binary.
    if (def->HasDefault() && def->DefaultBuf().size() >= static_cast<size_t>(size))
      std::memcpy(field, def->DefaultBuf().data(), static_cast<size_t>(size));
    else if (std::strchr("+@IO", def->NativeFieldType()) != nullptr && def->NativeFieldType() != 0)
      std::memset(field, 0, static_cast<size_t>(size));
  }
}

}  // namespace

// The word list is loaded at construction, so the default flags (ignore case, exact "=") apply
// from the first CompileText.
TDbfParser::TDbfParser(TDbfFile* dbf_file) : dbf_file_(dbf_file) { LoadWordList(); }

// Removes the field variable words and the compiled list while this class's members still exist.
TDbfParser::~TDbfParser() { TDbfParser::ClearCompiled(); }

// Rebuilds this parser's own list from scratch: the common words, then the five ordering words for
// the current case mode, then the one text "=" chosen by both flags. Ignoring case with partial
// compare, for example, takes TextMatchRoutine<true>.
void TDbfParser::LoadWordList() {
  TExpressList& words = WordList();
  words.DisposeAll();
  words.InsertRange(CommonWords(), 0, CommonWords().Count() - 1);
  const TExpressList& order = ignore_case_ ? OrderNoCaseWords() : OrderCaseWords();
  const TExpressList& equal = ignore_case_ ? (partial_compare_ ? MatchNoCaseWords() : EqualNoCaseWords())
                                           : (partial_compare_ ? MatchCaseWords() : EqualCaseWords());
  words.InsertRange(order, 0, order.Count() - 1);
  words.InsertRange(equal, 0, equal.Count() - 1);
}

// The text is copied first because ClearCompiled empties expression_text_; without the copy there
// would be nothing left to recompile.
void TDbfParser::Recompile(bool reload_words) {
  const AnsiString text = expression_text_;
  ClearCompiled();
  if (reload_words) LoadWordList();
  if (!text.empty()) CompileText(text);
}

// An unchanged value returns early. A change rebuilds the word list and recompiles the current
// text under it, which can throw as CompileText does.
void TDbfParser::SetIgnoreCase(bool value) {
  if (value == ignore_case_) return;
  ignore_case_ = value;
  Recompile(true);
}

void TDbfParser::SetPartialCompare(bool value) {
  if (value == partial_compare_) return;
  partial_compare_ = value;
  Recompile(true);
}

// The word lists do not depend on raw_strings_, so only the field variables are rebuilt, with
// ResolveUnknownName choosing the raw or the ANSI class again.
void TDbfParser::SetRawStrings(bool value) {
  if (value == raw_strings_) return;
  raw_strings_ = value;
  Recompile(false);
}

// Turns a name into a field variable; the name must name a field of the current file, or EDbfError
// is thrown. Boolean fields are read as text. The storage address is handed to the base parser
// before the unique_ptr moves into field_variables_. The object stays where it was allocated, so
// that address remains valid until ClearCompiled.
void TDbfParser::ResolveUnknownName(const AnsiString& name) {
  TDbfFieldDef* def = dbf_file_ != nullptr ? dbf_file_->FindField(name) : nullptr;
  if (def == nullptr) throw EDbfError(Format(STRING_INDEX_BASED_ON_UNKNOWN_FIELD, {name}));
  std::unique_ptr<TFieldVar> var;
  switch (def->FieldType()) {
    case ftString:
    case ftBoolean: {
      if (raw_strings_) {
        var = std::make_unique<TRawStringFieldVar>(def, dbf_file_);
        // The raw form registers a fixed-length text of the field's Size, because the bytes in the
        // record buffer carry no terminating zero.
        AddFixedStringVariable(name, static_cast<char**>(var->FieldValueAddress()), def->Size());
      } else {
        var = std::make_unique<TAnsiStringFieldVar>(def, dbf_file_);
        AddStringVariable(name, static_cast<char**>(var->FieldValueAddress()));
      }
      break;
    }
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
      var = std::make_unique<TIntegerFieldVar>(def, dbf_file_);
      AddIntegerVariable(name, static_cast<int32_t*>(var->FieldValueAddress()));
      break;
    case ftFloat:
      var = std::make_unique<TFloatFieldVar>(def, dbf_file_);
      AddFloatVariable(name, static_cast<double*>(var->FieldValueAddress()));
      break;
    case ftDate:
    case ftDateTime:
      var = std::make_unique<TDateTimeFieldVar>(def, dbf_file_);
      AddDateTimeVariable(name, static_cast<double*>(var->FieldValueAddress()));
      break;
    case ftLargeint:
      var = std::make_unique<TLargeIntFieldVar>(def, dbf_file_);
      AddLargeIntVariable(name, static_cast<int64_t*>(var->FieldValueAddress()));
      break;
    default: throw EDbfError(Format(STRING_INDEX_BASED_ON_INVALID_FIELD, {name}));
  }
  field_variables_.push_back({name, std::move(var)});
}

// Falls back to kDefaultLcid when there is no file, or when the language driver gives 0 or
// kLangNoLocale.
uint32_t TDbfParser::ComparisonLocale() {
  if (dbf_file_ == nullptr) return kDefaultLcid;
  const uint32_t locale = LanguageDriver(dbf_file_->LanguageId()).Locale;
  return locale == 0 || locale == kLangNoLocale ? kDefaultLcid : locale;
}

// A text that exactly names a field becomes that field alone, with no evaluation list; a text
// field's length is its Size. Any other text is compiled, and a text result is evaluated once on a
// blank record to find its length: STR(N,10) on a numeric field N yields exactly 10 characters, so
// ResultLength is 10. Numeric and boolean kinds then take their fixed sizes, and a length over
// kMaxResultLength is refused.
void TDbfParser::CompileText(const AnsiString& text) {
  ClearCompiled();
  {
    TScopeFail uncompiled([this] { ClearCompiled(); });
    TDbfFieldDef* field = dbf_file_ != nullptr ? dbf_file_->FindField(text) : nullptr;
    holds_expression_ = field == nullptr;
    TExprKind kind = ekUnknown;
    if (!holds_expression_) {
      ResolveUnknownName(text);
      single_field_kind_ = field_variables_.back().var->FieldKind();
      kind = single_field_kind_;
      if (kind == ekString) result_length_ = field->Size();
    } else {
      BuildEvaluationList(text);
      kind = TCustomExpressionParser::GetResultKind();
      if (kind == ekString) {
        // The length of a text expression is that of its value on a blank record.
        std::vector<char> scratch;
        if (dbf_file_ != nullptr) {
          // The scratch record is blanked as a new record would be, so the measured length comes
          // from blank fields and stored defaults.
          scratch.assign(static_cast<size_t>(std::max(dbf_file_->RecordSize(), 4001)), ' ');
          BlankRecord(*dbf_file_, scratch.data());
        }
        EvaluateRecord(scratch.data());
        result_length_ = static_cast<int>(std::strlen(ResultBuffer()));
      }
    }
    switch (kind) {
      case ekInteger: result_length_ = 4; break;
      case ekBoolean: result_length_ = 1; break;
      case ekFloat:
      case ekDateTime:
      case ekLargeInt: result_length_ = 8; break;
      default: break;
    }
    if (result_length_ > kMaxResultLength)
      throw EDbfError(Format(STRING_INDEX_EXPRESSION_TOO_LONG, {text, result_length_}));
  }
  // Reached only when nothing threw; since ClearCompiled ran first, a failed compile leaves no
  // expression text behind.
  expression_text_ = text;
}

// Every field variable is loaded first, so both the evaluation list and the single-field path see
// this record. For a single text field the storage holds a char*, which is copied out with memcpy;
// for other fields the storage address is itself the value.
const char* TDbfParser::EvaluateRecord(const char* record_buffer) {
  for (TNamedFieldVar& f : field_variables_) f.var->LoadFrom(record_buffer);
  if (holds_expression_) {
    RunEvaluationList();
    return ResultBuffer();
  }
  // When nothing is compiled, the base result buffer is returned as it is.
  if (field_variables_.empty()) return ResultBuffer();
  TFieldVar& var = *field_variables_.front().var;
  if (var.FieldKind() == ekString) {
    char* text = nullptr;
    std::memcpy(&text, var.FieldValueAddress(), sizeof text);
    return text;
  }
  return static_cast<const char*>(var.FieldValueAddress());
}

// For a single field the base parser has no list, so the kind recorded at compile time answers.
TExprKind TDbfParser::GetResultKind() {
  return holds_expression_ ? TCustomExpressionParser::GetResultKind() : single_field_kind_;
}

// Each field's variable word is removed from this parser's word list by name before the variables
// are freed, because each word was registered with the address of that variable's storage.
void TDbfParser::ClearCompiled() {
  TCustomExpressionParser::ClearCompiled();
  for (TNamedFieldVar& f : field_variables_) RemoveOrSwapWord(f.name, nullptr);
  field_variables_.clear();
  expression_text_.clear();
  result_length_ = 0;
  holds_expression_ = false;
  single_field_kind_ = ekUnknown;
}

// Reads the bytes with memcpy, as ReadArg does, so value need not be aligned. A float is written
// by std::to_chars in its shortest round-trip form, so 0.1 gives "0.1"; 64 bytes hold any double,
// and a failure gives the empty text.
std::string ExprValueText(TExprKind kind, const char* value) {
  switch (kind) {
    case ekInteger: {
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      return std::to_string(v);
    }
    case ekLargeInt: {
      int64_t v;
      std::memcpy(&v, value, sizeof v);
      return std::to_string(v);
    }
    case ekFloat:
    case ekDateTime: {
      double v;
      std::memcpy(&v, value, sizeof v);
      char text[64];
      const auto [end, error] = std::to_chars(text, text + sizeof text, v);
      return error == std::errc() ? std::string(text, end) : std::string();
    }
    case ekBoolean: return value[0] != 0 ? "true" : "false";
    case ekString: return value;
    default: return std::string();
  }
}
