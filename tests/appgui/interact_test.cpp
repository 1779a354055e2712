// The main window's grids under keys and the mouse, through kiv7_drive: the
// rows keys and clicks select, and the column layout the settings keep after
// a border is dragged. The application's grids forbid moving columns.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace interact_test {

std::string Bin(const char* tool) { return std::string(KIV7_BINARY_DIR) + "/tools/" + tool + "/" + tool; }

struct Interaction : ::testing::Test {
  std::string dir = testsupport::TempDir("interact");
  std::string settings = dir + "/kiv7.ini";
  std::string table = dir + "/t.db";

  void SetUp() override {
    MakeTable(60, [](int n) { return n * 1.5; });
  }
  // The table anew with rows N = 1..count, P = p_of(N), R = N / 2.
  template <class F>
  void MakeTable(int count, F&& p_of) {
    std::remove(settings.c_str());
    MakeTableAt(table, count, 0, p_of);
  }
  // A table at path with rows N = 1..count of one record kind, row N dated
  // date_of(N).
  template <class F>
  void MakeTableAt(const std::string& path, int count, int kind, F&& p_of,
                   const std::function<std::string(int)>& date_of = [](int) { return "01.03.2024"; }) {
    std::remove(path.c_str());
    std::string out;
    ASSERT_EQ(testsupport::RunCommand(Bin("dbftool") + " create-measurement '" + path + "' 2>&1", &out), 0) << out;
    std::ostringstream csv;
    csv << "N,DATE,TIME,NB_TYPE,P,R\n";
    for (int n = 1; n <= count; ++n)
      csv << n << "," << date_of(n) << ",10:00:00," << kind << "," << p_of(n) << "," << n * 0.5 << "\n";
    testsupport::WriteFile(dir + "/rows.csv", csv.str());
    ASSERT_EQ(testsupport::RunCommand(Bin("dbftool") + " append '" + path + "' < '" + dir + "/rows.csv' 2>&1", &out),
              0)
        << out;
  }
  // The lines kiv7_drive prints for the commands, after the table is opened.
  std::vector<std::string> Drive(const std::string& commands) { return DriveTable(table, commands); }
  std::vector<std::string> DriveTable(const std::string& path, const std::string& commands) {
    testsupport::WriteFile(dir + "/script.txt",
                           "open-file " + path + "\nmenu Открыть\n" + commands + "menu Закрыть\n");
    std::string out;
    EXPECT_EQ(testsupport::RunCommand("cd '" + dir + "' && QT_QPA_PLATFORM=offscreen '" + Bin("kiv7_drive") +
                                          "' --settings '" + settings + "' < '" + dir + "/script.txt' 2>/dev/null",
                                      &out),
              0)
        << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("message:", 0) != 0) lines.push_back(line);
    return lines;
  }
};

TEST_F(Interaction, KeysAndClicksSelectTheRowsTheyShould) {
  const std::vector<std::string> lines = Drive(
      "current\nkey Ctrl+End\ncurrent\nkey Ctrl+Home\nclick 2 N\nshift-click 5 N\ncurrent\nctrl-click 8 P\ncurrent\n"
      "ctrl-click 3 P\ncurrent\nkey Down\ncurrent\nkey Shift+Down\nkey Shift+Down\ncurrent\n");
  const std::vector<std::string> expected = {
      "row=1 field=N selected=",
      "row=60 field=N selected=",
      "row=5 field=N selected=2,3,4,5",
      "row=8 field=P selected=2,3,4,5,8",
      "row=3 field=P selected=2,4,5,8",
      "row=4 field=P selected=",
      "row=6 field=P selected=4,5,6",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(Interaction, ASizedColumnIsKeptAndColumnsDoNotMove) {
  std::vector<std::string> lines = Drive("widths\nresize DATE 150\nmove-column TIME N\nwidths\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("N=", 0), 0u) << lines[0];
  EXPECT_NE(lines[1].find("DATE=150"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].rfind("N=", 0), 0u) << "the main window's titles cannot be dragged: " << lines[1];
  // The next start shows the stored layout.
  lines = Drive("widths\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("DATE=150"), std::string::npos) << lines[0];
  const std::string stored = testsupport::ReadFile(settings);
  EXPECT_NE(stored.find("Width = 150"), std::string::npos);
}

// Each table shows one grid; the other one, never shown in that session,
// gives the settings back the layout they gave it.
TEST_F(Interaction, ALayoutOutlivesASessionThatDoesNotShowItsGrid) {
  const std::string acoustic = dir + "/a.db";
  MakeTableAt(acoustic, 12, 1, [](int n) { return n; });
  struct Case {
    const char* name;
    std::string sized, other;
    const char* sizing;
  };
  const Case cases[] = {
      {"acoustic sized, then press", acoustic, table, "resize N 120\nresize K 40\n"},
      {"press sized, then acoustic", table, acoustic, "resize N 120\nresize P 40\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(settings.c_str());
    const std::vector<std::string> sized = DriveTable(c.sized, std::string(c.sizing) + "widths\n");
    ASSERT_EQ(sized.size(), 1u);
    EXPECT_NE(sized[0].find("N=120"), std::string::npos) << sized[0];
    EXPECT_NE(sized[0].find("=40"), std::string::npos) << sized[0];
    DriveTable(c.other, "widths\n");
    EXPECT_EQ(DriveTable(c.sized, "widths\n"), sized);
  }
}

TEST_F(Interaction, TitleClicksSortAndTheWheelScrolls) {
  // The window sorts a title's first state with the largest value first,
  // the next state the other way.
  std::vector<std::string> lines = Drive("click-title P\nrows\nclick-title P\nrows\n");
  ASSERT_EQ(lines.size(), 2u * 61u);
  EXPECT_EQ(lines[1].substr(0, 3), "60\t") << lines[1];
  EXPECT_EQ(lines[2].substr(0, 3), "59\t") << lines[2];
  EXPECT_EQ(lines[62].substr(0, 2), "1\t") << lines[62];
  EXPECT_EQ(lines[63].substr(0, 2), "2\t") << lines[63];
  // A notch scrolls the rows as many lines as the desktop says (three by
  // default); scrolled up, the current row is the top one shown: two notches
  // down and one up show row 4 at the top, one more shows row 1.
  lines = Drive("key Ctrl+Home\nwheel 2\ncurrent\nwheel -1\ncurrent\nwheel -1\ncurrent\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0], "row=1 field=N selected=") << "the wheel moved below the window";
  EXPECT_EQ(lines[1], "row=4 field=N selected=");
  EXPECT_EQ(lines[2], "row=1 field=N selected=");
}

// P runs through 1..60 in an order unlike N's (37 n mod 61), so a sort
// moves every record to another place.
struct Sorting : Interaction {
  void SetUp() override {
    MakeTable(60, [](int n) { return (n * 37) % 61 + 0.5; });
  }
  // The place of the record with P = p + 0.5 among the rows, largest P first (up) or last.
  static std::string RowOfP(int p, bool up) { return "row=" + std::to_string(up ? 61 - p : p) + " field=N selected="; }
};

TEST_F(Sorting, ClickingATitleTwiceKeepsTheRecordTheUserStoodOn) {
  // N 3 has P 50,5; the second row by P from the smallest is N 5 (P 2,5),
  // 56th by N from the largest.
  const std::vector<std::string> lines =
      Drive("current 3 N\ntitle P\ncurrent\ntitle P\ncurrent\ncurrent 2 N\ntitle N\ncurrent\ntitle P\ncurrent\n");
  const std::vector<std::string> expected = {RowOfP(50, true), RowOfP(50, false), "row=56 field=N selected=",
                                             RowOfP(2, true)};
  EXPECT_EQ(lines, expected);
}

TEST_F(Sorting, DeletingAfterASortDeletesTheRowStoodOn) {
  // Sorted by P from the largest, the row below N 3 (P 50,5) is N 31 (P 49,5).
  const std::vector<std::string> lines = Drive("current 3 N\ntitle P\nkey Down\nmenu Удалить строки\nrows\n");
  ASSERT_EQ(lines.size(), 60u);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i].substr(0, 3), "31\t") << i;
  int threes = 0;
  for (size_t i = 1; i < lines.size(); ++i) threes += lines[i].substr(0, 2) == "3\t";
  EXPECT_EQ(threes, 1);
}

// A date is kept as "dd.mm.yyyy" text; its title sorts it as a date, by
// year, month and day, where the text's order would put 28.04.2007 before
// 27.11.2014. The marks and the record stood on go as with any column, in
// either grid.
TEST_F(Interaction, ATitleClickSortsDatesByYearMonthAndDay) {
  const std::vector<std::string> dates = {"28.04.2007", "27.11.2014", "01.12.2010", "15.01.2010",
                                          "03.06.2009", "30.06.2009", "02.02.2020", "31.12.2006"};
  for (const int kind : {0, 1}) {
    SCOPED_TRACE(kind == 0 ? "the press grid" : "the acoustic grid");
    std::remove(settings.c_str());
    MakeTableAt(table, int(dates.size()), kind, [](int n) { return n; }, [&](int n) { return dates[size_t(n - 1)]; });
    const std::vector<std::string> lines =
        Drive("current 5 N\ntitle DATE\ntitles\ncurrent\nrows\ntitle DATE\ntitles\ncurrent\nrows\n");
    ASSERT_EQ(lines.size(), 2u * (3 + dates.size())) << ::testing::PrintToString(lines);
    // The N of each row as shown, after the rows' heading at from.
    auto numbers = [&](size_t from) {
      std::vector<int> ns;
      for (size_t i = from + 1; i < from + 1 + dates.size(); ++i) ns.push_back(std::stoi(lines[i]));
      return ns;
    };
    // The first click puts the latest first; N 5 (03.06.2009) stays current.
    EXPECT_EQ(lines[0], "titles: DATE=up");
    EXPECT_EQ(lines[1], "row=6 field=N selected=");
    EXPECT_EQ(numbers(2), (std::vector<int>{7, 2, 3, 4, 6, 5, 1, 8}));
    const size_t second = 3 + dates.size();
    EXPECT_EQ(lines[second], "titles: DATE=down");
    EXPECT_EQ(lines[second + 1], "row=3 field=N selected=");
    EXPECT_EQ(numbers(second + 2), (std::vector<int>{8, 1, 5, 6, 4, 3, 2, 7}));
  }
}

// A column keeps its part of the grid's width however often a column before
// it is dragged to other widths: with P dragged back to its width, every
// other column is back at its own within a pixel, after 40 drags in one
// session and after sessions that each drag P about and back, their layouts
// saved and read again in between.
TEST_F(Interaction, AColumnKeepsItsWidthThroughRepeatedResizesOfAnother) {
  // FIELD=WIDTH of the "widths" line, by position.
  auto widths = [](const std::string& line) {
    std::map<std::string, int> out;
    std::istringstream items(line);
    for (std::string item; std::getline(items, item, '\t');) {
      const size_t eq = item.find('=');
      if (eq != std::string::npos)
        out[item.substr(0, eq) + "#" + std::to_string(out.size())] = std::stoi(item.substr(eq + 1));
    }
    return out;
  };
  const std::string acoustic = dir + "/a.db";
  MakeTableAt(acoustic, 12, 1, [](int n) { return n; });
  // The press grid's P; the acoustic grid's R, before the stacked A1-A3 and
  // D1-D3.
  const struct {
    std::string table;
    std::string field;
  } grids[] = {{table, "P"}, {acoustic, "R"}};
  for (const auto& g : grids) {
    SCOPED_TRACE(g.table + " " + g.field);
    std::remove(settings.c_str());
    const std::vector<std::string> first = DriveTable(g.table, "widths\n");
    ASSERT_EQ(first.size(), 1u);
    const std::map<std::string, int> start = widths(first[0]);
    int dragged = 0;
    for (const auto& [name, width] : start)
      if (name.rfind(g.field + "#", 0) == 0) dragged = width;
    ASSERT_GT(dragged, 0) << first[0];
    auto drags = [&](int count, int seed) {
      std::string script;
      for (int k = 0; k < count; ++k)
        script += "resize " + g.field + " " + std::to_string(30 + (seed + k * 7919) % 190) + "\n";
      return script + "resize " + g.field + " " + std::to_string(dragged) + "\nwidths\n";
    };
    auto within_a_pixel = [&](const std::vector<std::string>& lines) {
      ASSERT_FALSE(lines.empty());
      const std::map<std::string, int> now = widths(lines.back());
      ASSERT_EQ(now.size(), start.size()) << lines.back();
      for (const auto& [name, width] : start) EXPECT_NEAR(now.at(name), width, 1) << name << " in " << lines.back();
    };
    {
      SCOPED_TRACE("40 drags in one session");
      within_a_pixel(DriveTable(g.table, drags(40, 0)));
    }
    for (int session = 1; session <= 12; ++session) {
      SCOPED_TRACE("session " + std::to_string(session));
      within_a_pixel(DriveTable(g.table, drags(4, session * 31)));
    }
  }
}

// The one selected row Ctrl-clicked off again leaves no selection: the
// menu's deletion takes the row stood on, as with nothing ever selected.
TEST_F(Interaction, DeletingAfterTheOneSelectedRowWasCtrlClickedOffDeletesTheRowStoodOn) {
  const std::vector<std::string> lines =
      Drive("click 5 N\nctrl-click 5 N\ncurrent\nctrl-click 5 N\ncurrent\nmenu Удалить строки\nrows\n");
  ASSERT_EQ(lines.size(), 62u);
  EXPECT_EQ(lines[0], "row=5 field=N selected=5");
  EXPECT_EQ(lines[1], "row=5 field=N selected=");
  std::vector<std::string> numbers;
  for (size_t i = 3; i < lines.size(); ++i) numbers.push_back(lines[i].substr(0, lines[i].find('\t')));
  std::vector<std::string> expected;
  for (int n = 1; n <= 60; ++n)
    if (n != 5) expected.push_back(std::to_string(n));
  EXPECT_EQ(numbers, expected);
}

// Five rows leave the grid's lower part empty: a right click there shows the
// grid's menu as one on a row does.
TEST_F(Interaction, ARightClickBelowTheRowsShowsTheGridsMenu) {
  MakeTable(5, [](int n) { return n; });
  const std::vector<std::string> lines = Drive("right-click 2 N\nright-click below\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0], "popup: none");
  EXPECT_NE(lines[0].find("Задать цвет"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], lines[0]);
}

}  // namespace interact_test
