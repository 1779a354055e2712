// Where the column layout engine placed a column, and the groups it made.
#pragma once

class TgpColumn;

// A column (and the group it starts) kept at the left, outside the
// horizontal scrolling.
enum TgpColumnFixed { cfNone, cfLeft };

// Where the layout engine placed a column among the visible ones: whether
// it ends its line, whether its line is its group's last, its x inside the
// line (-1 hidden), and its visible neighbours.
struct TgpColumnLowLevelInfo {
  bool LastInLine = false;
  bool InLastLine = false;
  int LineOffset = 0;
  TgpColumn* PrevVisible = nullptr;
  TgpColumn* NextVisible = nullptr;
};

// One group of columns as the layout engine computed it.
class TgpGroupInfo {
 public:
  // Number among the groups that show a column, from 0.
  int Index = 0;
  // Number among all groups, counting those without a visible column.
  int AbsoluteIndex = 0;
  // Collection indexes of the group's first and last column (hidden ones included).
  int FirstColumn = -1;
  int LastColumn = -1;
  // Indexes of visible columns; -1 when absent.
  int FirstVisible = -1;
  int SecondVisible = -1;
  int LastVisible = -1;
  int LineCount = 0;
  // FirstColumn = LastColumn.
  bool Single = false;
  // Width of the widest line; 2 x the most visible columns in one line.
  int Width = 0;
  int MinWidth = 0;
  // The designer's vertical line width; TotalWidth = Width + LineWidth.
  int LineWidth = 0;
  int TotalWidth = 0;
  // x in the unscrolled layout.
  int Left = 0;
  // Fixed of its first column.
  TgpColumnFixed Fixed = cfNone;
  // Some visible column has cboFixedWidth, cboStandalone.
  bool FixedWidth = false;
  bool Standalone = false;
  // Shown in the window, and its x there.
  bool InView = false;
  int ScreenX = 0;

  // Column indexes -1, counts and widths 0, flags False.
  void Reset();
};
