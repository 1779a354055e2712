/*
 * Wraps POSIX calls for files and folders and works on path names as plain strings. The name
 * functions split only at the last '/' and the last '.', without touching the disk. ExpandFileName
 * reads nothing from the disk but the current folder. FindFileIgnoringCase tries the exact name
 * first and otherwise falls back to FindFilesIgnoringCase, which scans the folder and compares
 * names by ICU case folding. TFileDescriptor's destructor closes any descriptor it still holds.
 */
#include "toolkit/sys/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <algorithm>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a regular file counts; an empty path is refused before any
  // system call.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& old_path, const std::string& new_path) {
  // The platform's rename refuses an existing target; POSIX rename would
  // replace it silently, so link-then-unlink keeps the refusal atomic.
  if (::link(old_path.c_str(), new_path.c_str()) == 0) return ::unlink(old_path.c_str()) == 0;
  // EEXIST from link means the target exists, which is returned as false without trying rename.
  if (errno == EEXIST) return false;
  // Hard links are not available everywhere (some mounted file systems).
  struct stat st;
  // lstat does not follow links, so even a dangling link at the target counts as existing and is
  // not replaced.
  if (::lstat(new_path.c_str(), &st) == 0) return false;
  return ::rename(old_path.c_str(), new_path.c_str()) == 0;
}

std::string GetCurrentDir() {
  std::vector<char> buf(4096);
  // getcwd fails with ERANGE when the buffer is too short; the buffer doubles until the path fits,
  // and any other error yields "/".
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

std::string ExtractFilePath(const std::string& path) {
  const size_t p = path.rfind(kPathDelim);
  // "/a/b.db" gives "/a/", and "b.db" gives "".
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& path) {
  const size_t p = path.rfind(kPathDelim);
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFileExt(const std::string& path) {
  const std::string name = ExtractFileName(path);
  // Searched in the file part only, so a dot in a folder name is no extension: "/x.d/file" gives
  // "".
  const size_t p = name.rfind('.');
  return p == std::string::npos ? std::string() : name.substr(p);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const std::string name = ExtractFileName(path);
  const size_t p = name.rfind('.');
  const std::string folder = ExtractFilePath(path);
  // "/a/t.old.db" with ".mdx" gives "/a/t.old.mdx"; only the last extension is replaced.
  return folder + (p == std::string::npos ? name : name.substr(0, p)) + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && path.back() == kPathDelim) return path;
  return path + kPathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  std::string result = path;
  while (result.size() > 1 && result.back() == kPathDelim) result.pop_back();
  return result;
}

std::string ExpandFileName(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != kPathDelim) full = IncludeTrailingPathDelimiter(GetCurrentDir()) + full;
  // full is never empty here, because a relative path gains the current folder and a separator.
  const bool trailing = full.back() == kPathDelim;
  std::vector<std::string> parts;
  size_t start = 0;
  // <= makes the loop visit the text after the last separator; "/a/./b/../c" yields the parts a
  // and c, giving "/a/c".
  while (start <= full.size()) {
    size_t end = full.find(kPathDelim, start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    if (part == "..") {
      // A ".." at the root stays at the root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const auto& part : parts) result += kPathDelim + part;
  // When every part cancels out, as in "/..", the result is the root.
  if (result.empty()) return "/";
  if (trailing) result += kPathDelim;
  return result;
}

std::vector<std::string> FindFilesIgnoringCase(const std::string& path) {
  const std::string folder = ExtractFilePath(path);
  const std::string wanted_name = ExtractFileName(path);
  std::vector<std::string> found;
  if (wanted_name.empty()) return found;
  const icu::UnicodeString wanted = icu::UnicodeString::fromUTF8(wanted_name);
  // An empty folder part means the current folder.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const icu::UnicodeString name = icu::UnicodeString::fromUTF8(entry->d_name);
    // FileExists drops folders and other entries that are not regular files even when their names
    // match.
    if (name.caseCompare(wanted, U_FOLD_CASE_DEFAULT) == 0 && FileExists(folder + entry->d_name))
      found.push_back(folder + entry->d_name);
  }
  ::closedir(dir);
  // Name order, so that the answer does not depend on the folder's internal order.
  std::sort(found.begin(), found.end());
  return found;
}

std::string FindFileIgnoringCase(const std::string& path) {
  // The exact name is tried first, which spares the folder scan when it exists.
  if (FileExists(path)) return path;
  // Several spellings may exist; the first in name order is taken.
  const std::vector<std::string> found = FindFilesIgnoringCase(path);
  return found.empty() ? std::string() : found.front();
}

TFileDescriptor::~TFileDescriptor() {
  // -1, from the default constructor or after Release, closes nothing.
  if (fd_ >= 0) ::close(fd_);
}
