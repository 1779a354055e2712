// Rows and columns of a grid dragged with the mouse.
#pragma once

#include "grid/rs_snap.h"
#include "toolkit/gfx/graphics.h"
#include "toolkit/ui/menus.h"

class TCanvas;
class TDBGridPro;
class TgpGroupInfo;
class TImageList;

// Rows and columns dragged with the mouse: rows out of the grid (DragMode
// dmAutomatic) and other drags onto it, with the row under the pointer
// marked as the drop target; a column by its title, with the place it would
// drop at and the marks that show it.
class TgpDragger {
 public:
  explicit TgpDragger(TgpSelectionSite* grid) : Snapshot(grid) {}
  // A press on a cell waits for the pointer to leave StartRect.
  bool PressArmed = false;
  TRect StartRect;
  // A drag started in this grid runs (rows or a column).
  bool RowDrag = false;
  bool ColumnDrag = false;
  bool DesignDrag = false;
  // Rows are dragged over the grid (from it or from elsewhere) and the row
  // under the pointer is tracked.
  bool RowDragOver = false;
  bool TrackRows = false;
  // The record under the pointer while rows are dragged over the grid; what
  // a drop handler asks for.
  TgpRecShot Snapshot;
  // Captures the hovered row's record into Snapshot, or nothing with Clear.
  void TakeSnapshot(TDBGridPro* Grid, bool Clear);
  // 0 none, 1 between groups, 2 a new line of a group, 3 in a line.
  int DropKind = 0;
  TgpGroupInfo* DropGroup = nullptr;
  int DropLevel = -1;
  int DropIndex = -1;
  // The drop kind the shown marks stand for; 0 while none are shown.
  int MarkKind = 0;
  void TrackDrop(TDBGridPro* Grid, int X, int Y, TShiftState Shift);
  // Marks are drawn only while a drag runs over the grid: from its start (or
  // its entry) to its end (or its leaving). Closing takes the marks away.
  void OpenScreen(TDBGridPro* Grid);
  void CloseScreen();
  bool ScreenOpen() const { return screen_ != nullptr; }
  // Two arrow images of List with their top-left corners at (X1, Y1) and
  // (X2, Y2), client coordinates; the same marks again change nothing.
  void ShowMarks(int X1, int Y1, int Image1, int X2, int Y2, int Image2, TImageList* List);
  // Arrows at both ends of the boundary that would open line Level.
  void ShowLineMarks(TgpGroupInfo* Group, int Level);
  // Arrows above and below the place before Index on line Level.
  void ShowInLineMarks(TgpGroupInfo* Group, int Level, int Index);
  // Arrows above and below the boundary before Group (nullptr: after the last).
  void ShowGroupMarks(TgpGroupInfo* Group);
  void HideMarks();
  // The images of the shown marks (nullptr: none shown).
  TImageList* MarkImages = nullptr;
  // The areas under the shown marks, given back to the grid when they go.
  struct TSavedUnder {
    TRect Area1, Area2;
  } SaveUnder;
  // Draws the shown marks; the grid calls it last while it paints.
  void PaintMarks(TCanvas& Canvas);

 private:
  TDBGridPro* screen_ = nullptr;
  TPoint mark1_, mark2_;
  int image1_ = -1, image2_ = -1;
};
