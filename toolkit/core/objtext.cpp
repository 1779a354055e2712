/*
 * Converts a serialized object stream between its binary form and an indented text form, in both
 * directions. BinaryToText reads the signature, then walks objects recursively through a TReader:
 * each object's optional prefix byte, its class and name, its properties up to a list end, then
 * its child objects up to a second list end. Everything is appended to one string that goes to the
 * output only at the end. TextToBinary holds the whole text in memory and keeps one token of
 * lookahead, and its recursive-descent parser writes the same layout through a TWriter in the same
 * order. Both sides count nesting depth on every object and value and refuse to go past
 * kMaxFilerNesting.
 */
#include "toolkit/core/objtext.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "toolkit/core/filer.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"

namespace {

// Characters of a string before " +" and a line break.
constexpr int kLineLength = 64;
// Bytes of binary data on one line.
constexpr int kBytesPerLine = 32;

// Ends every text line; SkipBlanks treats '\r' as a blank and counts lines by '\n' alone.
const char* const kCrLf = "\r\n";

// Two spaces per level; level 0 gives an empty string.
AnsiString Indent(int level) { return AnsiString(static_cast<size_t>(2 * level), ' '); }

// The shortest text that reads back as the same double. Without a suffix a
// float must not look like an integer, or it would come back as one.
AnsiString FloatText(double value, bool plain) {
  // to_chars without a format or precision gives the shortest text that reads back as the same
  // double.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  AnsiString text(buffer, result.ptr);
  // The shortest text of 3.0 is "3", so it becomes "3.0"; "1e+20" already has an 'e' and stays as
  // it is.
  if (plain && text.find_first_of(".e") == AnsiString::npos) text += ".0";
  return text;
}

// Always followed by an "s" suffix, and the suffix alone makes the parser read a float, so no ".0"
// is needed.
AnsiString SingleText(float value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return AnsiString(buffer, result.ptr);
}

// The exact decimal of a currency value: "12.5", "-0.0001", "3".
AnsiString CurrencyText(int64_t scaled) {
  const bool negative = scaled < 0;
  // Negating in unsigned arithmetic keeps the most negative 64-bit value representable.
  const uint64_t magnitude = negative ? uint64_t{0} - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  AnsiString text = std::to_string(magnitude / 10000);
  AnsiString fraction = std::to_string(magnitude % 10000);
  // Pads the remainder to four places. Scaled -1 gives "0" and "1", padded to "0001", which ends
  // as "-0.0001".
  fraction.insert(0, 4 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return negative ? "-" + text : text;
}

// ---- binary to text --------------------------------------------------------------

class BinaryToText {
 public:
  // in_ reads the raw prefix byte of each object; reader_ reads over the same stream.
  BinaryToText(TStream& input, TStream& output) : in_(input), reader_(input), out_(output) {}

  // The text builds in text_ and is written once, so an exception during conversion leaves the
  // output untouched.
  void Run() {
    reader_.ReadSignature();
    ConvertObject(0);
    out_.WriteBuffer(text_.data(), static_cast<int64_t>(text_.size()));
  }

 private:
  // A line break, then the indentation for the given level.
  void NewLine(int level) {
    text_ += kCrLf;
    text_ += Indent(level);
  }

  // Each object and value adds one to depth_ and takes it off on a normal return.
  void Enter() {
    if (++depth_ > kMaxFilerNesting) throw EReadError("Stream nests too deeply");
  }

  void ConvertObject(int level) {
    Enter();
    uint8_t prefix;
    in_.ReadBuffer(&prefix, 1);
    uint8_t flags = 0;
    AnsiString position;
    // A high nibble of all ones marks a flags byte in the low nibble. Any other byte starts the
    // class name, so the stream steps back one byte before reading it.
    if ((prefix & 0xF0) == 0xF0) {
      flags = prefix & 0x0F;
      // Only ffChildPos brings the integer position, shown as " [n]".
      if ((flags & ffChildPos) != 0) position = " [" + IntToStr(reader_.ReadInteger()) + "]";
    } else {
      in_.Seek(-1, soFromCurrent);
    }
    AnsiString class_name = reader_.ReadStr();
    AnsiString name = reader_.ReadStr();
    // An empty name is allowed and gives an unnamed object line.
    if (!IsValidIdent(class_name) || !(name.empty() || IsValidIdent(name))) filer_detail::InvalidStream();
    text_ += Indent(level);
    // When both ffInherited and ffInline are set, "inherited" is written.
    text_ += (flags & ffInherited) != 0 ? "inherited " : ((flags & ffInline) != 0 ? "inline " : "object ");
    if (!name.empty()) text_ += name + ": ";
    text_ += class_name + position + kCrLf;
    while (!reader_.EndOfList()) ConvertProperty(level + 1);
    reader_.ReadListEnd();
    while (!reader_.EndOfList()) ConvertObject(level + 1);
    reader_.ReadListEnd();
    text_ += Indent(level) + "end" + kCrLf;
    --depth_;
  }

  // Words the text form reserves: as a property name, a value identifier
  // would not read back as what it was.
  static bool IsReserved(const AnsiString& word, std::initializer_list<const char*> words) {
    for (const char* w : words) {
      if (SameText(word, w)) return true;
    }
    return false;
  }

  // Only the first dotted segment is checked against the object keywords, because the parser reads
  // that segment as the token that decides between property, object and "end".
  void ConvertProperty(int level) {
    AnsiString name = reader_.ReadStr();
    if (!IsPropertyPath(name) || IsReserved(name.substr(0, name.find('.')), {"object", "inherited", "inline", "end"})) {
      filer_detail::InvalidStream();
    }
    text_ += Indent(level) + name + " = ";
    ConvertValue(level);
    text_ += kCrLf;
  }

  static bool IsPropertyPath(const AnsiString& name) {
    size_t start = 0;
    for (;;) {
      size_t dot = name.find('.', start);
      // Each segment between dots must pass IsValidIdent.
      if (!IsValidIdent(name.substr(start, dot == AnsiString::npos ? AnsiString::npos : dot - start))) return false;
      if (dot == AnsiString::npos) return true;
      start = dot + 1;
    }
  }

  void ConvertValue(int level) {
    Enter();
    switch (reader_.NextValue()) {
      // Each list item goes on its own line, one level deeper than the property.
      case vaList:
        reader_.ReadValue();
        text_ += "(";
        while (!reader_.EndOfList()) {
          NewLine(level + 1);
          ConvertValue(level + 1);
        }
        reader_.ReadListEnd();
        text_ += ")";
        break;
      case vaInt8:
      case vaInt16:
      case vaInt32:
      case vaInt64:
        text_ += IntToStr(reader_.ReadInteger());
        break;
      case vaExtended:
        // Plain form, so an integral value gets ".0" and is not read back as an integer.
        text_ += FloatText(reader_.ReadFloat(), true);
        break;
      case vaSingle:
        // Narrowed to float so the text is the shortest one for single precision.
        text_ += SingleText(static_cast<float>(reader_.ReadFloat())) + "s";
        break;
      case vaCurrency:
        text_ += CurrencyText(reader_.ReadCurrency()) + "c";
        break;
      case vaDate:
        // No ".0" is added: the "d" suffix already makes the parser treat the number as a float.
        text_ += FloatText(reader_.ReadDate(), false) + "d";
        break;
      case vaString:
      case vaLString:
        WriteByteString(reader_.ReadString(), level);
        break;
      case vaWString:
      case vaUTF8String:
        WriteWideString(reader_.ReadWideString(), level);
        break;
      case vaIdent:
      case vaFalse:
      case vaTrue:
      case vaNil:
      case vaNull: {
        // Checked before ReadIdent consumes the value; True, False, nil and Null also arrive as
        // identifier text.
        const bool named = reader_.NextValue() == vaIdent;
        AnsiString ident = reader_.ReadIdent();
        // An identifier spelled like one of the constants is refused, because its text could not
        // be told apart from the constant's.
        if (!IsPropertyPath(ident) || (named && IsReserved(ident, {"True", "False", "nil", "Null"}))) {
          filer_detail::InvalidStream();
        }
        text_ += ident;
        break;
      }
      case vaBinary:
        WriteBinary(reader_.ReadBinary(), level);
        break;
      case vaSet: {
        reader_.ReadValue();
        text_ += "[";
        bool first = true;
        // Set members arrive as strings ending with an empty one, which the parser writes after
        // ']'.
        for (AnsiString member = reader_.ReadStr(); !member.empty(); member = reader_.ReadStr()) {
          if (!IsValidIdent(member)) filer_detail::InvalidStream();
          if (!first) text_ += ", ";
          text_ += member;
          first = false;
        }
        text_ += "]";
        break;
      }
      case vaCollection:
        reader_.ReadValue();
        text_ += "<";
        while (!reader_.EndOfList()) {
          NewLine(level + 1);
          text_ += "item";
          TValueType next = reader_.NextValue();
          // An item may carry an integer index, written as "item [n]".
          if (next == vaInt8 || next == vaInt16 || next == vaInt32 || next == vaInt64) {
            text_ += " [" + IntToStr(reader_.ReadInteger()) + "]";
          }
          text_ += kCrLf;
          reader_.ReadListBegin();
          while (!reader_.EndOfList()) ConvertProperty(level + 2);
          reader_.ReadListEnd();
          // "end" closes each item; the closing ">" follows directly after the last one.
          text_ += Indent(level + 1) + "end";
        }
        reader_.ReadListEnd();
        text_ += ">";
        break;
    }
    --depth_;
  }

  // Quoted runs and #codes; a character counts as one whatever its form. In a
  // byte string only controls and the quote are codes; in a wide string also
  // everything from 128 up.
  template <class Char>
  void WriteQuoted(const std::basic_string<Char>& s, int level, bool wide) {
    if (s.empty()) {
      text_ += "''";
      return;
    }
    // Controls and the quote are always written as #codes; a wide string also writes codes for
    // everything from 128 up.
    auto plain = [wide](Char c) {
      auto code = static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
      return code >= 32 && code != '\'' && (!wide || code < 128);
    };
    // A string longer than kLineLength starts on a new line, one level deeper.
    if (s.size() > static_cast<size_t>(kLineLength)) NewLine(level + 1);
    size_t i = 0;
    size_t line_start = 0;
    while (i < s.size()) {
      bool line_break = false;
      if (plain(s[i])) {
        size_t j = i;
        while (i < s.size() && plain(s[i]) && i - line_start < static_cast<size_t>(kLineLength)) ++i;
        text_ += '\'';
        for (size_t k = j; k < i; ++k) text_ += static_cast<char>(s[k]);
        text_ += '\'';
      } else {
        text_ += '#';
        text_ += std::to_string(static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(s[i])));
        ++i;
      }
      // A #code counts as one character. For 100 plain characters, the first run takes 64 and the
      // second takes 36.
      if (i - line_start >= static_cast<size_t>(kLineLength)) line_break = true;
      // A break is made only when characters remain, so the last piece never ends with " +".
      if (line_break && i < s.size()) {
        text_ += " +";
        NewLine(level + 1);
        line_start = i;
      }
    }
  }

  void WriteByteString(const AnsiString& s, int level) { WriteQuoted(s, level, false); }
  void WriteWideString(const std::u16string& s, int level) { WriteQuoted(s, level, true); }

  void WriteBinary(const std::string& data, int level) {
    static const char kHex[] = "0123456789ABCDEF";
    text_ += "{";
    // Fewer than 32 bytes stay inline in the braces; from 32 bytes up, each group of 32 starts a
    // new line.
    const bool multi_line = data.size() >= static_cast<size_t>(kBytesPerLine);
    for (size_t i = 0; i < data.size(); ++i) {
      if (multi_line && i % kBytesPerLine == 0) NewLine(level + 1);
      auto byte = static_cast<unsigned char>(data[i]);
      // Uppercase hex digits, high nibble first, which HexValue reads back.
      text_ += kHex[byte >> 4];
      text_ += kHex[byte & 15];
    }
    text_ += "}";
  }

  TStream& in_;
  TReader reader_;
  TStream& out_;
  AnsiString text_;
  // Nesting counter checked against kMaxFilerNesting by Enter.
  int depth_ = 0;
};

// ---- text to binary --------------------------------------------------------------

enum class Tok { End, Symbol, String, Integer, Float, Char };

// The single lookahead token; kind decides which fields carry meaning.
struct Token {
  Tok kind = Tok::End;
  char ch = 0;          // Tok::Char
  // Floats keep their text so WriteFloat can parse the digits according to the suffix.
  AnsiString symbol;    // Tok::Symbol; the number's text for Tok::Float
  AnsiString bytes;     // Tok::String, narrow
  std::u16string wide;  // Tok::String, when wide
  // Set when some #code reached 128 or more; the text then sits in wide instead of bytes.
  bool is_wide = false;
  int64_t integer = 0;  // Tok::Integer
  char suffix = 0;      // Tok::Float: 0, 's', 'c' or 'd'
};

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

class TextToBinary {
 public:
  TextToBinary(std::string text, TStream& output) : text_(std::move(text)), writer_(output) {}

  // The first token is read before the signature is written, and text after the root object's
  // "end" is an error.
  void Run() {
    Next();
    writer_.WriteSignature();
    ParseObject(0);
    if (token_.kind != Tok::End) Error("End of file expected");
  }

 private:
  // line_ counts the line breaks the scanner has passed, and the scanner is already past the
  // current token.
  [[noreturn]] void Error(const AnsiString& what) const { throw EParserError(Format("%s on line %d", {what, line_})); }

  void SkipBlanks() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
      } else if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v') {
        break;
      }
      ++pos_;
    }
  }

  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  // Every token starts after blanks; at the end of the text the token stays Tok::End.
  void Next() {
    SkipBlanks();
    token_ = Token{};
    if (pos_ >= text_.size()) return;
    char c = text_[pos_];
    if (IsIdentStart(c)) {
      size_t start = pos_;
      while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
      token_.kind = Tok::Symbol;
      token_.symbol = text_.substr(start, pos_ - start);
    } else if (c == '\'' || c == '#') {
      ReadString();
    } else if (IsDecimalDigit(c) || c == '$' ||
               (c == '-' && pos_ + 1 < text_.size() && (IsDecimalDigit(text_[pos_ + 1]) || text_[pos_ + 1] == '$'))) {
      ReadNumber();
    } else {
      token_.kind = Tok::Char;
      token_.ch = c;
      ++pos_;
    }
  }

  // Quoted runs and #codes with nothing between them form one string, such as 'a'#13#10'b'. The
  // pieces are joined only after all of them are read, because a later code of 128 or more makes
  // the whole string wide.
  void ReadString() {
    struct Piece {
      bool code;
      AnsiString bytes;
      uint32_t value;
    };
    std::vector<Piece> pieces;
    bool wide = false;
    while (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) {
      if (text_[pos_] == '\'') {
        ++pos_;
        AnsiString run;
        for (;;) {
          // A quoted run cannot cross a line break; longer strings are joined with '+'.
          if (pos_ >= text_.size() || text_[pos_] == '\r' || text_[pos_] == '\n') Error("Unterminated string");
          if (text_[pos_] == '\'') {
            // A doubled quote inside a run stands for one quote.
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
              run += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          run += text_[pos_++];
        }
        pieces.push_back({false, std::move(run), 0});
      } else {
        ++pos_;
        uint32_t value = 0;
        size_t digits = 0;
        if (Peek() == '$') {
          ++pos_;
          for (int h; pos_ < text_.size() && (h = HexValue(text_[pos_])) >= 0; ++pos_, ++digits) {
            value = value * 16 + static_cast<uint32_t>(h);
            // Checked after each digit, so the value never grows past 0xFFFF plus one digit and
            // cannot overflow.
            if (value > 0xFFFF) Error("Invalid character code");
          }
        } else {
          for (; pos_ < text_.size() && IsDecimalDigit(text_[pos_]); ++pos_, ++digits) {
            value = value * 10 + static_cast<uint32_t>(text_[pos_] - '0');
            if (value > 0xFFFF) Error("Invalid character code");
          }
        }
        if (digits == 0) Error("Character code expected");
        if (value >= 128) wide = true;
        pieces.push_back({true, {}, value});
      }
    }
    token_.kind = Tok::String;
    token_.is_wide = wide;
    for (const Piece& piece : pieces) {
      if (wide) {
        // In a wide string, quoted runs are widened with AnsiToWide and codes become single UTF-16
        // units.
        token_.wide += piece.code ? std::u16string(1, static_cast<char16_t>(piece.value)) : AnsiToWide(piece.bytes);
      } else {
        token_.bytes += piece.code ? AnsiString(1, static_cast<char>(piece.value)) : piece.bytes;
      }
    }
  }

  void ReadNumber() {
    const size_t start = pos_;
    bool negative = false;
    if (Peek() == '-') {
      negative = true;
      ++pos_;
    }
    if (Peek() == '$') {
      ++pos_;
      uint64_t value = 0;
      size_t digits = 0;
      for (int h; pos_ < text_.size() && (h = HexValue(text_[pos_])) >= 0; ++pos_, ++digits) {
        // Checked before shifting, so at most sixteen hex digits fit into 64 bits.
        if (value >> 60 != 0) Error("Invalid integer value");
        value = value * 16 + static_cast<uint64_t>(h);
      }
      if (digits == 0) Error("Number expected");
      token_.kind = Tok::Integer;
      // The sign is applied by unsigned negation, so "-$10" gives -16.
      token_.integer = negative ? static_cast<int64_t>(uint64_t{0} - value) : static_cast<int64_t>(value);
      return;
    }
    while (IsDecimalDigit(Peek())) ++pos_;
    bool is_float = false;
    // A point counts only when a digit follows it.
    if (Peek() == '.' && pos_ + 1 < text_.size() && IsDecimalDigit(text_[pos_ + 1])) {
      is_float = true;
      ++pos_;
      while (IsDecimalDigit(Peek())) ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      size_t save = pos_;
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (IsDecimalDigit(Peek())) {
        is_float = true;
        while (IsDecimalDigit(Peek())) ++pos_;
      } else {
        // An 'e' without digits is given back, and the identifier check below then refuses it:
        // "1e" is an invalid number.
        pos_ = save;
      }
    }
    const AnsiString number = text_.substr(start, pos_ - start);
    char suffix = 0;
    if (Peek() == 's' || Peek() == 'S' || Peek() == 'c' || Peek() == 'C' || Peek() == 'd' || Peek() == 'D') {
      // OR-ing with 0x20 lowercases the suffix letter. Any suffix makes a float token, so "5c" is
      // a currency value.
      suffix = static_cast<char>(Peek() | 0x20);
      ++pos_;
      is_float = true;
    }
    // A number directly followed by a letter, digit or underscore, such as "12x", is refused.
    if (IsIdentChar(Peek())) Error("Invalid number");
    if (!is_float) {
      int64_t value = 0;
      auto result = std::from_chars(number.data(), number.data() + number.size(), value);
      // from_chars takes the '-' itself and reports out-of-range values, which are refused.
      if (result.ec != std::errc() || result.ptr != number.data() + number.size()) Error("Invalid integer value");
      token_.kind = Tok::Integer;
      token_.integer = value;
      return;
    }
    token_.kind = Tok::Float;
    token_.symbol = number;
    token_.suffix = suffix;
  }

  // Raw hex digits after "{", blanks and line breaks allowed, through "}".
  std::string ReadHex() {
    std::string bytes;
    int high = -1;
    for (;;) {
      SkipBlanks();
      if (pos_ >= text_.size()) Error("'}' expected");
      char c = text_[pos_++];
      if (c == '}') break;
      int h = HexValue(c);
      if (h < 0) Error("Invalid binary value");
      if (high < 0) {
        high = h;
      } else {
        bytes.push_back(static_cast<char>(high * 16 + h));
        high = -1;
      }
    }
    // An odd number of hex digits leaves half a byte, which is refused.
    if (high >= 0) Error("Invalid binary value");
    return bytes;
  }

  bool IsChar(char c) const { return token_.kind == Tok::Char && token_.ch == c; }
  bool IsSymbol(const char* word) const { return token_.kind == Tok::Symbol && SameText(token_.symbol, word); }
  bool IsObjectStart() const { return IsSymbol("object") || IsSymbol("inherited") || IsSymbol("inline"); }

  void ExpectChar(char c) {
    if (!IsChar(c)) Error(Format("'%s' expected", {AnsiString(1, c)}));
    Next();
  }
  AnsiString ExpectIdent() {
    if (token_.kind != Tok::Symbol) Error("Identifier expected");
    AnsiString ident = token_.symbol;
    Next();
    return ident;
  }
  int64_t ExpectInteger() {
    if (token_.kind != Tok::Integer) Error("Integer expected");
    int64_t value = token_.integer;
    Next();
    return value;
  }

  void Enter() {
    if (++depth_ > kMaxFilerNesting) Error("Too deeply nested");
  }

  // Writes the layout ConvertObject reads. "object Form1: TForm [2]" gives a prefix byte of 0xF0
  // with ffChildPos, the integer 2, the strings "TForm" and "Form1", then the properties, a list
  // end, the children and a list end.
  void ParseObject(int level) {
    Enter();
    uint8_t flags = 0;
    if (IsSymbol("inherited")) {
      flags = ffInherited;
    } else if (IsSymbol("inline")) {
      flags = ffInline;
    } else if (!IsSymbol("object")) {
      Error("Object expected");
    }
    Next();
    AnsiString class_name = ExpectIdent();
    AnsiString name;
    if (IsChar(':')) {
      Next();
      // In "a: B" the first identifier is the name and the second the class.
      name = class_name;
      class_name = ExpectIdent();
    }
    bool has_position = false;
    int64_t position = 0;
    if (IsChar('[')) {
      Next();
      position = ExpectInteger();
      ExpectChar(']');
      has_position = true;
      flags |= ffChildPos;
    }
    if (class_name.size() > 255 || name.size() > 255) Error("Identifier too long");
    // A plain object without a position gets no prefix byte and starts directly with its class
    // name, which ConvertObject detects by stepping back.
    if (flags != 0) {
      const auto prefix = static_cast<uint8_t>(0xF0 | flags);
      writer_.WriteValue(static_cast<TValueType>(prefix));
      if (has_position) writer_.WriteInteger(position);
    }
    writer_.WriteStr(class_name);
    writer_.WriteStr(name);
    while (token_.kind == Tok::Symbol && !IsObjectStart() && !IsSymbol("end")) ParseProperty(level + 1);
    writer_.WriteListEnd();
    while (IsObjectStart()) ParseObject(level + 1);
    writer_.WriteListEnd();
    if (!IsSymbol("end")) Error("'end' expected");
    Next();
    --depth_;
  }

  // The dots are tokens, so blanks around them are allowed and "a . b" becomes "a.b".
  AnsiString DottedIdent() {
    AnsiString name = ExpectIdent();
    while (IsChar('.')) {
      Next();
      name += "." + ExpectIdent();
    }
    if (name.size() > 255) Error("Identifier too long");
    return name;
  }

  void ParseProperty(int level) {
    writer_.WriteStr(DottedIdent());
    ExpectChar('=');
    ParseValue(level, false);
  }

  void ParseValue(int level, bool in_list) {
    Enter();
    switch (token_.kind) {
      case Tok::Integer:
        writer_.WriteInteger(token_.integer);
        Next();
        break;
      case Tok::Float:
        WriteFloat();
        Next();
        break;
      case Tok::String:
        WriteString();
        break;
      case Tok::Symbol: {
        AnsiString ident = DottedIdent();
        if (SameText(ident, "Null")) {
          // Null is the list end mark in the binary form: only a whole value.
          if (in_list) Error("Value expected");
          writer_.WriteValue(vaNull);
        } else {
          writer_.WriteIdent(ident);
        }
        break;
      }
      case Tok::Char:
        switch (token_.ch) {
          case '[':
            Next();
            writer_.WriteValue(vaSet);
            // "[]" writes vaSet followed directly by the empty terminating string.
            if (!IsChar(']')) {
              for (;;) {
                AnsiString member = ExpectIdent();
                if (member.size() > 255) Error("Identifier too long");
                writer_.WriteStr(member);
                if (IsChar(']')) break;
                ExpectChar(',');
              }
            }
            Next();
            writer_.WriteStr("");
            break;
          case '(':
            Next();
            writer_.WriteListBegin();
            while (!IsChar(')')) {
              // Stops at the end of the text with a specific message instead of the generic "Value
              // expected".
              if (token_.kind == Tok::End) Error("')' expected");
              ParseValue(level + 1, true);
            }
            Next();
            writer_.WriteListEnd();
            break;
          case '{': {
            // The current token is the '{' Char, so ReadHex goes on from just past it; Next then
            // reads the token after '}'.
            std::string bytes = ReadHex();
            writer_.WriteBinary(bytes.data(), static_cast<int64_t>(bytes.size()));
            Next();
            break;
          }
          case '<':
            Next();
            writer_.WriteValue(vaCollection);
            // Each item is "item", an optional "[n]" index, its properties and "end".
            while (!IsChar('>')) {
              if (!IsSymbol("item")) Error("'item' expected");
              Next();
              if (IsChar('[')) {
                Next();
                writer_.WriteInteger(ExpectInteger());
                ExpectChar(']');
              }
              writer_.WriteListBegin();
              while (token_.kind == Tok::Symbol && !IsSymbol("end")) ParseProperty(level + 2);
              if (!IsSymbol("end")) Error("'end' expected");
              Next();
              writer_.WriteListEnd();
            }
            Next();
            writer_.WriteListEnd();
            break;
          default:
            Error("Value expected");
        }
        break;
      case Tok::End:
        Error("Value expected");
    }
    --depth_;
  }

  void WriteFloat() {
    const AnsiString& number = token_.symbol;
    // Currency is parsed from its digits and never passes through a double.
    if (token_.suffix == 'c') {
      writer_.WriteCurrency(ParseCurrency(number));
      return;
    }
    double value = 0;
    // Every other float is parsed whole as a double first, so trailing junk, overflow and
    // non-finite values are refused.
    auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec != std::errc() || result.ptr != number.data() + number.size() || !std::isfinite(value)) {
      Error("Invalid floating-point value");
    }
    if (token_.suffix == 's') {
      // Read in single precision: a value beyond its range is refused, not
      // written as an infinity whose text no reader takes back.
      float single = 0;
      // Parsed again directly as a float, which avoids rounding twice through double.
      result = std::from_chars(number.data(), number.data() + number.size(), single);
      if (result.ec != std::errc() || !std::isfinite(single)) Error("Invalid floating-point value");
      writer_.WriteSingle(single);
    } else if (token_.suffix == 'd') {
      writer_.WriteDate(value);
    } else {
      writer_.WriteFloat(value);
    }
  }

  // Exactly, by digits: at most four decimals, within the 64-bit range.
  int64_t ParseCurrency(const AnsiString& number) {
    size_t i = 0;
    bool negative = false;
    if (i < number.size() && number[i] == '-') {
      negative = true;
      ++i;
    }
    // A negative value may reach 2^63, so the most negative 64-bit value is accepted.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t scaled = 0;
    int decimals = -1;
    auto push = [&](uint64_t digit) {
      // Checked before multiplying, so the scaled value never passes the limit.
      if (scaled > (limit - digit) / 10) Error("Invalid currency value");
      scaled = scaled * 10 + digit;
    };
    for (; i < number.size(); ++i) {
      char c = number[i];
      if (c == '.' && decimals < 0) {
        decimals = 0;
        continue;
      }
      if (!IsDecimalDigit(c) || decimals >= 4) Error("Invalid currency value");
      push(static_cast<uint64_t>(c - '0'));
      if (decimals >= 0) ++decimals;
    }
    for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) push(0);
    return negative ? static_cast<int64_t>(uint64_t{0} - scaled) : static_cast<int64_t>(scaled);
  }

  // Takes the token's text before Next, then joins each string that follows a '+'. Once a wide
  // piece appears, the bytes gathered so far are widened and the rest is kept wide.
  void WriteString() {
    bool wide = token_.is_wide;
    AnsiString bytes = token_.bytes;
    std::u16string units = token_.wide;
    Next();
    while (IsChar('+')) {
      Next();
      if (token_.kind != Tok::String) Error("String expected");
      if (token_.is_wide && !wide) {
        units = AnsiToWide(bytes);
        wide = true;
      }
      if (wide) {
        units += token_.is_wide ? token_.wide : AnsiToWide(token_.bytes);
      } else {
        bytes += token_.bytes;
      }
      Next();
    }
    if (wide) {
      writer_.WriteWideString(units);
    } else {
      writer_.WriteString(bytes);
    }
  }

  // The whole input; pos_ indexes into it and advances only forward.
  std::string text_;
  size_t pos_ = 0;
  int line_ = 1;
  Token token_;
  TWriter writer_;
  int depth_ = 0;
};

}  // namespace

// Reads from the input's current position and writes the text in one piece at the end.
void ObjectBinaryToText(TStream& input, TStream& output) { BinaryToText(input, output).Run(); }

void ObjectTextToBinary(TStream& input, TStream& output) {
  // Reads everything from the current position to the end; an empty remainder gives empty text,
  // which fails with "Object expected".
  const int64_t size = input.Size() - input.Position();
  std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (!text.empty()) input.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  TextToBinary(std::move(text), output).Run();
}
