// The small painting routines: the black-and-white focus frame that leaves
// the canvas's colours as they were and takes itself off again, and the
// scroll bar height made odd for the look that asks for it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProxyStyle>

#include "grid/rs_rtm.h"
#include "toolkit/core/scope.h"
#include "toolkit/gfx/graphics.h"
#include "toolkit/ui/classic_look.h"
#include "toolkit/ui/controls.h"

namespace rtm_paint_routines_test {

// A desktop look whose scroll bars are a given number of pixels high.
class BarLook : public QProxyStyle {
 public:
  explicit BarLook(int extent) : QProxyStyle("Windows"), extent_(extent) {}
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    return metric == PM_ScrollBarExtent ? extent_ : QProxyStyle::pixelMetric(metric, option, widget);
  }

 private:
  int extent_;
};

TEST(PaintRoutines, ScrollBarSizeMakesAnEvenHeightOddWhenAsked) {
  const struct {
    int extent;
    int plain;
    int odd;
  } cases[] = {{16, 16, 15}, {23, 23, 23}, {18, 18, 17}};
  TScopeExit restore([] { ApplyClassicLook(); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extent);
    QApplication::setStyle(new BarLook(c.extent));
    EXPECT_EQ(ScrollBarSize(false), c.plain);
    EXPECT_EQ(ScrollBarSize(true), c.odd);
  }
}

// Every other pixel of the frame's edge turns to its opposite, the inside
// stays, the canvas keeps its colours, and a second frame takes the first off.
TEST(PaintRoutines, TheFocusFrameInvertsEveryOtherEdgePixelAndKeepsTheColours) {
  TBitmap bitmap;
  bitmap.SetSize(8, 6);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush().SetColor(clWhite);
  canvas.Brush().SetStyle(bsSolid);
  canvas.FillRect(Rect(0, 0, 8, 6));
  canvas.Brush().SetColor(clRed);
  canvas.Font().SetColor(clBlue);
  DrawFocusRectBW(canvas, Rect(1, 1, 7, 5));
  EXPECT_EQ(canvas.Brush().Color(), clRed);
  EXPECT_EQ(canvas.Font().Color(), clBlue);
  const struct {
    int x, y;
    TColor color;
  } pixels[] = {{1, 1, clBlack}, {2, 1, clWhite}, {3, 1, clBlack}, {1, 3, clBlack}, {6, 4, clBlack},
                {5, 4, clWhite}, {3, 3, clWhite}, {0, 0, clWhite}, {7, 5, clWhite}};
  for (const auto& p : pixels) EXPECT_EQ(ColorToRGB(canvas.Pixel(p.x, p.y)), ColorToRGB(p.color)) << p.x << "," << p.y;
  DrawFocusRectBW(canvas, Rect(1, 1, 7, 5));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(ColorToRGB(canvas.Pixel(x, y)), ColorToRGB(clWhite)) << x << "," << y;
}

}  // namespace rtm_paint_routines_test
