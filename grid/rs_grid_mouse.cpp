// The grid's mouse: what lies under the pointer, presses on cells and titles,
// the title click that moves a column's sort state on, record tracking,
// automatic scrolling while the button is held beyond the rows, and menus.
#include "grid/rs.h"
#include "grid/rs_env.h"

#include "grid/rs_custom.h"
#include "grid/rs_std.h"
#include "grid/rs_toolform.h"
#include "toolkit/core/clock.h"
#include "toolkit/db/db.h"
#include "toolkit/ui/menus.h"

namespace {

// Half-open: the right and bottom edges lie outside the rectangle.
bool Inside(const TRect& r, int x, int y) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; }

// Timer ids that WMTimer dispatches: automatic scrolling (25 ms) and the hint pause (50 ms).
constexpr unsigned kAutoScrollTimer = 1;
constexpr unsigned kHintTimer = 2;

}  // namespace

// Returns what lies at (X, Y): 1 a title, 2 a data cell, 3 a footer, 0 nothing. Row and Column are
// set only on a hit: Row is 0 for titles and footers, and Column is an index in the full column
// list. Only the columns of one group are searched.
int TDBGridPro::HitTest(int X, int Y, int& Row, int& Column) const {
  Row = -1;
  Column = -1;
  if (!HasGroups() || X < 0 || Y < 0 || X >= ClientWidth() || Y >= ClientHeight()) return 0;
  TgpGroupInfo* group = nullptr;
  // The group taken is the last in-view one whose ScreenX is not to the right of X; group 0 when
  // none is.
  for (int g = 0; g < columns_->GroupCount(); ++g) {
    TgpGroupInfo* candidate = columns_->Groups(g);
    if (candidate->InView && candidate->ScreenX <= X) group = candidate;
  }
  if (group == nullptr) group = columns_->Groups(0);
  auto find = [&](auto&& rect_of) {
    for (int i = group->FirstColumn; i <= group->LastColumn; ++i) {
      TgpColumn* c = columns_->Items(i);
      if (c->Visible() && Inside(rect_of(c), X, Y)) return i;
    }
    return -1;
  };
  if (Y < title_band_) {
    Column = find([](TgpColumn* c) { return c->TitleRect(true); });
    if (Column == -1) return 0;
    Row = 0;
    return 1;
  }
  if (Y < rows_.DataBottom()) {
    // With title_band_ 20 and row_height_ 18, Y 60 gives (60 - 20) / 18 = 2; a zero row height
    // counts as 1. Rows past Count lie in the free space and miss.
    const int row = (Y - title_band_) / std::max(1, row_height_);
    if (row >= rows_.Count()) return 0;
    Column = find([row](TgpColumn* c) { return c->CellRect(row, true, false); });
    if (Column == -1) return 0;
    Row = row;
    return 2;
  }
  // Footers count only while their band has height, and only below the free space under the rows.
  if (footers_.Band() > 0 && Y >= rows_.DataBottom() + rows_.FreeSpace()) {
    Column = find([](TgpColumn* c) { return c->FooterRect(true, true); });
    if (Column == -1) return 0;
    Row = 0;
    return 3;
  }
  return 0;
}

void TDBGridPro::UpdateHover(int X, int Y) {
  // The previous hit is kept before HitTest overwrites hover_kind_, hover_row_ and hover_column_.
  over_prev_pos_ = TgpOverPrevPos{hover_kind_, hover_column_, hover_row_};
  hover_kind_ = HitTest(X, Y, hover_row_, hover_column_);
}

// At design time any column may change its state. Otherwise the column's or the grid's options can
// forbid it; Multi asks for a state kept alongside other columns' states, which
// gboNoMultiTitleStates forbids.
bool TDBGridPro::CanChangeTitleState(bool Multi, TgpColumn* Column) const {
  if (Column == nullptr) return false;
  if (Designing()) return true;
  if (Column->OptionsBehavior().Contains(cboNoTitleStates)) return false;
  if (options_behavior_.Contains(gboNoTitleStates)) return false;
  return !(Multi && options_behavior_.Contains(gboNoMultiTitleStates));
}

bool TDBGridPro::CanDragColumn(TgpColumn* Column) const {
  if (Column == nullptr) return false;
  if (Designing()) return true;
  // Outside design time, a column cannot be dragged when the grid forbids both moving and
  // grouping; a column the customizer may take is draggable even with cboNoDragging.
  if (options_behavior_.Contains(gboNoColumnMoving) && options_behavior_.Contains(gboNoColumnGrouping)) return false;
  const TgpColumnBehaviorOptions options = Column->OptionsBehavior();
  // A column the attached customizer may take can be dragged to it.
  if (customizer_ != nullptr && !options.Contains(cboNoCustomizing)) return true;
  return !options.Contains(cboNoDragging);
}

bool TDBGridPro::QuickEdit(TgpColumn* Column, TgpGridEditOption Option) {
  // Opens the cell editor at once only when the data link already edits and the grid's edit
  // options lack Option; returns whether it did.
  if (Column == nullptr || !data_link_->Editing() || options_edit_.Contains(Option)) return false;
  Column->StartCellEdit();
  return true;
}

bool TDBGridPro::Pickup(int Kind, bool Allowed) {
  // Kind is 0 for Enter, 1 for a double click and 2 for a release on the current cell.
  // pickup_pending_ records whether a record is picked: the current record must be valid and, for
  // the mouse kinds, the pointer must be on a data row.
  sizing_state_ = 0;
  pickup_pending_ = Allowed && selection_->Current()->Valid &&
                    (Kind == 0 || (hover_kind_ == 2 && hover_row_ != -1));
  // A double click with OnDblClick fires it instead and reports a pick, whatever options_pickup_
  // says.
  if (Kind == 1 && OnDblClick) {
    OnDblClick(this);
    return true;
  }
  // Kind doubles as the TgpPickupOption looked up, so the options decide which gestures pick.
  if (!options_pickup_.Contains(static_cast<TgpPickupOption>(Kind))) return false;
  bool picked = false;
  // The drop-down this grid is the list of closes: with the record picked
  // when there is one, else without a value.
  if (TVisionToolForm* form = tool_form_) {
    if (pickup_pending_) form->SetChanged(true);
    form->Close(pickup_pending_, false);
    picked = true;
  }
  if (OnPickup) {
    OnPickup(this);
    picked = true;
  }
  return picked;
}

void TDBGridPro::ShowPopupMenu(TgpColumn* Column, int X, int Y) {
  menu_column_ = Column;
  TPopupMenu* menu = PopupMenu();
  // The grid's own menu wins; a column's menu is used only when the grid has none, and a null
  // Column gets only the grid's.
  if (Column == nullptr) {
    if (menu == nullptr) return;
  } else if (menu == nullptr) {
    menu = Column->PopupMenu();
    if (menu == nullptr) return;
  }
  // The key's menu opens at the current cell's corner.
  if (X < 0 && Y < 0 && Column != nullptr && rows_.CurrentRow() >= 0) {
    const TRect r = Column->CellRect(rows_.CurrentRow(), false, false);
    X = r.Left;
    Y = r.Bottom;
  }
  // Negative coordinates are clamped to 0 before conversion to the screen.
  const TPoint at = ClientToScreen(TPoint{std::max(0, X), std::max(0, Y)});
  menu->SetPopupComponent(this);
  menu->Popup(at.x, at.y);
}

void TDBGridPro::ShowFooterMenu(TgpColumn* Column, int X, int Y) {
  menu_column_ = Column;
  footers_.ShowMenu(Column, X, Y);
}

void TDBGridPro::FooterMenuItemClick(TMenuItem* item) {
  TgpColumn* column = menu_column_;
  // The column the menu opened for may have left the grid meanwhile; then the click is dropped.
  // The item's Tag holds the footer state.
  if (column == nullptr || columns_->IndexOf(column) < 0) return;
  const auto state = static_cast<TgpColumnFooterState>(item->Tag());
  // Choosing the state the column has already takes it away.
  DoFooterStateChange(column, column->FooterState() == state ? fsNone : state);
}

void TDBGridPro::UpdateCursor() {
  // States 1 (pointer on a column border) and 2 (resizing) show the split cursor;
  // sizing_cursor_shown_ brings the default back once rather than on every move.
  if (sizing_state_ == 1 || sizing_state_ == 2) {
    if (Cursor() != crHSplit) SetCursor(crHSplit);
    sizing_cursor_shown_ = true;
  } else if (sizing_state_ == 3 || sizing_cursor_shown_) {
    if (Cursor() != crDefault) SetCursor(crDefault);
    sizing_cursor_shown_ = false;
  }
}

// ---- Press, move, release -----------------------------------------------------------------

void TDBGridPro::ForgetPress() {
  // Drops every trace of a press: sizing or title state, the pending edit, the armed drag, the
  // deferred selection clear and the auto scroll. MouseDown, MouseMove and MouseUp arm it through
  // TScopeFail.
  sizing_state_ = 0;
  pressed_title_ = nullptr;
  click_handled_ = false;
  edit_on_mouse_up_ = false;
  drag_ended_ = false;
  dragger_->PressArmed = false;
  selection_->SetClearOnMouseUp(false);
  StopAutoScroll();
  InvalidateTitles();
  UpdateCursor();
}

void TDBGridPro::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TScopeFail forget([this] { ForgetPress(); });
  auto_search_->Stop();
  HideHint();
  hint_pending_ = false;
  click_handled_ = false;
  edit_on_mouse_up_ = false;
  dragger_->PressArmed = false;
  drag_ended_ = false;
  mouse_x_ = x;
  mouse_y_ = y;
  // Focus and selection size are read before SetFocus and the move below change them;
  // click-to-edit depends on both.
  const bool was_focused = Focused();
  const bool many = selection_->Count() > 1;
  if ((button == mbLeft || button == mbRight) && CanFocus() && !Focused()) SetFocus();
  TCustomControl::MouseDown(button, shift, x, y);
  const bool double_click = shift.Contains(ssDouble);
  // With no columns only a double click is reported.
  if (!HasGroups()) {
    pickup_pending_ = false;
    if (double_click && OnDblClick) OnDblClick(this);
    return;
  }
  UpdateHover(x, y);
  if (button == mbLeft) {
    // The border is looked up again: the columns may have changed since the
    // pointer came to rest on it (a layout loaded by a key).
    if (sizing_state_ == 1 && !ColumnSizer().HitBorder(this, x, y)) sizing_state_ = 0;
    // A press on a border starts resizing (state 2). A press on a title that can be sorted or
    // dragged posts any edit, paints the title pressed and enters state 3, keeping its rect as the
    // drag threshold.
    if (sizing_state_ == 1) {
      sizing_state_ = 2;
      ColumnSizer().Start(this, x);
    } else if (sizing_state_ == 0 && hover_kind_ == 1) {
      TgpColumn* column = columns_->Items(hover_column_);
      if (CanChangeTitleState(false, column) || CanDragColumn(column)) {
        CommitEdit();
        pressed_title_ = column;
        InvalidateTitleCell(hover_column_);
        Update();
        sizing_state_ = 3;
        drag_start_rect_ = column->TitleRect(false);
      }
    }
  }
  UpdateCursor();
  // While resizing or with a title pressed, no cell is selected.
  if (!link_active_ || sizing_state_ != 0) return;
  bool moved = false;
  const int clicked_row = hover_row_;
  if ((button == mbLeft || button == mbRight) && hover_kind_ == 2) {
    TgpColumn* hovered = columns_->Items(hover_column_);
    // A press on a cell that cannot be selected keeps the current column.
    const int target = hovered->IsSelectable() ? hover_column_ : current_column_index_;
    int actions = 0;
    // Selection flags are passed only while no editor is shown, or when it is always shown: Shift
    // passes 0x200 as KeyDown's Shift moves do, Ctrl 0x100 or 0x120, a plain left press 0x400.
    if (!edit_.Shown() || AlwaysShowEditor()) {
      if (shift.Contains(ssShift))
        actions = 0x200;
      else if (shift.Contains(ssCtrl))
        // The first Ctrl+click keeps the record that was current with the one clicked.
        actions = selection_->Empty() && rows_.CurrentRow() != -1 && clicked_row != rows_.CurrentRow() ? 0x120 : 0x100;
      else if (button == mbLeft)
        actions = 0x400;
    }
    if (!multi_select_) actions = 0;
    if (DragMode() == dmAutomatic && button == mbLeft) {
      dragger_->PressArmed = true;
      dragger_->StartRect = hovered->CellRect(clicked_row, false, false);
      // A plain press on a selected record may start dragging the selection:
      // it is cleared on the release only.
      if (actions == 0x400 && RecordSelectedAt(clicked_row)) {
        actions = 0;
        selection_->SetClearOnMouseUp(true);
      }
    }
    moved = target != current_column_index_ || clicked_row != rows_.CurrentRow();
    // On the same record only the column changes. Otherwise the distance is from the current row,
    // e.g. 5 - 2 = 3 for row 5 with row 2 current; with no current row the clicked row itself is
    // passed.
    if (clicked_row == rows_.CurrentRow())
      GoToCell(actions, 0, target);
    else
      GoToCell(actions | 0x4, rows_.CurrentRow() == -1 ? clicked_row : clicked_row - rows_.CurrentRow(), target);
    // With gpoCaptureRecord the record follows the pointer while the button is held, scrolling
    // past the rows.
    if (options_pickup_.Contains(gpoCaptureRecord)) StartAutoScroll();
  }
  // A press on nothing in a grid that had the focus posts the edit, keeping an always-shown
  // editor.
  if (was_focused && hover_kind_ == 0) EndEdit(feaPost, true);
  bool handled = false;
  // OnClick may claim the press; its answer is kept so that MouseUp calls OnClick again for the
  // release.
  if (OnClick) OnClick(this, x, y, shift, false, handled);
  click_handled_ = handled;
  if (handled) return;
  // A left double click ends here when Pickup kind 1 picks or fires OnDblClick.
  if (button == mbLeft && double_click && Pickup(1, true)) return;
  if (hover_column_ == -1) {
    // Below the rows or beside the columns: the grid's own menu, whose
    // commands (colours, widths, deletion) serve the whole grid.
    if (button == mbRight && hover_kind_ == 0) ShowPopupMenu(nullptr, x, y);
    return;
  }
  if (button == mbLeft && hover_kind_ == 2 && rows_.CurrentRow() != -1) {
    TgpColumn* column = columns_->Items(hover_column_);
    const bool switch_cell = column->EffectiveVision()->SwitchCell();
    // Click to edit needs a press on the current cell of a grid that already had the focus, with
    // no in-cell switch and no quick edit started.
    if (hover_column_ == current_column_index_ && !switch_cell &&
        !QuickEdit(column, geoNoQuickEditByClick) && was_focused) {
      // Click to edit: a plain click on the current cell of a focused grid.
      const bool plain = !shift.Contains(ssShift) && !shift.Contains(ssAlt) && !shift.Contains(ssCtrl);
      // Refused with any modifier, on a selected current record, after a single click that moved,
      // or with several records selected. When a drag is armed the editor waits for the release,
      // so a drag can still start.
      if (plain && !selection_->IsCurrentSelected() && !(moved && !double_click) && !many) {
        if (dragger_->PressArmed)
          edit_on_mouse_up_ = true;
        else
          current_column_->StartCellEdit();
      }
    } else if (switch_cell && hover_column_ == current_column_index_ &&
               (!(moved && was_focused) || !column->EffectiveVision()->OptionsSwitch().Contains(vsoNeedCurrent))) {
      PassPressToSwitch(shift, x, y);
    }
  } else if (button == mbRight) {
    if (hover_kind_ == 2)
      ShowPopupMenu(columns_->Items(hover_column_), x, y);
    else if (hover_kind_ == 3)
      ShowFooterMenu(columns_->Items(hover_column_), x, y);
  }
}

void TDBGridPro::DblClick() {
  // The press that follows picks or fires OnDblClick (Pickup).
}

void TDBGridPro::MouseMove(TShiftState shift, int x, int y) {
  TScopeFail forget([this] { ForgetPress(); });
  // A switch holding a press gets the moves, and nothing else happens.
  if (PassMouseToSwitch(false, mbLeft, shift, x, y)) return;
  mouse_x_ = x;
  mouse_y_ = y;
  if (!Inside(hint_cursor_rect_, x, y)) {
    // The pointer left the hint's square: the hint goes and a new pause starts.
    HideHint();
    hint_rest_since_ = GetTickCount64();
    hint_pending_ = true;
    if (HasWindow()) SetTimer(kHintTimer, 50);
  }
  if (dragger_->DesignDrag) {
    // A form designer's drag runs here, not in the program's drag loop.
    bool accept = false;
    DragOver(this, x, y, dsDragMove, accept);
    return;
  }
  if (!HasGroups()) {
    TCustomControl::MouseMove(shift, x, y);
    return;
  }
  UpdateHover(x, y);
  TCustomControl::MouseMove(shift, x, y);
  // Below state 2 the pointer is tested against the column borders (1 on one, 0 off); state 2
  // tracks the resize.
  if (sizing_state_ < 2)
    sizing_state_ = ColumnSizer().HitBorder(this, x, y) ? 1 : 0;
  else if (sizing_state_ == 2)
    ColumnSizer().Track(this, x);
  // A pressed title becomes a column drag once the pointer leaves its rect, through DoStartDrag at
  // design time. A cell press armed in MouseDown starts a drag the same way and drops the edit
  // waiting for the release.
  if (sizing_state_ == 3 && !Inside(drag_start_rect_, x, y) && CanDragColumn(pressed_title_)) {
    dragged_column_ = pressed_title_;
    dragger_->ColumnDrag = true;
    sizing_state_ = 0;
    if (Designing())
      DoStartDrag();
    else
      BeginDrag(true);
  } else if (dragger_->PressArmed && !Inside(dragger_->StartRect, x, y)) {
    edit_on_mouse_up_ = false;
    BeginDrag(true);
  }
  // Record tracking: the current record follows the pointer.
  if (link_active_ && !Designing() && sizing_state_ == 0 && hover_kind_ == 2 && !Dragging() &&
      (options_pickup_.Contains(gpoMouseTrack) || (options_pickup_.Contains(gpoCaptureRecord) && auto_scrolling_)) &&
      hover_row_ != rows_.CurrentRow() && data_set_ != nullptr) {
    // Skips by the distance from the active row: hovering row 5 with row 2 active skips 3 records.
    data_set_->Skip(hover_row_ - rows_.ActiveRow());
    RecaptureCurrent(true);
    Update();
  }
  UpdateCursor();
}

void TDBGridPro::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // A sort that fails inside the title click, or any other failing handler,
  // must not leave the grid thinking the title is still pressed.
  TScopeFail forget([this] { ForgetPress(); });
  // A switch that held the press takes the release, and the press ends here.
  if (PassMouseToSwitch(true, button, shift, x, y)) {
    StopAutoScroll();
    sizing_state_ = 0;
    return;
  }
  TCustomControl::MouseUp(button, shift, x, y);
  StopAutoScroll();
  mouse_x_ = x;
  mouse_y_ = y;
  if (dragger_->DesignDrag || drag_ended_) {
    // The release after a drag: the drop has been handled (a form designer's
    // drag is dropped here), so it is no click, no pick and no edit.
    if (dragger_->DesignDrag) {
      DragDrop(this, x, y);
      DoEndDrag(this, x, y);
    }
    drag_ended_ = false;
    selection_->SetClearOnMouseUp(false);
    edit_on_mouse_up_ = false;
    sizing_state_ = 0;
    UpdateCursor();
    return;
  }
  dragger_->PressArmed = false;
  // A plain press on a selected record put off clearing the selection until now, as no drag
  // started.
  if (selection_->ClearOnMouseUp()) {
    selection_->SetClearOnMouseUp(false);
    selection_->Clear(true, false);
  }
  // The click-to-edit that waited for a drag opens the editor now; state 0 then lets the release
  // count as a click below.
  if (edit_on_mouse_up_) {
    edit_on_mouse_up_ = false;
    sizing_state_ = 0;
    if (current_column_ != nullptr) current_column_->StartCellEdit();
  }
  // State 2 finishes a resize, 3 a title click. In state 0, OnClick hears of the release if it
  // claimed the press, and an unclaimed left release on the current row picks (kind 2).
  switch (sizing_state_) {
    case 2: ColumnSizer().Finish(this, x); break;
    case 3: FinishTitleClick(shift, x, y); break;
    case 0: {
      bool handled = false;
      if (click_handled_ && OnClick) OnClick(this, x, y, shift, true, handled);
      if (!handled && button == mbLeft) {
        int row = -1, column = -1;
        const bool on_current = HitTest(x, y, row, column) == 2 && row == rows_.CurrentRow();
        Pickup(2, selection_->Current()->Valid && on_current);
      }
      break;
    }
    default: break;
  }
  sizing_state_ = 0;
  UpdateCursor();
}

// Acts only when the release lands on the pressed title. Ctrl clears the sort; otherwise sorted up
// turns to sorted down and any other state to sorted up, and Shift, where several sorted columns
// are allowed, keeps the other columns' states.
void TDBGridPro::FinishTitleClick(TShiftState shift, int x, int y) {
  TgpColumn* column = pressed_title_;
  pressed_title_ = nullptr;
  int row = -1, index = -1;
  const bool same = column != nullptr && HitTest(x, y, row, index) == 1 && columns_->Items(index) == column;
  InvalidateTitles();
  if (!same || !CanChangeTitleState(false, column)) return;
  if (shift.Contains(ssCtrl)) {
    column->ChangeTitleState(tsSortedNone, false, true);
  } else {
    const TgpColumnTitleState next = column->TitleState() == tsSortedUp ? tsSortedDown : tsSortedUp;
    const bool keep_others = shift.Contains(ssShift) && CanChangeTitleState(true, column);
    column->ChangeTitleState(next, !keep_others, true);
  }
  Update();
}

void TDBGridPro::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TDBGridPro::MouseLeave() {
  // The last hit is kept and the hover cleared, so the pointer outside hits nothing.
  over_prev_pos_ = TgpOverPrevPos{hover_kind_, hover_column_, hover_row_};
  hover_kind_ = 0;
  hover_column_ = -1;
  hover_row_ = -1;
  if (OnMouseLeave) OnMouseLeave(this);
  // The record that followed the pointer is no longer under it.
  if (auto_scrolling_ && options_pickup_.Contains(gpoCaptureRecord)) selection_->Current()->Invalidate(true);
}

// ---- Automatic scrolling ------------------------------------------------------------------

void TDBGridPro::StartAutoScroll() {
  // Each start resets the tick count that paces ShouldScrollNow.
  if (auto_scrolling_) return;
  auto_scrolling_ = true;
  auto_scroll_ticks_ = 0;
  if (HasWindow()) SetTimer(kAutoScrollTimer, 25);
}

void TDBGridPro::StopAutoScroll() {
  if (!auto_scrolling_) return;
  auto_scrolling_ = false;
  if (HasWindow()) KillTimer(kAutoScrollTimer);
}

bool TDBGridPro::ShouldScrollNow(int Distance, int Tick) {
  // The farther the pointer is beyond the rows, the more ticks scroll: over 132 pixels every tick,
  // 83 to 132 every second, 33 to 82 every third, 1 to 32 every sixth. At 25 ms a tick, 50 pixels
  // out scrolls a line every 75 ms.
  return Distance > 132 || (Distance > 82 && Tick % 2 == 0) || (Distance > 32 && Tick % 3 == 0) ||
         (Distance > 0 && Tick % 6 == 0);
}

void TDBGridPro::AutoScrollTick() {
  ++auto_scroll_ticks_;
  // Distance above the titles first; when the pointer is not above them, distance below the client
  // area. Inside, both are below 1 and nothing scrolls.
  int distance = title_band_ - mouse_y_;
  bool up = true;
  if (distance < 1) {
    distance = mouse_y_ - ClientHeight();
    up = false;
  }
  if (distance < 1 || !ShouldScrollNow(distance, auto_scroll_ticks_)) return;
  // Scrolls one line, as the scroll bar's arrows would.
  WMVScroll(up ? SB_LINEUP : SB_LINEDOWN, 0);
}

void TDBGridPro::WMTimer(unsigned id) {
  if (id == kAutoScrollTimer)
    AutoScrollTick();
  else if (id == kHintTimer)
    HintTick();
}
