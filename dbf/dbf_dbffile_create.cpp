// TDbfFile: a new table on disk. The table and its memo file are written
// under temporary names beside it and given their names only once whole, so
// that no stop (a kill, a full disk) leaves a table under the name that
// would read as damaged.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "dbf/dbf_common.h"
#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_packmark.h"
#include "toolkit/core/filereplace.h"
#include "toolkit/core/scope.h"
#include "toolkit/core/text.h"
#include "toolkit/sys/files.h"

namespace {

[[noreturn]] void CannotMake(const std::string& name, int err) {
  throw EFCreateError(Format(STRING_CREATE_CANNOT_MAKE, {Utf8ToAnsi(name), Utf8ToAnsi(std::strerror(err))}));
}

// Whether name (a file a create is about to put in place) is there to be
// replaced. A link or another user's file is never taken over (a planted
// one would be written through, or keep its owner and what it is given).
bool ReplacesOwnFile(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) throw EFCreateError(Format(STRING_CREATE_THROUGH_LINK, {Utf8ToAnsi(name)}));
  if (st.st_uid != ::geteuid()) throw EFCreateError(Format(STRING_CREATE_OVER_OTHERS_FILE, {Utf8ToAnsi(name)}));
  return true;
}

// A file made under a temporary name; removed unless it was given its name.
struct TTemporary {
  std::string name;
  int fd = -1;
  TTemporary() = default;
  TTemporary(const TTemporary&) = delete;
  TTemporary& operator=(const TTemporary&) = delete;
  ~TTemporary() {
    if (fd >= 0) ::close(fd);
    if (!name.empty()) ::unlink(name.c_str());
  }
  void Make(const std::string& folder, const std::string& for_name) {
    fd = CreateTemporaryBeside(folder, name);
    if (fd < 0) CannotMake(for_name, errno);
  }
  // Whether the name still leads to the file made (a folder others may
  // write lets them put another file in its place).
  bool Holds(TStream* stream) const {
    const auto* file = dynamic_cast<TFileStream*>(stream);
    struct stat a, b;
    return file && ::fstat(file->Handle(), &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
  }
  // Gives the file its name: over the user's own file there, else only
  // where nothing appeared meanwhile.
  void PutInPlace(const std::string& target, bool replace) {
    if (replace ? ::rename(name.c_str(), target.c_str()) != 0 : ::link(name.c_str(), target.c_str()) != 0)
      CannotMake(target, errno);
    if (!replace) ::unlink(name.c_str());
    name.clear();
  }
};

}  // namespace

std::string CompanionNameTooLong(const std::string& table, const std::string& memo_extension) {
  std::vector<std::string> names = {table, ChangeFileExt(table, ".mdx"), TPackMarker::FileName(table)};
  if (!memo_extension.empty()) names.push_back(ChangeFileExt(table, memo_extension));
  for (const std::string& name : names) {
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 && errno == ENAMETOOLONG) return name;
  }
  return std::string();
}

void TDbfFile::CreateTable(const TDbfFieldDefs& defs, int memo_block_size) {
  const std::string target = FileName();
  CheckNewTable(defs, version_);
  CheckMemoFileFree(target, defs, version_);
  bool memo = false;
  for (int i = 0; i < defs.Count(); ++i) memo = memo || defs.Items(i)->IsBlob();
  const std::string memo_target = ChangeFileExt(target, MemoExtension());
  // A table whose index file, memo file or pack marker could not exist
  // under its name would be made and never packed or indexed again.
  const std::string too_long = CompanionNameTooLong(target, memo ? MemoExtension() : std::string());
  if (!too_long.empty())
    throw EFCreateError(Format(STRING_CREATE_NAME_TOO_LONG, {Utf8ToAnsi(target), Utf8ToAnsi(too_long)}));
  // A table being replaced is held for the while: one another program has
  // open is not replaced under it.
  TPagedFile old;
  const bool replace = ReplacesOwnFile(target);
  if (replace) {
    old.SetFileName(target);
    old.SetMode(pmExclusiveOpen);
    old.OpenStream();
  }
  const bool replace_memo = memo && ReplacesOwnFile(memo_target);
  const std::string folder = ExtractFilePath(target).empty() ? std::string("./") : ExtractFilePath(target);
  RemoveStaleReplacements(folder);
  TTemporary table, memo_file;
  table.Make(folder, target);
  if (memo) memo_file.Make(folder, memo_target);

  {
    // Written as the table's files are, under the temporary names.
    TScopedValue<std::string> memo_name(create_memo_name_, memo_file.name, std::string());
    TScopeExit named([&] { SetFileName(target); });
    SetFileName(table.name);
    SetMode(pmExclusiveCreate);
    TScopeFail closed([&] { CloseAll(); });
    OpenAndReadHeader();
    WriteNewHeader(defs, memo_block_size);
    if (!table.Holds(Stream()) || (memo && !memo_file.Holds(MemoFile()->Stream())))
      CannotMake(target, EEXIST);
    CloseAll();
    if (WriteError() || ::fsync(table.fd) != 0 || (memo && ::fsync(memo_file.fd) != 0))
      throw EDbfWriteError(STRING_WRITE_ERROR);
  }
  // The pair cannot be switched at once. Where no memo file is there, the
  // memo file goes first: a table without it would not open. Over an old
  // memo file the table goes first: the old table would take the new memo
  // file's blocks for its values, the new table refers to none of the old.
  const bool memo_first = memo && !replace_memo;
  if (memo_first) memo_file.PutInPlace(memo_target, false);
  TScopeFail memo_back([&] {
    if (memo_first) ::unlink(memo_target.c_str());
  });
  table.PutInPlace(target, replace);
  if (memo && !memo_first) memo_file.PutInPlace(memo_target, true);
  if (!SyncPath(ExtractFilePath(target))) {
    // Not known to be on the disk: a new table goes again rather than be
    // reported made; a replaced one is already gone.
    if (!replace) ::unlink(target.c_str());
    throw EDbfWriteError(STRING_WRITE_ERROR);
  }
}
