// dbftool index and dump --index, with the tags walked by an independent
// reader of the index formats (Perl's XBase::Index) and by our own engine.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbf/dbf.h"
#include "dbf/dbf_idxfile.h"
#include "tests/dbf/dbftool_support.h"
#include "tests/dbf/index_support.h"
#include "tests/dbf/records_support.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "toolkit/sys/locks.h"

namespace dbftool_index_test {

namespace {

using dbftool_support::RunTool;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::TempDir;
using testsupport::WriteFile;

// Walk order: the key bytes in hexadecimal and the record number.
using Walk = std::vector<std::pair<std::string, int64_t>>;

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) hex += LowerCase(IntToHex(int(c), 2));
  return hex;
}

// Tags as the independent reader walks them, one process for all of them
// (a tag empty for an NDX file): a kill test keeps the readers for its end,
// where a process for each of hundreds of stops would set its length.
std::vector<Walk> PerlWalks(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& index_tags) {
  const std::string script =
      "use strict;\n"
      "use XBase::Index;\n"
      "while (@ARGV) {\n"
      "  my ($file, $tag) = splice(@ARGV, 0, 2);\n"
      "  my @opts = length($tag) ? ('tag' => pack('H*', $tag)) : ();\n"
      "  my $index = XBase::Index->new($file, @opts) or die XBase::Index->errstr;\n"
      "  $index->prepare_select;\n"
      "  while (my ($key, $recno) = $index->fetch) { print unpack('H*', $key), ' ', $recno, \"\\n\"; }\n"
      "  print \"-\\n\";\n"
      "}\n";
  WriteFile(dir + "/walk.pl", script);
  std::string args;
  for (const auto& [file, tag] : index_tags) args += " " + file + " '" + Hex(tag) + "'";
  std::string out;
  const int status = RunCommand("timeout 300 /usr/bin/perl " + dir + "/walk.pl" + args + " 2>&1", &out);
  EXPECT_EQ(status, 0) << out;
  std::vector<Walk> walks(1);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "-") {
      walks.emplace_back();
      continue;
    }
    const size_t space = line.find(' ');
    walks.back().emplace_back(line.substr(0, space), std::stoll(line.substr(space + 1)));
  }
  walks.pop_back();
  EXPECT_EQ(walks.size(), index_tags.size()) << out;
  walks.resize(index_tags.size());
  return walks;
}

Walk PerlWalk(const std::string& dir, const std::string& index_file, const std::string& tag) {
  return PerlWalks(dir, {{index_file, tag}}).front();
}

// The same tag as our engine walks it.
Walk OurWalk(const std::string& table_file, const std::string& index_file, const std::string& tag) {
  auto table = records_support::OpenTable(table_file, pmReadOnly);
  Walk walk;
  {
    TIndexFile index(table.get());
    index.SetFileName(index_file);
    index.SetMode(pmReadOnly);
    index.OpenIndexFile();
    EXPECT_TRUE(index.SelectTag(AnsiString(tag)));
    index.GotoBof();
    while (index.Next())
      walk.emplace_back(Hex(std::string(reinterpret_cast<const char*>(index.CurrentKey()), size_t(index.KeyLength()))),
                        index.CurrentRecNo());
    index.CloseIndexFile();
  }
  table->CloseAll();
  return walk;
}

// The N column of dump's rows.
std::vector<int64_t> DumpedNs(const std::string& args) {
  std::string out;
  EXPECT_EQ(RunTool("dump " + args, &out), 0) << out;
  std::vector<int64_t> ns;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "NAME,N,V") << out;
  while (std::getline(lines, line)) ns.push_back(std::stoll(line.substr(line.find(',') + 1)));
  return ns;
}

struct Row {
  std::string name;  // Windows-1251 capitals
  double v;
};

// Surnames of Cyrillic capitals without Ё, so that the locale's order is
// the order of their 1251 bytes, with every seventh one repeated, and
// numbers of both signs. Record n holds N = n.
std::vector<Row> MakeRows(int count) {
  std::vector<Row> rows;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int i = 0; i < count; ++i) {
    Row row;
    if (i > 0 && i % 7 == 0) {
      row.name = rows[next(uint32_t(i))].name;
    } else {
      const int length = 4 + int(next(9));
      for (int k = 0; k < length; ++k) row.name += char(0xC0 + next(32));
    }
    row.v = (double(next(2000001)) - 1000000.0) / 100.0;
    rows.push_back(row);
  }
  return rows;
}

std::string MakeTable(const std::string& dir, const std::vector<Row>& rows) {
  // Level 4, language 0xC9: Windows-1251 with the Russian collation.
  const std::string file = index_support::MakeTable(dir, {{"NAME", 'C', 60, 0}, {"N", 'N', 6, 0}, {"V", 'N', 12, 2}});
  auto table = records_support::OpenTable(file);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::vector<uint8_t> record = records_support::Record(*table, {{"NAME", rows[i].name}});
    const double n = double(i + 1);
    table->EncodeField(*table->FindField("N"), ftFloat, record.data(), &n);
    table->EncodeField(*table->FindField("V"), ftFloat, record.data(), &rows[i].v);
    table->AppendRecord(record.data());
  }
  records_support::CloseTable(*table);
  return file;
}

struct TagCase {
  const char* tag;  // UTF-8 as given on the command line
  const char* options;
  const char* expression;
  const char* stored;  // UTF-8; the name the reader asks for ("" for an NDX file)
  int depth;           // levels of the tree, 0 when not checked
};

TEST(DbfToolIndex, TagsWalkInTheSameOrderInAnIndependentReader) {
  const std::string dir = TempDir("walk");
  const std::vector<Row> rows = MakeRows(600);
  const std::string file = MakeTable(dir, rows), mdx = dir + "/t.mdx", ndx = dir + "/byname.ndx";
  const TagCase cases[] = {
      {"Фамилия", "", "NAME", "ФАМИЛИЯ", 3},
      {"фамилия_по_убыванию", "--descending", "NAME", "ФАМИЛИЯ_ПО", 3},
      {"by_value", "--descending", "V", "BY_VALUE", 0},
      {"unique_name", "--unique", "NAME", "UNIQUE_NAM", 0},
      {"x", "", "NAME", "", 0},
  };
  // The key order each tag must have, from the rows alone: names by their
  // bytes, values by size; ties in any order.
  std::vector<int64_t> by_name(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) by_name[i] = int64_t(i + 1);
  std::stable_sort(by_name.begin(), by_name.end(),
                   [&](int64_t a, int64_t b) { return rows[size_t(a - 1)].name < rows[size_t(b - 1)].name; });
  auto names_of = [&](const std::vector<int64_t>& recnos) {
    std::vector<std::string> names;
    for (int64_t n : recnos) names.push_back(rows[size_t(n - 1)].name);
    return names;
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.tag);
    const bool separate = std::string(c.stored).empty();
    std::string out;
    const std::string options = separate ? "--ndx " + ndx : c.options;
    ASSERT_EQ(RunTool("index " + file + " create '" + c.tag + "' " + c.expression + " " + options, &out), 0) << out;
    const std::string index_file = separate ? ndx : mdx;
    const std::string stored = Utf8ToAnsi(c.stored);
    const Walk theirs = PerlWalk(dir, index_file, stored);
    const Walk ours = OurWalk(file, index_file, stored);
    EXPECT_EQ(theirs, ours);
    std::vector<int64_t> order;
    for (const auto& entry : theirs) order.push_back(entry.second);

    if (c.depth > 0) {
      const std::string bytes = ReadFile(mdx);
      int position = -1;
      for (int i = 0; i < int(uint8_t(bytes[28])); ++i)
        if (bytes.substr(544 + 32 * i + 4, stored.size() + 1) == stored + '\0') position = i;
      ASSERT_GE(position, 0);
      const index_support::TreeWalk tree =
          index_support::WalkTree(bytes, true, index_support::MdxTagHeaderOffset(bytes, position));
      EXPECT_EQ(tree.fault, "");
      EXPECT_EQ(tree.depth, c.depth);
    }

    if (std::string(c.expression) == "NAME") {
      std::vector<std::string> expected = names_of(by_name);
      if (std::string(c.options) == "--descending") std::reverse(expected.begin(), expected.end());
      if (std::string(c.options) == "--unique") expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
      EXPECT_EQ(names_of(order), expected);
      if (std::string(c.options) == "--unique") {
        EXPECT_LT(order.size(), rows.size());
      }
    } else {
      ASSERT_EQ(order.size(), rows.size());
      for (size_t i = 1; i < order.size(); ++i)
        EXPECT_GE(rows[size_t(order[i - 1] - 1)].v, rows[size_t(order[i] - 1)].v) << "at " << i;
    }

    // dump lists the rows in that order, also under a filter.
    const std::string index_argument = separate ? ndx : "'" + std::string(c.tag) + "'";
    EXPECT_EQ(DumpedNs(file + " --index " + index_argument), order);
    std::vector<int64_t> filtered;
    for (int64_t n : order)
      if (n > 300) filtered.push_back(n);
    EXPECT_EQ(DumpedNs(file + " --index " + index_argument + " --filter 'N>300'"), filtered);
  }
}

// A tag on DTOS of a date field, over many rows of few dates (every key
// ties with many others), some blank, years of fewer than four digits among
// them: the independent reader finds each date's eight digits as its key,
// in order; and the index file is byte for byte the one this engine has
// always written for them (the two dates it was made and changed on aside).
TEST(DbfToolIndex, ATagOnDtosKeysEachDateByItsEightDigitsAsItAlwaysDid) {
  const std::string dir = TempDir("dtos");
  const std::string file = dir + "/d.dbf", mdx = dir + "/d.mdx";
  std::string out;
  ASSERT_EQ(RunTool("create " + file + " --level 4 --fields DT:D,N:N:6:0", &out), 0) << out;
  const char* const dates[] = {"20240105", "19991231", "20071128", "20141127", "07150704", "20000229",
                               "19000101", "20991231", "20071127", "20240104", "00991001"};
  constexpr int kRows = 3000;
  std::string csv = "DT,N\n";
  std::vector<std::string> date_of(kRows + 1);
  for (int n = 1; n <= kRows; ++n) {
    date_of[size_t(n)] = n % 97 == 0 ? "" : dates[(n * 7) % std::size(dates)];
    csv += date_of[size_t(n)] + "," + std::to_string(n) + "\n";
  }
  WriteFile(dir + "/rows.csv", csv);
  ASSERT_EQ(RunCommand(dbftool_support::Tool() + " append " + file + " < " + dir + "/rows.csv 2>&1", &out), 0) << out;
  ASSERT_EQ(RunTool("index " + file + " create BYDATE 'DTOS(DT)'", &out), 0) << out;
  const Walk walk = PerlWalk(dir, mdx, "BYDATE");
  ASSERT_EQ(walk.size(), size_t(kRows));
  std::string blank_key;
  for (size_t i = 0; i < walk.size(); ++i) {
    const std::string& date = date_of[size_t(walk[i].second)];
    if (date.empty()) {
      if (blank_key.empty()) blank_key = walk[i].first;
      EXPECT_EQ(walk[i].first, blank_key) << "row " << walk[i].second;
    } else {
      EXPECT_EQ(walk[i].first, Hex(date)) << "row " << walk[i].second;
    }
    if (i > 0) {
      EXPECT_LE(walk[i - 1].first, walk[i].first) << "at " << i;
    }
  }
  std::string bytes = ReadFile(mdx);
  ASSERT_GT(bytes.size(), 47u);
  for (int at : {1, 2, 3, 44, 45, 46}) bytes[size_t(at)] = 0;
  WriteFile(dir + "/undated.mdx", bytes);
  std::string digest;
  ASSERT_EQ(RunCommand(std::string(testsupport::Python()) +
                           " -c \"import hashlib, sys; print(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest())\" " +
                           dir + "/undated.mdx",
                       &digest),
            0);
  EXPECT_EQ(digest, "7d7eaea9793326f18d8b71eb2407c960f9184d508420709f1dd3017dd3f89b0a\n");
}

TEST(DbfToolIndex, ListDropAndErrors) {
  const std::string dir = TempDir("cmds");
  const std::string file = MakeTable(dir, MakeRows(20)), mdx = dir + "/t.mdx";
  std::string out;
  ASSERT_EQ(RunTool("index " + file + " list", &out), 0) << out;
  EXPECT_EQ(out, "TAG,EXPRESSION,TYPE,OPTIONS\n");
  ASSERT_EQ(RunTool("index " + file + " create Имя name", &out), 0) << out;
  ASSERT_EQ(RunTool("index " + file + " create val 'V*2' --descending --unique", &out), 0) << out;
  ASSERT_EQ(RunTool("index " + file + " list", &out), 0) << out;
  EXPECT_EQ(out, "TAG,EXPRESSION,TYPE,OPTIONS\nИМЯ,NAME,C,\nVAL,V*2,N,descending unique\n");

  struct Error {
    std::string args;
    int status;
    const char* message;
  };
  std::vector<Error> errors = {
      {"index " + dir + "/missing.dbf list", 1, "no table"},
      {"index " + file + " create val N", 1, "has a tag \"val\" already"},
      {"index " + file + " create t2 'NAME +'", 1, "Expression ends with an operator"},
      {"index " + file + " create t2 NO_SUCH", 1, "Index based on unknown field \"NO_SUCH\""},
      {"index " + file + " create t2 'N>1'", 1, "Invalid index type: can only be string or float."},
      {"index " + file + " create t2 N --ndx " + dir + "/k.idx", 2, "ending in .ndx"},
      {"index " + file + " create t2.x N", 2, "has no extension"},
      {"index " + file + " create t2", 2, "expected a TAG and a key expression"},
      {"index " + file + " drop nothing", 1, "no tag \"nothing\""},
      {"index " + file + " rename val", 2, "unknown index action"},
      {"dump " + file + " --index nothing", 1, "no tag \"nothing\""},
      {"dump " + file + " --index " + dir + "/none.ndx", 1, "no index file"},
  };
  const std::string fox = dir + "/fox.dbf";
  records_support::CreateTable(fox, kDbfVersionFoxPro, {{"NAME", 'C', 10, 0}});
  errors.push_back({"index " + fox + " create t2 NAME", 1, "a FoxPro table links no .mdx file"});
  for (const auto& e : errors) {
    EXPECT_EQ(RunTool(e.args, &out), e.status) << e.args;
    EXPECT_NE(out.find(e.message), std::string::npos) << e.args << ": " << out;
  }
  ASSERT_EQ(RunTool("index " + file + " list", &out), 0) << out;
  EXPECT_EQ(out, "TAG,EXPRESSION,TYPE,OPTIONS\nИМЯ,NAME,C,\nVAL,V*2,N,descending unique\n") << "errors change nothing";
  // A single-key file serves any table.
  ASSERT_EQ(RunTool("index " + fox + " create t2 NAME --ndx " + dir + "/fox.ndx", &out), 0) << out;
  ASSERT_EQ(RunTool("dump " + fox + " --index " + dir + "/fox.ndx", &out), 0) << out;
  EXPECT_EQ(out, "NAME\n");

  ASSERT_EQ(RunTool("index " + file + " drop имя", &out), 0) << out;
  ASSERT_EQ(RunTool("index " + file + " list", &out), 0) << out;
  EXPECT_EQ(out, "TAG,EXPRESSION,TYPE,OPTIONS\nVAL,V*2,N,descending unique\n");
  ASSERT_EQ(RunTool("index " + file + " drop val", &out), 0) << out;
  EXPECT_FALSE(std::ifstream(mdx).good()) << "the last tag takes the file with it";
  EXPECT_EQ(ReadFile(file)[28], 0) << "and the table no longer links it";
  EXPECT_EQ(RunTool("dump " + file + " --index val", &out), 1);
  EXPECT_NE(out.find("no production index"), std::string::npos) << out;
}


// Rows appended, deleted and packed away by the tool are in every tag of the
// table's .mdx file as the program would have put them there.
TEST(DbfToolIndex, AppendDeleteAndPackKeepTheTagsUpToDate) {
  const std::string dir = TempDir("maintained");
  const std::string file = MakeTable(dir, MakeRows(40)), mdx = dir + "/t.mdx";
  std::string out;
  ASSERT_EQ(RunTool("index " + file + " create name NAME", &out), 0) << out;
  ASSERT_EQ(RunTool("index " + file + " create num N --descending", &out), 0) << out;
  std::string csv = "NAME,N,V\n";
  for (int n = 41; n <= 70; ++n) csv += "app" + std::to_string(n) + "," + std::to_string(n) + ",1.5\n";
  WriteFile(dir + "/rows.csv", csv);
  ASSERT_EQ(RunCommand(dbftool_support::Tool() + " append " + file + " < " + dir + "/rows.csv 2>&1", &out), 0) << out;
  std::vector<int64_t> expected;
  for (int64_t n = 70; n >= 1; --n) expected.push_back(n);
  EXPECT_EQ(DumpedNs(file + " --index num"), expected);
  for (const char* tag : {"NAME", "NUM"}) {
    const Walk theirs = PerlWalk(dir, mdx, tag);
    EXPECT_EQ(theirs.size(), 70u) << tag;
    EXPECT_EQ(theirs, OurWalk(file, mdx, tag)) << tag;
  }

  ASSERT_EQ(RunTool("delete " + file + " 3 45 70", &out), 0) << out;
  ASSERT_EQ(RunTool("pack " + file, &out), 0) << out;
  std::erase_if(expected, [](int64_t n) { return n == 3 || n == 45 || n == 70; });
  EXPECT_EQ(DumpedNs(file + " --index num"), expected);
  for (const char* tag : {"NAME", "NUM"}) {
    const Walk theirs = PerlWalk(dir, mdx, tag);
    EXPECT_EQ(theirs.size(), 67u) << tag;
    EXPECT_EQ(theirs, OurWalk(file, mdx, tag)) << tag;
  }
}

// How many times dbftool asks the size of the file (fstat and its kin)
// while it runs with the arguments.
int SizeQueries(const std::string& dir, const std::string& args, const std::string& file) {
  const std::string trace = dir + "/sizes.trace";
  std::string out;
  EXPECT_EQ(RunCommand(std::string(testsupport::kNoLeakCheck) + "strace -f -y -o " + trace +
                           " -e trace=fstat,newfstatat,statx,lseek " +
                           dbftool_support::Tool() + " " + args + " 2>&1 >/dev/null",
                       &out),
            0)
      << out;
  // strace -y names the file of a descriptor as <path>.
  const std::string named = "<" + file + ">";
  std::istringstream lines(ReadFile(trace));
  std::string line;
  int count = 0;
  while (std::getline(lines, line))
    if (line.find(named) != std::string::npos && line.find("lseek") == std::string::npos) ++count;
  return count;
}

// Walking a tag asks the index file's size a few times however many nodes
// it reads; appending asks it once for each node the file grows by, not
// for every node a key passes.
TEST(DbfToolIndex, TheIndexFileSizeIsAskedOncePerChangeNotPerNode) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  std::vector<int> walks;
  for (const int rows : {40, 4000}) {
    SCOPED_TRACE(rows);
    const std::string dir = TempDir("sizes" + std::to_string(rows));
    const std::string file = MakeTable(dir, MakeRows(rows)), mdx = dir + "/t.mdx";
    std::string out;
    ASSERT_EQ(RunTool("index " + file + " create name NAME", &out), 0) << out;
    const std::string bytes = ReadFile(mdx);
    const index_support::TreeWalk tree =
        index_support::WalkTree(bytes, true, index_support::MdxTagHeaderOffset(bytes, 0));
    ASSERT_EQ(tree.fault, "");
    walks.push_back(SizeQueries(dir, "dump " + file + " --index name", mdx));
    if (rows < 4000) continue;
    ASSERT_GT(tree.nodes, 200) << "too few nodes to tell";

    std::string csv = "NAME,N,V\n";
    for (int n = 1; n <= 1500; ++n) csv += "app" + std::to_string((n * 7919) % 1500) + "," + std::to_string(n) + ",1\n";
    WriteFile(dir + "/rows.csv", csv);
    const int64_t before = int64_t(ReadFile(mdx).size());
    const int appends = SizeQueries(dir, "append " + file + " < " + dir + "/rows.csv", mdx);
    const int64_t grown = (int64_t(ReadFile(mdx).size()) - before) / 1024;
    ASSERT_GT(grown, 30) << "too few new nodes to tell";
    EXPECT_LE(appends, grown + 8);
    EXPECT_EQ(PerlWalk(dir, mdx, "NAME").size(), size_t(rows + 1500));
  }
  EXPECT_EQ(walks[0], walks[1]);
  EXPECT_LE(walks[1], 8);
}

// A tag creation stopped at any write (the process killed as it enters the
// n-th call) leaves the tags of before as they were, and either the whole new
// tag or none; creating it again then works.
TEST(DbfToolIndex, ACreationKilledAtAnyWriteLeavesTheOldTags) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  const std::string dir = TempDir("killed");
  const std::string file = MakeTable(dir, MakeRows(400)), mdx = dir + "/t.mdx";
  std::string out;
  ASSERT_EQ(RunTool("index " + file + " create num N", &out), 0) << out;
  const std::string table_bytes = ReadFile(file), mdx_bytes = ReadFile(mdx);
  const std::vector<int64_t> by_number = DumpedNs(file + " --index num");
  ASSERT_EQ(by_number.size(), 400u);
  std::map<std::string, int> kills;
  for (const char* call : {"pwrite64", "fsync"}) {
    for (int when = 1; when < 40; ++when) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(when));
      WriteFile(file, table_bytes);
      WriteFile(mdx, mdx_bytes);
      const int status = RunCommand(std::string(testsupport::kNoLeakCheck) +
                                        "strace -f -o /dev/null -e trace=" + call + " -e inject=" + call +
                                        ":signal=SIGKILL:when=" + std::to_string(when) + " " +
                                        dbftool_support::Tool() + " index " + file + " create name NAME 2>&1",
                                    &out);
      if (status != 128 + 9 && status != -1) {
        EXPECT_EQ(status, 0) << out;
        break;
      }
      ++kills[call];
      EXPECT_EQ(RunTool("check " + file, &out), 0) << out;
      EXPECT_EQ(DumpedNs(file + " --index num"), by_number);
      ASSERT_EQ(RunTool("index " + file + " list", &out), 0) << out;
      const bool made = out.find("NAME,NAME,C") != std::string::npos;
      if (!made) {
        ASSERT_EQ(RunTool("index " + file + " create name NAME", &out), 0) << out;
      }
      const Walk theirs = PerlWalk(dir, mdx, "NAME");
      EXPECT_EQ(theirs.size(), 400u);
      EXPECT_EQ(theirs, OurWalk(file, mdx, "NAME"));
      EXPECT_EQ(PerlWalk(dir, mdx, "NUM"), OurWalk(file, mdx, "NUM"));
      EXPECT_EQ(DumpedNs(file + " --index num"), by_number);
    }
  }
  // The kills did land in the creation: at its node and header writes and
  // at the sync between them.
  EXPECT_GE(kills["pwrite64"], 2);
  EXPECT_GE(kills["fsync"], 1);
}


// A disk that fills while a tag is built: the tool says so and fails, the
// tags of before stay whole and the new one is absent; with room again it
// is built.
TEST(DbfToolIndex, ACreationOnAFullDiskFailsAndKeepsTheOldTags) {
  if (geteuid() != 0) GTEST_SKIP() << "a small disk (tmpfs) can only be mounted by root";
  const std::string disk = TempDir("full_disk");
  std::string out;
  ASSERT_EQ(RunCommand("mount -t tmpfs -o size=512k tmpfs " + disk + " 2>&1", &out), 0) << out;
  struct Unmount {
    std::string dir;
    ~Unmount() { RunCommand("umount " + dir, nullptr); }
  } unmount{disk};
  const std::string file = MakeTable(disk, MakeRows(400)), mdx = disk + "/t.mdx";
  ASSERT_EQ(RunTool("index " + file + " create num N", &out), 0) << out;
  const std::vector<int64_t> by_number = DumpedNs(file + " --index num");
  ASSERT_EQ(by_number.size(), 400u);
  // The disk filled but for two pages: the new tag needs some thirty nodes.
  RunCommand("dd if=/dev/zero of=" + disk + "/filler bs=4k 2>/dev/null", nullptr);
  ASSERT_EQ(RunCommand("truncate -s -8k " + disk + "/filler", nullptr), 0);
  const std::string mdx_before = ReadFile(mdx);

  EXPECT_EQ(RunTool("index " + file + " create name NAME", &out), 1) << out;
  EXPECT_NE(out.find("Error while writing occurred"), std::string::npos) << out;
  EXPECT_EQ(DumpedNs(file + " --index num"), by_number);
  ASSERT_EQ(RunTool("index " + file + " list", &out), 0) << out;
  EXPECT_EQ(out, "TAG,EXPRESSION,TYPE,OPTIONS\nNUM,N,N,\n");
  EXPECT_EQ(PerlWalk(disk, mdx, "NUM"), OurWalk(file, mdx, "NUM"));

  std::remove((disk + "/filler").c_str());
  ASSERT_EQ(RunTool("index " + file + " create name NAME", &out), 0) << out;
  const Walk theirs = PerlWalk(disk, mdx, "NAME");
  EXPECT_EQ(theirs.size(), 400u);
  EXPECT_EQ(theirs, OurWalk(file, mdx, "NAME"));
  EXPECT_EQ(DumpedNs(file + " --index num"), by_number);
}

}  // namespace

namespace {

// The N of every live record as python3-dbfread reads the table, in file order.
// The N column of tables as python3-dbfread reads them, one process for
// all of them.
std::vector<std::vector<int64_t>> DbfreadNsOf(const std::vector<std::string>& files) {
  std::string args, out;
  for (const std::string& file : files) args += " " + file;
  EXPECT_EQ(RunCommand(std::string(testsupport::Python()) +
                           " -c \"import dbfread,sys\nfor f in sys.argv[1:]:\n"
                           " for r in dbfread.DBF(f, encoding='cp1251'): print(int(r['N']))\n"
                           " print('-')\" " + args + " 2>&1",
                       &out),
            0)
      << out;
  std::vector<std::vector<int64_t>> tables(1);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "-")
      tables.emplace_back();
    else
      tables.back().push_back(std::stoll(line));
  }
  tables.pop_back();
  EXPECT_EQ(tables.size(), files.size()) << out;
  tables.resize(files.size());
  return tables;
}

std::vector<int64_t> DbfreadNs(const std::string& file) { return DbfreadNsOf({file}).front(); }

// dbftool makes no primary tag; the program's table component does.
void CreatePrimaryTag(const std::string& file, const char* tag, const char* expression) {
  TDbf table(nullptr);
  table.SetExclusive(true);
  table.SetTableName(file);
  table.Activate();
  table.CreateIndexTag(tag, expression, TIndexOptions{ixPrimary});
  table.Deactivate();
}

// A deletion takes a record's key out of a primary tag; a recall by the tool
// puts it back, so that every reader finds the row and its key again. A
// recall of a live row writes it as it is, and one whose key another row
// took meanwhile, or a wrong record number, is refused with the files left
// as they were.
TEST(DbfToolIndex, ARecalledRecordIsBackInItsPrimaryTag) {
  const std::string dir = TempDir("recalled");
  const std::string file = MakeTable(dir, MakeRows(40)), mdx = dir + "/t.mdx";
  std::string out;
  ASSERT_EQ(RunTool("index " + file + " create name NAME", &out), 0) << out;
  ASSERT_EQ(RunTool("index " + file + " create num N --descending", &out), 0) << out;
  CreatePrimaryTag(file, "byn", "N");
  // The primary tag holds the keys of num for the live rows, in rising order.
  const auto expect_byn_holds = [&](const std::vector<int64_t>& live) {
    Walk num = PerlWalk(dir, mdx, "NUM");
    std::reverse(num.begin(), num.end());
    std::erase_if(num, [&](const auto& entry) { return std::find(live.begin(), live.end(), entry.second) == live.end(); });
    const Walk byn = PerlWalk(dir, mdx, "BYN");
    EXPECT_EQ(byn, num);
    EXPECT_EQ(byn, OurWalk(file, mdx, "BYN"));
    EXPECT_EQ(PerlWalk(dir, mdx, "NAME").size(), 40u);
  };
  std::vector<int64_t> live;
  for (int64_t n = 1; n <= 40; ++n)
    if (n != 5 && n != 17 && n != 40) live.push_back(n);

  ASSERT_EQ(RunTool("delete " + file + " 5 17 40", &out), 0) << out;
  expect_byn_holds(live);
  ASSERT_EQ(RunTool("recall " + file + " 17 5", &out), 0) << out;
  EXPECT_EQ(out, "");
  live.insert(live.begin() + 4, 5);
  live.insert(live.begin() + 16, 17);
  EXPECT_EQ(RunTool("check " + file, &out), 0) << out;
  EXPECT_EQ(DbfreadNs(file), live);
  expect_byn_holds(live);
  EXPECT_EQ(DumpedNs(file + " --index byn"), live);

  // Live rows, one just recalled among them: written as they are.
  const std::string mdx_before = ReadFile(mdx);
  ASSERT_EQ(RunTool("recall " + file + " 5 1", &out), 0) << out;
  EXPECT_TRUE(ReadFile(mdx) == mdx_before) << "the index file changed";
  EXPECT_EQ(RunTool("check " + file, &out), 0) << out;
  EXPECT_EQ(DbfreadNs(file), live);

  // Record 6 deleted, its N taken by a new row 41: its recall would put the
  // key in the primary tag twice.
  ASSERT_EQ(RunTool("delete " + file + " 6", &out), 0) << out;
  WriteFile(dir + "/six.csv", "NAME,N,V\nSIX,6,6\n");
  ASSERT_EQ(RunCommand(dbftool_support::Tool() + " append " + file + " < " + dir + "/six.csv 2>&1", &out), 0) << out;
  const std::string table_before = ReadFile(file), index_before = ReadFile(mdx);
  const struct {
    const char* args;
    int status;
    const char* message;
  } refused[] = {
      {"6", 1, "dbftool: Key violation"},
      {"41 6", 1, "dbftool: Key violation"},
      {"0", 2, "dbftool: record 0 is not in the table (1..41)\n"},
      {"42", 2, "dbftool: record 42 is not in the table (1..41)\n"},
      {"40 99", 2, "dbftool: record 99 is not in the table (1..41)\n"},
      {"x", 2, "dbftool: bad record number \"x\"\n"},
      {"", 2, "dbftool: expected FILE and record numbers\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(RunTool("recall " + file + " " + c.args, &out), c.status) << out;
    EXPECT_TRUE(out.starts_with(c.message)) << out;
    EXPECT_TRUE(ReadFile(file) == table_before) << "the table changed";
    EXPECT_TRUE(ReadFile(mdx) == index_before) << "the index file changed";
  }
  EXPECT_EQ(RunTool("check " + file, &out), 0) << out;
  std::erase(live, 6);
  live.push_back(6);  // row 41
  EXPECT_EQ(DbfreadNs(file), live);
}

// A table, or its index file, that the user may not write: the recall is
// refused naming the file, and both files stay as they were.
TEST(DbfToolIndex, ARecallTheUserMayNotWriteIsRefused) {
  // As root every file is writable: the tool then runs as an ordinary user.
  const std::string as_user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const std::string dir = TempDir("recall_read_only");
  const std::string file = MakeTable(dir, MakeRows(10)), mdx = dir + "/t.mdx";
  std::string out;
  CreatePrimaryTag(file, "byn", "N");
  ASSERT_EQ(RunTool("delete " + file + " 3", &out), 0) << out;
  const std::string table_before = ReadFile(file), index_before = ReadFile(mdx);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  for (const std::string& locked : {file, mdx}) {
    SCOPED_TRACE(locked);
    ASSERT_EQ(::chmod(file.c_str(), locked == file ? 0444 : 0666), 0);
    ASSERT_EQ(::chmod(mdx.c_str(), locked == mdx ? 0444 : 0666), 0);
    EXPECT_EQ(RunCommand(as_user + dbftool_support::Tool() + " recall " + file + " 3 2>&1", &out), 1) << out;
    EXPECT_TRUE(out.starts_with("dbftool: ")) << out;
    EXPECT_NE(out.find(locked), std::string::npos) << out;
    EXPECT_TRUE(ReadFile(file) == table_before) << "the table changed";
    EXPECT_TRUE(ReadFile(mdx) == index_before) << "the index file changed";
  }
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(mdx.c_str(), 0644), 0);
  ASSERT_EQ(RunTool("recall " + file + " 3", &out), 0) << out;
  EXPECT_EQ(DumpedNs(file + " --index byn"), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// What every reader must see after a failed or stopped append to a table
// with the tags name, num and v: the tool's check finds nothing, and the
// independent reader walks num with a key for every record. In full, each
// tag as the independent reader walks it is the tag as our engine walks
// it, and num's order is the rows' order.
void ExpectSound(const std::string& dir, const std::string& file, bool full) {
  std::string out;
  EXPECT_EQ(RunTool("check " + file, &out), 0) << out;
  const std::vector<int64_t> ns = DbfreadNs(file);
  if (!full) {
    EXPECT_EQ(PerlWalk(dir, dir + "/t.mdx", "NUM").size(), ns.size());
    return;
  }
  std::vector<int64_t> sorted = ns;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(DumpedNs(file + " --index num"), sorted);
  for (const char* tag : {"NAME", "NUM", "V"}) {
    const Walk theirs = PerlWalk(dir, dir + "/t.mdx", tag);
    EXPECT_EQ(theirs.size(), ns.size()) << tag;
    EXPECT_EQ(theirs, OurWalk(file, dir + "/t.mdx", tag)) << tag;
  }
}

// A table of 300 rows with three tags in dir, beside rows.csv with six
// rows more and one.csv with one; "" when the tags could not be made.
std::string MakeTaggedTable(const std::string& dir) {
  const std::string file = MakeTable(dir, MakeRows(300));
  std::string out;
  for (const char* tag : {"name NAME", "num N", "v V"}) {
    if (RunTool("index " + file + " create " + tag, &out) != 0) {
      ADD_FAILURE() << out;
      return {};
    }
  }
  std::string csv = "NAME,N,V\n";
  for (int n = 301; n <= 306; ++n) csv += "A" + std::to_string(n) + "," + std::to_string(n) + ",0.5\n";
  WriteFile(dir + "/rows.csv", csv);
  WriteFile(dir + "/one.csv", "NAME,N,V\nB999,999,1\n");
  return file;
}

// What a read-only check of t.dbf may report after a writer was killed:
// its index update cut short (never a tag answering wrongly), and records
// written whose count was not yet (the next writable open counts them): at
// most the six rows of rows.csv, which an append writes as one batch.
// True when the update was reported cut short.
bool ExpectOnlyKillTraces(const std::string& out) {
  bool cut_short = false;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "t.mdx: The last update of index file \"t.mdx\" was cut short and its tags do not match the table; "
                "open the table for writing to rebuild them.") {
      cut_short = true;
      continue;
    }
    unsigned counted = 0, held = 0;
    if (std::sscanf(line.c_str(), "t.dbf: the header counts %u records, the file holds %u", &counted, &held) == 2 &&
        held > counted && held <= counted + 6)
      continue;
    ADD_FAILURE() << "not a trace of a kill: " << line;
  }
  return cut_short;
}

struct FaultCase {
  const char* name;
  const char* inject;  // strace's -e inject= after the call
  bool killed;
};

// Runs dbftool with the arguments (a shell command line), its when-th write
// failing or killing it as the case says; returns its exit status.
int RunToolStoppedAt(const FaultCase& c, int when, const std::string& args, std::string* out) {
  return RunCommand(std::string(testsupport::kNoLeakCheck) +
                        "strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64" + c.inject +
                        ":when=" + std::to_string(when) + " " + dbftool_support::Tool() + " " + args + " 2>&1",
                    out);
}

// A write that fails (a full disk) or a process killed at any of the first
// writes of an append to a table with three tags, whose first row splits a
// leaf of a tag. After a failure the undo has put the index file back as
// it was, header included; after a kill an open either finds the tags
// whole or reports the update cut short (it never answers from them), and
// the next writable open rebuilds them. Then the table takes every change.
TEST(DbfToolIndex, AnAppendStoppedAtAnyWriteLeavesTagsThatMatchTheTable) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  const std::string dir = TempDir("stopped_append");
  const std::string file = MakeTaggedTable(dir), mdx = dir + "/t.mdx";
  ASSERT_FALSE(file.empty());
  const std::string table_bytes = ReadFile(file), mdx_bytes = ReadFile(mdx);
  std::string out;
  const FaultCase cases[] = {
      {"full disk", ":error=ENOSPC", false},
      {"killed", ":signal=SIGKILL", true},
  };
  for (const FaultCase& c : cases) {
    int stopped = 0, cut_short = 0;
    for (int when = 1; when <= 16; ++when) {
      SCOPED_TRACE(std::string(c.name) + " at write " + std::to_string(when));
      WriteFile(file, table_bytes);
      WriteFile(mdx, mdx_bytes);
      const int status = RunToolStoppedAt(c, when, "append " + file + " < " + dir + "/rows.csv", &out);
      if (status == 0) break;
      ++stopped;
      if (!c.killed) {
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find("Error while writing occurred"), std::string::npos) << out;
        ExpectSound(dir, file, when % 4 == 0);
      } else {
        // Read-only opens cannot rebuild: they answer whole tags or refuse.
        const int checked = RunTool("check " + file, &out);
        if (checked != 0 && ExpectOnlyKillTraces(out)) {
          ++cut_short;
          if (when % 4 == 0) {
            EXPECT_NE(RunTool("dump " + file + " --index num", &out), 0) << out;
          }
        }
      }
      // The next change goes through, rebuilding what needs it.
      ASSERT_EQ(RunCommand(dbftool_support::Tool() + " append " + file + " < " + dir + "/one.csv 2>&1", &out), 0)
          << out;
      ExpectSound(dir, file, when % 4 == 0);
    }
    EXPECT_GE(stopped, 12) << c.name;
    // Some kills did land between a key and its record.
    if (c.killed) {
      EXPECT_GE(cut_short, 1);
    }
  }
  // The case as first seen: the tenth write refused; then every command works.
  WriteFile(file, table_bytes);
  WriteFile(mdx, mdx_bytes);
  RunCommand(std::string(testsupport::kNoLeakCheck) + "strace -f -o /dev/null -e inject=pwrite64:error=ENOSPC:when=10 " +
                 dbftool_support::Tool() + " append " + file + " < " + dir + "/rows.csv 2>&1",
             &out);
  ASSERT_EQ(RunTool("index " + file + " list", &out), 0) << out;
  EXPECT_EQ(out, "TAG,EXPRESSION,TYPE,OPTIONS\nNAME,NAME,C,\nNUM,N,N,\nV,V,N,\n");
  ASSERT_EQ(RunCommand(dbftool_support::Tool() + " append " + file + " < " + dir + "/rows.csv 2>&1", &out), 0) << out;
  ASSERT_EQ(RunTool("delete " + file + " 2 4", &out), 0) << out;
  ASSERT_EQ(RunTool("pack " + file, &out), 0) << out;
  ExpectSound(dir, file, true);
  ASSERT_EQ(RunTool("index " + file + " drop v", &out), 0) << out;
  ExpectSound(dir, file, false);
}


// The record count a table's header holds.
uint32_t HeaderCount(const std::string& file) {
  const std::string bytes = ReadFile(file);
  return bytes.size() >= 8 ? GetLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4) : 0;
}

// Two appenders share a table with three tags. One stays open, its rows
// coming through a pipe, while the other is killed at any of its first
// writes; then the survivor closes. The survivor settles only its own
// update: a cut-short update of the killed one is still found by the next
// open (never answered from), and the next writable open rebuilds the tags.
TEST(DbfToolIndex, AWriterKilledBesideALiveOneIsFoundAfterTheOtherCloses) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  const std::string dir = TempDir("killed_beside_live");
  const std::string file = MakeTaggedTable(dir), mdx = dir + "/t.mdx";
  ASSERT_FALSE(file.empty());
  const std::string table_bytes = ReadFile(file), mdx_bytes = ReadFile(mdx);
  std::string out;
  int killed = 0, found = 0;
  for (int when = 1; when <= 12; ++when) {
    SCOPED_TRACE("killed at write " + std::to_string(when));
    WriteFile(file, table_bytes);
    WriteFile(mdx, mdx_bytes);
    FILE* survivor = ::popen((dbftool_support::Tool() + " append " + file + " >" + dir + "/survivor.out 2>&1").c_str(), "w");
    ASSERT_NE(survivor, nullptr);
    std::fputs("NAME,N,V\nS900,900,9\n", survivor);
    std::fflush(survivor);
    for (int waited = 0; HeaderCount(file) < 301 && waited < 1000; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(HeaderCount(file), 301u) << "the survivor's first row landed";
    const int status = RunCommand(std::string(testsupport::kNoLeakCheck) +
                                      "strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=SIGKILL:when=" +
                                      std::to_string(when) + " " + dbftool_support::Tool() + " append " + file + " < " +
                                      dir + "/rows.csv 2>&1",
                                  &out);
    const int survivor_status = ::pclose(survivor);
    EXPECT_EQ(survivor_status, 0) << ReadFile(dir + "/survivor.out");
    if (status == 0) break;
    ++killed;
    // A read-only open cannot rebuild: it answers from whole tags or refuses.
    if (RunTool("check " + file, &out) != 0 && ExpectOnlyKillTraces(out)) ++found;
    ASSERT_EQ(RunCommand(dbftool_support::Tool() + " append " + file + " < " + dir + "/one.csv 2>&1", &out), 0) << out;
    ExpectSound(dir, file, false);
  }
  EXPECT_GE(killed, 8);
  // Some kills landed between a key and its record.
  EXPECT_GE(found, 1);
}


// A recall or a deletion stopped at any of its writes, by a full disk or a
// kill: the table and its primary tag agree afterwards (a read-only check
// finds them whole or reports the update cut short), and the command done
// again leaves the tag holding the keys of the live records.
TEST(DbfToolIndex, ARecallOrDeletionStoppedAtAnyWriteLeavesTheTagsInStep) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  const std::string dir = TempDir("stopped_recall");
  const std::string file = MakeTable(dir, MakeRows(40)), mdx = dir + "/t.mdx";
  std::string out;
  ASSERT_EQ(RunTool("index " + file + " create num N", &out), 0) << out;
  CreatePrimaryTag(file, "byn", "N");
  ASSERT_EQ(RunTool("delete " + file + " 5", &out), 0) << out;
  const std::string table_bytes = ReadFile(file), mdx_bytes = ReadFile(mdx);
  const auto live_but = [](int64_t gone) {
    std::vector<int64_t> live;
    for (int64_t n = 1; n <= 40; ++n)
      if (n != 5 || gone == 0)
        if (n != gone) live.push_back(n);
    return live;
  };
  const struct {
    const char* command;
    std::vector<int64_t> live;
  } commands[] = {{"recall", live_but(0)}, {"delete", live_but(7)}};
  const FaultCase cases[] = {
      {"full disk", ":error=ENOSPC", false},
      {"killed", ":signal=SIGKILL", true},
  };
  for (const auto& command : commands) {
    const std::string run = std::string(command.command) + " " + file + (command.live.size() == 40 ? " 5" : " 7");
    for (const FaultCase& c : cases) {
      int stopped = 0;
      for (int when = 1; when <= 12; ++when) {
        SCOPED_TRACE(std::string(command.command) + ", " + c.name + " at write " + std::to_string(when));
        WriteFile(file, table_bytes);
        WriteFile(mdx, mdx_bytes);
        const int status = RunToolStoppedAt(c, when, run, &out);
        if (status == 0) break;
        ++stopped;
        if (!c.killed) {
          EXPECT_EQ(status, 1) << out;
          EXPECT_NE(out.find("Error while writing occurred"), std::string::npos) << out;
        }
        const int checked = RunTool("check " + file, &out);
        if (checked != 0) {
          EXPECT_TRUE(out.starts_with("t.mdx: The last update of index file \"t.mdx\" was cut short")) << out;
        }
        ASSERT_EQ(RunTool(run, &out), 0) << out;
        EXPECT_EQ(RunTool("check " + file, &out), 0) << out;
        EXPECT_EQ(DbfreadNs(file), command.live);
        EXPECT_EQ(DumpedNs(file + " --index byn"), command.live);
        EXPECT_EQ(PerlWalk(dir, mdx, "BYN"), OurWalk(file, mdx, "BYN"));
      }
      EXPECT_GE(stopped, 4) << c.name;
    }
  }
}

// The process other than this one that holds the file open (its
// descriptors in /proc name it); 0 when none does.
pid_t HolderElsewhere(const std::string& path) {
  std::error_code ec;
  const auto target = std::filesystem::canonical(path, ec);
  const std::string self = std::to_string(::getpid());
  for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = proc.path().filename().string();
    if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fd_ec;
    for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", fd_ec)) {
      std::error_code link_ec;
      if (std::filesystem::read_symlink(fd.path(), link_ec) == target) return pid_t(std::stol(pid));
    }
  }
  return 0;
}

// Whether the process sleeps in a system call right now: a lock's wait is
// its tries and the sleeps between them.
bool Sleeping(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long call = -1;
  return in >> call && (call == SYS_clock_nanosleep || call == SYS_nanosleep);
}

// Another process in the middle of a change holds the index file's header
// locked, its tree half changed (here: a root not yet written). An open
// waits for the change to end and reads the tags whole.
TEST(DbfToolIndex, AnOpenWaitsForAChangeUnderWayElsewhere) {
  const std::string dir = TempDir("open_waits");
  const std::string file = MakeTable(dir, MakeRows(200)), mdx = dir + "/t.mdx";
  std::string out;
  ASSERT_EQ(RunTool("index " + file + " create num N", &out), 0) << out;
  const std::vector<int64_t> by_number = DumpedNs(file + " --index num");
  const std::string bytes = ReadFile(mdx);
  const int64_t tag_header = index_support::MdxTagHeaderOffset(bytes, 0);
  // Not handed on to the reader's shell: the reader is then the only other
  // process that holds the file.
  const int fd = ::open(mdx.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(LockBytes(fd, 0, 512), TLockResult::Granted);
  uint8_t far_root[4];
  PutLE32(far_root, 99999);
  ASSERT_EQ(::pwrite(fd, far_root, 4, tag_header), 4);
  std::atomic<int> status = -1;
  std::string dumped;
  std::thread reader([&] { status = RunTool("dump " + file + " --index num", &dumped); });
  // The wait is proven, not assumed: a reader that starts late (a sanitized
  // process starts slowly) would otherwise pass after the release without
  // ever having met the lock. It holds the index file open and is seen
  // sleeping between its tries of the locked header, still unfinished.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool waited = false;
  while (!waited && status == -1 && std::chrono::steady_clock::now() < deadline) {
    const pid_t holder = HolderElsewhere(mdx);
    waited = holder != 0 && Sleeping(holder) && status == -1;
    if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(::pwrite(fd, bytes.data() + tag_header, 4, tag_header), 4);
  UnlockBytes(fd, 0, 512);
  reader.join();
  ::close(fd);
  EXPECT_TRUE(waited) << "the reader never met the locked header";
  EXPECT_EQ(status.load(), 0) << dumped;
  EXPECT_EQ(DumpedNs(file + " --index num"), by_number);
  EXPECT_NE(dumped.find("NAME,N,V\n"), std::string::npos) << dumped;
}

// A pack of a table with two tags stopped at any of its writes: killed as
// it enters any write, truncation, rename, link, deletion or sync, or with
// the disk full from any write on. The table holds the live rows (packed or
// not), a read-only check finds the tags whole or says they wait for the
// rebuild a pack left (never an index it cannot read), the next change
// rebuilds them, and then the engine's check, python3-dbfread and Perl's
// reader agree with the table.
TEST(DbfToolIndex, APackStoppedAtAnyWriteLeavesTagsTheNextChangeRebuilds) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  const std::string dir = TempDir("stopped_pack");
  const std::string file = MakeTable(dir, MakeRows(30)), mdx = dir + "/t.mdx";
  std::string out;
  for (const char* tag : {"num N", "name NAME"}) ASSERT_EQ(RunTool("index " + file + " create " + tag, &out), 0) << out;
  ASSERT_EQ(RunTool("delete " + file + " 3 5 7 11", &out), 0) << out;
  const std::string table_bytes = ReadFile(file), mdx_bytes = ReadFile(mdx);
  std::vector<int64_t> live;
  for (int64_t n = 1; n <= 30; ++n)
    if (n != 3 && n != 5 && n != 7 && n != 11) live.push_back(n);
  WriteFile(dir + "/one.csv", "NAME,N,V\nB999,999,1\n");
  const std::string pending =
      "t.mdx: " + AnsiToUtf8(Format(STRING_PACK_TAGS_PENDING, {AnsiString("t.mdx")})) + "\n";
  struct Stop {
    const char* name;
    std::string call;
    std::string inject;  // strace's -e inject= after the call, before the count
    bool from_then_on;   // the fault stays for every later call
  };
  std::vector<Stop> stops;
  for (const char* call : {"pwrite64", "write", "ftruncate", "rename", "link", "linkat", "unlink", "fsync"})
    stops.push_back({"killed", call, ":signal=SIGKILL", false});
  stops.push_back({"disk full", "pwrite64", ":error=ENOSPC", true});
  std::map<std::string, int> stopped;
  // Each stop's files, kept for the independent readers at the end, with
  // what they must read there and the stop's name for a failure.
  struct Kept {
    std::string where;
    std::string stopped_table, table, mdx;
    std::vector<int64_t> rows;
    uint32_t records;
    std::map<std::string, Walk> ours;
  };
  std::vector<Kept> kept;
  const std::string keep_dir = TempDir("stopped_pack_kept");
  for (const Stop& stop : stops) {
    for (int when = 1; when < 200; when += testsupport::kStopStride) {
      SCOPED_TRACE(std::string(stop.name) + " at " + stop.call + " " + std::to_string(when));
      for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename() != "one.csv") std::filesystem::remove(entry.path());
      WriteFile(file, table_bytes);
      WriteFile(mdx, mdx_bytes);
      const int status = RunCommand(std::string(testsupport::kNoLeakCheck) + "strace -f -o /dev/null -e trace=" +
                                        stop.call + " -e inject=" + stop.call + stop.inject +
                                        ":when=" + std::to_string(when) + (stop.from_then_on ? "+" : "") + " " +
                                        dbftool_support::Tool() + " pack " + file + " 2>&1",
                                    &out);
      if (status == 0) break;
      ++stopped[std::string(stop.name) + " " + stop.call];
      if (stop.from_then_on) {
        EXPECT_EQ(status, 1) << out;
      } else {
        EXPECT_TRUE(status == 128 + 9 || status == -1) << status << " " << out;
      }
      Kept keep;
      keep.where = std::string(stop.name) + " at " + stop.call + " " + std::to_string(when);
      const std::string kept_at = keep_dir + "/" + std::to_string(kept.size());
      keep.stopped_table = kept_at + ".stopped.dbf";
      std::filesystem::copy_file(file, keep.stopped_table);
      // A read-only check changes nothing and reads what it can.
      const int checked = RunTool("check " + file, &out);
      if (checked != 0) {
        EXPECT_EQ(out, pending);
        ++stopped[std::string(stop.name) + " with the tags to rebuild"];
      }
      // The next change goes through and rebuilds what waits for it.
      ASSERT_EQ(RunCommand(dbftool_support::Tool() + " append " + file + " < " + dir + "/one.csv 2>&1", &out), 0)
          << out;
      EXPECT_EQ(RunTool("check " + file, &out), 0) << out;
      std::vector<int64_t> now = live;
      now.push_back(999);
      EXPECT_EQ(DumpedNs(file + " --index num"), now);
      // The tags hold a key for every record, the deleted ones of a table
      // left unpacked too.
      const uint32_t records = HeaderCount(file);
      EXPECT_TRUE(records == now.size() || records == now.size() + 4) << records;
      for (const char* tag : {"NAME", "NUM"}) keep.ours[tag] = OurWalk(file, mdx, tag);
      ASSERT_EQ(RunTool("index " + file + " list", &out), 0) << out;
      EXPECT_EQ(out, "TAG,EXPRESSION,TYPE,OPTIONS\nNUM,N,N,\nNAME,NAME,C,\n");
      keep.table = kept_at + ".dbf";
      keep.mdx = kept_at + ".mdx";
      std::filesystem::copy_file(file, keep.table);
      std::filesystem::copy_file(mdx, keep.mdx);
      keep.rows = now;
      keep.records = records;
      kept.push_back(std::move(keep));
    }
  }
  // The independent readers agree with every stop: the rows right after it
  // and after the next change, and both tags walked as ours walk them.
  std::vector<std::string> tables;
  std::vector<std::pair<std::string, std::string>> index_tags;
  for (const Kept& keep : kept) {
    tables.push_back(keep.stopped_table);
    tables.push_back(keep.table);
    for (const char* tag : {"NAME", "NUM"}) index_tags.emplace_back(keep.mdx, tag);
  }
  const std::vector<std::vector<int64_t>> read = DbfreadNsOf(tables);
  const std::vector<Walk> walks = PerlWalks(dir, index_tags);
  for (size_t k = 0; k < kept.size(); ++k) {
    SCOPED_TRACE(kept[k].where);
    EXPECT_EQ(read[2 * k], live);
    EXPECT_EQ(read[2 * k + 1], kept[k].rows);
    EXPECT_EQ(walks[2 * k].size(), kept[k].records);
    EXPECT_EQ(walks[2 * k], kept[k].ours.at("NAME"));
    EXPECT_EQ(walks[2 * k + 1].size(), kept[k].records);
    EXPECT_EQ(walks[2 * k + 1], kept[k].ours.at("NUM"));
  }
  // The stops did land at every kind of step of the pack (its rows go out
  // a run at a time, its tags a node at a time).
  EXPECT_GE(stopped["killed pwrite64"], 15 / testsupport::kStopStride);
  EXPECT_GE(stopped["disk full pwrite64"], 15 / testsupport::kStopStride);
  for (const char* call : {"ftruncate", "rename", "fsync"}) {
    EXPECT_GE(stopped[std::string("killed ") + call], 1) << call;
  }
  // Some stops came while the tags were rebuilt.
  EXPECT_GE(stopped["killed with the tags to rebuild"], 5 / testsupport::kStopStride);
  EXPECT_GE(stopped["disk full with the tags to rebuild"], 5 / testsupport::kStopStride);
}


// Tables of rows NAME K<i><a>, N a*10000+i (a the appender, i its row): the
// appenders' keys interleave, and capitals and digits sort alike in every
// collation, so the keys' order is the order of their bytes.
std::string KeyedRowName(int64_t n) {
  char name[16];
  std::snprintf(name, sizeof name, "K%04d%d", int(n % 10000), int(n / 10000));
  return std::string(name);
}

std::string MakeKeyedTable(const std::string& dir) {
  const std::string file = dir + "/t.dbf";
  std::string out;
  EXPECT_EQ(RunTool("create " + file + " --level 4 --fields NAME:C:12,N:N:8", &out), 0) << out;
  EXPECT_EQ(RunTool("index " + file + " create byname NAME", &out), 0) << out;
  return file;
}

std::vector<int64_t> KeyedNs(int appender, int from, int to) {
  std::vector<int64_t> ns;
  for (int i = from; i <= to; ++i) ns.push_back(appender * 10000 + i);
  return ns;
}

std::string KeyedCsv(const std::vector<int64_t>& ns) {
  std::string csv;
  for (const int64_t n : ns) csv += KeyedRowName(n) + "," + std::to_string(n) + "\n";
  return csv;
}

// Each table holds every row of `ns` once (python3-dbfread), and the
// independent reader walks its tag with one key per record, in order.
void ExpectEveryRowOnceAndKeyed(const std::string& dir, const std::vector<std::string>& tables,
                                std::vector<int64_t> ns) {
  std::sort(ns.begin(), ns.end());
  std::vector<std::pair<std::string, std::string>> index_tags;
  for (const std::string& table : tables) index_tags.emplace_back(ExtractFilePath(table) + "t.mdx", "BYNAME");
  const std::vector<std::vector<int64_t>> read = DbfreadNsOf(tables);
  const std::vector<Walk> walks = PerlWalks(dir, index_tags);
  for (size_t t = 0; t < tables.size(); ++t) {
    SCOPED_TRACE(tables[t]);
    std::vector<int64_t> sorted = read[t];
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, ns);
    // The walk the records call for: each record's key once, the keys (all
    // different) in order.
    Walk expected;
    for (size_t r = 0; r < read[t].size(); ++r) {
      std::string key = KeyedRowName(read[t][r]);
      key.resize(12, ' ');
      expected.emplace_back(Hex(key), int64_t(r + 1));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(walks[t].size(), expected.size());
    EXPECT_TRUE(walks[t] == expected) << "the walk differs from the records' keys";
  }
}

// Appenders at once on one tagged table, each fed through a pipe in bursts,
// so that each takes its rows a batch at a time between the batches of the
// others. Every batch must start from the tree as the others left it: the
// table holds every row once, the check finds nothing, and the independent
// reader walks one key per record, in order. Rounds on fresh tables, since
// one run of the race need not meet every interleaving.
TEST(DbfToolIndex, AppendersFedInBurstsAtOnceKeepOneKeyPerRecord) {
  const std::string dir = TempDir("bursts");
  constexpr int kRounds = 3, kAppenders = 5, kRows = 600, kBurst = 50;
  std::string script = "T=" + dbftool_support::Tool() + "\nf=$1\npids=\n";
  script += "for a in $(seq 1 " + std::to_string(kAppenders) + "); do\n";
  script += "  ( echo NAME,N; for i in $(seq 1 " + std::to_string(kRows) +
            "); do printf 'K%04d%d,%d\\n' $i $a $((a*10000+i)); "
            "if [ $((i%" + std::to_string(kBurst) + ")) = 0 ]; then sleep 0.002; fi; done ) | $T append $f >$f.$a.out 2>&1 &\n";
  script += "  pids=\"$pids $!\"\ndone\nfailed=0\nfor p in $pids; do wait $p || failed=1; done\n";
  script += "cat $f.*.out\nexit $failed\n";
  WriteFile(dir + "/append.sh", script);
  std::vector<std::string> tables;
  std::string out;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string at = dir + "/" + std::to_string(round);
    std::filesystem::create_directory(at);
    const std::string file = MakeKeyedTable(at);
    EXPECT_EQ(RunCommand("/bin/bash " + dir + "/append.sh " + file + " 2>&1", &out), 0) << out;
    EXPECT_EQ(RunTool("check " + file, &out), 0) << out;
    tables.push_back(file);
  }
  std::vector<int64_t> every;
  for (int a = 1; a <= kAppenders; ++a) {
    const std::vector<int64_t> ns = KeyedNs(a, 1, kRows);
    every.insert(every.end(), ns.begin(), ns.end());
  }
  ExpectEveryRowOnceAndKeyed(dir, tables, every);
}

// An appender whose keys took new pages stays open while another grows the
// tree under a new root. Closing afterwards, the first must leave the tag
// header (its root) as the other wrote it, not as the first last saw it.
TEST(DbfToolIndex, AnAppenderClosingAfterAnotherGrewTheTreeKeepsTheNewRoot) {
  const std::string dir = TempDir("late_close");
  const std::string file = MakeKeyedTable(dir);
  const std::vector<int64_t> first = KeyedNs(1, 1, 200), second = KeyedNs(2, 1, 3000);
  WriteFile(dir + "/second.csv", "NAME,N\n" + KeyedCsv(second));
  FILE* open_one = ::popen((dbftool_support::Tool() + " append " + file + " >" + dir + "/first.out 2>&1").c_str(), "w");
  ASSERT_NE(open_one, nullptr);
  std::fputs(("NAME,N\n" + KeyedCsv(first)).c_str(), open_one);
  std::fflush(open_one);
  for (int waited = 0; HeaderCount(file) < first.size() && waited < 1000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(HeaderCount(file), first.size()) << "the first appender's rows landed";
  std::string out;
  EXPECT_EQ(RunCommand(dbftool_support::Tool() + " append " + file + " < " + dir + "/second.csv 2>&1", &out), 0)
      << out;
  EXPECT_EQ(::pclose(open_one), 0) << ReadFile(dir + "/first.out");
  EXPECT_EQ(RunTool("check " + file, &out), 0) << out;
  std::vector<int64_t> every = first;
  every.insert(every.end(), second.begin(), second.end());
  ExpectEveryRowOnceAndKeyed(dir, {file}, every);
}

}  // namespace

}  // namespace dbftool_index_test
