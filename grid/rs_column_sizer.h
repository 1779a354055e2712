// Sizing a grid's column by dragging the border of its title.
#pragma once

#include <type_traits>

class TDBGridPro;
class TgpColumn;

// Sizing a column by dragging its right border in the title band; one for
// the process, holding nothing that needs freeing (a grid that goes is
// forgotten), so it outlasts every grid whatever the order of shut-down. The
// line shows where the border will go; the grid paints it.
class TgpColumnSizer {
 public:
  // True when (X, Y) lies on a border the grid lets the user drag; the
  // column left of it becomes the sized column.
  bool HitBorder(TDBGridPro* Grid, int X, int Y);
  bool CanSizeColumn(TDBGridPro* Grid, TgpColumn* Column) const;
  void Start(TDBGridPro* Grid, int X);
  void Track(TDBGridPro* Grid, int X);
  void Finish(TDBGridPro* Grid, int X);
  TgpColumn* Column() const { return column_; }
  int MinX() const { return min_x_; }
  int MaxX() const { return max_x_; }
  // Where the line stands; -1 while none is drawn.
  int LineX() const { return line_x_; }
  // Forgets a grid that goes away.
  void Forget(TDBGridPro* Grid);

 private:
  void MoveLine(TDBGridPro* Grid, int X);
  TDBGridPro* grid_ = nullptr;
  TgpColumn* column_ = nullptr;
  int min_x_ = 0, max_x_ = 0, line_x_ = -1;
};
static_assert(std::is_trivially_destructible_v<TgpColumnSizer>);
TgpColumnSizer& ColumnSizer();
