/*
 * Compiles a Pascal-like script into a list of coded lines and runs that list. The Compiler reads
 * the joined source by recursive descent. It emits one line per simple step, and each line starts
 * with a code byte: kScriptIf with a two-byte target and a condition, kScriptGoto with a target,
 * or kScriptCall with a call. Any other line is an assignment, "name value". FixLines then
 * resolves goto labels and turns each expression into the parser's postfix form. RunScript walks
 * the lines by index, jumping on the targets. TInterpretator sends variable reads and calls to the
 * build host's parser, and sends writes to runtime variables, the dictionary, special names or
 * object properties.
 */
#include "report/fr_intrp.h"

#include <cctype>

#include "report/fr_buildhost.h"
#include "report/fr_class.h"
#include "report/fr_globals.h"
#include "report/fr_utils.h"
#include "toolkit/core/text.h"
#include "toolkit/ui/forms.h"

// ---- The compiler -------------------------------------------------------------------
//
// The source is joined into one buffer (every line followed by a carriage
// return, tabs made blanks). Comments are cut out of the buffer as they are
// met, and their places are recorded so that an error can be reported at the
// place the author wrote. Keywords are read as words (runs of characters above
// the blank, upper-cased); expressions are checked character by character and
// copied to the compiled line as written, then turned into postfix form once
// the whole statement is compiled.

class TfrInterpretator::Compiler {
 public:
  Compiler(TfrParser& parser, const TStrings& source, TStrings& script, TStrings& errors)
      : parser_(parser), script_(script), errors_(errors) {
    // "a := 1" and "b := 2" join to "a := 1\rb := 2\r". original_ keeps that text before any
    // comment is cut, for error positions.
    for (int i = 0; i < source.Count(); ++i) {
      AnsiString line = source.Strings(i);
      for (char& c : line)
        if (c == '\t') c = ' ';
      buf_ += line;
      buf_ += '\r';
    }
    original_ = buf_;
  }

  void Run() {
    // Text longer than kBufferSize reports an error at that position, and no line is emitted.
    if (buf_.size() > kBufferSize) {
      word_start_ = kBufferSize;
      ScriptError("The script is longer than 32000 characters");
      return;
    }
    // Only one statement is read at top level; text after it is not read.
    if (!buf_.empty()) ParseStatement();
    FixLines();
    // A line's index in script_ is the number that jump targets count.
    for (const Emitted& line : lines_) script_.Add(line.text);
  }

 private:
  // A comment removed from buf_: its start in buf_ at the time of the cut, and how many characters
  // went.
  struct Cut {
    size_t start;
    size_t length;
  };
  // A label's text, including its ':', and the index of the line emitted next.
  struct Label {
    AnsiString text;
    int line;
  };
  struct Emitted {
    AnsiString text;
    // Where the statement's text starts, for errors found while fixing.
    size_t pos;
    bool is_goto;
  };

  // Deeper nesting of statements or expressions is refused rather than
  // running off the machine stack.
  static constexpr int kMaxDepth = 200;

  // ---- characters and words

  char Ch(size_t p) const { return p < buf_.size() ? buf_[p] : '\0'; }
  static bool IsLetter(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Besides ASCII letters and the underscore, the bytes from 0xC0 up, 0xA8 and 0xB8 count as
    // letters.
    return std::isalpha(u) || c == '_' || u >= 0xC0 || u == 0xA8 || u == 0xB8;
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  // The point counts as part of a name, so "Memo1.Text" reads as one name.
  static bool IsIdentChar(char c) { return IsLetter(c) || IsDigit(c) || c == '.'; }

  // Cuts the comment starting at p, if one does; true when it did.
  bool CutCommentAt(size_t p) {
    size_t end;
    // "{...}" runs to the next '}', and "//" runs to the end of its line including the '\r'; an
    // unclosed comment runs to the end of the text. For "{ab}x" at 0, four characters are cut.
    if (Ch(p) == '{') {
      end = buf_.find('}', p + 1);
    } else if (Ch(p) == '/' && Ch(p + 1) == '/') {
      end = buf_.find('\r', p + 2);
    } else {
      return false;
    }
    end = end == AnsiString::npos ? buf_.size() : end + 1;
    cuts_.push_back({p, end - p});
    buf_.erase(p, end - p);
    return true;
  }

  void SkipBlanks() {
    for (;;) {
      while (pos_ < buf_.size() && static_cast<unsigned char>(buf_[pos_]) <= 32) ++pos_;
      // After a cut, more blanks or another comment may follow, so the loop starts again.
      if (!CutCommentAt(pos_)) return;
    }
  }

  // Reads the next word into word_ (a single blank at the end of the text).
  void ReadScriptWord() {
    SkipBlanks();
    word_start_ = pos_;
    // Inside a quoted word comments are not cut, so "'{a}'" stays whole.
    const bool quoted = Ch(pos_) == '\'';
    while (pos_ < buf_.size() && static_cast<unsigned char>(buf_[pos_]) > 32) {
      if (!quoted && CutCommentAt(pos_)) continue;
      ++pos_;
    }
    // An empty word means the end of the text and becomes the single blank.
    word_ = AnsiUpperCase(std::string_view(buf_).substr(word_start_, pos_ - word_start_));
    if (word_.empty()) word_ = " ";
  }

  void Unread() { pos_ = word_start_; }

  // Whether the current word begins with the keyword, followed by nothing
  // that could continue a name.
  bool WordIs(std::string_view keyword) const {
    if (word_.compare(0, keyword.size(), keyword) != 0) return false;
    // "END;" matches END because ';' cannot continue a name, while "ENDING" and "END.X" do not.
    return word_.size() == keyword.size() || !IsIdentChar(word_[keyword.size()]);
  }
  // WordIs, and the reading goes on right after the keyword.
  bool TakeWord(std::string_view keyword) {
    if (!WordIs(keyword)) return false;
    // Reading restarts right after the keyword: for the word "IF(A>1)", pos_ lands on '('.
    pos_ = word_start_ + keyword.size();
    return true;
  }
  bool ReadKeyword(std::string_view keyword) {
    ReadScriptWord();
    return TakeWord(keyword);
  }

  // Case-insensitive keyword at pos_ (inside an expression).
  bool KeywordAt(std::string_view keyword) const {
    for (size_t i = 0; i < keyword.size(); ++i)
      if (AnsiUpperChar(Ch(pos_ + i)) != keyword[i]) return false;
    return !IsIdentChar(Ch(pos_ + keyword.size()));
  }

  // ---- errors

  void ScriptError(std::string_view message) {
    // Only the first error is recorded; all later checks stop on error_.
    if (error_) return;
    error_ = true;
    size_t p = word_start_;
    // At the end of the text the error belongs to the end of what was written.
    if (p >= buf_.size()) {
      p = buf_.size();
      while (p > 0 && static_cast<unsigned char>(buf_[p - 1]) <= 32) --p;
    }
    // Each cut starting at or before p shifts p by its length. With "{ab}x", an error at x is buf_
    // position 0 and maps back to 4.
    for (const Cut& cut : cuts_)
      if (cut.start <= p) p += cut.length;
    // Lines are counted by the '\r' before p; the column is 1-based.
    int line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < p && i < original_.size(); ++i)
      if (original_[i] == '\r') {
        ++line;
        line_start = i + 1;
      }
    const int column = static_cast<int>(p - line_start) + 1;
    errors_.Add("Line " + IntToStr(line) + "/" + IntToStr(column) + ": " + AnsiString(message));
  }
  // An error at the character being checked.
  void ScriptErrorHere(std::string_view message) {
    word_start_ = pos_;
    ScriptError(message);
  }

  // ---- emitting

  int Count() const { return static_cast<int>(lines_.size()); }

  int Emit(AnsiString text, size_t pos, bool is_goto = false) {
    // Past kMaxScriptLines, -1 is returned, which SetTarget ignores.
    if (Count() >= kMaxScriptLines) {
      ScriptError("The script has more than 65535 lines");
      return -1;
    }
    lines_.push_back({std::move(text), pos, is_goto});
    return Count() - 1;
  }
  static AnsiString Jump(char code, int target) {
    // The code byte is followed by the target, low byte first: target 300 gives bytes 44 and 1.
    AnsiString text(3, code);
    text[1] = static_cast<char>(target & 0xFF);
    text[2] = static_cast<char>((target >> 8) & 0xFF);
    return text;
  }
  void SetTarget(int line, int target) {
    if (line < 0) return;
    lines_[static_cast<size_t>(line)].text[1] = static_cast<char>(target & 0xFF);
    lines_[static_cast<size_t>(line)].text[2] = static_cast<char>((target >> 8) & 0xFF);
  }

  // ---- statements

  void ParseStatement() {
    if (error_) return;
    // The depth counter is shared with CheckExpression, so statements and expressions together
    // stay under kMaxDepth.
    if (++depth_ > kMaxDepth) {
      ScriptError("Statements are nested too deeply");
      return;
    }
    ReadScriptWord();
    if (TakeWord("BEGIN")) {
      Compound();
    } else if (TakeWord("IF")) {
      If();
    } else if (TakeWord("REPEAT")) {
      Repeat();
    } else if (TakeWord("WHILE")) {
      While();
    } else if (TakeWord("FOR")) {
      For();
    } else if (TakeWord("GOTO")) {
      Goto();
    } else if (WordIs("END") || WordIs("UNTIL") || WordIs("ELSE") || word_[0] == ';' || word_ == " ") {
      Unread();  // an empty statement; the word belongs to the caller
    } else {
      Unread();
      size_t p = pos_;
      while (IsDigit(Ch(p))) ++p;
      // Digits followed by ':' but not ':=', as in "10: x := 1", define label "10:" for the next
      // line; the statement after the label is then read.
      if (p > pos_ && Ch(p) == ':' && Ch(p + 1) != '=') {
        DefineLabel(buf_.substr(pos_, p + 1 - pos_));
        pos_ = p + 1;
        ParseStatement();
      } else if (IsLetter(Ch(pos_)) && Ch(EndOfName(pos_)) != '(') {
        bool assignment = false;
        ParseAssignment(&assignment);
      } else {
        const size_t start = pos_;
        const AnsiString call = ExpressionText();
        // Any other statement must be an expression and is emitted as a call line.
        if (!error_) Emit(AnsiString(1, kScriptCall) + call, start);
      }
    }
    --depth_;
  }

  // Statements separated by ";" up to the closing keyword, which is taken;
  // false after an error.
  bool StatementList(std::string_view closer, std::string_view message) {
    for (;;) {
      ParseStatement();
      if (error_) return false;
      ReadScriptWord();
      if (word_[0] == ';') {
        // Reading resumes right after the ';' even when the word ran on past it.
        pos_ = word_start_ + 1;
        continue;
      }
      if (TakeWord(closer)) return true;
      ScriptError(message);
      return false;
    }
  }

  void Compound() { StatementList("END", "Need \";\" or \"end\" here"); }

  void If() {
    const size_t start = pos_;
    const AnsiString condition = ExpressionText();
    if (error_) return;
    // The target 0 is a placeholder, set once the end of the branch is known.
    const int test = Emit(Jump(kScriptIf, 0) + condition, start);
    if (!ReadKeyword("THEN")) {
      ScriptError("Need \"then\" here");
      return;
    }
    ParseStatement();
    if (error_) return;
    ReadScriptWord();
    if (TakeWord("ELSE")) {
      const int skip = Emit(Jump(kScriptGoto, 0), word_start_);
      SetTarget(test, Count());
      ParseStatement();
      SetTarget(skip, Count());
    } else {
      SetTarget(test, Count());
      // Without ELSE, the word read ahead (a ';', END and so on) is given back to the caller.
      Unread();
    }
  }

  void Repeat() {
    const int top = Count();
    if (!StatementList("UNTIL", "Need \";\" or \"until\" here")) return;
    const size_t start = pos_;
    const AnsiString condition = ExpressionText();
    // The run jumps when the condition equals 0, so the loop returns to top while the condition is
    // false and leaves once it holds.
    if (!error_) Emit(Jump(kScriptIf, top) + condition, start);
  }

  void While() {
    const size_t start = pos_;
    const AnsiString condition = ExpressionText();
    if (error_) return;
    // A false test jumps past the loop; the body ends with a goto back to the test.
    const int test = Emit(Jump(kScriptIf, 0) + condition, start);
    if (!ReadKeyword("DO")) {
      ScriptError("Need \"do\" here");
      return;
    }
    ParseStatement();
    if (error_) return;
    Emit(Jump(kScriptGoto, test), pos_);
    SetTarget(test, Count());
  }

  void For() {
    SkipBlanks();
    const size_t start = pos_;
    bool assignment = false;
    // For "for i := 1 to n do s", the lines are: "i 1" at k, the test "i<=n" at k+1 jumping to
    // k+5, the body at k+2, "i i+1" at k+3, and goto k+1 at k+4.
    const AnsiString variable = IsLetter(Ch(pos_)) ? ParseAssignment(&assignment) : AnsiString();
    if (error_) return;
    if (!assignment) {
      word_start_ = start;
      ScriptError("Need \":=\" here");
      return;
    }
    if (!ReadKeyword("TO")) {
      ScriptError("Need \"to\" here");
      return;
    }
    const size_t limit_start = pos_;
    const AnsiString limit = ExpressionText();
    if (error_) return;
    // The limit is evaluated anew on every round.
    const int test = Emit(Jump(kScriptIf, 0) + variable + "<=" + limit, limit_start);
    if (!ReadKeyword("DO")) {
      ScriptError("Need \"do\" here");
      return;
    }
    ParseStatement();
    if (error_) return;
    Emit(variable + " " + variable + "+1", start);
    Emit(Jump(kScriptGoto, test), start);
    SetTarget(test, Count());
  }

  void Goto() {
    ReadScriptWord();
    size_t digits = 0;
    while (digits < word_.size() && IsDigit(word_[digits])) ++digits;
    if (digits == 0) {
      ScriptError("\"goto\" label must be a number");
      return;
    }
    pos_ = word_start_ + digits;
    Emit(AnsiString(1, kScriptGoto) + word_.substr(0, digits), word_start_, true);
  }

  void DefineLabel(AnsiString text) {
    // Labels are cut to kMaxLabelLength before comparing, as goto names are in FixLines.
    if (text.size() > kMaxLabelLength) text.resize(kMaxLabelLength);
    for (const Label& label : labels_)
      if (label.text == text) return;  // a label defined twice keeps its first line
    // Past kMaxLabels, a new label is refused with an error.
    if (static_cast<int>(labels_.size()) >= kMaxLabels) {
      word_start_ = pos_;
      ScriptError("The script has more than 101 labels");
      return;
    }
    labels_.push_back({text, Count()});
  }

  // Where the name starting at p ends (letters, digits, points).
  size_t EndOfName(size_t p) const {
    while (p < buf_.size() && IsIdentChar(buf_[p])) ++p;
    return p;
  }

  // The position after the "]" matching the "[" at p (quotes respected);
  // npos when the text ends first.
  size_t EndOfBracket(size_t p) const {
    // Brackets nest and quotes hide them: for "[x[1]]" the result is the position after the outer
    // ']'.
    int depth = 0;
    char quote = 0;
    for (; p < buf_.size(); ++p) {
      const char c = buf_[p];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']' && --depth == 0) {
        return p + 1;
      }
    }
    return AnsiString::npos;
  }

  // name := expression, name[index] := expression, or a bare call. Returns the
  // name; *assignment tells whether a plain assignment was made.
  AnsiString ParseAssignment(bool* assignment) {
    const size_t start = pos_;
    pos_ = EndOfName(pos_);
    const AnsiString name = buf_.substr(start, pos_ - start);
    AnsiString index;
    bool indexed = false;
    if (Ch(pos_) == '[') {
      const size_t end = EndOfBracket(pos_);
      if (end == AnsiString::npos) {
        ScriptErrorHere("Need \"]\" here");
        return name;
      }
      // "A[2] := 5" becomes the call "SETARRAY(A, 2, 5)"; the name and the index keep their case.
      index = buf_.substr(pos_ + 1, end - pos_ - 2);
      indexed = true;
      pos_ = end;
    }
    ReadScriptWord();
    // The same closers as for an empty statement end an argumentless call, which becomes
    // "name(0)".
    if (word_[0] == ';' || WordIs("END") || WordIs("ELSE") || WordIs("UNTIL") || word_ == " ") {
      // A procedure called without arguments. The end of the text closes it
      // as well, so that a script may end with one.
      Unread();
      Emit(AnsiString(1, kScriptCall) + name + "(0)", start);
      return name;
    }
    if (word_.compare(0, 2, ":=") != 0) {
      ScriptError("Need \":=\" here");
      return name;
    }
    pos_ = word_start_ + 2;
    const AnsiString value = ExpressionText();
    if (error_) return name;
    if (indexed) {
      Emit(AnsiString(1, kScriptCall) + "SETARRAY(" + name + ", " + index + ", " + value + ")", start);
    } else {
      // The name and the value are split later at the first blank, so the name must hold none.
      Emit(name + " " + value, start);
      *assignment = true;
    }
    return name;
  }

  // ---- expressions (checked, then copied as written)

  AnsiString ExpressionText() {
    SkipBlanks();
    const size_t start = pos_;
    CheckExpression();
    // The text is returned as written, trimmed and not upper-cased; only its shape was checked.
    return Trim(std::string_view(buf_).substr(start, pos_ - start));
  }

  void CheckExpression() {
    if (error_) return;
    if (++depth_ > kMaxDepth) {
      ScriptErrorHere("The expression is nested too deeply");
      return;
    }
    CheckSimpleExpression();
    for (;;) {
      if (error_) break;
      SkipBlanks();
      const char c = Ch(pos_), n = Ch(pos_ + 1);
      // Two-character operators are tried first, so "<=" is not read as '<'. Chains such as
      // "a<b<c" pass the check.
      if ((c == '>' && n == '=') || (c == '<' && (n == '=' || n == '>'))) {
        pos_ += 2;
      } else if (c == '<' || c == '=' || c == '>') {
        ++pos_;
      } else {
        break;
      }
      CheckSimpleExpression();
    }
    --depth_;
  }

  void CheckSimpleExpression() {
    CheckTerm();
    for (;;) {
      if (error_) return;
      SkipBlanks();
      if (Ch(pos_) == '+' || Ch(pos_) == '-') {
        ++pos_;
      } else if (KeywordAt("OR")) {
        pos_ += 2;
      } else {
        return;
      }
      CheckTerm();
    }
  }

  void CheckTerm() {
    CheckFactor();
    for (;;) {
      if (error_) return;
      SkipBlanks();
      if (Ch(pos_) == '*' || Ch(pos_) == '/') {
        ++pos_;
      } else if (KeywordAt("AND") || KeywordAt("MOD")) {
        pos_ += 3;
      } else {
        return;
      }
      CheckFactor();
    }
  }

  void CheckFactor() {
    if (error_) return;
    SkipBlanks();
    const char c = Ch(pos_);
    if (c == '(') {
      ++pos_;
      CheckExpression();
      if (error_) return;
      SkipBlanks();
      if (Ch(pos_) != ')') {
        ScriptErrorHere("Need \")\" here");
        return;
      }
      ++pos_;
    } else if (c == '[') {
      const size_t end = EndOfBracket(pos_);
      if (end == AnsiString::npos) {
        ScriptErrorHere("Need \"]\" here");
        return;
      }
      pos_ = end;
    } else if (c == '+' || c == '-') {
      // A sign is followed by a whole expression, not just a factor.
      ++pos_;
      CheckExpression();
    } else if (KeywordAt("NOT")) {
      pos_ += 3;
      CheckExpression();
    } else if (c == '\'') {
      size_t p = pos_ + 1;
      for (;;) {
        p = buf_.find('\'', p);
        if (p == AnsiString::npos) {
          ScriptErrorHere("Need \"'\" here");
          return;
        }
        if (Ch(p + 1) != '\'') break;
        // In "'it''s'" the doubled quote is part of one literal.
        p += 2;  // a doubled quote stands for one
      }
      pos_ = p + 1;
    } else if (IsDigit(c)) {
      while (IsDigit(Ch(pos_))) ++pos_;
      // The decimal mark may be '.' or ',', but only when a digit follows it.
      if ((Ch(pos_) == '.' || Ch(pos_) == ',') && IsDigit(Ch(pos_ + 1))) {
        ++pos_;
        while (IsDigit(Ch(pos_))) ++pos_;
      }
    } else if (IsLetter(c)) {
      const size_t start = pos_;
      // Names may carry "#" (PAGE#) and quoted parts (Dbf1."SERIAL").
      while (pos_ < buf_.size()) {
        const char d = buf_[pos_];
        if (IsIdentChar(d) || d == '#') {
          ++pos_;
        } else if (d == '"') {
          const size_t close = buf_.find('"', pos_ + 1);
          pos_ = close == AnsiString::npos ? buf_.size() : close + 1;
        } else {
          break;
        }
      }
      const AnsiString word = AnsiUpperCase(std::string_view(buf_).substr(start, pos_ - start));
      if (Ch(pos_) == '[') {
        const size_t end = EndOfBracket(pos_);
        if (end == AnsiString::npos) {
          ScriptErrorHere("Need \"]\" here");
          return;
        }
        pos_ = end;
      } else if (Ch(pos_) == '(') {
        CheckArguments();
      } else if (word == "INT" || word == "FRAC" || word == "ROUND" || word == "STR") {
        CheckFactor();  // these apply to the operand that follows
      }
    } else {
      ScriptErrorHere("Need an expression here");
    }
  }

  // With pos_ at the "(" of a call.
  void CheckArguments() {
    ++pos_;
    SkipBlanks();
    // An empty argument list "()" is accepted.
    if (Ch(pos_) == ')') {
      ++pos_;
      return;
    }
    for (;;) {
      CheckExpression();
      if (error_) return;
      SkipBlanks();
      if (Ch(pos_) == ',') {
        ++pos_;
      } else if (Ch(pos_) == ')') {
        ++pos_;
        return;
      } else {
        ScriptErrorHere("Need \",\" or \")\" here");
        return;
      }
    }
  }

  // ---- fixing

  void FixLines() {
    for (Emitted& line : lines_) {
      const char code = line.text.empty() ? '\0' : line.text[0];
      try {
        if (line.is_goto) {
          AnsiString label = line.text.substr(1) + ":";
          if (label.size() > kMaxLabelLength) label.resize(kMaxLabelLength);
          int target = -1;
          for (const Label& l : labels_)
            if (l.text == label) target = l.line;
          if (target < 0) {
            word_start_ = line.pos;
            ScriptError("Label \"" + line.text.substr(1) + "\" is not defined");
            target = 0;
          }
          line.text = Jump(kScriptGoto, target);
        } else if (code == kScriptIf) {
          // If lines keep their three-byte header and call lines keep their code byte; only the
          // rest becomes postfix.
          line.text = line.text.substr(0, 3) + parser_.ToPostfix(std::string_view(line.text).substr(3));
        } else if (code == kScriptCall) {
          line.text = line.text.substr(0, 1) + parser_.ToPostfix(std::string_view(line.text).substr(1));
        } else if (code != kScriptGoto) {
          const size_t blank = line.text.find(' ');
          if (blank != AnsiString::npos)
            line.text = line.text.substr(0, blank + 1) + parser_.ToPostfix(std::string_view(line.text).substr(blank + 1));
        }
      } catch (const Exception&) {
        // The checks above let no unbalanced call through; should one come,
        // it is reported where its statement starts.
        word_start_ = line.pos;
        ScriptError("Need \")\" here");
      }
    }
  }

  TfrParser& parser_;
  TStrings& script_;
  TStrings& errors_;
  AnsiString buf_;
  AnsiString original_;
  size_t pos_ = 0;
  size_t word_start_ = 0;
  AnsiString word_;
  bool error_ = false;
  int depth_ = 0;
  std::vector<Cut> cuts_;
  std::vector<Label> labels_;
  std::vector<Emitted> lines_;
};

// ---- TfrInterpretator ------------------------------------------------------------------

namespace {

int TargetOf(const AnsiString& line) {
  // Missing bytes count as 0, so a line shorter than three bytes jumps to 0.
  const auto byte = [&](size_t i) { return i < line.size() ? static_cast<unsigned char>(line[i]) : 0; };
  return byte(1) + 256 * byte(2);
}

}  // namespace

TfrInterpretator::TfrInterpretator() {
  // The parser's callbacks go through virtual methods, so TInterpretator's overrides decide what
  // names and calls mean.
  parser_.ValueCallback = [this](const AnsiString& name, Variant& value) { ReadScriptVariable(name, value); };
  parser_.FunctionCallback = [this](const AnsiString& name, const Variant& p1, const Variant& p2,
                                    const Variant& p3, Variant& value) {
    CallScriptFunction(name, p1, p2, p3, value);
  };
}

TfrInterpretator::~TfrInterpretator() = default;

// In the base class, a read leaves value as it is, a write is dropped and a call does nothing.
void TfrInterpretator::ReadScriptVariable(const AnsiString&, Variant&) {}
void TfrInterpretator::WriteScriptVariable(const AnsiString&, const Variant&) {}
void TfrInterpretator::CallScriptFunction(const AnsiString&, const Variant&, const Variant&, const Variant&,
                                          Variant&) {}

void TfrInterpretator::CompileScript(const TStrings& source, TStrings& script, TStrings& errors) {
  // Both outputs are cleared first, so they hold only this compile's lines and errors.
  script.Clear();
  errors.Clear();
  Compiler(parser_, source, script, errors).Run();
}

void TfrInterpretator::RunScript(const TStrings& script) {
  const int count = script.Count();
  int i = 0;
  // The run stops when the index leaves the list; targets set to the line count end it this way.
  while (i >= 0 && i < count) {
    const AnsiString line = script.Strings(i);
    const char code = line.empty() ? '\0' : line[0];
    if (code == kScriptIf) {
      const Variant condition = parser_.EvalPostfix(line.size() > 3 ? std::string_view(line).substr(3) : "");
      // A condition equal to Variant(0) counts as false and jumps; anything else goes on to the
      // next line.
      i = condition == Variant(0) ? TargetOf(line) : i + 1;
    } else if (code == kScriptGoto) {
      i = TargetOf(line);
    } else if (code == kScriptCall) {
      const std::string_view call = std::string_view(line).substr(1);
      // A call whose text, upper-cased, is exactly "EXIT(0)" ends the run without being evaluated.
      if (AnsiUpperCase(call) == "EXIT(0)") return;
      parser_.EvalPostfix(call);
      ++i;
    } else {
      // An assignment line without a blank is skipped.
      const size_t blank = line.find(' ');
      if (blank != AnsiString::npos) {
        const Variant value = parser_.EvalPostfix(std::string_view(line).substr(blank + 1));
        WriteScriptVariable(line.substr(0, blank), value);
      }
      ++i;
    }
  }
}

void TfrInterpretator::FindCallsInScript(const TStrings& script, TfrFunctionSplitter& splitter) {
  for (int i = 0; i < script.Count(); ++i) {
    const AnsiString line = script.Strings(i);
    if (line.empty()) continue;
    // The expression part of each line is found by the same layouts RunScript uses.
    if (line[0] == kScriptIf) {
      if (line.size() > 3) splitter.SplitCalls(std::string_view(line).substr(3));
    } else if (line[0] == kScriptCall) {
      splitter.SplitCalls(std::string_view(line).substr(1));
    } else if (line[0] != kScriptGoto) {
      const size_t blank = line.find(' ');
      if (blank != AnsiString::npos) splitter.SplitCalls(std::string_view(line).substr(blank + 1));
    }
  }
}

void TfrInterpretator::FindCallsInScript(const TStrings& script, TStrings* names, TfrVariables* variables,
                                         TStrings* output) {
  // The splitter gets the name, output and variable lists; the lines are walked by the overload
  // above.
  TfrFunctionSplitter splitter(names, output, variables);
  FindCallsInScript(script, splitter);
}

// ---- TInterpretator --------------------------------------------------------------------

void TInterpretator::ReadScriptVariable(const AnsiString& name, Variant& value) {
  TfrParser& parser = frBuildHost().Parser();
  // Reads are handed to the build host's parser, when it has a value callback.
  if (parser.ValueCallback) parser.ValueCallback(name, value);
}

void TInterpretator::CallScriptFunction(const AnsiString& name, const Variant& p1, const Variant& p2,
                                        const Variant& p3, Variant& value) {
  TfrParser& parser = frBuildHost().Parser();
  if (parser.FunctionCallback) parser.FunctionCallback(name, p1, p2, p3, value);
}

void TInterpretator::WriteScriptVariable(const AnsiString& name, const Variant& value) {
  TfrGlobals& globals = frGlobals();
  TfrBuildHost& host = frBuildHost();
  // Writes are tried in this order: an existing runtime variable, a dictionary variable,
  // MODALRESULT, CURY, PROGRESS, then an object property.
  const int index = globals.RuntimeVariables.IndexOfVariable(name);
  if (index >= 0) {
    globals.RuntimeVariables.SetVariableValueAt(index, value);
    return;
  }
  if (host.SetDictionaryVariable(name, value)) return;
  if (AnsiSameText(name, "MODALRESULT")) {
    host.SetDialogModalResult(value.AsInteger());
    return;
  }
  if (AnsiSameText(name, "CURY")) {
    host.SetCurY(value.AsInteger());
    return;
  }
  if (AnsiSameText(name, "PROGRESS")) {
    host.ShowProgress(VarToStr(value));
    // Pending messages are processed so the new progress text can be shown while the script goes
    // on.
    if (Application) Application->ProcessMessages();
    return;
  }
  TfrObject* object = nullptr;
  AnsiString property;
  // A path such as "Memo1.Visible" is split into an object and a property name; the property is
  // set only if the object has it.
  ResolveObjectPath(name, object, property);
  if (object && object->FindProperty(property)) {
    object->PutProperty(property, value);
    return;
  }
  // A name that matches nothing becomes a new runtime variable.
  globals.RuntimeVariables.AssignVariable(name, value);
}
