// The footer band on its own: a stand-in grid records what the band asks
// of it, and the columns are laid out by the column tests' stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/rs_column.h"
#include "grid/rs_env.h"
#include "grid/rs_grid_footers.h"
#include "grid/rs_str.h"
#include "tests/grid/layout_test_host.h"
#include "toolkit/ui/menus.h"

namespace grid_footers_part_test {

struct FakeFootersHost : IgpFootersHost {
  int Remeasures = 0;
  int Refits = 0;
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

  void FootersRemeasure() override { ++Remeasures; }
  void FootersRefit() override { ++Refits; }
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

bool SameRect(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

TEST(FooterBand, ALineCountMustBePositiveAndOnlyAChangeRemeasures) {
  FakeFootersHost host;
  TgpGridFooters footers(host);
  EXPECT_EQ(footers.Lines(), 1);
  footers.SetLines(1);
  EXPECT_EQ(host.Remeasures, 0);
  footers.SetLines(3);
  EXPECT_EQ(footers.Lines(), 3);
  EXPECT_EQ(host.Remeasures, 1);
  for (int bad : {0, -2}) {
    EXPECT_THROW(footers.SetLines(bad), ERSError) << bad;
    EXPECT_EQ(footers.Lines(), 3) << bad;
  }
  EXPECT_EQ(host.Remeasures, 1);
}

TEST(FooterBand, TheBandTakesTheFootersHeightOnlyWhileShown) {
  FakeFootersHost host;
  TgpGridFooters footers(host);
  footers.SetHeight(23);
  footers.UpdateBand();
  EXPECT_EQ(footers.Band(), 0);
  footers.SetShown(true);
  EXPECT_EQ(host.Refits, 1);
  // The band is settled with the row window, not by the switch itself.
  EXPECT_EQ(footers.Band(), 0);
  footers.UpdateBand();
  EXPECT_EQ(footers.Band(), 23);
  footers.SetShown(true);
  EXPECT_EQ(host.Refits, 1);
  footers.SetShown(false);
  footers.UpdateBand();
  EXPECT_EQ(footers.Band(), 0);
  EXPECT_EQ(host.Refits, 2);
}

TEST(FooterBand, ARepaintCoversTheBandBelowTheRowsAndNothingWithoutOne) {
  struct Case {
    bool groups, shown;
    bool repaints;
  };
  const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    FakeFootersHost host;
    host.Groups = c.groups;
    host.Top = 140;
    host.Width = 300;
    TgpGridFooters footers(host);
    footers.SetHeight(18);
    footers.SetShown(c.shown);
    footers.UpdateBand();
    footers.Invalidate();
    ASSERT_EQ(host.Repaints.size(), c.repaints ? 1u : 0u) << c.groups << c.shown;
    if (c.repaints) {
      EXPECT_TRUE(SameRect(host.Repaints[0], Rect(0, 140, 300, 158)));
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

}  // namespace grid_footers_part_test
