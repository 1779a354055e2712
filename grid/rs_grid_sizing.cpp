// Column sizing by the title borders and column dragging by the titles: the
// border under the pointer, the line that follows it, the drop place of a
// dragged title and the arrow marks that show it. Line and marks are painted
// by the grid's paint handler from the state kept here, so nothing is drawn
// outside a paint and nothing is left behind.
#include "grid/rs.h"

#include <algorithm>
#include <climits>

#include "grid/rs_custom.h"
#include "grid/rs_env.h"
#include "toolkit/core/units.h"
#include "toolkit/ui/comctrls.h"

// One sizer is shared by every grid. grid_ names the grid a sizing belongs to, and Track, Finish
// and Forget do nothing for any other grid.
TgpColumnSizer& ColumnSizer() {
  static TgpColumnSizer sizer;
  return sizer;
}

namespace {

// Half the width of the zone around a border that counts as the border. It is never below 1 pixel,
// even when the shared tolerance is 0 or negative.
int SizingZone() { return std::max(1, rsShared().Tolerances.SizingZone); }

// The vertical strip the sizing line covers at x.
TRect LineStrip(TDBGridPro* grid, int x) { return Rect(x - 1, 0, x + 3, grid->ClientHeight()); }

}  // namespace

// ---- TgpColumnSizer -----------------------------------------------------------------------

bool TgpColumnSizer::CanSizeColumn(TDBGridPro* Grid, TgpColumn* Column) const {
  // A column without a group, or in a fixed-width group, never sizes. In design mode the behavior
  // options are not consulted.
  if (Column == nullptr || Column->Group() == nullptr || Column->Group()->FixedWidth) return false;
  if (Grid->Designing()) return true;
  const TgpGridBehaviorOptions options = Grid->OptionsBehavior();
  // A column last in its line has the group's border: sizing it sizes the group.
  if (Column->LastInLine()) return !options.Contains(gboNoGroupSizing);
  return !options.Contains(gboNoColumnSizing);
}

// Finds a sizable border by hit-testing t pixels left and right of X. The left probe must hit a
// column, and the right one must hit nothing or a different column. On success it records the
// grid, the column and the range the line may move in, for Start, Track and Finish. On failure
// that state stays as it was.
bool TgpColumnSizer::HitBorder(TDBGridPro* Grid, int X, int Y) {
  const int t = SizingZone();
  const TgpGridBehaviorOptions options = Grid->OptionsBehavior();
  // The HitTest kind the left probe must find: 1 when sizing by the titles, 2 when titles are
  // hidden and the border is sought below the title band.
  int kind = 1;
  if (Grid->ShowTitles()) {
    // With titles shown, only points above TitleBand can size.
    if (Y >= Grid->TitleBand()) return false;
  } else {
    kind = 2;
    // Without full-height sizing, only the first row under the band counts. Outside design mode it
    // also needs smart sizing and must stay more than t+2 pixels from the right edge.
    if (!options.Contains(gboFullHeightSizing)) {
      if (Y >= Grid->TitleBand() + Grid->RowHeight()) return false;
      if (!(options.Contains(gboSmartSizing) && X < Grid->ClientWidth() - t - 2) && !Grid->Designing()) return false;
    }
  }
  int row1 = -1, left = -1, row2 = -1, right = -1;
  // left receives the index of the column the left probe hits; that column is the one to size.
  if (Grid->HitTest(X - t, Y, row1, left) != kind) return false;
  const int right_kind = Grid->HitTest(X + t, Y, row2, right);
  // With t = 3 and a border at x = 100, X = 101 probes x = 98 in one column and x = 104 in the
  // next, so different indexes mean a border.
  const bool border = right_kind == 0 || (right_kind == kind && right != left);
  // When X is within t of the window's right edge, no border is needed: the column under the left
  // probe is sized anyway.
  if (!border && X < Grid->ClientWidth() - t) return false;
  TgpColumn* column = Grid->Columns()->Items(left);
  if (!CanSizeColumn(Grid, column)) return false;
  grid_ = Grid;
  column_ = column;
  // The column's left edge in its first row. The line never moves left of it, and Finish measures
  // the new width from it.
  min_x_ = column->CellRect(0, false, false).Left;
  // A column inside a line can grow only to its group's right edge. A column last in its line
  // sizes the whole group and has no right limit.
  max_x_ = column->LastInLine() ? INT_MAX : Grid->GroupRect(column->Group(), 1, 0).Right;
  return true;
}

// Invalidates the strip at the old x and at the new one, then repaints at once. PaintInteraction
// draws the line from line_x_, and -1 means no line.
void TgpColumnSizer::MoveLine(TDBGridPro* Grid, int X) {
  if (line_x_ >= 0) Grid->InvalidateRect(LineStrip(Grid, line_x_));
  line_x_ = X;
  if (line_x_ >= 0) Grid->InvalidateRect(LineStrip(Grid, line_x_));
  Grid->Update();
}

// Relies on a HitBorder that just succeeded for this grid having set column_, min_x_ and max_x_.
void TgpColumnSizer::Start(TDBGridPro* Grid, int X) {
  grid_ = Grid;
  MoveLine(Grid, X);
}

void TgpColumnSizer::Track(TDBGridPro* Grid, int X) {
  if (Grid != grid_) return;
  // The inner max keeps the range non-empty: with min_x_ 50 and max_x_ 40, every X clamps to 50.
  const int x = std::clamp(X, min_x_, std::max(min_x_, max_x_));
  if (x != line_x_) MoveLine(Grid, x);
}

void TgpColumnSizer::Finish(TDBGridPro* Grid, int X) {
  // column_ is cleared below, so a second Finish for the same sizing does nothing.
  if (Grid != grid_ || column_ == nullptr) return;
  TgpColumn* column = column_;
  // The line is erased first, while line_x_ still names the strip to repaint.
  MoveLine(Grid, -1);
  column_ = nullptr;
  // The release point itself, not the clamped line: a release far left
  // gives the narrowest column.
  const int width = std::max(X - min_x_, 0);
  // A column inside its line takes the width directly. A last-in-line column changes its group by
  // the difference: width 80 from 60 widens the group by 20, and the layout is recomputed.
  if (!column->LastInLine()) {
    column->SetWidth(width);
  } else {
    Grid->Columns()->ResizeGroup(column->Group(), 0, width - column->Width());
    Grid->LayoutChanged();
  }
}

// Drops only a sizing that belongs to Grid, leaving another grid's sizing alone.
void TgpColumnSizer::Forget(TDBGridPro* Grid) {
  if (grid_ != Grid) return;
  grid_ = nullptr;
  column_ = nullptr;
  line_x_ = -1;
}

// ---- Drop places --------------------------------------------------------------------------

bool TDBGridPro::ProbeBoundary(int X, int Y, int DY, int DX, int Kind, int& C1, int& C2) const {
  int r1 = -1, r2 = -1;
  const int p1 = HitTest(X - DX, Y - DY, r1, C1);
  const int p2 = HitTest(X + DX, Y + DY, r2, C2);
  if (p1 == Kind && p2 == Kind && r1 == r2) return C1 != C2;
  if (p1 != Kind && p2 != Kind) return false;
  if (p1 != Kind)
    C1 = -1;
  else
    C2 = -1;
  return true;
}

// Returns the drop kind: 2 for a new line in a group, 1 between groups, 3 before or after a column
// within a line, 0 for none. Flag 4 turns off kind 2, flag 2 turns off kind 1 and flag 8 turns off
// kind 3. The order of the tests gives kind 2 priority, then 1, then 3.
int TDBGridPro::GetDropTarget(int X, int Y, int Flags, int& Index, int& Level, TgpGroupInfo*& Group) const {
  Index = -1;
  Level = -1;
  Group = nullptr;
  int row = -1, hovered = -1;
  const int kind = HitTest(X, Y, row, hovered);
  // Only points on the titles (1) or on empty area (0) can take a drop.
  if (kind != 1 && kind != 0) return 0;
  const TgpScreenTolerances& tol = rsShared().Tolerances;
  int c1 = -1, c2 = -1;
  // Kind 2 probes DropToleranceSmall above and below the pointer, so it catches the border between
  // two title lines.
  if (kind == 1 && !(Flags & 4) && ProbeBoundary(X, Y, tol.DropToleranceSmall, 0, 1, c1, c2)) {
    Group = columns_->Items(hovered)->Group();
    // The line of the column below, or one past the line above when nothing lies below, so a drop
    // under the last line makes a new line.
    Level = c2 != -1 ? columns_->Items(c2)->LayoutLevel() : columns_->Items(c1)->LayoutLevel() + 1;
    return 2;
  }
  // Kind 1 probes DropTolerance left and right. Neighbours in different groups, or an edge, mean a
  // place between groups.
  if (!(Flags & 2) && ProbeBoundary(X, Y, 0, tol.DropTolerance, 1, c1, c2) &&
      (c1 == -1 || c2 == -1 || columns_->Items(c1)->Group() != columns_->Items(c2)->Group())) {
    // The group to the right of the place; null means after the last group.
    Group = c2 == -1 ? nullptr : columns_->Items(c2)->Group();
    return 1;
  }
  if (kind == 1 && !(Flags & 8)) {
    TgpColumn* column = columns_->Items(hovered);
    // A point within a third of the hovered column's width from its edge reaches the neighbour.
    // For a width of 90, a pointer 20 pixels inside the left edge probes 30 pixels left and lands
    // in the previous column.
    if (ProbeBoundary(X, Y, 0, column->Width() / 3, 1, c1, c2)) {
      Group = column->Group();
      // Neighbours from another group are ignored, so the place stays inside the hovered group.
      if (c1 != -1 && columns_->Items(c1)->Group() != Group) c1 = -1;
      if (c2 != -1 && columns_->Items(c2)->Group() != Group) c2 = -1;
      Level = column->LayoutLevel();
      // Before c2 when it exists, otherwise after c1.
      Index = c2 != -1 ? columns_->Items(c2)->LayoutIndex() : c1 != -1 ? columns_->Items(c1)->LayoutIndex() + 1 : -1;
      if (c1 != -1 || c2 != -1) return 3;
    }
  }
  // No target: the outputs are reset, because the kind-3 branch may have set them.
  Group = nullptr;
  Level = -1;
  Index = -1;
  return 0;
}

// Kind 1 moves the dropped column's whole group (with Shift, or at run time when grouping is off).
// Otherwise kind 1 passes the column alone to MakeGroup. Kinds 2 and 3 move the column to the
// stored group, level and index.
void TDBGridPro::ColumnDropped(TgpColumn* Column, TShiftState Shift) {
  TgpDragger& d = *dragger_;
  if (Column == nullptr || d.DropKind == 0) return;
  if (d.DropKind == 1) {
    if (Shift.Contains(ssShift) || (!Designing() && options_behavior_.Contains(gboNoColumnGrouping)))
      columns_->MoveGroup(Column->Group(), d.DropGroup);
    else
      columns_->MakeGroup(Column, d.DropGroup);
  } else {
    columns_->MoveColumn(Column, d.DropGroup, d.DropLevel, d.DropIndex);
  }
}

// ---- TgpDragger ---------------------------------------------------------------------------

void TgpDragger::TrackDrop(TDBGridPro* Grid, int X, int Y, TShiftState Shift) {
  const TgpGridBehaviorOptions options = Grid->OptionsBehavior();
  const bool run_time = !Grid->Designing();
  // 12 sets flags 4 and 8, which leaves only drops between groups. Flag 2 turns those off when
  // moving is forbidden.
  int flags = run_time && (options.Contains(gboNoColumnGrouping) || Shift.Contains(ssShift)) ? 12 : 0;
  if (options.Contains(gboNoColumnMoving)) flags |= 2;
  DropKind = Grid->GetDropTarget(X, Y, flags, DropIndex, DropLevel, DropGroup);
  TgpColumn* column = Grid->DraggedColumn();
  TgpColumns& columns = *Grid->Columns();
  auto refuse = [&] { DropKind = 0; };
  // The refusals below apply at run time only; in design mode any drop GetDropTarget finds stands.
  if (run_time && column != nullptr && DropKind != 0) {
    const TgpColumnBehaviorOptions own = column->OptionsBehavior();
    if (own.Contains(cboNoDragging)) refuse();
    if ((DropKind == 2 || DropKind == 3) && (own.Contains(cboFixedWidth) || own.Contains(cboStandalone))) refuse();
    // Grouping allowed but moving forbidden: the column may land only in its own group.
    if (!options.Contains(gboNoColumnGrouping) && options.Contains(gboNoColumnMoving) &&
        DropGroup != column->Group())
      refuse();
    if ((DropKind == 2 || DropKind == 3) && DropGroup != nullptr && (DropGroup->Standalone || DropGroup->FixedWidth))
      refuse();
  }
  // Finds the fixed zone the place belongs to, and refuses a drop that would take the column out
  // of its own zone.
  if (DropKind != 0 && columns.GroupCount() > 0) {
    // A fixed column stays among the fixed ones, a scrolling one among the others.
    const TgpColumnFixed own = column != nullptr ? column->Fixed() : cfNone;
    bool any = false;
    TgpColumnFixed zone = cfNone;
    // With no fixed group every zone is cfNone, and with no scrolling group every zone is cfLeft.
    // Between groups, the place takes the zone of the group to its left (a null DropGroup means
    // after the last group). The border before the first scrolling group touches both zones, so
    // any column may go there.
    if (!columns.HasFixed()) {
      zone = cfNone;
    } else if (!columns.HasScroll()) {
      zone = cfLeft;
    } else if (DropKind == 1) {
      if (DropGroup == nullptr)
        zone = columns.Groups(columns.GroupCount() - 1)->Fixed;
      else if (DropGroup->Index == columns.FirstScrollGroup())
        any = true;
      else if (DropGroup->Index == 0)
        zone = DropGroup->Fixed;
      else
        zone = columns.Groups(DropGroup->Index - 1)->Fixed;
    } else if (DropGroup != nullptr) {
      zone = DropGroup->Fixed;
    }
    if (!any && zone != own) refuse();
  }
  // The marks: where the title would land.
  if (DropKind == 1)
    ShowGroupMarks(DropGroup);
  else if (DropKind == 2 && DropGroup != nullptr)
    ShowLineMarks(DropGroup, DropLevel);
  else if (DropKind == 3 && DropGroup != nullptr)
    ShowInLineMarks(DropGroup, DropLevel, DropIndex);
  else
    HideMarks();
  // MarkKind follows DropKind only when marks are shown; HideMarks has already set it to 0
  // otherwise.
  if (MarkImages != nullptr) MarkKind = DropKind;
}

// screen_ is the grid the marks are drawn on; without it, ShowMarks does nothing.
void TgpDragger::OpenScreen(TDBGridPro* Grid) { screen_ = Grid; }

// Hides the marks first, while screen_ still names the window to repaint.
void TgpDragger::CloseScreen() {
  HideMarks();
  screen_ = nullptr;
}

// Puts two marks from List at the given points. A request equal to the marks already shown returns
// early, without repainting.
void TgpDragger::ShowMarks(int X1, int Y1, int Image1, int X2, int Y2, int Image2, TImageList* List) {
  if (screen_ == nullptr || List == nullptr) return;
  if (MarkImages == List && mark1_ == TPoint{X1, Y1} && mark2_ == TPoint{X2, Y2} && image1_ == Image1 &&
      image2_ == Image2)
    return;
  HideMarks();
  // The window cannot draw beyond itself: a mark that would stick out is
  // pulled inside, where it still points at the place.
  const int w = List->Width(), h = List->Height();
  // With a client width of 300 and a 16-pixel image, x = 295 becomes 284.
  const auto inside = [&](int x, int y) {
    return TPoint{std::clamp(x, 0, std::max(0, screen_->ClientWidth() - w)),
                  std::clamp(y, 0, std::max(0, screen_->ClientHeight() - h))};
  };
  // The requested points are kept, not the pulled-in ones, so the next call compares against what
  // was asked.
  mark1_ = TPoint{X1, Y1};
  mark2_ = TPoint{X2, Y2};
  image1_ = Image1;
  image2_ = Image2;
  MarkImages = List;
  const TPoint p1 = inside(X1, Y1), p2 = inside(X2, Y2);
  // Area1 and Area2 are where PaintMarks draws and what HideMarks repaints.
  SaveUnder.Area1 = Rect(p1.x, p1.y, p1.x + w, p1.y + h);
  SaveUnder.Area2 = Rect(p2.x, p2.y, p2.x + w, p2.y + h);
  screen_->InvalidateRect(SaveUnder.Area1);
  screen_->InvalidateRect(SaveUnder.Area2);
  screen_->Update();
}

void TgpDragger::HideMarks() {
  // MarkKind is cleared even when no marks are shown.
  MarkKind = 0;
  if (MarkImages == nullptr) return;
  MarkImages = nullptr;
  image1_ = image2_ = -1;
  if (screen_ == nullptr) return;
  // The grid paints what lay under the marks again.
  screen_->InvalidateRect(SaveUnder.Area1);
  screen_->InvalidateRect(SaveUnder.Area2);
  screen_->Update();
}

// Runs inside the grid's paint, through PaintInteraction; draws each image only when the list
// gives a bitmap for its index.
void TgpDragger::PaintMarks(TCanvas& Canvas) {
  if (screen_ == nullptr || MarkImages == nullptr) return;
  TBitmap image;
  if (MarkImages->GetBitmap(image1_, image)) Canvas.Draw(SaveUnder.Area1.Left, SaveUnder.Area1.Top, image);
  if (MarkImages->GetBitmap(image2_, image)) Canvas.Draw(SaveUnder.Area2.Left, SaveUnder.Area2.Top, image);
}

void TgpDragger::ShowLineMarks(TgpGroupInfo* Group, int Level) {
  TImageList* list = rsEnv()->ArrowsYwImgs;
  TgpColumns& columns = *screen_->Columns();
  const TRect r = screen_->GroupRect(Group, 1, 0);
  const int line_h = Group->FirstVisible >= 0 ? columns.Items(Group->FirstVisible)->TitleLineHeight() : 0;
  // The border under line Level, centred on the image. With line_h 17, Level 2 and a 16-pixel
  // image: r.Top + 36 - 8.
  const int y = r.Top + (line_h + 1) * Level - list->Height() / 2;
  // The left mark sits just outside the group. The right mark sits at the group's right edge, less
  // the designer line.
  ShowMarks(r.Left - list->Width(), y, 0, r.Right - Group->LineWidth, y, 2, list);
}

void TgpDragger::ShowInLineMarks(TgpGroupInfo* Group, int Level, int Index) {
  TgpColumns& columns = *screen_->Columns();
  TgpColumn* before = nullptr;
  TgpColumn* last = nullptr;
  // before is the first visible column on Level whose LayoutIndex is at least Index; last is the
  // last visible column on that line.
  for (int i = Group->FirstColumn; i <= Group->LastColumn; ++i) {
    TgpColumn* c = columns.Items(i);
    if (!c->Visible() || c->LayoutLevel() != Level) continue;
    if (before == nullptr && c->LayoutIndex() >= Index) before = c;
    last = c;
  }
  // No visible column on that line: there is nothing to point at.
  if (before == nullptr && last == nullptr) {
    HideMarks();
    return;
  }
  TImageList* list = rsEnv()->ArrowsYwImgs;
  const int w = list->Width();
  const TRect r = (before != nullptr ? before : last)->TitleRect(false);
  // Centred on the left edge of before, or on the right edge of last when the place is at the
  // line's end.
  const int x = before != nullptr ? r.Left - w / 2 : r.Right - w / 2 - 1;
  ShowMarks(x, r.Top - 15, 1, x, r.Bottom, 3, list);
}

void TgpDragger::ShowGroupMarks(TgpGroupInfo* Group) {
  TImageList* list = rsEnv()->ArrowsGrImgs;
  TgpColumns& columns = *screen_->Columns();
  // n is the number of the group the dragged one would precede; GroupCount means after the last
  // group.
  const int n = Group == nullptr ? columns.GroupCount() : Group->Index;
  // Marks are drawn against the group to the left of the place, or against group 0 when the place
  // is first.
  const TgpGroupInfo* ref = columns.Groups(n == 0 ? 0 : n - 1);
  const TRect r = screen_->GroupRect(ref, 1, 0);
  const int w = list->Width();
  // At the first place the marks centre on group 0's left edge. Otherwise they centre on the right
  // edge of the left group, less half its designer line.
  const int x = n == 0 ? r.Left - w / 2 : r.Right - w / 2 - ref->LineWidth / 2 - 1;
  ShowMarks(x, r.Top - list->Height(), 1, x, r.Bottom, 3, list);
}

void TDBGridPro::PaintInteraction(TCanvas& canvas) {
  TgpColumnSizer& sizer = ColumnSizer();
  // Drawn only while sizing_state_ is 2 and the sizer has a line.
  if (sizing_state_ == 2 && sizer.LineX() >= 0) {
    // The line the border would move to, two pixels wide, as an inverted
    // white line shows on the window's white.
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clBlack);
    canvas.FillRect(Rect(sizer.LineX(), 0, sizer.LineX() + 2, ClientHeight()));
  }
  dragger_->PaintMarks(canvas);
}

// ---- Row and column dragging --------------------------------------------------------------

namespace {

// The link's active row set to row for a while, back also after an exception.
class ActiveRowGuard {
 public:
  // Saves the active row before switching, so the destructor can restore it.
  ActiveRowGuard(TDataLink* link, int row) : link_(link), saved_(link->QueryActiveRow()) { link_->ChangeActiveRow(row); }
  ~ActiveRowGuard() { link_->ChangeActiveRow(saved_); }
  ActiveRowGuard(const ActiveRowGuard&) = delete;
  ActiveRowGuard& operator=(const ActiveRowGuard&) = delete;

 private:
  TDataLink* link_;
  int saved_;
};

}  // namespace

bool TDBGridPro::RecordSelectedAt(int Row) {
  // A check on an empty selection returns without moving the active row.
  if (!link_active_ || Row < 0 || selection_->Empty()) return false;
  ActiveRowGuard at(data_link_.get(), Row);
  return selection_->IndexOf(data_set_->QueryBookmarkText()) != -1;
}

void TgpDragger::TakeSnapshot(TDBGridPro* Grid, bool Clear) {
  // An empty bookmark is captured when asked to clear, without a link, or when the pointer is not
  // over a data row.
  if (Clear || !Grid->LinkActive() || Grid->HoverKind() != 2 || Grid->HoverRow() == -1) {
    Snapshot.Capture(TBookmark());
    return;
  }
  // The bookmark is read with the hovered row active; the guard restores the active row
  // afterwards.
  ActiveRowGuard at(Grid->DataLink(), Grid->HoverRow());
  Snapshot.Capture(Grid->DataSet()->QueryBookmarkText());
}

bool TDBGridPro::ShowsSelection() const {
  const TgpDragger& d = *dragger_;
  // When rows are not tracked, selection always shows. While tracking, it shows only when the
  // matching option turns tracking off.
  if (!d.TrackRows) return true;
  return options_behavior_.Contains(d.RowDrag ? gboNoInsideDragTrack : gboNoIncomingDragTrack);
}

void TDBGridPro::RepaintHoverRow() {
  // A row counts only when its kind is 2; otherwise -1. Nothing repaints when the row is
  // unchanged.
  const int old_row = over_prev_pos_.Kind == 2 ? over_prev_pos_.Row : -1;
  const int new_row = hover_kind_ == 2 ? hover_row_ : -1;
  if (old_row == new_row) return;
  if (old_row != -1) InvalidateRow(old_row);
  if (new_row != -1) InvalidateRow(new_row);
  Update();
}

void TDBGridPro::DoStartDrag() {
  TgpDragger& d = *dragger_;
  d.OpenScreen(this);
  d.PressArmed = false;
  d.RowDrag = true;
  d.DesignDrag = Designing();
  // Starts with an empty snapshot; DragOver takes a new one as it tracks rows.
  d.TakeSnapshot(this, true);
  drag_ended_ = false;
  HideHint();
  // For a row drag the current row repaints, so it shows the drag state.
  if (!d.ColumnDrag) InvalidateRow(rows_.CurrentRow());
  TCustomControl::DoStartDrag();
}

// ---- Column customizer protocol -----------------------------------------------------------

namespace {

// The open customizers: made on first use, freed by the units' shut-down.
using CustomizerUnit = TUnitObject<std::vector<TrsGridProCustomizer*>, TrsGridProCustomizer>;

// The list is made on the first Get under this name.
std::vector<TrsGridProCustomizer*>& CustomizerList() { return CustomizerUnit::Get("rs_grid customizers"); }

// Whether a drag comes from the window of the customizer attached to grid.
bool FromCustomizer(const TDBGridPro* grid, const TControl* source) {
  // A drag counts as coming from the customizer only when the source's form is the customizer
  // attached to this grid.
  const TrsGridProCustomizer* customizer = grid->Customizer();
  return customizer != nullptr && source != nullptr && source->ParentForm() == customizer;
}

}  // namespace

const std::vector<TrsGridProCustomizer*>& OpenCustomizers() { return CustomizerList(); }

// gcaStart attaches and registers the customizer in Param. gcaFinish unregisters and detaches it.
// Every action is then forwarded to the customizer and to OnCustomizerAction.
void* TDBGridPro::CustomizerAction(TgpCustomizerAction Action, void* Param) {
  TrsGridProCustomizer* customizer = customizer_;
  if (Action == gcaStart) {
    // The find keeps a customizer in the list only once.
    customizer = customizer_ = static_cast<TrsGridProCustomizer*>(Param);
    if (customizer != nullptr && std::find(CustomizerList().begin(), CustomizerList().end(), customizer) ==
                                     CustomizerList().end())
      CustomizerList().push_back(customizer);
  } else if (Action == gcaFinish) {
    // A customizer that finishes after the shut-down has no list to leave.
    if (auto* list = CustomizerUnit::IfMade()) std::erase(*list, customizer);
    customizer_ = nullptr;
  }
  // customizer was read before gcaFinish cleared customizer_, so a finishing customizer still gets
  // its message.
  void* answer = customizer != nullptr ? customizer->CustomizerMessage(Action, Param) : nullptr;
  // Only these actions carry a column in Param; the handler gets null for the others.
  const bool carries_column =
      Action == gcaBeforeAddColumn || (Action >= gcaRemoveColumn && Action <= gcaHideColumn);
  if (OnCustomizerAction) OnCustomizerAction(this, Action, carries_column ? static_cast<TgpColumn*>(Param) : nullptr);
  return answer;
}

void TDBGridPro::DragOver(TControl* Source, int X, int Y, TDragState State, bool& Accept) {
  TgpDragger& d = *dragger_;
  // A drag from another control may draw over the grid only while it is here.
  if (Source != this) {
    if (State == dsDragLeave)
      d.CloseScreen();
    else if (!d.ScreenOpen())
      d.OpenScreen(this);
  }
  // An entry of this grid's customizer brings its column back, to the place
  // marked as for a column dragged by its title.
  if (FromCustomizer(this, Source)) {
    if (State == dsDragLeave) {
      d.HideMarks();
      d.DropKind = 0;
    } else {
      d.TrackDrop(this, X, Y, MouseShiftState());
    }
    // Accepted everywhere on the grid except on leaving.
    Accept = State != dsDragLeave;
    return;
  }
  UpdateHover(X, Y);
  Accept = false;
  const auto* other = dynamic_cast<TDBGridPro*>(Source);
  const bool own_column_drag = Source == this && d.ColumnDrag;
  // A column drag from another grid counts too, so rows are not marked as drop targets for it.
  const bool column_drag = own_column_drag || (other != nullptr && other != this && other->Dragger()->ColumnDrag);
  d.RowDragOver = !column_drag && State != dsDragLeave;
  d.TrackRows = d.RowDragOver && (State == dsDragEnter || State == dsDragMove);
  // The snapshot follows the hovered row on entry and on each move.
  if (d.TrackRows) d.TakeSnapshot(this, false);
  if (own_column_drag) {
    // Entering again tracks at once: a release right there drops where the
    // pointer is, not where it left.
    if (State == dsDragLeave) {
      d.HideMarks();
      d.DropKind = 0;
    } else {
      d.TrackDrop(this, X, Y, MouseShiftState());
    }
    Accept = State != dsDragLeave;
    return;
  }
  // Only row drags and drags from other sources reach the base handler, which sets Accept.
  TCustomControl::DragOver(Source, X, Y, State, Accept);
  // The row under the pointer is marked as the drop target.
  if (State == dsDragEnter) {
    InvalidateRow(rows_.CurrentRow());
    if (hover_kind_ == 2) InvalidateRow(hover_row_);
    Update();
  } else if (State == dsDragLeave) {
    InvalidateRow(rows_.CurrentRow());
    if (over_prev_pos_.Kind == 2) InvalidateRow(over_prev_pos_.Row);
    Update();
  } else {
    // A move repaints only when the hovered row changed.
    RepaintHoverRow();
  }
}

void TDBGridPro::DragDrop(TControl* Source, int X, int Y) {
  TgpDragger& d = *dragger_;
  if (FromCustomizer(this, Source)) {
    // The target stays for the customizer to read, the marks go.
    CustomizerAction(gcaDragDrop, nullptr);
    d.CloseScreen();
    d.DropKind = 0;
    return;
  }
  // Drops at the place last found by TrackDrop.
  if (Source == this && d.ColumnDrag) {
    ColumnDropped(dragged_column_, MouseShiftState());
    return;
  }
  TCustomControl::DragDrop(Source, X, Y);
  // A drag within this grid is cleared by DoEndDrag instead.
  if (Source != this) {
    // A drag from elsewhere ends in its own control: the marked row is plain again.
    d.RowDragOver = d.TrackRows = false;
    d.CloseScreen();
    if (hover_kind_ == 2) InvalidateRow(hover_row_);
    InvalidateRow(rows_.CurrentRow());
  }
}

// Clears every drag flag and the marks, whatever the drag was, and repaints the hovered and
// current rows.
void TDBGridPro::DoEndDrag(TControl* Target, int X, int Y) {
  TgpDragger& d = *dragger_;
  const bool column_drag = d.ColumnDrag;
  d.RowDrag = d.ColumnDrag = d.DesignDrag = d.RowDragOver = d.TrackRows = false;
  d.PressArmed = false;
  d.CloseScreen();
  drag_ended_ = true;
  if (hover_kind_ == 2) InvalidateRow(hover_row_);
  InvalidateRow(rows_.CurrentRow());
  // A column drag ends here: the titles repaint without the pressed and dragged title, and the
  // base DoEndDrag is not called.
  if (column_drag) {
    d.DropKind = 0;
    pressed_title_ = nullptr;
    dragged_column_ = nullptr;
    InvalidateTitles();
    Update();
    return;
  }
  TCustomControl::DoEndDrag(Target, X, Y);
}

// True when the grid has groups and either a sizing is under way, Y lies in the title band, or X
// is on a sizable border.
bool TDBGridPro::DesignHitTest(int X, int Y) {
  if (!HasGroups()) return false;
  if (sizing_state_ != 0) return true;
  if (Y >= 0 && Y < title_band_) return true;
  // A border is not sought during a design drag; a found border also records the column for
  // sizing.
  return !dragger_->DesignDrag && ColumnSizer().HitBorder(this, X, Y);
}
