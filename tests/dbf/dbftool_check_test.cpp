// dbftool check: the engine's integrity check of a table, its memo file and
// its tags, run over fixtures each damaged in one way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "tests/dbf/dbftool_support.h"
#include "tests/dbf/index_support.h"
#include "tests/dbf/records_support.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/binary.h"

namespace dbftool_check_test {

using dbftool_support::RunTool;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::TempDir;
using testsupport::WriteFile;

// Enough for tags three levels deep.
constexpr int kRows = 5000;

// A table of kRows rows with a memo value each and two tags (text and
// number), made by the tool as a user would. NAME of record n sorts as n.
std::string MakeFixture(const std::string& dir) {
  const std::string file = dir + "/t.dbf";
  std::string out;
  EXPECT_EQ(RunTool("create " + file + " --level 4 --fields NAME:C:10,N:N:6:0,NOTE:M", &out), 0) << out;
  std::string csv = "NAME,N,NOTE\n";
  for (int n = 1; n <= kRows; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "K%05d", n);
    csv += std::string(name) + "," + std::to_string(n) + ",note of row " + std::to_string(n) + "\n";
  }
  WriteFile(dir + "/rows.csv", csv);
  EXPECT_EQ(RunCommand(dbftool_support::Tool() + " append " + file + " < " + dir + "/rows.csv 2>&1", &out), 0) << out;
  EXPECT_EQ(RunTool("index " + file + " create name NAME", &out), 0) << out;
  EXPECT_EQ(RunTool("index " + file + " create num N", &out), 0) << out;
  return file;
}

// The .mdx bytes and where things are in them, by the layout alone.
struct Mdx {
  std::string bytes;
  uint8_t* at(int64_t offset) { return reinterpret_cast<uint8_t*>(bytes.data()) + offset; }
  int64_t TagHeader(int tag) { return index_support::MdxTagHeaderOffset(bytes, tag); }
  int64_t Root(int tag) { return int64_t(GetLE32(at(TagHeader(tag)))) * 512; }
  int EntryLength(int tag) { return GetLE16(at(TagHeader(tag) + 18)); }
  // Entry i of the node at offset: its number (record or lower page), then its key.
  uint8_t* Entry(int64_t node, int tag, int i) { return at(node + 8 + int64_t(i) * EntryLength(tag)); }
  // The first node below the root, and the first leaf (the fixture's tags
  // are three levels deep).
  int64_t Middle(int tag) { return int64_t(GetLE32(Entry(Root(tag), tag, 0))) * 512; }
  int64_t FirstLeaf(int tag) { return int64_t(GetLE32(Entry(Middle(tag), tag, 0))) * 512; }
};

struct Damage {
  const char* name;
  // Changes the fixture's files (table, memo, index) in place.
  std::function<void(std::string& dbf, std::string& dbt, Mdx& mdx)> apply;
  const char* expected;  // a fault line contains it
};

TEST(DbfToolCheck, EachDamageIsReportedAndASoundTableIsNot) {
  const std::string dir = TempDir("check");
  const std::string file = MakeFixture(dir);
  const std::string dbf_bytes = ReadFile(file), dbt_bytes = ReadFile(dir + "/t.dbt"),
                    mdx_bytes = ReadFile(dir + "/t.mdx");
  {
    Mdx mdx{mdx_bytes};
    ASSERT_GT(mdx.Root(0), 0);
    // The damages below want a level between the root and the leaves.
    ASSERT_EQ(index_support::WalkTree(mdx.bytes, true, mdx.TagHeader(0)).depth, 3);
  }
  std::string out;
  EXPECT_EQ(RunTool("check " + file, &out), 0) << out;
  EXPECT_EQ(out, "");

  const Damage damages[] = {
      {"a key names a record the table lacks",
       [](std::string&, std::string&, Mdx& m) { PutLE32(m.Entry(m.FirstLeaf(1), 1, 3), 9999); },
       "t.mdx tag NUM: a key names record 9999, but the table has 5000"},
      {"a record missing from a tag",
       [](std::string&, std::string&, Mdx& m) { PutLE32(m.Entry(m.FirstLeaf(0), 0, 5), 7); },
       "t.mdx tag NAME: record 6 is missing from the tag"},
      {"two entries swapped",
       [](std::string&, std::string&, Mdx& m) {
         const int length = m.EntryLength(1);
         std::string first(reinterpret_cast<char*>(m.Entry(m.FirstLeaf(1), 1, 2)), size_t(length));
         std::memcpy(m.Entry(m.FirstLeaf(1), 1, 2), m.Entry(m.FirstLeaf(1), 1, 4), size_t(length));
         std::memcpy(m.Entry(m.FirstLeaf(1), 1, 4), first.data(), size_t(length));
       },
       "t.mdx tag NUM: the key of record 5 stands before a smaller key"},
      {"a key that is not its record's",
       // The key's padding: the order stays.
       [](std::string&, std::string&, Mdx& m) { m.Entry(m.FirstLeaf(0), 0, 9)[4 + 9] = '!'; },
       "t.mdx tag NAME: the key of record 10 is not the record's"},
      {"a pointer past the file",
       [](std::string&, std::string&, Mdx& m) { PutLE32(m.Entry(m.Middle(0), 0, 1), 40000); },
       "t.mdx tag NAME: a node pointer names page 40000, outside the file's nodes"},
      {"a node reached twice",
       [](std::string&, std::string&, Mdx& m) {
         PutLE32(m.Entry(m.Middle(1), 1, 1), GetLE32(m.Entry(m.Middle(1), 1, 0)));
       },
       "is reached twice"},
      {"a leaf count past its room",
       [](std::string&, std::string&, Mdx& m) { PutLE32(m.at(m.FirstLeaf(0)), 70); },
       "keys, more than the 63 it holds"},
      {"a separator that is not its child's last key",
       [](std::string&, std::string&, Mdx& m) { m.Entry(m.Middle(0), 0, 0)[4 + 9] = '!'; },
       "t.mdx tag NAME: the separator 0 of the node at page"},
      {"a record the tags never got",
       [](std::string& dbf, std::string&, Mdx&) {
         const int header = GetLE16(reinterpret_cast<const uint8_t*>(dbf.data()) + 8);
         const int size = GetLE16(reinterpret_cast<const uint8_t*>(dbf.data()) + 10);
         dbf.insert(dbf.size() - 1, dbf.substr(size_t(header), size_t(size)));
         PutLE32(reinterpret_cast<uint8_t*>(dbf.data()) + 4, kRows + 1);
       },
       "t.mdx tag NUM: record 5001 is missing from the tag"},
      {"a memo file cut short",
       [](std::string&, std::string& dbt, Mdx&) { dbt.resize(dbt.size() - 2048); },
       "t.dbt record 5000 field NOTE: memo block"},
      {"a memo value longer than its file",
       // Into the last value, past its block header.
       [](std::string&, std::string& dbt, Mdx&) { dbt.resize(dbt.size() - 512 + 12); },
       "runs past the end of \""},
      {"the index header counting pages nobody wrote",
       [](std::string&, std::string&, Mdx& m) {
         PutLE32(m.at(32), uint32_t(GetLE32(m.at(32)) + kMaxUnwrittenIndexPages + 8));
       },
       "t.mdx: Invalid index file."},
      {"an index file cut inside its header",
       [](std::string&, std::string&, Mdx& m) { m.bytes.resize(1500); },
       "t.mdx: Invalid index file."},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    std::string dbf = dbf_bytes, dbt = dbt_bytes;
    Mdx mdx{mdx_bytes};
    damage.apply(dbf, dbt, mdx);
    WriteFile(file, dbf);
    WriteFile(dir + "/t.dbt", dbt);
    WriteFile(dir + "/t.mdx", mdx.bytes);
    EXPECT_EQ(RunTool("check " + file, &out), 1) << out;
    EXPECT_NE(out.find(damage.expected), std::string::npos) << out;
  }
}

// A seek through each tag of the production index, in this process: the key
// of record 100 is found on record 100. False when the seek raises or
// lands elsewhere.
bool SeeksSucceed(const std::string& file) {
  try {
    auto table = records_support::OpenTable(file, pmReadOnly);
    TIndexFile index(table.get());
    index.SetFileName(table->ProductionIndexFileName());
    index.SetMode(pmReadOnly);
    index.OpenIndexFile();
    if (index.Unusable()) return false;
    uint8_t key[128] = {};
    if (!index.SelectTag("NAME")) return false;
    index.TextToKey("K00100", key);
    if (!index.SearchKey(key, stEqual) || index.CurrentRecNo() != 100) return false;
    if (!index.SelectTag("NUM")) return false;
    index.NumberToKey(100, key);
    if (!index.SearchKey(key, stEqual) || index.CurrentRecNo() != 100) return false;
    index.CloseIndexFile();
  } catch (const Exception&) {
    return false;
  }
  return true;
}

// The check and the readers judge each structure of the files by one rule:
// for each damage of a table header, memo block head, index file header,
// tag entry, tag header or node, check fails exactly when a read fails
// (dump, a dump in the order of each tag, the tag list, a seek through
// each tag), and passes what every read reads.
TEST(DbfToolCheck, FailsExactlyWhenAReadFails) {
  constexpr int kSmallRows = 200;
  const std::string dir = TempDir("agree");
  const std::string file = dir + "/t.dbf";
  std::string out;
  ASSERT_EQ(RunTool("create " + file + " --level 4 --fields NAME:C:10,N:N:6:0,NOTE:M", &out), 0) << out;
  std::string csv = "NAME,N,NOTE\n";
  for (int n = 1; n <= kSmallRows; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "K%05d", n);
    // Record 1's value is the first in the memo file (its block head at
    // 512); record 3 has none.
    csv += std::string(name) + "," + std::to_string(n) + "," + (n == 3 ? "" : "value " + std::to_string(n)) + "\n";
  }
  WriteFile(dir + "/rows.csv", csv);
  ASSERT_EQ(RunCommand(dbftool_support::Tool() + " append " + file + " < " + dir + "/rows.csv 2>&1", &out), 0) << out;
  ASSERT_EQ(RunTool("index " + file + " create name NAME", &out), 0) << out;
  ASSERT_EQ(RunTool("index " + file + " create num N", &out), 0) << out;
  // A tag of keys 0 bytes long, which its expression gives: sound.
  ASSERT_EQ(RunTool("index " + file + " create blank \"''\"", &out), 0) << out;
  const std::string dbf_bytes = ReadFile(file), dbt_bytes = ReadFile(dir + "/t.dbt"),
                    mdx_bytes = ReadFile(dir + "/t.mdx");
  {
    Mdx mdx{mdx_bytes};
    ASSERT_EQ(GetLE16(mdx.at(mdx.TagHeader(2) + 12)), 0);
    // The node damages below want a root above the leaves.
    ASSERT_EQ(index_support::WalkTree(mdx.bytes, true, mdx.TagHeader(0)).depth, 2);
  }
  const auto le32 = [](std::string& bytes, int64_t at, uint32_t value) {
    PutLE32(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
  };
  const auto le16 = [](std::string& bytes, int64_t at, uint16_t value) {
    PutLE16(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
  };
  // The first leaf of a tag (the fixture's tags are two levels deep).
  const auto leaf = [](Mdx& m, int tag) { return int64_t(GetLE32(m.Entry(m.Root(tag), tag, 0))) * 512; };
  // The tag entry of tag t in the tag table.
  const auto tag_entry = [](int t) { return int64_t(544 + 32 * t); };
  // The last leaf of a tag: its root's trailing pointer.
  const auto last_leaf = [](Mdx& m, int tag) {
    return int64_t(GetLE32(m.Entry(m.Root(tag), tag, int(GetLE32(m.at(m.Root(tag))))))) * 512;
  };
  using Apply = std::function<void(std::string& dbf, std::string& dbt, Mdx& mdx)>;
  const struct {
    const char* name;
    Apply apply;
    const char* reported;  // by check and a read, or nullptr: every read succeeds
    const char* noted = nullptr;  // the check's whole output when every read succeeds (none: nothing)
  } cases[] = {
      {"sound", [](std::string&, std::string&, Mdx&) {}, nullptr},
      // ---- table headers ----
      {"a header size of 0", [&](std::string& dbf, std::string&, Mdx&) { le16(dbf, 8, 0); }, "Invalid"},
      {"a record size of 0", [&](std::string& dbf, std::string&, Mdx&) { le16(dbf, 10, 0); }, "Invalid"},
      {"a header size past the file", [&](std::string& dbf, std::string&, Mdx&) { le16(dbf, 8, 0xFFF0); }, ""},
      {"a field type no table has", [](std::string& dbf, std::string&, Mdx&) { dbf[32 + 11] = 'Q'; }, ""},
      {"a field of length 0", [](std::string& dbf, std::string&, Mdx&) { dbf[32 + 16] = 0; }, ""},
      // ---- memo block heads ----
      {"a memo length below the block head", [&](std::string&, std::string& dbt, Mdx&) { le32(dbt, 516, 3); },
       "gives the length 3, less than its 8-byte block header"},
      {"the memo block marker zeroed", [&](std::string&, std::string& dbt, Mdx&) { le32(dbt, 512, 0); },
       "has no block header"},
      {"a memo length past the end", [&](std::string&, std::string& dbt, Mdx&) { le32(dbt, 516, 1u << 20); },
       "runs past the end of"},
      {"the memo file cut inside a value", [](std::string&, std::string& dbt, Mdx&) { dbt.resize(520); },
       "runs past the end of"},
      // A length that stays inside the file reads, if as another text.
      {"a shorter memo length", [&](std::string&, std::string& dbt, Mdx&) { le32(dbt, 516, 8 + 3); }, nullptr},
      // ---- index file headers ----
      {"pages per node", [&](std::string&, std::string&, Mdx& m) { le16(m.bytes, 20, 1); }, "t.mdx: "},
      {"node size", [&](std::string&, std::string&, Mdx& m) { le16(m.bytes, 22, 512); }, "t.mdx: "},
      {"more tags than fit", [&](std::string&, std::string&, Mdx& m) { le16(m.bytes, 28, 48); }, "t.mdx: "},
      {"a tag entry length of 0", [](std::string&, std::string&, Mdx& m) { m.bytes[26] = 0; }, "t.mdx: "},
      {"tag entries past the header", [](std::string&, std::string&, Mdx& m) { m.bytes[26] = char(200); },
       "t.mdx: "},
      {"dBase 7 tag entries announced", [](std::string&, std::string&, Mdx& m) { m.bytes[0] = 3; }, "t.mdx: "},
      {"the next free page in the header", [&](std::string&, std::string&, Mdx& m) { le32(m.bytes, 32, 1); },
       "t.mdx: "},
      // Pages allocated and not yet written: the writer's own state.
      {"the next free page a few pages past the file",
       [&](std::string&, std::string&, Mdx& m) { le32(m.bytes, 32, GetLE32(m.at(32)) + 8); }, nullptr},
      {"the next free page far past the file",
       [&](std::string&, std::string&, Mdx& m) {
         le32(m.bytes, 32, uint32_t(GetLE32(m.at(32)) + kMaxUnwrittenIndexPages + 1));
       },
       "t.mdx: "},
      {"the index file cut inside its header", [](std::string&, std::string&, Mdx& m) { m.bytes.resize(1500); },
       "t.mdx: "},
      // ---- tag entries ----
      {"a tag header page of 0", [&](std::string&, std::string&, Mdx& m) { le32(m.bytes, tag_entry(1), 0); },
       "t.mdx: "},
      {"a tag header page in the file header",
       [&](std::string&, std::string&, Mdx& m) { le32(m.bytes, tag_entry(1), 2); }, "t.mdx: "},
      {"a tag header page past the file",
       [&](std::string&, std::string&, Mdx& m) { le32(m.bytes, tag_entry(1), 100000); }, "t.mdx: "},
      // ---- tag headers ----
      {"a key type letter", [](std::string&, std::string&, Mdx& m) { m.bytes[size_t(m.TagHeader(0) + 9)] = 'X'; },
       "t.mdx: "},
      {"a key length past the most",
       [&](std::string&, std::string&, Mdx& m) { le16(m.bytes, m.TagHeader(0) + 12, 300); }, "t.mdx: "},
      {"a numeric key of 10 bytes",
       [](std::string&, std::string&, Mdx& m) { m.bytes[size_t(m.TagHeader(0) + 9)] = 'N'; }, "t.mdx: "},
      {"a key expression that does not parse",
       [](std::string&, std::string&, Mdx& m) { std::memcpy(m.at(m.TagHeader(0) + 24), "((\0", 3); }, "t.mdx: "},
      {"a key expression of another kind",
       [](std::string&, std::string&, Mdx& m) { std::memcpy(m.at(m.TagHeader(0) + 24), "1\0", 2); }, "t.mdx: "},
      {"a root in the file header", [&](std::string&, std::string&, Mdx& m) { le32(m.bytes, m.TagHeader(1), 3); },
       "t.mdx: "},
      {"a root past the file",
       [&](std::string&, std::string&, Mdx& m) { le32(m.bytes, m.TagHeader(1), 100000); }, "t.mdx: "},
      // Character keys of another length than the expression's would be read
      // as other keys: longer ones take bytes of the next entry, shorter or
      // empty ones read as equal where the records differ, and a seek would
      // land on another row. The open refuses the tag by name.
      {"a key length past the expression's",
       [&](std::string&, std::string&, Mdx& m) { le16(m.bytes, m.TagHeader(0) + 12, 12); },
       "tag NAME: its character key length is 12, but its expression \"NAME\" gives keys of 10 bytes."},
      {"a key length short of the expression's",
       [&](std::string&, std::string&, Mdx& m) { le16(m.bytes, m.TagHeader(0) + 12, 5); },
       "tag NAME: its character key length is 5, but its expression \"NAME\" gives keys of 10 bytes."},
      {"a key length of 0", [&](std::string&, std::string&, Mdx& m) { le16(m.bytes, m.TagHeader(0) + 12, 0); },
       "tag NAME: its character key length is 0, but its expression \"NAME\" gives keys of 10 bytes."},
      {"a key length on a tag of empty keys",
       [&](std::string&, std::string&, Mdx& m) { le16(m.bytes, m.TagHeader(2) + 12, 1); },
       "tag BLANK: its character key length is 1, but its expression \"''\" gives keys of 0 bytes."},
      // A stored entry length or key count that does not fit is recomputed.
      {"an entry length that does not fit",
       [&](std::string&, std::string&, Mdx& m) { le16(m.bytes, m.TagHeader(0) + 18, 3); }, nullptr},
      // ---- nodes ----
      {"a root counting more keys than it holds",
       [&](std::string&, std::string&, Mdx& m) { le32(m.bytes, m.Root(0), 64); }, "t.mdx"},
      {"a leaf counting more keys than it holds",
       [&](std::string&, std::string&, Mdx& m) { le32(m.bytes, leaf(m, 0), 70); }, "t.mdx"},
      {"a leaf counting -1 keys",
       [&](std::string&, std::string&, Mdx& m) { le32(m.bytes, leaf(m, 1), 0xFFFFFFFF); }, "t.mdx"},
      {"a child past the file",
       [&](std::string&, std::string&, Mdx& m) { PutLE32(m.Entry(m.Root(0), 0, 1), 90000); }, "t.mdx"},
      {"a child in the file header",
       [&](std::string&, std::string&, Mdx& m) { PutLE32(m.Entry(m.Root(0), 0, 1), 1); }, "t.mdx"},
      {"a child that is the root",
       [&](std::string&, std::string&, Mdx& m) { PutLE32(m.Entry(m.Root(1), 1, 1), GetLE32(m.at(m.TagHeader(1)))); },
       "t.mdx"},
      {"a record number 0 in a leaf",
       [&](std::string&, std::string&, Mdx& m) { PutLE32(m.Entry(leaf(m, 0), 0, 3), 0); }, "t.mdx"},
      {"a record number past the table",
       [&](std::string&, std::string&, Mdx& m) { PutLE32(m.Entry(leaf(m, 1), 1, 3), 9999); }, "9999"},
      // Nodes whose bytes keep the layout but not the tag's order: the
      // check finds the keys out of place, a seek does not find its key.
      {"the descending flag on an ascending tag",
       [](std::string&, std::string&, Mdx& m) { m.bytes[size_t(m.TagHeader(1) + 8)] ^= 0x08; }, "t.mdx tag NUM"},
      {"an interior node without its last pointer, read as a leaf",
       [&](std::string&, std::string&, Mdx& m) {
         PutLE32(m.Entry(m.Root(0), 0, int(GetLE32(m.at(m.Root(0))))), 0);
       },
       "t.mdx tag NAME"},
      {"the index file cut inside a node", [&](std::string&, std::string&, Mdx& m) {
         m.bytes.resize(size_t(leaf(m, 0) + 700));
       }, "t.mdx"},
      // Trees whose nodes each keep the layout but which lost or gained
      // keys: a seek may still find its key, a walk of the whole tag finds
      // the damage and says it instead of printing another order. (A leaf
      // counting fewer keys keeps the number after its last one zeroed, or
      // it would read as an interior node.)
      {"a leaf counting fewer keys than it holds",
       [&](std::string&, std::string&, Mdx& m) {
         le32(m.bytes, leaf(m, 0), 10);
         PutLE32(m.Entry(leaf(m, 0), 0, 10), 0);
       },
       "tag NAME: the separator 0 of the node at page"},
      {"the last leaf counting fewer keys than it holds",
       // Below the root's trailing pointer: no separator tells.
       [&](std::string&, std::string&, Mdx& m) {
         const int64_t last = last_leaf(m, 1);
         const int count = int(GetLE32(m.at(last))) - 3;
         le32(m.bytes, last, uint32_t(count));
         PutLE32(m.Entry(last, 1, count), 0);
       },
       "tag NUM: record 198 is missing from the tag"},
      {"two separators swapped",
       // The keys after the pointers.
       [&](std::string&, std::string&, Mdx& m) {
         uint8_t* first = m.Entry(m.Root(1), 1, 0) + 4;
         std::swap_ranges(first, first + m.EntryLength(1) - 4, m.Entry(m.Root(1), 1, 1) + 4);
       },
       "tag NUM: the separator 0 of the node at page"},
      {"two children swapped with their separators",
       [&](std::string&, std::string&, Mdx& m) {
         uint8_t* first = m.Entry(m.Root(0), 0, 0);
         std::swap_ranges(first, first + m.EntryLength(0), m.Entry(m.Root(0), 0, 1));
       },
       "stands before a smaller key"},
      {"a record's key naming another record",
       [&](std::string&, std::string&, Mdx& m) { PutLE32(m.Entry(leaf(m, 0), 0, 5), 7); },
       "tag NAME: record 7 has two keys"},
      {"a key more in a leaf",
       [&](std::string&, std::string&, Mdx& m) {
         const int64_t last = last_leaf(m, 1);
         const int count = int(GetLE32(m.at(last)));
         std::memcpy(m.Entry(last, 1, count), m.Entry(last, 1, count - 1), size_t(m.EntryLength(1)));
         le32(m.bytes, last, uint32_t(count + 1));
       },
       "tag NUM: record 200 has two keys"},
      // ---- record counts ----
      // The open takes the records the file holds, as the format wants of
      // a count an append stopped short left: every read reads them all,
      // and the check says so without failing.
      {"the table's count past its records",
       [&](std::string& dbf, std::string&, Mdx&) { le32(dbf, 4, kSmallRows + 3); }, nullptr,
       "note: t.dbf: the header counts 203 records, the file holds 200; every read takes the 200 records the file "
       "holds, and the next open for writing stores that count"},
      {"the table's count short of its records",
       [&](std::string& dbf, std::string&, Mdx&) { le32(dbf, 4, kSmallRows - 3); }, nullptr,
       "note: t.dbf: the header counts 197 records, the file holds 200; every read takes the 200 records the file "
       "holds, and the next open for writing stores that count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dbf = dbf_bytes, dbt = dbt_bytes;
    Mdx mdx{mdx_bytes};
    c.apply(dbf, dbt, mdx);
    WriteFile(file, dbf);
    WriteFile(dir + "/t.dbt", dbt);
    WriteFile(dir + "/t.mdx", mdx.bytes);
    std::string checked, read, one;
    const int check = RunTool("check " + file, &checked);
    bool read_failed = false;
    for (const char* args : {"dump %s", "dump %s --index NAME", "dump %s --index NUM", "dump %s --index BLANK", "index %s list"}) {
      char command[512];
      std::snprintf(command, sizeof command, args, file.c_str());
      if (RunTool(command, &one) != 0) read_failed = true;
      read += one;
    }
    const bool seeks = SeeksSucceed(file);
    if (!seeks) read_failed = true;
    EXPECT_EQ(check, read_failed ? 1 : 0) << checked << "---\n" << read;
    EXPECT_EQ(read_failed, c.reported != nullptr) << checked << "---\n" << read << (seeks ? "" : "(a seek failed)");
    if (!c.reported) {
      EXPECT_EQ(checked, c.noted ? std::string(c.noted) + "\n" : std::string());
    }
    if (c.reported) {
      EXPECT_NE(checked.find(c.reported), std::string::npos) << checked;
      // Check names the index file before its fault; the readers' own
      // texts (table and memo faults) are the same in both.
      if (std::string_view(c.reported).substr(0, 5) != "t.mdx") {
        EXPECT_NE(read.find(c.reported), std::string::npos) << read;
      }
    }
  }
}

// A header counting more or fewer records than the file holds: the open
// takes the file's records (as an independent reader does), so the check
// says so in a note and passes, and the next open for writing stores the
// count.
TEST(DbfToolCheck, ACountApartFromTheFileIsANoteTheNextWritingOpenMends) {
  const std::string dir = TempDir("count_apart");
  const std::string file = dir + "/t.dbf";
  std::string out;
  ASSERT_EQ(RunTool("create " + file + " --level 4 --fields NAME:C:10", &out), 0) << out;
  WriteFile(dir + "/rows.csv", "NAME\na\nb\nc\n");
  ASSERT_EQ(RunCommand(dbftool_support::Tool() + " append " + file + " < " + dir + "/rows.csv 2>&1", &out), 0) << out;
  ASSERT_EQ(RunTool("index " + file + " create name NAME", &out), 0) << out;
  WriteFile(dir + "/none.csv", "NAME\n");
  const std::string sound = ReadFile(file);
  const auto counted = [&] { return GetLE32(reinterpret_cast<const uint8_t*>(ReadFile(file).data()) + 4); };
  for (const uint32_t count : {5u, 1u}) {
    SCOPED_TRACE(count);
    std::string bytes = sound;
    PutLE32(reinterpret_cast<uint8_t*>(bytes.data()) + 4, count);
    WriteFile(file, bytes);
    EXPECT_EQ(RunTool("check " + file, &out), 0) << out;
    EXPECT_EQ(out, "note: t.dbf: the header counts " + std::to_string(count) +
                       " records, the file holds 3; every read takes the 3 records the file holds, and the next open "
                       "for writing stores that count\n");
    EXPECT_EQ(RunTool("dump " + file + " --index name", &out), 0) << out;
    EXPECT_EQ(out, "NAME\na\nb\nc\n");
    ASSERT_EQ(RunCommand(std::string(testsupport::Python()) +
                             " -c \"import dbfread,sys\nprint([r['NAME'] for r in dbfread.DBF(sys.argv[1])])\" " +
                             file + " 2>&1",
                         &out),
              0)
        << out;
    EXPECT_EQ(out, "['a', 'b', 'c']\n");
    // A read-only open leaves the file as it is.
    EXPECT_EQ(counted(), count);
    ASSERT_EQ(RunCommand(dbftool_support::Tool() + " append " + file + " < " + dir + "/none.csv 2>&1", &out), 0)
        << out;
    EXPECT_EQ(counted(), 3u);
    EXPECT_EQ(RunTool("check " + file, &out), 0) << out;
    EXPECT_EQ(out, "");
  }
}

// Checks run while five appenders add rows to a table with two tags, each
// appender a batch at a time: every check answers for one state of the
// table, so none reports a key without its record or a node not yet
// written. The table ends with every row in both tags, as the check, the
// independent readers and the appenders agree; and a fault put into it then
// is reported.
TEST(DbfToolCheck, ChecksBesideRunningAppendsReportOnlyFaultsThatAreThere) {
  const std::string dir = TempDir("beside_appends");
  const std::string file = dir + "/t.dbf";
  std::string out;
  ASSERT_EQ(RunTool("create " + file + " --level 4 --fields NAME:C:12,N:N:8", &out), 0) << out;
  ASSERT_EQ(RunTool("index " + file + " create name NAME", &out), 0) << out;
  ASSERT_EQ(RunTool("index " + file + " create num N", &out), 0) << out;
  constexpr int kAppenders = 5, kAppends = 25, kRows = 400, kChecks = 20;
  std::string script;
  for (int a = 1; a <= kAppenders; ++a) {
    std::string csv = "NAME,N\n";
    for (int i = 1; i <= kRows; ++i)
      csv += "w" + std::to_string(a) + "-" + std::to_string(i) + "," + std::to_string(i * 7919 % 100000) + "\n";
    const std::string rows = dir + "/rows" + std::to_string(a) + ".csv";
    WriteFile(rows, csv);
    script += "(for k in $(seq " + std::to_string(kAppends) + "); do " + dbftool_support::Tool() + " append " + file +
              " < " + rows + "; done > " + rows + ".out 2>&1) &\n";
  }
  // The checks start once the appends are under way and keep their outputs apart.
  script += "sleep 0.3\nfor i in $(seq " + std::to_string(kChecks) + "); do " + dbftool_support::Tool() + " check " +
            file + " > " + dir + "/check$i.out 2>&1; echo $? >> " + dir + "/statuses; done\nwait\n";
  WriteFile(dir + "/run.sh", script);
  ASSERT_EQ(RunCommand(std::string(testsupport::kNoLeakCheck) + "sh " + dir + "/run.sh 2>&1", &out), 0) << out;

  int failed = 0;
  for (int i = 1; i <= kChecks; ++i) {
    const std::string checked = ReadFile(dir + "/check" + std::to_string(i) + ".out");
    if (!checked.empty()) ++failed;
    EXPECT_EQ(checked, "") << "check " << i << " beside the appends";
  }
  EXPECT_EQ(ReadFile(dir + "/statuses"), [] {
    std::string zeros;
    for (int i = 0; i < kChecks; ++i) zeros += "0\n";
    return zeros;
  }()) << failed << " checks failed";
  std::string appended;
  for (int i = 0; i < kAppends; ++i) appended += "appended: " + std::to_string(kRows) + "\n";
  for (int a = 1; a <= kAppenders; ++a) EXPECT_EQ(ReadFile(dir + "/rows" + std::to_string(a) + ".csv.out"), appended);

  // The table the appends leave is sound by every reader.
  constexpr int kTotal = kAppenders * kAppends * kRows;
  EXPECT_EQ(RunTool("check " + file, &out), 0) << out;
  EXPECT_EQ(out, "");
  ASSERT_EQ(RunCommand(std::string(testsupport::Python()) +
                           " -c \"import dbfread,sys\nprint(len(list(dbfread.DBF(sys.argv[1]))))\" " + file + " 2>&1",
                       &out),
            0)
      << out;
  EXPECT_EQ(out, std::to_string(kTotal) + "\n");
  WriteFile(dir + "/count.pl",
            "use strict;\nuse XBase::Index;\n"
            "my $index = XBase::Index->new($ARGV[0], 'tag' => $ARGV[1]) or die XBase::Index->errstr;\n"
            "$index->prepare_select;\nmy $n = 0;\n$n++ while $index->fetch;\nprint \"$n\\n\";\n");
  for (const char* tag : {"NAME", "NUM"}) {
    ASSERT_EQ(RunCommand("/usr/bin/perl " + dir + "/count.pl " + dir + "/t.mdx " + tag + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out, std::to_string(kTotal) + "\n") << tag;
  }

  // A record changed behind the tags' back is a fault the check finds.
  std::string bytes = ReadFile(file);
  const size_t first = GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 8);
  bytes.replace(first + 1, 3, "zzz");
  WriteFile(file, bytes);
  EXPECT_EQ(RunTool("check " + file, &out), 1) << out;
  EXPECT_NE(out.find("t.mdx tag NAME: the key of record 1 is not the record's"), std::string::npos) << out;
}

// Memo damage a reader without our rules shows as data. A value's length
// that runs into the next value's block: python3-dbfread shows the next
// value's head and text in the row; our check names the row and the dump
// refuses it. A next free block far past the end: every reader reads the
// values, our check names the header and an append refuses to write there
// (followed, it would grow the file to a sparse terabyte).
TEST(DbfToolCheck, MemoDamageAReaderWouldTakeForDataIsReportedAndRefused) {
  const std::string dir = TempDir("memo_damage");
  const auto dbfread = [&](const std::string& file) {
    std::string out;
    RunCommand(std::string(testsupport::Python()) +
                   " -c \"import dbfread,sys\nfor r in dbfread.DBF(sys.argv[1]): print(repr(r['NOTE'].rstrip()))\" " +
                   file + " 2>&1",
               &out);
    return out;
  };
  struct Case {
    const char* level;
    const char* memo;  // the memo file's extension
    // Puts the next free block into the memo file's header.
    void (*next_free)(uint8_t* header, uint32_t block);
  };
  const Case cases[] = {
      {"4", ".dbt", [](uint8_t* h, uint32_t block) { PutLE32(h, block); }},
      {"25", ".fpt", [](uint8_t* h, uint32_t block) { PutBE32(h, block); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("level ") + c.level);
    const std::string file = dir + "/t" + c.level + ".dbf", memo = dir + "/t" + c.level + c.memo;
    std::string out;
    ASSERT_EQ(RunTool("create " + file + " --level " + c.level + " --fields NAME:C:10,NOTE:M", &out), 0) << out;
    WriteFile(dir + "/rows.csv", "NAME,NOTE\na,first\nb,second\nc,third\n");
    ASSERT_EQ(RunTool("append " + file + " < " + dir + "/rows.csv", &out), 0) << out;
    const std::string dbf = ReadFile(file), dbt = ReadFile(memo), rows = dbfread(file);
    ASSERT_EQ(rows, "'first'\n'second'\n'third'\n");
    ASSERT_EQ(RunTool("dump " + file, &out), 0) << out;
    const std::string dump = out;

    std::string damaged = dbt;
    c.next_free(reinterpret_cast<uint8_t*>(damaged.data()), 2000000000u);
    WriteFile(memo, damaged);
    EXPECT_EQ(RunTool("check " + file, &out), 1) << out;
    EXPECT_NE(out.find("names block 2000000000 as its next free block"), std::string::npos) << out;
    EXPECT_EQ(dbfread(file), rows);
    WriteFile(dir + "/more.csv", "NAME,NOTE\nd,fourth\n");
    EXPECT_EQ(RunTool("append " + file + " < " + dir + "/more.csv", &out), 1) << out;
    EXPECT_NE(out.find("names block 2000000000 as its next free block"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(memo), damaged);
    EXPECT_EQ(RunTool("dump " + file, &out), 0) << out;
    EXPECT_EQ(out, dump);
    WriteFile(file, dbf);
    WriteFile(memo, dbt);
  }

  // dBase IV: the first value's length (8 + 5 bytes) made to run 600 bytes
  // on, over the 512-byte block where the second value starts.
  const std::string file = dir + "/t4.dbf", memo = dir + "/t4.dbt";
  std::string damaged = ReadFile(memo);
  ASSERT_EQ(GetLE32(reinterpret_cast<const uint8_t*>(damaged.data()) + 512 + 4), 13u);
  PutLE32(reinterpret_cast<uint8_t*>(damaged.data()) + 512 + 4, 8 + 600);
  WriteFile(memo, damaged);
  std::string out;
  const std::string shown = dbfread(file);
  // The next value's head (FF FF 08 00, then its length) read in the code page.
  EXPECT_NE(shown.find("яя\\x08\\x00\\x0e\\x00\\x00\\x00second'\n'second'"), std::string::npos) << shown;
  EXPECT_EQ(RunTool("check " + file, &out), 1) << out;
  EXPECT_EQ(out,
            "t4.dbt record 1 field NOTE: memo block 1: The memo value at block 1 of \"" + memo +
                "\" runs into block 2, where another value starts: its length is damaged.\n");
  EXPECT_EQ(RunTool("dump " + file, &out), 1) << out;
  EXPECT_NE(out.find("Record 1 of"), std::string::npos) << out;
  EXPECT_NE(out.find("runs into block 2"), std::string::npos) << out;
  EXPECT_EQ(out.find("second"), std::string::npos) << out;
}

}  // namespace dbftool_check_test
