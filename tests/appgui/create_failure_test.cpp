// "Создать" and "Дополнить" that the disk stops part-way, through kiv7_drive
// with the instrument simulator: the message says how many rows were kept of
// how many and why, in Russian first with the engine's words after; a
// create that kept no row leaves no file behind that would later read as a
// damaged table. The disk is a small tmpfs, or strace fails one chosen write.
// A settings file on a full disk keeps no table from closing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/link_support.h"
#include "tests/appgui/drive_support.h"
#include "tests/support/small_disk.h"
#include "tests/support/testsupport.h"

namespace create_failure_test {

namespace fs = std::filesystem;
using testsupport::RunCommand;

const std::string kEngineWriteError = "Error while writing occurred. (Disk full?)";

struct CreateFailure : drive_test::DriveTest {
  CreateFailure() : DriveTest("create_failure") {}

  // The number of rows a dBASE reader finds in the table.
  int FileRows(const std::string& table) {
    std::string out;
    EXPECT_EQ(RunCommand(std::string(testsupport::Python()) +
                             " -c \"import sys; from dbfread import DBF; print(len(DBF(sys.argv[1])))\" '" + table +
                             "' 2>&1",
                         &out),
              0)
        << out;
    return std::atoi(out.c_str());
  }

  // "Создать" of the simulator's records into the table; the output. With
  // fail_write set, that write (pwrite) of the run is refused as on a full
  // disk.
  std::string Create(const std::string& table, const std::vector<std::string>& sim_args) {
    linktest::Simulator sim(port, sim_args);
    EXPECT_TRUE(sim.Ready());
    testsupport::WriteFile(dir + "/script.txt", "save-as " + table + "\nmenu Создать\nstate\nmenu Закрыть\n");
    std::string refuse =
        fail_write == 0 ? std::string()
                        : std::string(testsupport::kNoLeakCheck) +
                              "strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:error=ENOSPC:when=" +
                              std::to_string(fail_write) + " ";
    if (!kill_call.empty())
      refuse = std::string(testsupport::kNoLeakCheck) + "strace -f -o /dev/null -e trace=" + kill_call +
               " -e inject=" + kill_call + ":signal=SIGKILL:when=" + std::to_string(kill_at) + " ";
    std::string out;
    RunCommand("cd '" + dir + "' && KIV7_PORTS='COM1=" + port + "' QT_QPA_PLATFORM=offscreen " + refuse +
                   "timeout 300 '" + drive_test::Bin("kiv7_drive") + "' --settings '" + dir + "/kiv7.ini' < '" + dir +
                   "/script.txt' 2>/dev/null",
               &out);
    return out;
  }

  int fail_write = 0;
  // The call the run is killed at, and which of its calls.
  std::string kill_call;
  int kill_at = 0;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// N of "Таблица <file> <done>, но сохранено записей только N из <of>." before
// the cause (-1 when there is none, -2 when it counts of another number).
int Kept(const std::string& out, int of) {
  const std::string head = ", но сохранено записей только ";
  const size_t at = out.find(head);
  if (at == std::string::npos) return -1;
  const int kept = std::atoi(out.c_str() + at + head.size());
  const std::string tail = " из " + std::to_string(of) + ".\nПричина: ";
  return out.compare(out.find(' ', at + head.size()), tail.size(), tail) == 0 ? kept : -2;
}

// A full disk: nothing of the create stays, and the message says why in
// Russian; some room: the rows that fitted stay and the message says the
// table was made and counts them of those transferred; an add that the disk
// stops part-way likewise. The disk's cause is said in Russian alone.
TEST_F(CreateFailure, AFullDiskSaysWhyAndHowManyRowsWereKept) {
  testsupport::SmallDisk disk("create_full_disk", 64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk takes the right to mount (root)";
  const std::string table = disk.Path() + "/made.db";
  const std::string failed = "message: Ошибка: Не удалось создать таблицу " + table + ".\n";
  const std::string cause = "Причина: нет места на диске.\n";

  // Room for part of the 255 records.
  std::string out = Create(table, {"--acoustic", "255", "--subtype", "20"});
  ASSERT_EQ(Count(out, "message: Ошибка: Таблица " + table + " создана, но сохранено записей только "), 1u) << out;
  EXPECT_EQ(Count(out, cause), 1u) << out;
  EXPECT_EQ(out.find(kEngineWriteError), std::string::npos) << out;
  const int kept = Kept(out, 255);
  EXPECT_GT(kept, 0) << out;
  EXPECT_LT(kept, 255) << out;
  EXPECT_EQ(FileRows(table), kept);
  EXPECT_NE(out.find("table=" + table + " tab=acoustic"), std::string::npos) << out;

  // No room at all: no file stays, no table is open.
  fs::remove(table);
  disk.Fill();
  out = Create(table, {"--acoustic", "255", "--subtype", "20"});
  EXPECT_EQ(Count(out, failed + cause), 1u) << out;
  EXPECT_EQ(disk.Names(), "");
  EXPECT_NE(out.find("table=none"), std::string::npos) << out;

  // An add: five records made the table, then room for part of the 250 newer.
  fs::remove(disk.Path() + "/.filler");
  out = Create(table, {"--acoustic", "5", "--subtype", "20"});
  ASSERT_EQ(out.find("message:"), std::string::npos) << out;
  ASSERT_EQ(FileRows(table), 5);
  disk.Fill(24 * 1024);
  linktest::Simulator sim(port, {"--acoustic", "255", "--subtype", "20"});
  ASSERT_TRUE(sim.Ready());
  out = Drive("open-file " + table + "\nmenu Открыть\nmenu Дополнить\nstate\nmenu Закрыть\n");
  ASSERT_EQ(Count(out, "message: Ошибка: Таблица " + table + " дополнена, но сохранено записей только "), 1u) << out;
  EXPECT_EQ(Count(out, cause), 1u) << out;
  EXPECT_EQ(out.find(kEngineWriteError), std::string::npos) << out;
  const int added = Kept(out, 250);
  EXPECT_GT(added, 0) << out;
  EXPECT_LT(added, 250) << out;
  EXPECT_EQ(FileRows(table), 5 + added);
}

// One write of the create refused: the new table's header, its first row
// or a later one. Without a row kept the table goes; with one it stays and
// is counted.
TEST_F(CreateFailure, ACreateThatKeptNoRowLeavesNoFile) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  const std::string table = dir + "/made.db";
  struct Case {
    int write;  // the refused write: 1 and 2 the header's, 3 the first row's
    int kept;   // -1: no file
  };
  for (const Case c : {Case{1, -1}, Case{2, -1}, Case{3, -1}, Case{4, 1}, Case{6, 3}}) {
    SCOPED_TRACE(c.write);
    fs::remove(table);
    fail_write = c.write;
    const std::string out = Create(table, {"--acoustic", "5", "--subtype", "20"});
    const std::string head = c.kept < 0 ? "message: Ошибка: Не удалось создать таблицу " + table + ".\n"
                                        : "message: Ошибка: Таблица " + table + " создана, но сохранено записей";
    EXPECT_EQ(Count(out, head), 1u) << out;
    EXPECT_NE(out.find("Причина: " + kEngineWriteError), std::string::npos) << out;
    if (c.kept < 0) {
      EXPECT_FALSE(fs::exists(table)) << out;
      EXPECT_EQ(Kept(out, 5), -1) << out;
      EXPECT_NE(out.find("table=none"), std::string::npos) << out;
    } else {
      EXPECT_EQ(Kept(out, 5), c.kept) << out;
      EXPECT_EQ(FileRows(table), c.kept);
    }
    EXPECT_FALSE(fs::exists(dir + "/made.mdx"));
  }
}

// "Создать" killed as it enters each of the new table's first writes,
// syncs and links: the table is not there, or it opens whole, as our check
// and python3-dbfread read it and the program opens it.
TEST_F(CreateFailure, ACreateKilledAtItsFirstStepsLeavesNoTableOrAWholeOne) {
  ASSERT_EQ(RunCommand("strace -V >/dev/null 2>&1", nullptr), 0) << "strace is needed (scripts/install-deps.sh)";
  const std::string table = dir + "/made.db";
  int absent = 0, whole = 0;
  for (const char* call : {"pwrite64", "fsync", "link"}) {
    for (int when = 1; when <= 3; ++when) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(when));
      fs::remove(table);
      kill_call = call;
      kill_at = when;
      Create(table, {"--acoustic", "5", "--subtype", "20"});
      if (!fs::exists(table)) {
        ++absent;
        continue;
      }
      ++whole;
      std::string out;
      EXPECT_EQ(RunCommand("'" + drive_test::Bin("dbftool") + "' check '" + table + "' 2>&1", &out), 0) << out;
      EXPECT_GE(FileRows(table), 0);
      kill_call.clear();
      out = Drive("open-file " + table + "\nmenu Открыть\nstate\nmenu Закрыть\n");
      EXPECT_EQ(out.find("message:"), std::string::npos) << out;
      EXPECT_NE(out.find("table=" + table), std::string::npos) << out;
    }
  }
  // Kills both before the table had its name and after.
  EXPECT_GE(absent, 3);
  EXPECT_GE(whole, 1);
}

// "Создать" of a table whose pack marker's name the system would refuse
// (124 Cyrillic letters and ".db" make 251 bytes; the marker's name adds
// ".pack"): refused before the instrument is asked, in Russian, with no
// file left. And a Cyrillic folder's name in the engine's message about a
// marker left there reads as the folder's name.
TEST_F(CreateFailure, ANameTooLongForTheTablesFilesAndACyrillicMarkerPathAreToldAsTheyAre) {
  std::string letters;
  for (int i = 0; i < 124; ++i) letters += "Н";
  const std::string long_name = dir + "/" + letters + ".db";
  std::string out = Create(long_name, {"--acoustic", "2", "--subtype", "20"});
  EXPECT_NE(out.find("message: Ошибка: Не удалось создать файл " + long_name + ": слишком длинное имя.\n"),
            std::string::npos)
      << out;
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(letters.substr(0, 20)), std::string::npos) << entry.path();

  const std::string folder = dir + "/Общая папка", table = folder + "/Новая.db";
  fs::create_directory(folder);
  testsupport::WriteFile(table + ".pack", "not a marker");
  out = Create(table, {"--acoustic", "2", "--subtype", "20"});
  EXPECT_NE(out.find("the file \"" + table + ".pack\", which is damaged"), std::string::npos) << out;
  EXPECT_EQ(testsupport::ReadFile(table + ".pack"), "not a marker");
}

// "Создать" of data.db beside a data.dbf that keeps memos in data.dbt: the
// program's table has no memo field and so no memo file; data.dbt and its
// memos stay as they were, and both tables read back.
TEST_F(CreateFailure, ACreateBesideAnotherTableKeepsThatTablesMemos) {
  const std::string other = dir + "/data.dbf", table = dir + "/data.db";
  const std::string dbftool = drive_test::Bin("dbftool");
  std::string out;
  ASSERT_EQ(RunCommand(dbftool + " create " + other + " --level 4 --fields NAME:C:10,M:M 2>&1", &out), 0) << out;
  testsupport::WriteFile(dir + "/rows.csv", "NAME,M\nab,first memo\ncd,second memo\n");
  ASSERT_EQ(RunCommand(dbftool + " append " + other + " < " + dir + "/rows.csv 2>&1", &out), 0) << out;
  const std::string memos = testsupport::ReadFile(dir + "/data.dbt");
  out = Create(table, {"--acoustic", "5", "--subtype", "20"});
  EXPECT_EQ(out.find("message:"), std::string::npos) << out;
  EXPECT_EQ(FileRows(table), 5);
  EXPECT_EQ(testsupport::ReadFile(dir + "/data.dbt"), memos);
  const std::string read_memos =
      " -c \"import sys; from dbfread import DBF; print([r['M'].rstrip() for r in DBF(sys.argv[1])])\" '";
  ASSERT_EQ(RunCommand(std::string(testsupport::Python()) + read_memos + other + "' 2>&1", &out), 0) << out;
  EXPECT_EQ(out, "['first memo', 'second memo']\n");
}

// A port that is there but that the user may not open (a device of mode 600
// owned by root, the program run as another user): the message names the
// port, the device and the group whose membership gives the right, and the
// search goes on to the other ports, where an instrument is found.
TEST_F(CreateFailure, APortTheUserMayNotOpenIsNamedAndTheSearchGoesOn) {
  if (::geteuid() != 0 || RunCommand("setpriv --version >/dev/null 2>&1", nullptr) != 0)
    GTEST_SKIP() << "running as another user takes root and setpriv";
  // The other user reaches the folder and the harness.
  for (fs::path p = dir; p != p.root_path(); p = p.parent_path())
    if (p == dir || p.filename().string().rfind("kiv7-tests-", 0) == 0)
      fs::permissions(p, fs::perms::all, fs::perm_options::replace);
  const std::string other_port = dir + "/instrument2";
  const struct {
    const char* what;
    bool other;  // an instrument on COM2 the user may open
  } cases[] = {{"no other instrument", false}, {"an instrument on another port", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = dir + "/made.db";
    fs::remove(table);
    linktest::Simulator refused(port, {"--press", "3", "--subtype", "1"});
    ASSERT_TRUE(refused.Ready());
    const std::string device = fs::canonical(port).string();
    ASSERT_EQ(::chown(device.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(device.c_str(), 0600), 0);
    std::unique_ptr<linktest::Simulator> open;
    if (c.other) {
      open = std::make_unique<linktest::Simulator>(other_port, std::vector<std::string>{"--press", "4", "--subtype", "1"});
      ASSERT_TRUE(open->Ready());
      ASSERT_EQ(::chmod(fs::canonical(other_port).c_str(), 0666), 0);
    }
    testsupport::WriteFile(dir + "/script.txt", "save-as " + table + "\nmenu Создать\nstate\n");
    std::string out;
    RunCommand("cd '" + dir + "' && setpriv --reuid=65534 --regid=65534 --clear-groups env HOME='" + dir +
                   "' KIV7_PORTS='COM1=" + port + ";COM2=" + other_port + "' QT_QPA_PLATFORM=offscreen timeout 300 '" +
                   drive_test::Bin("kiv7_drive") + "' --settings '" + dir + "/kiv7.ini' < '" + dir +
                   "/script.txt' 2>/dev/null",
               &out);
    const std::string refusal = "Нет прав на открытие порта \\\\.\\COM1 (" + port +
                                "). Добавьте пользователя в группу устройства «root» (sudo usermod -aG root ИМЯ) и "
                                "войдите в систему заново, а группе дайте право чтения и записи (sudo chmod g+rw " +
                                port + ").\n";
    if (c.other) {
      EXPECT_EQ(out.find("message:"), std::string::npos) << out;
      EXPECT_EQ(FileRows(table), 4) << out;
    } else {
      EXPECT_NE(out.find("message: Ошибка: " + refusal + "На других портах прибор не обнаружен.\n"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find("table=none"), std::string::npos) << out;
    }
  }
}

// The settings on a full disk: closing the window or the table writes the
// settings and cannot. That is a warning naming the file, told once; the
// table still closes, asks whether to save, saves the edit and drops its
// sort file.
TEST_F(CreateFailure, ASettingsFileThatCannotBeWrittenKeepsNoTableFromClosing) {
  testsupport::SmallDisk disk("settings_full_disk", 64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk takes the right to mount (root)";
  const std::string settings = disk.Path() + "/kiv7.ini";
  const std::string table = dir + "/t.db";
  const std::string warning = "message: Предупреждение: Не удалось записать настройки программы в файл " + settings +
                              " (файловая система только для чтения или переполнена). Папка данных и ширина "
                              "столбцов этого сеанса не сохранены.\n";
  const std::string ask = "message: ЛИВТ - КС7: Сохранить изменения в таблицах ?\n";
  const struct {
    const char* what;
    const char* close;
  } cases[] = {{"the window closed", "close-window\n"}, {"the table closed", "menu Закрыть\nstate\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(disk.Path() + "/.filler");
    fs::remove(settings);
    fs::remove(table);
    drive_test::WritePressRows(dir, "t.db", 3, [](int n) { return n * 10.0; });
    // The settings as an earlier session left them, then the disk is full.
    std::string out;
    const std::string drive = "cd '" + dir + "' && QT_QPA_PLATFORM=offscreen timeout 300 '" +
                              drive_test::Bin("kiv7_drive") + "' --settings '" + settings + "' < '" + dir +
                              "/script.txt' 2>/dev/null";
    testsupport::WriteFile(dir + "/script.txt", "open-file " + table + "\nmenu Открыть\nmenu Закрыть\n");
    ASSERT_EQ(RunCommand(drive, &out), 0) << out;
    ASSERT_TRUE(fs::exists(settings));
    disk.Fill();
    testsupport::WriteFile(dir + "/script.txt", "open-file " + table + "\nmenu Открыть\nclick-title P\n" +
                                                    "double-click 2 P\ntype 99\nkey Return\nanswer yes\n" + c.close);
    ASSERT_EQ(RunCommand(drive, &out), 0) << out;
    EXPECT_EQ(Count(out, warning), 1u) << out;
    EXPECT_EQ(Count(out, ask), 1u) << out;
    EXPECT_EQ(out.find("Failed"), std::string::npos) << out;
    if (std::string(c.close).find("state") != std::string::npos) {
      EXPECT_NE(out.find("table=none"), std::string::npos) << out;
    }
    std::string rows;
    ASSERT_EQ(RunCommand(std::string(testsupport::Python()) +
                             " -c \"import sys; from dbfread import DBF; print([r['P'] for r in DBF(sys.argv[1])])\" '" +
                             table + "' 2>&1",
                         &rows),
              0)
        << rows;
    // Sorted down from the largest, row 2 of the grid is the file's second.
    EXPECT_EQ(rows, "[10.0, 99.0, 30.0]\n") << out;
    // Nothing beside the table: its sort file went with the close.
    std::string names;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() != ".txt" && entry.path().extension() != ".py")
        names += entry.path().filename().string() + " ";
    EXPECT_EQ(names, "t.db ");
  }
}

// While the table "Создать" made stays open, another reader of the file
// (python3-dbf, which believes the header's count) finds its rows.
TEST_F(CreateFailure, ATableMadeByCreateCountsItsRowsWhileOpen) {
  // The reader takes a name without ".dbf" for one to add it to.
  const std::string table = dir + "/made.dbf";
  linktest::Simulator sim(port, {"--press", "7", "--subtype", "1"});
  ASSERT_TRUE(sim.Ready());
  const std::string read = std::string(testsupport::Python()) +
                           " -c \"import sys, dbf; t = dbf.Table(sys.argv[1]); t.open(); print(len(t))\" '" + table +
                           "' > '" + dir + "/count.txt' 2>&1";
  // The drive holds the table open until the file was read.
  std::string out;
  RunCommand("cd '" + dir + "' && { printf 'save-as " + table + "\\nmenu Создать\\nstate\\n'; for i in $(seq 600); do " +
                 "grep -qs table= out.txt && break; sleep 0.05; done; " + read + "; printf 'menu Закрыть\\n'; } | " +
                 "KIV7_PORTS='COM1=" + port + "' QT_QPA_PLATFORM=offscreen timeout 300 '" + drive_test::Bin("kiv7_drive") +
                 "' --settings '" + dir + "/kiv7.ini' > out.txt 2>/dev/null; cat out.txt",
             &out);
  ASSERT_NE(out.find("table=" + table), std::string::npos) << out;
  EXPECT_EQ(testsupport::ReadFile(dir + "/count.txt"), "7\n");
}

}  // namespace create_failure_test
