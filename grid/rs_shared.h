// The grid unit's process-wide objects, made once at start-up: the painter
// and attributes every in-place edit shares, the distances scaled to the
// screen, and the list the column customizer and dragging share.
#pragma once

#include <memory>

#include "grid/rs_cellattrs.h"
#include "grid/rs_painter.h"
#include "toolkit/core/classes.h"

// Distances in pixels scaled to the screen height (rounding MulDiv).
struct TgpScreenTolerances {
  // Column-sizing hot zone: height × 8 ÷ 640.
  int SizingZone = 0;
  // The two drop tolerances of column dragging: height × 8 ÷ 640 and × 4 ÷ 640.
  int DropTolerance = 0;
  int DropToleranceSmall = 0;
};
TgpScreenTolerances ScaledTolerances(int screen_height);

// Made once at the unit's start-up, in this order, and freed in reverse.
struct TrsShared {
  // The painter shared by all edits of the process.
  std::unique_ptr<TfvPainter> EditPainter;
  // The attributes edits paint with.
  std::unique_ptr<TvpCellAttrs> EditAttrs;
  AnsiString Text;
  TgpScreenTolerances Tolerances;
  // The list the grid's customizer and drag code share.
  std::unique_ptr<TList> DragList;
};

// The unit's objects, made on first use from the primary screen's height
// (480 without a screen).
TrsShared& rsShared();
// Frees them; the next rsShared() makes them again.
void FreeRsShared();
