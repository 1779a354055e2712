// The on-disk structures of the index files: each field read and written
// through one table of where it lies, and judged as it is read.
#include "dbf/dbf_idxformat.h"

#include <algorithm>
#include <cstring>

#include "toolkit/core/binary.h"

// Judges a next free page against three bounds: not inside the header (first), not above kMaxPage,
// and at most kMaxUnwrittenIndexPages past the file's last page. For an MDX file first is 4, so a
// new file of 4 pages with next free page 4 passes, while 10000 in that file is over 4 + 4096 and
// is refused.
std::optional<std::string> TIndexFormat::NextFreePageFault(int64_t next_free, int64_t first, int64_t file_pages) {
  if (next_free >= first && next_free <= kMaxPage && next_free <= file_pages + kMaxUnwrittenIndexPages)
    return std::nullopt;
  return "the header counts " + std::to_string(next_free) + " pages, the file holds " + std::to_string(file_pages);
}

// ---- the MDX file header ----------------------------------------------------------------

namespace {

// Where the tag table of an MDX header begins (its entry 0 is unused).
constexpr int kTagTableAt = 512;
// Where the table's name lies, and the bytes it may take with its NUL.
constexpr int kMdxTableNameAt = 4;
constexpr size_t kMdxTableNameBytes = 16;
// Ties the name field's end to kTableNameEnd, so TableNameIn reads no byte past the first 20 that
// a caller must supply.
static_assert(kMdxTableNameAt + kMdxTableNameBytes == TMdxFileHeader::kTableNameEnd);

// Byte offsets of the header's little-endian fields. DecodeFields and EncodeFields walk this same
// table, so each field is read and written at one offset.
const TLEFieldAt<TMdxFileHeader> kMdxFileHeaderFields[] = {
    {0, &TMdxFileHeader::Version},
    {1, &TMdxFileHeader::Created},
    {20, &TMdxFileHeader::PagesPerNode},
    {22, &TMdxFileHeader::NodeBytes},
    {24, &TMdxFileHeader::Production},
    {25, &TMdxFileHeader::Slots},
    {26, &TMdxFileHeader::TagEntryLength},
    {28, &TMdxFileHeader::TagCount},
    {31, &TMdxFileHeader::LanguageId},
    {TMdxFileHeader::kNextFreePageAt, &TMdxFileHeader::NextFreePage},
    {44, &TMdxFileHeader::Updated},
    {TMdxFileHeader::kUpdateMarkAt, &TMdxFileHeader::UpdateMarks},
    {529, &TMdxFileHeader::TagTableFlag},
};

}  // namespace

TMdxFileHeader TMdxFileHeader::Fields(const uint8_t* d) {
  TMdxFileHeader h;
  // Keeps all 544 bytes as read, so EncodeTo can restore those the table does not name. d must
  // hold at least kSize bytes.
  std::memcpy(h.Other.data(), d, kSize);
  DecodeFields(kMdxFileHeaderFields, d, h);
  h.TableName = TableNameIn(d);
  return h;
}

std::string TMdxFileHeader::TableNameIn(const uint8_t* d) {
  const char* name = reinterpret_cast<const char*>(d + kMdxTableNameAt);
  // strnlen bounds the read to the 16-byte field, so a name with no NUL comes back as all 16
  // bytes.
  return std::string(name, strnlen(name, kMdxTableNameBytes));
}

// Decodes every field first and then judges them. The value and its fault, if any, go together to
// Judge.
TJudged<TMdxFileHeader> TMdxFileHeader::DecodeFrom(const uint8_t* d, int64_t file_pages) {
  TMdxFileHeader h = Fields(d);
  auto fault = h.Fault(file_pages);
  return TJudged<TMdxFileHeader>::Judge(std::move(h), std::move(fault));
}

std::optional<std::string> TMdxFileHeader::Fault(int64_t file_pages) const {
  if (PagesPerNode != 2 || NodeBytes != 1024)
    return "the header gives nodes of " + std::to_string(NodeBytes) + " bytes on " + std::to_string(PagesPerNode) +
           " pages, not 1024 bytes on 2";
  if (TagCount > TIndexFormat::kMaxTags)
    return "the header counts " + std::to_string(TagCount) + " tags, more than the 47 that fit";
  // dBase 7 entries (version 3) hold a 33-byte name.
  const int shortest = Version == 3 ? 43 : 21;
  // A dBase 7 entry shifts the key type letter from byte 20 to 42, so it needs 43 bytes. A dBase
  // IV entry needs 21 bytes to reach byte 20.
  if (TagEntryLength < shortest || !TagTableFits(TagCount))
    return "its tag table of " + std::to_string(TagCount) + " entries of " + std::to_string(TagEntryLength) +
           " bytes does not fit the header";
  // For MDX the next free page may not fall in the header's 2048 / 512 = 4 pages.
  return TIndexFormat::NextFreePageFault(NextFreePage, TIndexFormat::kMdxHeaderSize / TIndexFormat::kPageSize,
                                         file_pages);
}

bool TMdxFileHeader::TagTableFits(int count) const {
  // The table begins at 512 and its entry 0 is skipped, so count entries end at 512 + length *
  // (count + 1). With 32-byte entries, 47 end at exactly 2048 and 48 would end at 2080. With
  // 43-byte dBase 7 entries at most 34 fit (512 + 43 * 35 = 2017).
  return count <= TIndexFormat::kMaxTags && kTagTableAt + TagEntryLength * (1 + count) <= TIndexFormat::kMdxHeaderSize;
}

void TMdxFileHeader::EncodeTo(uint8_t* d) const {
  // Other is laid down first, so the fields and the name written after it take precedence over the
  // bytes as read.
  std::memcpy(d, Other.data(), kSize);
  EncodeFields(kMdxFileHeaderFields, *this, d);
  // The name is cut to 15 bytes so its NUL lands at byte 19 at the latest, inside the 16-byte
  // field. A 17-character name keeps its first 15.
  const size_t name = std::min<size_t>(TableName.size(), kMdxTableNameBytes - 1);
  std::memcpy(d + kMdxTableNameAt, TableName.data(), name);
  d[kMdxTableNameAt + name] = 0;
}

// ---- the entries of the MDX tag table ----------------------------------------------------

namespace {

// Where a tag entry's fields lie (dBase 7 entries: those after the name 22 on).
constexpr int kEntryNameAt = 4;
// The dBase 7 name runs 33 bytes, and the difference of 22 is the shift EntryShift gives the
// fields after it.
constexpr int kEntryNameBytes = 11;
constexpr int kLongEntryNameBytes = 33;

// The header page at offset 0 comes before the name and is never shifted, unlike the fields in the
// next table.
const TLEFieldAt<TMdxTagEntry> kMdxTagEntryFields[] = {
    {0, &TMdxTagEntry::HeaderPage},
};
// The fields after the name, at these offsets in a dBase IV entry.
const TLEFieldAt<TMdxTagEntry> kMdxTagEntryFieldsAfterName[] = {
    {15, &TMdxTagEntry::KeyFormat},
    {19, &TMdxTagEntry::Byte19},
    {20, &TMdxTagEntry::KeyType},
};

int EntryShift(bool long_names) { return long_names ? kLongEntryNameBytes - kEntryNameBytes : 0; }

int EntryNameBytes(bool long_names) { return long_names ? kLongEntryNameBytes : kEntryNameBytes; }

}  // namespace

// A fresh entry whose Other is length zero bytes, so EncodeTo writes zeros wherever no field is
// set.
TMdxTagEntry TMdxTagEntry::Blank(int length, bool long_names) {
  TMdxTagEntry entry;
  entry.LongNames = long_names;
  entry.Other.assign(size_t(length), 0);
  return entry;
}

TMdxTagEntry TMdxTagEntry::Fields(const uint8_t* header, int position, int length, bool long_names) {
  // The slot lies one entry further on because the table's entry 0 is unused. Position 0 with
  // 32-byte entries starts at 544, just past the fixed header.
  const uint8_t* d = header + kTagTableAt + length * (1 + position);
  TMdxTagEntry entry;
  entry.LongNames = long_names;
  entry.Other.assign(d, d + length);
  DecodeFields(kMdxTagEntryFields, d, entry);
  // For dBase 7 entries the fields after the name are read 22 bytes further on, so the key type
  // comes from byte 42 instead of 20.
  DecodeFields(kMdxTagEntryFieldsAfterName, d + EntryShift(long_names), entry);
  const char* name = reinterpret_cast<const char*>(d + kEntryNameAt);
  entry.Name.assign(name, strnlen(name, size_t(EntryNameBytes(long_names))));
  return entry;
}

TJudged<TMdxTagEntry> TMdxTagEntry::DecodeFrom(const uint8_t* header, int position, int length, bool long_names,
                                               const std::function<bool(int64_t)>& node_page) {
  TMdxTagEntry entry = Fields(header, position, length, long_names);
  // The page check belongs to the caller, through node_page. An entry whose header page it rejects
  // is refused before the page is used.
  if (!node_page(entry.HeaderPage))
    return TJudged<TMdxTagEntry>::Refuse("a tag entry names page " + std::to_string(entry.HeaderPage) +
                                         " for its tag header, outside the file's nodes");
  return TJudged<TMdxTagEntry>::Accept(std::move(entry));
}

void TMdxTagEntry::EncodeTo(uint8_t* header, int position) const {
  // The entry length comes from Other, so an entry is written back with the length it was read or
  // blanked with.
  const int length = int(Other.size());
  uint8_t* d = header + kTagTableAt + length * (1 + position);
  std::memcpy(d, Other.data(), Other.size());
  EncodeFields(kMdxTagEntryFields, *this, d);
  // The name's bytes and its NUL; what follows the NUL stays as read.
  const size_t name_bytes = size_t(EntryNameBytes(LongNames));
  const size_t name = std::min(Name.size(), name_bytes);
  std::memcpy(d + kEntryNameAt, Name.data(), name);
  // A name that fills all 11 (or 33) bytes gets no NUL. Fields still reads it back whole, because
  // strnlen stops at the field's size.
  if (name < name_bytes) d[kEntryNameAt + name] = 0;
  EncodeFields(kMdxTagEntryFieldsAfterName, *this, d + EntryShift(LongNames));
}

// ---- the NDX header page -------------------------------------------------------------------

TNdxFileHeader TNdxFileHeader::Fields(const uint8_t* d) {
  TNdxFileHeader h;
  std::memcpy(h.Other.data(), d, kSize);
  h.Tag = TIndexTagHeader::Fields(d);
  // The update mark at byte 500 lies past the 256-byte tag header, so it is read apart from Tag.
  h.UpdateMarks = d[kUpdateMarkAt];
  return h;
}

TJudged<TNdxFileHeader> TNdxFileHeader::DecodeFrom(const uint8_t* d, int64_t file_pages) {
  TNdxFileHeader h = Fields(d);
  auto fault = h.Fault(file_pages);
  return TJudged<TNdxFileHeader>::Judge(std::move(h), std::move(fault));
}

std::optional<std::string> TNdxFileHeader::Fault(int64_t file_pages) const {
  // Judged by the NDX rules, under which numeric keys must be 8 bytes.
  if (auto fault = Tag.Fault(false)) return fault;
  // A count inside the header does no harm: the allocator never hands out
  // a page the file holds. Only one far past the end is damage.
  return TIndexFormat::NextFreePageFault(Tag.Pages, 0, file_pages);
}

void TNdxFileHeader::EncodeTo(uint8_t* d) const {
  std::memcpy(d, Other.data(), kSize);
  // The tag header overwrites the first 256 bytes copied from Other, and the update mark byte is
  // set after it.
  Tag.EncodeTo(d);
  d[kUpdateMarkAt] = UpdateMarks;
}

// ---- the tag header ----------------------------------------------------------------------

namespace {

const TLEFieldAt<TIndexTagHeader> kIndexTagHeaderFields[] = {
    {0, &TIndexTagHeader::RootPage},
    {4, &TIndexTagHeader::Pages},
    {8, &TIndexTagHeader::Flags},
    {9, &TIndexTagHeader::KeyType},
    {10, &TIndexTagHeader::Form},
    {12, &TIndexTagHeader::KeyLength},
    {14, &TIndexTagHeader::KeysPerNode},
    {16, &TIndexTagHeader::NumericNdx},
    {18, &TIndexTagHeader::EntryLength},
    {20, &TIndexTagHeader::Constant20},
    {23, &TIndexTagHeader::Uniqueness},
    {246, &TIndexTagHeader::Byte246},
};

}  // namespace

TIndexTagHeader TIndexTagHeader::Fields(const uint8_t* d) {
  TIndexTagHeader h;
  std::memcpy(h.Other.data(), d, kSize);
  DecodeFields(kIndexTagHeaderFields, d, h);
  const char* expression = reinterpret_cast<const char*>(d + kExpressionAt);
  // At most 219 bytes are read, so a field with no NUL among them yields 219 characters.
  h.Expression.assign(expression, strnlen(expression, kMaxExpressionLength));
  return h;
}

TJudged<TIndexTagHeader> TIndexTagHeader::DecodeFrom(const uint8_t* d, bool mdx) {
  TIndexTagHeader h = Fields(d);
  auto fault = h.Fault(mdx);
  return TJudged<TIndexTagHeader>::Judge(std::move(h), std::move(fault));
}

std::optional<std::string> TIndexTagHeader::Fault(bool mdx) const {
  if (KeyType != 'C' && KeyType != 'N') return "the tag's key type is neither C nor N";
  if (KeyLength > TIndexFormat::kMaxKeyLength)
    return "the tag's keys of " + std::to_string(KeyLength) + " bytes are longer than the 100 a key may have";
  // MDX numeric keys are 12-byte decimal numbers and NDX ones 8-byte doubles. An MDX tag of type N
  // with key length 8 is refused.
  const int numeric = mdx ? 12 : 8;
  if (KeyType == 'N' && KeyLength != numeric)
    return "the tag's numeric keys of " + std::to_string(KeyLength) + " bytes are not of " + std::to_string(numeric);
  return std::nullopt;
}

std::optional<std::string> TIndexTagHeader::KeyLengthFault(int expression_length) const {
  // Only character keys are compared. A C tag with key length 10 whose expression yields 12 bytes
  // gets a reason, while an N tag never does.
  if (KeyType != 'C' || KeyLength == expression_length) return std::nullopt;
  return "its character key length is " + std::to_string(KeyLength) + ", but its expression \"" + Expression +
         "\" gives keys of " + std::to_string(expression_length) + " bytes";
}

void TIndexTagHeader::EncodeTo(uint8_t* d) const {
  std::memcpy(d, Other.data(), kSize);
  EncodeFields(kIndexTagHeaderFields, *this, d);
  const size_t length = std::min<size_t>(Expression.size(), kMaxExpressionLength);
  std::memcpy(d + kExpressionAt, Expression.data(), length);
  // The NUL lands at 24 + 219 = 243 at the latest, within the 256-byte header.
  d[kExpressionAt + length] = 0;
}

// ---- B-tree nodes -------------------------------------------------------------------------

int TIndexNodeLayout::KeyCount(const uint8_t* node) { return int(GetLE32(node)); }
// The key count is the node's first 4 bytes, little-endian.
void TIndexNodeLayout::SetKeyCount(uint8_t* node, int n) { PutLE32(node, uint32_t(n)); }

void TIndexNodeLayout::SetNumbers(uint8_t* entry, bool interior, int64_t recno, int64_t lower) const {
  // In the MDX layout one field serves both numbers. An interior entry keeps the lower page and a
  // leaf entry the record number, and the other argument is dropped.
  if (RecNoAt == LowerAt) {
    PutLE32(entry + RecNoAt, uint32_t(interior ? lower : recno));
    return;
  }
  // NDX entries hold both numbers at their own offsets, each written as given.
  PutLE32(entry + LowerAt, uint32_t(lower));
  PutLE32(entry + RecNoAt, uint32_t(recno));
}

int64_t TIndexNodeLayout::RecNo(const uint8_t* entry) const { return GetLE32(entry + RecNoAt); }
int64_t TIndexNodeLayout::Lower(const uint8_t* entry) const { return GetLE32(entry + LowerAt); }

bool TIndexNodeLayout::Interior(const uint8_t* node, int entry_length, int max_keys) const {
  // Slot i starts at HeaderSize + i * entry_length. Slot count, one past the last key, holds an
  // interior node's trailing pointer.
  const auto entry = [&](int64_t i) { return node + HeaderSize + i * entry_length; };
  // NDX entries keep both numbers; an MDX entry one.
  if (RecNoAt != LowerAt) return Lower(entry(0)) != 0;
  const int64_t count = GetLE32(node);
  // Slot count exists only when count < max_keys, so a full node is taken as a leaf without
  // reading past its last slot.
  return count < max_keys && Lower(entry(count)) != 0;
}

std::optional<std::string> TIndexNodeLayout::Fault(const uint8_t* node, int64_t page, int entry_length, int max_keys,
                                                   const std::function<bool(int64_t)>& node_page) const {
  const int64_t count = GetLE32(node);
  const std::string at = "the node at page " + std::to_string(page);
  // This check comes first, so the entries read below stay within the node's max_keys slots.
  if (count > max_keys)
    return at + " counts " + std::to_string(count) + " keys, more than the " + std::to_string(max_keys) + " it holds";
  const auto entry = [&](int64_t i) { return node + HeaderSize + i * entry_length; };
  if (!Interior(node, entry_length, max_keys)) {
    // A leaf's entries are judged only for naming record 0; their keys are not examined here.
    for (int64_t i = 0; i < count; ++i)
      if (RecNo(entry(i)) == 0) return at + " has an entry for record 0";
    return std::nullopt;
  }
  // Interior nodes hold a pointer more than keys.
  if (count + 1 > max_keys) return at + " has no room for its last pointer";
  // count keys take count + 1 pointers. With count 3, slots 0 to 3 are checked, and the last of
  // them is the trailing pointer.
  for (int64_t i = 0; i <= count; ++i) {
    const int64_t lower = Lower(entry(i));
    // Each pointer, the trailing one included, must name a node page by node_page's rule, or the
    // whole node is refused.
    if (!node_page(lower)) return "a node pointer names page " + std::to_string(lower) + ", outside the file's nodes";
  }
  return std::nullopt;
}
