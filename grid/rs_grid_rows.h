// The window of rows a grid shows over its data set's buffer: how many rows
// fit between the title and footer bands, how many hold records, the data
// set's active row and the row of the grid's current record, and the
// scrolling that moves the window and its vertical scroll bar.
#pragma once

#include "grid/rs_snap.h"
#include "toolkit/gfx/graphics.h"
#include "toolkit/ui/customctrl.h"

class TDataLinkEx;
class TDataSet;

// What the window of rows needs of its grid; TDBGridPro implements it.
class IgpRowWindowHost {
 public:
  // ---- What the window is fitted to
  // The height the bands and the rows share, and the width of a row.
  virtual int RowsAreaHeight() const = 0;
  virtual int RowsAreaWidth() const = 0;
  virtual int TitleBand() const = 0;
  virtual int FooterBand() const = 0;
  virtual int RowHeight() const = 0;
  // An active link over an empty data set still shows one (empty) row.
  virtual bool ShowEmptyRow() const = 0;

  // ---- The data
  virtual bool LinkActive() const = 0;
  virtual TDataLinkEx* DataLinkEx() const = 0;
  virtual TDataSet* DataSet() const = 0;
  virtual TgpCursorType CursorType() const = 0;
  // A move of the current cell is running.
  virtual bool Navigating() const = 0;
  // The grid's current record (met only with an insensitive cursor).
  virtual TgpCurrentRecShot* CurrentRecShot() const = 0;
  // Makes the current cell current again when the current record could
  // not be gone to.
  virtual void GoToCurrentCell() = 0;
  // The window holds Count rows now (their paint attributes follow).
  virtual void RowCountChanged(int Count) = 0;

  // ---- Painting
  virtual bool HasWindow() const = 0;
  // Not frozen.
  virtual bool PaintEnabled() const = 0;
  // The designer's rows may be moved on the screen as they are.
  virtual bool ScrollByBlit() const = 0;
  // Moves what is painted in Rect by Dy pixels.
  virtual void MoveRowsOnScreen(int Dy, const TRect& Rect) = 0;
  virtual void InvalidateRows() = 0;
  virtual void InvalidateRow(int Row) = 0;
  // Paints what was invalidated, now.
  virtual void PaintPending() = 0;
  virtual TScrollStyle ScrollBars() const = 0;
  virtual void GetVScrollInfo(TScrollInfo& Info) const = 0;
  virtual void SetVScrollInfo(const TScrollInfo& Info) = 0;

 protected:
  ~IgpRowWindowHost() = default;
};

class TgpRowWindow {
 public:
  explicit TgpRowWindow(IgpRowWindowHost& host) : host_(host) {}
  TgpRowWindow(const TgpRowWindow&) = delete;
  TgpRowWindow& operator=(const TgpRowWindow&) = delete;

  // The rows that fit between the bands (at least one).
  int Capacity() const { return capacity_; }
  // The rows of the window (one, empty, while the data set shows none).
  int Count() const { return count_; }
  // The rows hold records, or the empty row is shown.
  bool HasRows() const { return has_rows_; }
  // The data set holds records after the window.
  bool MoreRows() const { return more_rows_; }
  // Where the rows end, and the empty space left between them and the footers.
  int DataBottom() const { return data_bottom_; }
  int FreeSpace() const { return free_space_; }
  // The data set's active row in the window.
  int ActiveRow() const { return active_row_; }
  // The row of the grid's current record; -1 while it is not in the window.
  int CurrentRow() const { return current_row_; }
  void SetCurrentRow(int row) { current_row_ = row; }

  // Fits the window between the grid's bands, sizes the data link's buffer
  // to it, finds the current record's row and updates the scroll bar.
  void Update();
  // The data set scrolled its buffer: takes its active row, and whether
  // records follow the window.
  void FollowActiveRow();
  void RecheckMoreRows();
  // Finds the current record's row after the window moved by Distance (0:
  // anywhere in it).
  void LocateCurrentRow(int Distance);
  // Whether the data set stands on the current record (an insensitive
  // cursor moves it there); Strict makes it current when it cannot.
  bool CanUseCurrentRecord(bool Strict);
  // Repaints the rows after the window moved by Distance (one-row moves
  // shift the painted rows); OldRow was the active row before.
  void ScrollRows(int Distance, int OldRow);
  // Moves to the record number P's row as the first shown.
  void ScrollToRecNo(int P);
  // Moves the data set as a vertical scroll-bar action asks.
  void Scroll(int code, int pos);
  // Sets the vertical scroll bar from the data set's position (nothing while
  // frozen; unchanged values are not written again unless Force).
  void UpdateVScrollBar(bool Force);

 private:
  bool RecordAfterWindow();
  IgpRowWindowHost& host_;
  int capacity_ = 1, count_ = 1;
  bool has_rows_ = false, more_rows_ = false;
  int data_bottom_ = 0, free_space_ = 0;
  int active_row_ = 0, current_row_ = -1;
};
