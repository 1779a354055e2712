// The bytes of the index files: the on-disk structures of the two formats,
// each decoded and judged in one step and encoded again from its value.
//
// The file is a sequence of 512-byte pages; page n lives at n * 512 and page
// numbers are the unit of every pointer. All integers are little-endian.
//
// NDX (single key). Page 0 is the header, which is also the only tag header;
// nodes are one page each.
//
// MDX (multi-tag). Pages 0-3 are the header (2048 bytes):
//   0  2 (3 on reading marks dBase 7 tag entries)   1  creation date (y-1900, m, d)
//   4  table name, at most 15 characters + NUL       20 2 (pages per node)  22 1024
//   24 1 (production)  25 48 (slots)  26 tag entry length (32)  28 tags in use
//   31 language id of the table  32 next free page (4 in a new file)
//   44 date of last update  529 1  544 the tag table: entry length bytes per tag
// Tag table entry: 0 page of the tag header, 4 name (11 bytes, upper case,
// NUL-padded; 33 bytes in dBase 7 entries, which shift the rest by 22),
// 15 key format (0x10, 0 for expression tags), 16-18 threads (0), 19 the
// value 2, 20 key type letter. 47 entries of 32 bytes fill the header to
// its end, so a 48th tag never fits although 48 slots are announced.
// Nodes and tag headers are 1024 bytes (2 pages).
//
// Tag header (MDX: its own node; NDX: the file header):
//   0 root page  4 pages allocated for the tag (NDX: pages in the file =
//   next free page)  8 flags: 0x08 descending, 0x10 character key, 0x40
//   unique, 0x60 primary  9 key type 'C'/'N'  10 NDX 0x5800, MDX 0
//   12 key length (<= 100)  14 keys per node  16 1 for NDX numeric keys
//   18 entry length = key length + overhead, rounded up to 4  20 2
//   23 uniqueness: '!' primary, 1 unique, 0 none  24 key expression, NUL-ended
//   (at most 219 characters)  246 1
//
// B-tree node: a 4-byte key count (MDX: then 4 zero bytes), then entries.
//   NDX entry: lower page (0 in leaves), record number, key.
//   MDX entry: one number (record number in leaves, lower page in interior
//   nodes), key.
// Interior nodes hold one pointer more than keys: the trailing pointer sits
// in the number field of slot `count`. A separator key is the last key of
// the subtree its pointer leads to. NDX: a node is interior when slot 0 has
// a lower page. MDX: when count < keys per node and slot `count` has a
// number (leaves keep the slot after their last key zeroed).
//
// Keys: character keys are the expression's text, blank-padded, in the
// table's code page. NDX numeric keys are 8-byte doubles. MDX numeric keys
// are 12-byte decimal numbers: byte 0 = 0x34 + exponent (digits before the
// point), byte 1 = digit bytes * 8 + 1 (0x80 set when negative), bytes 2-10
// two digits per byte, high nibble first, trailing zeros dropped; zero is
// 0x34 0x01 and zeros.
//
// Everything read is checked before use: a header, tag entry, tag header or
// node that breaks the rule of its type (its Fault, which the integrity
// check reports in words) raises EDbfError "Invalid index file.", never an
// access outside a buffer; the tree depth is bounded so that a pointer
// cycle cannot recurse forever.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/core/judged.h"

// The most pages a file's next free page may name past its end: pages
// allocated and not yet written. A counter further on is damage, and
// trusting it would grow the file without end.
inline constexpr int64_t kMaxUnwrittenIndexPages = 4096;

// The format's sizes and limits.
struct TIndexFormat {
  // Pages are the unit of every pointer.
  static constexpr int kPageSize = 512;
  static constexpr int kMdxHeaderSize = 2048;
  static constexpr int kNdxHeaderSize = 512;
  // 47 tag entries of 32 bytes fill an MDX header.
  static constexpr int kMaxTags = 47;
  static constexpr int kMaxKeyLength = 100;
  // The largest page number a 32-bit page pointer is given.
  static constexpr int64_t kMaxPage = 0x7FFFFF00;
  // The rule of a file's next free page: past the header (first), within the
  // pages a page number may name, and at most a few pages past the end of a
  // file of file_pages pages. The headers, the allocator and the check go by it.
  static std::optional<std::string> NextFreePageFault(int64_t next_free, int64_t first, int64_t file_pages);
};

// The fixed part of an MDX file's header, bytes 0-543 before its tag table
// (layout above). Decode and encode are exact
// inverses: the bytes the engine does not use are kept as read.
struct TMdxFileHeader {
  static constexpr int kSize = 544;
  // The next free page and the update mark, for the reads and writes of
  // just those bytes.
  static constexpr int kNextFreePageAt = 32;
  static constexpr int kUpdateMarkAt = 48;
  // 2; 3 marks dBase 7 tag entries.
  uint8_t Version = 2;
  // Creation date: year - 1900, month, day.
  std::array<uint8_t, 3> Created{};
  // The table's name without extension, at most 15 characters.
  std::string TableName;
  uint16_t PagesPerNode = 2;
  uint16_t NodeBytes = 1024;
  uint8_t Production = 1;
  // Tag slots announced (48).
  uint8_t Slots = 48;
  uint8_t TagEntryLength = 32;
  uint16_t TagCount = 0;
  uint8_t LanguageId = 0;
  uint32_t NextFreePage = 4;
  // Date of the last update.
  std::array<uint8_t, 3> Updated{};
  // The opens whose updates are under way (see TIndexFile's update mark).
  uint8_t UpdateMarks = 0;
  // Byte 529: 1.
  uint8_t TagTableFlag = 1;
  // The bytes as read: the engine writes them back unchanged.
  std::array<uint8_t, kSize> Other{};

  // The header of a file of file_pages pages, or why it is refused (in the
  // integrity check's words): nodes of another size, a tag table that does
  // not fit the header, a next free page inside the header or far past the
  // end of the file (a few pages allocated and not yet written are the
  // writer's own state). The open, the check and every reread of a shared
  // header go by it, the page allocator by its rule of the next free page.
  static TJudged<TMdxFileHeader> DecodeFrom(const uint8_t* d, int64_t file_pages);
  void EncodeTo(uint8_t* d) const;
  // The reason DecodeFrom refuses this header, or nothing.
  std::optional<std::string> Fault(int64_t file_pages) const;
  // Whether a tag table of count entries of the header's length fits the
  // header (47 entries of 32 bytes at most).
  bool TagTableFits(int count) const;
  // The table's name alone, from the first kTableNameEnd bytes of a header:
  // what a table reads to know its production index, trusting nothing else.
  static constexpr int kTableNameEnd = 20;
  static std::string TableNameIn(const uint8_t* d);

 private:
  // The fields of bytes already judged: the index file's own header in
  // memory, which it judged when it read it and changes only through values.
  friend class TIndexFile;
  friend struct TNdxFileHeader;
  static TMdxFileHeader Fields(const uint8_t* d);
};

// A tag header: an MDX tag's own node, or the header of an NDX file (its
// only tag), bytes 0-255 (layout above). Decode and
// encode are exact inverses: the bytes the engine does not use are kept as
// read.
struct TIndexTagHeader {
  static constexpr int kSize = 256;
  // The longest key expression (a NUL ends it within 220 bytes), and where
  // it begins.
  static constexpr int kMaxExpressionLength = 219;
  static constexpr int kExpressionAt = 24;
  uint32_t RootPage = 0;
  // Pages given to the tag (NDX: pages in the file, the next free page).
  uint32_t Pages = 0;
  // 0x08 descending, 0x10 character key, 0x40 unique, 0x60 primary.
  uint8_t Flags = 0;
  // 'C' or 'N'.
  uint8_t KeyType = 0;
  // NDX 0x5800, MDX 0.
  uint16_t Form = 0;
  uint16_t KeyLength = 0;
  uint16_t KeysPerNode = 0;
  // NDX: 1 for numeric keys.
  uint16_t NumericNdx = 0;
  uint16_t EntryLength = 0;
  // 2.
  uint16_t Constant20 = 2;
  // '!' primary, 1 unique, 0 none.
  uint8_t Uniqueness = 0;
  std::string Expression;
  // Byte 246: 1.
  uint8_t Byte246 = 1;
  // The bytes as read: the engine writes them back unchanged.
  std::array<uint8_t, kSize> Other{};

  // The tag header of an MDX (mdx) or NDX file, or why it is refused: a key
  // type other than 'C' and 'N', a key longer than a key may be, a numeric
  // key of another length than the format's. Every reader of a tag header
  // goes by it, and the tag creation by its Fault.
  static TJudged<TIndexTagHeader> DecodeFrom(const uint8_t* d, bool mdx);
  void EncodeTo(uint8_t* d) const;
  // The reason DecodeFrom refuses this header, or nothing.
  std::optional<std::string> Fault(bool mdx) const;
  // What makes the header disagree with its key expression, whose value on
  // this table is expression_length bytes long (the reason), or nothing:
  // character keys of another length. Keys cut shorter read as equal where
  // the records differ, longer ones take bytes of the next entry, so every
  // seek would find other rows than the key's. The expression layer refuses
  // values longer than a key may be, so the expression's length is the
  // key's, 0 for an expression of an empty text. Numeric keys have the
  // format's length (see Fault). The open and the check go by it.
  std::optional<std::string> KeyLengthFault(int expression_length) const;
  // Puts a NUL in the expression field's last byte, whatever the file held
  // there, so that the field ends within its bytes.
  void EndExpressionField() { Other[kExpressionAt + kMaxExpressionLength] = 0; }

 private:
  // The fields of bytes already judged (see TMdxFileHeader::Fields).
  friend class TIndexFile;
  friend struct TNdxFileHeader;
  static TIndexTagHeader Fields(const uint8_t* d);
};

// One entry of an MDX file's tag table, in the form of the file's entries:
// dBase IV (an 11-byte name) or dBase 7 (33 bytes, which shift the fields
// after it by 22). Entry position n lies at 512 + length * (n + 1) of the
// header (layout above). Decode and encode are exact
// inverses: the bytes the engine does not use are kept as read.
struct TMdxTagEntry {
  // The page of the tag's header node.
  uint32_t HeaderPage = 0;
  // The tag name as stored (upper case; up to the NUL or the name's bytes).
  std::string Name;
  // 0x10, 0 for expression tags.
  uint8_t KeyFormat = 0;
  // 2 in every entry in use.
  uint8_t Byte19 = 0;
  // The key type letter.
  uint8_t KeyType = 0;
  // Whether the entry has the dBase 7 form.
  bool LongNames = false;
  // The entry's bytes as read (the entry length of the file): the engine
  // writes them back unchanged.
  std::vector<uint8_t> Other;

  // An entry of zeros of that form.
  static TMdxTagEntry Blank(int length, bool long_names);
  // The entry at position of the header's tag table, or why it is refused:
  // a header page that is no node of the file, which node_page tells.
  static TJudged<TMdxTagEntry> DecodeFrom(const uint8_t* header, int position, int length, bool long_names,
                                          const std::function<bool(int64_t)>& node_page);
  void EncodeTo(uint8_t* header, int position) const;

 private:
  // The fields of an entry already judged (see TMdxFileHeader::Fields).
  friend class TIndexFile;
  static TMdxTagEntry Fields(const uint8_t* header, int position, int length, bool long_names);
};

// An NDX file's header page: its only tag's header, and past it the update
// mark (see TIndexFile's update mark). Decode and encode are exact inverses.
struct TNdxFileHeader {
  static constexpr int kSize = 512;
  static constexpr int kUpdateMarkAt = 500;
  TIndexTagHeader Tag;
  // The opens whose updates are under way.
  uint8_t UpdateMarks = 0;
  // The bytes as read: the engine writes them back unchanged.
  std::array<uint8_t, kSize> Other{};

  // The header page of a file of file_pages pages, or why it is refused:
  // its tag header's fault, or a next free page (the tag's page count) far
  // past the end of the file.
  static TJudged<TNdxFileHeader> DecodeFrom(const uint8_t* d, int64_t file_pages);
  void EncodeTo(uint8_t* d) const;

 private:
  // The fields of bytes already judged (see TMdxFileHeader::Fields).
  friend class TIndexFile;
  static TNdxFileHeader Fields(const uint8_t* d);
  std::optional<std::string> Fault(int64_t file_pages) const;
};


// The layout of a B-tree node of one format (see the node layout
// above): where an entry keeps its key and numbers. The node
// pages and the bulk builder both write nodes through it.
struct TIndexNodeLayout {
  int HeaderSize;  // the key count, and in MDX 4 zero bytes after it
  int KeyOffset;   // of the key in an entry
  int RecNoAt;     // of the record number in an entry
  int LowerAt;     // of the lower page in an entry (MDX: the same number)

  static int KeyCount(const uint8_t* node);
  static void SetKeyCount(uint8_t* node, int n);
  // Sets the numbers of an entry: an MDX entry keeps the one that fits the
  // node kind, an NDX entry both.
  void SetNumbers(uint8_t* entry, bool interior, int64_t recno, int64_t lower) const;
  int64_t RecNo(const uint8_t* entry) const;
  int64_t Lower(const uint8_t* entry) const;
  // Whether a node of a tag with entries of entry_length bytes and at most
  // max_keys keys is an interior node. NDX: its first entry has a lower
  // page. MDX: the slot after its last key has a number (a leaf keeps it
  // zeroed); a full node is a leaf.
  bool Interior(const uint8_t* node, int entry_length, int max_keys) const;
  // What makes the node read from page unusable (the reason, in the
  // integrity check's words), or nothing: more keys than it holds, an
  // interior node without room for its last pointer or with a pointer to
  // a page that is no node of the file (node_page tells), a leaf entry
  // naming record 0. The node loads, the bulk builder and the check go by it.
  std::optional<std::string> Fault(const uint8_t* node, int64_t page, int entry_length, int max_keys,
                                   const std::function<bool(int64_t)>& node_page) const;
};

