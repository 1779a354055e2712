// The grid's footer band and the footer states of its columns.
#include "grid/rs_grid_footers.h"

#include "grid/rs.h"
#include "grid/rs_column.h"
#include "grid/rs_env.h"
#include "grid/rs_rtm.h"
#include "toolkit/ui/menus.h"

// CheckPositive rejects a non-positive count before anything changes; setting the count it already
// has skips the remeasure.
void TgpGridFooters::SetLines(int value) {
  CheckPositive(value);
  if (value == lines_) return;
  lines_ = value;
  host_.FootersRemeasure();
}

void TgpGridFooters::SetShown(bool value) {
  if (value == shown_) return;
  shown_ = value;
  host_.FootersRefit();
}

// With no column groups, or while the band takes no height (hidden), there is nothing to repaint;
// otherwise the strip from FootersTop down by Height, the width of the client area, is repainted
// at once.
void TgpGridFooters::Invalidate() {
  if (!host_.HasGroups() || band_ <= 0) return;
  const int top = host_.FootersTop();
  host_.RepaintNow(Rect(0, top, host_.FootersWidth(), top + height_));
}

// While the grid loads its description the states it reads are kept. Otherwise the state is set
// first, then OnFooterStateChange is told and the column repaints.
void TgpGridFooters::ChangeState(TgpColumn* Column, int State) {
  if (host_.FootersLoading()) return;
  Column->SetFooterState(static_cast<TgpColumnFooterState>(State));
  host_.FooterStateChanged(Column);
  Column->RepaintColumn();
}

// A null column gets no menu.
void TgpGridFooters::ShowMenu(TgpColumn* Column, int X, int Y) {
  if (Column == nullptr) return;
  const TgpColumnFooterStates states = Column->FooterStates();
  // The popup is offered only when neither the grid's nor the column's options forbid it and the
  // column offers some state other than fsNone alone; OnFooterMenuPopup sees this verdict through
  // a reference and may change it.
  bool do_popup = host_.FooterStatesOffered() && !Column->OptionsBehavior().Contains(cboNoFooterStates) &&
                  !states.Empty() && states != TgpColumnFooterStates{fsNone};
  host_.FooterMenuPopup(X, Y, do_popup);
  if (!do_popup) return;
  TrsEnv& env = *rsEnv();
  // Each state from fsAverage to fsNone has an item in the shared menu: checked when it is the
  // column's state, enabled, and visible only when the column offers it.
  for (int state = fsAverage; state <= fsNone; ++state) {
    TMenuItem* item = env.MenuItemOf(state);
    item->SetChecked(Column->FooterState() == state);
    item->SetEnabled(true);
    item->SetVisible(states.Contains(static_cast<TgpColumnFooterState>(state)));
  }
  host_.PopupFooterMenu(X, Y);
}

// ---- The grid's side of the band -----------------------------------------------------------

void TDBGridPro::FootersSide::FootersRemeasure() { grid_.UpdateParts(kupMetrics | kupRepaint); }

void TDBGridPro::FootersSide::FootersRefit() { grid_.UpdateParts(kupRowWindow | kupRepaint); }

// The band starts below the last row plus the free space left under the rows.
int TDBGridPro::FootersSide::FootersTop() const { return grid_.DataBottom() + grid_.FreeSpace(); }

int TDBGridPro::FootersSide::FootersWidth() const { return grid_.ClientWidth(); }

bool TDBGridPro::FootersSide::FootersLoading() const { return grid_.Loading(); }

bool TDBGridPro::FootersSide::FooterStatesOffered() const { return !grid_.OptionsBehavior().Contains(gboNoFooterStates); }

void TDBGridPro::FootersSide::FooterStateChanged(TgpColumn* Column) {
  if (grid_.OnFooterStateChange) grid_.OnFooterStateChange(&grid_, Column);
}

void TDBGridPro::FootersSide::FooterMenuPopup(int X, int Y, bool& DoPopup) {
  if (grid_.OnFooterMenuPopup) grid_.OnFooterMenuPopup(&grid_, X, Y, DoPopup);
}

void TDBGridPro::FootersSide::PopupFooterMenu(int X, int Y) {
  TrsEnv& env = *rsEnv();
  // The menu pops up at screen coordinates, so the client point is converted first.
  const TPoint at = grid_.ClientToScreen(TPoint{X, Y});
  env.pumFooterMenu->SetPopupComponent(&grid_.footer_menu_side_);
  // The menu is shared and outlives grids: it forgets this one once closed
  // (the item chosen has been handed over by then).
  TScopeExit forget([&env] { env.pumFooterMenu->SetPopupComponent(nullptr); });
  env.pumFooterMenu->Popup(at.x, at.y);
}
