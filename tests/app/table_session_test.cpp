// The main window's table session driven on its own, on a real table file:
// what a user would notice after each command (the rows counted in the
// footer, the order of the rows shown, the files left on disk), whether the
// change came through the session or straight through the table component
// as the grids' editing does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/measure.h"
#include "app/table_session.h"
#include "dbf/dbf.h"
#include "tests/dbf/table2_support.h"
#include "tests/support/testsupport.h"
#include "toolkit/sys/files.h"

namespace table_session_test {

using testsupport::Python;
using testsupport::RunCommand;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Tool() { return std::string(KIV7_BINARY_DIR) + "/tools/dbftool/dbftool"; }

// The table as the main window configures it, the session to name its file.
std::unique_ptr<TDbf> WindowTable() {
  auto t = table2_support::ConfiguredTable("");
  t->SetStoreDefs(true);
  return t;
}

// Appends a row straight through the table component.
void Append(TDbf& t, int n, int kind, double p) {
  t.StartAppend();
  t.FieldNamed("N")->SetIntegerValue(n);
  t.FieldNamed("NB_TYPE")->SetIntegerValue(kind);
  t.FieldNamed("P")->SetFloatValue(p);
  t.FieldNamed("R")->SetFloatValue(p / 10);
  t.CommitRecord();
}

// The N of the rows shown, in the order shown.
std::vector<int> Shown(TDbf& t) {
  std::vector<int> ns;
  for (t.GoFirst(); !t.Eof(); t.GoNext()) ns.push_back(int(t.FieldNamed("N")->GetIntegerValue()));
  return ns;
}

// Goes to the shown row of that N.
void GoTo(TDbf& t, int n) {
  for (t.GoFirst(); !t.Eof(); t.GoNext())
    if (t.FieldNamed("N")->GetIntegerValue() == n) return;
  FAIL() << "no row " << n;
}

// The file as an independent reader sees it: N:NB_TYPE of each live record
// in file order, then the number of records marked deleted.
std::string OnDisk(const std::string& dir, const std::string& file) {
  WriteFile(dir + "/read.py", R"(
import dbfread, sys
t = dbfread.DBF(sys.argv[1], encoding='cp1251')
print(' '.join('%d:%d' % (r['N'], r['NB_TYPE']) for r in t), '/', len(list(t.deleted)))
)");
  std::string out;
  EXPECT_EQ(RunCommand(std::string(Python()) + " " + dir + "/read.py " + file + " 2>&1", &out), 0) << out;
  return out;
}

// Three press rows (N 1-3, P 30, 10, 20) and two acoustic ones (N 4-5).
constexpr const char* kFresh = "1:0 2:0 3:0 4:1 5:1 / 0\n";

struct Case {
  const char* name;
  // Run on the open table showing the press rows, their count asked once.
  std::function<void(TTableSession&, TDbf&)> act;
  // The footer's count of the shown rows asked again at once, and the rows
  // shown, in order (nothing when the table is closed).
  int rows;
  std::vector<int> shown;
  // The acoustic rows' count after a change of tab (-1: the table is closed).
  int acoustic;
  // Whether the sort's index file stands beside the table.
  bool mdx;
  // The file after the window's close (sort tags dropped, table closed).
  const char* disk;
};

TEST(TableSession, WhatTheUserSeesAfterEachCommand) {
  const Case cases[] = {
      {"nothing done", [](TTableSession&, TDbf&) {}, 3, {1, 2, 3}, 2, false, kFresh},
      {"a row appended through the table",
       [](TTableSession&, TDbf& t) { Append(t, 6, kPressKind, 40); }, 4, {1, 2, 3, 6}, 2, false,
       "1:0 2:0 3:0 4:1 5:1 6:0 / 0\n"},
      {"an acoustic row appended while press rows show",
       [](TTableSession&, TDbf& t) { Append(t, 6, kAcousticKind, 40); }, 3, {1, 2, 3}, 3, false,
       "1:0 2:0 3:0 4:1 5:1 6:1 / 0\n"},
      {"a row deleted through the table",
       [](TTableSession&, TDbf& t) {
         GoTo(t, 2);
         t.DeleteCurrent();
       },
       2, {1, 3}, 2, false, "1:0 3:0 4:1 5:1 / 1\n"},
      {"NB_TYPE of a row edited through the table",
       [](TTableSession&, TDbf& t) {
         GoTo(t, 3);
         t.StartEdit();
         t.FieldNamed("NB_TYPE")->SetIntegerValue(kAcousticKind);
         t.CommitRecord();
       },
       2, {1, 2}, 3, false, "1:0 2:0 3:1 4:1 5:1 / 0\n"},
      {"rows deleted, then packed",
       [](TTableSession& s, TDbf& t) {
         GoTo(t, 1);
         t.DeleteCurrent();
         GoTo(t, 3);
         t.DeleteCurrent();
         EXPECT_EQ(s.VisibleRows(), 1);
         s.Pack();
       },
       1, {2}, 2, false, "2:0 4:1 5:1 / 0\n"},
      {"rows deleted, then recalled",
       [](TTableSession& s, TDbf& t) {
         std::vector<TBookmark> rows;
         for (int n : {2, 3}) {
           GoTo(t, n);
           rows.push_back(t.TakeBookmark());
           t.DeleteCurrent();
         }
         EXPECT_EQ(s.VisibleRows(), 1);
         s.Recall(rows);
       },
       3, {1, 2, 3}, 2, false, kFresh},
      {"sorted by P ascending", [](TTableSession& s, TDbf&) { s.SortBy("tab1", "P", false); }, 3, {2, 3, 1}, 2, true,
       kFresh},
      {"sorted by P descending", [](TTableSession& s, TDbf&) { s.SortBy("tab1", "P", true); }, 3, {1, 3, 2}, 2, true,
       kFresh},
      {"sorted, then a row appended through the table",
       [](TTableSession& s, TDbf& t) {
         s.SortBy("tab1", "P", false);
         EXPECT_EQ(s.VisibleRows(), 3);
         Append(t, 6, kPressKind, 15);
       },
       4, {2, 6, 3, 1}, 2, true, "1:0 2:0 3:0 4:1 5:1 6:0 / 0\n"},
      {"sorted, then the tag dropped",
       [](TTableSession& s, TDbf&) {
         s.SortBy("tab1", "P", true);
         s.DropTag("tab1");
       },
       3, {1, 2, 3}, 2, false, kFresh},
      {"sorted descending, then renumbered",
       [](TTableSession& s, TDbf& t) {
         s.SortBy("tab1", "P", true);
         s.Renumber(*t.FieldNamed("N"));
       },
       3, {1, 2, 3}, 2, true, "1:0 3:0 2:0 4:1 5:1 / 0\n"},
      // The row deleted is not shown and takes no number; the acoustic rows,
      // filtered out, keep theirs.
      {"sorted ascending, a row deleted, then renumbered",
       [](TTableSession& s, TDbf& t) {
         s.SortBy("tab1", "P", false);
         GoTo(t, 3);
         t.DeleteCurrent();
         s.Renumber(*t.FieldNamed("N"));
       },
       2, {1, 2}, 2, true, "2:0 1:0 4:1 5:1 / 1\n"},
      {"sorted, the tag dropped and the table closed",
       [](TTableSession& s, TDbf&) {
         s.SortBy("tab1", "P", false);
         s.DropTag("tab1");
         s.Close();
       },
       0, {}, -1, false, kFresh},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TempDir("session" + std::to_string(++number));
    const std::string file = dir + "/job.dbf", mdx = dir + "/job.mdx";
    auto t = WindowTable();
    TTableSession s(*t, [](const std::function<void()>& walk) { walk(); });
    s.Create(file);
    ASSERT_TRUE(s.Active());
    EXPECT_EQ(s.FileName(), file);
    EXPECT_EQ(s.VisibleRows(), 0);
    Append(*t, 1, kPressKind, 30);
    Append(*t, 2, kPressKind, 10);
    Append(*t, 3, kPressKind, 20);
    Append(*t, 4, kAcousticKind, 5);
    Append(*t, 5, kAcousticKind, 7);
    s.Close();
    EXPECT_FALSE(s.Active());
    s.Open(file);
    ASSERT_TRUE(s.Active());
    EXPECT_TRUE(s.HasKind(kAcousticKind));
    EXPECT_EQ(s.VisibleRows(), 2);
    s.ShowKind(kPressKind);
    EXPECT_EQ(s.VisibleRows(), 3);

    c.act(s, *t);
    EXPECT_EQ(s.VisibleRows(), c.rows);
    if (s.Active()) {
      EXPECT_EQ(Shown(*t), c.shown);
    }
    EXPECT_EQ(FileExists(mdx), c.mdx);
    if (c.acoustic >= 0) {
      s.ShowKind(kAcousticKind);
      EXPECT_EQ(s.VisibleRows(), c.acoustic);
      s.ShowKind(kPressKind);
      EXPECT_EQ(s.VisibleRows(), c.rows);
    }

    // The window's close: the sort tags go, then the table.
    s.DropTag("tab1");
    s.Close();
    EXPECT_FALSE(s.Active());
    EXPECT_FALSE(FileExists(mdx));
    EXPECT_EQ(OnDisk(dir, file), c.disk);
    std::string out;
    EXPECT_EQ(RunCommand(Tool() + " check " + file + " 2>&1", &out), 0) << out;
  }
}

// The footers' statistics follow the rows the count sees: after a row comes
// in through the table, its P and R are among them; the walk runs quietly
// and leaves the table on its first row.
TEST(TableSession, StatisticsCoverARowAppendedThroughTheTable) {
  const std::string dir = TempDir("session_stats");
  auto t = WindowTable();
  int quiet_walks = 0;
  TTableSession s(*t, [&](const std::function<void()>& walk) {
    ++quiet_walks;
    walk();
  });
  s.Create(dir + "/job.dbf");
  Append(*t, 1, kPressKind, 30);
  Append(*t, 2, kPressKind, 10);
  Append(*t, 3, kAcousticKind, 99);
  s.ShowKind(kPressKind);
  TField& p = *t->FieldNamed("P");
  TField& r = *t->FieldNamed("R");
  const TTableStats before = s.Stats(p, r);
  EXPECT_DOUBLE_EQ(before.Pmin, 10);
  EXPECT_DOUBLE_EQ(before.Pmax, 30);
  EXPECT_DOUBLE_EQ(before.Pmean, 20);
  EXPECT_EQ(quiet_walks, 1);

  Append(*t, 4, kPressKind, 50.5);
  const TTableStats after = s.Stats(p, r);
  EXPECT_EQ(s.VisibleRows(), 3);
  EXPECT_DOUBLE_EQ(after.Pmin, 10);
  EXPECT_DOUBLE_EQ(after.Pmax, 50.5);
  EXPECT_DOUBLE_EQ(after.Pmean, 30.2);  // 90.5 / 3, one decimal
  EXPECT_DOUBLE_EQ(after.Rmax, 5.05);
  EXPECT_EQ(quiet_walks, 2);
  EXPECT_DOUBLE_EQ(p.GetFloatValue(), 30) << "left on the first row";
  s.Close();
}

// The table component, counting the records it fetches into its window.
class TCountingDbf : public TDbf {
 public:
  using TDbf::TDbf;
  TFetchResult FetchRecord(TRecordBuffer buffer, TFetchDirection direction, bool check_errors) override {
    ++fetches;
    return TDbf::FetchRecord(buffer, direction, check_errors);
  }
  int64_t fetches = 0;
};

// A link that keeps the window of rows a grid shows, as the window's grids do.
class TShownRows : public TDataLink {
 public:
  explicit TShownRows(int rows) { ChangeWindowSize(rows); }
};

// Renumbering reads each row a few times, sorted or not: after each saved
// row a window of 40 rows filled around it would read 40 records again for
// every row. The numbers follow the order shown.
TEST(TableSession, RenumberingFetchesEachRowAFewTimesSortedOrNot) {
  constexpr int kRows = 300;
  const std::string dir = TempDir("renumber_fetches");
  TCountingDbf t(nullptr);
  t.SetTableLevel(4);
  t.SetExclusive(true);
  t.SetUseFloatFields(false);
  t.SetStoreDefs(true);
  TTableSession s(t, [&](const std::function<void()>& walk) {
    TMuteScope muted(t);
    walk();
  });
  s.Create(dir + "/job.dbf");
  for (int i = 0; i < kRows; ++i) Append(t, 0, kPressKind, (i * 37) % kRows);
  s.ShowKind(kPressKind);
  TDataSource source(nullptr);
  source.SetDataSet(&t);
  TShownRows grid(40);
  grid.ChangeDataSource(&source);
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted by P, largest first" : "unsorted");
    if (sorted) s.SortBy("tab1", "P", true);
    t.fetches = 0;
    s.Renumber(*t.FieldNamed("N"));
    EXPECT_LT(t.fetches, 4 * kRows);
    std::vector<int> expected(kRows);
    for (int i = 0; i < kRows; ++i) expected[size_t(i)] = i + 1;
    EXPECT_EQ(Shown(t), expected);
    if (sorted) {
      double last = kRows;
      for (t.GoFirst(); !t.Eof(); t.GoNext()) {
        EXPECT_LT(t.FieldNamed("P")->GetFloatValue(), last);
        last = t.FieldNamed("P")->GetFloatValue();
      }
    }
  }
  grid.ChangeDataSource(nullptr);
  s.DropTag("tab1");
  s.Close();
}

}  // namespace table_session_test
