// TIndexFile: the node cache. Nodes read and written through it, the
// nodes a batch keeps in memory until they are written in one go, and
// the copies of upper nodes kept while a change is under way.

#include "dbf/dbf_idxfile.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbf/dbf_idxfile_impl.h"
#include "toolkit/core/binary.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/text.h"
#include "toolkit/sys/files.h"

// ---- node cache ------------------------------------------------------------------------

bool TIndexFile::NodeInFile(int64_t n) {
  if (NodeInFile(n, NodeFileSize())) return true;
  if (node_cache_) return false;
  // The size known may be behind the file (another process appended a
  // node): it is asked again before a page counts as missing.
  known_size_ = Stream()->Size();
  return NodeInFile(n, known_size_);
}

bool TIndexFile::NodeCached(int64_t page) const { return node_cache_ && node_cache_->nodes.contains(page); }

int64_t TIndexFile::NodeFileSize() {
  if (node_cache_) return node_cache_->file_size;
  // Asked once, then kept: the file only grows while it is open (a cut
  // forgets the size), so a node inside the size known is in the file.
  if (known_size_ < 0) known_size_ = Stream()->Size();
  return known_size_;
}

void TIndexFile::WriteCachedNodes(bool pointed_at_first) {
  if (!node_cache_) return;
  ForgetUpperNodes(0, -1);
  NodeCache& cache = *node_cache_;
  // With pointed_at_first: the nodes past the end of the file (nothing on
  // the disk points at them yet), then the nodes the file held, then the
  // tag headers, each pointing only at what went before it.
  std::vector<int64_t> lists[3];
  for (const auto& [page, node] : cache.nodes) {
    if (!node.dirty) continue;
    int list = 0;
    if (pointed_at_first) {
      // A structured binding is captured by a copy of its own (clang takes
      // no binding in a capture list).
      const bool header = std::any_of(tags_.begin(), tags_.end(), [at = page](const auto& tag) {
        return tag->header_page == at;
      });
      list = header ? 2 : page * kPageSize >= cache.disk_size ? 0 : 1;
    }
    lists[list].push_back(page);
  }
  std::vector<int64_t> pages;
  for (auto& list : lists) {
    std::sort(list.begin(), list.end());
    pages.insert(pages.end(), list.begin(), list.end());
  }
  // Nodes on consecutive pages go out in one write.
  const size_t node_size = size_t(NodeSize());
  std::vector<uint8_t> run;
  int64_t run_start = 0;
  const auto write_run = [&] {
    if (run.empty()) return;
    WriteBlock(run.data(), int64_t(run.size()), run_start * kPageSize);
    cache.disk_size = std::max(cache.disk_size, run_start * kPageSize + int64_t(run.size()));
    run.clear();
  };
  for (const int64_t page : pages) {
    if (!run.empty() && page != run_start + int64_t(run.size() / node_size) * PagesPerNode()) write_run();
    if (run.empty()) run_start = page;
    NodeCache::Node& node = cache.nodes[page];
    run.insert(run.end(), node.bytes.begin(), node.bytes.end());
    node.dirty = false;
  }
  write_run();
}

bool TIndexFile::NodeInFile(int64_t n, int64_t file_size) const {
  if (n < FirstNodePage() || n > kMaxPage) return false;
  return (n + PagesPerNode()) * kPageSize <= file_size;
}

bool TIndexFile::ReadNode(int64_t page, uint8_t* buffer) {
  if (!node_cache_) {
    if (const auto kept = upper_nodes_.find(page); kept != upper_nodes_.end()) {
      std::memcpy(buffer, kept->second.data(), kept->second.size());
      return true;
    }
    return ReadBlock(buffer, NodeSize(), page * kPageSize) == NodeSize();
  }
  NodeCache& cache = *node_cache_;
  const size_t size = size_t(NodeSize());
  if (const auto found = cache.nodes.find(page); found != cache.nodes.end()) {
    std::memcpy(buffer, found->second.bytes.data(), size);
    return true;
  }
  const int64_t offset = page * kPageSize;
  if (offset + int64_t(size) > cache.file_size) return ReadBlock(buffer, int64_t(size), offset) == int64_t(size);
  if (batch_held_ && offset + int64_t(size) <= cache.disk_size) {
    // A run of insertions meets the nodes of a tag in no order: the nodes
    // that follow this one on the disk come with it, in one read, and wait
    // in the cache as the disk holds them.
    const int64_t nodes = std::min<int64_t>(kBatchReadAheadNodes, (cache.disk_size - offset) / int64_t(size));
    std::vector<uint8_t> block(size_t(nodes) * size);
    const int64_t got = ReadBlock(block.data(), int64_t(block.size()), offset);
    if (got < int64_t(size)) return false;
    for (int64_t k = 0; k < got / int64_t(size); ++k) {
      const int64_t at_page = page + k * PagesPerNode();
      const uint8_t* bytes = block.data() + size_t(k) * size;
      if (k > 0 && cache.nodes.contains(at_page)) continue;
      KeepJournalPages(at_page, bytes, int64_t(size));
      KeepNode(at_page, bytes, false);
    }
    std::memcpy(buffer, block.data(), size);
    return true;
  }
  // A page the cache has not written yet reads as the gap it still is.
  const int64_t on_disk = std::clamp<int64_t>(cache.disk_size - offset, 0, int64_t(size));
  if (on_disk > 0 && ReadBlock(buffer, on_disk, offset) != on_disk) return false;
  std::fill(buffer + on_disk, buffer + size, uint8_t(0));
  if (on_disk == int64_t(size)) KeepJournalPages(page, buffer, on_disk);
  KeepNode(page, buffer, false);
  return true;
}

void TIndexFile::KeepJournalPages(int64_t page, const uint8_t* bytes, int64_t length) {
  // The bytes a change will write over are those just read: its journal
  // keeps them now instead of reading them again before the write.
  if (!journal_) return;
  for (int64_t at = 0; at + kPageSize <= length; at += kPageSize) {
    const int64_t journal_page = page + at / kPageSize;
    if ((journal_page + 1) * kPageSize > journal_->size || journal_->pages.contains(journal_page)) continue;
    journal_->pages.emplace(journal_page, std::vector<uint8_t>(bytes + at, bytes + at + kPageSize));
  }
}

void TIndexFile::WriteNode(int64_t page, const uint8_t* buffer) {
  // A node goes to a page read from the file or handed out by it: one the
  // file holds or ends at, or one below the next free page.
  assert(page >= FirstNodePage() &&
         (page * kPageSize <= NodeFileSize() || page + PagesPerNode() <= int64_t(NextFreePage())) &&
         "an index node written outside the file");
  if (!node_cache_) {
    WriteNodes(page, buffer, NodeSize());
    return;
  }
  KeepNode(page, buffer, true);
  node_cache_->file_size = std::max(node_cache_->file_size, page * kPageSize + NodeSize());
}

void TIndexFile::KeepNode(int64_t page, const uint8_t* buffer, bool dirty) {
  NodeCache& cache = *node_cache_;
  const size_t size = size_t(NodeSize());
  if (cache.bytes + size > NodeCache::kLimitBytes && !cache.nodes.contains(page)) {
    WriteCachedNodes(batch_held_);
    cache.nodes.clear();
    cache.bytes = 0;
  }
  NodeCache::Node& node = cache.nodes[page];
  if (node.bytes.empty()) cache.bytes += size;
  node.bytes.assign(buffer, buffer + size);
  node.dirty = node.dirty || dirty;
}

void TIndexFile::LockNode(int64_t page) {
  if (!LockSection(page * kPageSize, NodeSize(), true)) throw EDbfError(STRING_RECORD_LOCKED);
}

void TIndexFile::UnlockNode(int64_t page) { UnlockSection(page * kPageSize, NodeSize()); }

void TIndexFile::KeepUpperNode(int64_t page, const uint8_t* bytes) {
  // Only a file nobody else writes: its nodes change only through here.
  if (NeedLocks() || node_cache_) return;
  if (upper_nodes_.size() >= kUpperNodes && !upper_nodes_.contains(page)) upper_nodes_.clear();
  upper_nodes_[page].assign(bytes, bytes + NodeSize());
}

void TIndexFile::ForgetUpperNodes(int64_t page, int64_t length) {
  if (upper_nodes_.empty()) return;
  if (length < 0) {
    upper_nodes_.clear();
    return;
  }
  for (int64_t at = 0; at < length; at += NodeSize()) upper_nodes_.erase(page + at / kPageSize);
}

void TIndexFile::WriteNodes(int64_t page, const uint8_t* bytes, int64_t length) {
  ForgetUpperNodes(page, length);
  if (WriteBlock(bytes, length, page * kPageSize) == length)
    known_size_ = std::max(known_size_, page * kPageSize + length);
}
