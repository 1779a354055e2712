/*
 * Keeps the program's settings as a key-and-value store in one INI-style text file, in the manner
 * of a registry. SettingsFilePath picks the file. IniFile reads the whole file into lines, finds
 * and edits sections and values, and writes every line back. Each TRegistry call builds a fresh
 * IniFile, so nothing is cached between calls: a write reloads, edits and saves the whole file.
 * TRegistry holds only the current key path, which OpenKey sets and the value calls use as the
 * section; TRegistryIniFile opens a TRegistry under its root for each call and turns missing or
 * invalid values into fallbacks.
 */
#include "toolkit/sys/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

#include "toolkit/core/classes.h"
#include "toolkit/core/filereplace.h"
#include "toolkit/core/text.h"
#include "toolkit/sys/files.h"

std::string SettingsFilePath() {
  // A non-empty KIV7_SETTINGS is taken as the whole file path, unchanged.
  if (const char* path = std::getenv("KIV7_SETTINGS"); path && *path) return path;
  std::filesystem::path base;
  // XDG_CONFIG_HOME counts only when it is absolute. With it unset and HOME=/home/u, the result is
  // /home/u/.config/kiv7/kiv7.ini.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    // With neither variable set, the settings land in the system's temporary folder.
    base = std::filesystem::temp_directory_path();
  }
  return (base / "kiv7" / "kiv7.ini").string();
}

namespace {

// Only the low four bits are used, so callers pass c >> 4 for the high digit and c for the low
// one.
char HexDigit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Escapes a name or value so that it reads back unchanged from a value line. Backslash, CR, LF and
// tab get letter escapes, and other control bytes get \xHH. So does a space at either end, because
// loading trims blanks around names and values.
std::string EncodeSettingsText(std::string_view ansi, bool is_name) {
  std::string escaped;
  escaped.reserve(ansi.size() + 8);
  for (size_t i = 0; i < ansi.size(); ++i) {
    const auto c = static_cast<unsigned char>(ansi[i]);
    const bool at_end = i == 0 || i + 1 == ansi.size();
    bool hex = c < 0x20 || c == 0x7F || c == 0x98 || (c == ' ' && at_end);
    // In a name, '=' would end the name and ']' could close a header, so both are hex. So is a
    // leading '[', ';' or '#', which would make the line a header or a comment. For example, the
    // name "a=b" is written "a\x3Db".
    if (is_name && (c == '=' || c == ']' || (i == 0 && (c == '[' || c == ';' || c == '#')))) hex = true;
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (hex) {
      escaped += "\\x";
      escaped += HexDigit(c >> 4);
      escaped += HexDigit(c);
    } else {
      escaped += static_cast<char>(c);
    }
  }
  // Only ASCII escapes were added, so the conversion maps every other byte.
  return AnsiToUtf8(escaped);
}

// Reverses EncodeSettingsText after converting the text back from UTF-8. A backslash that starts
// no known escape is kept as it stands, and so is a final lone backslash.
AnsiString DecodeSettingsText(std::string_view utf8) {
  const AnsiString text = Utf8ToAnsi(utf8);
  AnsiString plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    const char e = text[i + 1];
    if (e == '\\') {
      plain += '\\';
      ++i;
    } else if (e == 'r') {
      plain += '\r';
      ++i;
    } else if (e == 'n') {
      plain += '\n';
      ++i;
    } else if (e == 't') {
      plain += '\t';
      ++i;
    } else if (e == 'x' && i + 3 < text.size() && HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
      plain += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
      i += 3;
    } else {
      plain += '\\';  // not an escape: a hand-written backslash
    }
  }
  return plain;
}

namespace {

// Section names are key paths whose backslashes separate the keys, so they
// stay literal there; what a header line cannot hold is written "%HH".
std::string EncodeSection(std::string_view ansi) {
  std::string escaped;
  for (size_t i = 0; i < ansi.size(); ++i) {
    const auto c = static_cast<unsigned char>(ansi[i]);
    const bool at_end = i == 0 || i + 1 == ansi.size();
    // '%' itself is escaped so that decoding can tell a literal percent from an escape. For
    // example, a section "a]b" becomes the header text "a%5Db".
    if (c < 0x20 || c == 0x7F || c == 0x98 || c == '%' || c == ']' || c == '[' || (c == ' ' && at_end)) {
      escaped += '%';
      escaped += HexDigit(c >> 4);
      escaped += HexDigit(c);
    } else {
      escaped += char(c);
    }
  }
  return AnsiToUtf8(escaped);
}

// Any '%' not followed by two hex digits stays literal. Unlike value escapes, the digits may be
// either case.
AnsiString DecodeSection(std::string_view utf8) {
  const AnsiString text = Utf8ToAnsi(utf8);
  AnsiString plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      plain += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// One line of the file as read, with its meaning.
struct IniLine {
  // kOther covers blank lines, comments and anything unparsable. Save keeps them by writing raw
  // back unchanged.
  enum Kind { kOther, kSection, kValue } kind = kOther;
  std::string raw;    // the line as it stands in the file (UTF-8)
  AnsiString name;    // section or value name, decoded
  AnsiString value;   // value, decoded
};

// Section and value names compare without regard to case, through AnsiUpperCase.
bool SameName(const AnsiString& a, const AnsiString& b) { return AnsiUpperCase(a) == AnsiUpperCase(b); }

// A trailing CR is trimmed as well, so lines with CRLF endings parse like LF ones.
AnsiString TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return AnsiString(s.substr(b, e - b));
}

// The whole file as lines; a missing file is an empty store.
class IniFile {
 public:
  // The file is read once, at construction. Later edits change only lines_ until Save.
  explicit IniFile(std::string path) : path_(std::move(path)) { Load(); }

  // Index of the section's header line, or -1.
  int FindSection(const AnsiString& section) const {
    // Takes the first header that matches. A duplicate section further down is never consulted.
    for (size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].kind == IniLine::kSection && SameName(lines_[i].name, section)) return int(i);
    return -1;
  }
  // Whether the section or any section below it exists.
  bool KeyExists(const AnsiString& section) const {
    // The root (empty path) always exists. A parent path such as "A" exists whenever some "[A\B]"
    // header does, even without its own header.
    if (section.empty() || FindSection(section) >= 0) return true;
    const AnsiString prefix = AnsiUpperCase(section) + "\\";
    for (const auto& line : lines_)
      if (line.kind == IniLine::kSection && AnsiUpperCase(line.name).starts_with(prefix)) return true;
    return false;
  }
  // Index of a value line of the section, or -1. Values before any header
  // belong to the root ("").
  int FindValue(const AnsiString& section, const AnsiString& name) const {
    // A missing section gives FindSection -1 and so a start of 0; the next line turns that into
    // "not found" instead of searching the root.
    int start = section.empty() ? 0 : FindSection(section) + 1;
    if (!section.empty() && start == 0) return -1;
    for (size_t i = size_t(start); i < lines_.size(); ++i) {
      if (lines_[i].kind == IniLine::kSection) break;
      if (lines_[i].kind == IniLine::kValue && SameName(lines_[i].name, name)) return int(i);
    }
    return -1;
  }
  std::optional<AnsiString> Value(const AnsiString& section, const AnsiString& name) const {
    const int i = FindValue(section, name);
    if (i < 0) return std::nullopt;
    return lines_[size_t(i)].value;
  }

  void AddSection(const AnsiString& section) {
    if (section.empty() || FindSection(section) >= 0) return;
    // A blank line separates a new header from a preceding section or value, but not from a
    // trailing blank or comment. The header is always appended at the end of the file.
    if (!lines_.empty() && lines_.back().kind != IniLine::kOther) lines_.push_back(IniLine{});
    IniLine header;
    header.kind = IniLine::kSection;
    header.name = section;
    header.raw = "[" + EncodeSection(section) + "]";
    lines_.push_back(std::move(header));
  }
  void SetValue(const AnsiString& section, const AnsiString& name, const AnsiString& value) {
    IniLine line;
    line.kind = IniLine::kValue;
    line.name = name;
    line.value = value;
    line.raw = EncodeSettingsText(name, true) + "=" + EncodeSettingsText(value, false);
    // An existing value is replaced in place, keeping its position among the other lines.
    if (const int i = FindValue(section, name); i >= 0) {
      lines_[size_t(i)] = std::move(line);
      return;
    }
    AddSection(section);
    // After the section's last value line, before trailing blanks and comments.
    size_t at = section.empty() ? 0 : size_t(FindSection(section)) + 1;
    size_t insert = at;
    for (size_t i = at; i < lines_.size() && lines_[i].kind != IniLine::kSection; ++i)
      if (lines_[i].kind == IniLine::kValue) insert = i + 1;
    lines_.insert(lines_.begin() + std::ptrdiff_t(insert), std::move(line));
  }
  bool RemoveValue(const AnsiString& section, const AnsiString& name) {
    const int i = FindValue(section, name);
    if (i < 0) return false;
    lines_.erase(lines_.begin() + i);
    return true;
  }

  // Writes the file through a temporary one; false on any failure.
  bool Save() const {
    // OwnLinkTarget must accept both the folder and the file, or nothing is written.
    if (!Trusted()) return false;
    std::error_code ec;
    const std::filesystem::path path(path_);
    // A failure to create the folder is ignored here, since the open that follows fails in that
    // case anyway.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    TFileReplacement file;
    if (file.Open(path_) != 0) return false;
    // Each raw line gets "\n". Unchanged lines read from a CRLF file still hold their '\r', so
    // their endings are kept.
    for (const auto& line : lines_) {
      if (std::fwrite(line.raw.data(), 1, line.raw.size(), file.File()) != line.raw.size() ||
          std::fputc('\n', file.File()) == EOF)
        return false;
    }
    // Per the file replacement's own interface, nothing reaches path_ unless Commit succeeds.
    return file.Commit() == 0;
  }

 private:
  // Whether the file and its folder are reached through no link of another
  // user: the folder made for the settings, linked by another user into a
  // folder of the user's, would have the user's settings written there.
  // Gives the file the name leads to.
  bool Trusted(std::string& target) const {
    // OwnLinkTarget is asked about the folder first and then the file, and any nonzero result
    // refuses. The second call leaves in target the file the name leads to, which Load opens.
    const std::filesystem::path path(path_);
    if (path.has_parent_path() && OwnLinkTarget(path.parent_path().string(), target) != 0) return false;
    return OwnLinkTarget(path_, target) == 0;
  }
  bool Trusted() const {
    std::string target;
    return Trusted(target);
  }

  // Only a regular file is read, opened without waiting: a pipe or a device
  // planted under the name would hold the program up at start. It is read
  // where the links judged lead, never through a link put there since.
  void Load() {
    std::string target;
    if (!Trusted(target)) return;
    // With O_NOFOLLOW, a link put at target after the check makes the open fail, and the store
    // reads as empty. O_NONBLOCK keeps a FIFO from blocking the open.
    const TFileDescriptor file(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (file.Get() < 0 || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::string bytes;
    char chunk[4096];
    // Reads to end of file and retries on EINTR. Any other read error leaves lines_ empty, since
    // parsing happens only after the whole file has been read.
    for (ssize_t n; (n = ::read(file.Get(), chunk, sizeof chunk)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;
      bytes.append(chunk, size_t(n));
    }
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
      IniLine parsed;
      // raw keeps the line exactly as read, including a '\r'.
      parsed.raw = line;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const AnsiString trimmed = TrimBlanks(line);
      if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') {
        // blank or comment
      } else if (trimmed[0] == '[' && trimmed.back() == ']') {
        parsed.kind = IniLine::kSection;
        // Leading backslashes are dropped from section names, so "[\Ports]" and "[Ports]" name the
        // same key, matching what ResolveKey produces.
        parsed.name = DecodeSection(TrimBlanks(std::string_view(trimmed).substr(1, trimmed.size() - 2)));
        while (!parsed.name.empty() && parsed.name[0] == '\\') parsed.name.erase(0, 1);
      } else if (const size_t eq = trimmed.find('='); eq != std::string::npos) {
        parsed.kind = IniLine::kValue;
        // Name and value are trimmed before decoding, so blanks kept by \x20 escapes survive. Only
        // the first '=' splits the line, so the value may contain '='.
        parsed.name = DecodeSettingsText(TrimBlanks(std::string_view(trimmed).substr(0, eq)));
        parsed.value = DecodeSettingsText(TrimBlanks(std::string_view(trimmed).substr(eq + 1)));
      }
      lines_.push_back(std::move(parsed));
    }
  }

  std::string path_;
  std::vector<IniLine> lines_;
};

// These build the messages of the ERegistryException that the TRegistry write and read calls
// throw.
AnsiString InvalidType(const AnsiString& name) { return "Invalid data type for '" + name + "'"; }
AnsiString FailedToSet(const AnsiString& name) { return "Failed to set data for '" + name + "'"; }

}  // namespace

// An empty file_path_ means the default path, looked up again on each call.
std::string TRegistry::FilePath() const { return file_path_.empty() ? SettingsFilePath() : file_path_; }

// A key starting with a backslash is absolute; any other key is relative to current_path_, and an
// empty key means current_path_ itself.
AnsiString TRegistry::ResolveKey(const AnsiString& key) const {
  AnsiString path;
  if (!key.empty() && key[0] == '\\') {
    path = key;
  } else if (key.empty()) {
    path = current_path_;
  } else {
    path = current_path_.empty() ? key : current_path_ + "\\" + key;
  }
  // One backslash between parts, none at either end.
  AnsiString clean;
  // Example: current "A" and key "B\\C\" give "A\B\\C\", which becomes "A\B\C". The absolute key
  // "\X" becomes "X".
  for (char c : path) {
    if (c == '\\' && (clean.empty() || clean.back() == '\\')) continue;
    clean += c;
  }
  while (!clean.empty() && clean.back() == '\\') clean.pop_back();
  return clean;
}

bool TRegistry::OpenKey(const AnsiString& key, bool can_create) {
  const AnsiString path = ResolveKey(key);
  IniFile file(FilePath());
  // Only a missing key is written. Opening an existing key, or a parent of one, leaves the file
  // untouched.
  if (!file.KeyExists(path)) {
    if (!can_create) return false;
    file.AddSection(path);
    // When the save fails, current_path_ keeps its previous value.
    if (!file.Save()) return false;
  }
  current_path_ = path;
  return true;
}

void TRegistry::CloseKey() { current_path_.clear(); }

bool TRegistry::KeyExists(const AnsiString& key) const { return IniFile(FilePath()).KeyExists(ResolveKey(key)); }

AnsiString TRegistry::ReadString(const AnsiString& name) const {
  // A missing value reads as an empty string, not as an error.
  return IniFile(FilePath()).Value(current_path_, name).value_or(AnsiString());
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value) {
  IniFile file(FilePath());
  file.SetValue(current_path_, name, value);
  // The file is written on every call. A save failure throws, and the change is lost.
  if (!file.Save()) throw ERegistryException(FailedToSet(name));
}

int TRegistry::ReadInteger(const AnsiString& name) const {
  const auto value = IniFile(FilePath()).Value(current_path_, name);
  if (!value || value->empty()) throw ERegistryException(InvalidType(name));
  errno = 0;
  char* end = nullptr;
  // Parses in base 10, through long long, so that out-of-range text can be rejected. Example:
  // "12x" stops at 'x', and "3000000000" exceeds INT_MAX; both throw. A leading space is rejected
  // explicitly, because strtoll would skip it.
  const long long n = std::strtoll(value->c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || n < INT_MIN || n > INT_MAX || (*value)[0] == ' ')
    throw ERegistryException(InvalidType(name));
  return int(n);
}

void TRegistry::WriteInteger(const AnsiString& name, int value) { WriteString(name, std::to_string(value)); }

bool TRegistry::ValueExists(const AnsiString& name) const {
  return IniFile(FilePath()).Value(current_path_, name).has_value();
}

bool TRegistry::DeleteValue(const AnsiString& name) {
  IniFile file(FilePath());
  if (!file.RemoveValue(current_path_, name)) return false;
  // A value that was not there returns false without writing; a failed save throws.
  if (!file.Save()) throw ERegistryException("Unable to delete value '" + name + "'");
  return true;
}

// ---- TRegistryIniFile ---------------------------------------------------------

TRegistryIniFile::TRegistryIniFile(AnsiString root, std::string file_path)
    : root_(std::move(root)), file_path_(std::move(file_path)) {}

bool TRegistryIniFile::Open(TRegistry& reg, const AnsiString& section, bool can_create) const {
  // The key is always absolute, "\root\section". An empty section opens the root itself.
  AnsiString key = "\\" + root_;
  if (!section.empty()) key += "\\" + section;
  return reg.OpenKey(key, can_create);
}

AnsiString TRegistryIniFile::ReadString(const AnsiString& section, const AnsiString& name,
                                        const AnsiString& fallback) const {
  TRegistry reg(file_path_);
  // Reading never creates a key: a missing key or value gives the fallback.
  if (!Open(reg, section, false) || !reg.ValueExists(name)) return fallback;
  return reg.ReadString(name);
}

int TRegistryIniFile::ReadInteger(const AnsiString& section, const AnsiString& name, int fallback) const {
  TRegistry reg(file_path_);
  if (!Open(reg, section, false) || !reg.ValueExists(name)) return fallback;
  // Text that is not a valid int also gives the fallback instead of throwing.
  try {
    return reg.ReadInteger(name);
  } catch (const ERegistryException&) {
    return fallback;
  }
}

bool TRegistryIniFile::ReadBool(const AnsiString& section, const AnsiString& name, bool fallback) const {
  // Any non-zero integer reads as true. Text that is not an int gives the fallback.
  return ReadInteger(section, name, fallback ? 1 : 0) != 0;
}

void TRegistryIniFile::WriteString(const AnsiString& section, const AnsiString& name, const AnsiString& value) {
  TRegistry reg(file_path_);
  // Writing creates the key when it is missing; a failure throws naming root and section.
  if (!Open(reg, section, true)) throw ERegistryException("Failed to create key " + root_ + "\\" + section);
  reg.WriteString(name, value);
}

void TRegistryIniFile::WriteInteger(const AnsiString& section, const AnsiString& name, int value) {
  WriteString(section, name, std::to_string(value));
}

void TRegistryIniFile::WriteBool(const AnsiString& section, const AnsiString& name, bool value) {
  WriteInteger(section, name, value ? 1 : 0);
}
