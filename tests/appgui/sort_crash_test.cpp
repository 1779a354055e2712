// A program ended while a grid is sorted never locks the table out of
// sorting: killed at any write of the sort's index tag, killed outright, or
// asked to end by the system (logout, shutdown), the next run opens the
// table and a title click sorts it without a message, and the table checks
// clean. The runs go through kiv7_drive; the kills at each write come from
// strace, which kills the process as it enters the n-th call of a chosen
// system call.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/appgui/drive_support.h"
#include "tests/support/testsupport.h"

namespace sort_crash_test {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::WriteFile;

// Press rows N 1..5 with P 30, 10, 50, 20, 40: sorted by P from the largest
// (the first click on the title), N reads 3 5 1 4 2.
constexpr double kP[] = {30, 10, 50, 20, 40};
const char* const kSortedByP = "3 5 1 4 2";

struct SortCrash : drive_test::DriveTest {
  SortCrash() : DriveTest("sort_crash"), table(dir + "/t.db"), mdx(dir + "/t.mdx") {}

  void SetUp() override {
    drive_test::WritePressRows(dir, "t.db", 5, [](int n) { return kP[n - 1]; });
    pristine = ReadFile(table);
  }

  std::string Open() const { return "open-file " + table + "\nmenu Открыть\n"; }

  // The N column of the last rows the drive printed, space separated.
  static std::string Numbers(const std::string& out) {
    const size_t head = out.rfind("N\tDATE");
    if (head == std::string::npos) return "no rows";
    std::string numbers;
    for (size_t at = out.find('\n', head); at != std::string::npos && at + 1 < out.size();
         at = out.find('\n', at + 1)) {
      const std::string cell = out.substr(at + 1, out.find('\t', at + 1) - at - 1);
      if (cell.empty() || cell.find_first_not_of("0123456789") != std::string::npos) break;
      numbers += (numbers.empty() ? "" : " ") + cell;
    }
    return numbers;
  }

  // The next run opens the table and one title click sorts it, without a
  // message; closed, the table checks clean and leaves no index file.
  void ExpectSortable() {
    const std::string out = Drive(Open() + "title P\ntitles\nrows\nmenu Закрыть\n");
    EXPECT_EQ(out.find("message:"), std::string::npos) << out;
    EXPECT_NE(out.find("titles: P=up"), std::string::npos) << out;
    EXPECT_EQ(Numbers(out), kSortedByP) << out;
    EXPECT_FALSE(fs::exists(mdx));
    std::string check;
    EXPECT_EQ(RunCommand(drive_test::Bin("dbftool") + " check '" + table + "' 2>&1", &check), 0) << check;
  }

  // Runs kiv7_drive with the script, its input held open until it has shown
  // the table's state; then runs `meanwhile` (a shell command), sends it the
  // signal and waits for its end. The exit status (128 + signal when the
  // signal ended it).
  int EndedBySignal(const std::string& script, int signal_number, const std::string& meanwhile = "true") {
    WriteFile(dir + "/script.txt", script);
    const std::string in = dir + "/input", out = dir + "/out.txt";
    std::string status;
    EXPECT_EQ(RunCommand("cd '" + dir + "'; rm -f input; mkfifo input; QT_QPA_PLATFORM=offscreen '" +
                             drive_test::Bin("kiv7_drive") + "' --settings '" + dir + "/kiv7.ini' < input > '" + out +
                             "' 2>/dev/null & p=$!; exec 3>'" + in + "'; cat '" + dir +
                             "/script.txt' >&3; for i in $(seq 600); do grep -qs '^table=' '" + out +
                             "' && break; sleep 0.05; done; { " + meanwhile + "; } >/dev/null 2>&1; kill -" + std::to_string(signal_number) +
                             " $p; wait $p 2>/dev/null; echo $?; exec 3>&-",
                         &status),
              0);
    shown = ReadFile(out);
    return std::stoi(status);
  }

  std::string table, mdx, pristine, shown;
};

// Killed as it enters the n-th write of the run, for every n: the first
// sort makes its tag while the table's header does not yet link an index
// file, "Сохранить" writes the link, and the second sort drops the tag and
// makes it anew in the file the header links.
TEST_F(SortCrash, KilledAtEveryWriteOfTheSortsTagTheNextRunSorts) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  WriteFile(dir + "/kill.txt", Open() + "title P\nmenu Сохранить\ntitle P\nstate\n");
  std::map<std::string, int> kills;
  std::map<std::string, int> left;  // what the kills left: "linked" or "unlinked" index files
  for (const char* call : {"pwrite64", "ftruncate"}) {
    for (int when = 1; when < 80; ++when) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(when));
      WriteFile(table, pristine);
      fs::remove(mdx);
      // The leak checker is told off in the program's own environment: one
      // given to the cd before it would leave the checker to fail under strace.
      const int status = RunCommand("cd '" + dir + "' && " + std::string(testsupport::kNoLeakCheck) +
                                        "QT_QPA_PLATFORM=offscreen strace -f -o /dev/null -e trace=" + call +
                                        " -e inject=" + call + ":signal=SIGKILL:when=" + std::to_string(when) + " '" +
                                        drive_test::Bin("kiv7_drive") + "' --settings '" + dir + "/kiv7.ini' < '" +
                                        dir + "/kill.txt' >/dev/null 2>&1",
                                    nullptr);
      if (status != 128 + SIGKILL && status != -1) {
        EXPECT_EQ(status, 0);
        break;
      }
      ++kills[call];
      if (fs::exists(mdx)) ++left[ReadFile(table)[28] != 0 ? "linked" : "unlinked"];
      ExpectSortable();
      if (HasFailure()) return;
    }
  }
  // The kills fell on the tag's writes, both before and after the header
  // linked the index file, and left the index file in both states.
  EXPECT_GE(kills["pwrite64"], 20);
  EXPECT_GE(kills["ftruncate"], 6);
  EXPECT_GE(left["linked"], 5);
  EXPECT_GE(left["unlinked"], 5);
}

TEST_F(SortCrash, KilledOutrightAfterASortTheNextRunSorts) {
  EXPECT_EQ(EndedBySignal(Open() + "title P\nstate\n", SIGKILL), 128 + SIGKILL) << shown;
  ASSERT_TRUE(fs::exists(mdx)) << "the kill came before the sort: " << shown;
  ExpectSortable();
}

// Ended by the system while a P cell of the sorted grid is being edited: as
// "Выход" ends it, without a question, the edit is posted, the table closed
// without its index file, and the settings written.
TEST_F(SortCrash, EndedByTheSystemTheProgramClosesItsTable) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    WriteFile(table, pristine);
    fs::remove(dir + "/kiv7.ini");
    // Row 2 in the sorted grid is N 5.
    EXPECT_EQ(EndedBySignal(Open() + "title P\ndouble-click 2 P\ntype 777\nstate\n", signal_number),
              128 + signal_number)
        << shown;
    EXPECT_NE(shown.find("modified=1"), std::string::npos) << "the edit was not under way: " << shown;
    EXPECT_EQ(shown.find("message:"), std::string::npos) << shown;
    EXPECT_FALSE(fs::exists(mdx));
    EXPECT_EQ(ReadFile(table)[28], 0);
    std::string rows;
    ASSERT_EQ(RunCommand(std::string(testsupport::Python()) +
                             " -c \"import sys; from dbfread import DBF\nfor r in DBF(sys.argv[1]): "
                             "print(r['N'], r['P'])\" '" +
                             table + "'",
                         &rows),
              0)
        << rows;
    EXPECT_EQ(rows, "1 30.0\n2 10.0\n3 50.0\n4 20.0\n5 777.0\n");
    const std::string settings = ReadFile(dir + "/kiv7.ini");
    EXPECT_NE(settings.find("Default_dir=" + dir), std::string::npos) << settings;
    EXPECT_NE(settings.find("Table_1="), std::string::npos) << settings;
    // 777 now sorts first.
    const std::string out = Drive(Open() + "title P\nrows\nmenu Закрыть\n");
    EXPECT_EQ(out.find("message:"), std::string::npos) << out;
    EXPECT_EQ(Numbers(out), "5 3 1 4 2") << out;
  }
}

// A second copy of the program refused the table leaves the first copy's
// sort index file alone: the first sorts on and removes it as it ends.
TEST_F(SortCrash, ASecondCopyLeavesTheFirstCopysSortIndexAlone) {
  WriteFile(dir + "/second.txt", Open() + "state\n");
  const std::string second = "cd '" + dir + "'; md5sum t.mdx > before.txt; QT_QPA_PLATFORM=offscreen timeout 300 '" +
                             drive_test::Bin("kiv7_drive") + "' --settings second.ini < second.txt > second.out; " +
                             "md5sum t.mdx > after.txt";
  EXPECT_EQ(EndedBySignal(Open() + "title P\nstate\n", SIGTERM, second), 128 + SIGTERM) << shown;
  const std::string out = ReadFile(dir + "/second.out");
  EXPECT_NE(out.find("message: Ошибка: Не удалось открыть файл " + table + ": он открыт в другой копии программы"),
            std::string::npos)
      << out;
  EXPECT_NE(ReadFile(dir + "/before.txt"), "");
  EXPECT_EQ(ReadFile(dir + "/after.txt"), ReadFile(dir + "/before.txt"));
  EXPECT_FALSE(fs::exists(mdx));
  ExpectSortable();
}

// An index file beside the table that the table does not link is dropped
// when it is one a sort left (it names the table, or holds nothing), and
// left byte for byte when it names another table; the sort then says why it
// cannot make its tag.
TEST_F(SortCrash, ALeftoverIndexFileGoesAnotherTablesStays) {
  std::string named(2048, '\0');
  named[0] = 2;
  named.replace(4, 1, "t");
  std::string other = named;
  other.replace(4, 5, "other");
  struct Case {
    const char* what;
    std::string bytes;
    bool dropped;
  };
  const Case cases[] = {
      {"names the table", named, true},
      {"names the table in capitals", [&] { std::string s = named; s[4] = 'T'; return s; }(), true},
      {"empty", "", true},
      {"zeroes", std::string(4096, '\0'), true},
      {"names another table", other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(table, pristine);
    WriteFile(mdx, c.bytes);
    if (c.dropped) {
      ExpectSortable();
      continue;
    }
    const std::string out = Drive(Open() + "title P\nmenu Закрыть\n");
    EXPECT_NE(out.find("message: Ошибка: Не удалось отсортировать строки таблицы " + table), std::string::npos) << out;
    EXPECT_EQ(ReadFile(mdx), c.bytes);
  }
}

}  // namespace sort_crash_test
