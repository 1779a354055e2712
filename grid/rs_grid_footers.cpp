// The grid's footer band and the footer states of its columns.
#include "grid/rs_grid_footers.h"

#include "grid/rs.h"
#include "grid/rs_env.h"
#include "toolkit/ui/menus.h"

void TgpGridFooters::SetLines(int value) {
  CheckPositive(value);
  if (value == lines_) return;
  lines_ = value;
  grid_.UpdateParts(TDBGridPro::kupMetrics | TDBGridPro::kupRepaint);
}

void TgpGridFooters::SetShown(bool value) {
  if (value == shown_) return;
  shown_ = value;
  grid_.UpdateParts(TDBGridPro::kupRowWindow | TDBGridPro::kupRepaint);
}

void TgpGridFooters::Invalidate() {
  if (!grid_.HasGroups() || band_ <= 0) return;
  const int top = grid_.DataBottom() + grid_.FreeSpace();
  grid_.RepaintNow(Rect(0, top, grid_.ClientWidth(), top + height_));
}

void TgpGridFooters::ChangeState(TgpColumn* Column, int State) {
  if (grid_.Loading()) return;
  Column->SetFooterState(static_cast<TgpColumnFooterState>(State));
  if (grid_.OnFooterStateChange) grid_.OnFooterStateChange(&grid_, Column);
  Column->RepaintColumn();
}

void TgpGridFooters::ShowMenu(TgpColumn* Column, int X, int Y) {
  if (Column == nullptr) return;
  const TgpColumnFooterStates states = Column->FooterStates();
  bool do_popup = !(grid_.OptionsBehavior().Contains(gboNoFooterStates) ||
                    Column->OptionsBehavior().Contains(cboNoFooterStates) || states.Empty() ||
                    states == TgpColumnFooterStates{fsNone});
  if (grid_.OnFooterMenuPopup) grid_.OnFooterMenuPopup(&grid_, X, Y, do_popup);
  if (!do_popup) return;
  TrsEnv& env = *rsEnv();
  for (int state = fsAverage; state <= fsNone; ++state) {
    TMenuItem* item = env.MenuItemOf(state);
    item->SetChecked(Column->FooterState() == state);
    item->SetEnabled(true);
    item->SetVisible(states.Contains(static_cast<TgpColumnFooterState>(state)));
  }
  const TPoint at = grid_.ClientToScreen(TPoint{X, Y});
  env.pumFooterMenu->SetPopupComponent(&grid_);
  // The menu is shared and outlives grids: it forgets this one once closed
  // (the item chosen has been handed over by then).
  TScopeExit forget([&env] { env.pumFooterMenu->SetPopupComponent(nullptr); });
  env.pumFooterMenu->Popup(at.x, at.y);
}
