// A deletion of many selected rows ended at any of its writes never leaves a
// damaged row or header: the marks it wrote stand on whole rows, on selected
// rows alone, and the pack it began is finished or undone by the next open.
// The runs go through kiv7_drive; the kills at each write come from strace,
// which kills the process as it enters the n-th write.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "tests/appgui/drive_support.h"
#include "tests/support/testsupport.h"

namespace delete_crash_test {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::WriteFile;

// Press rows N 1..kRows; the user selects from kFirst to the end: rows that
// span several of the blocks the table is read and written in.
constexpr int kRows = 400;
constexpr int kFirst = 101;
// The writes of the whole run (the marks, the pack) are fewer than this.
constexpr int kWritesAtMost = 40;

struct DeleteCrash : drive_test::DriveTest {
  DeleteCrash() : DriveTest("delete_crash"), table(dir + "/t.db") {}

  void SetUp() override {
    drive_test::WritePressRows(dir, "t.db", kRows, [](int n) { return n % 17; });
    pristine = ReadFile(table);
  }

  // The numbers (N) of the rows a dBASE reader finds in the table, with
  // `deleted` of those it finds marked, space separated.
  std::string FileRows(bool deleted = false) const {
    std::string out;
    EXPECT_EQ(RunCommand(std::string(testsupport::Python()) +
                             " -c \"import sys; from dbfread import DBF\nt = DBF(sys.argv[1])\n"
                             "print(' '.join(str(r['N']) for r in (t.deleted if sys.argv[2] == '1' else t)))\" '" +
                             table + "' " + (deleted ? "1" : "0"),
                         &out),
              0)
        << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Every row of the file as it was made but for its deletion mark, the
  // header unchanged, and marks on selected rows alone; the rows marked.
  int ExpectWholeRowsWithMarks(const std::string& bytes) const {
    const auto word = [&](size_t at) { return size_t(uint8_t(pristine[at])) | size_t(uint8_t(pristine[at + 1])) << 8; };
    const size_t header = word(8), record = word(10);
    EXPECT_EQ(bytes.substr(0, header), pristine.substr(0, header));
    EXPECT_EQ(bytes.substr(header + record * kRows), pristine.substr(header + record * kRows));
    int marked = 0;
    for (int n = 1; n <= kRows; ++n) {
      const size_t at = header + record * size_t(n - 1);
      EXPECT_EQ(bytes.compare(at + 1, record - 1, pristine, at + 1, record - 1), 0) << "row " << n;
      const char mark = bytes[at];
      EXPECT_TRUE(mark == ' ' || (mark == '*' && n >= kFirst)) << "row " << n << ": " << int(mark);
      marked += mark == '*';
    }
    return marked;
  }

  std::string table, pristine;
};

TEST_F(DeleteCrash, KilledAtEveryWriteOfADeletionTheTableHoldsWholeRows) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  WriteFile(dir + "/kill.txt", "open-file " + table + "\nmenu Открыть\ncurrent " + std::to_string(kFirst) +
                                   " N\nkey Ctrl+Shift+End\nmenu Удалить строки\nstate\n");
  std::string kept;  // the rows before the selection
  for (int n = 1; n < kFirst; ++n) kept += (kept.empty() ? "" : " ") + std::to_string(n);
  int kills = 0, with_marks = 0;
  for (int when = 1; when < 200; ++when) {
    SCOPED_TRACE("killed at write " + std::to_string(when));
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename() != "kill.txt") fs::remove_all(entry.path());
    WriteFile(table, pristine);
    // The leak checker is told off in the program's own environment: one
    // given to the cd before it would leave the checker to fail under strace.
    const int status = RunCommand("cd '" + dir + "' && " + std::string(testsupport::kNoLeakCheck) +
                                      "QT_QPA_PLATFORM=offscreen strace -f -o /dev/null -e trace=pwrite64 "
                                      "-e inject=pwrite64:signal=SIGKILL:when=" +
                                      std::to_string(when) + " '" + drive_test::Bin("kiv7_drive") + "' --settings '" +
                                      dir + "/kiv7.ini' < '" + dir + "/kill.txt' >/dev/null 2>&1",
                                  nullptr);
    if (status != 128 + SIGKILL && status != -1) {
      // The run wrote less than `when` times and ended as the user would.
      EXPECT_EQ(status, 0);
      EXPECT_EQ(FileRows(), kept);
      break;
    }
    // One write a row would take more than this: no need to go through them.
    if (++kills >= kWritesAtMost) break;
    const std::string bytes = ReadFile(table);
    if (bytes.size() == pristine.size() && !fs::exists(table + ".pack")) {
      // Killed before the pack: the marks written so far, on whole rows.
      if (ExpectWholeRowsWithMarks(bytes) > 0) ++with_marks;
    }
    // The next run opens the table without a message and shows the rows the
    // file then holds: those before the selection, and selected ones that
    // were neither marked nor packed away.
    const std::string out = Drive("open-file " + table + "\nmenu Открыть\nstate\nmenu Закрыть\n");
    EXPECT_EQ(out.find("message:"), std::string::npos) << out;
    const std::string rows = FileRows();
    EXPECT_EQ(rows.compare(0, kept.size(), kept), 0) << rows;
    std::string check;
    EXPECT_EQ(RunCommand(drive_test::Bin("dbftool") + " check '" + table + "' 2>&1", &check), 0) << check;
    if (HasFailure()) return;
  }
  // Some kills fell between the marks, and the 300 rows took far fewer
  // writes than one a row.
  EXPECT_GE(with_marks, 1);
  EXPECT_GE(kills, 2);
  EXPECT_LT(kills, kWritesAtMost);
}

}  // namespace delete_crash_test
