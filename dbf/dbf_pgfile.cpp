#include "dbf/dbf_pgfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>
#include <utility>

#include "dbf/dbf_common.h"
#include "toolkit/core/classes.h"
#include "toolkit/sys/files.h"
#include "toolkit/sys/locks.h"

namespace {

// Waiting locks retry at this interval until the wait limit.
constexpr int kLockRetryMs = 10;
int g_lock_wait_ms = 10000;

}  // namespace

int TPagedFile::LockWaitMilliseconds() { return g_lock_wait_ms; }
void TPagedFile::SetLockWaitMilliseconds(int ms) { g_lock_wait_ms = std::max(0, ms); }

TPagedFile::TPagedFile() = default;

TPagedFile::~TPagedFile() {
  try {
    CloseStream();
  } catch (...) {
    // A destructor must not throw; an unwritten header shows as the file's
    // state at the next open.
  }
}

void TPagedFile::SetHeaderOffset(int64_t offset) {
  if (offset == header_offset_) return;
  FlushHeader();
  ForgetReadAhead();
  header_offset_ = offset;
}

void TPagedFile::SetRecordSize(int size) {
  if (size == record_size_) return;
  ForgetReadAhead();
  record_size_ = size;
  page_size_ = size;
  count_stale_ = true;
  pages_per_record_ = page_size_ > 0 ? record_size_ / page_size_ : 0;
}

void TPagedFile::SetHeaderSize(int size) {
  if (size == header_size_) return;
  FlushHeader();
  ForgetReadAhead();
  header_size_ = std::max(0, size);
  header_.assign(size_t(header_size_), 0);
  count_stale_ = true;
  ReadHeader();
}

void TPagedFile::SetPageOffsetByHeader(bool value) {
  if (value != page_offset_by_header_) count_stale_ = true;
  page_offset_by_header_ = value;
}

void TPagedFile::SetPageSize(int size) {
  if (size == page_size_) return;
  page_size_ = size;
  count_stale_ = true;
  pages_per_record_ = page_size_ > 0 ? record_size_ / page_size_ : 0;
}

bool TPagedFile::LockSection(int64_t offset, int64_t length, bool wait) {
  return TakeLock(offset, length, wait, true);
}

bool TPagedFile::LockSectionShared(int64_t offset, int64_t length, bool wait) {
  return TakeLock(offset, length, wait, false);
}

bool TPagedFile::SectionLockedElsewhere(int64_t offset, int64_t length) const {
  return fd_ >= 0 && IsRangeLockedElsewhere(fd_, offset, length);
}

bool TPagedFile::TakeLock(int64_t offset, int64_t length, bool wait, bool exclusive) {
  if (fd_ < 0) return true;  // memory streams are private to this process
  int waited = 0;
  for (;;) {
    const TLockResult result = LockBytes(fd_, offset, length, exclusive);
    if (result == TLockResult::Granted) return true;
    if (result != TLockResult::Conflict || !wait || waited >= g_lock_wait_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockRetryMs));
    waited += kLockRetryMs;
  }
}

bool TPagedFile::UnlockSection(int64_t offset, int64_t length) {
  if (fd_ < 0) return true;
  return UnlockBytes(fd_, offset, length);
}

void TPagedFile::ReleaseStream() {
  ForgetReadAhead();
  owned_stream_.reset();
  stream_ = nullptr;
  fd_ = -1;
}

void TPagedFile::CloseStream() {
  if (!active_) return;
  // The stream goes away even when the last header write fails.
  TScopeExit release([this] {
    // A memory table lives in its stream, which therefore outlives a close.
    if (mode_ != pmMemoryCreate && mode_ != pmMemoryOpen) ReleaseStream();
    mode_ = user_mode_;
    active_ = false;
    cached_record_count_ = 0;
  });
  FlushHeader();
}

void TPagedFile::OpenStream() {
  if (active_) return;
  ForgetReadAhead();
  user_mode_ = mode_;
  // An open that fails on any step keeps the mode asked for: left as the
  // create it was turned into, the next open would empty the file. A file
  // the open made and held goes again: an empty file would pass for a
  // damaged one. (One whose share mode was refused is another program's.)
  bool created = false, held = false;
  TScopeFail refused([this, &created, &held] {
    mode_ = user_mode_;
    if (created && held) DeleteFile(file_name_);
  });
  if (mode_ == pmMemoryCreate || mode_ == pmMemoryOpen) {
    if (!stream_) {
      owned_stream_ = std::make_unique<TMemoryStream>();
      stream_ = owned_stream_.get();
      mode_ = pmMemoryCreate;
    }
    fd_ = -1;
    next_offset_ = 0;
    cached_size_ = stream_->Size();
    need_locks_ = false;
    active_ = true;
    return;
  }
  if (!FileExists(file_name_)) {
    if (auto_create_) {
      if (mode_ == pmExclusiveOpen) mode_ = pmExclusiveCreate;
      if (mode_ == pmSharedOpen || mode_ == pmReadOnly) mode_ = pmSharedCreate;
    }
    if (!IsCreatingMode(mode_)) throw Exception(Format(STRING_FILE_NOT_FOUND, {Utf8ToAnsi(file_name_)}));
  }
  // A file made or emptied goes by its own name only: a link in its place
  // (one another user planted in a folder others may write, dangling or
  // naming someone's file) would have the new file made or the old one cut
  // wherever it points.
  const bool write_access = mode_ >= pmExclusiveCreate && mode_ <= pmSharedOpen;
  // An existing file opened to be written follows a link only where the
  // link is the user's own or that of the file it names: another user's
  // link in a shared folder would have the user's writes land in the
  // user's own private table, memo or index file.
  const TLinkUse links = IsCreatingMode(mode_) ? lnRefuse : write_access ? lnOwnLinks : lnFollow;
  struct stat st;
  if (links == lnRefuse && ::lstat(file_name_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    throw EFCreateError(Format(STRING_CREATE_THROUGH_LINK, {Utf8ToAnsi(file_name_)}));
  if (!FileExists(file_name_)) {
    // Only a missing file is created here: an existing one is cut below,
    // after its share mode has been granted, so that creating a table never
    // destroys a file another program holds open.
    TFileStream(file_name_, fmCreate, links);
    created = true;
  }
  const bool deny_write = mode_ == pmExclusiveCreate || mode_ == pmExclusiveOpen;
  auto file = std::make_unique<TFileStream>(file_name_, write_access ? fmOpenReadWrite : fmOpenRead, links);
  if (AcquireShareMode(file->Handle(), write_access, deny_write) != TLockResult::Granted) {
    throw EDbfFileInUse(Format("Cannot open file \"%s\". %s",
                             {file_name_, "The file is in use by another process."}));
  }
  held = true;
  // A file made anew is the user's: another user's file of that name (one
  // planted in a shared folder to be written into and read) is not emptied
  // and written in place, where its owner would keep it and all it gets.
  if (IsCreatingMode(mode_) && !created && (::fstat(file->Handle(), &st) != 0 || st.st_uid != ::geteuid()))
    throw EFCreateError(Format(STRING_CREATE_OVER_OTHERS_FILE, {Utf8ToAnsi(file_name_)}));
  if (IsCreatingMode(mode_)) file->SetSize(0);
  fd_ = file->Handle();
  next_offset_ = 0;
  owned_stream_ = std::move(file);
  stream_ = owned_stream_.get();
  cached_size_ = stream_->Size();
  need_locks_ = IsSharedMode(mode_);
  active_ = true;
}

void TPagedFile::EnterExclusiveMode() {
  if (temp_mode_ != pmNone || !IsSharedMode(mode_)) return;
  // Shared create and open return to shared open; read-only stays read-only.
  temp_mode_ = mode_ == pmReadOnly ? pmReadOnly : pmSharedOpen;
  CloseStream();
  mode_ = pmExclusiveOpen;
  try {
    OpenStream();
  } catch (const EFOpenError&) {
    LeaveExclusiveMode();
  }
}

void TPagedFile::LeaveExclusiveMode() {
  if (temp_mode_ == pmNone) return;
  CloseStream();
  mode_ = temp_mode_;
  temp_mode_ = pmNone;
  OpenStream();
}

int64_t TPagedFile::RecordOffset(int64_t n) const {
  if (n == 0) return 0;
  if (page_offset_by_header_) return header_offset_ + header_size_ + (n - 1) * page_size_;
  return n * page_size_;
}

bool TPagedFile::HeldAlone() const {
  return !need_locks_ && (mode_ == pmExclusiveOpen || mode_ == pmExclusiveCreate);
}

bool TPagedFile::ReadsAhead() const {
  const bool walking_shared = reads_ahead_shared_ && mode_ == pmReadOnly;
  return fd_ >= 0 && temp_mode_ == pmNone && (HeldAlone() || walking_shared) && record_size_ > 0 &&
         record_size_ <= kReadAheadBytes;
}

int TPagedFile::ReadRecordAt(int64_t n, void* buffer) {
  const int64_t offset = RecordOffset(n);
  if (!ReadsAhead()) return int(ReadBlock(buffer, record_size_, offset));
  const int64_t size = record_size_;
  const int64_t last = std::exchange(last_read_at_, offset);
  if (ahead_length_ == 0 || offset < ahead_offset_ || offset + size > ahead_offset_ + ahead_length_) {
    // The pages are kept only where no other program changes the file.
    if (last >= 0 && (offset == last || std::abs(offset - last) >= kReadAheadBytes))
      return int(HeldAlone() ? ReadFar(buffer, size, offset) : ReadBlock(buffer, size, offset));
    WriteHeldBytes();
    // Walking backwards: the new block ends with this record; otherwise it
    // starts with it.
    const int64_t start = offset < last ? std::max<int64_t>(0, offset + size - kReadAheadBytes) : offset;
    ahead_.resize(size_t(kReadAheadBytes));
    ahead_length_ = 0;
    ahead_offset_ = start;
    ahead_length_ = ReadBlock(ahead_.data(), kReadAheadBytes, start);
  }
  const int64_t at = offset - ahead_offset_;
  const int64_t got = std::clamp<int64_t>(ahead_length_ - at, 0, size);
  if (got > 0) std::memcpy(buffer, ahead_.data() + at, size_t(got));
  next_offset_ = offset + got;
  return int(got);
}

int64_t TPagedFile::ReadFar(void* buffer, int64_t length, int64_t offset) {
  auto* into = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < length) {
    const int64_t at = offset + done, page = at / kFarPageBytes, in_page = at - page * kFarPageBytes;
    if (size_t(page) >= far_pages_.size()) far_pages_.resize(size_t(page) + 1);
    FarPage* kept = &far_pages_[size_t(page)];
    // A page that ended with the file then is read again where the file may
    // have grown since.
    if (!kept->bytes || kept->length < std::min(kFarPageBytes, in_page + length - done)) {
      if (!kept->bytes) {
        if (far_pages_held_ >= kFarPagesMost) {
          far_pages_.clear();
          far_pages_held_ = 0;
          far_pages_.resize(size_t(page) + 1);
          kept = &far_pages_[size_t(page)];
        }
        kept->bytes = std::make_unique_for_overwrite<uint8_t[]>(size_t(kFarPageBytes));
        ++far_pages_held_;
      }
      kept->length = std::max<int64_t>(0, ReadBlock(kept->bytes.get(), kFarPageBytes, page * kFarPageBytes));
    }
    const int64_t n = std::min(length - done, kept->length - in_page);
    if (n <= 0) break;
    std::memcpy(into + done, kept->bytes.get() + in_page, size_t(n));
    done += n;
  }
  next_offset_ = offset + done;
  return done;
}

void TPagedFile::WriteIntoFarPages(const void* buffer, int64_t length, int64_t offset) {
  if (far_pages_held_ == 0 || length <= 0) return;
  const auto* from = static_cast<const uint8_t*>(buffer);
  for (int64_t page = offset / kFarPageBytes; page * kFarPageBytes < offset + length; ++page) {
    if (size_t(page) >= far_pages_.size()) break;
    FarPage& kept = far_pages_[size_t(page)];
    if (!kept.bytes) continue;
    const int64_t start = page * kFarPageBytes;
    const int64_t lo = std::max(offset, start), hi = std::min(offset + length, start + kFarPageBytes);
    // A write past the page's end leaves a gap it does not hold: the page
    // goes, to be read again.
    if (lo > start + kept.length) {
      kept.bytes.reset();
      kept.length = 0;
      --far_pages_held_;
      continue;
    }
    std::memcpy(kept.bytes.get() + (lo - start), from + (lo - offset), size_t(hi - lo));
    kept.length = std::max(kept.length, hi - start);
  }
}

void TPagedFile::WriteRecordAt(int64_t n, const void* buffer) { WriteRecordsAt(n, buffer, 1); }

void TPagedFile::BeginHeldWrites() { holding_ = true; }

void TPagedFile::EndHeldWrites() {
  WriteHeldBytes();
  holding_ = false;
}

bool TPagedFile::WriteRecordLater(int64_t n, const void* buffer) {
  const int64_t offset = RecordOffset(n);
  const int64_t size = record_size_;
  if (!holding_ || !ReadsAhead() || offset < ahead_offset_ || offset + size > ahead_offset_ + ahead_length_)
    return false;
  std::memcpy(ahead_.data() + (offset - ahead_offset_), buffer, size_t(size));
  if (held_from_ >= held_to_) {
    held_from_ = offset;
    held_to_ = offset + size;
  } else {
    held_from_ = std::min(held_from_, offset);
    held_to_ = std::max(held_to_, offset + size);
  }
  next_offset_ = offset + size;
  return true;
}

void TPagedFile::WriteHeldBytes() {
  if (held_from_ >= held_to_) return;
  const int64_t from = held_from_;
  const int64_t length = held_to_ - from;
  held_from_ = held_to_ = 0;
  // The records between the held ones are written as the block holds them,
  // which is as the file does: one write instead of one a record.
  if (WriteBlock(ahead_.data() + (from - ahead_offset_), length, from) < length) {
    // The block no longer tells what the file holds.
    ahead_length_ = 0;
  }
}

void TPagedFile::WriteRecordsAt(int64_t n, const void* buffer, int64_t count) {
  WriteBlock(buffer, record_size_ * count, RecordOffset(n));
  if (record_size_ <= 0 || !stream_) return;
  const int64_t position = next_offset_;
  while (cached_size_ < position) {
    cached_size_ += record_size_;
    record_count_ += pages_per_record_;
  }
}

void TPagedFile::StoreHeader() {
  header_modified_ = true;
  if (need_locks_) FlushHeader();
}

void TPagedFile::FlushPages() {}

void TPagedFile::SetFileName(const std::string& name) {
  if (!active_) file_name_ = name;
}

void TPagedFile::SetStream(TStream* stream) {
  if (active_) return;
  owned_stream_.reset();
  stream_ = stream;
}

void TPagedFile::RecountIfStale() {
  if (!count_stale_) return;
  count_stale_ = false;
  if (page_size_ <= 0 || !active_) {
    record_count_ = 0;
    return;
  }
  const int64_t bytes = page_offset_by_header_ ? cached_size_ - header_size_ - header_offset_ : cached_size_;
  record_count_ = std::max<int64_t>(0, bytes / page_size_);
}

int64_t TPagedFile::RecordCount() {
  if (!active_ || page_size_ <= 0) return 0;
  if (need_locks_) {
    const int64_t size = stream_->Size();
    if (size != cached_size_) {
      cached_size_ = size;
      count_stale_ = true;
    }
  }
  RecountIfStale();
  return record_count_;
}

int64_t TPagedFile::KnownRecordCount() {
  if (!active_ || page_size_ <= 0) return 0;
  RecountIfStale();
  return record_count_;
}

void TPagedFile::SetRecordCount(int64_t n) {
  if (!active_ || n < 0 || n == RecordCount()) return;
  ForgetReadAhead();
  cached_size_ = page_offset_by_header_ ? header_offset_ + header_size_ + n * page_size_ : n * page_size_;
  record_count_ = n;
  count_stale_ = false;
  try {
    stream_->SetSize(cached_size_);
  } catch (const EStreamError&) {
    write_error_ = true;
  }
}

bool TPagedFile::RecordExists(int64_t n) {
  if (!need_locks_ || n > cached_record_count_) cached_record_count_ = RecordCount();
  return n >= 0 && n <= cached_record_count_;
}

void TPagedFile::ReadHeader() {
  FlushHeader();
  if (header_size_ <= 0 || !stream_) return;
  // The read stops where the file does: its size need not be asked (a
  // shared file rereads its header before every change).
  int64_t available = 0;
  if (active_)
    available = std::clamp<int64_t>(ReadBlock(header_.data(), header_size_, header_offset_), 0, header_size_);
  std::fill(header_.begin() + available, header_.end(), 0);
}

void TPagedFile::FlushHeader() {
  if (!header_modified_) return;
  header_modified_ = false;
  if (!active_ || header_size_ <= 0) return;
  WriteBlock(header_.data(), header_size_, header_offset_);
  const int64_t position = next_offset_;
  if (position > cached_size_) {
    cached_size_ = position;
    count_stale_ = true;
  }
}

namespace {

// Runs a positioned read or write until length bytes are through, the file
// ends or the system refuses; an interrupted call is repeated.
template <typename Step>
int64_t TransferAt(int64_t length, Step step) {
  int64_t done = 0;
  while (done < length) {
    const ssize_t n = step(done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

// A file's blocks are read and written at their offset in one call each
// (pread/pwrite), without a seek first; a memory stream is positioned.
int64_t TPagedFile::ReadBlock(void* buffer, int64_t length, int64_t offset) {
  if (!stream_ || length <= 0) return 0;
  WriteHeldBytes();
  if (offset > cached_size_) {
    cached_size_ = offset;
    count_stale_ = true;
  }
  int64_t done = 0;
  if (fd_ >= 0) {
    auto* p = static_cast<char*>(buffer);
    done = TransferAt(length, [&](int64_t at) { return ::pread(fd_, p + at, size_t(length - at), off_t(offset + at)); });
  } else {
    stream_->Seek(offset, soFromBeginning);
    done = ReadWithRetry(buffer, length);
  }
  next_offset_ = offset + done;
  return done;
}

int64_t TPagedFile::WriteBlock(const void* buffer, int64_t length, int64_t offset) {
  if (!stream_ || length <= 0) return 0;
  WriteHeldBytes();
  BeforeWrite(offset, length);
  if (offset > cached_size_) {
    cached_size_ = offset;
    count_stale_ = true;
  }
  int64_t written = 0;
  if (fd_ >= 0) {
    const auto* p = static_cast<const char*>(buffer);
    written =
        TransferAt(length, [&](int64_t at) { return ::pwrite(fd_, p + at, size_t(length - at), off_t(offset + at)); });
  } else {
    stream_->Seek(offset, soFromBeginning);
    written = std::max<int64_t>(0, stream_->Write(buffer, length));
  }
  next_offset_ = offset + written;
  if (written < length) write_error_ = true;
  WriteIntoFarPages(buffer, written, offset);
  // What was read ahead stays the file's: the written bytes go into it too.
  const int64_t from = std::max(offset, ahead_offset_);
  const int64_t to = std::min(offset + written, ahead_offset_ + ahead_length_);
  if (from < to) {
    // Held bytes written from the block itself are there already.
    uint8_t* into = ahead_.data() + (from - ahead_offset_);
    const auto* source = static_cast<const uint8_t*>(buffer) + (from - offset);
    if (into != source) std::memcpy(into, source, size_t(to - from));
  }
  return written;
}

int64_t TPagedFile::ReadWithRetry(void* buffer, int64_t length) {
  return std::max<int64_t>(0, stream_->Read(buffer, length));
}

void TPagedFile::WriteByte(uint8_t value) {
  if (!stream_) return;
  if (WriteBlock(&value, 1, next_offset_) != 1) write_error_ = true;
}

int TPagedFile::ReadByte() {
  uint8_t value = 0;
  if (!stream_ || ReadBlock(&value, 1, next_offset_) != 1) return -1;
  return value;
}

bool TPagedFile::LockRecord(int64_t n, bool wait) { return TakeRecordLock(n, wait, true); }

bool TPagedFile::LockRecordShared(int64_t n, bool wait) { return TakeRecordLock(n, wait, false); }

bool TPagedFile::TakeRecordLock(int64_t n, bool wait, bool exclusive) {
  if (!need_locks_) return true;
  const auto lock = [&](int64_t offset, int64_t length) {
    return exclusive ? LockSection(offset, length, wait) : LockSectionShared(offset, length, wait);
  };
  bool locked = false;
  if (virtual_locks_) {
    if (n < 0 || n >= kVirtualLockBase + 1) return false;
    locked = lock(kVirtualLockBase - n, 1);
  } else {
    locked = lock(RecordOffset(n), std::max(1, record_size_));
  }
  if (!locked && wait) throw EDbfError(STRING_RECORD_LOCKED);
  return locked;
}

bool TPagedFile::UnlockRecord(int64_t n) {
  if (!need_locks_) return true;
  if (virtual_locks_) {
    if (n < 0 || n >= kVirtualLockBase + 1) return false;
    return UnlockSection(kVirtualLockBase - n, 1);
  }
  return UnlockSection(RecordOffset(n), std::max(1, record_size_));
}

void TPagedFile::RequireExclusive() const {
  if (IsSharedMode(mode_)) throw EDbfError(STRING_NEED_EXCLUSIVE_ACCESS);
}

void TPagedFile::DeleteFileIfClosed() {
  if (!active_) DeleteFile(file_name_);
}
