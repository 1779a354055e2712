// The lite and the standard designer: what a paint covers (the clip, through
// one bitmap of its size), sort marks, the selection of an unfocused grid,
// strips, footers with their states, lines, metrics and options.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "grid/rs_std.h"
#include "grid/rs_std_designer.h"
#include "tests/grid/grid_support.h"
#include "toolkit/gfx/metafile.h"

namespace designer_paint_test {

using grid_support::MemGrid;

// Paints the given parts of the grid through its designer onto a recording,
// with the clip and rows the grid's paint handler would have worked out.
TMetafile Record(TDBGridPro& grid, const TRect& clip, int parts, int first_row, int last_row, bool offscreen,
                 int last_group = -1) {
  // The grid's own paint info is filled in as its paint handler would, so the designer paints
  // exactly as in a real paint, but onto a canvas that records each operation.
  TMetafile metafile;
  TMetafileCanvas canvas(metafile);
  TgpPaintInfo& info = *grid.PaintInfo();
  info.Canvas = &canvas;
  info.ClipRect = clip;
  info.Parts = parts;
  info.Background = grid.Color();
  info.FirstGroup = 0;
  // A negative last_group means every group: with three groups LastGroup becomes 2.
  info.LastGroup = last_group >= 0 ? last_group : grid.Columns()->GroupCount() - 1;
  info.FirstRow = first_row;
  info.LastRow = last_row;
  info.OffScreen = offscreen;
  // Preparing row attributes and painting rows may change the data link's active row, so it is
  // saved first and restored after the paint to leave the grid's current row as before.
  const int saved = grid.DataLink()->QueryActiveRow();
  if (parts & TgpPaintInfo::kRows) grid.PrepareRowAttrs(first_row, last_row);
  grid.EffectiveDesigner()->Paint(&grid, &info);
  grid.DataLink()->ChangeActiveRow(saved);
  // The paint info belongs to the grid and outlives this call, so it must not keep pointing at the
  // local canvas destroyed on return.
  info.Canvas = nullptr;
  return metafile;
}

// The text runs are kept in recorded order, so tests can compare them to an ordered list.
std::vector<std::string> Texts(const TMetafile& m) {
  std::vector<std::string> out;
  for (const TMetaTextRun& run : m.TextRuns()) out.push_back(run.text);
  return out;
}

// The colour of a grabbed pixel as a TColor.
TColor At(const QImage& image, int x, int y) {
  // TColor keeps red in the low byte, then green, then blue: a pure red pixel, QRgb 0xFF0000,
  // becomes the TColor 0x0000FF.
  const QRgb p = image.pixel(x, y);
  return static_cast<TColor>(qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16));
}

// ColorToRGB turns a system colour such as clWindow into plain RGB, so it compares with the
// grabbed pixels that At returns.
TColor Rgb(TColor c) { return static_cast<TColor>(ColorToRGB(c)); }

TEST(Designers, AGridWithoutADesignerPaintsThroughTheSharedStandardOne) {
  MemGrid g(3);
  EXPECT_NE(dynamic_cast<TStandardDesigner*>(g.grid->EffectiveDesigner()), nullptr);
  EXPECT_EQ(g.grid->EffectiveDesigner(), DefaultGridDesigner());
}

TEST(Designers, APaintCoversTheClipOnlyThroughOneBitmapOfItsSize) {
  // Each designer kind is attached from a unique_ptr and detached at the end of its pass, before
  // the pointer destroys it.
  for (bool lite : {true, false}) {
    SCOPED_TRACE(lite);
    MemGrid g(20, 300, 300);
    std::unique_ptr<TgpDesigner> designer;
    if (lite)
      designer = std::make_unique<TLiteDesigner>(nullptr);
    else
      designer = std::make_unique<TStandardDesigner>(nullptr);
    g.grid->SetDesigner(designer.get());
    const int band = g.grid->TitleBand(), height = g.grid->RowHeight();
    // Rows 2 to 4 of the first group.
    const int first_width = g.grid->Columns()->Groups(0)->TotalWidth;
    // The clip covers rows 2 to 4 of the first group: with a title band of 20 and rows of 18 it
    // runs from 56 to 110, three rows high.
    const TRect clip = Rect(0, band + 2 * height, first_width, band + 5 * height);
    // Off screen, the whole paint should reach the recording as a single Draw of an image the
    // clip's size, placed at the clip's top left.
    const TMetafile bitmap = Record(*g.grid, clip, TgpPaintInfo::kRows, 2, 4, true, 0);
    ASSERT_EQ(bitmap.Records().size(), 1u);
    const TMetaRecord& draw = bitmap.Records()[0];
    EXPECT_EQ(draw.op, TMetaOp::Draw);
    EXPECT_EQ(draw.rect.Left, clip.Left);
    EXPECT_EQ(draw.rect.Top, clip.Top);
    EXPECT_EQ(draw.image_width, clip.Width());
    EXPECT_EQ(draw.image_height, clip.Height());
    // Drawn straight, the same paint holds those rows' texts and no title.
    const TMetafile direct = Record(*g.grid, clip, TgpPaintInfo::kRows, 2, 4, false, 0);
    // The direct paint must hold just the texts of rows 2 to 4 and nothing from the title band
    // outside the clip.
    EXPECT_EQ(Texts(direct), (std::vector<std::string>{"3", "4", "5"}));
    // Each text's top lies between 0 and the clip height, so the rows are drawn relative to the
    // clip's origin rather than at their grid positions.
    for (const TMetaRecord& r : direct.Records()) {
      if (r.op != TMetaOp::TextOut) continue;
      EXPECT_GE(r.rect.Top, 0);
      EXPECT_LT(r.rect.Top, clip.Height());
    }
    g.grid->SetDesigner(nullptr);
  }
}

TEST(Designers, ASortedTitleShowsItsSortMarkAtTheRight) {
  MemGrid g(5, 300, 200);
  TStandardDesigner designer(nullptr);
  g.grid->SetDesigner(&designer);
  TgpColumn* n = g.grid->Columns()->Items(0);
  const TRect clip = Rect(0, 0, 200, g.grid->TitleBand());
  // Only the title band is recorded, and only its Draw records are kept, since the sort mark is
  // the only image the titles draw here.
  auto marks = [&] {
    std::vector<TMetaRecord> out;
    const TMetafile painted = Record(*g.grid, clip, TgpPaintInfo::kTitles, -1, -1, false);
    for (const TMetaRecord& r : painted.Records())
      if (r.op == TMetaOp::Draw) out.push_back(r);
    return out;
  };
  EXPECT_TRUE(marks().empty());
  n->SetTitleState(tsSortedUp);
  const std::vector<TMetaRecord> up = marks();
  ASSERT_EQ(up.size(), 1u);
  const TRect title = n->TitleRect(false);
  // The mark sits flush against the title's right edge, inset by the designer's right title
  // margin.
  EXPECT_EQ(up[0].rect.Left + up[0].image_width, title.Right - designer.TitleMarginsRef().RightMargin());
  EXPECT_GE(up[0].rect.Top, title.Top);
  EXPECT_LE(up[0].rect.Top + up[0].image_height, title.Bottom);
  n->SetTitleState(tsSortedDown);
  const std::vector<TMetaRecord> down = marks();
  ASSERT_EQ(down.size(), 1u);
  // Sorting down must draw a different image than sorting up.
  EXPECT_NE(down[0].image, up[0].image);
  g.grid->SetDesigner(nullptr);
}

TEST(Designers, AnUnfocusedGridPaintsItsSelectionAsHiddenOrShown) {
  struct Case {
    const char* what;
    bool hide_selection;
    TColor expected;
  };
  // A grid hiding its selection paints the selected row in the hidden-selection colour; one
  // showing it keeps the selected-row colour.
  const Case cases[] = {{"hiding", true, clLime}, {"showing", false, clRed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemGrid g(10, 300, 200);
    TLiteDesigner designer(nullptr);
    designer.SetSelectedRowFill(true);
    designer.SetSelectedRow(clRed);
    designer.SetSelectedCell(clRed);
    designer.SetHiddenSelection(clLime);
    g.grid->SetDesigner(&designer);
    // DoExit leaves the grid unfocused, which is the state this test is about.
    g.grid->DoExit();
    g.grid->SetHideSelection(c.hide_selection);
    // The dataset moves two records on, to the row whose cells are checked; row 1 is the
    // unselected row used for comparison.
    g.ds.Skip(2);
    const QImage image = g.grid->Widget()->grab().toImage();
    for (int i = 0; i < 2; ++i) {
      const TRect cell = g.grid->Columns()->Items(i)->CellRect(2, false, false);
      // Sampling two pixels inside the cell keeps the check clear of the cell's lines.
      EXPECT_EQ(At(image, cell.Left + 2, cell.Top + 2), Rgb(c.expected)) << i;
      const TRect other = g.grid->Columns()->Items(i)->CellRect(1, false, false);
      EXPECT_EQ(At(image, other.Left + 2, other.Top + 2), Rgb(clWindow)) << i;
    }
    g.grid->SetDesigner(nullptr);
  }
}

TEST(Designers, StripsColourTheirRowsUnderTheLines) {
  MemGrid g(10, 300, 200);
  TLiteDesigner designer(nullptr);
  designer.SetSelectedCellFill(false);
  g.grid->SetDesigner(&designer);
  // With a strip step of 2 the handler colours strip number 2, which the checks below expect on
  // every odd row: rows 1, 3 and 5 turn aqua, while rows 0, 2 and 4 stay window-coloured.
  g.grid->SetStripStep(2);
  g.grid->OnGetRowAttrs = [](TComponent*, TgpRowAttrs* row) {
    if (row->StripNo == 2) row->Color = clAqua;
  };
  const QImage image = g.grid->Widget()->grab().toImage();
  TgpColumn* p = g.grid->Columns()->Items(1);
  for (int r = 0; r < 6; ++r) {
    const TRect cell = p->CellRect(r, false, false);
    EXPECT_EQ(At(image, cell.Left + 2, cell.Top + 2), Rgb(r % 2 == 1 ? clAqua : clWindow)) << r;
    // The row's line is drawn over its strip.
    const TRect whole = p->CellRect(r, true, false);
    // The rectangle with lines included ends on the row's horizontal line, whose silver must win
    // over the strip colour.
    EXPECT_EQ(At(image, whole.Left + 2, whole.Bottom - 1), Rgb(clSilver)) << r;
  }
  g.grid->OnGetRowAttrs = nullptr;
  g.grid->SetDesigner(nullptr);
}

TEST(Designers, FootersShowTheirStatesTextsAndColours) {
  MemGrid g(5, 300, 200);
  TStandardDesigner designer(nullptr);
  g.grid->SetDesigner(&designer);
  g.grid->SetShowFooters(true);
  TgpColumn* n = g.grid->Columns()->Items(0);
  TgpColumn* p = g.grid->Columns()->Items(1);
  n->SetFooterState(fsSum);
  n->SetFooterText("15");
  p->SetFooterState(fsCount);
  p->SetFooterText("5");
  p->FooterAttrs().SetColor(clYellow);
  const TRect footer = n->FooterRect(true, false);
  // The clip reaches from the designer's footer top above the footer cells down to the bottom of
  // the client area, so it holds the whole footer band.
  const TRect clip = Rect(0, footer.Top - designer.FooterTop(), 300, g.grid->ClientHeight());
  auto paint = [&] { return Record(*g.grid, clip, TgpPaintInfo::kFooters, -1, -1, false); };
  // The sum footer carries its "SUM=" marker, and the count footer shows its text alone.
  EXPECT_EQ(Texts(paint()), (std::vector<std::string>{"SUM=15", "5"}));
  // The column's footer colour fills its cell; the others take FooterColor.
  bool yellow = false;
  const TMetafile painted = paint();
  for (const TMetaRecord& r : painted.Records())
    if (r.op == TMetaOp::FillRect && r.brush_color == clYellow) yellow = true;
  EXPECT_TRUE(yellow);
  // The no-footer-marker option drops the marker and leaves the bare text.
  n->SetOptionsVisual(n->OptionsVisual() + TgpColumnVisualOptions{cvoNoFooterMarker});
  EXPECT_EQ(Texts(paint()), (std::vector<std::string>{"15", "5"}));
  // A column with no footer state paints no footer text at all.
  n->SetFooterState(fsNone);
  EXPECT_EQ(Texts(paint()), (std::vector<std::string>{"5"}));
  g.grid->SetDesigner(nullptr);
}

TEST(Designers, TheStandardDesignerDrawsDoubleColumnLinesWithAMarginLine) {
  MemGrid g(10, 300, 200);
  TStandardDesigner designer(nullptr);
  designer.SetMarginLines(clLime);
  g.grid->SetDesigner(&designer);
  const QImage image = g.grid->Widget()->grab().toImage();
  const TgpGroupInfo* group = g.grid->Columns()->Groups(0);
  const int right = group->Left + group->TotalWidth;
  // The sampled heights fall in the first row, in the fourth row and in the title band, so the
  // line is checked over its whole run.
  for (int y : {g.grid->TitleBand() + 2, g.grid->TitleBand() + 3 * g.grid->RowHeight() + 2, 3}) {
    // From the group's right edge inward the column line is black, then the margin colour, then
    // black: three pixels, the standard designer's vertical line width.
    EXPECT_EQ(At(image, right - 1, y), Rgb(clBlack)) << y;
    EXPECT_EQ(At(image, right - 2, y), Rgb(clLime)) << y;
    EXPECT_EQ(At(image, right - 3, y), Rgb(clBlack)) << y;
  }
  // The title band ends in two black lines around a margin line.
  const int band = g.grid->TitleHeight();
  EXPECT_EQ(At(image, 5, band - 1), Rgb(clBlack));
  EXPECT_EQ(At(image, 5, band - 2), Rgb(clLime));
  EXPECT_EQ(At(image, 5, band - 3), Rgb(clBlack));
  // Without margin lines the middle pixel shows the background instead of lime.
  designer.SetOptions(designer.Options() - TStdDsgnOptions{dgMarginLines});
  const QImage plain = g.grid->Widget()->grab().toImage();
  EXPECT_EQ(At(plain, right - 2, g.grid->TitleBand() + 2), Rgb(clWindow));
  g.grid->SetDesigner(nullptr);
}

TEST(Designers, MetricsFollowTheLinesAndOptions) {
  MemGrid g(5);
  TLiteDesigner lite(nullptr);
  g.grid->SetDesigner(&lite);
  int top = -1, bottom = -1;
  lite.TitlePair(top, bottom);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 1);
  EXPECT_EQ(lite.VertLineWidth(), 1);
  EXPECT_EQ(lite.HorzLineWidth(), 1);
  EXPECT_TRUE(lite.ScrollByBlit());
  const int lined = g.grid->RowHeight();
  lite.SetHorizLines(clNone);
  EXPECT_EQ(lite.HorzLineWidth(), 0);
  // Row height includes the horizontal line, so removing the line shortens each row by its width
  // of 1.
  EXPECT_EQ(g.grid->RowHeight(), lined - 1);
  lite.SetHorizLines(clSilver);
  // Hiding lines zeroes both widths even with a horizontal colour set again, so the row stays a
  // pixel shorter.
  lite.SetShowLines(false);
  EXPECT_EQ(lite.VertLineWidth(), 0);
  EXPECT_EQ(lite.HorzLineWidth(), 0);
  EXPECT_EQ(g.grid->RowHeight(), lined - 1);
  lite.SetTitleStyle(ltsNon3D);
  EXPECT_FALSE(lite.PressedOffset());

  TStandardDesigner standard(nullptr);
  g.grid->SetDesigner(&standard);
  EXPECT_EQ(standard.VertLineWidth(), 3);
  EXPECT_EQ(standard.HorzLineWidth(), 1);
  standard.TitlePair(top, bottom);
  EXPECT_EQ(bottom, 3);
  EXPECT_TRUE(standard.ScrollByBlit());
  EXPECT_FALSE(standard.FlatFooter());
  const int rows = g.grid->RowHeight();
  // This set has no horizontal lines, so the horizontal line width drops to 0 and rows shrink by
  // one pixel.
  standard.SetOptions(TStdDsgnOptions{dg3DTitle, dgBoundLines});
  // Without horizontal lines the background option always comes along.
  EXPECT_TRUE(standard.Options().Contains(dgHorizBackground));
  EXPECT_TRUE(standard.FlatFooter());
  EXPECT_EQ(standard.HorzLineWidth(), 0);
  EXPECT_EQ(g.grid->RowHeight(), rows - 1);
  // Bound lines without row lines to carry them: no blit.
  EXPECT_FALSE(standard.ScrollByBlit());
  // Without bound lines, scrolling by blit is allowed again.
  standard.SetOptions(TStdDsgnOptions{dg3DFooter});
  EXPECT_TRUE(standard.ScrollByBlit());
  EXPECT_FALSE(standard.PressedOffset());
  g.grid->SetDesigner(nullptr);
}

TEST(Designers, AssigningCopiesEverySettingOfTheSameClass) {
  TLiteDesigner a(nullptr), b(nullptr);
  a.SetTitleStyle(ltsFlat);
  a.SetShowLastLine(false);
  a.SetVertLines(clRed);
  a.SetSelectedRowFill(true);
  a.TitleFont()->SetName("Arial");
  b.Assign(&a);
  EXPECT_EQ(b.TitleStyle(), ltsFlat);
  EXPECT_FALSE(b.ShowLastLine());
  EXPECT_EQ(b.VertLines(), clRed);
  EXPECT_TRUE(b.SelectedRowFill());
  // Assign must give b a title font of its own, carrying a's font name.
  ASSERT_NE(b.TitleFontIfAny(), nullptr);
  EXPECT_EQ(b.TitleFontIfAny()->Name(), "Arial");
  TStandardDesigner s(nullptr), t(nullptr);
  s.SetOptions(TStdDsgnOptions{dgHorizLines});
  s.SetMarginLines(clBlue);
  t.Assign(&s);
  EXPECT_EQ(t.Options(), (TStdDsgnOptions{dgHorizLines}));
  EXPECT_EQ(t.MarginLines(), clBlue);
  // As in the option sets above, a set without dg3DFooter gives a flat footer, here on the copy.
  EXPECT_TRUE(t.FlatFooter());
}

}  // namespace designer_paint_test
