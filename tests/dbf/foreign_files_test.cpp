// Files another user puts where the user's tables live, met through dbftool
// run by the user: links to the user's private files under the names of a
// table's files, files under the names a new table is to take, memo files
// spelt in another letter case. The user's private files stay as they were
// and the other user gets nothing to read. Both kinds of shared folder are
// tried: a sticky one everyone may write and a plain 0777 one; the kernel's
// own guard for links (off here when fs.protected_symlinks is 0) is not
// what keeps them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/dbf/records_support.h"
#include "tests/support/testsupport.h"

namespace foreign_files_test {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::WriteFile;

constexpr uid_t kNobody = 65534;
constexpr uid_t kDaemon = 1;

std::string Tool() { return std::string(KIV7_BINARY_DIR) + "/tools/dbftool/dbftool"; }

std::string AsUser(uid_t uid) {
  return "umask 077 && setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
         " --clear-groups ";
}

int RunTool(const std::string& args, std::string* out, const std::string& as = "") {
  return RunCommand(as + Tool() + " " + args + " 2>&1", out);
}

// A table with a memo field, two rows and a production index tag.
void MakeTable(const std::string& file, const std::string& first, const std::string& as = "") {
  std::string out;
  ASSERT_EQ(RunTool("create " + file + " --level 4 --fields NAME:C:10,M:M", &out, as), 0) << out;
  WriteFile(file + ".csv", "NAME,M\n" + first + ",memo of " + first + "\nzz,another memo\n");
  ASSERT_EQ(RunTool("append " + file + " < " + file + ".csv", &out, as), 0) << out;
  ASSERT_EQ(RunTool("index " + file + " create T NAME", &out, as), 0) << out;
  fs::remove(file + ".csv");
}

std::map<std::string, std::string> FolderBytes(const std::string& dir) {
  std::map<std::string, std::string> bytes;
  for (const auto& entry : fs::directory_iterator(dir)) bytes[entry.path().filename()] = ReadFile(entry.path());
  return bytes;
}

// The shared folder of a case: sticky and everyone's, or plain 0777.
struct Folder {
  const char* what;
  mode_t mode;
};
const Folder kFolders[] = {{"sticky folder", 01777}, {"plain shared folder", 0777}};

// Another user replaces one of the user's table files by a link to the
// user's private table (in a folder that user cannot enter). Every command
// that writes refuses the link before anything is written, naming it; the
// user's own link is followed as before.
TEST(ForeignFiles, NoWriteGoesThroughALinkOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting as another user takes root";
  struct Case {
    const char* planted;  // the extension replaced by the link
    const char* command;  // run on t.dbf
    uid_t link_owner;
  };
  const Case cases[] = {
      {".dbt", "append", kNobody},        {".mdx", "append", kNobody},
      {".dbf", "delete", kNobody},        {".dbf", "recall", kNobody},
      {".mdx", "pack", kNobody},          {".mdx", "index create", kNobody},
      {".mdx", "index drop", kNobody},
      {".dbt", "append", 0},  // the user's own link
  };
  for (const Folder& folder : kFolders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(folder.what) + ", link in place of t" + c.planted + " owned by " +
                   std::to_string(c.link_owner) + ", " + c.command);
      const std::string dir = testsupport::TempDir("links");
      const std::string shared = dir + "/shared", home = dir + "/home";
      ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
      ASSERT_EQ(::mkdir(shared.c_str(), 0), 0);
      ASSERT_EQ(::chmod(shared.c_str(), folder.mode), 0);
      ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
      MakeTable(home + "/p.dbf", "private");
      MakeTable(shared + "/t.dbf", "shared");
      const std::string link = shared + "/t" + c.planted;
      ASSERT_TRUE(fs::remove(link));
      ASSERT_EQ(::symlink((home + "/p" + c.planted).c_str(), link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
      const auto before = FolderBytes(home);
      WriteFile(dir + "/rows.csv", "NAME,M\nab,written through\n");
      const std::string command = c.command;
      std::string args = shared + "/t.dbf";
      if (command == "append") args = "append " + args + " < " + dir + "/rows.csv";
      if (command == "delete" || command == "recall") args = command + " " + args + " 1";
      if (command == "pack") args = "pack " + args;
      if (command == "index create") args = "index " + args + " create B NAME";
      if (command == "index drop") args = "index " + args + " drop T";
      std::string out;
      const int status = RunTool(args, &out);
      if (c.link_owner == 0) {
        EXPECT_EQ(status, 0) << out;
        EXPECT_TRUE(FolderBytes(home) != before) << "the user's own link is followed";
        continue;
      }
      EXPECT_EQ(status, 1) << out;
      EXPECT_NE(out.find("Cannot open file \"" + link + "\": it is a symbolic link of another user"), std::string::npos)
          << out;
      EXPECT_TRUE(FolderBytes(home) == before) << "nothing of the private table changed";
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_EQ(RunTool("check " + home + "/p.dbf", &out), 0) << out;
    }
  }
}

// A new table never writes into files another user made under its names
// (mode 0666, so that the writer could): the create is refused with the
// reason, the other user's files stay as they were, and nothing the user
// then writes is theirs to read. The superuser is refused alike.
TEST(ForeignFiles, ANewTableTakesNoFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting as another user takes root";
  struct Case {
    std::vector<const char*> planted;
    uid_t maker;
  };
  const Case cases[] = {{{"m.dbf", "m.dbt"}, kDaemon}, {{"m.dbt"}, kDaemon}, {{"m.dbf"}, kDaemon}, {{"m.dbf"}, 0}};
  for (const Folder& folder : kFolders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(folder.what) + ", " + c.planted.front() + (c.planted.size() > 1 ? " and more" : "") +
                   ", made by " + std::to_string(c.maker));
      const std::string dir = testsupport::TempDir("planted");
      const std::string shared = dir + "/shared";
      ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
      ASSERT_EQ(::mkdir(shared.c_str(), 0), 0);
      ASSERT_EQ(::chmod(shared.c_str(), folder.mode), 0);
      for (const char* name : c.planted) {
        const std::string path = shared + "/" + name;
        WriteFile(path, "planted");
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
      }
      const std::string as = c.maker == 0 ? "umask 077 && " : AsUser(c.maker);
      std::string out;
      EXPECT_EQ(RunTool("create " + shared + "/m.dbf --level 4 --fields NAME:C:10,M:M", &out, as), 1) << out;
      EXPECT_NE(out.find("a file of that name belongs to another user"), std::string::npos) << out;
      WriteFile(dir + "/rows.csv", "NAME,M\nab,secret\n");
      ASSERT_EQ(::chmod((dir + "/rows.csv").c_str(), 0644), 0);
      RunTool("append " + shared + "/m.dbf < " + dir + "/rows.csv", &out, as);
      for (const char* name : c.planted) {
        const std::string path = shared + "/" + name;
        EXPECT_EQ(ReadFile(path), "planted") << name;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kNobody);
      }
      EXPECT_NE(RunCommand(AsUser(kNobody) + "grep -r -l secret " + shared + " 2>/dev/null", &out), 0)
          << "the planter reads the secret in: " << out;
    }
  }
}

// Another user leaves a file under the name of a table's pack marker (a
// marker in the pack's layout, garbage, a link to nowhere). The owner's
// reads (dump, info, check, the tag list) read the table as it stands and
// say which file they passed by; an open that may write stops, naming it.
// Nothing is deleted or changed, the planted file included.
TEST(ForeignFiles, AMarkerOfAnotherUserLetsTheOwnerReadAndStopsOnlyWriters) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting as another user takes root";
  // A marker as a pack writes it: its state (renaming), the names, their sum.
  const std::string valid = records_support::MarkerText('R', "table t.dbf\nnew t_1.dbf\n");
  const char* kinds[] = {"a marker", "garbage", "a link to nowhere"};
  for (const Folder& folder : kFolders) {
    for (const std::string kind : kinds) {
      SCOPED_TRACE(std::string(folder.what) + ", " + kind);
      const std::string dir = testsupport::TempDir("marker");
      const std::string shared = dir + "/shared", file = shared + "/t.dbf", marker = file + ".pack";
      ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
      ASSERT_EQ(::mkdir(shared.c_str(), 0), 0);
      ASSERT_EQ(::chmod(shared.c_str(), folder.mode), 0);
      const std::string owner = AsUser(kDaemon);
      MakeTable(file, "shared", owner);
      std::string out;
      if (kind == "a link to nowhere") {
        ASSERT_EQ(RunCommand(AsUser(kNobody) + "ln -s " + dir + "/nowhere " + marker + " 2>&1", &out), 0) << out;
      } else {
        WriteFile(dir + "/planted", kind == "a marker" ? valid : std::string("\x01garbage"));
        ASSERT_EQ(::chmod((dir + "/planted").c_str(), 0644), 0);
        ASSERT_EQ(RunCommand(AsUser(kNobody) + "cp " + dir + "/planted " + marker + " 2>&1", &out), 0) << out;
      }
      // The folder's files, and where its links point.
      const auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(shared))
          files[entry.path().filename()] = entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                                                              : ReadFile(entry.path());
        return files;
      };
      const auto before = snapshot();
      const std::string note = "dbftool: note: The file \"" + marker + "\" left beside the table belongs to another "
                               "user: it is not acted on, and the table is read as it stands.\n";
      const struct {
        std::string args;
        const char* shows;
      } reads[] = {{"dump " + file, "shared,memo of shared\nzz,another memo\n"},
                   {"info " + file, "records: 2\n"},
                   {"check " + file, ""},
                   {"index " + file + " list", "T,NAME,C,\n"},
                   {"dump " + file + " --index T", "shared,memo of shared\nzz,another memo\n"}};
      for (const auto& read : reads) {
        EXPECT_EQ(RunTool(read.args, &out, owner), 0) << read.args << ": " << out;
        EXPECT_NE(out.find(read.shows), std::string::npos) << read.args << ": " << out;
        // The tag list goes through the table component, which says nothing of it.
        if (read.args.rfind("index", 0) != 0) {
          EXPECT_NE(out.find(note), std::string::npos) << read.args << ": " << out;
        }
      }
      WriteFile(dir + "/rows.csv", "NAME,M\nab,new\n");
      ASSERT_EQ(::chmod((dir + "/rows.csv").c_str(), 0644), 0);
      for (const std::string& write :
           {"append " + file + " < " + dir + "/rows.csv", "delete " + file + " 1", "pack " + file}) {
        EXPECT_EQ(RunTool(write, &out, owner), 1) << write << ": " << out;
        EXPECT_NE(out.find("The file \"" + marker + "\" left beside the table belongs to another user: it is not "
                           "acted on. Check the table's files"),
                  std::string::npos)
            << write << ": " << out;
      }
      EXPECT_TRUE(snapshot() == before) << "nothing changed";
    }
  }
}

// A table's memo file is one name whatever its letter case. A new table
// whose memo file another file holds in another case is refused, naming
// that file, and the other table keeps its memos (read back by dbfread); a
// table whose memo file is there in two spellings is not opened on a guess.
TEST(ForeignFiles, AMemoFileIsOneNameInEveryLetterCase) {
  struct Case {
    const char* table;     // the table there before, with a memo
    const char* its_memo;  // its memo file, renamed to this spelling
    const char* made;      // the new table
    const char* level;
    const char* planted;   // the exact spelling the first table would also find
  };
  const Case cases[] = {
      {"x.dbf", "X.DBT", "x.db", "4", "x.dbt"},
      {"X.DBF", "x.dbt", "X.DB", "4", "X.dbt"},
      {"Data.dbf", "DATA.DBT", "data.db", "4", "Data.dbt"},
      {"f.dbf", "F.FPT", "f.db", "25", "f.fpt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    const std::string dir = testsupport::TempDir("memo_case");
    const std::string table = dir + "/" + c.table, made = dir + "/" + c.made;
    std::string out;
    ASSERT_EQ(RunTool(std::string("create ") + table + " --level " + c.level + " --fields NAME:C:10,M:M", &out), 0)
        << out;
    WriteFile(dir + "/rows.csv", "NAME,M\nab,first memo\n");
    ASSERT_EQ(RunTool("append " + table + " < " + dir + "/rows.csv", &out), 0) << out;
    const std::string memo = dir + "/" + c.its_memo;
    fs::rename(fs::path(table).replace_extension(std::string(c.level) == "25" ? ".fpt" : ".dbt"), memo);
    const std::string memos = ReadFile(memo);
    const std::string read_memos =
        std::string(testsupport::Python()) +
        " -c \"import sys; from dbfread import DBF; print([r['M'].rstrip() for r in DBF(sys.argv[1])])\" " + table;

    EXPECT_EQ(RunTool(std::string("create ") + made + " --level " + c.level + " --fields A:C:5,M:M", &out), 1)
        << out;
    EXPECT_NE(out.find("would be the file \"" + memo + "\" in another letter case"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(made)) << "a refused table leaves no file";
    EXPECT_TRUE(ReadFile(memo) == memos);
    EXPECT_EQ(RunCommand(read_memos + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out, "['first memo']\n");

    // Another spelling beside it: the table names both and reads no memo.
    const std::string planted = dir + "/" + c.planted;
    WriteFile(planted, std::string(512, '\0'));
    for (const char* command : {"dump ", "append "}) {
      SCOPED_TRACE(command);
      EXPECT_EQ(RunTool(command + table + " < " + dir + "/rows.csv", &out), 1) << out;
      const auto [first, second] = std::minmax(memo, planted);
      EXPECT_NE(out.find("not clear: \"" + first + "\" and \"" + second + "\" differ only in letter case"),
                std::string::npos)
          << out;
    }
    EXPECT_TRUE(ReadFile(memo) == memos);
    EXPECT_TRUE(ReadFile(planted) == std::string(512, '\0'));
  }
}

}  // namespace foreign_files_test
