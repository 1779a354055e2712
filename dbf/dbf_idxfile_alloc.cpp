// TIndexFile: the page allocator. New nodes take pages from the file
// header's next free page, which is changed under the header lock.

#include "dbf/dbf_idxfile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbf/dbf_idxfile_impl.h"
#include "toolkit/core/binary.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/text.h"
#include "toolkit/sys/files.h"

// ---- page allocation ---------------------------------------------------------------------

void TIndexFile::ReadFileHeader() {
  // Another writer's header is judged whole before anything of it is used,
  // as the open judged the first one.
  if (!pending_tag_ || !mdx_) {
    ReadHeader();
  } else {
    const TMdxTagEntry keep = TagEntry(TagCount() - 1);
    ReadHeader();
    SetTagEntry(TagCount() - 1, keep);
  }
  if (HeaderFault()) Corrupt();
}

template <typename F>
void TIndexFile::ChangeFileHeader(F&& change) {
  // A file being rewritten whole keeps the header it is making: rereading
  // it from the disk would lose the tag entries not written yet.
  const bool locked = NeedLocks() && !rewriting_ && !header_held_;
  if (locked) {
    if (!LockSection(0, kPageSize, true)) throw EDbfError(STRING_RECORD_LOCKED);
    ReadFileHeader();
  }
  TScopeExit unlock([this, locked] {
    if (locked) UnlockSection(0, kPageSize);
  });
  change();
}

void TIndexFile::CountTagPages(int64_t pages) {
  if (!mdx_ || Current() == nullptr) return;
  TIndexTagHeader h = TagHeaderFields();
  h.Pages += uint32_t(pages);
  h.EncodeTo(TagHeader());
  Current()->header_modified = true;
}

int64_t TIndexFile::AllocatePage() {
  int64_t page = 0;
  ChangeFileHeader([&] {
    page = NextFreePage();
    // Never hand out a page the file already holds, whatever the header
    // says: the size is the file's own, not the one known.
    const int64_t size = node_cache_ ? node_cache_->file_size : (known_size_ = Stream()->Size());
    const int64_t in_file = (size + kPageSize - 1) / kPageSize;
    if (TIndexFormat::NextFreePageFault(page, 0, in_file)) Corrupt();
    page = std::max({page, FirstNodePage(), in_file});
    SetNextFreePage(uint32_t(page + PagesPerNode()));
    CountTagPages(PagesPerNode());
    StoreFileHeader();
  });
  return page;
}

void TIndexFile::ReservePagesUpTo(int64_t next) {
  ChangeFileHeader([&] {
    const int64_t taken = next - int64_t(NextFreePage());
    if (taken <= 0) return;
    SetNextFreePage(uint32_t(next));
    CountTagPages(taken);
    StoreFileHeader();
  });
}
