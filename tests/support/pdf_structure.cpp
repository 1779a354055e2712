/*
 * Checks the byte-level structure of a PDF and returns every fault found as text, or nothing when
 * none is found. Run finds the last startxref and checks that %%EOF follows. ReadTable parses each
 * cross-reference subsection into entries_, then checks the trailer's /Size and references.
 * CheckObject runs only after that and checks each in-use object's header, references and stream
 * length. The table must be read first, because reference and /Length checks look objects up in
 * entries_. Faults accumulate in faults_; a fault that stops parsing returns early with what was
 * collected so far.
 */
#include "tests/support/pdf_structure.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

namespace testsupport {

namespace {

// One parsed cross-reference line: offset and generation come from its digit fields, and in_use is
// true for an 'n' entry and false for 'f'.
struct Entry {
  uint64_t offset = 0;
  int generation = 0;
  bool in_use = false;
};

bool IsEol(char c) { return c == '\n' || c == '\r'; }

// PDF white space, including NUL, so a blank may be any of these bytes wherever the checks skip or
// expect one.
bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

bool AllDigits(std::string_view s) {
  // An empty field counts as malformed, so a short entry fails the well-formed test.
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

template <class T>
std::optional<T> Number(std::string_view s) {
  T value{};
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be the number: "12a" or an out-of-range value gives nullopt rather than a
  // partial result.
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// An unsigned number at `at` (after blanks), and where it ends.
std::optional<uint64_t> NumberAt(std::string_view s, size_t& at) {
  while (at < s.size() && IsSpace(s[at])) ++at;
  const size_t start = at;
  while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
  // With no digit the caller's position is left just past the blanks.
  if (at == start) return std::nullopt;
  return Number<uint64_t>(s.substr(start, at - start));
}

class Judge {
 public:
  explicit Judge(std::string_view bytes) : s_(bytes) {}

  std::vector<std::string> Run() {
    if (s_.substr(0, 5) != "%PDF-") Fault("the file does not start with %PDF-");
    // rfind takes the last startxref in the file, the one a reader starts from.
    const size_t startxref = s_.rfind("startxref");
    if (startxref == std::string_view::npos) {
      Fault("no startxref");
      return faults_;
    }
    // Skips the nine letters of "startxref".
    size_t at = startxref + 9;
    const std::optional<uint64_t> xref = NumberAt(s_, at);
    while (at < s_.size() && IsSpace(s_[at])) ++at;
    if (s_.substr(at, 5) != "%%EOF") Fault("startxref is not followed by its offset and %%EOF");
    // A missing or out-of-file offset stops the check, since nothing after it can be located.
    if (!xref || *xref >= s_.size()) {
      Fault("the cross-reference offset lies outside the file");
      return faults_;
    }
    if (!ReadTable(static_cast<size_t>(*xref))) return faults_;
    for (const auto& [number, entry] : entries_)
      if (entry.in_use) CheckObject(number, entry);
    return faults_;
  }

 private:
  void Fault(std::string text) { faults_.push_back(std::move(text)); }

  bool ReadTable(size_t at) {
    if (s_.substr(at, 4) != "xref") {
      Fault("no cross-reference table at the offset startxref gives");
      return false;
    }
    at += 4;
    while (at < s_.size() && IsEol(s_[at])) ++at;
    // Starts at -1 so an empty table expects /Size 0 (highest + 1).
    int64_t highest = -1;
    for (;;) {
      // The subsection loop ends only when a header line begins with "trailer".
      if (s_.substr(at, 7) == "trailer") break;
      const size_t line_end = s_.find_first_of("\r\n", at);
      if (line_end == std::string_view::npos) {
        Fault("the cross-reference table does not end");
        return false;
      }
      const std::string_view header = s_.substr(at, line_end - at);
      // Header "0 6" gives first 0 and count 6; a header with no blank has no count and is
      // rejected.
      const size_t blank = header.find(' ');
      const auto first = Number<uint64_t>(header.substr(0, blank));
      const auto count = blank == std::string_view::npos ? std::nullopt : Number<uint64_t>(header.substr(blank + 1));
      if (!first || !count) {
        Fault("a cross-reference subsection header \"" + std::string(header) + "\" is not two numbers");
        return false;
      }
      at = line_end;
      while (at < s_.size() && IsEol(s_[at])) ++at;
      for (uint64_t i = 0; i < *count; ++i) {
        const uint64_t number = *first + i;
        // Ten digits, a blank, five digits, a blank, n or f and a two-byte end of line.
        const std::string_view entry = s_.substr(at, 20);
        // Accepts "0000000015 00000 n\r\n" and "... n \n"; a 19-byte "... n\n" fails because byte
        // 18 is then '\n'.
        const bool well_formed = entry.size() == 20 && AllDigits(entry.substr(0, 10)) && entry[10] == ' ' &&
                                 AllDigits(entry.substr(11, 5)) && entry[16] == ' ' &&
                                 (entry[17] == 'n' || entry[17] == 'f') &&
                                 ((entry[18] == ' ' && IsEol(entry[19])) || (entry[18] == '\r' && entry[19] == '\n'));
        if (!well_formed) {
          Fault("cross-reference entry of object " + std::to_string(number) + " is not 20 bytes of the form "
                "\"oooooooooo ggggg n\" and an end of line: \"" + std::string(s_.substr(at, 20)) + "\"");
          return false;
        }
        Entry e;
        // Both fields were checked as digits, so Number yields a value; ten digits fit in
        // uint64_t.
        e.offset = *Number<uint64_t>(entry.substr(0, 10));
        e.generation = *Number<int>(entry.substr(11, 5));
        e.in_use = entry[17] == 'n';
        // A later subsection repeating a number overwrites the earlier entry.
        entries_[number] = e;
        highest = std::max<int64_t>(highest, static_cast<int64_t>(number));
        at += 20;
      }
    }
    // The trailer is taken up to the first ">>" after the table; with none it is empty and /Size
    // is reported missing.
    const size_t trailer_end = s_.find(">>", at);
    const std::string_view trailer = s_.substr(at, trailer_end == std::string_view::npos ? 0 : trailer_end - at);
    const size_t size_at = trailer.find("/Size");
    size_t number_at = size_at + 5;
    const std::optional<uint64_t> size =
        size_at == std::string_view::npos ? std::nullopt : NumberAt(trailer, number_at);
    // Entries 0 to 5 give highest 5, so /Size must be 6.
    if (!size || static_cast<int64_t>(*size) != highest + 1)
      Fault("the trailer's /Size is not one past the highest object number " + std::to_string(highest));
    CheckReferences(trailer, "the trailer");
    return true;
  }

  // Every "N G R" in the text names an object in use.
  void CheckReferences(std::string_view text, const std::string& where) {
    // Each 'R' counts only when followed by a blank, a delimiter or the end of the text, which
    // skips names like /Root.
    for (size_t r = text.find('R'); r != std::string_view::npos; r = text.find('R', r + 1)) {
      if (r + 1 < text.size() && !IsSpace(text[r + 1]) && std::string_view("/[]<>()").find(text[r + 1]) ==
                                                               std::string_view::npos)
        continue;
      // Back over "G " and "N ".
      size_t end = r;
      while (end > 0 && IsSpace(text[end - 1])) --end;
      size_t start = end;
      while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
      // Requires digits for G with a blank before them; otherwise this 'R' is not a reference.
      if (start == end || start == 0 || !IsSpace(text[start - 1])) continue;
      size_t number_end = start - 1;
      while (number_end > 0 && IsSpace(text[number_end - 1])) --number_end;
      size_t number_start = number_end;
      while (number_start > 0 && std::isdigit(static_cast<unsigned char>(text[number_start - 1]))) --number_start;
      if (number_start == number_end) continue;
      // For "/Root 1 0 R", G is "0" and the number is read back from before it as 1.
      const uint64_t number = *Number<uint64_t>(text.substr(number_start, number_end - number_start));
      const auto found = entries_.find(number);
      if (found == entries_.end() || !found->second.in_use)
        Fault(where + " names object " + std::to_string(number) + ", which is not in use");
    }
  }

  // The integer an indirect /Length names.
  std::optional<uint64_t> IndirectNumber(uint64_t number) {
    const auto found = entries_.find(number);
    if (found == entries_.end() || !found->second.in_use) return std::nullopt;
    // Reads the first number after the first "obj" past the entry's offset: "7 0 obj 42 endobj"
    // gives 42.
    size_t at = static_cast<size_t>(found->second.offset);
    const size_t obj = s_.find("obj", at);
    if (obj == std::string_view::npos) return std::nullopt;
    at = obj + 3;
    return NumberAt(s_, at);
  }

  void CheckObject(uint64_t number, const Entry& entry) {
    const std::string name = "object " + std::to_string(number);
    const std::string head = std::to_string(number) + " " + std::to_string(entry.generation) + " obj";
    // The length test ensures the byte after the head exists before it is checked to be a blank.
    if (entry.offset + head.size() >= s_.size() || s_.substr(entry.offset, head.size()) != head ||
        !IsSpace(s_[entry.offset + head.size()])) {
      Fault("the cross-reference entry of " + name + " points at \"" + std::string(s_.substr(entry.offset, 16)) +
            "\", not at \"" + head + "\"");
      return;
    }
    const size_t body = entry.offset + head.size();
    const size_t stream = s_.find("stream", body);
    const size_t endobj = s_.find("endobj", body);
    if (endobj == std::string_view::npos) {
      Fault(name + " has no endobj");
      return;
    }
    // A "stream" only after endobj belongs to a later object, so this one is checked as plain
    // text.
    if (stream == std::string_view::npos || stream > endobj) {
      CheckReferences(s_.substr(body, endobj - body), name);
      return;
    }
    const std::string_view dictionary = s_.substr(body, stream - body);
    CheckReferences(dictionary, name);
    // /Length and a blank: not /Length1 of a font file.
    size_t length_at = std::string_view::npos;
    // Keeps the last "/Length" followed by a blank, so "/Length1" of a font file is never taken.
    for (size_t k = dictionary.find("/Length"); k != std::string_view::npos; k = dictionary.find("/Length", k + 1))
      if (k + 7 < dictionary.size() && IsSpace(dictionary[k + 7])) length_at = k + 7;
    std::optional<uint64_t> length;
    if (length_at != std::string_view::npos) {
      size_t at = length_at;
      length = NumberAt(dictionary, at);
      size_t after = at;
      const std::optional<uint64_t> generation = NumberAt(dictionary, after);
      while (after < dictionary.size() && IsSpace(dictionary[after])) ++after;
      // "/Length 8 0 R" reads 8, then generation 0 and 'R', so the length becomes the number
      // stored in object 8.
      if (length && generation && after < dictionary.size() && dictionary[after] == 'R')
        length = IndirectNumber(*length);
    }
    if (!length) {
      Fault(name + " is a stream without a /Length that can be read");
      return;
    }
    // Skips the six letters of "stream" and then CRLF or LF; a lone CR is reported, but checking
    // goes on from just past "stream".
    size_t data = stream + 6;
    if (s_.substr(data, 2) == "\r\n") data += 2;
    else if (data < s_.size() && s_[data] == '\n') data += 1;
    else Fault("the stream keyword of " + name + " is not followed by an end of line");
    // With data at 107 and /Length 10, end is 117; byte 117 must be an end of line, and
    // "endstream" must follow it.
    size_t end = data + static_cast<size_t>(*length);
    if (end > s_.size()) {
      Fault("the /Length of " + name + " runs past the end of the file");
      return;
    }
    if (s_.substr(end, 2) == "\r\n") end += 2;
    else if (end < s_.size() && IsEol(s_[end])) end += 1;
    else {
      Fault("the /Length " + std::to_string(*length) + " of " + name + " does not end its data before an end of line");
      return;
    }
    if (s_.substr(end, 9) != "endstream")
      Fault("the /Length " + std::to_string(*length) + " of " + name + " does not end its data where endstream is");
  }

  std::string_view s_;
  std::map<uint64_t, Entry> entries_;
  std::vector<std::string> faults_;
};

}  // namespace

// Judge keeps a string_view of bytes, which outlives the Run call made on the temporary.
std::vector<std::string> PdfStructureFaults(const std::string& bytes) { return Judge(bytes).Run(); }

}  // namespace testsupport
