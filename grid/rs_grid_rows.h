// The window of rows a grid shows over its data set's buffer: how many rows
// fit between the title and footer bands, how many hold records, the data
// set's active row and the row of the grid's current record, and the
// scrolling that moves the window and its vertical scroll bar.
#pragma once

class TDBGridPro;

class TgpRowWindow {
 public:
  explicit TgpRowWindow(TDBGridPro& grid) : grid_(grid) {}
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
  TDBGridPro& grid_;
  int capacity_ = 1, count_ = 1;
  bool has_rows_ = false, more_rows_ = false;
  int data_bottom_ = 0, free_space_ = 0;
  int active_row_ = 0, current_row_ = -1;
};
