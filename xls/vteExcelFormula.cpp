/*
 * Compiles an infix formula into BIFF8 tokens in reverse Polish order, using the shunting-yard
 * method. Compile scans the text from left to right and sorts each run into a function or
 * reference, a number, a string, an operator, a bracket or an argument separator. Operands go
 * straight to the output. Operators wait on stack_, ordered by the precedences in kOperators,
 * until EmitOperator writes them. depth_ counts the values a reader's evaluation stack would hold,
 * so text that leaves an operator short of operands is refused. Sheet references are collected in
 * ext_refs_, which keeps them across Compile calls until Clear. Every error throws Exception
 * through CompileError.
 */
#include "xls/vteExcelFormula.h"

#include "toolkit/core/binary.h"
#include "toolkit/core/sysutils.h"
#include "xls/BIFF8_Types.h"
#include "xls/vteConsts.h"
#include "xls/vteExcelFormula_iftab.h"

namespace {

// The operator table: text, precedence and token, by row (1-based).
struct OperatorRow {
  const char* text;
  int precedence;
  uint8_t token;
};
// Precedence drives PushOperator. "(" has 0, so pushing it pops nothing and it stops every pop
// below it. ")" has 1, so it pops everything down to its "(". The row order matters: FindOperator
// returns the first match, so "+" and "-" mean the binary rows 10 and 11, and the unary rows are
// only ever chosen by number.
constexpr OperatorRow kOperators[] = {
    {"(", 0, 0},                  // 1
    {")", 1, biff8::tParen},      // 2 (emitted for a plain bracket)
    {">=", 2, biff8::tGE},        // 3
    {"<=", 2, biff8::tLE},        // 4
    {"<>", 2, biff8::tNE},        // 5
    {"=", 2, biff8::tEQ},         // 6
    {">", 2, biff8::tGT},         // 7
    {"<", 2, biff8::tLT},         // 8
    {"&", 3, biff8::tConcat},     // 9
    {"+", 4, biff8::tAdd},        // 10
    {"-", 4, biff8::tSub},        // 11
    {"*", 5, biff8::tMul},        // 12
    {"/", 5, biff8::tDiv},        // 13
    {"^", 6, biff8::tPower},      // 14
    {"%", 7, biff8::tPercent},    // 15
    {"+", 8, biff8::tUplus},      // 16 (unary)
    {"-", 8, biff8::tUminus},     // 17 (unary)
    {"", 9, biff8::tFuncVarV},    // 18 (function)
};
constexpr int kRowOpen = 1;
constexpr int kRowClose = 2;
constexpr int kRowPercent = 15;
constexpr int kRowUnaryPlus = 16;
constexpr int kRowUnaryMinus = 17;
constexpr int kRowFunction = 18;

// row must be 1 to 18, the 1-based numbering used by the kRow constants and by stack entries.
const OperatorRow& Op(int row) { return kOperators[row - 1]; }

// '$', a quote and '[' may start a reference, so "$A$1", "'My sheet'!A1" and "[Book]Sheet!A1" each
// begin an identifier run.
bool IsIdentStart(char c) {
  return c == '$' || c == '\'' || c == '[' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// '!', ':' and ']' are included so that a whole sheet-qualified area such as "Sheet1!A1:B2" is
// read as a single run.
bool IsIdentChar(char c) {
  return c == '!' || c == '$' || c == '\'' || c == '.' || (c >= '0' && c <= '9') || c == ':' || c == '@' ||
         (c >= 'A' && c <= 'Z') || c == '[' || c == ']' || c == '_' || (c >= 'a' && c <= 'z');
}
bool IsOperatorChar(char c) {
  switch (c) {
    case '%': case '&': case '*': case '+': case '-': case '/': case '<': case '=': case '>': case '^':
      return true;
    default:
      return false;
  }
}
bool IsSign(char c) { return c == '+' || c == '-'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Every byte below 33 counts as blank, that is control characters and space. Bytes of 128 and
// above are not blank, because the comparison is unsigned.
bool IsBlank(char c) { return static_cast<unsigned char>(c) < 33; }

// Looks an operator text up in rows 1 to 18; 0 when absent.
int FindOperator(std::string_view text) {
  for (int row = 1; row <= kRowFunction; ++row)
    if (text == Op(row).text) return row;
  return 0;
}

}  // namespace

// ---- References ------------------------------------------------------------

bool ParseCellRef(std::string_view text, uint16_t* row, uint16_t* column_word) {
  // Reads the text from its end: the row digits, an optional '$', one or two column letters,
  // another optional '$', and nothing else. Example "$B12": the row is 12 and is relative (no '$'
  // before the digits); the column is B = 1 and absolute. The result is row 11 and a column word
  // of 1 | kRowRelative.
  const AnsiString s = UpperCase(text);
  size_t end = s.size();
  size_t p = end;
  while (p > 0 && IsDigit(s[p - 1])) --p;
  // At most five digits, so row_number cannot overflow before the range check.
  if (p == end || end - p > 5) return false;
  uint32_t row_number = 0;
  for (size_t i = p; i < end; ++i) row_number = row_number * 10 + static_cast<uint32_t>(s[i] - '0');
  // Rows are 1-based in the text; a sheet has 65536 of them.
  if (row_number < 1 || row_number > static_cast<uint32_t>(biff8::kMaxRows)) return false;
  uint16_t flags = 0;
  if (p > 0 && s[p - 1] == '$')
    --p;
  else
    flags |= biff8::kRowRelative;
  size_t letters_end = p;
  while (p > 0 && s[p - 1] >= 'A' && s[p - 1] <= 'Z') --p;
  const size_t letters = letters_end - p;
  if (letters < 1 || letters > 2) return false;
  int column = 0;
  // Letters count in base 26 from 1: "AB" gives 1*26+2 = 28, then 27 after the decrement.
  for (size_t i = p; i < letters_end; ++i) column = column * 26 + (s[i] - 'A' + 1);
  --column;
  // Two letters reach ZZ, but the format's column field ends at IV (255):
  // more would spill into the relative flags.
  if (column >= biff8::kMaxColumns) return false;
  if (p > 0 && s[p - 1] == '$')
    --p;
  else
    flags |= biff8::kColumnRelative;
  // Any character left in front, for example a sheet prefix or a stray symbol, rejects the
  // reference.
  if (p != 0) return false;
  *row = static_cast<uint16_t>(row_number - 1);
  *column_word = static_cast<uint16_t>(column | flags);
  return true;
}

// Returns the REF index written into 3D tokens, which is a position in sheets_. The workbook entry
// is found or appended, then the sheet within that workbook. A reference without brackets passes
// an empty book name, so all such sheets share one workbook entry. Each new sheet records its
// workbook and its position in that workbook's list.
int TvteExtRefs::AddSheetRef(std::string_view workbook, std::string_view sheet) {
  int book = -1;
  for (size_t i = 0; i < workbooks_.size(); ++i)
    if (workbooks_[i].Name == workbook) book = static_cast<int>(i);
  if (book < 0) {
    workbooks_.push_back({AnsiString(workbook), {}});
    book = static_cast<int>(workbooks_.size()) - 1;
  }
  auto& list = workbooks_[static_cast<size_t>(book)].Sheets;
  for (int ref : list)
    if (sheets_[static_cast<size_t>(ref)].Name == sheet) return ref;
  sheets_.push_back({AnsiString(sheet), book, static_cast<int>(list.size())});
  list.push_back(static_cast<int>(sheets_.size()) - 1);
  return static_cast<int>(sheets_.size()) - 1;
}

void TvteExtRefs::Clear() {
  workbooks_.clear();
  sheets_.clear();
}

// Walks down from the top to the nearest "(" opened by a call, skipping plain brackets. It returns
// that call's function entry, which sits at the position stored in CallOf.
TvteCompileOpStack::Entry* TvteCompileOpStack::InnermostFunction() {
  for (int i = Count() - 1; i >= 0; --i) {
    const Entry& e = entries_[static_cast<size_t>(i)];
    if (e.Row == kRowOpen && e.CallOf >= 0) return &entries_[static_cast<size_t>(e.CallOf)];
  }
  return nullptr;
}

// ---- Compiler --------------------------------------------------------------

void TvteExcelFormulaCompiler::CompileError(const AnsiString& message) { throw Exception(message); }

void TvteExcelFormulaCompiler::Clear() {
  ext_refs_.Clear();
  stack_.Clear();
}

// Called for identifiers, numbers and strings but not for operators or "(". It marks the current
// argument of the innermost call as non-empty, so Separator and CloseBracket do not insert
// tMissArg for it.
void TvteExcelFormulaCompiler::MarkContent() {
  if (auto* f = stack_.InnermostFunction()) f->HasContent = true;
}

void TvteExcelFormulaCompiler::EmitOperand() { ++depth_; }

// A function consumes ArgCount values; percent, the unary signs and tParen consume one; the binary
// operators consume two. Each leaves one value. Example "1+2": two tInt tokens bring depth_ to 2,
// and tAdd brings it back to 1. A function token is followed by its argument-count byte and its
// 16-bit function number.
void TvteExcelFormulaCompiler::EmitOperator(const TvteCompileOpStack::Entry& entry) {
  // A reader evaluates the tokens on a stack: an operator without its
  // operands would make the file unreadable, so such text is refused here.
  int needs;
  if (entry.Row == kRowFunction)
    needs = entry.ArgCount;
  else if (entry.Row >= kRowPercent || entry.Row == kRowClose)
    needs = 1;  // unary operators, percent and the bracket token
  else
    needs = 2;
  if (depth_ < needs) CompileError(::Format(vte::sInvalidFormula, {AnsiString(formula_)}));
  depth_ = depth_ - needs + 1;
  out_->push_back(static_cast<char>(Op(entry.Row).token));
  if (entry.Row == kRowFunction) {
    out_->push_back(static_cast<char>(entry.ArgCount));
    PutLE16(out_, entry.Function->Number);
  }
}

// Pops every waiting operator whose precedence is equal or higher, which makes operators of equal
// rank left-associative: "2^3^2" gives (2^3)^2. In "1+2*3", "*" (5) does not pop "+" (4), so the
// output is 1 2 3 * +.
void TvteExcelFormulaCompiler::PushOperator(int row) {
  const int p = Op(row).precedence;
  if (p != 0) {
    while (!stack_.Empty() && Op(stack_.Top().Row).precedence >= p) EmitOperator(stack_.Pop());
  }
  if (row == kRowClose) {
    CloseBracket();
    return;
  }
  TvteCompileOpStack::Entry e;
  e.Row = row;
  // A "(" directly after a function whose brackets are not yet open becomes that call's bracket.
  // CallOf then holds the function's stack position, and the function's own mark changes from -2
  // to -1, so a later "(" is not taken as the call's bracket as well.
  if (row == kRowOpen && !stack_.Empty() && stack_.Top().Row == kRowFunction && stack_.Top().CallOf == -2)
    e.CallOf = stack_.Count() - 1;
  if (e.CallOf >= 0) stack_.Top().CallOf = -1;  // the function's brackets are open now
  stack_.Push(e);
}

// Compile moves the cursor to the "(" next, which opens the call's brackets. The untrimmed name is
// kept only for the argument-count error.
void TvteExcelFormulaCompiler::PushFunction(const rvteExcelFunctionInfo& function, std::string_view name) {
  PushOperator(kRowFunction);
  auto& f = stack_.Top();
  f.Function = &function;
  f.Name = name;
  // Marks a function whose "(" has not come yet.
  f.CallOf = -2;
}

// Reached through PushOperator after the operators of the last argument have been popped. For
// "SUM(1;2)", the separator raises ArgCount to 1 and the close raises it to 2. For "F(1;)", the
// empty last argument gets tMissArg. "F()" ends with 0 arguments. The function entry stays on the
// stack and is written by a later pop.
void TvteExcelFormulaCompiler::CloseBracket() {
  if (stack_.Empty()) CompileError(vte::sInvalidBrackets);
  const TvteCompileOpStack::Entry open = stack_.Pop();
  if (open.Row != kRowOpen) CompileError(vte::sInvalidBrackets);
  if (open.CallOf >= 0) {
    auto& f = stack_.At(open.CallOf);
    if (f.HasContent) {
      ++f.ArgCount;
    } else if (f.ArgCount > 0) {
      out_->push_back(static_cast<char>(biff8::tMissArg));
      EmitOperand();
      ++f.ArgCount;
    }
    f.HasContent = false;
    if (f.ArgCount > biff8::kMaxFunctionArguments)
      CompileError(::Format(vte::sTooManyArguments, {AnsiString(formula_)}));
    // Readers evaluate a call by its function's argument counts: outside
    // them the cell shows an error or the file cannot be read.
    if (f.ArgCount < f.Function->MinArgs || f.ArgCount > f.Function->MaxArgs)
      CompileError(::Format(vte::sInvalidParameterCount, {AnsiString(f.Name)}));
  } else {
    // A plain bracket is written as tParen, which keeps one value. Empty brackets "()" therefore
    // have no operand and are refused.
    EmitOperator({kRowClose, nullptr, 0, false, -1, {}});
  }
}

// Writes the finished argument's operators, down to the call's "(". An empty argument, as in
// "F(;1)", gets tMissArg first.
void TvteExcelFormulaCompiler::Separator() {
  TvteCompileOpStack::Entry* f = stack_.InnermostFunction();
  if (!f) CompileError(vte::sParameterWithoutFunction);
  if (!f->HasContent) {
    out_->push_back(static_cast<char>(biff8::tMissArg));
    EmitOperand();
  }
  while (!stack_.Empty() && stack_.Top().Row != kRowOpen) EmitOperator(stack_.Pop());
  f = stack_.InnermostFunction();
  f->HasContent = false;
  ++f->ArgCount;
  // The separator means one more argument will follow, so reaching the maximum here already means
  // too many.
  if (f->ArgCount >= biff8::kMaxFunctionArguments)
    CompileError(::Format(vte::sTooManyArguments, {AnsiString(formula_)}));
}

// Digits only, up to 65535, give tInt with a 16-bit value: "42". Anything else becomes tNum with a
// double: "70000", "1.5", "2E3". The guard stops the accumulation once it passes 65535, so the
// value never exceeds 655359 and cannot wrap.
void TvteExcelFormulaCompiler::AddNumber(std::string_view text) {
  bool integral = !text.empty();
  unsigned value = 0;
  for (char c : text) {
    integral = integral && IsDigit(c);
    if (integral && value <= 65535) value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (integral && value <= 65535) {
    out_->push_back(static_cast<char>(biff8::tInt));
    PutLE16(out_, static_cast<uint16_t>(value));
    EmitOperand();
    return;
  }
  // Read with the locale's decimal separator: "." is a number character
  // too, but where the separator is "," a number written with "." is refused.
  double number = 0;
  if (!TryStrToFloat(AnsiString(text), number)) CompileError(::Format(vte::sInvalidNumber, {AnsiString(text)}));
  out_->push_back(static_cast<char>(biff8::tNum));
  PutLEDouble(out_, number);
  EmitOperand();
}

// Accepted forms are "A1", "A1:B2", "Sheet!A1", "'Any name'!A1" and "[Book]Sheet!A1:B2". Without a
// sheet the tokens are tRefV (row, column) or tArea (both rows, then both columns). With a sheet,
// tRef3dV or tArea3d write the REF index first.
void TvteExcelFormulaCompiler::AddReference(std::string_view text) {
  const AnsiString ref(text);
  auto put_ref = [&](uint8_t token, int ref_index, std::string_view cell) {
    uint16_t row, col;
    if (!ParseCellRef(cell, &row, &col)) CompileError(::Format(vte::sInvalidCellReference, {ref}));
    out_->push_back(static_cast<char>(token));
    if (ref_index >= 0) PutLE16(out_, static_cast<uint16_t>(ref_index));
    PutLE16(out_, row);
    PutLE16(out_, col);
    EmitOperand();
  };
  auto put_area = [&](uint8_t token, int ref_index, std::string_view area) {
    // A second colon stays in the right half, where ParseCellRef rejects it because characters
    // remain.
    const size_t colon = area.find(':');
    uint16_t r1, c1, r2, c2;
    if (!ParseCellRef(area.substr(0, colon), &r1, &c1) || !ParseCellRef(area.substr(colon + 1), &r2, &c2))
      CompileError(::Format(vte::sInvalidRangeReference, {ref}));
    out_->push_back(static_cast<char>(token));
    if (ref_index >= 0) PutLE16(out_, static_cast<uint16_t>(ref_index));
    PutLE16(out_, r1);
    PutLE16(out_, r2);
    PutLE16(out_, c1);
    PutLE16(out_, c2);
    EmitOperand();
  };

  // "Sheet" or "[Book]Sheet": the REF index of the sheet.
  auto sheet_ref = [&](std::string_view part) {
    AnsiString name = Trim(part);
    AnsiString book;
    if (!name.empty() && name[0] == '[') {
      const size_t rb = name.find(']');
      if (rb == AnsiString::npos) CompileError(::Format(vte::sInvalidRangeReference, {ref}));
      book = name.substr(1, rb - 1);
      name = Trim(name.substr(rb + 1));
    }
    if (name.empty()) CompileError(::Format(vte::sInvalidRangeReference, {ref}));
    return ext_refs_.AddSheetRef(book, name);
  };

  std::string_view cells = text;
  int ref_index = -1;
  // A quoted sheet name may contain '!', so the name ends at the closing quote, which must be
  // followed by "!". Unquoted text splits at its first '!'.
  if (!text.empty() && text[0] == '\'') {
    const size_t close = text.find('\'', 1);
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != '!')
      CompileError(::Format(vte::sInvalidRangeReference, {ref}));
    ref_index = sheet_ref(text.substr(1, close - 1));
    cells = text.substr(close + 2);
  } else if (const size_t bang = text.find('!'); bang != std::string_view::npos) {
    ref_index = sheet_ref(text.substr(0, bang));
    cells = text.substr(bang + 1);
  }
  const bool area = cells.find(':') != std::string_view::npos;
  if (ref_index < 0) {
    if (area)
      put_area(biff8::tArea, -1, cells);
    else
      put_ref(biff8::tRefV, -1, cells);
  } else {
    if (area)
      put_area(biff8::tArea3d, ref_index, cells);
    else
      put_ref(biff8::tRef3dV, ref_index, cells);
  }
}

// Resets the output, the operator stack and depth_, but not ext_refs_. tokens receives the result,
// and out_ points at it only while Compile runs.
void TvteExcelFormulaCompiler::Compile(std::string_view formula, std::string& tokens) {
  tokens.clear();
  stack_.Clear();
  out_ = &tokens;
  formula_ = formula;
  depth_ = 0;
  const char decimal = FormatSettings().DecimalSeparator;
  auto is_number_char = [decimal](char c) { return IsDigit(c) || c == '.' || c == decimal; };
  const size_t n = formula.size();
  size_t i = 0;
  while (i < n) {
    const char c = formula[i];
    // An identifier followed, after any blanks, by "(" is a function name. Anything else is a
    // reference. "SUM (A1)" calls SUM.
    if (IsIdentStart(c)) {
      MarkContent();
      size_t j = i;
      while (j < n && IsIdentChar(formula[j])) {
        // An unclosed quote takes the rest of the formula into the run.
        if (formula[j] == '\'') {
          // A quoted sheet name may hold any character up to its closing quote.
          const size_t close = formula.find('\'', j + 1);
          j = close == std::string_view::npos ? n : close + 1;
        } else {
          ++j;
        }
      }
      const AnsiString run = Trim(formula.substr(i, j - i));
      size_t k = j;
      while (k < n && IsBlank(formula[k])) ++k;
      if (k < n && formula[k] == '(') {
        const rvteExcelFunctionInfo* function = vteExcelFunctionByName(run);
        if (!function) CompileError(::Format(vte::sUnknownFunction, {run}));
        PushFunction(*function, formula.substr(i, j - i));
        i = k;
      } else {
        AddReference(run);
        i = j;
      }
    } else if (c == ';') {
      Separator();
      ++i;
    } else if (c == '%') {
      PushOperator(kRowPercent);
      ++i;
    } else if (IsOperatorChar(c)) {
      size_t j = i;
      while (j < n && IsOperatorChar(formula[j])) ++j;
      const std::string_view run = formula.substr(i, j - i);
      // A run of operator characters ending in a sign, such as "*-" in "2*-3", is split into the
      // binary head (row 12) and a unary sign (row 17).
      if (run.size() >= 2 && IsSign(run.back())) {
        const std::string_view head = run.substr(0, run.size() - 1);
        const int row = FindOperator(head);
        if (row == 0) CompileError(::Format(vte::sUnknownOperator, {AnsiString(head)}));
        PushOperator(row);
        PushOperator(run.back() == '+' ? kRowUnaryPlus : kRowUnaryMinus);
      } else if (run.size() == 1 && IsSign(c)) {
        // Unary after an opening bracket, a separator, another operator or at
        // the start; binary after an operand.
        size_t b = i;
        while (b > 0 && IsBlank(formula[b - 1])) --b;
        const char before = b > 0 ? formula[b - 1] : '\0';
        // A sign is unary at the start or after "(", ";" or an operator other than "%". A value
        // followed by "%" counts as an operand, so in "5%-1" the minus is binary.
        const bool unary = b == 0 || before == '(' || before == ';' || (IsOperatorChar(before) && before != '%');
        PushOperator(unary ? (c == '+' ? kRowUnaryPlus : kRowUnaryMinus) : FindOperator(run));
      } else {
        const int row = FindOperator(run);
        if (row == 0) CompileError(::Format(vte::sUnknownOperator, {AnsiString(run)}));
        PushOperator(row);
      }
      i = j;
    } else if (c == '(') {
      PushOperator(kRowOpen);
      ++i;
    } else if (c == ')') {
      PushOperator(kRowClose);
      ++i;
    } else if (is_number_char(c)) {
      MarkContent();
      size_t j = i;
      while (j < n && is_number_char(formula[j])) ++j;
      // An exponent ("1E5", "2.5e-3") belongs to the number.
      if (j < n && (formula[j] == 'e' || formula[j] == 'E')) {
        size_t e = j + 1;
        if (e < n && IsSign(formula[e])) ++e;
        if (e < n && IsDigit(formula[e])) {
          while (e < n && IsDigit(formula[e])) ++e;
          j = e;
        }
      }
      AddNumber(formula.substr(i, j - i));
      i = j;
    } else if (c == '"') {
      // The string ends at the next double quote. It is written as tStr, a length byte, an option
      // byte 1 marking 16-bit characters, then each character little-endian.
      MarkContent();
      const size_t close = formula.find('"', i + 1);
      if (close == std::string_view::npos) CompileError(vte::sInvalidString);
      const std::string_view text = formula.substr(i + 1, close - i - 1);
      // The string's length is one byte.
      if (text.size() > static_cast<size_t>(biff8::kMaxFormulaString))
        CompileError(::Format(vte::sStringTooLong, {AnsiString(text)}));
      const std::u16string wide = AnsiToWide(text);
      tokens.push_back(static_cast<char>(biff8::tStr));
      tokens.push_back(static_cast<char>(wide.size()));
      tokens.push_back('\x01');
      for (char16_t ch : wide) PutLE16(&tokens, static_cast<uint16_t>(ch));
      EmitOperand();
      i = close + 1;
    } else if (IsBlank(c)) {
      ++i;
    } else {
      CompileError(::Format(vte::sInvalidSymbol, {AnsiString(1, c)}));
    }
  }
  // Writes the operators still waiting. A "(" left here is a bracket that was never closed.
  while (!stack_.Empty()) {
    const auto e = stack_.Pop();
    if (e.Row == kRowOpen) CompileError(vte::sInvalidBrackets);
    EmitOperator(e);
  }
  // A valid formula leaves exactly one value. "1 2" leaves two and an empty formula leaves none,
  // so both are refused.
  if (depth_ != 1) CompileError(::Format(vte::sInvalidFormula, {AnsiString(formula)}));
  if (tokens.size() > static_cast<size_t>(biff8::kMaxFormulaTokens))
    CompileError(::Format(vte::sFormulaTooLong, {AnsiString(formula)}));
  out_ = nullptr;
}
