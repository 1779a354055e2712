// Every command of dbftool that writes, with each of its writes, truncations
// and syncs failing in turn (strace error injection): the command either
// fails and says why, or succeeds and leaves what a clean run leaves, as
// our check, python3-dbfread and Perl's XBase::Index read it. A command
// that fails has been done whole or not at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dbf/dbftool_support.h"
#include "tests/support/small_disk.h"
#include "tests/support/testsupport.h"

namespace dbftool_write_faults_test {

namespace {

using dbftool_support::RunTool;
using dbftool_support::Tool;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::TempDir;
using testsupport::WriteFile;

// The table every case starts from: 12 rows with memos, two tags (one when
// one_tag), rows 3 and 7 deleted. Made once; each run starts from its bytes.
struct Fixture {
  std::string dir;
  std::map<std::string, std::string> files;  // name in dir -> bytes

  void Restore() const {
    for (const char* name : {"t.dbf", "t.dbt", "t.mdx", "n.ndx", "new.dbf", "new.dbt"})
      std::remove((dir + "/" + name).c_str());
    for (const auto& [name, bytes] : files) WriteFile(dir + "/" + name, bytes);
  }
};

Fixture MakeFixture(const std::string& dir, bool one_tag) {
  std::string rows = "NAME,UP,NOTE\n", more = "NAME,UP,NOTE\n", out;
  for (int i = 1; i <= 12; ++i) {
    const std::string n = std::to_string(i);
    rows += "n" + n + "," + std::to_string(13 - i) + ",memo " + n + "\n";
  }
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    more += "a" + n + "," + std::to_string(100 + i) + ",more " + n + "\n";
  }
  WriteFile(dir + "/rows.csv", rows);
  WriteFile(dir + "/more.csv", more);
  const std::string file = dir + "/t.dbf";
  EXPECT_EQ(RunTool("create " + file + " --level 4 --fields NAME:C:10,UP:N:5,NOTE:M", &out), 0) << out;
  EXPECT_EQ(RunTool("append " + file + " < " + dir + "/rows.csv", &out), 0) << out;
  EXPECT_EQ(RunTool("index " + file + " create byup UP", &out), 0) << out;
  if (!one_tag) {
    EXPECT_EQ(RunTool("index " + file + " create byname NAME", &out), 0) << out;
  }
  EXPECT_EQ(RunTool("delete " + file + " 3 7", &out), 0) << out;
  Fixture fixture{dir, {}};
  for (const char* name : {"t.dbf", "t.dbt", "t.mdx"}) fixture.files[name] = ReadFile(dir + "/" + name);
  return fixture;
}

// Everything a reader finds in the table: our check and dump, its tags
// listed, each tag walked by our engine and by XBase::Index, and the rows
// as python3-dbfread reads them (memos included).
std::string ReaderView(const std::string& dir, const std::string& table) {
  const std::string file = dir + "/" + table;
  if (!std::filesystem::exists(file)) return "no table";
  std::string view, out;
  const int checked = RunTool("check " + file, &out);
  view += "check " + std::to_string(checked) + ": " + out;
  RunTool("dump " + file + " --deleted", &out);
  view += out;
  RunTool("index " + file + " list", &out);
  view += out;
  std::vector<std::string> tags;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line))
    if (line.find(',') != std::string::npos) tags.push_back(line.substr(0, line.find(',')));
  const std::string mdx = dir + "/" + table.substr(0, table.size() - 4) + ".mdx";
  WriteFile(dir + "/walk.pl",
            "use strict;\nuse XBase::Index;\nmy ($file, $tag) = @ARGV;\n"
            "my $index = XBase::Index->new($file, length($tag) ? ('tag' => $tag) : ()) or die XBase::Index->errstr;\n"
            "$index->prepare_select;\n"
            "while (my ($key, $recno) = $index->fetch) { print unpack('H*', $key), \" $recno\\n\"; }\n");
  const auto walk = [&](const std::string& index_file, const std::string& tag, const std::string& ours) {
    RunTool("dump " + file + " --index " + ours, &out);
    view += "tag " + ours + ":\n" + out;
    RunCommand("timeout 60 /usr/bin/perl " + dir + "/walk.pl " + index_file + " '" + tag + "' 2>&1", &out);
    view += out;
  };
  for (const std::string& tag : tags) walk(mdx, tag, tag);
  if (std::filesystem::exists(dir + "/n.ndx")) walk(dir + "/n.ndx", "", dir + "/n.ndx");
  RunCommand(std::string(testsupport::Python()) +
                 " -c \"import dbfread,sys\n"
                 "for r in dbfread.DBF(sys.argv[1], encoding='cp1251'): print(list(r.values()))\" " +
                 file + " 2>&1",
             &out);
  view += "dbfread:\n" + out;
  return view;
}

// The bytes of every file a reader could see in the folder. The readers'
// view is a function of them, so a run that leaves the bytes of a state
// whose view is known needs no readers of its own: they would cost more
// than the command for each of the hundreds of runs.
using Files = std::map<std::string, std::string>;
Files FilesIn(const std::string& dir) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "calls" || name == "walk.pl" || !entry.is_regular_file()) continue;
    files[name] = ReadFile(entry.path().string());
  }
  return files;
}

// How many times the command makes the call.
int CallCount(const std::string& dir, const std::string& call, const std::string& command) {
  std::string out;
  RunCommand(std::string(testsupport::kNoLeakCheck) + "strace -f -o " + dir + "/calls -e trace=" + call + " " +
                 command + " >/dev/null 2>&1",
             &out);
  std::istringstream lines(ReadFile(dir + "/calls"));
  int count = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find(" " + call + "(") != std::string::npos) ++count;
  return count;
}

}  // namespace

TEST(DbfToolWriteFaults, EveryFailedWriteTruncationOrSyncFailsTheCommandOrChangesNothingOfItsResult) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  struct Case {
    const char* name;
    std::string args;    // after the tool, with the folder's files
    const char* table;   // the table the result is read from
    bool one_tag;
    // Whether a failure leaves the table as before or as a clean run leaves
    // it. Not an append: the rows that landed stay, and it says how many.
    bool whole_or_none = true;
  };
  const std::string dir = TempDir("write_faults"), dir1 = TempDir("write_faults_one");
  const Fixture two = MakeFixture(dir, false), one = MakeFixture(dir1, true);
  const std::string t = dir + "/t.dbf";
  const Case cases[] = {
      {"create", "create " + dir + "/new.dbf --level 4 --fields NAME:C:10,NOTE:M", "new.dbf", false},
      {"create-measurement", "create-measurement " + dir + "/new.dbf", "new.dbf", false},
      {"append", "append " + t + " < " + dir + "/more.csv", "t.dbf", false, false},
      {"delete", "delete " + t + " 5", "t.dbf", false},
      {"recall", "recall " + t + " 3", "t.dbf", false},
      // A pack cut short in its tag rebuild leaves the packed rows and the
      // tags for the next writing open to rebuild (a test of its own
      // follows that state to its end).
      {"pack", "pack " + t, "t.dbf", false, false},
      {"index create", "index " + t + " create byboth 'NAME+STR(UP,5)'", "t.dbf", false},
      {"index create --ndx", "index " + t + " create n NAME --ndx " + dir + "/n.ndx", "t.dbf", false},
      {"index drop", "index " + t + " drop byup", "t.dbf", false},
      {"index drop of the last tag", "index " + dir1 + "/t.dbf drop byup", "t.dbf", true},
  };
  // A full disk refuses the writes from one on; a failing device refuses
  // one write, truncation or sync.
  const struct {
    const char* call;
    const char* error;
    bool from_on;
  } faults[] = {
      {"pwrite64", "ENOSPC", false}, {"pwrite64", "ENOSPC", true}, {"write", "ENOSPC", false},
      {"ftruncate", "EIO", false},   {"fsync", "EIO", false},      {"fdatasync", "EIO", false},
  };
  int failed_runs = 0;
  for (const Case& c : cases) {
    const Fixture& fixture = c.one_tag ? one : two;
    const std::string& in = fixture.dir;
    const std::string command = Tool() + " " + c.args;
    fixture.Restore();
    const Files before_files = FilesIn(in);
    const std::string before = ReaderView(in, c.table);
    std::string out;
    ASSERT_EQ(RunCommand(command + " 2>&1", &out), 0) << c.name << ": " << out;
    const Files clean_files = FilesIn(in);
    const std::string clean = ReaderView(in, c.table);
    ASSERT_EQ(clean.rfind("check 0: ", 0), 0u) << clean;
    const auto view_now = [&] {
      const Files now = FilesIn(in);
      if (now == before_files) return before;
      if (now == clean_files) return clean;
      return ReaderView(in, c.table);
    };
    for (const auto& f : faults) {
#if KIV7_UNDER_ASAN
      // The sanitizer's runtime probes memory through writes of its own,
      // which a failure injected there stops instead of the tool.
      if (std::string(f.call) == "write") continue;
#endif
      fixture.Restore();
      const int calls = CallCount(in, f.call, command);
      for (int when = 1; when <= calls; when += testsupport::kStopStride) {
        const std::string at = std::to_string(when) + (f.from_on ? "+" : "");
        SCOPED_TRACE(std::string(c.name) + ": " + f.call + " " + f.error + " at " + at);
        fixture.Restore();
        const int status = RunCommand(std::string(testsupport::kNoLeakCheck) + "strace -f -o /dev/null -e trace=" +
                                          f.call + " -e inject=" + f.call + ":error=" + f.error + ":when=" + at + " " +
                                          command + " 2>&1",
                                      &out);
        if (status != 0) {
          ++failed_runs;
          EXPECT_EQ(status, 1) << out;
          EXPECT_NE(out.find("dbftool: "), std::string::npos) << "a failure without its reason: " << out;
          // A command that failed was done whole or not at all.
          if (c.whole_or_none) {
            const std::string view = view_now();
            EXPECT_TRUE(view == before || view == clean) << "half done:\n" << view;
          }
          continue;
        }
        EXPECT_EQ(view_now(), clean) << "the command succeeded, its result is not whole";
      }
    }
  }
  // The faults did land: many runs failed, each with its reason.
  EXPECT_GE(failed_runs, 150 / testsupport::kStopStride);
}

// A create stopped at any step (the process killed as it enters each of
// its writes, truncations, syncs, links, renames and removals in turn):
// the folder holds the table as before (none, or the user's old one) or
// the new one whole, never one that reads as damaged; the next create
// goes through and what the stopped one left under other names is gone.
TEST(DbfToolWriteFaults, ACreateKilledAtAnyStepLeavesTheOldTableOrTheNewOneWhole) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  const std::string dir = TempDir("create_killed");
  const std::string file = dir + "/t.dbf";
  const std::string make = Tool() + " create " + file + " --level 4 --fields NAME:C:10,NOTE:M";
  std::string out;
  ASSERT_EQ(RunCommand(make + " 2>&1", &out), 0) << out;
  WriteFile(dir + "/rows.csv", "NAME,NOTE\nab,first memo\ncd,second memo\n");
  ASSERT_EQ(RunTool("append " + file + " < " + dir + "/rows.csv", &out), 0) << out;
  const Files old_table = FilesIn(dir);
  struct Case {
    const char* name;
    std::string command;
    bool over_old;  // made over the user's table with two rows
  };
  const Case cases[] = {
      {"create", make, false},
      {"create-measurement", Tool() + " create-measurement " + file, false},
      {"create over a table", make, true},
  };
  const auto restore = [&](bool over_old) {
    for (const auto& [name, bytes] : FilesIn(dir)) std::remove((dir + "/" + name).c_str());
    if (over_old)
      for (const auto& [name, bytes] : old_table) WriteFile(dir + "/" + name, bytes);
    WriteFile(dir + "/rows.csv", old_table.at("rows.csv"));
  };
  // Our check, our dump and python3-dbfread's rows, memos included.
  const auto view = [&] {
    if (!std::filesystem::exists(file)) return std::string("no table");
    std::string v, text;
    v += "check " + std::to_string(RunTool("check " + file, &text)) + ": " + text;
    RunTool("dump " + file, &text);
    v += text;
    RunCommand(std::string(testsupport::Python()) +
                   " -c \"import dbfread,sys\nfor r in dbfread.DBF(sys.argv[1]): print(list(r.values()))\" " + file +
                   " 2>&1",
               &text);
    return v + "dbfread:\n" + text;
  };
  int kills = 0;
  for (const Case& c : cases) {
    restore(c.over_old);
    const std::string before = view();
    ASSERT_EQ(RunCommand(c.command + " 2>&1", &out), 0) << c.name << ": " << out;
    const std::string made = view();
    ASSERT_EQ(made.rfind("check 0: ", 0), 0u) << made;
    for (const char* call : {"pwrite64", "ftruncate", "fsync", "link", "rename", "unlink"}) {
      restore(c.over_old);
      const int calls = CallCount(dir, call, c.command);
      for (int when = 1; when <= calls; when += testsupport::kStopStride) {
        SCOPED_TRACE(std::string(c.name) + ": killed at " + call + " " + std::to_string(when));
        restore(c.over_old);
        const int status = RunCommand(std::string(testsupport::kNoLeakCheck) + "strace -f -o /dev/null -e trace=" +
                                          call + " -e inject=" + call + ":signal=SIGKILL:when=" +
                                          std::to_string(when) + " " + c.command + " 2>&1",
                                      &out);
        ASSERT_NE(status, 0) << out;
        ++kills;
        const std::string now = view();
        EXPECT_TRUE(now == before || now == made) << "half made:\n" << now;
        // The next create goes through and leaves no file of the killed one.
        ASSERT_EQ(RunCommand(c.command + " 2>&1", &out), 0) << out;
        EXPECT_EQ(view(), made);
        Files left = FilesIn(dir);
        left.erase("t.dbf");
        left.erase("t.dbt");
        left.erase("rows.csv");
        EXPECT_TRUE(left.empty()) << left.begin()->first;
      }
    }
  }
  // Writes, syncs and the naming steps of three creates were each stopped.
  EXPECT_GE(kills, 20 / testsupport::kStopStride);
}

// The folder's sync after each rename of a pack (the table's, then the
// rebuilt index file's) refused: the command fails, for a crash could undo
// the rename, and the next open that may write the table finishes the pack
// (its marker stays until then) with the result of a clean one.
TEST(DbfToolWriteFaults, AFolderSyncRefusedAfterAPacksRenameFailsThePack) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  const std::string dir = TempDir("pack_folder_sync");
  const Fixture fixture = MakeFixture(dir, false);
  const std::string t = dir + "/t.dbf", pack = Tool() + " pack " + t;
  std::string out;
  ASSERT_EQ(RunCommand(pack + " 2>&1", &out), 0) << out;
  const std::string clean = ReaderView(dir, "t.dbf");
  // Which of the pack's syncs are the folder's after a rename.
  fixture.Restore();
  RunCommand(std::string(testsupport::kNoLeakCheck) + "strace -y -f -o " + dir + "/calls -e trace=fsync,rename " +
                 pack + " >/dev/null 2>&1",
             nullptr);
  std::vector<int> after_rename;
  std::istringstream lines(ReadFile(dir + "/calls"));
  int fsyncs = 0;
  bool renamed = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" rename(") != std::string::npos) renamed = true;
    if (line.find(" fsync(") == std::string::npos) continue;
    ++fsyncs;
    if (renamed && line.find("<" + dir + ">") != std::string::npos) after_rename.push_back(fsyncs);
    renamed = false;
  }
  ASSERT_EQ(after_rename.size(), 2u) << ReadFile(dir + "/calls");
  for (const int when : after_rename) {
    SCOPED_TRACE("fsync " + std::to_string(when));
    fixture.Restore();
    const int status = RunCommand(std::string(testsupport::kNoLeakCheck) +
                                      "strace -f -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=" +
                                      std::to_string(when) + " " + pack + " 2>&1",
                                  &out);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("dbftool: "), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(t + ".pack"));
    // A writing open that changes no row.
    EXPECT_EQ(RunTool("recall " + t + " 1", &out), 0) << out;
    EXPECT_FALSE(std::filesystem::exists(t + ".pack"));
    EXPECT_EQ(ReaderView(dir, "t.dbf"), clean);
  }
}

// A tag drop whose writes are refused one at a time: a failure says
// whether the tag is gone, as the index file then tells.
TEST(DbfToolWriteFaults, AFailedTagDropSaysWhetherTheTagIsGone) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  const std::string dir = TempDir("drop_state");
  const Fixture two = MakeFixture(dir, false);
  const std::string t = dir + "/t.dbf", drop = Tool() + " index " + t + " drop byup";
  int gone = 0, kept = 0;
  for (const char* error : {"EIO", "ENOSPC"}) {
    two.Restore();
    const int writes = CallCount(dir, "pwrite64", drop);
    for (int when = 1; when <= writes; ++when) {
      SCOPED_TRACE(std::string(error) + " at write " + std::to_string(when));
      two.Restore();
      std::string out, list;
      const int status = RunCommand(std::string(testsupport::kNoLeakCheck) +
                                        "strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=" + error +
                                        ":when=" + std::to_string(when) + " " + drop + " 2>&1",
                                    &out);
      ASSERT_EQ(RunTool("index " + t + " list", &list), 0) << list;
      const bool tag_there = list.find("BYUP,") != std::string::npos;
      if (status == 0) {
        EXPECT_FALSE(tag_there) << out;
        continue;
      }
      EXPECT_EQ(status, 1) << out;
      ++(tag_there ? kept : gone);
      EXPECT_EQ(out.find("\"byup\" is dropped") != std::string::npos, !tag_there) << out << list;
    }
  }
  EXPECT_GE(gone, 2);
  EXPECT_GE(kept, 2);
}

// A command whose own output the system does not take (a full disk under
// its redirection) fails and says so, whatever it did besides.
TEST(DbfToolWriteFaults, OutputThatCannotBeWrittenFailsTheCommand) {
  const std::string dir = TempDir("output_full");
  MakeFixture(dir, true);
  const std::string t = dir + "/t.dbf";
  for (const std::string& args : {"append " + t + " < " + dir + "/more.csv", "dump " + t, "info " + t,
                                 "index " + t + " list", std::string("eval 1+1"), "dump " + t + " --index byup"}) {
    SCOPED_TRACE(args);
    std::string out;
    EXPECT_EQ(RunCommand(Tool() + " " + args + " 2>&1 >/dev/full", &out), 1) << out;
    EXPECT_NE(out.find("dbftool: the output could not be written: No space left on device"), std::string::npos)
        << out;
  }
}

// An append of one row with a 20 KB memo on a 1 MB disk, its writes
// refused one at a time as by a full disk, and the disk then filled: a row
// that was not kept gives back every memo block it took (the memo file is
// as before, byte for byte), and its tags wait for no rebuild, so that even
// a delete on the full disk goes through. A disk that takes only part of
// the value does the same.
TEST(DbfToolWriteFaults, AFailedAppendGivesBackItsMemoBlocksAndLeavesTheTagsAlone) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  testsupport::SmallDisk disk("append_full_disk", 1024 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk takes the right to mount (root)";
  const std::string dir = disk.Path(), file = dir + "/t.dbf";
  std::string rows = "NAME,UP,M\n", out;
  for (int i = 0; i < 100; ++i) rows += "n" + std::to_string(i) + "," + std::to_string(i) + "," + std::string(300, 'x') + "\n";
  const std::string inputs = testsupport::TempDir("append_full_disk_rows");
  WriteFile(inputs + "/rows.csv", rows);
  WriteFile(inputs + "/big.csv", "NAME,UP,M\nbig,999," + std::string(20000, 'y') + "\n");
  ASSERT_EQ(RunTool("create " + file + " --level 4 --fields NAME:C:10,UP:N:5,M:M", &out), 0) << out;
  ASSERT_EQ(RunTool("append " + file + " < " + inputs + "/rows.csv", &out), 0) << out;
  ASSERT_EQ(RunTool("index " + file + " create byup UP", &out), 0) << out;
  ASSERT_EQ(RunTool("index " + file + " create byname NAME", &out), 0) << out;
  Files before = FilesIn(dir);
  const auto TagWalks = [&] {
    std::string walks, text;
    for (const char* tag : {"byup", "byname"}) {
      RunTool("dump " + file + " --index " + tag, &text);
      walks += text;
    }
    return walks;
  };
  const std::string walks_before = TagWalks();
  const auto restore = [&] {
    std::remove((dir + "/.filler").c_str());
    for (const auto& [name, bytes] : before) WriteFile(dir + "/" + name, bytes);
  };
  const std::string append = Tool() + " append " + file + " < " + inputs + "/big.csv";
  // After a failed append: whether its row stayed; if not, all is as before
  // and a delete goes through on the full disk.
  int given_back = 0;
  const auto judge = [&](const std::string& how) {
    SCOPED_TRACE(how);
    RunTool("dump " + file, &out);
    if (out.find("big,999") != std::string::npos) return;
    ++given_back;
    // The table and its memo file byte for byte; the tags as they walk (a
    // key put in and taken out again may leave another, sound tree).
    const Files now = FilesIn(dir);
    EXPECT_TRUE(now.at("t.dbt") == before.at("t.dbt")) << "memo blocks were not given back";
    EXPECT_TRUE(now.at("t.dbf") == before.at("t.dbf"));
    EXPECT_EQ(TagWalks(), walks_before);
    disk.Fill();
    EXPECT_EQ(RunTool("delete " + file + " 1", &out), 0) << out;
    std::remove((dir + "/.filler").c_str());
    EXPECT_EQ(RunTool("check " + file, &out), 0) << out;
  };
  restore();
  const int writes = CallCount(dir, "pwrite64", append);
  for (int when = 1; when <= writes; ++when) {
    restore();
    const int status = RunCommand(std::string(testsupport::kNoLeakCheck) +
                                      "strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=ENOSPC:when=" +
                                      std::to_string(when) + " " + append + " 2>&1",
                                  &out);
    ASSERT_EQ(status, 1) << out;
    judge("write " + std::to_string(when) + " refused");
  }
  for (const size_t room : {size_t(4096), size_t(12288)}) {
    restore();
    disk.Fill(room);
    ASSERT_EQ(RunCommand(append + " 2>&1", &out), 1) << out;
    std::remove((dir + "/.filler").c_str());
    judge(std::to_string(room) + " bytes of room");
  }
  // The memo value's, the memo header's, the index file's and the record's
  // writes were each among those refused.
  EXPECT_GE(given_back, 12);
}

// The order of a command's syncs, links and renames as strace sees them
// (a sync that is not made, no fault injected into syncs can show): every
// file the command made is on the disk before a link or rename gives it a
// table's name, and the folder is synced after the last of them. Empty when
// so; else what broke the order.
std::string SyncOrderFault(const std::string& trace) {
  // A path in strace's -y form "N</path>" and the quoted arguments.
  const auto shown = [](const std::string& line, size_t from) {
    const size_t open = line.find('<', from), close = line.find('>', open);
    return open == std::string::npos || close == std::string::npos ? std::string()
                                                                   : line.substr(open + 1, close - open - 1);
  };
  const auto quoted = [](const std::string& line, int which) {
    size_t at = 0;
    for (int i = 0; i <= which; ++i) {
      at = line.find('"', at);
      if (at == std::string::npos) return std::string();
      if (i < which) at = line.find('"', at + 1) + 1;
    }
    return line.substr(at + 1, line.find('"', at + 1) - at - 1);
  };
  std::map<std::string, std::string> fd_file;  // descriptor -> the file it shows
  std::map<std::string, std::string> alias;    // name -> the unnamed file linked to it
  std::set<std::string> made, synced;
  bool named_any = false, folder_synced_after = false;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    line.erase(0, line.find_first_not_of("0123456789 "));  // the process id of -f
    const size_t result = line.rfind(") = ");
    if (result == std::string::npos || line.compare(result + 4, 1, "-") == 0) continue;
    const std::string call = line.substr(0, line.find('('));
    const auto file_of = [&](const std::string& name) {
      if (name.rfind("/proc/self/fd/", 0) == 0) return fd_file[name.substr(14)];
      return alias.count(name) ? alias[name] : name;
    };
    if (call == "openat") {
      const std::string fd = line.substr(result + 4, line.find('<', result) - result - 4);
      fd_file[fd] = shown(line, result);
      if (line.find("O_TMPFILE") != std::string::npos ||
          (line.find("O_CREAT") != std::string::npos && line.find("O_EXCL") != std::string::npos))
        made.insert(fd_file[fd]);
    } else if (call == "fsync" || call == "fdatasync") {
      const std::string file = shown(line, 0);
      synced.insert(file);
      if (named_any && std::filesystem::is_directory(file)) folder_synced_after = true;
    } else if (call == "rename" || call == "link" || call == "linkat") {
      const std::string from = file_of(quoted(line, 0)), to = quoted(line, 1);
      if (call == "linkat") alias[to] = from;
      if (call == "rename") alias[to] = from;
      if (!made.count(from)) continue;  // a second name for a file that was there
      if (!synced.count(from)) return call + " gives " + to + " a file not yet on the disk";
      named_any = true;
      folder_synced_after = false;
    }
  }
  if (!named_any) return "no file was named";
  return folder_synced_after ? std::string() : "the folder is not synced after the last name was given";
}

// Pack (its table, memo file and rebuilt index file), create and
// create-measurement: each new file is synced before it takes its name, and
// the folder after.
TEST(DbfToolWriteFaults, NewFilesAreOnTheDiskBeforeTheyTakeTheirNames) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  const std::string dir = TempDir("sync_order");
  const Fixture fixture = MakeFixture(dir, false);
  for (const std::string& args : {"pack " + dir + "/t.dbf", "create " + dir + "/new.dbf --level 4 --fields A:C:5,M:M",
                                  "create-measurement " + dir + "/new.dbf"}) {
    SCOPED_TRACE(args);
    fixture.Restore();
    std::string out;
    ASSERT_EQ(RunCommand(std::string(testsupport::kNoLeakCheck) + "strace -y -f -o " + dir +
                             "/calls -e trace=openat,fsync,fdatasync,rename,link,linkat " + Tool() + " " + args +
                             " 2>&1",
                         &out),
              0)
        << out;
    const std::string trace = ReadFile(dir + "/calls");
    EXPECT_EQ(SyncOrderFault(trace), "") << trace;
  }
}

}  // namespace dbftool_write_faults_test
