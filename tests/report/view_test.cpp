// Shared view geometry, fill, frame and band alignment; the band, sub-report,
// picture and line objects.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <cstdio>
#include <limits>
#include <string>

#include "report/fr_globals.h"
#include "report/fr_memo.h"
#include "report/fr_page.h"
#include "report/fr_utils.h"
#include "report/fr_views.h"
#include "tests/report/class_support.h"
#include "tests/report/view_support.h"
#include "tests/support/planted_pictures.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/binary.h"
#include "toolkit/gfx/jpeg.h"
#include "toolkit/gfx/metafile.h"

namespace view_test {

namespace {

using class_test::TestWork;

class ViewTest : public ::testing::Test {
 protected:
  // Each test gets its own work object, so host hooks set in one test do not carry into the next.
  TestWork work;
};

TEST_F(ViewTest, ScaledGeometryAndPaintRectangle) {
  struct Case {
    const char* what;
    double frame_width;
    uint16_t edges;
    double scale;
    int origin;
    int left, top, width, height, gap_x, gap_y;
    TRect paint;
  } cases[] = {
      // Halves round to even: a 1-pixel frame moves nothing.
      {"frame 1, all edges", 1, 15, 1.0, 0, 10, 20, 100, 50, 2, 1, Rect(10, 20, 111, 71)},
      {"frame 2 shifts the right edge left", 2, frbRight, 1.0, 0, 10, 20, 100, 50, 3, 1, Rect(10, 20, 110, 71)},
      {"frame 2, all edges", 2, 15, 1.0, 0, 10, 20, 100, 50, 3, 1, Rect(10, 20, 110, 70)},
      {"no edges", 3, 0, 1.0, 0, 10, 20, 100, 50, 4, 2, Rect(10, 20, 111, 71)},
      {"scale 2 with origin", 1, 0, 2.0, 5, 25, 45, 200, 100, 5, 2, Rect(25, 45, 226, 146)},
  };
  // Each case uses a fresh view, so only its own frame, edges, scale and origin shape the result.
  for (const Case& c : cases) {
    frRunningBuild().EngineMode = emPrinting;
    TfrMemoView v;
    v.SetBounds(10, 20, 100, 50);
    v.FrameWidth = c.frame_width;
    v.FrameTyp = c.edges;
    v.ScaleFactorX = v.ScaleFactorY = c.scale;
    v.OriginX = v.OriginY = c.origin;
    // With scale 2 and origin 5, Left becomes 10 × 2 + 5 = 25 and Top 20 × 2 + 5 = 45, and
    // PaintRect reaches one past the scaled right and bottom edges: 25 + 200 + 1 = 226.
    v.ApplyScale();
    EXPECT_EQ(v.Left, c.left) << c.what;
    EXPECT_EQ(v.Top, c.top) << c.what;
    EXPECT_EQ(v.Width, c.width) << c.what;
    EXPECT_EQ(v.Height, c.height) << c.what;
    EXPECT_EQ(v.GapX, c.gap_x) << c.what;
    EXPECT_EQ(v.GapY, c.gap_y) << c.what;
    EXPECT_EQ(v.PaintRect, c.paint) << c.what;
    // The unscaled bounds, gap and frame width come back after painting, whatever ApplyScale
    // changed.
    v.RestoreGeometry();
    EXPECT_EQ(v.Left, 10) << c.what;
    EXPECT_EQ(v.Width, 100) << c.what;
    EXPECT_EQ(v.GapX, 2) << c.what;
    EXPECT_EQ(v.FrameWidth, c.frame_width) << c.what;
  }
  // A designer draws at scale 1 whatever the view holds.
  frRunningBuild().EngineMode = emDesigning;
  TfrMemoView v;
  v.SetBounds(10, 20, 100, 50);
  v.ScaleFactorX = 3;
  v.ApplyScale();
  EXPECT_EQ(v.Width, 100);
}

// The fills and frame lines a view paints.
struct Painted {
  // Counts taken from the metafile records that one paint of fill and border writes.
  int fills = 0;
  int lines = 0;
  int outlines = 0;
  // The colour of the last fill seen; stays clNone when nothing was filled.
  TColor fill_color = clNone;
};
Painted Paint(TfrView& v) {
  TMetafile m;
  TMetafileCanvas canvas(m);
  v.Canvas = &canvas;
  // Painting is wrapped in ApplyScale and RestoreGeometry as the engine does, so the view's own
  // geometry is the same after each call and one view can be painted repeatedly.
  v.ApplyScale();
  v.PaintFill();
  v.PaintBorder();
  v.RestoreGeometry();
  Painted p;
  for (const TMetaRecord& r : m.Records()) {
    if (r.op == TMetaOp::FillRect) {
      ++p.fills;
      p.fill_color = r.brush_color;
    }
    if (r.op == TMetaOp::Line) ++p.lines;
    // Only rectangles drawn with a clear brush count as outlines, so a fill drawn as a rectangle
    // is not mistaken for a frame.
    if (r.op == TMetaOp::Rectangle && r.brush_style == bsClear) ++p.outlines;
  }
  return p;
}

TEST_F(ViewTest, FillNoneMeansNoPaintOnPaper) {
  TfrMemoView v;
  v.SetBounds(0, 0, 50, 20);
  frRunningBuild().EngineMode = emPrinting;
  // The default fill is none, and on paper none is not painted at all.
  EXPECT_EQ(Paint(v).fills, 0);
  // A designer shows the page's white, never the "none" value as a colour.
  frRunningBuild().EngineMode = emDesigning;
  const Painted designed = Paint(v);
  EXPECT_EQ(designed.fills, 1);
  EXPECT_EQ(designed.fill_color, clWhite);
  frRunningBuild().EngineMode = emPrinting;
  v.FillColor = 0x00FF00;
  v.FrameTyp = 15;
  const Painted filled = Paint(v);
  EXPECT_EQ(filled.fills, 1);
  EXPECT_EQ(filled.fill_color, 0x00FF00);
  // A whole plain frame is one outline; part of one, its lines.
  EXPECT_EQ(filled.lines, 0);
  EXPECT_EQ(filled.outlines, 1);
  v.FrameTyp = frbLeft | frbTop | frbRight;
  // Three of the four edges are drawn as three separate lines, not as one outline.
  EXPECT_EQ(Paint(v).lines, 3);
  EXPECT_EQ(Paint(v).outlines, 0);
  v.FrameTyp = 15;
  // The first of two passes paints neither.
  work.Context().PaintsSkipped = true;
  const Painted first = Paint(v);
  EXPECT_EQ(first.fills, 0);
  EXPECT_EQ(first.lines, 0);
}

// Fills, frames and corner marks of an object reaching the end of the
// coordinate range draw what of them lies on the canvas, without overflow.
TEST_F(ViewTest, AnObjectReachingTheEndOfTheRangeDrawsItsVisiblePart) {
  constexpr int kMax = std::numeric_limits<int>::max();
  const struct {
    const char* what;
    int mode;
    int left;
    uint16_t frame_style;
    TColor fill;
  } cases[] = {
      {"plain frame on paper", emPrinting, 5, frsSolid, clNone},
      {"double frame on paper", emPrinting, 5, frsDouble, clNone},
      {"dashed frame on paper", emPrinting, 5, frsDash, clNone},
      {"frame and corner marks in a designer", emDesigning, 5, frsSolid, clNone},
      {"fill from far left", emPrinting, -(1 << 30), frsSolid, clBlack},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frRunningBuild().EngineMode = c.mode;
    TBitmap bitmap;
    bitmap.SetSize(40, 40);
    bitmap.Canvas().Brush().SetColor(clWhite);
    bitmap.Canvas().FillRect(Rect(0, 0, 40, 40));
    TfrMemoView v;
    // Width and height of the int maximum, so the right and bottom edges lie far past the end of
    // the coordinate range.
    v.SetBounds(c.left, 5, kMax, kMax);
    // Only the frame cases get edges; the fill case has none, so every dark pixel there comes from
    // the fill.
    v.FrameTyp = c.fill == clNone ? 15 : 0;
    v.FrameStyle = c.frame_style;
    v.FrameColor = clBlack;
    v.FillColor = c.fill;
    v.Canvas = &bitmap.Canvas();
    v.ApplyScale();
    v.PaintFill();
    v.PaintBorder();
    v.RestoreGeometry();
    // Only the colour bits are compared, so whatever sits in the top byte of a pixel does not
    // matter.
    const auto dark = [&](int x, int y) { return (bitmap.Canvas().Pixel(x, y) & 0xFFFFFF) == 0; };
    if (c.fill == clNone) {
      // The top and left edges (a double frame's lines one pixel either
      // side); nothing inside.
      EXPECT_TRUE(dark(20, 4) || dark(20, 5));
      EXPECT_TRUE(dark(4, 20) || dark(5, 20));
      EXPECT_FALSE(dark(20, 20));
    } else {
      // The fill starts far to the left and covers the whole width, but begins at top 5, so a
      // point at y 2 stays white.
      EXPECT_TRUE(dark(2, 20));
      EXPECT_TRUE(dark(39, 39));
      EXPECT_FALSE(dark(20, 2));
    }
  }
}

TEST_F(ViewTest, FrameStylesDrawTheirLines) {
  frRunningBuild().EngineMode = emPrinting;
  TfrMemoView v;
  v.SetBounds(0, 0, 50, 20);
  v.FrameTyp = frbTop;
  // A 3-pixel width gives the dashed and double styles room for several strokes on the one top
  // edge.
  v.FrameWidth = 3;
  v.FrameStyle = frsDash;
  EXPECT_EQ(Paint(v).lines, 3);  // three parallel 1-pixel strokes
  v.FrameStyle = frsDouble;
  EXPECT_EQ(Paint(v).lines, 2);  // the outer lines; no fill, no middle line
  v.FillColor = 0x00FF00;
  EXPECT_EQ(Paint(v).lines, 3);  // outer, middle in the fill colour, outer
  v.FrameStyle = frsSolid;
  EXPECT_EQ(Paint(v).lines, 1);
}

TEST_F(ViewTest, BandAlignmentPlacesObjectsOnTheRow) {
  frRunningBuild().EngineMode = emPrinting;
  TfrMemoView left1, left2, right1, subject;
  left1.SetBounds(72, 10, 100, 20);
  left1.BandAlign = baLeft;
  left2.SetBounds(300, 10, 50, 20);
  left2.BandAlign = baLeft;
  right1.SetBounds(600, 10, 80, 20);
  right1.BandAlign = baRight;
  std::vector<TfrView*> page = {&left1, &left2, &right1, &subject};
  // The usable row runs from 72 to 733; the neighbours occupy 72–172 and 300–350 on the left and
  // 600–680 on the right, all in the row from top 10.
  work.host.OnPageLimits = [] { return std::optional<std::pair<int, int>>({72, 733}); };
  work.host.OnPageObjects = [&] { return page; };
  struct Case {
    const char* what;
    uint8_t align;
    int left, width;
    int expected_left, expected_width;
  } cases[] = {
      {"right without a neighbour", baRight, 650, 202, 531, 202},
      {"right before a right-aligned neighbour", baRight, 400, 100, 499, 100},
      {"left after the nearest left neighbour", baLeft, 250, 40, 172, 40},
      {"left without a neighbour", baLeft, 50, 40, 72, 40},
      {"centre", baCenter, 0, 101, 352, 101},
      {"width outside bands", baWidth, 0, 10, 72, 660},
      {"rest up to the right neighbour", baRest, 400, 10, 350, 250},
      {"none", baNone, 123, 10, 123, 10},
  };
  // Right alignment with no neighbour gives 733 − 202 = 531, before right1 it gives 600 − 100 − 1
  // = 499; centring 101 gives (72 + 733 − 101) / 2 = 352, and the rest case fills from 350 to 600.
  for (const Case& c : cases) {
    subject.SetBounds(c.left, 10, c.width, 20);
    subject.BandAlign = c.align;
    BeginDraw(subject, nullptr);
    EXPECT_EQ(subject.Left, c.expected_left) << c.what;
    EXPECT_EQ(subject.Width, c.expected_width) << c.what;
    // BeginDraw also makes the view the running build's current view.
    EXPECT_EQ(frRunningBuild().CurView, &subject);
  }
  // Another row has no neighbours.
  subject.SetBounds(400, 40, 100, 20);
  subject.BandAlign = baRight;
  BeginDraw(subject, nullptr);
  EXPECT_EQ(subject.Left, 633);
  // Without a current page nothing moves.
  work.host.OnPageLimits = nullptr;
  subject.SetBounds(650, 10, 202, 20);
  BeginDraw(subject, nullptr);
  EXPECT_EQ(subject.Left, 650);
}

// On a page being laid out (not printed) an object keeps to the band that
// holds its top-left corner: the top or the bottom of any band, the width of
// a cross band. The band is the first in page order holding the corner,
// edges included.
TEST_F(ViewTest, WhileLayingOutObjectsKeepToTheBandHoldingThem) {
  frRunningBuild().EngineMode = emDesigning;
  TfrBandView cross, title, overlapping;
  // The cross band spans x 200–320 over the whole height; the title spans y 50–110 and the master
  // band y 100–200, so the two overlap from 100 to 110.
  cross.SetBounds(200, 0, 120, 800);
  cross.FrameTyp = btCrossData;
  title.SetBounds(0, 50, 758, 60);
  title.FrameTyp = btReportTitle;
  overlapping.SetBounds(0, 100, 758, 100);
  overlapping.FrameTyp = btMasterData;
  TfrMemoView subject;
  std::vector<TfrView*> page = {&cross, &title, &overlapping, &subject};
  work.host.OnPageLimits = [] { return std::optional<std::pair<int, int>>({72, 733}); };
  work.host.OnPageObjects = [&] { return page; };
  struct Case {
    const char* what;
    uint8_t align;
    int left, top;
    const TfrView* parent;
    int expected_left, expected_top, expected_width;
  } cases[] = {
      {"width in a cross band", baWidth, 250, 300, &cross, 200, 300, 120},
      {"width in a cross band, on its right edge", baWidth, 320, 300, &cross, 200, 300, 120},
      {"width in another band", baWidth, 10, 70, &title, 72, 70, 661},
      {"width outside bands", baWidth, 10, 900, nullptr, 72, 900, 661},
      {"top of the band", baTop, 10, 70, &title, 10, 50, 40},
      {"bottom of the band", baBottom, 10, 70, &title, 10, 90, 40},
      {"bottom of the first band holding the corner", baBottom, 10, 105, &title, 10, 90, 40},
      {"bottom of the band below", baBottom, 10, 111, &overlapping, 10, 180, 40},
      {"top outside bands", baTop, 10, 900, nullptr, 10, 900, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    subject.SetBounds(c.left, c.top, 40, 20);
    subject.BandAlign = c.align;
    // The parent band is checked before BeginDraw, because the placement below depends on it.
    EXPECT_EQ(subject.FindParentBand(), c.parent);
    BeginDraw(subject, nullptr);
    EXPECT_EQ(subject.Left, c.expected_left);
    EXPECT_EQ(subject.Top, c.expected_top);
    // Bottom alignment in the title gives 50 + 60 − 20 = 90; at top 105 the title still comes
    // first, while at 111 only the master band holds the corner, giving 100 + 100 − 20 = 180.
    EXPECT_EQ(subject.Width, c.expected_width);
  }
  // While printing the printed band places them.
  frRunningBuild().EngineMode = emPrinting;
  subject.SetBounds(10, 70, 40, 20);
  subject.BandAlign = baBottom;
  BeginDraw(subject, nullptr);
  // While printing, the layout-time band alignment is not applied and the top stays at 70.
  EXPECT_EQ(subject.Top, 70);
}

TEST_F(ViewTest, ClipRegionsCoverTheFrame) {
  TfrMemoView v;
  v.SetBounds(10, 20, 100, 50);
  // Without a frame the region is the paint rectangle, one past the right and bottom edges.
  EXPECT_EQ(v.BuildClipRegion(false), Rect(10, 20, 111, 71));
  v.FrameTyp = 15;
  v.FrameWidth = 4;
  // A 4-pixel frame widens it by half its width on every side, 2 pixels; the true flag widens it
  // by a further 10 on each side.
  EXPECT_EQ(v.BuildClipRegion(false), Rect(8, 18, 113, 73));
  EXPECT_EQ(v.BuildClipRegion(true), Rect(-2, 8, 123, 83));
  TfrLineView line;
  line.SetBounds(10, 20, 0, 50);
  line.FrameWidth = 3;
  // A 3-pixel vertical line at x 10 clips from 9 to 12.
  EXPECT_EQ(line.BuildClipRegion(false), Rect(9, 20, 12, 71));
}

TEST_F(ViewTest, LinesTurnByTheirShape) {
  TfrLineView line;
  line.SetBounds(0, 0, 100, 5);
  TMetafile m;
  TMetafileCanvas canvas(m);
  // Drawing sets a line's shape: wider than tall becomes a horizontal line of height 0 on its top
  // edge, taller than wide a vertical line of width 0 on its left edge.
  line.DrawTo(&canvas);
  EXPECT_EQ(line.Height, 0);
  EXPECT_EQ(line.FrameTyp, frbTop);
  line.SetBounds(0, 0, 5, 100);
  line.DrawTo(&canvas);
  EXPECT_EQ(line.Width, 0);
  EXPECT_EQ(line.FrameTyp, frbLeft);
  EXPECT_EQ(line.CalcHeight(), 100);
  EXPECT_EQ(line.MinimumHeight(), 1);
  EXPECT_EQ(line.RemainingHeight(), 0);
}

TEST_F(ViewTest, BandRecordsCarryColumnsAndMaster) {
  TfrBandView band;
  band.Name = "Band3";
  band.FrameTyp = btMasterData;
  band.FormatText = "frDBDataSet1";
  TfrBandView back;
  // Written and read back into another band; the bytes written are kept for the older-record check
  // below.
  const std::string written = view_test::RecordRoundTrip(band, back);
  EXPECT_EQ(back.ChildBand, "");
  EXPECT_EQ(back.Columns, 1);
  EXPECT_EQ(back.ColumnWidth, 200);
  EXPECT_EQ(back.ColumnGap, 20);
  EXPECT_EQ(back.NewColumnAfter, 1);
  EXPECT_EQ(back.Master, "");
  EXPECT_EQ(back.FormatText, "frDBDataSet1");
  EXPECT_EQ(back.RecordMinor, 1);

  // A 2.0 record has no Master; written again it becomes 2.1 with one.
  std::string bytes = written;
  // The offset of the minor version byte in the written record; for the name Band3 it is 2 + 5 + 1
  // + 1 = 9.
  const size_t minor_at = 2 + band.Name.size() + 1 + 1;
  bytes[minor_at] = 0;
  // The last three bytes are the empty Master, which a 2.0 record does not have.
  bytes.resize(bytes.size() - 3);  // the empty Master
  TMemoryStream old;
  old.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  old.SetPosition(0);
  TfrBandView from_old;
  from_old.ReadRecord(old, 25);
  // The reader takes exactly the bytes of the shorter record, neither more nor fewer.
  EXPECT_EQ(old.Position(), old.Size());
  TMemoryStream again;
  from_old.WriteRecord(again);
  // Written again, the band has the 2.1 minor and the empty Master, byte for byte the same as the
  // first record.
  EXPECT_EQ(again.Bytes(), written);
}

TEST_F(ViewTest, BandPropertiesByType) {
  TfrBandView band;
  band.FrameTyp = btPageFooter;
  // The list of properties depends on the band's type, so it is filled after the type is set.
  band.FillPropertyList();
  EXPECT_NE(band.FindProperty("OnLastPage"), nullptr);
  EXPECT_EQ(band.FindProperty("ChildBand"), nullptr);
  EXPECT_NE(band.FindProperty("OnBeforePrint"), nullptr);
  EXPECT_EQ(band.FindProperty("Memo"), nullptr);
  band.PutProperty("FormNewPage", true);
  // FormNewPage is stored as the flBandNewPageAfter flag.
  EXPECT_TRUE(band.Flags & flBandNewPageAfter);
  EXPECT_TRUE(band.FetchProperty("OnFirstPage").AsBoolean());
  band.PutProperty("Condition", "[X]");
  EXPECT_EQ(band.FormatText, "[X]");
  // Condition is stored in FormatText, and property names match in any case.
  EXPECT_EQ(VarToStr(band.FetchProperty("CONDITION")), "[X]");
}

std::string SmallJpeg(int width, int height) {
  TBitmap bitmap;
  bitmap.SetSize(width, height);
  TJPEGImage jpeg;
  jpeg.Assign(bitmap);
  TMemoryStream out;
  jpeg.SaveToStream(out);
  // The JPEG encoding of a bitmap of the given size, used as picture data in the tests below.
  return std::string(out.Bytes());
}

TEST_F(ViewTest, PictureRecordsKeepTheirBytesAndEndPosition) {
  TfrPictureView pic;
  pic.Name = "Picture1";
  pic.SetPicture(pkJPEG, SmallJpeg(100, 50));
  pic.BlobType = btJPG;
  TMemoryStream out;
  out.WriteBuffer("xyz", 3);  // positions are absolute in the stream
  pic.WriteRecord(out);
  out.WriteBuffer("after", 5);
  out.SetPosition(3);
  TfrPictureView back;
  back.ReadRecord(out, 25);
  // Reading stops at the stored end position, just before "after", even though the record began 3
  // bytes into the stream.
  EXPECT_EQ(out.Position(), out.Size() - 5);
  EXPECT_EQ(back.PictureKind(), pkJPEG);
  EXPECT_EQ(back.PictureData(), pic.PictureData());
  EXPECT_EQ(back.BlobType, btJPG);
  EXPECT_EQ(back.PictureWidth(), 100);
  EXPECT_EQ(back.PictureHeight(), 50);

  // Kind 0 still carries the end position; reading goes on there.
  TfrPictureView empty, none_back;
  view_test::RecordRoundTrip(empty, none_back);
  EXPECT_EQ(none_back.PictureKind(), pkNone);
}

TEST_F(ViewTest, PictureEndPositionsOutsideTheStreamAreRefused) {
  TfrPictureView pic;
  pic.SetPicture(pkJPEG, SmallJpeg(4, 4));
  TMemoryStream out;
  pic.WriteRecord(out);
  const std::string good(out.Bytes());
  // The 4-byte end position written just before the picture bytes.
  const size_t end_at = good.size() - pic.PictureData().size() - 4;
  // Each value is outside the stream or points back at the field itself, and each must be refused
  // with the stream's read error.
  for (int64_t end : {int64_t{-1}, int64_t{0}, static_cast<int64_t>(end_at), static_cast<int64_t>(good.size() + 1),
                      int64_t{0x7FFFFFFF}}) {
    std::string bad = good;
    PutLE32(reinterpret_cast<unsigned char*>(bad.data() + end_at), static_cast<uint32_t>(end));
    TMemoryStream in;
    in.WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
    in.SetPosition(0);
    TfrPictureView back;
    EXPECT_THROW(back.ReadRecord(in, 25), EReadError) << end;
  }
}

TEST_F(ViewTest, PictureTargetRectangles) {
  frRunningBuild().EngineMode = emPrinting;
  TfrPictureView pic;
  pic.SetPicture(pkJPEG, SmallJpeg(100, 50));
  pic.SetBounds(0, 0, 200, 200);
  pic.FrameWidth = 0;
  struct Case {
    const char* what;
    uint16_t flags;
    TRect target;
  } cases[] = {
      // PaintRect reaches one pixel past the object's right and bottom.
      {"stretched keeping the aspect", flStretched | flPictRatio, Rect(0, 0, 201, 100)},
      {"stretched keeping the aspect, centred", flStretched | flPictRatio | flPictCenter, Rect(0, 50, 201, 150)},
      {"stretched", flStretched, Rect(0, 0, 201, 201)},
      {"as it is", 0, Rect(0, 0, 100, 50)},
      {"as it is, centred", flPictCenter, Rect(50, 75, 150, 125)},
  };
  for (const Case& c : cases) {
    // For a 100 × 50 picture in a 200 × 200 object, keeping the aspect gives 201 × 100, and
    // centring that gives (201 − 100) / 2 = 50 from the top.
    pic.Flags = c.flags;
    pic.ApplyScale();
    // Picture tests go through ApplyScale and RestoreGeometry too, because the target is taken
    // from the scaled paint rectangle.
    EXPECT_EQ(pic.TargetRect(), c.target) << c.what;
    pic.RestoreGeometry();
  }
  TMetafile m;
  TMetafileCanvas canvas(m);
  pic.Flags = flStretched | flPictRatio;
  pic.DrawTo(&canvas);
  ASSERT_FALSE(m.Records().empty());
  // The drawn image is the last record, sized to the target rectangle.
  EXPECT_EQ(m.Records().back().op, TMetaOp::Draw);
  EXPECT_EQ(m.Records().back().image_width, 201);
  EXPECT_EQ(m.Records().back().image_height, 100);
}

// A picture whose side is longer than the toolkit decodes draws as none and
// measures 0, as damaged picture data does; the longest side allowed shows.
TEST_F(ViewTest, PicturesWithASideBeyondTheLimitDrawAsNone) {
  for (const int side : {kMaxPictureSide, kMaxPictureSide + 1}) {
    SCOPED_TRACE(side);
    TBitmap bitmap;
    bitmap.SetSize(side, 3);
    TfrPictureView bmp, jpg;
    bmp.SetPicture(pkBitmap, bitmap.SaveToBytes());
    jpg.SetPicture(pkJPEG, SmallJpeg(3, side));
    // The longest allowed side is measured as it is; one pixel more measures 0.
    const bool fits = side <= kMaxPictureSide;
    EXPECT_EQ(bmp.PictureWidth(), fits ? side : 0);
    EXPECT_EQ(jpg.PictureHeight(), fits ? side : 0);
  }
}

// A report's picture read from a planted file of a hundred bytes whose
// header claims 20000 x 20000 pixels (every BMP header version and depth,
// every JPEG frame, icons whose own picture claims them): measured and drawn,
// it is none, and the gigabyte it claims is never set aside.
TEST_F(ViewTest, PlantedPicturesClaimingHugeSidesDrawAsNoneWithoutDecoding) {
  frRunningBuild().EngineMode = emPrinting;
  const std::string dir = testsupport::TempDir("planted_pictures");
  // 64 MiB, far less than decoding a 20000 × 20000 picture would need.
  constexpr long kDecodeKib = 64 * 1024;
  for (const auto& planted : planted_pictures::Pictures(20000, 20000, true)) {
    SCOPED_TRACE(planted.name);
    testsupport::WriteFile(dir + "/" + planted.name, planted.bytes);
    TfrPictureView pic;
    pic.LoadPictureFromFile(dir + "/" + planted.name);
    pic.SetBounds(0, 0, 40, 40);
    TMetafile m;
    TMetafileCanvas canvas(m);
    // Measuring and drawing run inside the memory probe, so the growth covers both.
    const long grown = testsupport::PeakGrowthKib([&] {
      // An icon's directory gives its sides without decoding; the rest have none.
      EXPECT_EQ(pic.PictureWidth(), planted.name.ends_with(".ico") ? 256 : 0);
      pic.DrawTo(&canvas);
    });
    EXPECT_LT(grown, kDecodeKib);
    // Not a single draw record is written for any planted picture.
    for (const TMetaRecord& r : m.Records()) EXPECT_NE(r.op, TMetaOp::Draw);
  }
}

// An icon is drawn, not only kept: its own pixels where it has them, the
// paper's white where it is transparent.
TEST_F(ViewTest, IconsAreDrawnWithTheirTransparentPartsWhite) {
  frRunningBuild().EngineMode = emPrinting;
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  // The left half of the icon is opaque red, the right half stays transparent.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) icon.setPixel(x, y, qRgb(255, 0, 0));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(icon.save(&buffer, "ICO"));
  TfrPictureView pic;
  pic.SetPicture(pkIcon, std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
  pic.SetBounds(0, 0, 40, 40);
  pic.Flags = 0;
  pic.FrameWidth = 0;
  TMetafile m;
  TMetafileCanvas canvas(m);
  pic.DrawTo(&canvas);
  ASSERT_FALSE(m.Records().empty());
  const TMetaRecord& drawn = m.Records().back();
  ASSERT_EQ(drawn.op, TMetaOp::Draw);
  ASSERT_EQ(drawn.image_width, 16);
  ASSERT_EQ(drawn.image_height, 16);
  // Pixel (2, 2) sits in the red half; pixel (12, 2) was transparent and must be drawn white.
  EXPECT_EQ(drawn.image[2 * 16 + 2] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(drawn.image[2 * 16 + 12] & 0xFFFFFF, 0xFFFFFFu);
}

// Scripts read a picture as a number and give that number to another
// picture, which takes a copy; 0 empties one, a number of no picture is refused.
TEST_F(ViewTest, PicturePropertyCopiesAnotherPicture) {
  TfrPictureView source, target;
  source.SetPicture(pkJPEG, SmallJpeg(8, 6));
  const Variant handle = source.FetchProperty("PICTURE");
  ASSERT_FALSE(handle.IsNull());
  // Each picture has its own number, so an empty target does not share the source's.
  EXPECT_NE(handle.AsInteger(), target.FetchProperty("Picture").AsInteger());
  target.PutProperty("Picture", handle);
  EXPECT_EQ(target.PictureKind(), pkJPEG);
  EXPECT_EQ(target.PictureData(), source.PictureData());
  EXPECT_EQ(target.PictureWidth(), 8);
  target.PutProperty("PICTURE", 0);
  EXPECT_EQ(target.PictureKind(), pkNone);
  int gone = 0;
  {
    TfrPictureView freed;
    // The number of a picture that is destroyed when this block ends.
    gone = freed.FetchProperty("PICTURE").AsInteger();
  }
  EXPECT_THROW(target.PutProperty("PICTURE", gone), Exception);
  // The refused assignment leaves the source picture as it was.
  EXPECT_EQ(source.PictureKind(), pkJPEG);
}

TEST_F(ViewTest, LoadFromFileTakesPicturesAndEmptiesOnMissingFiles) {
  const std::string path = testsupport::TempDir("view_test") + "/picture.jpg";
  testsupport::WriteFile(path, SmallJpeg(8, 6));
  TfrPictureView pic;
  // The argument is an expression, so the path is passed as a quoted string.
  pic.InvokeMethod("LoadFromFile", "'" + path + "'", Null(), Null());
  EXPECT_EQ(pic.PictureKind(), pkJPEG);
  EXPECT_EQ(pic.PictureWidth(), 8);
  // Method names match in any case; a missing file empties the picture instead of keeping the last
  // one.
  pic.InvokeMethod("LOADFROMFILE", "'" + path + ".missing'", Null(), Null());
  EXPECT_EQ(pic.PictureKind(), pkNone);
}

TEST_F(ViewTest, FactoryMakesEveryStandardKind) {
  // Registers the standard kinds so the factory can make them by type code.
  RegisterStandardViews();
  struct Case {
    int code;
    const char* class_name;
    const char* prefix;
  } cases[] = {{gtMemo, "TfrMemoView", "Memo"},
               {gtPicture, "TfrPictureView", "Picture"},
               {gtBand, "TfrBandView", "Band"},
               {gtSubReport, "TfrSubReportView", "SubReport"},
               {gtLine, "TfrLineView", "Line"}};
  for (const Case& c : cases) {
    std::unique_ptr<TfrView> v = CreateViewByType(c.code, "");
    ASSERT_NE(v, nullptr) << c.code;
    EXPECT_STREQ(v->ClassName(), c.class_name);
    EXPECT_EQ(v->TypeCode, c.code);
    EXPECT_EQ(v->NamePrefix, c.prefix);
  }
  TfrSubReportView sub;
  sub.SubPage = 3;
  TfrSubReportView back;
  // The sub-report's page number survives a record round trip.
  view_test::RecordRoundTrip(sub, back);
  EXPECT_EQ(back.SubPage, 3);
}

TEST_F(ViewTest, ExpandVariablesLeavesLiteralsAndValues) {
  TfrMemoView v;
  // The hook's result is not expanded again: A becomes "[B]" and stays that way.
  work.host.OnExpandValue = [](TfrView&, const AnsiString& inner) -> AnsiString {
    return inner == "A" ? "[B]" : "<" + inner + ">";
  };
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"no brackets", "no brackets"},
      {"[A] and [C]", "[B] and <C>"},
      {"[x[y]z]", "<x[y]z>"},
      {"['a]b']", "<'a]b'>"},
      {"", ""},
  };
  for (const Case& c : cases) {
    AnsiString text = c.text;
    ExpandVariables(v, text);
    EXPECT_EQ(text, c.expanded) << c.text;
  }
}

}  // namespace

namespace {

TEST_F(ViewTest, PrintedLinesAreAlignedAndTagsExpanded) {
  RegisterStandardViews();
  frRunningBuild().EngineMode = emPrinting;
  work.host.OnPageLimits = [] { return std::optional<std::pair<int, int>>({72, 733}); };
  work.host.OnExpandValue = [](TfrView&, const AnsiString& inner) -> AnsiString { return "<" + inner + ">"; };
  TfrLineView line;
  line.RecordMode = rmPrepared;
  line.SetBounds(500, 0, 100, 0);
  // Right alignment on a row from 72 to 733 places the 100-wide line at 733 − 100 = 633.
  line.BandAlign = baRight;
  line.Tag = "[T]";
  TMemoryStream page;
  // The printed copy starts with its type byte, then its record, aligned and with its tag
  // expanded.
  line.PrintToPage(page);
  page.SetPosition(0);
  ASSERT_EQ(ReadByte(page), gtLine);
  TfrLineView printed;
  printed.RecordMode = rmPrepared;
  printed.ReadRecord(page, 25);
  EXPECT_EQ(printed.Left, 633);
  EXPECT_EQ(printed.Tag, "<T>");
  EXPECT_EQ(line.Tag, "[T]");  // the template keeps its brackets
}

}  // namespace

namespace {

// Every cut of a record ends in the stream's read error, never in a crash or
// an object read from bytes that are not there.
TEST_F(ViewTest, CutRecordsRaiseTheReadError) {
  TfrMemoView memo;
  memo.Memo.Add("line");
  memo.HighlightCondition = "[X]";
  TfrBandView band;
  band.ChildBand = "Child1";
  TfrPictureView picture;
  picture.SetPicture(pkJPEG, SmallJpeg(2, 2));
  TfrLineView line;
  TfrSubReportView sub;
  std::vector<std::pair<TfrView*, std::function<std::unique_ptr<TfrView>()>>> kinds = {
      {&memo, [] { return std::make_unique<TfrMemoView>(); }},
      {&band, [] { return std::make_unique<TfrBandView>(); }},
      {&picture, [] { return std::make_unique<TfrPictureView>(); }},
      {&line, [] { return std::make_unique<TfrLineView>(); }},
      {&sub, [] { return std::make_unique<TfrSubReportView>(); }},
  };
  for (auto& [view, make] : kinds) {
    TMemoryStream whole;
    view->WriteRecord(whole);
    const std::string bytes(whole.Bytes());
    // Every length shorter than the whole record is tried, from 0 bytes upward.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      TMemoryStream in;
      in.WriteBuffer(bytes.data(), static_cast<int64_t>(cut));
      in.SetPosition(0);
      std::unique_ptr<TfrView> back = make();
      // A new view for each cut, so nothing read from an earlier cut carries over.
      EXPECT_THROW(back->ReadRecord(in, 25), EReadError) << view->ClassName() << " cut at " << cut;
    }
  }
}

}  // namespace

namespace {

TEST_F(ViewTest, AlignmentFollowsTheEnginesCurrentPage) {
  frRunningBuild().EngineMode = emPrinting;
  TfrPage page(kDefaultPaperSize, 0, 0, kPageDefaultBin, 0);
  page.LeftMargin = 72;
  // The right margin is chosen so the row ends at 733, the same limits the hook gives the other
  // tests.
  page.RightMargin = page.Metrics.PageWidth - 733;
  auto* left = new TfrMemoView;
  left->SetBounds(300, 10, 50, 20);
  left->BandAlign = baLeft;
  auto* subject = new TfrMemoView;
  subject->SetBounds(650, 10, 202, 20);
  subject->BandAlign = baRight;
  page.Objects.emplace_back(left);
  page.Objects.emplace_back(subject);
  frRunningBuild().CurPage = &page;
  // The limits and neighbours come from the current page: 733 − 202 = 531.
  BeginDraw(*subject, nullptr);
  EXPECT_EQ(subject->Left, 531);
  // Left of 300 has no left neighbour, since the subject now stands at 531, so it moves to 72.
  BeginDraw(*left, nullptr);
  EXPECT_EQ(left->Left, 72);
  subject->BandAlign = baLeft;
  subject->Left = 400;
  BeginDraw(*subject, nullptr);
  EXPECT_EQ(subject->Left, 122);  // right after its neighbour, now at 72
  // Cleared so later tests do not align against this page.
  frRunningBuild().CurPage = nullptr;
}

}  // namespace

namespace {

TEST_F(ViewTest, PicturesNameTheBlobFormatsForExpressions) {
  // The btWMF name is removed first, so the check below shows that building a picture view puts it
  // back.
  frGlobals().NamedConstants.DeleteVariableAt(frGlobals().NamedConstants.IndexOfVariable("btWMF"));
  TfrPictureView picture;
  EXPECT_EQ(frGlobals().NamedConstants.FetchVariable("btJPG").AsInteger(), 1);
  EXPECT_EQ(frGlobals().NamedConstants.FetchVariable("btWMF").AsInteger(), 3);
}

}  // namespace

namespace {

TEST_F(ViewTest, GeometryAtTheEndsOfItsRangeDoesNotOverflow) {
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  frRunningBuild().EngineMode = emPrinting;
  TfrMemoView v;
  v.SetBounds(kMax, kMin, kMax, kMax);
  v.FrameTyp = 15;
  v.FrameWidth = 4;
  v.ScaleFactorX = v.ScaleFactorY = 2.0;
  // Scale 2 and an origin at the int maximum push every scaled coordinate past the range.
  v.OriginX = v.OriginY = kMax;
  v.ApplyScale();
  EXPECT_EQ(v.Left, kMax);
  EXPECT_EQ(v.PaintRect.Right, kMax - 4 + 1);  // held at the end, then the frame's half taken off
  EXPECT_LE(v.PaintRect.Top, v.PaintRect.Bottom);
  v.RestoreGeometry();
  EXPECT_EQ(v.Left, kMax);
  const TRect clip = v.BuildClipRegion(true);
  EXPECT_EQ(clip.Right, kMax);
  // The widened clip region is held at the ends of the range instead of wrapping.
  EXPECT_EQ(clip.Top, kMin);

  TfrMemoView neighbour;
  // The neighbour's right end, kMax − 1 + kMax, lies past the range.
  neighbour.SetBounds(kMax - 1, 0, kMax, 10);
  neighbour.BandAlign = baLeft;
  v.SetBounds(kMax, 0, 10, 10);
  v.BandAlign = baLeft;
  work.host.OnPageLimits = [] { return std::optional<std::pair<int, int>>({0, 100}); };
  work.host.OnPageObjects = [&] { return std::vector<TfrView*>{&neighbour, &v}; };
  BeginDraw(v, nullptr);
  // Aligning after that neighbour leaves the view at the end of the range.
  EXPECT_EQ(v.Left, kMax);
}

}  // namespace

}  // namespace view_test
