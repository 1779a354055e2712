// TDbfFile: pack. The table and its memo file are written anew without
// the records marked deleted, under free names, and renamed over the old
// ones only when complete.

#include "dbf/dbf_dbffile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dbf/dbf_common.h"
#include "dbf/dbf_dbffile_impl.h"
#include "dbf/dbf_idxfile.h"
#include "dbf/dbf_packmark.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/filereplace.h"
#include "toolkit/core/text.h"
#include "toolkit/sys/files.h"

namespace {

// Names taken one after another while a pack chooses its own: someone is
// racing it, and it gives up rather than run on.
constexpr int kMaxNameTries = 100;

// 0 unless the folder's sticky bit keeps this process from putting another
// file in place of file (and from removing the names it made beside it);
// else the reason. A sticky folder lets only the owners of a file or of the
// folder replace it, though others may write the file and make new ones
// there. A folder that takes no new file at all is said by the marker's
// creation, which names the file it could not make.
int CannotReplace(const std::string& file) {
  const std::string dir = ExtractFilePath(file).empty() ? std::string(".") : ExtractFilePath(file);
  struct stat dir_st, st;
  if (::stat(dir.c_str(), &dir_st) != 0 || ::stat(file.c_str(), &st) != 0) return errno;
  const uid_t me = ::geteuid();
  if ((dir_st.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && dir_st.st_uid != me) return EPERM;
  return 0;
}

[[noreturn]] void CannotReplaceError(const std::string& file, int err) {
  throw EDbfWriteError(Format(STRING_PACK_CANNOT_REPLACE, {Utf8ToAnsi(file), Utf8ToAnsi(std::strerror(err))}));
}

// Gives the file made to replace original (open as fd) the original's
// owner (where the process may), group and permission bits.
void KeepOwnerAndModeOf(const std::string& original, int fd) {
  struct stat st;
  if (::stat(original.c_str(), &st) == 0) KeepOwnerAndMode(fd, st.st_uid, st.st_gid, st.st_mode);
}

// The new files of a pack, made under the names its marker gives before
// anything is written to them.
struct TNewFiles {
  int table = -1;
  int memo = -1;
  TNewFiles() = default;
  TNewFiles(const TNewFiles&) = delete;
  TNewFiles& operator=(const TNewFiles&) = delete;
  ~TNewFiles() { Close(); }
  void Close() {
    if (table >= 0) ::close(table);
    if (memo >= 0) ::close(memo);
    table = memo = -1;
  }
};

// Makes the new files as new names, never through a link another user left
// under one, and the old memo file's second name, which keeps it reachable
// after the new one replaced it, so that a table that cannot follow gets its
// own back (files.keep is cleared when the file system has no second names).
// False, with nothing left and the marker removed, when a name was taken
// since it was chosen; any other refusal is raised with the file and the
// reason.
bool MakeNewFiles(TPackFiles& files, bool memo, TPackMarker& marker, TNewFiles* made) {
  const auto undo = [&] {
    const int err = errno;
    if (made->table >= 0) ::unlink(files.fresh.c_str());
    if (made->memo >= 0) ::unlink(files.fresh_memo.c_str());
    made->Close();
    marker.Remove();
    errno = err;
  };
  const auto make = [&](const std::string& name, int* fd) {
    *fd = CreateNewFileNoFollow(name, 0600);
    if (*fd >= 0) return true;
    undo();
    if (errno == EEXIST) return false;
    throw EDbfWriteError(Format(STRING_PACK_CANNOT_CREATE, {Utf8ToAnsi(name), Utf8ToAnsi(std::strerror(errno))}));
  };
  if (!make(files.fresh, &made->table) || (memo && !make(files.fresh_memo, &made->memo))) return false;
  // A file system without second names packs without one.
  if (memo && !files.keep.empty() && ::link(files.memo.c_str(), files.keep.c_str()) != 0) {
    if (errno == EEXIST) {
      undo();
      return false;
    }
    files.keep.clear();
  }
  return true;
}

// True when stream writes the file behind fd: a new file replaced by
// another after it was made is not written through.
bool WritesTo(TStream* stream, int fd) {
  const auto* file = dynamic_cast<TFileStream*>(stream);
  struct stat a, b;
  return file && ::fstat(file->Handle(), &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

// ---- Pack ----------------------------------------------------------------------------------

void TDbfFile::RebuildTableFile() {
  if (RecordSize() <= 0) return;
  // The pack works on files beside the table: a table kept in memory has
  // none, and its new files would land in the current folder.
  if (Mode() == pmMemoryCreate || Mode() == pmMemoryOpen) throw EDbfError(STRING_PACK_IN_MEMORY);
  // The temporary exclusive access ends on every way out.
  TExclusiveMode exclusive(this);
  RequireExclusive();
  const bool memo = HasMemoFields();
  CheckPackable(memo);
  // From the marker on every stop, however abrupt, is finished or undone by
  // the next open of the table (see dbf_packmark.cpp). A name another
  // process takes between its choice and its making sends the pack to the
  // next free one.
  TPackFiles files;
  TPackMarker marker;
  TNewFiles made;
  for (int tries = 0;; ++tries) {
    files = ChoosePackFiles(memo);
    marker.Create(files);
    if (MakeNewFiles(files, memo, marker, &made)) break;
    if (tries == kMaxNameTries)
      throw EDbfWriteError(
          Format(STRING_PACK_CANNOT_CREATE, {Utf8ToAnsi(files.fresh), Utf8ToAnsi(std::strerror(EEXIST))}));
  }
  WritePackedFiles(files, marker, memo, made.table, made.memo);
  made.Close();
  ReplaceWithPackedFiles(files, marker, memo);
}

void TDbfFile::CheckPackable(bool memo) const {
  // The record numbers of index entries are all wrong after a pack: every
  // index file must be able to rebuild its keys, and a production index file
  // linked in the header must be one of them (else it would go stale unseen).
  bool production_open = mdx_file_name_.empty();
  for (const auto& index : index_files_) {
    const std::string name = index->RekeyFileName();
    if (name.empty()) throw EDbfError(STRING_PACK_INDEX_FILES);
    if (name == mdx_file_name_) production_open = true;
  }
  if (!production_open) throw EDbfError(STRING_PACK_INDEX_FILES);
  // Without its memo file the table's memo references cannot be carried over;
  // packing would wipe them all.
  if (memo && !memo_file_exists_) throw EDbfError(Format(STRING_FILE_NOT_FOUND, {Utf8ToAnsi(memo_file_name_)}));
}

TPackFiles TDbfFile::ChoosePackFiles(bool memo) const {
  int counter = 0;
  std::string new_name, new_memo_name;
  struct stat st;
  do {
    new_name = NextFreeFileName(FileName(), &counter);
    new_memo_name = ChangeFileExt(new_name, MemoExtension());
  } while (memo && ::lstat(new_memo_name.c_str(), &st) == 0);
  TPackFiles files{FileName(), new_name, {}, {}, {}};
  if (memo) {
    files.memo = memo_file_name_;
    files.fresh_memo = new_memo_name;
    int keep_counter = 0;
    do {
      files.keep = NextFreeFileName(memo_file_name_, &keep_counter);
    } while (files.keep == new_memo_name);
  }
  // Renames that would be refused at the end are said at once, with their
  // reason, before anything is made: the memo file's second name could not
  // even be removed again.
  if (const int err = CannotReplace(FileName())) CannotReplaceError(FileName(), err);
  if (memo)
    if (const int err = CannotReplace(memo_file_name_)) CannotReplaceError(memo_file_name_, err);
  return files;
}

void TDbfFile::WritePackedFiles(TPackFiles& files, TPackMarker& marker, bool memo, int made_table, int made_memo) {
  auto fresh = std::make_unique<TDbfFile>();
  TScopeFail undone([&] {
    fresh.reset();
    DeleteFile(files.fresh);
    if (memo) DeleteFile(files.fresh_memo);
    if (!files.keep.empty()) DeleteFile(files.keep);
    marker.Remove();
  });
  fresh->SetFileName(files.fresh);
  fresh->SetMode(pmExclusiveCreate);
  fresh->SetAutoCreate(true);
  fresh->SetUseFloatFields(use_float_fields_);
  fresh->SetDateTimeHandling(date_time_handling_);
  fresh->SetDbfVersion(version_);
  fresh->SetLanguageId(language_id_);
  fresh->OnIndexMissing = OnIndexMissing;
  fresh->OpenAndReadHeader();
  const int block_size = memo && memo_file_->BlockSize() > 0 ? memo_file_->BlockSize() : 512;
  fresh->WriteNewHeader(*field_defs_, block_size);
  if (!WritesTo(fresh->Stream(), made_table) || (memo && !WritesTo(fresh->MemoFile()->Stream(), made_memo)))
    throw EDbfWriteError(
        Format(STRING_PACK_CANNOT_CREATE, {Utf8ToAnsi(files.fresh), Utf8ToAnsi(std::strerror(EEXIST))}));
  CarryHeaderOver(*fresh);
  CopyLiveRecords(*fresh, memo);
  fresh->StoreHeader();
  bool failed = fresh->WriteError();
  if (fresh->MemoFile()) {
    fresh->MemoFile()->CloseMemoFile();
    failed = failed || fresh->MemoFile()->WriteError();
  }
  fresh->CloseAll();
  if (failed || fresh->WriteError()) throw EDbfWriteError(STRING_WRITE_ERROR);
  fresh.reset();
  // Who may read and write the table stays as it was.
  KeepOwnerAndModeOf(FileName(), made_table);
  if (memo) KeepOwnerAndModeOf(memo_file_name_, made_memo);
  if (::fsync(made_table) != 0 || (memo && ::fsync(made_memo) != 0)) throw EDbfWriteError(STRING_WRITE_ERROR);
  marker.SetState(psRenaming);
}

void TDbfFile::CarryHeaderOver(TDbfFile& fresh) const {
  // The production index stays linked: its tags are rebuilt after the pack.
  TDbfTableHeader linked = fresh.TableHeader();
  linked.Flags = TableHeader().Flags;
  fresh.SetTableHeader(linked);
  // The autoincrement counters go on where they were, or packing would
  // hand out numbers that kept records still carry.
  if (version_ == kDbfVersionDBase7) {
    for (int i = 0; i < field_defs_->Count(); ++i) {
      if (!HoldsDescriptor(i) || !fresh.HoldsDescriptor(i)) continue;
      TDbfFieldDescriptor carried = fresh.FieldDescriptor(i);
      carried.AutoIncNext = FieldDescriptor(i).AutoIncNext;
      fresh.SetFieldDescriptor(i, carried);
      fresh.FieldDefs().Items(i)->SetAutoIncNext(carried.AutoIncNext);
    }
  }
  // FoxPro's area after the descriptors names the table's database container.
  if (version_ == kDbfVersionFoxPro && fresh.HeaderSize() == HeaderSize())
    TFoxProBacklink::DecodeFrom(Header(), HeaderSize()).EncodeTo(fresh.Header(), fresh.HeaderSize());
}

void TDbfFile::CopyLiveRecords(TDbfFile& fresh, bool memo) {
  std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
  std::vector<uint8_t> copy(size_t(fresh.RecordSize()), ' ');
  const size_t copied = std::min(record.size(), copy.size());
  TMemoryStream value;
  const int64_t count = RecordCount();
  int64_t j = 0;
  // The copies go to the new file a run at a time, not a write a record;
  // the file is not the table's until it is complete.
  constexpr size_t kRunBytes = 64 * 1024;
  std::vector<uint8_t> run;
  const auto write_run = [&] {
    if (run.empty()) return;
    const auto records = int64_t(run.size() / copy.size());
    fresh.WriteRecordsAt(j - records + 1, run.data(), records);
    run.clear();
    if (fresh.WriteError()) throw EDbfWriteError(STRING_WRITE_ERROR);
  };
  for (int64_t i = 1; i <= count; ++i) {
    if (ReadRecordAt(i, record.data()) != RecordSize()) throw EDbfError(STRING_INVALID_DBF_FILE);
    if (record[0] == '*') continue;
    std::memcpy(copy.data(), record.data(), copied);
    if (memo) {
      for (int f = 0; f < field_defs_->Count(); ++f) {
        const TDbfFieldDef& def = *field_defs_->Items(f);
        if (!def.IsBlob()) continue;
        int64_t block = 0;
        const int64_t old_block = MemoBlock(def, record.data());
        if (old_block > 0) {
          // A value that cannot be read stops the pack: carried over
          // blank, it would be lost for good with the old memo file.
          try {
            memo_file_->ReadMemo(old_block, value);
          } catch (const EIntOverflow& e) {
            throw EIntOverflow(Format(STRING_MEMO_FIELD_DAMAGED, {def.FieldName(), i, e.Message()}));
          } catch (const EDbfError& e) {
            throw EDbfError(Format(STRING_MEMO_FIELD_DAMAGED, {def.FieldName(), i, e.Message()}));
          }
          fresh.MemoFile()->WriteMemo(block, 0, value);
        }
        // A record without a memo keeps a blank reference.
        fresh.SetMemoBlock(*fresh.FieldDefs().Items(f), copy.data(), block);
      }
    }
    run.insert(run.end(), copy.begin(), copy.end());
    ++j;
    if (run.size() >= kRunBytes) write_run();
  }
  write_run();
  fresh.SetHeaderRecordCount(uint32_t(j));
}

void TDbfFile::ReplaceWithPackedFiles(TPackFiles& files, TPackMarker& marker, bool memo) {
  // The new files are complete: they replace the old ones, the memo file
  // first. rename() replaces its target in one step, but the pair cannot be
  // switched at once; the marker says how far it got.
  const std::string table_name = FileName();
  const std::string memo_name = memo_file_name_;
  const std::string& new_name = files.fresh;
  const std::string& new_memo_name = files.fresh_memo;
  // The index files stay open through the reopen below and are then rebuilt
  // from the new records (or, when the table stayed the old one, kept).
  std::vector<std::unique_ptr<TDbfIndexKeys>> indexes = std::move(index_files_);
  index_files_.clear();
  TScopeExit restore([this, &indexes] {
    for (auto& index : indexes) index_files_.push_back(std::move(index));
  });
  CloseAll();
  // The pack's own reopens find the marker held by this process: they pass it by.
  TScopedValue<bool> packing(packing_, true, false);
  const auto discard_new = [&] {
    DeleteFile(new_name);
    if (memo) DeleteFile(new_memo_name);
    if (!files.keep.empty()) DeleteFile(files.keep);
    SyncPath(ExtractFilePath(table_name));
    marker.Remove();
  };
  if (memo && std::rename(new_memo_name.c_str(), memo_name.c_str()) != 0) {
    // Nothing has changed yet.
    const int err = errno;
    discard_new();
    OpenAndReadHeader();
    CannotReplaceError(memo_name, err);
  }
  if (std::rename(new_name.c_str(), table_name.c_str()) != 0) {
    const int err = errno;
    // The old table with the new memo file would read other records' values.
    if (memo && files.keep.empty()) {
      // The old memo file is gone; the marker stays, and an open that can
      // rename the table finishes the pack.
      CannotReplaceError(table_name, err);
    }
    if (memo) {
      marker.SetState(psUndoing);
      if (std::rename(files.keep.c_str(), memo_name.c_str()) != 0) CannotReplaceError(memo_name, errno);
      files.keep.clear();
    }
    discard_new();
    OpenAndReadHeader();
    CannotReplaceError(table_name, err);
  }
  if (!files.keep.empty()) DeleteFile(files.keep);
  // Renames the folder did not take to the disk may be undone by a crash:
  // the marker stays, and the next open that may write the table finishes
  // the pack and rebuilds its tags.
  const std::string folder = ExtractFilePath(table_name).empty() ? std::string(".") : ExtractFilePath(table_name);
  if (!SyncPath(folder)) throw EDbfWriteError(Format(STRING_PACK_NOT_SYNCED, {Utf8ToAnsi(folder)}));
  OpenAndReadHeader();
  bool rebuilt = true;
  for (const auto& index : indexes) {
    index->RekeyAll();
    rebuilt = rebuilt && !index->IndexWriteError();
  }
  if (!rebuilt) {
    // The packed table is in place, its index files as they were: the
    // marker keeps their rebuilding for the next open that may write them.
    marker.SetState(psTagsPending);
    throw EDbfWriteError(STRING_WRITE_INDEX_ERROR);
  }
  marker.Remove();
}
