// Files another user puts in the program's way, met through the main window
// (kiv7_drive): a link to the user's private table under a table's name in
// a shared folder, a workbook of that user's the export replaces, a pipe
// where the settings file belongs. Both kinds of shared folder are tried, a
// sticky one and a plain 0777 one: the rule is the program's own, not the
// kernel's guard for links.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/appgui/drive_support.h"
#include "tests/support/testsupport.h"

namespace planted_files_test {

namespace fs = std::filesystem;
using drive_test::Bin;

constexpr uid_t kNobody = 65534;
constexpr uid_t kDaemon = 1;
const char* const kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// Runs kiv7_drive over the script (prefixed by `as`, under umask 077) with
// that settings file; its exit status, its output in out.
int Drive(const std::string& dir, const std::string& as, const std::string& settings, const std::string& script,
          std::string* out) {
  testsupport::WriteFile(dir + "/script.txt", script);
  ::chmod((dir + "/script.txt").c_str(), 0644);
  return testsupport::RunCommand("cd '" + dir + "' && umask 077 && QT_QPA_PLATFORM=offscreen timeout -k 5 60 " + as +
                                     "'" + Bin("kiv7_drive") + "' --settings '" + settings + "' < '" + dir +
                                     "/script.txt' 2>/dev/null",
                                 out);
}

// The user (nobody) opens a table in a shared folder that another user
// (daemon) has made a link to the user's private table, kept in a folder
// daemon cannot enter: the program says so and the private table stays as
// it was. The user's own link opens the table as before.
TEST(PlantedFiles, NoTableOpensThroughAnotherUsersLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting as another user takes root";
  for (const mode_t shared_mode : {mode_t(01777), mode_t(0777)}) {
    for (const uid_t link_owner : {kDaemon, kNobody}) {
      SCOPED_TRACE(std::string(shared_mode & S_ISVTX ? "sticky" : "plain") + " folder, link of " +
                   std::to_string(link_owner));
      const std::string dir = testsupport::TempDir("planted_link");
      const std::string shared = dir + "/shared", home = dir + "/home";
      ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
      ASSERT_EQ(::mkdir(shared.c_str(), 0), 0);
      ASSERT_EQ(::chmod(shared.c_str(), shared_mode), 0);
      ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
      drive_test::WritePressRows(home, "p.db", 3, [](int n) { return 10.0 * n; });
      ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(::chown((home + "/p.db").c_str(), kNobody, kNobody), 0);
      const std::string link = shared + "/t.db";
      ASSERT_EQ(::symlink((home + "/p.db").c_str(), link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), link_owner, link_owner), 0);
      const std::string before = testsupport::ReadFile(home + "/p.db");
      std::string out;
      EXPECT_EQ(Drive(dir, kAsNobody, home + "/kiv7.ini",
                      "open-file " + link + "\nmenu Открыть\nstate\nmenu Закрыть\n", &out),
                0)
          << out;
      const std::string refusal =
          "message: Ошибка: Не удалось открыть файл " + link + ": это символическая ссылка другого пользователя.\n";
      if (link_owner == kDaemon) {
        EXPECT_NE(out.find(refusal), std::string::npos) << out;
        EXPECT_NE(out.find("table=none"), std::string::npos) << out;
      } else {
        EXPECT_EQ(out.find("message:"), std::string::npos) << out;
        EXPECT_EQ(out.find("table=none"), std::string::npos) << out;
      }
      EXPECT_TRUE(testsupport::ReadFile(home + "/p.db") == before);
    }
  }
}

// The superuser exports over a workbook another user left in a shared
// folder for everyone to write, and answers to replace it: the new workbook
// is the superuser's, with the superuser's permissions, and the other user
// can neither read it nor calls it theirs.
TEST(PlantedFiles, AnExportOverAnotherUsersWorkbookIsTheSavers) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting as another user takes root";
  for (const mode_t shared_mode : {mode_t(01777), mode_t(0777)}) {
    SCOPED_TRACE(shared_mode & S_ISVTX ? "sticky folder" : "plain folder");
    const std::string dir = testsupport::TempDir("planted_xls");
    const std::string shared = dir + "/shared";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(shared.c_str(), 0), 0);
    ASSERT_EQ(::chmod(shared.c_str(), shared_mode), 0);
    drive_test::WritePressRows(dir, "t.db", 2, [](int n) { return 10.0 * n; });
    const std::string xls = shared + "/theirs.xls";
    testsupport::WriteFile(xls, "an old workbook");
    ASSERT_EQ(::chown(xls.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(xls.c_str(), 0666), 0);
    std::string out;
    EXPECT_EQ(Drive(dir, "", dir + "/kiv7.ini",
                    "open-file " + dir + "/t.db\nmenu Открыть\nsave-as " + xls +
                        "\nanswer yes\nmenu Экспорт в Excel\nmenu Закрыть\n",
                    &out),
              0)
        << out;
    EXPECT_NE(out.find("Экспорт в файл theirs.xls завершен успешно."), std::string::npos) << out;
    struct stat st {};
    ASSERT_EQ(::stat(xls.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(testsupport::RunCommand(std::string(kAsNobody) + "cat " + xls + " >/dev/null 2>&1", nullptr), 0)
        << "the other user reads the workbook";
  }
}

// "Создать" by the superuser where another user left a file everyone may
// write under the new table's name, answered to replace it: the program
// says why it cannot, and the other user's file stays as it was, with
// nothing of the instrument's records in it.
TEST(PlantedFiles, CreateTakesNoFileOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting as another user takes root";
  for (const mode_t shared_mode : {mode_t(01777), mode_t(0777)}) {
    SCOPED_TRACE(shared_mode & S_ISVTX ? "sticky folder" : "plain folder");
    const std::string dir = testsupport::TempDir("planted_create");
    const std::string shared = dir + "/shared", table = shared + "/m.db";
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(shared.c_str(), 0), 0);
    ASSERT_EQ(::chmod(shared.c_str(), shared_mode), 0);
    testsupport::WriteFile(table, "planted");
    ASSERT_EQ(::chown(table.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(table.c_str(), 0666), 0);
    linktest::Simulator sim(dir + "/instrument", {"--acoustic", "3"});
    ASSERT_TRUE(sim.Ready());
    std::string out;
    testsupport::WriteFile(dir + "/script.txt", "save-as " + table + "\nanswer yes\nmenu Создать\nstate\n");
    EXPECT_EQ(testsupport::RunCommand("cd '" + dir + "' && KIV7_PORTS='COM1=" + dir +
                                          "/instrument' QT_QPA_PLATFORM=offscreen timeout -k 5 60 '" +
                                          Bin("kiv7_drive") + "' --settings '" + dir + "/kiv7.ini' < '" + dir +
                                          "/script.txt' 2>/dev/null",
                                      &out),
              0)
        << out;
    EXPECT_NE(out.find("message: Ошибка: Не удалось создать таблицу " + table + ".\nПричина: Cannot create file \"" +
                       table + "\": a file of that name belongs to another user."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("table=none"), std::string::npos) << out;
    EXPECT_EQ(testsupport::ReadFile(table), "planted");
    struct stat st {};
    ASSERT_EQ(::stat(table.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
  }
}

// A pipe where the settings file belongs does not hold the program at start:
// it starts with no settings and takes its commands.
TEST(PlantedFiles, APipeAtTheSettingsPathHoldsNoStart) {
  const std::string dir = testsupport::TempDir("planted_fifo");
  ASSERT_EQ(::mkfifo((dir + "/kiv7.ini").c_str(), 0666), 0);
  std::string out;
  EXPECT_EQ(Drive(dir, "", dir + "/kiv7.ini", "state\n", &out), 0) << out;
  EXPECT_NE(out.find("table=none"), std::string::npos) << out;
}

// A sort's leftover index file is only the table's own: the exact name,
// a regular file of the user's that names the table. Opening, sorting and
// closing the user's table in a shared folder leaves alone what another
// user put under <table>.mdx (a pipe, a zero-filled file everyone may
// write), and the index of another table whose name differs only in letter
// case (demo.mdx of demo.dbf beside DEMO.DB); the program does not hang on
// the pipe.
TEST(PlantedFiles, ASortTakesNoOtherIndexFileForItsLeftover) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting as another user takes root";
  const std::string dbftool = Bin("dbftool");
  for (const mode_t shared_mode : {mode_t(01777), mode_t(0777)}) {
    for (const std::string planted : {"pipe", "zeros", "other table's index"}) {
      SCOPED_TRACE(std::string(shared_mode & S_ISVTX ? "sticky" : "plain") + " folder, " + planted);
      const std::string dir = testsupport::TempDir("planted_sort");
      const std::string shared = dir + "/shared";
      ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
      ASSERT_EQ(::mkdir(shared.c_str(), 0), 0);
      ASSERT_EQ(::chmod(shared.c_str(), shared_mode), 0);
      const bool other_table = planted == "other table's index";
      const std::string table = shared + (other_table ? "/DEMO.DB" : "/t.db");
      const std::string mdx = shared + (other_table ? "/demo.mdx" : "/t.mdx");
      drive_test::WritePressRows(shared, other_table ? "DEMO.DB" : "t.db", 3, [](int n) { return 10.0 * n; });
      std::string out;
      if (planted == "pipe") {
        ASSERT_EQ(testsupport::RunCommand(std::string(kAsNobody) + "mkfifo -m 666 " + mdx + " 2>&1", &out), 0) << out;
      } else if (planted == "zeros") {
        ASSERT_EQ(testsupport::RunCommand(std::string(kAsNobody) + "sh -c 'head -c 4096 /dev/zero > " + mdx +
                                              " && chmod 666 " + mdx + "' 2>&1",
                                          &out),
                  0)
            << out;
      } else {
        const std::string demo = shared + "/demo.dbf";
        ASSERT_EQ(testsupport::RunCommand(dbftool + " create-measurement " + demo + " 2>&1", &out), 0) << out;
        testsupport::WriteFile(dir + "/rows.csv", "N,P\n1,5\n");
        ASSERT_EQ(testsupport::RunCommand(dbftool + " append " + demo + " < " + dir + "/rows.csv 2>&1", &out), 0)
            << out;
        ASSERT_EQ(testsupport::RunCommand(dbftool + " index " + demo + " create BYP P 2>&1", &out), 0) << out;
      }
      struct stat before {};
      ASSERT_EQ(::lstat(mdx.c_str(), &before), 0);
      const std::string bytes = S_ISREG(before.st_mode) ? testsupport::ReadFile(mdx) : std::string();
      EXPECT_EQ(Drive(dir, "", dir + "/kiv7.ini",
                      "open-file " + table + "\nmenu Открыть\ntitle P\nstate\nmenu Закрыть\n", &out),
                0)
          << out;
      EXPECT_NE(out.find("table=" + table), std::string::npos) << out;
      struct stat after {};
      ASSERT_EQ(::lstat(mdx.c_str(), &after), 0) << "the file went: " << out;
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_mode, before.st_mode);
      if (S_ISREG(before.st_mode)) {
        EXPECT_TRUE(testsupport::ReadFile(mdx) == bytes);
      }
      if (other_table) {
        EXPECT_EQ(testsupport::RunCommand(dbftool + " index " + shared + "/demo.dbf list 2>&1", &out), 0) << out;
        EXPECT_NE(out.find("BYP,P,"), std::string::npos) << out;
      }
    }
  }
}

}  // namespace planted_files_test
