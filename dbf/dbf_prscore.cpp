/*
 * Compiles expression text into a singly linked list of evaluation records and runs that list.
 * BuildEvaluationList drives the pipeline: SplitTokens turns the text into words, with new
 * constants kept in constant_list_ and names looked up in word_list_; CheckTokenSequence rejects
 * bad sequences and pairs brackets; BuildSyntaxTree splits each range at its loosest operator;
 * MatchOverloads picks same-named words by argument kinds; FoldConstantParts evaluates
 * variable-free subtrees; Linearize appends records in post-order. Folding and the final list
 * share result_buffer_, result_position_ and result_capacity_. The compiled list must be freed
 * before a word can be undefined.
 */
#include "dbf/dbf_prscore.h"

#include <cstring>

#include "toolkit/core/scope.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"

namespace {

// Starting size of the result buffer and of every argument buffer; buffers that need more room
// grow through the TDynamicType built in Linearize.
constexpr int kInitialBuffer = 32;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsLetter(c) || IsDigit(c); }

// Takes nullptr so callers can pass the missing neighbour at either end of the token list.
bool IsKind(const TExprWord* word, TExprKind kind) { return word != nullptr && word->ResultKind() == kind; }

// The trailing () zero-fills the buffer; the caller releases it with delete[].
char* NewBuffer() { return new char[kInitialBuffer](); }

}  // namespace

TCustomExpressionParser::TCustomExpressionParser() {
  result_buffer_ = NewBuffer();
  result_position_ = result_buffer_;
  result_capacity_ = kInitialBuffer;
}

// The list goes first because its records own the argument buffers; the result buffer is separate.
TCustomExpressionParser::~TCustomExpressionParser() {
  FreeEvaluationList(list_);
  delete[] result_buffer_;
}

TExprRecord* TCustomExpressionParser::AllocRecord() { return new TExprRecord(); }

uint32_t TCustomExpressionParser::ComparisonLocale() { return kDefaultLcid; }

TExprKind TCustomExpressionParser::GetResultKind() {
  // In post-order the last record is the root, so its word's kind is the kind of the whole
  // expression.
  return list_.last != nullptr ? list_.last->Word->ResultKind() : ekUnknown;
}

// Frees records and their argument buffers, but not the words they point at.
void TCustomExpressionParser::ClearCompiled() {
  FreeEvaluationList(list_);
  // Constants are referenced only by the list just freed; keeping them would
  // let a filter that is changed again and again grow without end.
  constant_list_.DisposeAll();
}

// ---- variables ---------------------------------------------------------------

void TCustomExpressionParser::AddIntegerVariable(const AnsiString& name, int32_t* value) {
  AddVariableWord(new TIntegerVariable(name, value));
}

void TCustomExpressionParser::AddLargeIntVariable(const AnsiString& name, int64_t* value) {
  AddVariableWord(new TLargeIntVariable(name, value));
}

void TCustomExpressionParser::AddDateTimeVariable(const AnsiString& name, double* value) {
  AddVariableWord(new TDateTimeVariable(name, value));
}

void TCustomExpressionParser::AddFloatVariable(const AnsiString& name, double* value) {
  AddVariableWord(new TFloatVariable(name, value));
}

void TCustomExpressionParser::AddStringVariable(const AnsiString& name, char** text) {
  // A length of -1 marks zero-terminated text, so MakeLeaf gives such a leaf no length address.
  AddVariableWord(new TStringVariable(name, text, -1));
}

void TCustomExpressionParser::AddFixedStringVariable(const AnsiString& name, char** text, int length) {
  AddVariableWord(new TStringVariable(name, text, length));
}

void TCustomExpressionParser::AddVariableWord(TExprWord* word) {
  int index = 0;
  // For a name that already exists, SwapWord first points compiled records at the new word; only
  // then is the old word disposed.
  if (word_list_.LocateKey(word->Name(), index)) {
    {
      // If SwapWord throws, for example on a MaxFunctionArg mismatch, the new word is deleted and
      // the old word stays in the list.
      TScopeFail refused([word] { delete word; });
      SwapWord(word_list_.Item(index), word);
    }
    word_list_.RemoveAndDispose(index);
  }
  word_list_.InsertSorted(word);
}

void TCustomExpressionParser::RemoveOrSwapWord(const AnsiString& name, TExprWord* new_word) {
  // Undefining would leave compiled records pointing at a disposed word; a swap is allowed because
  // SwapWord repoints them.
  if (new_word == nullptr && list_.first != nullptr)
    throw Exception("Cannot undefine function/variable while expression present");
  int index = 0;
  if (word_list_.LocateKey(name, index)) {
    if (new_word != nullptr) {
      TScopeFail refused([new_word] { delete new_word; });
      SwapWord(word_list_.Item(index), new_word);
    }
    word_list_.RemoveAndDispose(index);
  }
  // A new_word whose name was not yet known is simply inserted.
  if (new_word != nullptr) word_list_.InsertSorted(new_word);
}

void TCustomExpressionParser::SwapWord(TExprWord* old_word, TExprWord* new_word) {
  // Compiled records already had their arguments checked against the old word's count.
  if (old_word->MaxFunctionArg() != new_word->MaxFunctionArg())
    throw Exception("Cannot replace variable/function MaxFunctionArg doesn't match");
  // Operand leaves copy this address into ArgBuffers[0] (see MakeLeaf), so any argument buffer
  // equal to it is redirected to the new storage; a null address means there is nothing to
  // redirect.
  void* old_address = old_word->ValueAddress();
  for (TExprRecord* rec = list_.first; rec != nullptr; rec = rec->Next) {
    if (rec->Word == old_word) {
      rec->Word = new_word;
      rec->EvalRoutine = new_word->EvalRoutine();
    }
    if (old_address == nullptr) continue;
    for (char*& arg : rec->ArgBuffers)
      if (arg == old_address) arg = static_cast<char*>(new_word->ValueAddress());
  }
}

// ---- compilation -------------------------------------------------------------

void TCustomExpressionParser::BuildEvaluationList(const AnsiString& text) {
  const AnsiString source = Trim(text);
  // A blank text leaves list_ as the caller left it.
  if (source.empty()) return;
  TExprCollection tokens;
  SplitTokens(source, tokens);
  if (tokens.Count() == 0) return;
  std::vector<int> match;
  CheckTokenSequence(tokens, match);
  // The whole token range starts at depth 1; each nested call adds one.
  TExprRecord* root = BuildSyntaxTree(tokens, match, 0, tokens.Count() - 1, 1);
  if (root == nullptr) return;
  {
    // Folding may take the whole tree over and empty root: it is read as the undo runs.
    TScopeFail unbuilt([&root] { FreeTree(root); });
    // Both passes may throw; the undo then frees whatever tree root still holds.
    MatchOverloads(root);
    if (fold_constants_) FoldConstantParts(root);
  }
  // Folding used the result buffer as scratch, so the final list must start writing at its
  // beginning again.
  result_position_ = result_buffer_;
  // The tree's nodes become records of list_, or are deleted, so no separate tree remains to free.
  Linearize(root, &result_buffer_, &result_position_, &result_capacity_, list_);
}

void TCustomExpressionParser::SplitTokens(const AnsiString& s, TExprCollection& tokens) {
  // These characters look at the one after them, so none may end the text.
  if (s.back() != 0 && std::strchr("!&:<=>|+-", s.back()) != nullptr) throw EParserException("Expression ends with an operator");
  int index = 0;
  // index is scratch; only whether the word exists matters.
  const bool double_plus = word_list_.LocateKey("++", index);
  const bool double_minus = word_list_.LocateKey("--", index);
  const std::string_view text(s);
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    while (i < n && text[i] == ' ') ++i;
    if (i >= n) break;
    // A dotted word becomes a token without its points: for ".OR." at i = 0, end = 4, so the token
    // is substr(1, 2) = "OR".
    if (const size_t end = DottedWordEnd(text, i); end != 0) {
      tokens.Add(MakeTokenWord(AnsiString(text.substr(i + 1, end - i - 2)), false));
      i = end;
      continue;
    }
    bool number = false;
    const size_t end = ScanToken(text, i, double_plus, double_minus, number);
    const AnsiString token = Trim(text.substr(i, end - i));
    i = end;
    // A token that trims to nothing is dropped.
    if (token.empty()) continue;
    tokens.Add(MakeTokenWord(token, number));
  }
}

size_t TCustomExpressionParser::DottedWordEnd(std::string_view s, size_t at) const {
  const size_t n = s.size();
  // 0 can stand for "none" because a match always ends at least three characters past `at`.
  if (at >= n || s[at] != decimal_point_ || at + 1 >= n || !IsLetter(s[at + 1])) return 0;
  size_t j = at + 1;
  while (j < n && IsIdentChar(s[j])) ++j;
  const std::string_view word = s.substr(at + 1, j - at - 1);
  if (j >= n || s[j] != decimal_point_) return 0;
  // Any other dotted name is refused, so its point is scanned as a decimal point or a single
  // character.
  if (CompareText(word, "AND") != 0 && CompareText(word, "OR") != 0 && CompareText(word, "NOT") != 0) return 0;
  return j + 1;
}

size_t TCustomExpressionParser::ScanNumber(std::string_view s, size_t i) const {
  const size_t n = s.size();
  size_t j = i;
  // After the prefix only hex digits count, so "$1F" ends after the F.
  if (j < n && s[j] == hex_prefix_) {
    ++j;
    while (j < n && IsHexDigit(s[j])) ++j;
  } else {
    while (j < n && IsDigit(s[j])) ++j;
  }
  // "1.AND.N=2": the point belongs to the logical word, not to the number.
  if (j < n && s[j] == '.' && DottedWordEnd(s, j) == 0) {
    ++j;
    while (j < n && IsDigit(s[j])) ++j;
  }
  // Traced example: "12.5e-3" takes the digits 12, the point, 5, then e, the sign and 3, and ends
  // at 7.
  if (j < n && s[j] == 'e') {
    ++j;
    if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
    while (j < n && IsDigit(s[j])) ++j;
  }
  return j;
}

size_t TCustomExpressionParser::ScanToken(std::string_view s, size_t i, bool double_plus, bool double_minus,
                                          bool& number) const {
  const size_t n = s.size();
  const char c = s[i];
  number = false;
  // The character at i, and the one after it when it is one of followers.
  auto take_if = [&](const char* followers) {
    // The zero test keeps strchr from matching the followers' terminating zero byte.
    return i + 1 < n && s[i + 1] != 0 && std::strchr(followers, s[i + 1]) != nullptr ? i + 2 : i + 1;
  };
  if (c == hex_prefix_) {
    const size_t end = ScanNumber(s, i);
    // At least one hex digit followed the prefix; otherwise the prefix and any identifier
    // characters after it form a name.
    if (end > i + 1) {
      number = true;
      return end;
    }
    size_t j = i + 1;
    while (j < n && IsIdentChar(s[j])) ++j;
    return j;
  }
  // Dotted words were split off before this call, so a leading point here starts a number such as
  // ".5".
  if (IsDigit(c) || c == decimal_point_) {
    number = true;
    return ScanNumber(s, i);
  }
  if (c == '\'' || c == '"') {
    const size_t close = s.find(c, i + 1);
    // An unclosed quote makes the rest of the text one string token.
    return close == std::string_view::npos ? n : close + 1;
  }
  if (IsLetter(c)) {
    size_t j = i;
    while (j < n && IsIdentChar(s[j])) ++j;
    return j;
  }
  // Two-character operators such as "<=", ">=" and "<>" are one token when the second character is
  // in the set.
  if (c == '<' || c == '>' || c == '=') return take_if("<=>");
  if (c == '!' || c == ':') return take_if("=");
  if (c == '&') return take_if("&");
  if (c == '|') return take_if("|");
  // Without a registered "++" word, "++" scans as two "+" tokens.
  if (c == '+' && double_plus) return take_if("+");
  if (c == '-' && double_minus) return take_if("-");
  return i + 1;
}

TExprWord* TCustomExpressionParser::MakeTokenWord(const AnsiString& token, bool is_number) {
  TConstant* constant = nullptr;
  if (is_number) {
    AnsiString digits = token;
    // A hex token is rewritten as decimal digits, so "$1F" becomes "31" and takes the integer path
    // below.
    if (digits[0] == hex_prefix_) digits = IntToStr(StrToInt("$" + digits.substr(1)));
    if (digits.find('.') == AnsiString::npos) {
      constant = new TIntegerConstant(StrToInt(digits));
    } else {
      // The point is replaced with the locale's decimal separator before the text reaches
      // TFloatConstant.
      for (char& ch : digits)
        if (ch == '.') ch = FormatSettings().DecimalSeparator;
      constant = new TFloatConstant(digits);
    }
  } else if (token[0] == '\'' || token[0] == '"') {
    // The token keeps its quotes here.
    constant = new TStringConstant(token);
  }
  if (constant != nullptr) {
    // Constants are owned by constant_list_; words found in word_list_ are shared by every record
    // that uses them.
    constant_list_.Add(constant);
    return constant;
  }
  int index = 0;
  if (!word_list_.LocateKey(token, index)) {
    ResolveUnknownName(token);
    // The second lookup sees any variable the descendant defined for this name.
    if (!word_list_.LocateKey(token, index)) throw EParserException("Unknown variable '" + token + "' found.");
  }
  return word_list_.Item(index);
}

void TCustomExpressionParser::CheckTokenSequence(const TExprCollection& tokens, std::vector<int>& match) {
  const int n = tokens.Count();
  int sum = 0;
  for (int i = 0; i < n; ++i) {
    if (IsKind(tokens.Item(i), ekLeftBracket)) ++sum;
    if (IsKind(tokens.Item(i), ekRightBracket)) --sum;
  }
  if (sum != 0) throw EParserException("Unequal brackets");

  // No unary sign exists: a "+" or "-" in prefix position stays an operator
  // and fails later for want of an argument.
  for (int i = 0; i < n; ++i) {
    const TExprWord* word = tokens.Item(i);
    const TExprWord* next = i + 1 < n ? tokens.Item(i + 1) : nullptr;
    const TExprWord* prev = i > 0 ? tokens.Item(i - 1) : nullptr;
    // Two operands in a row, as in "A B", have no operator between them.
    if (word->IsOperandWord() && next != nullptr && next->IsOperandWord())
      throw EParserException("Missing operator between '" + word->Name() + "' and '" + next->Name() + "'");
    if (IsKind(word, ekLeftBracket) && (next == nullptr || IsKind(next, ekRightBracket)))
      throw EParserException("Empty brackets ()");
    if (IsKind(word, ekRightBracket) && IsKind(next, ekLeftBracket))
      throw EParserException("Missing operator between )(");
    if (IsKind(word, ekRightBracket) && next != nullptr && next->IsOperandWord())
      throw EParserException("Missing operator between ) and constant/variable");
    if (IsKind(word, ekLeftBracket) && prev != nullptr && prev->IsOperandWord())
      throw EParserException("Missing operator between constant/variable and (");
  }

  // The sum above does not see a ")" before its "(".
  match.assign(static_cast<size_t>(n), -1);
  std::vector<int> open;
  for (int i = 0; i < n; ++i) {
    if (IsKind(tokens.Item(i), ekLeftBracket)) {
      open.push_back(i);
    } else if (IsKind(tokens.Item(i), ekRightBracket)) {
      if (open.empty()) throw EParserException("Unequal brackets");
      // Each bracket records its partner: in "(A)+(B)", match[0] = 2 and match[2] = 0.
      match[static_cast<size_t>(open.back())] = i;
      match[static_cast<size_t>(i)] = open.back();
      open.pop_back();
    }
  }
}

TExprRecord* TCustomExpressionParser::MakeLeaf(TExprWord* word) {
  // Operators cannot stand alone; a bare function word becomes a call without arguments.
  if (!word->IsOperandWord() && !word->IsFunctionWord()) throw EParserException("Operator/function missing");
  TExprRecord* rec = AllocRecord();
  rec->Word = word;
  rec->EvalRoutine = word->EvalRoutine();
  if (word->IsOperandWord()) {
    // The leaf reads the variable's own storage through this pointer at each run, so it needs no
    // copy.
    rec->ArgBuffers[0] = static_cast<char*>(word->ValueAddress());
    // Only fixed-length strings, those with a length other than -1, also pass their length
    // address.
    if (word->FixedLength() >= 0) rec->ArgBuffers[1] = static_cast<char*>(word->LengthAddress());
  }
  return rec;
}

TExprRecord* TCustomExpressionParser::BuildSyntaxTree(const TExprCollection& tokens, const std::vector<int>& match,
                                                      int first, int last, int depth) {
  if (depth > kMaxNesting) throw EParserException("Expression nested too deeply");
  // Brackets are stripped only when the first pairs with the last: "(A)+(B)" keeps both pairs
  // because match[0] is 2, not 6.
  while (first < last && IsKind(tokens.Item(first), ekLeftBracket) && match[static_cast<size_t>(first)] == last) {
    ++first;
    --last;
  }
  // An empty range, such as the left side of a prefix "NOT B", gives no node.
  if (first > last) return nullptr;
  if (first == last) return MakeLeaf(tokens.Item(first));

  // The root is the loosest operator outside brackets. Equal binary operators
  // group from the left, so the rightmost of them is the root (10-3-2 is 5);
  // a prefix operator (NOT) of equal rank keeps the leftmost, so NOT NOT B nests.
  int root = -1;
  int best = 0;
  int level = 0;
  for (int i = first; i <= last; ++i) {
    const TExprWord* word = tokens.Item(i);
    if (IsKind(word, ekLeftBracket)) {
      ++level;
    } else if (IsKind(word, ekRightBracket)) {
      --level;
    } else if (level == 0 && word->IsOperatorWord()) {
      const int precedence = static_cast<const TFunction*>(word)->Precedence();
      // A larger precedence number is looser and wins; on a tie a binary operator replaces the
      // earlier choice.
      if (root < 0 || precedence > best || (precedence == best && word->MaxFunctionArg() >= 2)) {
        root = i;
        best = precedence;
      }
    }
  }

  // Without an operator the range must be a call, and its first token the function name.
  TExprWord* root_word = tokens.Item(root >= 0 ? root : first);
  if (root < 0 && !root_word->IsFunctionWord()) throw EParserException("Operator/function missing");
  TExprRecord* node = AllocRecord();
  node->Word = root_word;
  node->EvalRoutine = root_word->EvalRoutine();
  {
    TScopeFail unbuilt([&node] { FreeTree(node); });
    int args = 0;
    if (root >= 0) {
      // An operator whose one side is missing gets one argument and fails later in MatchOverloads
      // for too few arguments.
      if (root > first) node->ArgNodes[args++] = BuildSyntaxTree(tokens, match, first, root - 1, depth + 1);
      if (root < last) node->ArgNodes[args++] = BuildSyntaxTree(tokens, match, root + 1, last, depth + 1);
      return node;
    }
    // A function call: name "(" arguments ")" and nothing after it.
    const int open = first + 1;
    // The "(" right after the name must close at the range's last token, so "F(A)+..." never
    // arrives here as a call.
    if (!IsKind(tokens.Item(open), ekLeftBracket) || match[static_cast<size_t>(open)] != last)
      throw EParserException("Operator/function missing");
    int arg_start = open + 1;
    level = 0;
    for (int i = open + 1; i <= last; ++i) {
      const TExprWord* word = tokens.Item(i);
      // Commas at bracket level 0 separate arguments, and the final ")" ends the last one:
      // "F(A,G(B,C))" yields A and G(B,C).
      if (i == last || (level == 0 && IsKind(word, ekComma))) {
        if (args == MaxArg) throw EParserException("Function or operand has too many arguments");
        TExprRecord* arg = BuildSyntaxTree(tokens, match, arg_start, i - 1, depth + 1);
        // An empty argument, as in "F(A,)", is refused.
        if (arg == nullptr) throw EParserException("Missing argument");
        node->ArgNodes[args++] = arg;
        arg_start = i + 1;
      } else if (IsKind(word, ekLeftBracket)) {
        ++level;
      } else if (IsKind(word, ekRightBracket)) {
        --level;
      }
    }
  }
  return node;
}

void TCustomExpressionParser::MatchOverloads(TExprRecord* node) {
  enum class Failure { None, TooFew, Mismatch, TooMany };
  for (;;) {
    TExprWord* word = node->Word;
    const int max_args = word->MaxFunctionArg();
    const AnsiString& signature = word->Signature();
    Failure failure = Failure::None;
    int i = 0;
    for (; i < max_args && node->ArgNodes[i] != nullptr; ++i) {
      // Children are matched first, so their result kinds are final before they are compared with
      // this word's signature letters.
      MatchOverloads(node->ArgNodes[i]);
      if (node->ArgNodes[i]->Word->ResultKind() != KindOfLetter(signature[static_cast<size_t>(i)])) {
        failure = Failure::Mismatch;
        break;
      }
    }
    if (failure == Failure::None) {
      if (i < word->MinFunctionArg())
        failure = Failure::TooFew;
      else if (i < MaxArg && node->ArgNodes[i] != nullptr)
        failure = Failure::TooMany;
    }
    if (failure == Failure::None) return;

    // Same-named overloads stand together in the word list, in the order of
    // their registration: try the next one.
    const int index = word_list_.FindItem(word);
    // The search moves only forward from the current word, retrying one overload at a time; the
    // error reported comes from the last overload tried.
    if (index >= 0 && index + 1 < word_list_.Count()) {
      TExprWord* next = word_list_.Item(index + 1);
      if (CompareText(next->Name(), word->Name()) == 0) {
        node->Word = next;
        node->EvalRoutine = next->EvalRoutine();
        continue;
      }
    }
    switch (failure) {
      case Failure::TooFew: throw EParserException("Function or operand has too few arguments");
      case Failure::Mismatch: throw EParserException("Argument type mismatch");
      default: throw EParserException("Function or operand has too many arguments");
    }
  }
}

bool TCustomExpressionParser::DependsOnVariable(const TExprRecord* node) const {
  // Any variable in a subtree makes its value differ from record to record.
  if (node->Word->IsVariableWord()) return true;
  for (const TExprRecord* arg : node->ArgNodes)
    if (arg != nullptr && DependsOnVariable(arg)) return true;
  return false;
}

void TCustomExpressionParser::FoldConstantParts(TExprRecord*& slot) {
  TExprRecord* node = slot;
  const TExprKind kind = node->Word->ResultKind();
  // No constant word holds a 64-bit integer or a date: such parts stay as they are.
  const bool foldable = kind == ekString || kind == ekBoolean || kind == ekFloat || kind == ekInteger;
  // A part that cannot be folded as a whole may still hold foldable parts: in "N+2*3" the "2*3"
  // becomes 6.
  if (DependsOnVariable(node) || !foldable) {
    for (TExprRecord*& arg : node->ArgNodes)
      if (arg != nullptr) FoldConstantParts(arg);
    return;
  }
  // A lone constant is already folded.
  if (dynamic_cast<TConstant*>(node->Word) != nullptr) return;

  // The subtree now belongs to the temporary list; the slot is empty until the
  // constant takes its place, so a failure frees nothing twice.
  slot = nullptr;
  EvalList temp;
  // The result buffer serves as scratch here; BuildEvaluationList resets its position before
  // linearising the final tree.
  result_position_ = result_buffer_;
  Linearize(node, &result_buffer_, &result_position_, &result_capacity_, temp);
  TConstant* constant = nullptr;
  {
    TScopeExit freed([&temp] { FreeEvaluationList(temp); });
    // The subtree runs once, and the records are freed whether or not this succeeds.
    RunList(temp);
    switch (kind) {
      // A text result is read up to its zero byte.
      case ekString: constant = TStringConstant::FromValue(AnsiString(result_buffer_)); break;
      case ekBoolean: constant = new TBooleanConstant(AnsiString(), result_buffer_[0] != 0); break;
      case ekFloat: {
        double value = 0;
        // The value is copied bytewise out of the char buffer instead of being read through a cast
        // pointer.
        std::memcpy(&value, result_buffer_, sizeof value);
        constant = new TFloatConstant(value);
        break;
      }
      default: {
        int32_t value = 0;
        std::memcpy(&value, result_buffer_, sizeof value);
        constant = new TIntegerConstant(value);
        break;
      }
    }
  }
  constant_list_.Add(constant);
  // The new leaf takes the folded subtree's place in its parent.
  slot = MakeLeaf(constant);
}

void TCustomExpressionParser::Linearize(TExprRecord* node, char** buffer, char** position, int* capacity,
                                        EvalList& list) {
  // Nodes without a routine get no record: their arguments write one after another into this
  // node's buffer, and the node itself is deleted.
  if (node->EvalRoutine == nullptr) {
    // The text "+": its arguments write one after the other into the same buffer.
    for (TExprRecord* arg : node->ArgNodes)
      if (arg != nullptr) Linearize(arg, buffer, position, capacity, list);
    delete node;
    return;
  }
  node->StartsResult = *position == *buffer;
  // Only the first writer into a buffer resets it at run time; moving past it here keeps later
  // writers into the same buffer from also counting as first.
  if (node->StartsResult) ++*position;
  for (int i = 0; i < MaxArg; ++i) {
    if (node->ArgNodes[i] == nullptr) continue;
    // Each present argument gets its own zero-filled buffer, and its subtree writes there.
    node->ArgBuffers[i] = NewBuffer();
    node->ArgPositions[i] = node->ArgBuffers[i];
    node->ArgCapacities[i] = kInitialBuffer;
    Linearize(node->ArgNodes[i], &node->ArgBuffers[i], &node->ArgPositions[i], &node->ArgCapacities[i], list);
  }
  // Res holds the addresses of the parent's buffer fields, so a buffer grown during a run is seen
  // by the parent's record as well.
  node->Res = TDynamicType{buffer, position, capacity};
  node->Locale = ComparisonLocale();
  node->Next = nullptr;
  // Records are appended after their arguments (post-order), so every argument is computed before
  // the record that reads it.
  if (list.last != nullptr)
    list.last->Next = node;
  else
    list.first = node;
  list.last = node;
}

// ---- evaluation and release --------------------------------------------------

void TCustomExpressionParser::RunList(const EvalList& list) {
  for (TExprRecord* rec = list.first; rec != nullptr; rec = rec->Next) {
    // Position returns to the buffer's start before the first write of each run, and later writers
    // append after it.
    if (rec->StartsResult) *rec->Res.MemoryPos = *rec->Res.Memory;
    rec->EvalRoutine(rec);
  }
}

void TCustomExpressionParser::RunEvaluationList() { RunList(list_); }

void TCustomExpressionParser::FreeTree(TExprRecord* node) {
  if (node == nullptr) return;
  for (TExprRecord* arg : node->ArgNodes) FreeTree(arg);
  delete node;
}

void TCustomExpressionParser::FreeEvaluationList(EvalList& list) {
  TExprRecord* rec = list.first;
  while (rec != nullptr) {
    TExprRecord* next = rec->Next;
    for (int i = 0; i < MaxArg; ++i)
      if (rec->ArgNodes[i] != nullptr) delete[] rec->ArgBuffers[i];
    delete rec;
    rec = next;
  }
  // Emptying the list makes GetResultKind report ekUnknown and lets the list be filled again.
  list = EvalList();
}
