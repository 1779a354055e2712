#include "toolkit/gfx/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include "tests/support/planted_pictures.h"
#include "tests/support/small_disk.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/text.h"
#include "toolkit/gfx/jpeg.h"
#include "toolkit/gfx/metafile.h"

namespace graphics_test {

// Fonts and painters need the GUI library's application object.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_gfx";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QGuiApplication* app_ = nullptr;
};
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

TEST(SystemColours, ResolveThroughTheClassicTableAndLeaveRgbAlone) {
  const struct {
    TColor color;
    TColor rgb;
  } cases[] = {
      {clBtnFace, RGB(212, 208, 200)},     {clBtnShadow, RGB(128, 128, 128)}, {clWindow, RGB(255, 255, 255)},
      {clWindowText, RGB(0, 0, 0)},        {clHighlight, RGB(10, 36, 106)},   {clHighlightText, RGB(255, 255, 255)},
      {clInfoBk, RGB(255, 255, 225)},      {cl3DDkShadow, RGB(64, 64, 64)},   {clBtnHighlight, RGB(255, 255, 255)},
      {clRed, clRed},                      {clMoneyGreen, clMoneyGreen},      {RGB(1, 2, 3), RGB(1, 2, 3)},
      {clSystemColor | 0x40, 0},  // an index past the table
  };
  for (const auto& c : cases) EXPECT_EQ(ColorToRGB(c.color), c.rgb) << std::hex << c.color;
}

TEST(Fonts, PointSizesBecomePixelHeightsAt96Dpi) {
  const struct {
    int size;
    int height;
  } cases[] = {{8, -11}, {9, -12}, {10, -13}, {12, -16}, {22, -29}};
  for (const auto& c : cases) {
    TFont font;
    font.SetSize(c.size);
    EXPECT_EQ(font.Height(), c.height) << c.size;
    TFont back;
    back.SetHeight(c.height);
    EXPECT_EQ(back.Size(), c.size) << c.height;
  }
}

// A printer's canvas keeps a text's point size in its own pixels: its font's
// pixel height follows the canvas's resolution, and taking another font's
// name, size and style leaves the resolution the canvas's.
TEST(Fonts, PixelHeightsFollowTheCanvasResolution) {
  TBitmap bitmap;
  bitmap.SetSize(4, 4);
  TCanvas& canvas = bitmap.Canvas();
  EXPECT_EQ(canvas.PixelsPerInch(), 96);
  canvas.SetPixelsPerInch(300);
  TFont ten;
  ten.SetSize(10);
  canvas.Font().Assign(ten);
  EXPECT_EQ(canvas.PixelsPerInch(), 300);
  EXPECT_EQ(canvas.Font().Size(), 10);
  EXPECT_EQ(canvas.Font().Height(), -42);  // 10 / 72 of 300 pixels
  EXPECT_FALSE(canvas.Font() == ten);      // the same size draws taller there
  canvas.Font().SetHeight(-25);
  EXPECT_EQ(canvas.Font().Size(), 6);
  canvas.SetPixelsPerInch(0);  // no resolution is the screen's
  EXPECT_EQ(canvas.PixelsPerInch(), 96);
}

TEST(Fonts, ClassicFacesResolveToMetricCompatibleFaces) {
  const struct {
    const char* name;
    const char* resolved;
  } cases[] = {{"Arial", "Liberation Sans"},     {"arial", "Liberation Sans"},
               {"MS Sans Serif", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"},
               {"Courier New", "Liberation Mono"},  {"DejaVu Sans", "DejaVu Sans"}};
  for (const auto& c : cases) {
    TFont font;
    font.SetName(c.name);
    EXPECT_EQ(font.ResolvedName(), c.resolved) << c.name;
  }
}

TEST(Fonts, TellTheirUserOfChangesButNotOfSameValues) {
  TFont font;
  int changes = 0;
  font.OnChange = [&] { ++changes; };
  font.SetSize(8);  // the default: no change
  font.SetSize(10);
  font.SetStyle({fsBold});
  font.SetStyle({fsBold});
  font.SetColor(clRed);
  EXPECT_EQ(changes, 3);
}

// A 20 x 20 white bitmap with one shape drawn by the case.
struct ShapeCase {
  const char* what;
  void (*draw)(TCanvas&);
  int x, y;
  TColor expected;
};

TEST(Canvas, ShapesOutlineWithThePenInsideTheRectangleAndFillWithTheBrush) {
  auto rect_red = [](TCanvas& c) {
    c.Pen().SetColor(clBlack);
    c.Brush().SetColor(clRed);
    c.Rectangle(2, 2, 10, 10);
  };
  auto rect_clear = [](TCanvas& c) {
    c.Brush().SetStyle(bsClear);
    c.Rectangle(2, 2, 10, 10);
  };
  auto fill = [](TCanvas& c) {
    c.Pen().SetColor(clBlack);
    c.Brush().SetColor(clBlue);
    c.FillRect(Rect(2, 2, 10, 10));
  };
  auto line = [](TCanvas& c) {
    c.Pen().SetColor(clLime);
    c.MoveTo(0, 5);
    c.LineTo(19, 5);
  };
  auto system_brush = [](TCanvas& c) {
    c.Brush().SetColor(clBtnShadow);
    c.FillRect(Rect(0, 0, 20, 20));
  };
  const ShapeCase cases[] = {
      {"outline corner", rect_red, 2, 2, clBlack},
      {"outline right edge inside", rect_red, 9, 5, clBlack},
      {"outline bottom edge inside", rect_red, 5, 9, clBlack},
      {"right edge is outside", rect_red, 10, 5, clWhite},
      {"inside filled", rect_red, 5, 5, clRed},
      {"clear brush leaves the inside", rect_clear, 5, 5, clWhite},
      {"fill has no outline", fill, 2, 2, clBlue},
      {"fill stops before right", fill, 10, 2, clWhite},
      {"line", line, 10, 5, clLime},
      {"line only on its row", line, 10, 6, clWhite},
      {"system colour brush", system_brush, 7, 7, RGB(128, 128, 128)},
  };
  for (const auto& c : cases) {
    TBitmap bitmap;
    bitmap.SetSize(20, 20);
    c.draw(bitmap.Canvas());
    EXPECT_EQ(bitmap.Canvas().Pixel(c.x, c.y), c.expected) << c.what;
  }
}

TEST(Canvas, TextPaintsItsBackgroundUnlessTheBrushIsClear) {
  for (bool clear : {false, true}) {
    TBitmap bitmap;
    bitmap.SetSize(60, 20);
    TCanvas& c = bitmap.Canvas();
    c.Brush().SetColor(clYellow);
    c.Brush().SetStyle(clear ? bsClear : bsSolid);
    c.Font().SetColor(clBlack);
    c.TextOut(0, 0, "W");
    const int w = c.TextWidth("W");
    EXPECT_GT(w, 3);
    EXPECT_EQ(c.PenPos().x, w);
    // The top-left pixel of the cell is background, not ink.
    EXPECT_EQ(c.Pixel(0, 0), clear ? clWhite : clYellow) << clear;
    // Some ink inside the cell.
    bool ink = false;
    for (int y = 0; y < c.TextHeight("W"); ++y)
      for (int x = 0; x < w; ++x) ink |= c.Pixel(x, y) == clBlack;
    EXPECT_TRUE(ink);
  }
}

// Clips and inversions whose edges lie anywhere in the coordinate range (a
// damaged file's geometry) take effect as the part of them on the bitmap.
TEST(Canvas, ClipsAndInversionsSpanningTheCoordinateRangeTakeEffect) {
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  const struct {
    const char* what;
    TRect clip;
    bool filled;
  } cases[] = {
      {"the whole range", Rect(kMin, kMin, kMax, kMax), true},
      {"from far left to the bitmap's middle", Rect(kMin, 0, 20, 40), true},
      {"a right edge far left of the left one", Rect(41, 0, kMin + 39, 10), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBitmap bitmap;
    bitmap.SetSize(40, 40);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, 40, 40));
    canvas.PushClip(c.clip);
    canvas.Brush().SetColor(clRed);
    canvas.FillRect(Rect(0, 0, 40, 40));
    canvas.PopClip();
    EXPECT_EQ(canvas.Pixel(5, 5), c.filled ? clRed : clWhite);
  }
  TBitmap bitmap;
  bitmap.SetSize(10, 10);
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(Rect(0, 0, 10, 10));
  bitmap.Canvas().InvertRect(Rect(kMin, kMin, kMax, kMax));
  EXPECT_EQ(bitmap.Canvas().Pixel(5, 5), clBlack);
}

TEST(Canvas, InvertingTurnsEachPixelIntoItsInverseAndTwiceRestoresIt) {
  TBitmap bitmap;
  bitmap.SetSize(30, 10);
  TCanvas& c = bitmap.Canvas();
  const TColor colours[] = {clBlack, clWhite, TColor(0x204080)};
  for (int i = 0; i < 3; ++i) {
    c.Brush().SetColor(colours[i]);
    c.FillRect(Rect(i * 10, 0, i * 10 + 10, 10));
  }
  c.Brush().SetStyle(bsClear);
  c.Pen().SetColor(clRed);
  c.InvertRect(Rect(0, 0, 30, 5));
  const TColor inverted[] = {clWhite, clBlack, TColor(0xDFBF7F)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c.Pixel(i * 10 + 5, 2), inverted[i]) << i;
    EXPECT_EQ(c.Pixel(i * 10 + 5, 7), colours[i]) << "below the rectangle " << i;
  }
  c.InvertRect(Rect(0, 0, 30, 5));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.Pixel(i * 10 + 5, 2), colours[i]) << i;
}

// Text between frames: its ink takes the font's colour whatever pen drew the
// frame before, and the frame after it takes the pen's colour and width again.
TEST(Canvas, TextBetweenFramesKeepsItsColourAndTheFramesTheirPen) {
  struct Case {
    const char* what;
    TPenStyle style;
    int width;
    TColor pen;
    TColor font;
  };
  const Case cases[] = {
      {"wide solid pen, other colour", psSolid, 3, clBlue, clRed},
      {"wide solid pen, same colour", psSolid, 3, clBlack, clBlack},
      {"dashed pen", psDash, 1, clLime, clRed},
      {"no pen", psClear, 1, clBlue, clRed},
  };
  for (const Case& k : cases) {
    TBitmap bitmap;
    bitmap.SetSize(80, 60);
    TCanvas& c = bitmap.Canvas();
    c.Pen().SetStyle(k.style);
    c.Pen().SetWidth(k.width);
    c.Pen().SetColor(k.pen);
    c.Brush().SetStyle(bsClear);
    c.Rectangle(0, 0, 80, 40);
    c.Font().SetSize(20);
    c.Font().SetColor(k.font);
    c.TextOut(10, 5, "WW");
    int font_ink = 0, pen_ink = 0;
    for (int y = 5; y < 5 + c.TextHeight("WW"); ++y)
      for (int x = 10; x < 10 + c.TextWidth("WW"); ++x) {
        font_ink += c.Pixel(x, y) == k.font;
        pen_ink += k.pen != k.font && c.Pixel(x, y) == k.pen;
      }
    EXPECT_GT(font_ink, 20) << k.what;
    EXPECT_EQ(pen_ink, 0) << k.what;
    // A solid line after the text: the pen's colour, as wide as the pen.
    c.MoveTo(0, 50);
    c.LineTo(79, 50);
    int dashes = 0, gaps = 0;
    for (int x = 0; x < 80; ++x) {
      dashes += c.Pixel(x, 50) == k.pen;
      gaps += c.Pixel(x, 50) == clWhite;
    }
    EXPECT_EQ(dashes, k.style == psClear ? 0 : k.style == psDash ? 80 - gaps : 80) << k.what;
    EXPECT_EQ(gaps > 10, k.style == psDash || k.style == psClear) << k.what;
    // Below the line: only the wide pen reaches it.
    EXPECT_EQ(c.Pixel(4, 51), k.width > 1 ? k.pen : clWhite) << k.what;
  }
}

// Lines drawn one after another on one canvas each take the pen as it is
// then: its width, style and colour.
TEST(Canvas, EachLineTakesThePenAsItIsThen) {
  TBitmap bitmap;
  bitmap.SetSize(100, 100);
  TCanvas& c = bitmap.Canvas();
  c.Pen().SetColor(clBlue);
  auto line = [&](int y) {
    c.MoveTo(0, y);
    c.LineTo(99, y);
  };
  auto coloured = [&](int y, TColor colour) {
    int n = 0;
    for (int x = 0; x < 100; ++x) n += c.Pixel(x, y) == colour;
    return n;
  };
  line(10);
  c.Pen().SetWidth(5);
  line(30);
  c.Pen().SetStyle(psDash);
  c.Pen().SetWidth(1);
  line(50);
  c.Pen().SetStyle(psSolid);
  c.Pen().SetColor(clRed);
  line(70);
  EXPECT_EQ(coloured(10, clBlue), 100);
  EXPECT_EQ(coloured(11, clBlue), 0);
  EXPECT_EQ(coloured(32, clBlue), 100);  // two rows below the middle of a five wide line
  EXPECT_GT(coloured(50, clBlue), 20);
  EXPECT_GT(coloured(50, clWhite), 20);
  EXPECT_EQ(coloured(70, clRed), 100);
}

// Texts drawn one after another on one canvas each take the font they were
// drawn in, back and forth: plain ones and ones with a tab, which the GUI
// library draws itself.
TEST(Canvas, ConsecutiveTextsTakeTheirOwnFonts) {
  for (const char* text : {"H", "H\t", "\tH"}) {
    SCOPED_TRACE(text);
    TBitmap bitmap;
    bitmap.SetSize(240, 60);
    TCanvas& c = bitmap.Canvas();
    c.Brush().SetStyle(bsClear);
    c.Font().SetColor(clBlack);
    const int sizes[] = {10, 30, 10, 20};
    for (int i = 0; i < 4; ++i) {
      c.Font().SetSize(sizes[i]);
      c.TextOut(i * 60, 0, text);
    }
    auto ink_height = [&](int column) {
      int top = 60, bottom = -1;
      for (int y = 0; y < 60; ++y)
        for (int x = column * 60; x < column * 60 + 60; ++x)
          if (c.Pixel(x, y) != clWhite) top = std::min(top, y), bottom = std::max(bottom, y);
      return bottom - top + 1;
    };
    const int small = ink_height(0);
    EXPECT_GT(small, 4);
    EXPECT_GT(ink_height(1), 2 * small);
    EXPECT_EQ(ink_height(2), small);
    EXPECT_GT(ink_height(3), small);
    EXPECT_LT(ink_height(3), ink_height(1));
  }
}

TEST(Canvas, TurnedTextReadsUpwardsFromItsStart) {
  TBitmap bitmap;
  bitmap.SetSize(100, 100);
  TCanvas& c = bitmap.Canvas();
  c.Brush().SetStyle(bsClear);
  c.Font().SetColor(clBlack);
  c.Font().SetSize(10);
  c.Font().SetOrientation(900);
  const AnsiString text = "WWWW";
  const int w = c.TextWidth(text);
  const int h = c.TextHeight(text);
  c.TextOut(40, 90, text);
  // The ink lies in the column right of x = 40, above y = 90, as tall as
  // the text is wide.
  int top = 100, bottom = -1, left = 100, right = -1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      if (c.Pixel(x, y) == clBlack) {
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
  ASSERT_GE(bottom, 0);
  EXPECT_GE(left, 40);
  EXPECT_LE(right, 40 + h);
  EXPECT_LE(bottom, 90);
  EXPECT_GE(top, 90 - w);
  EXPECT_GT(bottom - top, right - left);
  // The font keeps its turn through a copy and compares by it.
  TFont copy;
  copy.Assign(c.Font());
  EXPECT_EQ(copy.Orientation(), 900);
  EXPECT_TRUE(copy == c.Font());
  copy.SetOrientation(0);
  EXPECT_FALSE(copy == c.Font());
}

TEST(Bitmaps, SavedOverAFileOnAFullDiskLeaveItAsItWas) {
  testsupport::SmallDisk disk("gfx_full", 256 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk takes root";
  const std::string path = disk.Path() + "/a.bmp";
  TBitmap small;
  small.SetSize(7, 5);
  small.SaveToFile(path);
  const std::string old_bytes = testsupport::ReadFile(path);
  disk.Fill();
  TBitmap big;
  big.SetSize(200, 200);
  try {
    big.SaveToFile(path);
    ADD_FAILURE() << "no error";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Cannot write file \"" + path + "\". No space left on device.");
  }
  EXPECT_EQ(testsupport::ReadFile(path), old_bytes);
  EXPECT_EQ(disk.Names(), "a.bmp");
}

TEST(Bitmaps, SurviveABmpRoundTrip) {
  const std::string dir = testsupport::TempDir("gfx_bmp");
  TBitmap bitmap;
  bitmap.SetSize(7, 5);
  bitmap.Canvas().SetPixel(3, 2, RGB(10, 20, 30));
  bitmap.Canvas().SetPixel(6, 4, clBlue);
  bitmap.SaveToFile(dir + "/a.bmp");
  EXPECT_EQ(testsupport::ReadFile(dir + "/a.bmp").substr(0, 2), "BM");

  TBitmap back;
  back.LoadFromFile(dir + "/a.bmp");
  ASSERT_EQ(back.Width(), 7);
  ASSERT_EQ(back.Height(), 5);
  EXPECT_EQ(back.Canvas().Pixel(3, 2), RGB(10, 20, 30));
  EXPECT_EQ(back.Canvas().Pixel(6, 4), clBlue);
  EXPECT_EQ(back.Canvas().Pixel(0, 0), clWhite);
}

TEST(Bitmaps, RefuseFilesThatAreNoPicture) {
  const std::string dir = testsupport::TempDir("gfx_bad");
  testsupport::WriteFile(dir + "/text.bmp", "BM this is not a picture");
  TBitmap bitmap;
  bitmap.SetSize(3, 3);
  EXPECT_THROW(bitmap.LoadFromFile(dir + "/text.bmp"), EInvalidGraphic);
  EXPECT_THROW(bitmap.LoadFromFile(dir + "/missing.bmp"), EInvalidGraphic);
  EXPECT_EQ(bitmap.Width(), 3);  // unchanged
}

// A picture whose header claims a side longer than the toolkit decodes is
// refused, in memory or in a file, as a BMP or a JPEG, though the image
// libraries would decode it; the longest side allowed still loads.
TEST(Bitmaps, PicturesWithASideBeyondTheLimitAreRefused) {
  const std::string dir = testsupport::TempDir("gfx_long");
  for (const int side : {kMaxPictureSide, kMaxPictureSide + 1, 40000}) {
    for (const bool across : {true, false}) {
      SCOPED_TRACE(std::to_string(side) + (across ? " across" : " down"));
      TBitmap source;
      source.SetSize(across ? side : 2, across ? 2 : side);
      const std::string bmp = source.SaveToBytes();
      TJPEGImage jpeg;
      jpeg.Assign(source);
      jpeg.SaveToFile(dir + "/p.jpg");
      const std::string jpg = testsupport::ReadFile(dir + "/p.jpg");
      testsupport::WriteFile(dir + "/p.bmp", bmp);
      const bool fits = side <= kMaxPictureSide;
      TBitmap bitmap;
      bitmap.SetSize(3, 3);
      TJPEGImage decoded;
      TPicture picture;
      const std::function<void()> loads[] = {
          [&] { bitmap.LoadFromBytes(bmp.data(), bmp.size()); },
          [&] { bitmap.LoadFromFile(dir + "/p.bmp"); },
          [&] { bitmap.LoadFromFile(dir + "/p.jpg"); },
          [&] { decoded.LoadFromBytes(jpg.data(), jpg.size()); },
          [&] { picture.LoadFromFile(dir + "/p.jpg"); },
          [&] { picture.LoadFromBytes(bmp.data(), bmp.size()); },
      };
      for (size_t i = 0; i < std::size(loads); ++i) {
        SCOPED_TRACE(i);
        if (fits) {
          EXPECT_NO_THROW(loads[i]());
        } else {
          EXPECT_THROW(loads[i](), EInvalidGraphic);
        }
      }
      EXPECT_EQ(bitmap.Width(), fits ? source.Width() : 3);
      EXPECT_EQ(decoded.Width(), fits ? source.Width() : 0);
      EXPECT_EQ(picture.Bitmap().Width(), fits ? source.Width() : 0);
    }
  }
}

// The sides read from the header of pictures the image libraries write
// (BMP, JPEG, an icon of two pictures) are those they decode to.
TEST(Bitmaps, HeaderSidesAreTheDecodedSides) {
  QImage image(7, 5, QImage::Format_ARGB32);
  image.fill(Qt::red);
  auto encoded = [](const QImage& i, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(i.save(&buffer, format));
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  };
  TBitmap bitmap;
  bitmap.SetImage(image);
  TJPEGImage jpeg;
  jpeg.Assign(bitmap);
  const std::string jpg_path = testsupport::TempDir("gfx_sides") + "/p.jpg";
  jpeg.SaveToFile(jpg_path);
  for (const std::string& bytes :
       {encoded(image, "BMP"), encoded(image, "JPEG"), bitmap.SaveToBytes(), testsupport::ReadFile(jpg_path),
        encoded(image.scaled(7, 5), "ICO")}) {
    const auto sides = PictureHeaderSides(bytes);
    ASSERT_TRUE(sides.has_value());
    EXPECT_EQ(sides->width, 7);
    EXPECT_EQ(sides->height, 5);
  }
  EXPECT_FALSE(PictureHeaderSides(encoded(image, "PNG")).has_value());
  EXPECT_FALSE(PictureHeaderSides("BM").has_value());
}

// Planted pictures of a hundred bytes whose headers claim 20000 x 20000
// pixels (every BMP header version and depth, every JPEG frame, icons whose
// own picture claims them behind a directory of 256 x 256): every loader
// refuses each from its header, before the gigabyte it claims is set aside.
TEST(Bitmaps, PlantedPicturesClaimingHugeSidesAreRefusedBeforeDecoding) {
  const std::string dir = testsupport::TempDir("gfx_planted");
  constexpr long kDecodeKib = 64 * 1024;
  for (const auto& planted : planted_pictures::Pictures(20000, 20000, true)) {
    SCOPED_TRACE(planted.name);
    const std::string& b = planted.bytes;
    const std::string path = dir + "/" + planted.name;
    testsupport::WriteFile(path, b);
    const bool icon = planted.name.ends_with(".ico");
    const bool jpeg = planted.name.ends_with(".jpg");
    const auto sides = PictureHeaderSides(b);
    ASSERT_TRUE(sides.has_value());
    EXPECT_EQ(sides->width, 20000);
    EXPECT_EQ(sides->height, 20000);
    TBitmap bitmap;
    TJPEGImage decoded;
    TPicture picture;
    std::vector<std::function<void()>> loads = {[&] { bitmap.LoadFromFile(path); }};
    if (icon) {
      loads.push_back([&] { bitmap.LoadIconFromBytes(b.data(), b.size()); });
    } else {
      loads.push_back([&] { picture.LoadFromFile(path); });
      loads.push_back([&] { picture.LoadFromBytes(b.data(), b.size()); });
      loads.push_back(jpeg ? std::function<void()>([&] { decoded.LoadFromBytes(b.data(), b.size()); })
                           : std::function<void()>([&] { bitmap.LoadFromBytes(b.data(), b.size()); }));
    }
    for (size_t i = 0; i < loads.size(); ++i) {
      SCOPED_TRACE(i);
      const long grown = testsupport::PeakGrowthKib([&] { EXPECT_THROW(loads[i](), EInvalidGraphic); });
      EXPECT_LT(grown, kDecodeKib);
    }
    EXPECT_TRUE(bitmap.Empty());
  }
}

// A damaged file may put a shape or a text at either end of the coordinate
// range, or make one span all of it: every drawing call holds its edges
// where the GUI library takes them, so that what reaches over the bitmap
// covers it and what lies far outside leaves it as it was.
TEST(Bitmaps, DrawingsAtTheEndsOfTheCoordinateRange) {
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  const TRect all = Rect(kMin, kMin, kMax, kMax);
  TBitmap source;
  source.SetSize(8, 8);
  source.Canvas().Brush().SetColor(clBlue);
  source.Canvas().FillRect(Rect(0, 0, 8, 8));
  const struct {
    const char* name;
    std::function<void(TCanvas&)> draw;
    TColor everywhere;  // each pixel's colour after the drawing
  } cases[] = {
      {"fill over all", [&](TCanvas& c) { c.FillRect(all); }, clRed},
      {"invert all", [&](TCanvas& c) { c.InvertRect(all); }, clBlack},
      {"clip to all", [&](TCanvas& c) {
         c.PushClip(all);
         c.FillRect(Rect(0, 0, 8, 8));
         c.PopClip();
       }, clRed},
      {"rectangle over all", [&](TCanvas& c) { c.Rectangle(kMin, kMin, kMax, kMax); }, clRed},
      // The source's own pixels begin far to the right of and below the part's corner.
      {"part from the near corner", [&](TCanvas& c) { c.DrawPart(0, 0, source, all); }, clWhite},
      {"part to the far corner", [&](TCanvas& c) { c.DrawPart(0, 0, source, Rect(0, 0, kMax, kMax)); }, clBlue},
      {"empty part", [&](TCanvas& c) { c.DrawPart(0, 0, source, Rect(kMax, kMax, kMin, kMin)); }, clWhite},
      {"text at the far corner", [&](TCanvas& c) { c.TextOut(kMax, kMax, "x"); }, clWhite},
      {"text at the near corner", [&](TCanvas& c) { c.TextOut(kMin, kMin, "x"); }, clWhite},
      {"empty text at the near corner", [&](TCanvas& c) { c.TextOut(kMin, kMin, ""); }, clWhite},
      {"text far left", [&](TCanvas& c) { c.TextOut(kMin, 0, "xx"); }, clWhite},
      {"text far up", [&](TCanvas& c) { c.TextOut(0, kMin, ""); }, clWhite},
      {"fill far away", [&](TCanvas& c) { c.FillRect(Rect(kMax - 1, kMin, kMax, kMin + 1)); }, clWhite},
      {"ellipse far away", [&](TCanvas& c) { c.Ellipse(kMin, kMin, kMin + 5, kMin + 5); }, clWhite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bitmap;
    bitmap.SetSize(8, 8);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(Rect(0, 0, 8, 8));
    canvas.Brush().SetColor(clRed);
    canvas.Pen().SetColor(clRed);
    canvas.Font().SetColor(clRed);
    c.draw(canvas);
    int other = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) other += canvas.Pixel(x, y) != c.everywhere;
    EXPECT_EQ(other, 0);
  }
}

// A part of a larger picture lands where asked, and nothing around it.
TEST(Bitmaps, APartIsDrawnAloneOnABitmapAndIntoARecording) {
  TBitmap source;
  source.SetSize(10, 8);
  TCanvas& s = source.Canvas();
  s.Brush().SetColor(clRed);
  s.FillRect(Rect(0, 0, 10, 8));
  s.Brush().SetColor(clBlue);
  s.FillRect(Rect(2, 3, 5, 5));  // the part: 3 x 2 blue
  TBitmap target;
  target.SetSize(6, 6);
  target.Canvas().DrawPart(1, 1, source, Rect(2, 3, 5, 5));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
      EXPECT_EQ(target.Canvas().Pixel(x, y), inside ? clBlue : clWhite) << x << "," << y;
    }
  TMetafile recording;
  TMetafileCanvas canvas(recording);
  canvas.DrawPart(1, 1, source, Rect(2, 3, 5, 5));
  ASSERT_EQ(recording.Records().size(), 1u);
  EXPECT_EQ(recording.Records()[0].image_width, 3);
  EXPECT_EQ(recording.Records()[0].image_height, 2);
}

}  // namespace graphics_test
