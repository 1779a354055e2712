// Rows dragged out of a grid and onto a grid, with real press, move and
// release events: the row under the pointer is marked as the drop target and
// taken as the drop's record; the mouse coming and going; the grid under a
// form designer.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "tests/grid/interact_support.h"

namespace interact_drag_test {

using interact::ShownGrid;

// A grid that drags its rows, with a second grid on the same form to its right.
struct TwoGrids : ShownGrid {
  // x of the second grid on the form. OtherCell adds it to a cell of the second grid to get a
  // point in the first grid's coordinates, as the two grids are placed here.
  static constexpr int kOffset = 350;
  // The form is widened so both grids fit side by side. dmAutomatic makes a press that moves start
  // a drag. Unique field N on both grids lets the logs name the record a drag is over by its N.
  TwoGrids() : ShownGrid(30) {
    form.SetBounds(0, 0, 700, 240);
    grid->SetDragMode(dmAutomatic);
    grid->SetUniqueFields("N");
    other.grid->SetParent(&form);
    other.grid->SetBounds(kOffset, 0, 300, 200);
    other.grid->SetUniqueFields("N");
    grid->OnStartDrag = [this](TComponent*) { log.push_back("start"); };
    grid->OnEndDrag = [this](TComponent*, TComponent* target, int, int) {
      // Any target other than the two grids is logged as "none"; a refused drop ends this way.
      log.push_back(std::string("end ") + (target == grid.get() ? "self" : target == other.grid.get() ? "other" : "none"));
    };
    // Both grids get the same drag-over and drop handlers, so a drop on either one is logged the
    // same way.
    for (TDBGridPro* g : {static_cast<TDBGridPro*>(grid.get()), static_cast<TDBGridPro*>(other.grid.get())}) {
      g->OnDragOver = [this, g](TComponent*, TComponent*, int, int, TDragState, bool& accept) {
        // Every drag-over is accepted. The refused case clears the second grid's OnDragOver
        // instead.
        accept = true;
        over_shows_selection.push_back(g->ShowsSelection());
      };
      g->OnDragDrop = [this, g](TComponent*, TComponent* from, int, int) {
        log.push_back(std::string("drop on ") + (g == grid.get() ? "self" : "other") + " from " +
                      (from == grid.get() ? "self" : "?") + " N " +
                      std::to_string(g->Dragger()->Snapshot.UniqueValues.AsInteger()));
      };
    }
  }
  // The second grid belongs to other, whose unique_ptr deletes it, but it is parented on the
  // base's form. It is taken off the form before other is destroyed.
  ~TwoGrids() { other.grid->SetParent(nullptr); }
  // A point of the second grid's cell in the first grid's coordinates.
  QPoint OtherCell(int row, int column) const {
    const TRect r = other.grid->Columns()->Items(column)->CellRect(row, false, false);
    // CellRect is in the second grid's own coordinates. The midpoint of the cell, shifted right by
    // kOffset, is the same point seen from the first grid.
    return QPoint(kOffset + (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  void Press(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The pointer is moved first, so the grid sees it over the point before the button goes down.
    QTest::mouseMove(W(), at);
    QTest::mousePress(W(), Qt::LeftButton, mods, at);
  }
  void Move(QPoint at) { QTest::mouseMove(W(), at); }
  void Release(QPoint at) { QTest::mouseRelease(W(), Qt::LeftButton, {}, at); }
  // The colour a little right of the cell's left edge.
  QRgb Shade(TDBGridPro* g, int row) {
    const TRect r = g->Columns()->Items(0)->CellRect(row, false, false);
    // Grabs the whole grid and reads one pixel a few pixels inside the cell, away from its lines,
    // to compare how a row's background is painted.
    return g->Widget()->grab().toImage().pixel(r.Left + 3, r.Top + 2);
  }

  // A separate 30-row grid; the constructor puts it on the form.
  grid_support::MemGrid other{30};
  std::vector<std::string> log;
  std::vector<bool> over_shows_selection;
};

TEST(GridRowDragging, TheRowUnderThePointerIsMarkedAndTakesTheDrop) {
  TwoGrids g;
  // Row 4 as painted before any drag, to compare against while it is marked and after the release.
  const QRgb plain = g.Shade(g.grid.get(), 4);
  g.Press(g.Cell(1, 0));
  EXPECT_EQ(g.N(), 2) << "the press moves to its row";
  // A small move that stays inside the pressed cell must not start a drag.
  g.Move(g.Cell(1, 0) + QPoint(3, 1));
  EXPECT_FALSE(g.grid->Dragging()) << "inside the pressed cell no drag starts";
  // Leaving the pressed cell for row 4 starts the drag. The one-pixel move after it is a drag-over
  // inside row 4, which the checks below read.
  g.Move(g.Cell(4, 0));
  g.Move(g.Cell(4, 0) + QPoint(0, 1));
  ASSERT_TRUE(g.grid->Dragging());
  EXPECT_TRUE(g.grid->Dragger()->TrackRows);
  EXPECT_EQ(g.grid->HoverRow(), 4);
  EXPECT_EQ(g.grid->Dragger()->Snapshot.UniqueValues.AsInteger(), 5);
  // While a drag is over its own rows, the grid hides its selection and paints the target row as
  // selected instead.
  EXPECT_FALSE(g.grid->ShowsSelection());
  EXPECT_NE(g.Shade(g.grid.get(), 4), plain) << "the target row is painted as selected";
  g.Release(g.Cell(4, 0));
  EXPECT_EQ(g.log, (std::vector<std::string>{"start", "drop on self from self N 5", "end self"}));
  EXPECT_FALSE(g.grid->Dragging());
  EXPECT_TRUE(g.grid->ShowsSelection());
  // Press moved the current record to N 2; the drop on N 5 leaves it there.
  EXPECT_EQ(g.N(), 2) << "the release after a drag moves nothing";
  EXPECT_EQ(g.Shade(g.grid.get(), 4), plain);
}

TEST(GridRowDragging, RowsDroppedOnAnotherGridAreMarkedThereAsItsOptionsSay) {
  struct Case {
    const char* name;
    TgpGridBehaviorOptions own, others;
    bool accepts;
    bool own_shows, other_shows;  // ShowsSelection while over each grid
    const char* drop;
  };
  // gboNoInsideDragTrack on the dragging grid keeps its own selection shown while dragging over
  // itself. gboNoIncomingDragTrack on the receiver keeps its selection shown while the drag is
  // over it. The refused case gets no drop and ends on "none".
  const Case cases[] = {
      {"tracked", {}, {}, true, false, false, "drop on other from self N 8"},
      {"not tracked inside", {gboNoInsideDragTrack}, {}, true, true, false, "drop on other from self N 8"},
      {"not tracked there", {}, {gboNoIncomingDragTrack}, true, false, true, "drop on other from self N 8"},
      {"refused", {}, {}, false, false, false, nullptr},
  };
  for (const Case& c : cases) {
    TwoGrids g;
    g.grid->SetOptionsBehavior(c.own);
    g.other.grid->SetOptionsBehavior(c.others);
    // Without a drag-over handler nothing accepts, so the release on the second grid drops
    // nothing.
    if (!c.accepts) g.other.grid->OnDragOver = nullptr;
    g.Press(g.Cell(2, 0));
    g.Move(g.Cell(5, 0));
    ASSERT_TRUE(g.grid->Dragging()) << c.name;
    // Read while the pointer is still over row 5 of the first grid.
    EXPECT_EQ(g.grid->ShowsSelection(), c.own_shows) << c.name;
    g.Move(g.OtherCell(7, 0));
    g.Move(g.OtherCell(7, 0) + QPoint(0, 1));
    EXPECT_EQ(g.other.grid->HoverRow(), 7) << c.name;
    EXPECT_EQ(g.other.grid->ShowsSelection(), c.other_shows) << c.name;
    // Once the drag moves on to the second grid, the first grid shows its selection again.
    EXPECT_TRUE(g.grid->ShowsSelection()) << c.name << ": the drag left the first grid";
    g.Release(g.OtherCell(7, 0));
    std::vector<std::string> expected{"start"};
    if (c.drop) expected.push_back(c.drop);
    expected.push_back(c.drop ? "end other" : "end none");
    EXPECT_EQ(g.log, expected) << c.name;
    EXPECT_TRUE(g.other.grid->ShowsSelection()) << c.name << ": nothing stays marked";
    // After the release the second grid keeps no drag-over marking.
    EXPECT_FALSE(g.other.grid->Dragger()->RowDragOver) << c.name;
  }
}

TEST(GridRowDragging, APressOnTheSelectionKeepsItForADragAndClearsItOnARelease) {
  TwoGrids g;
  g.grid->SetMultiSelect(true);
  g.Click(g.Cell(2, 0));
  g.Click(g.Cell(4, 0), Qt::ShiftModifier);
  ASSERT_EQ(g.Selected(), (std::vector<int>{3, 4, 5}));
  // Pressed and released on a selected row without moving away: a plain click.
  g.Press(g.Cell(3, 0));
  EXPECT_EQ(g.Selected(), (std::vector<int>{3, 4, 5})) << "kept while the button is down";
  g.Release(g.Cell(3, 0));
  EXPECT_TRUE(g.Selected().empty());
  // Dragged away: the selection goes with the drag and stays.
  g.Click(g.Cell(2, 0));
  g.Click(g.Cell(4, 0), Qt::ShiftModifier);
  g.Press(g.Cell(3, 0));
  // The drag ends on the second grid; the first grid's selection of rows 3 to 5 survives.
  g.Move(g.OtherCell(1, 0));
  g.Release(g.OtherCell(1, 0));
  EXPECT_EQ(g.Selected(), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(g.log.back(), "end other");
}

TEST(GridColumnDragging, ATitleTakenOutOfTheGridAndReleasedThereMovesNothing) {
  ShownGrid g(5, 300);
  TgpColumns& columns = *g.grid->Columns();
  TgpColumn* p = columns.Items(1);
  // The title of P, the second column, is the one dragged.
  const QPoint from = g.Title(1);
  const TRect n = columns.Items(0)->TitleRect(false);
  QTest::mouseMove(g.W(), from);
  QTest::mousePress(g.W(), Qt::LeftButton, {}, from);
  // Taken while the button is down but before any move, so it has no marks.
  const QImage before = g.W()->grab().toImage();
  // Over N's title (marks shown), then out onto the form beside the grid.
  QTest::mouseMove(g.W(), QPoint(n.Left + 3, from.y()));
  QTest::mouseMove(g.W(), QPoint(n.Left + 2, from.y()));
  ASSERT_NE(g.grid->Dragger()->MarkKind, 0);
  const TgpDragger& d = *g.grid->Dragger();
  ASSERT_NE(d.MarkImages, nullptr);
  // SaveUnder holds the two areas where the marks are drawn. Comparing those areas between grabs
  // shows whether marks are there or gone.
  const TRect areas[] = {d.SaveUnder.Area1, d.SaveUnder.Area2};
  // The pixels of the two areas that differ between images a and b.
  const auto changed = [&](const QImage& a, const QImage& b) {
    int count = 0;
    for (const TRect& r : areas)
      for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) count += a.pixel(x, y) != b.pixel(x, y);
    return count;
  };
  const QImage shown = g.W()->grab().toImage();
  // More than 20 changed pixels means both arrows were drawn.
  EXPECT_GT(changed(before, shown), 20) << "both arrows are drawn on the grid";
  EXPECT_FALSE(areas[0] == areas[1]);
  // Onto the boundary after P: new marks elsewhere, the old places clean.
  const TRect p_title = p->TitleRect(false);
  QTest::mouseMove(g.W(), QPoint(p_title.Right - 1, from.y()));
  ASSERT_NE(d.MarkImages, nullptr);
  // The marks moved to P's right boundary. Their old areas must again match the image taken before
  // the drag.
  ASSERT_FALSE(d.SaveUnder.Area1 == areas[0]);
  EXPECT_EQ(changed(before, g.W()->grab().toImage()), 0) << "the old marks leave no trace";
  QTest::mouseMove(g.W(), QPoint(n.Left + 2, from.y()));
  // Back over N, then off the grid, where no marks may remain.
  QTest::mouseMove(g.W(), QPoint(320, from.y()));
  EXPECT_EQ(g.grid->Dragger()->MarkKind, 0) << "the marks go with the pointer";
  EXPECT_EQ(d.MarkImages, nullptr);
  EXPECT_EQ(changed(before, g.W()->grab().toImage()), 0) << "what lay under the marks is back";
  QTest::mouseRelease(g.W(), Qt::LeftButton, {}, QPoint(320, from.y()));
  // A release outside the grid leaves P at index 1 and the column groups as they were.
  EXPECT_EQ(columns.IndexOf(p), 1);
  EXPECT_EQ(columns.GroupCount(), 2);
  EXPECT_EQ(g.grid->DraggedColumn(), nullptr);
  EXPECT_EQ(g.grid->PressedTitle(), nullptr);
  EXPECT_EQ(p->TitleState(), tsSortedNone) << "no title click either";
}

TEST(GridMouseEnterLeave, LeavingForgetsTheHoverAndARecordCapturedByTheMouse) {
  // The counters outlive the grid: taking it down can still report a leave.
  int entered = 0, left = 0, changes = 0;
  ShownGrid g(30);
  g.grid->OnMouseEnter = [&](TComponent*) { ++entered; };
  g.grid->OnMouseLeave = [&](TComponent*) { ++left; };
  // Bookmark cursor and gpoCaptureRecord, so a press on a row captures that record and starts
  // automatic scrolling.
  g.grid->SetCursorType(gctInsensitiveBmrk);
  g.grid->SetOptionsPickup(TgpPickupOptions{gpoCaptureRecord});
  QTest::mouseMove(g.W(), g.Cell(2, 0));
  // Kind 2 is what HitTest returns for a cell.
  EXPECT_EQ(g.grid->HoverKind(), 2);
  const int entered_before = entered;
  // A synthetic enter event: the enter handler must count it once.
  QEnterEvent enter(QPointF(g.Cell(2, 0)), QPointF(g.Cell(2, 0)), QPointF(g.W()->mapToGlobal(g.Cell(2, 0))));
  QCoreApplication::sendEvent(g.W(), &enter);
  EXPECT_EQ(entered, entered_before + 1);
  // Held down on a row, the record follows the pointer while scrolling.
  QTest::mousePress(g.W(), Qt::LeftButton, {}, g.Cell(2, 0));
  ASSERT_TRUE(g.grid->AutoScrolling());
  ASSERT_TRUE(g.grid->Selection()->Current()->Valid);
  // Set after the press, so only the change the leave causes is counted.
  g.grid->OnSelectionChange = [&](TComponent*) { ++changes; };
  const int left_before = left;
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(g.W(), &leave);
  EXPECT_EQ(left, left_before + 1);
  EXPECT_EQ(g.grid->HoverKind(), 0);
  EXPECT_EQ(g.grid->HoverRow(), -1);
  EXPECT_EQ(g.grid->HoverColumn(), -1);
  EXPECT_FALSE(g.grid->Selection()->Current()->Valid) << "no record is under the pointer any more";
  EXPECT_EQ(changes, 1);
  // Released, so nothing is captured any more.
  QTest::mouseRelease(g.W(), Qt::LeftButton, {}, g.Cell(2, 0));
  // Without the captured record leaving changes nothing but the hover.
  QTest::mouseMove(g.W(), g.Cell(3, 0));
  QCoreApplication::sendEvent(g.W(), &leave);
  EXPECT_EQ(left, left_before + 2);
  // A second leave raises the leave count but makes no selection change.
  EXPECT_EQ(changes, 1);
}

TEST(GridDesignTime, TheGridTakesTitlesAndBordersFromTheFormDesigner) {
  ShownGrid g(30);
  // These options forbid moving columns, grouping them and changing title states at run time.
  g.grid->SetOptionsBehavior(TgpGridBehaviorOptions{gboNoColumnMoving, gboNoColumnGrouping, gboNoTitleStates});
  TgpColumn* n = g.grid->Columns()->Items(0);
  EXPECT_FALSE(g.grid->CanDragColumn(n));
  EXPECT_FALSE(g.grid->CanChangeTitleState(false, n));
  // In design mode the grid allows column drags and title state changes despite the options.
  g.grid->SetDesigning(true);
  EXPECT_TRUE(g.grid->CanDragColumn(n));
  EXPECT_TRUE(g.grid->CanChangeTitleState(true, n));
  const TRect title = n->TitleRect(false);
  const QPoint cell = g.Cell(3, 0);
  struct Case {
    const char* name;
    int x, y;
    bool claimed;
  };
  // In the designer a title is claimed by the grid so it can be dragged; a cell is left to the
  // designer.
  const Case cases[] = {
      {"a title", (title.Left + title.Right) / 2, (title.Top + title.Bottom) / 2, true},
      {"a cell", cell.x(), cell.y(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(g.grid->DesignHitTest(c.x, c.y), c.claimed) << c.name;
  // Without titles the first row's column borders size the columns.
  g.grid->SetShowTitles(false);
  const TRect first = n->CellRect(0, false, false);
  // On the first row's right border the grid claims the point for sizing, but a border further
  // down is not claimed.
  EXPECT_TRUE(g.grid->DesignHitTest(first.Right, (first.Top + first.Bottom) / 2));
  EXPECT_FALSE(g.grid->DesignHitTest(first.Right, n->CellRect(3, false, false).Top + 2));
  g.grid->SetShowTitles(true);
  // A title dragged in the designer moves although the options forbid it at run time.
  TgpColumn* p = g.grid->Columns()->Items(1);
  const QPoint from = g.Title(1);
  QTest::mouseMove(g.W(), from);
  QTest::mousePress(g.W(), Qt::LeftButton, {}, from);
  // P is dragged to just inside N's left edge and released there, so it moves to index 0.
  QTest::mouseMove(g.W(), QPoint(title.Left + 20, from.y()));
  QTest::mouseMove(g.W(), QPoint(title.Left + 1, from.y()));
  QTest::mouseRelease(g.W(), Qt::LeftButton, {}, QPoint(title.Left + 1, from.y()));
  EXPECT_EQ(g.grid->Columns()->IndexOf(p), 0);
  // The design-time drag leaves no state behind after the release.
  EXPECT_FALSE(g.grid->Dragger()->DesignDrag);
  EXPECT_EQ(g.grid->DraggedColumn(), nullptr);
}

}  // namespace interact_drag_test
