// The footer band on its own: a stand-in grid does what the grid does when
// the band asks (measures it, gives the rows what the band leaves) and
// records the rest, and the columns are laid out by the column tests'
// stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/rs_column.h"
#include "grid/rs_env.h"
#include "grid/rs_grid_footers.h"
#include "grid/rs_str.h"
#include "tests/grid/layout_test_host.h"
#include "toolkit/ui/menus.h"

namespace footer_band_test {

struct FakeFootersHost : IgpFootersHost {
  // A client area 200 high in a font whose lines are 13 high; a footer is
  // as high as its lines and a margin of 4.
  static constexpr int kClientHeight = 200, kLineHeight = 13, kMargin = 4;
  // The band the grid measures and settles (set by the test).
  TgpGridFooters* Footers = nullptr;
  // The room the grid's rows have above the band.
  int RowsRoom = kClientHeight;
  bool Groups = true;
  int Top = 0;
  int Width = 0;
  bool Loading = false;
  bool StatesOffered = true;
  // What OnFooterMenuPopup would answer: nothing (leave DoPopup), or a veto.
  bool VetoMenu = false;
  std::vector<TRect> Repaints;
  std::vector<TgpColumn*> StateChanges;
  // The DoPopup each OnFooterMenuPopup was asked with.
  std::vector<bool> MenuAsks;
  // Per pop-up: for each state fsAverage .. fsNone, "v" visible, "c"
  // checked, "-" neither, as the shared menu's items stood.
  std::vector<std::string> Popups;

  void FootersRemeasure() override {
    Footers->SetHeight(Footers->Lines() * kLineHeight + kMargin);
    FootersRefit();
  }
  void FootersRefit() override {
    Footers->UpdateBand();
    RowsRoom = kClientHeight - Footers->Band();
  }
  bool HasGroups() const override { return Groups; }
  int FootersTop() const override { return Top; }
  int FootersWidth() const override { return Width; }
  void RepaintNow(const TRect& Rect) override { Repaints.push_back(Rect); }
  bool FootersLoading() const override { return Loading; }
  bool FooterStatesOffered() const override { return StatesOffered; }
  void FooterStateChanged(TgpColumn* Column) override { StateChanges.push_back(Column); }
  void FooterMenuPopup(int, int, bool& DoPopup) override {
    MenuAsks.push_back(DoPopup);
    if (VetoMenu) DoPopup = false;
  }
  void PopupFooterMenu(int, int) override {
    std::string items;
    for (int state = fsAverage; state <= fsNone; ++state) {
      const TMenuItem* item = rsEnv()->MenuItemOf(state);
      items += item->Checked() ? 'c' : item->Visible() ? 'v' : '-';
    }
    Popups.push_back(items);
  }
};

// The band and the stand-in grid that hosts it.
struct Band {
  Band() { host.Footers = &footers; }
  FakeFootersHost host;
  TgpGridFooters footers{host};
};

bool SameRect(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

TEST(FooterBand, ALineCountMustBePositiveAndTheFootersGrowWithIt) {
  Band b;
  b.footers.SetShown(true);
  EXPECT_EQ(b.footers.Lines(), 1);
  b.footers.SetLines(3);
  EXPECT_EQ(b.footers.Lines(), 3);
  EXPECT_EQ(b.footers.Height(), 3 * FakeFootersHost::kLineHeight + FakeFootersHost::kMargin);
  EXPECT_EQ(b.host.RowsRoom, FakeFootersHost::kClientHeight - b.footers.Height()) << "the rows give way";
  for (int bad : {0, -2}) {
    EXPECT_THROW(b.footers.SetLines(bad), ERSError) << bad;
    EXPECT_EQ(b.footers.Lines(), 3) << bad;
    EXPECT_EQ(b.footers.Height(), 3 * FakeFootersHost::kLineHeight + FakeFootersHost::kMargin) << bad;
  }
  b.footers.SetLines(2);
  EXPECT_EQ(b.footers.Height(), 2 * FakeFootersHost::kLineHeight + FakeFootersHost::kMargin);
  EXPECT_EQ(b.host.RowsRoom, FakeFootersHost::kClientHeight - b.footers.Height());
}

TEST(FooterBand, TheBandTakesTheFootersHeightOnlyWhileShown) {
  Band b;
  b.footers.SetHeight(23);
  b.footers.UpdateBand();
  EXPECT_EQ(b.footers.Band(), 0);
  // Switched on and off, twice in a row each time: the rows give the band
  // its height while it is shown and take it back after.
  for (const bool shown : {true, true, false, false, true}) {
    b.footers.SetShown(shown);
    EXPECT_EQ(b.footers.Shown(), shown);
    EXPECT_EQ(b.footers.Band(), shown ? 23 : 0) << shown;
    EXPECT_EQ(b.host.RowsRoom, FakeFootersHost::kClientHeight - (shown ? 23 : 0)) << shown;
  }
}

TEST(FooterBand, ARepaintCoversTheBandBelowTheRowsAndNothingWithoutOne) {
  struct Case {
    bool groups, shown;
    bool repaints;
  };
  const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    Band b;
    b.host.Groups = c.groups;
    b.host.Top = 140;
    b.host.Width = 300;
    b.footers.SetHeight(18);
    b.footers.SetShown(c.shown);
    b.footers.Invalidate();
    ASSERT_EQ(b.host.Repaints.size(), c.repaints ? 1u : 0u) << c.groups << c.shown;
    if (c.repaints) {
      EXPECT_TRUE(SameRect(b.host.Repaints[0], Rect(0, 140, 300, 158)));
    }
  }
}

TEST(FooterBand, ChoosingAStateSetsItTellsTheGridAndRepaintsTheColumn) {
  FakeFootersHost host;
  LayoutHost columns;
  TgpColumn* column = columns.Columns.Add();
  column->SetFooterText("12.5");
  TgpGridFooters footers(host);
  columns.InvalidatedColumns.clear();
  footers.ChangeState(column, fsSum);
  EXPECT_EQ(column->FooterState(), fsSum);
  // The text of the old state does not survive under the new one.
  EXPECT_EQ(column->FooterText(), "");
  ASSERT_EQ(host.StateChanges.size(), 1u);
  EXPECT_EQ(host.StateChanges[0], column);
  EXPECT_FALSE(columns.InvalidatedColumns.empty());

  // A grid being read keeps the states it reads, and tells nobody.
  host.Loading = true;
  footers.ChangeState(column, fsMax);
  EXPECT_EQ(column->FooterState(), fsSum);
  EXPECT_EQ(host.StateChanges.size(), 1u);
}

TEST(FooterBand, TheMenuOffersTheColumnsStatesUnlessSomethingSaysNo) {
  struct Case {
    const char* name;
    bool offered;           // the grid's options
    bool column_refuses;    // the column's cboNoFooterStates
    TgpColumnFooterStates states;
    bool veto;              // OnFooterMenuPopup
    bool asked_with;        // the DoPopup OnFooterMenuPopup sees
    const char* popup;      // the items as the menu shows them; nullptr: no menu
  };
  const TgpColumnFooterStates all{fsAverage, fsCount, fsMax, fsMin, fsSum, fsNone};
  const Case cases[] = {
      {"all states, on Sum", true, false, all, false, true, "vvvvcv"},
      {"two states", true, false, TgpColumnFooterStates{fsCount, fsSum}, false, true, "-v--c-"},
      {"grid refuses", false, false, all, false, false, nullptr},
      {"column refuses", true, true, all, false, false, nullptr},
      {"no states", true, false, TgpColumnFooterStates{}, false, false, nullptr},
      {"only None", true, false, TgpColumnFooterStates{fsNone}, false, false, nullptr},
      {"vetoed", true, false, all, true, true, nullptr},
  };
  for (const Case& c : cases) {
    FakeFootersHost host;
    host.StatesOffered = c.offered;
    host.VetoMenu = c.veto;
    LayoutHost columns;
    TgpColumn* column = columns.Columns.Add();
    column->SetFooterStates(c.states);
    column->SetFooterState(fsSum);
    if (c.column_refuses) column->SetOptionsBehavior(TgpColumnBehaviorOptions{cboNoFooterStates});
    TgpGridFooters footers(host);
    footers.ShowMenu(column, 10, 5);
    ASSERT_EQ(host.MenuAsks.size(), 1u) << c.name;
    EXPECT_EQ(host.MenuAsks[0], c.asked_with) << c.name;
    if (c.popup == nullptr) {
      EXPECT_TRUE(host.Popups.empty()) << c.name;
    } else {
      ASSERT_EQ(host.Popups.size(), 1u) << c.name;
      EXPECT_EQ(host.Popups[0], c.popup) << c.name;
    }
  }
  // No column, no menu and no question.
  FakeFootersHost host;
  TgpGridFooters footers(host);
  footers.ShowMenu(nullptr, 0, 0);
  EXPECT_TRUE(host.MenuAsks.empty());
  EXPECT_TRUE(host.Popups.empty());
}

}  // namespace footer_band_test
