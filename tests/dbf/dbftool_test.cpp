// dbftool against independent readers and writers of the format.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/dbf/dbf_fixtures.h"
#include "tests/support/testsupport.h"

namespace dbftool_test {

using testsupport::Python;
using testsupport::RunCommand;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Tool() { return std::string(KIV7_BINARY_DIR) + "/tools/dbftool/dbftool"; }

int RunTool(const std::string& args, std::string* out) { return RunCommand(Tool() + " " + args + " 2>&1", out); }

TEST(DbfTool, MeasurementTableReadsInAnIndependentReader) {
  const std::string file = TempDir("m") + "/m.db";
  std::string out;
  ASSERT_EQ(RunTool("create-measurement " + file, &out), 0) << out;
  const std::string script =
      "import dbfread\n"
      "t = dbfread.DBF('" + file + "', load=True)\n"
      "h = t.header\n"
      "print(h.dbversion, h.language_driver, h.headerlen, h.recordlen, h.numrecords)\n"
      "print(' '.join('%s:%s:%d:%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))\n";
  WriteFile(file + ".py", script);
  ASSERT_EQ(RunCommand(std::string(Python()) + " " + file + ".py", &out), 0) << out;
  EXPECT_EQ(out,
            "3 201 673 408 0\n"
            "N:N:9:0 DATE:C:10:0 TIME:C:8:0 DEV_TYPE:N:4:0 SERIAL:N:9:0 NB_TYPE:N:4:0 P:N:18:9 R:N:18:9 "
            "ZAV:C:50:0 TYPE:C:15:0 COMMENT:C:100:0 H:N:18:9 T:N:18:9 K:N:18:9 A1:N:18:9 A2:N:18:9 A3:N:18:9 "
            "D1:N:18:9 D2:N:18:9 D3:N:18:9\n");
}

TEST(DbfTool, TablesOfAnIndependentWriterOpen) {
  const std::string dir = TempDir("pydbf");
  const std::string script =
      "import dbf\n"
      "t = dbf.Table('" + dir + "/d3.dbf', 'NAME C(12); AGE N(3,0); PAY N(8,2); BORN D; OK L', dbf_type='db3', "
      "codepage='cp1251')\n"
      "t.open(dbf.READ_WRITE)\n"
      "t.append(('Иван, мл.', 42, 1234.5, dbf.Date(2024, 2, 29), True))\n"
      "t.append(('Bob', -5, -0.25, None, False))\n"
      "t.close()\n"
      "t = dbf.Table('" + dir + "/fp.dbf', 'NAME C(12); AGE N(3,0); PAY N(8,2); NOTE M', dbf_type='fp', "
      "codepage='cp866')\n"
      "t.open(dbf.READ_WRITE)\n"
      "t.append(('Мария', 7, 3.75, 'memo text'))\n"
      "t.close()\n";
  WriteFile(dir + "/make.py", script);
  std::string out;
  ASSERT_EQ(RunCommand(std::string(Python()) + " " + dir + "/make.py 2>&1", &out), 0) << out;

  ASSERT_EQ(RunTool("info " + dir + "/d3.dbf", &out), 0) << out;
  EXPECT_NE(out.find("records: 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("code page: 1251\n"), std::string::npos) << out;
  EXPECT_NE(out.find("fields: 5\nNAME C 12 0\nAGE N 3 0\nPAY N 8 2\nBORN D 8 0\nOK L 1 0\n"), std::string::npos)
      << out;
  ASSERT_EQ(RunTool("dump " + dir + "/d3.dbf", &out), 0) << out;
  EXPECT_EQ(out, "NAME,AGE,PAY,BORN,OK\n\"Иван, мл.\",42,1234.50,20240229,T\nBob,-5,-0.25,,F\n");

  ASSERT_EQ(RunTool("info " + dir + "/fp.dbf", &out), 0) << out;
  EXPECT_NE(out.find("level: 25\n"), std::string::npos) << out;
  EXPECT_NE(out.find("code page: 866\n"), std::string::npos) << out;
  ASSERT_EQ(RunTool("dump " + dir + "/fp.dbf", &out), 0) << out;
  // The memo cell shows the block number until memo files are read.
  EXPECT_EQ(out.substr(0, out.rfind(',') + 1), "NAME,AGE,PAY,NOTE\nМария,7,3.75,");
}

TEST(DbfTool, DumpShowsDeletedRecordsOnRequest) {
  const std::string file = TempDir("del") + "/t.dbf";
  WriteFile(file, dbf_fixtures::RawTable(0x03, 0xC9, {{"NAME", 'C', 6, 0}, {"Q", 'N', 3, 0}},
                                          {" \xC0\xC1\xC2    12", "*gone   -1", " a\"b      "}));
  std::string out;
  ASSERT_EQ(RunTool("dump " + file, &out), 0);
  EXPECT_EQ(out, "NAME,Q\nАБВ,12\n\"a\"\"b\",\n");
  ASSERT_EQ(RunTool("dump " + file + " --deleted", &out), 0);
  EXPECT_EQ(out, "DELETED,NAME,Q\n,АБВ,12\n*,gone,-1\n,\"a\"\"b\",\n");
}

TEST(DbfTool, CreateAndErrors) {
  const std::string dir = TempDir("create");
  std::string out;
  ASSERT_EQ(RunTool("create " + dir + "/a.dbf --level 25 --fields ID:I,NAME:C:20,PRICE:Y,WHEN:T", &out), 0) << out;
  ASSERT_EQ(RunTool("info " + dir + "/a.dbf", &out), 0);
  EXPECT_NE(out.find("version byte: 0x30\nlevel: 25\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ID I 4 0\nNAME C 20 0\nPRICE Y 8 4\nWHEN T 8 0\n"), std::string::npos) << out;

  const struct {
    std::string args;
    int status;
    const char* message;
  } errors[] = {
      {"info " + dir + "/missing.dbf", 1, "Open: file not found"},
      {"create " + dir + "/b.dbf --level 4 --fields MEASURE_001:C:5,MEASURE_002:C:5", 1,
       "Duplicate field name \"MEASURE_00\"."},
      {"create " + dir + "/c.dbf --level 5 --fields A:C:5", 2, "level must be"},
      {"create " + dir + "/d.dbf --level 4 --fields A:Q:5", 2, "unknown field letter"},
      {"create " + dir + "/e.dbf --level 4 --fields A:C", 2, "needs a length"},
      {"frobnicate", 2, "unknown command"},
  };
  for (const auto& e : errors) {
    EXPECT_EQ(RunTool(e.args, &out), e.status) << e.args;
    EXPECT_NE(out.find(e.message), std::string::npos) << out;
  }
  EXPECT_FALSE(std::ifstream(dir + "/b.dbf").good()) << "a refused table leaves no file";
  WriteFile(dir + "/bad.dbf", "not a table at all, just text");
  EXPECT_EQ(RunTool("dump " + dir + "/bad.dbf", &out), 1);
  EXPECT_NE(out.find("Invalid DBF file."), std::string::npos) << out;
}

// The memos of data.dbf live in data.dbt, which a new data.db, data.DBF or
// data would also call its memo file: the new table is refused and the
// memos stay, read back by an independent reader. The table of the same
// name made anew, or a memo file no table claims, gives the new table an
// empty memo file as before.
TEST(DbfTool, ANewTableLeavesAnotherTablesMemoFileAlone) {
  struct Case {
    const char* name;  // the new table, beside data.dbf
    bool refused;
  };
  const Case cases[] = {{"data.db", true}, {"data.DBF", true}, {"data", true}, {"data.dbf", false}, {"lone", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TempDir("memo_owner");
    std::string out;
    ASSERT_EQ(RunTool("create " + dir + "/data.dbf --level 4 --fields NAME:C:10,M:M", &out), 0) << out;
    WriteFile(dir + "/rows.csv", "NAME,M\nab,first memo\ncd,second memo\n");
    ASSERT_EQ(RunTool("append " + dir + "/data.dbf < " + dir + "/rows.csv", &out), 0) << out;
    // A memo file whose table is gone: nothing claims lone.dbt.
    WriteFile(dir + "/lone.dbt", testsupport::ReadFile(dir + "/data.dbt"));
    const std::string memos = testsupport::ReadFile(dir + "/data.dbt");
    const std::string made = dir + "/" + c.name;
    const int status = RunTool("create " + made + " --level 4 --fields A:C:5,M:M", &out);
    if (c.refused) {
      EXPECT_EQ(status, 1) << out;
      EXPECT_NE(out.find("The memo file \"" + dir + "/data.dbt\" belongs to another table (\"" + dir + "/data.dbf\")"),
                std::string::npos)
          << out;
      EXPECT_FALSE(std::ifstream(made).good()) << "a refused table leaves no file";
      EXPECT_EQ(testsupport::ReadFile(dir + "/data.dbt"), memos);
      const std::string read_memos =
          " -c \"import sys; from dbfread import DBF; print([r['M'].rstrip() for r in DBF(sys.argv[1])])\" ";
      ASSERT_EQ(RunCommand(std::string(Python()) + read_memos + dir + "/data.dbf 2>&1", &out), 0) << out;
      EXPECT_EQ(out, "['first memo', 'second memo']\n");
    } else {
      EXPECT_EQ(status, 0) << out;
      const std::string memo = dir + "/" + std::string(c.name).substr(0, 4) + ".dbt";
      EXPECT_EQ(testsupport::ReadFile(memo).size(), 512u) << "the new table's memo file is made anew";
      ASSERT_EQ(RunTool("dump " + made, &out), 0) << out;
      EXPECT_EQ(out, "A,M\n");
    }
  }
}

// In a folder others may write (no sticky bit, so the kernel's guard for
// links does not apply), another user plants the name the user is about to
// create as a link: to the user's own private table, or dangling into the
// user's private folder. The create refuses the link and neither file is
// touched; a regular file of the user's under that name is made anew as
// always.
TEST(DbfTool, ACreateDoesNotFollowALinkAnotherUserPlanted) {
  if (::geteuid() != 0) GTEST_SKIP() << "creating files as another user takes root";
  const std::string dir = TempDir("planted");
  const std::string shared = dir + "/shared", home = dir + "/home";
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  const std::string as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups " + Tool();
  std::string out;
  ASSERT_EQ(RunCommand(as_user + " create " + home + "/private.dbf --level 4 --fields A:C:5 2>&1", &out), 0) << out;
  const std::string private_table = testsupport::ReadFile(home + "/private.dbf");
  struct Case {
    const char* name;
    const char* link_to;  // null: a regular file of the user's
  };
  const Case cases[] = {{"new.dbf", "/home/private.dbf"}, {"dangling.dbf", "/home/planted.dbf"}, {"own.dbf", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = shared + "/" + c.name;
    if (c.link_to) {
      ASSERT_EQ(::symlink((dir + c.link_to).c_str(), file.c_str()), 0);
    } else {
      WriteFile(file, "an old file of the user's");
      ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    const int status = RunCommand(as_user + " create " + file + " --level 4 --fields NAME:C:10,M:M 2>&1", &out);
    if (c.link_to) {
      EXPECT_EQ(status, 1) << out;
      EXPECT_NE(out.find("Cannot create file \"" + file + "\": the name is a symbolic link."), std::string::npos)
          << out;
      EXPECT_EQ(testsupport::ReadFile(home + "/private.dbf"), private_table);
      EXPECT_FALSE(std::filesystem::exists(home + "/planted.dbf"));
      EXPECT_TRUE(std::filesystem::is_symlink(file)) << "the planted link stays as it was";
    } else {
      EXPECT_EQ(status, 0) << out;
      ASSERT_EQ(RunCommand(std::string(Python()) + " -c \"import sys; from dbfread import DBF; t = DBF(sys.argv[1]); "
                                                   "print(t.field_names, len(t))\" " + file + " 2>&1",
                           &out),
                0)
          << out;
      EXPECT_EQ(out, "['NAME', 'M'] 0\n");
    }
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home), std::filesystem::directory_iterator()), 1)
      << "nothing was made in the user's private folder";
}

// Names near the system's limits. A create is refused, with nothing
// written, where a file of the table (its index file, its pack marker, its
// memo file) could not exist under its name: 124 Cyrillic letters and
// ".dbf" make 252 bytes, and the marker adds ".pack"; a path whose marker
// would pass the limit of a path likewise. A name 5 bytes shorter is made,
// filled and packed. A table that came to such a name otherwise (moved
// there) reads and takes changes: a marker whose name cannot exist is no
// pack. And a marker's message names a Cyrillic folder as it is.
TEST(DbfTool, NamesNearTheSystemsLimits) {
  const std::string dir = TempDir("long_names");
  const auto run = RunTool;
  std::string cyrillic;
  for (int i = 0; i < 124; ++i) cyrillic += "Н";
  // Folders of 200 bytes until the path is 4085 bytes long: "/t.dbf" makes
  // 4091, its marker 4096, one past the limit.
  std::string deep = dir;
  while (deep.size() + 201 < 4085) deep += "/" + std::string(200, 'd');
  deep += "/" + std::string(4085 - deep.size() - 1, 'e');
  ASSERT_EQ(deep.size(), 4085u);
  std::filesystem::create_directories(deep);
  WriteFile(dir + "/rows.csv", "A,M\nx,a memo\n");
  std::string out;
  for (const std::string& refused : {dir + "/" + cyrillic + ".dbf", dir + "/" + std::string(247, 'a') + ".dbf",
                                     deep + "/t.dbf"}) {
    SCOPED_TRACE(refused.size());
    EXPECT_EQ(run("create '" + refused + "' --level 4 --fields A:C:5,M:M", &out), 1) << out;
    EXPECT_NE(out.find("would be too long for the system"), std::string::npos) << out;
  }
  EXPECT_TRUE(std::filesystem::is_empty(deep));
  const std::string fits = dir + "/" + std::string(246, 'a') + ".dbf";
  ASSERT_EQ(run("create '" + fits + "' --level 4 --fields A:C:5,M:M", &out), 0) << out;
  EXPECT_EQ(run("append '" + fits + "' < " + dir + "/rows.csv", &out), 0) << out;
  EXPECT_EQ(run("delete '" + fits + "' 1", &out), 0) << out;
  EXPECT_EQ(run("pack '" + fits + "'", &out), 0) << out;
  std::filesystem::remove(fits);
  std::filesystem::remove(dir + "/" + std::string(246, 'a') + ".dbt");

  const std::string moved = dir + "/" + cyrillic + ".dbf";
  ASSERT_EQ(run("create " + dir + "/short.dbf --level 4 --fields A:C:5,M:M", &out), 0) << out;
  std::filesystem::rename(dir + "/short.dbf", moved);
  std::filesystem::rename(dir + "/short.dbt", dir + "/" + cyrillic + ".dbt");
  EXPECT_EQ(run("append '" + moved + "' < " + dir + "/rows.csv", &out), 0) << out;
  EXPECT_EQ(run("info '" + moved + "'", &out), 0) << out;
  EXPECT_EQ(run("delete '" + moved + "' 1", &out), 0) << out;
  EXPECT_EQ(run("dump '" + moved + "' --deleted", &out), 0) << out;
  EXPECT_EQ(out, "DELETED,A,M\n*,x,a memo\n");

  const std::string folder = dir + "/Общая папка", table = folder + "/Новая.dbf";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(run("create '" + table + "' --level 4 --fields A:C:5", &out), 0) << out;
  WriteFile(table + ".pack", "not a marker");
  EXPECT_EQ(run("dump '" + table + "'", &out), 1) << out;
  EXPECT_NE(out.find("the file \"" + table + ".pack\", which is damaged"), std::string::npos) << out;
}

}  // namespace dbftool_test
