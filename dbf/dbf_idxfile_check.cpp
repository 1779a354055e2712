// TIndexFile: the integrity check. Each tag's tree is walked and its
// entries compared with the keys the records give.

#include "dbf/dbf_idxfile.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbf/dbf_idxfile_impl.h"
#include "toolkit/core/binary.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/scope.h"
#include "toolkit/core/text.h"
#include "toolkit/sys/files.h"

// ---- the rules of a tag's entries ------------------------------------------------------

// What a walk of a tag in key order checks of each entry, and then of the
// whole: the check and a full walk of a tag go by it.
class TIndexFile::TEntryRule {
 public:
  // A table of records records, every one of which an ordinary tag keys
  // (0 for an index file read without its table: no record is checked).
  TEntryRule(const TIndexFile& file, int64_t records)
      : file_(file), records_(records), required_(file.UniqueMode() == 0 ? records : 0),
        seen_(size_t(std::max<int64_t>(records, 0)) + 1, false) {}

  // An entry out of the tag's order: the key of record previous_recno
  // (none for the first entry) stands before key.
  std::optional<std::string> Order(const uint8_t* previous, int64_t previous_recno, const uint8_t* key) const {
    if (previous == nullptr || file_.CompareKeys(previous, key) <= 0) return std::nullopt;
    return "the key of record " + std::to_string(previous_recno) + " stands before a smaller key";
  }
  // The entry names a record the table lacks or one met before.
  std::optional<std::string> Record(int64_t recno) {
    if (recno < 1 || recno > records_)
      return "a key names record " + std::to_string(recno) + ", but the table has " + std::to_string(records_);
    if (seen_[size_t(recno)]) return "record " + std::to_string(recno) + " has two keys";
    seen_[size_t(recno)] = true;
    return std::nullopt;
  }
  // The records the entries may name.
  int64_t Records() const { return records_; }
  // The table has more records now (appended beside a walk); keys of
  // theirs are in order, keys they lack are not missing.
  void SetRecords(int64_t records) {
    records_ = std::max(records_, records);
    seen_.resize(size_t(std::max<int64_t>(records_, 0)) + 1, false);
  }
  static std::string MissingFault(int64_t recno) {
    return "record " + std::to_string(recno) + " is missing from the tag";
  }
  // After the last entry: the first record an ordinary tag lacks.
  std::optional<std::string> Missing() const {
    for (int64_t n = 1; n <= required_; ++n)
      if (!seen_[size_t(n)]) return MissingFault(n);
    return std::nullopt;
  }
  static std::string SeparatorFault(int i, int64_t page) {
    return "the separator " + std::to_string(i) + " of the node at page " + std::to_string(page) +
           " is not the last key of the node it leads to";
  }

 private:
  const TIndexFile& file_;
  int64_t records_;
  int64_t required_;
  std::vector<bool> seen_;
};

// ---- a full walk of a tag ----------------------------------------------------------------

std::vector<int64_t> TIndexFile::RecordOrder() {
  std::vector<int64_t> order;
  if (Current() == nullptr) return order;
  // A range walks a part: only the entries' own rules hold there.
  const bool whole = !RangeActive();
  // Every change holds the header's lock: under it shared, the walk reads
  // one state of the tree, from its root as it is now.
  const bool lock = NeedLocks() && !header_held_ && change_depth_ == 0;
  if (lock && !LockSectionShared(0, kPageSize, true)) throw EDbfError(STRING_RECORD_LOCKED);
  TScopeExit unlock([this, lock] {
    if (lock) UnlockSection(0, kPageSize);
  });
  Resync(false);
  TEntryRule rule(*this, dbf_file_ != nullptr ? dbf_file_->RecordCount() : 0);
  const size_t key_length = size_t(KeyLength());
  // The key before the current one: in the same leaf, or the last key of
  // the leaf before, kept as the leaf's buffer gets the next node.
  std::vector<uint8_t> last_of_leaf;
  int64_t previous_recno = -1;
  GotoBof();
  while (Next()) {
    const TIndexPage* leaf = Leaf();
    const int at = leaf->EntryNo();
    const uint8_t* key = leaf->KeyAt(at);
    const int64_t recno = leaf->RecNoAt(at);
    const uint8_t* previous = at > leaf->LowIndex() ? leaf->KeyAt(at - 1)
                              : previous_recno >= 0 ? last_of_leaf.data()
                                                    : nullptr;
    if (auto fault = rule.Order(previous, previous_recno, key)) TagFault(*fault);
    previous_recno = recno;
    if (dbf_file_ != nullptr) {
      // A record appended beside the walk has its key before the count seen
      // at its start: the file is asked again then.
      if (recno > rule.Records()) rule.SetRecords(dbf_file_->RecordCount());
      if (auto fault = rule.Record(recno)) TagFault(*fault);
    }
    order.push_back(recno);
    if (at == leaf->HighIndex()) last_of_leaf.assign(key, key + key_length);
    // The last key of a leaf is the separator of the nearest node above
    // whose entry is not its trailing pointer.
    if (whole && at == leaf->KeyCount() - 1) {
      const TIndexPage* above = leaf->Parent();
      while (above != nullptr && above->EntryNo() >= above->KeyCount()) above = above->Parent();
      if (above != nullptr && std::memcmp(above->KeyAt(above->EntryNo()), key, key_length) != 0)
        TagFault(TEntryRule::SeparatorFault(above->EntryNo(), above->PageNo()));
    }
  }
  if (whole && dbf_file_ != nullptr)
    if (auto fault = rule.Missing()) TagFault(*fault);
  return order;
}

// ---- integrity check ------------------------------------------------------------------

// What the walk of one tag gathers: its leaf entries in tree order and the
// faults of the tree itself.
struct TIndexFile::TagWalk {
  std::vector<uint8_t> keys;  // key length bytes per entry
  std::vector<int64_t> recnos;
  std::vector<std::string> faults;
  std::unordered_map<int64_t, bool> visited;
  std::vector<std::unique_ptr<TIndexPage>> levels;
  std::vector<uint8_t> last;  // the last key of the subtree walked last
  int leaf_depth = -1;
  int64_t file_size = 0;
};

void TIndexFile::WalkForCheck(int64_t page, int depth, TagWalk& walk) {
  walk.last.clear();
  const auto node_page = [this, &walk](int64_t n) { return NodeInFile(n, walk.file_size); };
  if (!node_page(page)) {
    walk.faults.push_back("a node pointer names page " + std::to_string(page) + ", outside the file's nodes");
    return;
  }
  if (depth >= kMaxDepth || !walk.visited.emplace(page, true).second) {
    walk.faults.push_back("the node at page " + std::to_string(page) + " is reached twice");
    return;
  }
  if (walk.levels.size() <= size_t(depth)) walk.levels.push_back(NewPage(nullptr));
  TIndexPage& node = *walk.levels[size_t(depth)];
  if (!ReadNode(page, node.buffer_.data())) {
    walk.faults.push_back("the node at page " + std::to_string(page) + " cannot be read");
    return;
  }
  // The node's own bytes by the rule every reader goes by.
  if (auto fault = node.Fault(page, node_page)) {
    walk.faults.push_back(*fault);
    return;
  }
  const int count = node.KeyCount();
  const size_t key_length = size_t(KeyLength());
  if (!node.DetectInterior()) {
    if (walk.leaf_depth < 0) walk.leaf_depth = depth;
    if (walk.leaf_depth != depth)
      walk.faults.push_back("the leaf at page " + std::to_string(page) + " lies at another depth than the first leaf");
    for (int i = 0; i < count; ++i) {
      walk.keys.insert(walk.keys.end(), node.KeyAt(i), node.KeyAt(i) + key_length);
      walk.recnos.push_back(node.RecNoAt(i));
    }
    if (count > 0) walk.last.assign(node.KeyAt(count - 1), node.KeyAt(count - 1) + key_length);
    return;
  }
  // The node's bytes are needed after the walks below reuse the level's buffer.
  const std::vector<uint8_t> bytes = node.buffer_;
  for (int i = 0; i <= count; ++i) {
    TIndexPage& here = *walk.levels[size_t(depth)];
    here.buffer_ = bytes;
    const int64_t lower = here.LowerPageAt(i);
    std::vector<uint8_t> separator;
    if (i < count) separator.assign(here.KeyAt(i), here.KeyAt(i) + key_length);
    WalkForCheck(lower, depth + 1, walk);
    if (i < count && !walk.last.empty() && walk.last != separator)
      walk.faults.push_back(TEntryRule::SeparatorFault(i, page));
  }
}

void TIndexFile::CheckTag(int position, std::vector<std::string>& faults) {
  selected_ = position;
  Tag& tag = *tags_[size_t(position)];
  const std::string where =
      ExtractFileName(FileName()) + (mdx_ ? " tag " + AnsiToUtf8(Trim(TagName(position))) : std::string()) + ": ";
  const size_t first_fault = faults.size();
  const auto fault = [&](const std::string& text) { faults.push_back(where + text); };
  TagWalk walk;
  walk.file_size = NodeFileSize();
  const int64_t root = RootPage();
  if (root > 0) WalkForCheck(root, 0, walk);
  for (const std::string& f : walk.faults) fault(f);

  const size_t key_length = size_t(KeyLength());
  const size_t entries = walk.recnos.size();
  const auto key_of = [&](size_t i) { return walk.keys.data() + i * key_length; };
  const int64_t count = dbf_file_ != nullptr ? dbf_file_->RecordCount() : 0;
  TEntryRule rule(*this, count);
  bool ordered = true;
  for (size_t i = 1; i < entries && ordered; ++i) {
    if (auto f = rule.Order(key_of(i - 1), walk.recnos[i - 1], key_of(i))) {
      fault(*f);
      ordered = false;
    }
  }
  if (dbf_file_ == nullptr) return;
  // Where each record's entry stands (-1: none yet).
  std::vector<int64_t> entry_of(size_t(std::max<int64_t>(count, 0)) + 1, -1);
  for (size_t i = 0; i < entries; ++i) {
    if (auto f = rule.Record(walk.recnos[i]))
      fault(*f);
    else
      entry_of[size_t(walk.recnos[i])] = int64_t(i);
  }
  const auto has_key = [&](const uint8_t* key) {
    if (!ordered) return false;
    size_t low = 0, high = entries;
    while (low < high) {
      const size_t mid = low + (high - low) / 2;
      if (CompareKeys(key_of(mid), key) < 0) low = mid + 1;
      else high = mid;
    }
    return low < entries && CompareKeys(key_of(low), key) == 0;
  };
  const int64_t record_size = std::max(dbf_file_->RecordSize(), 1);
  const int64_t batch = std::max<int64_t>(1, (int64_t(1) << 16) / record_size);
  std::vector<uint8_t> records(size_t(record_size * batch));
  uint8_t key[kMaxKeyLength];
  for (int64_t first = 1; first <= count; first += batch) {
    const int64_t want = std::min(batch, count - first + 1);
    const int64_t got =
        dbf_file_->ReadBlock(records.data(), want * record_size, dbf_file_->RecordOffset(first)) / record_size;
    for (int64_t i = 0; i < got; ++i) {
      const uint8_t* record = records.data() + i * record_size;
      const int64_t n = first + i;
      const int64_t at = entry_of[size_t(n)];
      // Deleted records keep their keys in ordinary and unique tags only.
      if (record[0] == '*' && tag.unique == 2) {
        if (at >= 0) fault("a key names record " + std::to_string(n) + ", which is deleted");
        continue;
      }
      BuildKey(record, key);
      if (at >= 0) {
        if (CompareKeys(key_of(size_t(at)), key) != 0) fault("the key of record " + std::to_string(n) + " is not the record's");
      } else if (tag.unique == 0 || !has_key(key)) {
        // A unique tag keeps one record of a key.
        fault(TEntryRule::MissingFault(n));
      }
    }
    if (got < want) break;
  }
  // A tag gone wrong shows much the same fault over and over.
  constexpr size_t kShown = 20;
  if (faults.size() - first_fault > kShown) {
    const size_t more = faults.size() - first_fault - kShown;
    faults.resize(first_fault + kShown);
    fault("and " + std::to_string(more) + " more faults");
  }
}

void TIndexFile::CheckIntegrity(std::vector<std::string>& faults) {
  if (!Active() || unusable_) return;
  // Pages past the count are harmless (a creation cut short before the
  // header took its tag); a count far past the file names pages nobody wrote.
  if (auto fault = HeaderFault()) faults.push_back(ExtractFileName(FileName()) + ": " + *fault);
  TScopedValue<int> keep(selected_);
  for (int i = 0; i < TagCount(); ++i) CheckTag(i, faults);
}
