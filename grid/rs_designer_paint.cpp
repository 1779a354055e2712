// The base designer's painting: backgrounds, row and cell colours, focus,
// separators, footers, and the titles, cells and footers of each group. The
// concrete designers add their lines and frames on top.
#include <algorithm>

#include "grid/rs.h"
#include "grid/rs_draw.h"
#include "grid/rs_std.h"
#include "toolkit/gfx/edges.h"

// ---- Group contents -----------------------------------------------------------------------

void TgpDesigner::PaintGroupTitles(TDBGridPro* Grid, TCanvas* Canvas, int OffsetX, int OffsetY,
                                   TgpGroupInfo* Group) {
  // Walks the group's inclusive column range and lets each visible column paint its own title; one
  // clipped flag, starting false, is handed to every column of the group in turn.
  TgpColumns* columns = Grid->Columns();
  bool clipped = false;
  for (int i = Group->FirstColumn; i <= Group->LastColumn; ++i)
    if (TgpColumn* column = columns->Items(i); column->Visible())
      column->PaintTitle(*Canvas, OffsetX, OffsetY, clipped);
}

void TgpDesigner::PaintGroupCells(TDBGridPro* Grid, TCanvas* Canvas, int OffsetX, int OffsetY, int FirstRow,
                                  int LastRow, TgpGroupInfo* Group) {
  // A grid without rows has no cells, so nothing is painted. The row height goes onto the grid's
  // shared painter before any column's vision uses it.
  if (!Grid->HasRows()) return;
  TgpColumns* columns = Grid->Columns();
  TgpPainter& painter = *Grid->Painter();
  painter.RowHeight = Grid->RowHeight();
  // The four cell margins travel in a TRect as left, top, right and bottom, not as a position: the
  // default 2 on each side gives Rect(2, 2, 2, 2).
  const TRect margins = Rect(cell_margins_.LeftMargin(), cell_margins_.TopMargin(), cell_margins_.RightMargin(),
                             cell_margins_.BottomMargin());
  for (int i = Group->FirstColumn; i <= Group->LastColumn; ++i) {
    TgpColumn* column = columns->Items(i);
    if (!column->Visible()) continue;
    TgpFieldList& fields = *column->FieldList();
    // The paint source starts from the field list's own and then gets the column, its index and
    // the three font layers (grid font, designer's cell font, column font). End ellipsis is on
    // unless the grid has gvoNoEndEllipsis.
    TvpPaintSource source = fields.PaintSource();
    source.Column = column;
    source.ColumnIndex = i;
    source.GridFont = &Grid->Font();
    source.DesignerCellFont = cell_font_.get();
    source.ColumnFont = column->FontIfAny();
    source.GridEndEllipsis = !Grid->OptionsVisual().Contains(gvoNoEndEllipsis);
    source.ColumnWordWrap = column->OptionsVisual().Contains(cvoWordWrap);
    // The painter is shared by all columns, so its Column is set again for each one before it
    // paints.
    painter.Column = column;
    // The first row's cell rectangle moves from grid into canvas coordinates by the clip origin:
    // with the clip at (100, 40), a cell at (130, 60) lands at (30, 20).
    const TRect first = Moved(column->CellRect(FirstRow, false, false), -OffsetX, -OffsetY);
    // The owner-draw hook stays empty unless the column asks for owner drawing and the grid has an
    // OnDrawCell handler. The lambda then forwards the painter to that handler together with the
    // grid and the column.
    TvpOwnerDraw owner_draw;
    if (column->OptionsVisual().Contains(cvoOwnerDraw) && Grid->OnDrawCell)
      owner_draw = [Grid, column](TgpPainter& p) { Grid->OnDrawCell(Grid, column, &p); };
    column->EffectiveVision()->PaintCells(fields, painter, *Canvas, source, first, margins, FirstRow, LastRow,
                                          owner_draw);
  }
}

void TgpDesigner::PaintGroupFooters(TDBGridPro* Grid, TCanvas* Canvas, int OffsetX, int OffsetY,
                                    TgpGroupInfo* Group) {
  TgpColumns* columns = Grid->Columns();
  bool clipped = false;
  for (int i = Group->FirstColumn; i <= Group->LastColumn; ++i)
    if (TgpColumn* column = columns->Items(i); column->Visible())
      column->PaintFooter(*Canvas, OffsetX, OffsetY, clipped);
}
// ---- TgpBaseDesigner ----------------------------------------------------------------------

void TgpBaseDesigner::Paint(TDBGridPro* Grid, TgpPaintInfo* PaintInfo) {
  // Stores what this paint works on in members, so the virtual steps (rows, title background,
  // footer surface, frame and footer-cell hooks) can read it without parameters. The clip's
  // top-left corner becomes the offset that every grid rectangle is moved by.
  grid_ = Grid;
  info_ = PaintInfo;
  const TRect clip = PaintInfo->ClipRect;
  offset_x_ = clip.Left;
  offset_y_ = clip.Top;
  const bool titles = (PaintInfo->Parts & TgpPaintInfo::kTitles) != 0;
  const bool rows = (PaintInfo->Parts & TgpPaintInfo::kRows) != 0;
  const bool footers = (PaintInfo->Parts & TgpPaintInfo::kFooters) != 0;
  // A band that Parts leaves out gets height zero. The steps below test these heights, so a part
  // that was not asked for is skipped.
  title_h_ = titles ? Grid->TitleHeight() : 0;
  if (footers) {
    foot_h_ = Grid->FooterHeight();
    // The footer starts below the titles, the free space and the painted rows: titles 20 high,
    // free space 0, rows 18 high and rows 3 to 7 give 20 + 0 + 18 * 5 = 110. Without rows it
    // follows the titles, and the free space is added only when titles are painted.
    foot_top_ = rows ? title_h_ + Grid->FreeSpace() + Grid->RowHeight() * (PaintInfo->LastRow - PaintInfo->FirstRow + 1)
                     : title_h_ + (titles ? Grid->FreeSpace() : 0);
  } else {
    foot_h_ = 0;
    foot_top_ = 0;
  }
  // One bitmap the size of the clip, copied once: the grid never shows a
  // half-painted state.
  TBitmap* bitmap = nullptr;
  if (PaintInfo->OffScreen) {
    // The bitmap is made once and only grows, in width and in height separately, to the largest
    // size asked for. A smaller clip paints into its top-left part, which is cleared to the
    // background first because the kept bitmap still holds the last paint.
    if (!offscreen_) offscreen_ = std::make_unique<TBitmap>();
    bitmap = offscreen_.get();
    if (bitmap->Width() < clip.Width() || bitmap->Height() < clip.Height())
      bitmap->SetSize(std::max(bitmap->Width(), clip.Width()), std::max(bitmap->Height(), clip.Height()));
    canvas_ = &bitmap->Canvas();
    FillWith(*canvas_, Rect(0, 0, clip.Width(), clip.Height()), PaintInfo->Background);
  } else {
    canvas_ = PaintInfo->Canvas;
  }
  TgpColumns* columns = Grid->Columns();
  const TgpGroupInfo* first = columns->Groups(PaintInfo->FirstGroup);
  const TgpGroupInfo* last = columns->Groups(PaintInfo->LastGroup);
  // The painted width runs from the first group's left edge to the last group's right edge: a
  // first group at 0 and a last group at 300 that is 120 wide give 420.
  width_ = last->ScreenX + last->TotalWidth - first->ScreenX;
  rows_h_ = rows ? (PaintInfo->LastRow - PaintInfo->FirstRow + 1) * Grid->RowHeight() : 0;
  // finish copies the used top-left part of the bitmap to the clip's place on the real canvas and
  // then clears canvas_. TScopeExit runs it whenever the block below is left.
  auto finish = [&] {
    if (bitmap) PaintInfo->Canvas->DrawPart(clip.Left, clip.Top, *bitmap, Rect(0, 0, clip.Width(), clip.Height()));
    canvas_ = nullptr;
  };
  {
    TScopeExit finished(finish);
    // Rows come first: backgrounds, focus and separators, then the cell contents of each group in
    // view. Titles and footers follow.
    if (rows) {
      PaintRows();
      for (int g = PaintInfo->FirstGroup; g <= PaintInfo->LastGroup; ++g) {
        TgpGroupInfo* group = columns->Groups(g);
        if (group->InView)
          PaintGroupCells(Grid, canvas_, offset_x_, offset_y_, PaintInfo->FirstRow, PaintInfo->LastRow, group);
      }
    }
    // x sums the TotalWidth of the in-view groups already painted, starting at 0, and is passed to
    // the frame and footer-cell hooks.
    int x = 0;
    if (title_h_ > 0) {
      PaintTitleBackground();
      for (int g = PaintInfo->FirstGroup; g <= PaintInfo->LastGroup; ++g) {
        TgpGroupInfo* group = columns->Groups(g);
        if (!group->InView) continue;
        PaintTitleFrames(group, x, offset_x_);
        PaintGroupTitles(Grid, canvas_, offset_x_, offset_y_, group);
        x += group->TotalWidth;
      }
      // Without the pressed offset a title shows its press inverted.
      TgpColumn* pressed = Grid->PressedTitle();
      // The inversion happens only when the pressed title is visible and its group is in view. The
      // rectangle moves horizontally only.
      if (pressed != nullptr && !PressedOffset() && pressed->Visible() && pressed->Group() != nullptr &&
          pressed->Group()->InView)
        canvas_->InvertRect(Moved(pressed->TitleRect(false), -offset_x_, 0));
    }
    if (foot_h_ > 0) {
      PaintFooterSurface();
      // x starts again at 0 for the footer band.
      x = 0;
      for (int g = PaintInfo->FirstGroup; g <= PaintInfo->LastGroup; ++g) {
        TgpGroupInfo* group = columns->Groups(g);
        if (!group->InView) continue;
        PaintFooterCells(group, x, offset_x_);
        PaintGroupFooters(Grid, canvas_, offset_x_, offset_y_, group);
        x += group->TotalWidth;
      }
    }
  }
}

void TgpBaseDesigner::PaintTitleBackground() { FillWith(*canvas_, Rect(0, 0, width_, title_h_), TitleColor()); }

// Paints background, cell colours, cell focus and separators for window rows FirstRow to LastRow.
// y starts at the bottom of the titles and advances by one row height per row; a row without
// attributes is skipped but still takes its height.
void TgpBaseDesigner::PaintRows() {
  TgpColumns* columns = grid_->Columns();
  const int row_height = grid_->RowHeight();
  int y = title_h_;
  for (int r = info_->FirstRow; r <= info_->LastRow; ++r, y += row_height) {
    const TgpRowAttrs* row = info_->Rows(r);
    if (row == nullptr) continue;
    TColor row_color = row->Color;
    // An ultra-soft row softens its own colour, or the paint background when its colour is clNone.
    if (row->UltraSoft) row_color = SoftColor(row_color != clNone ? row_color : info_->Background);
    // The row fill spans the whole painted width; afterwards a cell is filled only where its
    // colour differs from this fill.
    if (row_color != clNone) FillWith(*canvas_, Rect(0, y, width_, y + row_height), row_color);
    for (int g = info_->FirstGroup; g <= info_->LastGroup; ++g) {
      TgpGroupInfo* group = columns->Groups(g);
      if (!group->InView) continue;
      for (int i = group->FirstColumn; i <= group->LastColumn; ++i) {
        TgpColumn* column = columns->Items(i);
        if (!column->Visible()) continue;
        // A column without cell attributes uses a default-constructed record.
        const TgpCellAttrs* cell = row->CellAttrs(i);
        TgpCellAttrs blank;
        if (cell == nullptr) cell = &blank;
        // Colour order: a filling cell with its own colour wins. Otherwise, when the row has no
        // colour, or the row does not fill and the column has cvoForeColorFill, the first set
        // colour among the cell's, the column's and (for a left-fixed column) FixedColor is taken,
        // softened in an ultra-soft row, with the row colour as fallback. In every other case the
        // row colour is used.
        TColor a = clNone;
        if (cell->Fill && cell->Color != clNone) {
          a = cell->Color;
        } else if (row_color == clNone ||
                   (!row->Fill && column->OptionsVisual().Contains(cvoForeColorFill))) {
          a = cell->Color;
          if (a == clNone) a = column->Color();
          if (a == clNone && column->Fixed() == cfLeft) a = FixedColor();
          if (a == clNone)
            a = row_color;
          else if (row->UltraSoft)
            a = SoftColor(a);
        } else {
          a = row_color;
        }
        // A cell's own ultra-soft flag softens the result once more, or softens the background
        // when no colour was found.
        if (cell->UltraSoft) a = SoftColor(a != clNone ? a : info_->Background);
        if (a != clNone && a != row_color)
          FillWith(*canvas_, Moved(column->CellRect(r, true, false), -offset_x_, -offset_y_), a);
        // Cell focus: frcPersistentCell frames the current cell in every case, while frcCell
        // frames it only when it holds the focus.
        if (cell->Current &&
            (FocusRectKind() == frcPersistentCell || (FocusRectKind() == frcCell && cell->Focused))) {
          const bool inclusive = CellSeparator() == clNone && RowSeparator() == clNone;
          TRect focus = Moved(column->CellRect(r, false, inclusive), -offset_x_, -offset_y_);
          canvas_->Brush().SetStyle(bsSolid);
          canvas_->Pen().SetColor(clHighlight);
          canvas_->Brush().SetStyle(bsClear);
          canvas_->Rectangle(focus.Left, focus.Top, focus.Right, focus.Bottom);
          // The grid's painter draws the focus rectangle, so it is pointed at this paint's canvas,
          // which may be the off-screen bitmap.
          grid_->Painter()->Canvas = canvas_;
          grid_->Painter()->DrawFocusRect(focus);
        }
      }
      // Separators are drawn per group after all of its cells, so no cell fill covers them. The
      // row separator colour goes over the cell separators only on the current row.
      if (CellSeparator() != clNone) DrawSeparators(group, 2, CellSeparator(), r);
      if (row->IsCurrent && RowSeparator() != clNone) DrawSeparators(group, 2, RowSeparator(), r);
    }
    // Row focus: frcPersistentRow frames the current row and frcRow the focused one. The frame
    // ends one horizontal line width above the next row. Horizontally, clip left 50 and a last
    // group at 300, 120 wide with line width 1, give -50 to 300 + 120 - 1 - 50 = 369.
    if ((row->IsCurrent && FocusRectKind() == frcPersistentRow) || (row->Focused && FocusRectKind() == frcRow)) {
      const TgpGroupInfo* last = columns->Groups(info_->LastGroup);
      const TRect focus = Rect(-info_->ClipRect.Left, y, last->ScreenX + last->TotalWidth - last->LineWidth -
                                                              info_->ClipRect.Left,
                               y + row_height - HorzLineWidth());
      grid_->Painter()->Canvas = canvas_;
      grid_->Painter()->DrawFocusRect(focus);
    }
  }
}

// For each visible column of the group, takes the band's rectangle (titles, the cells of Row, or
// footers) in canvas coordinates. It draws a line one pixel above it when LineNo is above 0 and
// one pixel left of it when LinePos is above 0, so the column at LineNo 0 and LinePos 0 gets no
// line.
void TgpBaseDesigner::DrawSeparators(TgpGroupInfo* Group, int Band, TColor Colour, int Row) {
  TgpColumns* columns = grid_->Columns();
  for (int i = Group->FirstColumn; i <= Group->LastColumn; ++i) {
    TgpColumn* column = columns->Items(i);
    if (!column->Visible()) continue;
    TRect r = Band == 1 ? column->TitleRect(false) : Band == 2 ? column->CellRect(Row, false, true)
                                                               : column->FooterRect(true, false);
    r = Moved(r, -offset_x_, -offset_y_);
    if (column->LineNo() > 0) HLine(*canvas_, r.Left, r.Right, r.Top - 1, Colour);
    if (column->LinePos() > 0) VLine(*canvas_, r.Left - 1, r.Top - 1, r.Bottom, Colour);
  }
}

// Fills the footer band across the painted width. Unless FlatFooter is set, it then frames the
// band raised: highlight on the left and top edges, shadow on the right and bottom, with the right
// edge one pixel inside the last group's end.
void TgpBaseDesigner::PaintFooterSurface() {
  FillWith(*canvas_, Rect(0, foot_top_, width_, foot_top_ + foot_h_), FooterSurfaceColor());
  if (FlatFooter()) return;
  const TgpGroupInfo* last = grid_->Columns()->Groups(info_->LastGroup);
  const int left = -info_->ClipRect.Left;
  const int right = last->ScreenX + last->TotalWidth - info_->ClipRect.Left - 1;
  const int bottom = foot_top_ + foot_h_ - 1;
  VLine(*canvas_, left, foot_top_, bottom + 1, clBtnHighlight);
  HLine(*canvas_, left, right + 1, foot_top_, clBtnHighlight);
  VLine(*canvas_, right, foot_top_, bottom + 1, clBtnShadow);
  HLine(*canvas_, left, right + 1, bottom, clBtnShadow);
}

// Draws nothing at this level; a derived designer overrides it to add title frames.
void TgpBaseDesigner::PaintTitleFrames(TgpGroupInfo* Group, int X, int OffsetX) {
  (void)Group, (void)X, (void)OffsetX;
}

// A column with neither a footer state nor footer text gets no cell, and the surface shows
// through. Any other column is filled with its footer attributes' colour, else FooterColor. It is
// then outlined with FooterLines in a flat footer, or given a sunken edge otherwise.
void TgpBaseDesigner::PaintFooterCells(TgpGroupInfo* Group, int X, int OffsetX) {
  (void)X, (void)OffsetX;
  TgpColumns* columns = grid_->Columns();
  for (int i = Group->FirstColumn; i <= Group->LastColumn; ++i) {
    TgpColumn* column = columns->Items(i);
    if (!column->Visible()) continue;
    if (column->FooterState() == fsNone && column->FooterText().empty()) continue;
    TRect r = Moved(column->FooterRect(true, false), -offset_x_, -offset_y_);
    const TColor color = column->FooterAttrs().Color() != clNone ? column->FooterAttrs().Color() : FooterColor();
    FillWith(*canvas_, r, color);
    if (FlatFooter()) {
      canvas_->Pen().SetColor(FooterLines());
      canvas_->Brush().SetStyle(bsClear);
      canvas_->Rectangle(r.Left, r.Top, r.Right, r.Bottom);
    } else {
      DrawEdge(*canvas_, r, BDR_SUNKENOUTER, BF_RECT);
    }
  }
}
