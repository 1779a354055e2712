// The grid's window of rows over the data set's buffer and its vertical
// scrolling.
#include "grid/rs_grid_rows.h"

#include <algorithm>
#include <cstdlib>

#include "grid/rs.h"
#include "grid/rs_rtm.h"
#include "toolkit/db/db.h"
#include "toolkit/ui/comctrls.h"

// Capacity is the height between the bands over the row height, at least one: 300 pixels less a
// 20-pixel title and a 20-pixel footer, in 26-pixel rows, gives 260 / 26 = 10. The buffer is
// resized before its active row and count are read back from the link.
void TgpRowWindow::Update() {
  const int height = host_.RowsAreaHeight();
  capacity_ = std::max(1, (height - host_.TitleBand() - host_.FooterBand()) / std::max(1, host_.RowHeight()));
  TDataLinkEx& link = *host_.DataLinkEx();
  const bool link_active = host_.LinkActive();
  if (link_active && link.QueryRowCount() > 0) {
    link.ChangeWindowSize(capacity_);
    active_row_ = link.QueryActiveRow();
    count_ = link.QueryRowCount();
    // RecordAfterWindow reads active_row_ and count_, so it has to follow their assignment.
    more_rows_ = RecordAfterWindow();
    has_rows_ = true;
  } else {
    // With no records one row is still counted; it is drawn only when an active link shows the
    // empty row.
    count_ = 1;
    has_rows_ = link_active && host_.ShowEmptyRow();
    more_rows_ = false;
    if (!link_active) active_row_ = 0;
  }
  // Five 26-pixel rows below a 20-pixel title end at 150; in 300 pixels with a 20-pixel footer
  // that leaves 130 free, clamped at 0 when the rows overrun.
  data_bottom_ = host_.TitleBand() + (has_rows_ ? count_ : 0) * host_.RowHeight();
  free_space_ = std::max(0, height - data_bottom_ - host_.FooterBand());
  host_.RowCountChanged(count_);
  if (link_active) LocateCurrentRow(0);
  UpdateVScrollBar(false);
}

// count_ and more_rows_ keep their values.
void TgpRowWindow::FollowActiveRow() { active_row_ = host_.DataLinkEx()->QueryActiveRow(); }

void TgpRowWindow::RecheckMoreRows() {
  if (host_.LinkActive() && host_.DataLinkEx()->QueryRowCount() > 0) more_rows_ = RecordAfterWindow();
}

bool TgpRowWindow::RecordAfterWindow() {
  // One the data set holds already, or, for a full window, one its numbering
  // says exists (a data set without numbers is taken to have more, which only
  // keeps its bar usable).
  TDataSet& ds = *host_.DataSet();
  // first_index is the buffer index of the top row: the active record at index 4 on row 2 gives 2,
  // and five rows reach index 7, inside a buffer of eight. With numbers, number 10 on row 3 and
  // five rows end at 11, below a count of 20.
  const int first_index = ds.ActiveRecordIndex() - active_row_;
  if (first_index + count_ < ds.WindowRecordCount()) return true;
  if (count_ < capacity_) return false;
  if (ds.HasRecordNumbers() && ds.GetSequenceNo() > 0)
    return ds.GetSequenceNo() - active_row_ + count_ - 1 < ds.CursorRecordCount();
  return true;
}

// A sensitive cursor keeps the current record on the link's active row, so nothing is searched.
void TgpRowWindow::LocateCurrentRow(int Distance) {
  TDataLinkEx& link = *host_.DataLinkEx();
  if (host_.CursorType() == gctSensitive) {
    current_row_ = host_.LinkActive() ? link.QueryActiveRow() : -1;
    return;
  }
  if (Distance == 0 || current_row_ == -1 || host_.Navigating()) {
    TgpCurrentRecShot* current = host_.CurrentRecShot();
    int first = 0, last = count_ - 1;
    // Only the rows the move brought in, plus one, are searched: with ten rows Distance 2 checks
    // rows 7 to 9 and -2 rows 0 to 2; moves of count_ - 1 rows or more search them all.
    if (Distance == 0) {
      current_row_ = -1;
    } else if (std::abs(Distance) < count_ - 1) {
      if (Distance < 0)
        last = -Distance;
      else
        first = count_ - 1 - Distance;
    }
    if (!current->Valid || !host_.LinkActive()) return;
    const int saved = link.QueryActiveRow();
    {
      // Probing moves the link's active row, so it is put back however the block is left.
      TScopeExit back([&] { link.ChangeActiveRow(saved); });
      for (int row = first; row <= last; ++row) {
        link.ChangeActiveRow(row);
        // The link could not reach this row, so no later row exists.
        if (link.QueryActiveRow() != row) break;
        if (current->IsCurrent()) {
          if (current->OnRealRecord) {
            current_row_ = row;
          } else {
            current->Capture(host_.DataSet()->QueryBookmarkText());
          }
          break;
        }
      }
    }
    return;
  }
  // The window moved Distance rows on, so row 4 after Distance 2 becomes row 2, and row 1 falls
  // out as -1.
  current_row_ -= Distance;
  if (current_row_ < 0 || current_row_ > count_ - 1) current_row_ = -1;
}

// The data set skips from the active row to the current one, e.g. 3 records from row 2 to row 5;
// with current_row_ -1 nothing moves. When they still differ, Strict tries the shot's GoTo before
// the current cell.
bool TgpRowWindow::CanUseCurrentRecord(bool Strict) {
  if (host_.CursorType() == gctSensitive || current_row_ == active_row_) return true;
  TDataSet* data_set = host_.DataSet();
  if (current_row_ >= 0 && current_row_ < count_ && data_set != nullptr) data_set->Skip(current_row_ - active_row_);
  const bool ok = current_row_ == active_row_;
  if (Strict && !ok) {
    if (!host_.CurrentRecShot()->GoTo()) host_.GoToCurrentCell();
  }
  return ok;
}

// For Distance 1 the moved rectangle spans one row above first to the bottom of last and shifts up
// a row height; for -1 it spans the top of first to one row below last and shifts down.
void TgpRowWindow::ScrollRows(int Distance, int OldRow) {
  const bool blit = host_.ScrollByBlit();
  const int width = host_.RowsAreaWidth();
  auto row_top = [this](int row) { return host_.TitleBand() + row * host_.RowHeight(); };
  // Moves rows first .. last one row up (Distance 1) or down (-1).
  auto move_band = [&](int first, int last) {
    const int row_height = host_.RowHeight();
    host_.MoveRowsOnScreen(-Distance * row_height, Rect(0, row_top(first) - (Distance < 0 ? 0 : row_height), width,
                                                      row_top(last + 1) + (Distance < 0 ? row_height : 0)));
  };
  // Other moves, windows under three rows (five without blit) and a grid with no window get a full
  // repaint.
  if (std::abs(Distance) != 1 || count_ < 3 || (count_ < 5 && !blit) || !host_.HasWindow()) {
    host_.InvalidateRows();
    host_.PaintPending();
  } else if (blit) {
    // The rows that stay are moved; the two at the uncovered end are new.
    move_band(1, count_ - 2);
    if (Distance == 1) {
      host_.InvalidateRow(count_ - 2);
      host_.InvalidateRow(count_ - 1);
    } else {
      host_.InvalidateRow(0);
      host_.InvalidateRow(1);
    }
  } else {
    // A designer whose lines would move with the rows: the edge row is
    // painted in place first, then only the inner band is moved.
    host_.InvalidateRow(Distance == 1 ? 0 : count_ - 1);
    host_.PaintPending();
    if (Distance == 1) {
      move_band(2, count_ - 2);
      host_.InvalidateRow(count_ - 2);
      host_.InvalidateRow(count_ - 1);
    } else {
      move_band(1, count_ - 3);
      host_.InvalidateRow(0);
      host_.InvalidateRow(1);
    }
  }
  host_.PaintPending();
  // The old active row now sits Distance rows higher, e.g. row 3 after Distance 1 is row 2.
  const int old_row = OldRow - Distance;
  if (old_row >= 0 && old_row < count_) {
    host_.InvalidateRow(old_row);
    host_.PaintPending();
  }
}

// f is the top row's number. A later P skips to P + count_ - 1, the record that ends a window
// headed by P; an earlier one skips straight to P. With number 10 on row 2 and five rows, P 20
// skips 14 and P 5 skips -5.
void TgpRowWindow::ScrollToRecNo(int P) {
  TDataSet* data_set = host_.DataSet();
  if (data_set == nullptr) return;
  const int r = data_set->GetSequenceNo();
  const int f = r - active_row_;
  if (P > f)
    data_set->Skip(P - r + count_ - 1);
  else if (P < f)
    data_set->Skip(P - r);
}

// Line moves step just past the window: on row 2 of five rows, line up skips -3 and line down
// skips 3. Without numbers the thumb uses the five positions UpdateVScrollBar sets, where 2 does
// nothing.
void TgpRowWindow::Scroll(int code, int pos) {
  TDataSet& ds = *host_.DataSet();
  switch (code) {
    case SB_LINEUP: ds.Skip(-(active_row_ + 1)); break;
    case SB_LINEDOWN: ds.Skip(count_ - active_row_); break;
    case SB_PAGEUP: ds.Skip(-count_); break;
    case SB_PAGEDOWN: ds.Skip(count_); break;
    case SB_THUMBTRACK:
      if (ds.HasRecordNumbers()) {
        if (pos <= 1)
          ds.GoFirst();
        else if (pos < ds.CursorRecordCount())
          ScrollToRecNo(pos);
        else
          ds.GoLast();
      } else {
        switch (pos) {
          case 0: ds.GoFirst(); break;
          case 1: ds.Skip(-count_); break;
          case 3: ds.Skip(count_); break;
          case 4: ds.GoLast(); break;
          default: break;
        }
      }
      break;
    case SB_TOP: ds.GoFirst(); break;
    case SB_BOTTOM: ds.GoLast(); break;
    default: break;
  }
}

// With numbers, the range 1 to count - count_ + 1 at page 1 gives one position per top row: 100
// records in ten rows span 1 to 91. Without them only 0, 2 and 4 are used, for the start, the
// middle and the end.
void TgpRowWindow::UpdateVScrollBar(bool Force) {
  if (!host_.HasWindow()) return;
  TScrollInfo old;
  old.fMask = SIF_ALL;
  host_.GetVScrollInfo(old);
  TScrollInfo info = old;
  info.fMask = SIF_ALL;
  const TScrollStyle bars = host_.ScrollBars();
  if (host_.LinkActive() && host_.DataSet() != nullptr && (bars == ssVertical || bars == ssBoth)) {
    TDataSet& ds = *host_.DataSet();
    if (ds.HasRecordNumbers()) {
      const int count = ds.CursorRecordCount();
      if (count == count_ && more_rows_) {
        info.nMin = 1, info.nMax = 1, info.nPage = 0;
      } else {
        info.nMin = 1, info.nPage = 1, info.nMax = count - count_ + 1;
      }
      const TDataSetMode state = ds.CurrentMode();
      if (state == dsInactive || state == dsBrowse || state == dsEdit) {
        info.nPos = ds.GetSequenceNo() - active_row_;
        info.nTrackPos = info.nPos;
      }
    } else {
      info.nMin = 0, info.nPage = 0, info.nMax = 4;
      info.nPos = ds.Bof() ? 0 : ds.Eof() ? 4 : 2;
    }
  } else {
    info.nMin = 1, info.nMax = 1, info.nPage = 0, info.nPos = 1;
  }
  if (!host_.PaintEnabled()) return;
  if (!Force && info.nMin == old.nMin && info.nMax == old.nMax && info.nPage == old.nPage && info.nPos == old.nPos)
    return;
  host_.SetVScrollInfo(info);
}

// ---- The grid's side of the window ---------------------------------------------------------

int TDBGridPro::RowsSide::RowsAreaHeight() const { return grid_.ClientHeight(); }

int TDBGridPro::RowsSide::RowsAreaWidth() const { return grid_.ClientWidth(); }

TgpCurrentRecShot* TDBGridPro::RowsSide::CurrentRecShot() const { return grid_.Selection()->Current(); }

void TDBGridPro::RowsSide::GoToCurrentCell() { grid_.GoToCell(0x1, 0, grid_.CurrentColumnIndex()); }

void TDBGridPro::RowsSide::RowCountChanged(int Count) { grid_.PaintInfo()->Resize(Count); }

bool TDBGridPro::RowsSide::ScrollByBlit() const {
  TgpDesigner* designer = grid_.EffectiveDesigner();
  return designer != nullptr && designer->ScrollByBlit();
}

void TDBGridPro::RowsSide::MoveRowsOnScreen(int Dy, const TRect& Rect) { grid_.ScrollRect(0, Dy, Rect); }

void TDBGridPro::RowsSide::PaintPending() { grid_.Update(); }

void TDBGridPro::RowsSide::GetVScrollInfo(TScrollInfo& Info) const { grid_.GetScrollInfo(SB_VERT, Info); }

void TDBGridPro::RowsSide::SetVScrollInfo(const TScrollInfo& Info) { grid_.SetScrollInfo(SB_VERT, Info, true); }
