// The window of rows on its own: a stand-in grid over an in-memory data set
// of numbered rows, with the geometry the test sets and a record of the
// repaints and scroll-bar writes the window asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/rs_grid_rows.h"
#include "grid/rs_rtm.h"
#include "tests/grid/grid_support.h"
#include "toolkit/db/memdataset.h"

namespace row_window_test {

// Client 100 high: a title band of 20 and a footer band of 10 leave room
// for 7 rows of 10.
struct FakeRowsHost : IgpRowWindowHost {
  explicit FakeRowsHost(int records) {
    grid_support::OpenNumbered(ds, records);
    source.SetDataSet(&ds);
    link.ChangeDataSource(&source);
  }
  ~FakeRowsHost() {
    link.ChangeDataSource(nullptr);
    source.SetDataSet(nullptr);
  }
  FakeRowsHost(const FakeRowsHost&) = delete;
  FakeRowsHost& operator=(const FakeRowsHost&) = delete;

  int N() { return ds.FieldNamed("N")->GetIntegerValue(); }

  int RowsAreaHeight() const override { return Height; }
  int RowsAreaWidth() const override { return 200; }
  int TitleBand() const override { return 20; }
  int FooterBand() const override { return 10; }
  int RowHeight() const override { return 10; }
  bool ShowEmptyRow() const override { return EmptyRow; }
  bool LinkActive() const override { return link.Active(); }
  TDataLinkEx* DataLinkEx() const override { return const_cast<TDataLinkEx*>(&link); }
  TDataSet* DataSet() const override { return const_cast<TMemDataSet*>(&ds); }
  TgpCursorType CursorType() const override { return Cursor; }
  bool Navigating() const override { return false; }
  TgpCurrentRecShot* CurrentRecShot() const override { return nullptr; }
  void GoToCurrentCell() override { Log += "goto;"; }
  void RowCountChanged(int Count) override { RowCounts.push_back(Count); }
  bool HasWindow() const override { return Window; }
  bool PaintEnabled() const override { return Enabled; }
  bool ScrollByBlit() const override { return Blit; }
  void MoveRowsOnScreen(int Dy, const TRect& R) override {
    Log += "move " + std::to_string(Dy) + " " + std::to_string(R.Top) + ".." + std::to_string(R.Bottom) + ";";
  }
  void InvalidateRows() override { Log += "all;"; }
  void InvalidateRow(int Row) override { Log += "row " + std::to_string(Row) + ";"; }
  void PaintPending() override { Log += "paint;"; }
  TScrollStyle ScrollBars() const override { return Bars; }
  void GetVScrollInfo(TScrollInfo& Info) const override { Info = Bar; }
  void SetVScrollInfo(const TScrollInfo& Info) override {
    Bar = Info;
    ++BarWrites;
  }

  TMemDataSet ds{nullptr};
  TDataSource source{nullptr};
  TDataLinkEx link;
  int Height = 100;
  bool EmptyRow = true;
  TgpCursorType Cursor = gctSensitive;
  bool Window = true;
  bool Enabled = true;
  bool Blit = true;
  TScrollStyle Bars = ssBoth;
  TScrollInfo Bar;
  int BarWrites = 0;
  std::vector<int> RowCounts;
  std::string Log;
};

TEST(RowWindow, FitsBetweenTheBandsAndTellsWhatItHolds) {
  struct Case {
    const char* name;
    int records;       // -1: the link's data set closed
    int height;
    bool empty_row;
    int capacity, count;
    bool has_rows, more_rows;
    int data_bottom, free_space;
  };
  const Case cases[] = {
      {"more records than rows", 20, 100, true, 7, 7, true, true, 90, 0},
      {"exactly a window", 7, 100, true, 7, 7, true, false, 90, 0},
      {"one past a window", 8, 100, true, 7, 7, true, true, 90, 0},
      {"fewer records", 3, 100, true, 7, 3, true, false, 50, 40},
      {"empty, the empty row shown", 0, 100, true, 7, 1, true, false, 30, 60},
      {"empty, no empty row", 0, 100, false, 7, 1, false, false, 20, 70},
      {"closed", -1, 100, true, 7, 1, false, false, 20, 70},
      {"no room still holds a row", 5, 25, true, 1, 1, true, true, 30, 0},
  };
  for (const Case& c : cases) {
    FakeRowsHost host(c.records < 0 ? 0 : c.records);
    if (c.records < 0) host.ds.Deactivate();
    host.Height = c.height;
    host.EmptyRow = c.empty_row;
    TgpRowWindow rows(host);
    rows.Update();
    EXPECT_EQ(rows.Capacity(), c.capacity) << c.name;
    EXPECT_EQ(rows.Count(), c.count) << c.name;
    EXPECT_EQ(rows.HasRows(), c.has_rows) << c.name;
    EXPECT_EQ(rows.MoreRows(), c.more_rows) << c.name;
    EXPECT_EQ(rows.DataBottom(), c.data_bottom) << c.name;
    EXPECT_EQ(rows.FreeSpace(), c.free_space) << c.name;
    // The paint information is sized to the rows every time.
    ASSERT_EQ(host.RowCounts.size(), 1u) << c.name;
    EXPECT_EQ(host.RowCounts[0], c.count) << c.name;
    // A sensitive cursor's current row is the data set's.
    EXPECT_EQ(rows.CurrentRow(), c.records < 0 ? -1 : 0) << c.name;
  }
}

TEST(RowWindow, ScrollBarActionsMoveTheDataSet) {
  struct Case {
    const char* name;
    int start;  // the record made current first, the window then fitted
    int code, pos;
    int after;  // the current record afterwards
  };
  const Case cases[] = {
      {"line down from the top", 1, SB_LINEDOWN, 0, 8},
      {"line up from the top", 1, SB_LINEUP, 0, 1},
      {"page down", 1, SB_PAGEDOWN, 0, 8},
      {"page up from the bottom", 20, SB_PAGEUP, 0, 13},
      {"line up from the bottom", 20, SB_LINEUP, 0, 13},
      {"bottom", 1, SB_BOTTOM, 0, 20},
      {"top", 20, SB_TOP, 0, 1},
      {"thumb at 1", 20, SB_THUMBTRACK, 1, 1},
      {"thumb past the end", 1, SB_THUMBTRACK, 20, 20},
      // The record the thumb names becomes the window's first row.
      {"thumb down to 9", 1, SB_THUMBTRACK, 9, 15},
      {"thumb up to 4", 20, SB_THUMBTRACK, 4, 4},
  };
  for (const Case& c : cases) {
    FakeRowsHost host(20);
    TgpRowWindow rows(host);
    rows.Update();
    if (c.start == 20) host.ds.GoLast();
    rows.FollowActiveRow();
    rows.Scroll(c.code, c.pos);
    EXPECT_EQ(host.N(), c.after) << c.name;
  }
}

TEST(RowWindow, AThumbPositionShowsThatRecordFirst) {
  FakeRowsHost host(20);
  TgpRowWindow rows(host);
  rows.Update();
  for (int p : {9, 3, 14, 14}) {
    rows.ScrollToRecNo(p);
    rows.FollowActiveRow();
    EXPECT_EQ(host.ds.GetSequenceNo() - rows.ActiveRow(), p) << p;
  }
}

TEST(RowWindow, TheVerticalBarFollowsThePositionAndIsWrittenOnlyWhenItChanges) {
  FakeRowsHost host(20);
  TgpRowWindow rows(host);
  rows.Update();
  EXPECT_EQ(host.BarWrites, 1);
  EXPECT_EQ(host.Bar.nMin, 1);
  EXPECT_EQ(host.Bar.nMax, 14);
  EXPECT_EQ(host.Bar.nPage, 1u);
  EXPECT_EQ(host.Bar.nPos, 1);
  rows.UpdateVScrollBar(false);
  EXPECT_EQ(host.BarWrites, 1);
  rows.UpdateVScrollBar(true);
  EXPECT_EQ(host.BarWrites, 2);

  host.ds.Skip(9);
  rows.FollowActiveRow();
  rows.UpdateVScrollBar(false);
  EXPECT_EQ(host.BarWrites, 3);
  EXPECT_EQ(host.Bar.nPos, host.ds.GetSequenceNo() - rows.ActiveRow());
  EXPECT_EQ(host.Bar.nTrackPos, host.Bar.nPos);

  // Frozen, or without a window, the bar is left alone: it still shows the
  // place before the move to the first record.
  const int shown = host.Bar.nPos;
  ASSERT_NE(shown, 1);
  host.ds.GoFirst();
  rows.FollowActiveRow();
  host.Enabled = false;
  rows.UpdateVScrollBar(true);
  EXPECT_EQ(host.Bar.nPos, shown) << "frozen";
  host.Enabled = true;
  host.Window = false;
  rows.UpdateVScrollBar(true);
  EXPECT_EQ(host.Bar.nPos, shown) << "no window";
  EXPECT_EQ(host.BarWrites, 3);

  // A grid without a vertical bar, or with a closed data set, shows the
  // bar's empty range.
  for (TScrollStyle bars : {ssNone, ssHorizontal}) {
    host.Window = true;
    host.Bars = bars;
    rows.UpdateVScrollBar(false);
    EXPECT_EQ(host.Bar.nMin, 1) << bars;
    EXPECT_EQ(host.Bar.nMax, 1) << bars;
    EXPECT_EQ(host.Bar.nPage, 0u) << bars;
    EXPECT_EQ(host.Bar.nPos, 1) << bars;
  }
}

TEST(RowWindow, AllRecordsInTheWindowLeaveTheBarNothingToScroll) {
  FakeRowsHost host(5);
  TgpRowWindow rows(host);
  rows.Update();
  EXPECT_EQ(host.Bar.nMin, 1);
  EXPECT_EQ(host.Bar.nMax, 1);
  EXPECT_EQ(host.Bar.nPage, 1u);
}

TEST(RowWindow, ARowScrollMovesWhatItCanAndRepaintsTheRest) {
  struct Case {
    const char* name;
    int distance;
    bool blit, window;
    int old_row;
    const char* log;
  };
  // Seven rows of 10 below a title band of 20: row r spans 20 + 10r .. 30 + 10r.
  const Case cases[] = {
      {"one down, moved as painted", 1, true, true, 9,
       "move -10 20..80;row 5;row 6;paint;"},
      {"one up, moved as painted", -1, true, true, 9,
       "move 10 30..90;row 0;row 1;paint;"},
      {"one down, edge painted in place first", 1, false, true, 9,
       "row 0;paint;move -10 30..80;row 5;row 6;paint;"},
      {"one up, edge painted in place first", -1, false, true, 9,
       "row 6;paint;move 10 30..80;row 0;row 1;paint;"},
      {"two rows", 2, true, true, 9, "all;paint;paint;"},
      {"no window", 1, true, false, 9, "all;paint;paint;"},
      // The row that was active moved with the data: it is repainted where
      // it is now.
      {"the old active row", 1, true, true, 4,
       "move -10 20..80;row 5;row 6;paint;row 3;paint;"},
  };
  for (const Case& c : cases) {
    FakeRowsHost host(20);
    host.Blit = c.blit;
    host.Window = c.window;
    TgpRowWindow rows(host);
    rows.Update();
    host.Log.clear();
    rows.ScrollRows(c.distance, c.old_row);
    EXPECT_EQ(host.Log, c.log) << c.name;
  }
}

TEST(RowWindow, AnInsensitiveCurrentRowMovesWithTheWindowUntilItLeavesIt) {
  FakeRowsHost host(20);
  TgpRowWindow rows(host);
  rows.Update();
  host.Cursor = gctInsensitiveBmrk;
  rows.SetCurrentRow(3);
  rows.LocateCurrentRow(2);
  EXPECT_EQ(rows.CurrentRow(), 1);
  rows.LocateCurrentRow(-5);
  EXPECT_EQ(rows.CurrentRow(), 6);
  rows.LocateCurrentRow(-1);
  EXPECT_EQ(rows.CurrentRow(), -1);
}

TEST(RowWindow, TheDataSetIsBroughtToTheCurrentRowWhereItCanBe) {
  FakeRowsHost host(20);
  TgpRowWindow rows(host);
  rows.Update();
  // A sensitive cursor is always on its record.
  rows.SetCurrentRow(4);
  EXPECT_TRUE(rows.CanUseCurrentRecord(false));
  EXPECT_EQ(host.N(), 1);

  // The grid takes the data set's active row at every move, as here.
  host.link.OnDataSetScrolled = [&rows](TDataLinkEx*, int) { rows.FollowActiveRow(); };
  host.Cursor = gctInsensitiveBmrk;
  rows.SetCurrentRow(4);
  EXPECT_TRUE(rows.CanUseCurrentRecord(false));
  EXPECT_EQ(host.N(), 5);
  EXPECT_EQ(rows.ActiveRow(), 4);
  // Outside the window there is no row to go to.
  rows.SetCurrentRow(-1);
  EXPECT_FALSE(rows.CanUseCurrentRecord(false));
  EXPECT_EQ(host.N(), 5);
  EXPECT_EQ(host.Log, "");
}

}  // namespace row_window_test
