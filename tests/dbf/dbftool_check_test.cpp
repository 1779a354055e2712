// dbftool check: the engine's integrity check of a table, its memo file and
// its tags, run over fixtures each damaged in one way.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/dbf/dbftool_support.h"
#include "tests/dbf/index_support.h"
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
      {"the table's count past its records",
       [](std::string& dbf, std::string&, Mdx&) {
         PutLE32(reinterpret_cast<uint8_t*>(dbf.data()) + 4, kRows + 3);
       },
       "t.dbf: the header counts 5003 records, the file holds 5000"},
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
       [](std::string&, std::string&, Mdx& m) { PutLE32(m.at(32), GetLE32(m.at(32)) + 8); },
       "t.mdx: the header counts"},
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

// The check and the reader judge a memo value by one rule: check fails
// exactly on the damages that make the reader (dump) fail, and passes the
// values the reader reads. The first value's block header is at 512.
TEST(DbfToolCheck, FailsExactlyWhenTheReaderFails) {
  const std::string dir = TempDir("agree");
  const std::string file = dir + "/t.dbf";
  std::string out;
  ASSERT_EQ(RunTool("create " + file + " --level 4 --fields N:N:6:0,NOTE:M", &out), 0) << out;
  WriteFile(dir + "/rows.csv", "N,NOTE\n1,first value\n2,second value\n3,\n");
  ASSERT_EQ(RunCommand(dbftool_support::Tool() + " append " + file + " < " + dir + "/rows.csv 2>&1", &out), 0) << out;
  const std::string dbf_bytes = ReadFile(file), dbt_bytes = ReadFile(dir + "/t.dbt");
  const auto set_le32 = [](std::string& bytes, size_t at, uint32_t value) {
    PutLE32(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
  };
  const struct {
    const char* name;
    std::function<void(std::string& dbt)> apply;
    const char* reported;  // by both, or nullptr: a sound value
  } cases[] = {
      {"sound", [](std::string&) {}, nullptr},
      {"a length below the block header", [&](std::string& dbt) { set_le32(dbt, 516, 3); },
       "gives the length 3, less than its 8-byte block header"},
      {"the block marker zeroed", [&](std::string& dbt) { set_le32(dbt, 512, 0); }, "has no block header"},
      {"a length past the end", [&](std::string& dbt) { set_le32(dbt, 516, 1u << 20); }, "runs past the end of"},
      {"the file cut inside a value", [](std::string& dbt) { dbt.resize(520); }, "runs past the end of"},
      // A length that stays inside the file reads, if as another text.
      {"a shorter length", [&](std::string& dbt) { set_le32(dbt, 516, 8 + 3); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dbt = dbt_bytes;
    c.apply(dbt);
    WriteFile(file, dbf_bytes);
    WriteFile(dir + "/t.dbt", dbt);
    std::string checked, dumped;
    const int check = RunTool("check " + file, &checked), dump = RunTool("dump " + file, &dumped);
    EXPECT_EQ(check, c.reported ? 1 : 0) << checked;
    EXPECT_EQ(dump, c.reported ? 1 : 0) << dumped;
    if (c.reported) {
      EXPECT_NE(checked.find(c.reported), std::string::npos) << checked;
      EXPECT_NE(dumped.find(c.reported), std::string::npos) << dumped;
    }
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

}  // namespace dbftool_check_test
