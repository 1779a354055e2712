// The PDF canvas against the GUI library's canvas on its PDF writer: the
// same drawings printed through both, read back by poppler's tools (word
// boxes of pdftotext -bbox, pages rendered by pdftoppm, pdfinfo's check),
// and a file that cannot be written.
#include <gtest/gtest.h>

#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pdf_structure.h"
#include "tests/support/small_disk.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/exceptions.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "toolkit/gfx/pdf_canvas.h"
#include "toolkit/gfx/qt_canvas.h"

namespace pdf_canvas_test {

constexpr int kResolution = 300;

constexpr const char* kAslant = "Aslant text";
constexpr const char* kFacesOfCff = "Faces of CFF outlines";

const struct {
  const char* face;
  int size;
  TFontStyles style;
  const char* text;
} kCffLines[] = {
    {"URW Gothic", 12, {}, "URW Gothic: контроль прочности 25,4"},
    {"Nimbus Sans", 12, {}, "Nimbus Sans: Протокол 12, Wide WWW"},
    {"Times", 14, TFontStyles{fsBold}, "Times bold: испытаний образцов №7"},
    {"Arial", 12, {}, "Arial beside them: бетона"},
};

struct Drawing {
  const char* name;
  std::function<void(TCanvas&)> draw;
};

void UseFont(TCanvas& canvas, const char* face, int size, TFontStyles style = {}, TColor color = clBlack,
             int orientation = 0) {
  TFont& font = canvas.Font();
  font.SetName(face);
  font.SetSize(size);
  font.SetStyle(style);
  font.SetColor(color);
  font.SetOrientation(orientation);
}

void Text(TCanvas& canvas, int x, int y, const char* utf8) { canvas.TextOut(x, y, Utf8ToAnsi(utf8)); }

TBitmap& Picture() {
  static TBitmap bitmap;
  if (bitmap.Empty()) {
    bitmap.SetSize(120, 80);
    TCanvas& c = bitmap.Canvas();
    c.Brush().SetColor(RGB(30, 120, 200));
    c.FillRect(Rect(0, 0, 60, 80));
    c.Brush().SetColor(RGB(240, 200, 20));
    c.FillRect(Rect(60, 0, 120, 40));
    c.Brush().SetColor(clRed);
    c.FillRect(Rect(60, 40, 120, 80));
  }
  return bitmap;
}

// Every operation of the canvas, a page each.
const std::vector<Drawing>& Drawings() {
  static const std::vector<Drawing> drawings = {
      {"Latin and Cyrillic text",
       [](TCanvas& c) {
         c.Brush().SetStyle(bsClear);
         UseFont(c, "Arial", 10);
         Text(c, 150, 150, "Protocol 7: Wide WWW and iii 0123456789");
         UseFont(c, "Times New Roman", 14);
         Text(c, 150, 350, "Протокол испытаний образцов бетона №12");
         UseFont(c, "Courier New", 9);
         Text(c, 150, 550, "ёЁ «x» — 1,5 кН/мм²");
       }},
      // Faces the system keeps in files of CFF outlines beside TrueType
      // ones: OpenType (URW Gothic on Debian) and the Type 1 copies the GUI
      // library prefers for the standard PostScript faces (Nimbus Sans, and
      // Times, which resolves to Nimbus Roman).
      {kFacesOfCff,
       [](TCanvas& c) {
         c.Brush().SetStyle(bsClear);
         for (size_t i = 0; i < std::size(kCffLines); ++i) {
           UseFont(c, kCffLines[i].face, kCffLines[i].size, kCffLines[i].style);
           Text(c, 150, 150 + 200 * static_cast<int>(i), kCffLines[i].text);
         }
       }},
      // Every glyph number, whatever its bytes, in the file's strings.
      {"Every character of the code page",
       [](TCanvas& c) {
         c.Brush().SetStyle(bsClear);
         int y = 150;
         for (const char* face : {"Arial", "Times New Roman", "Courier New"}) {
           UseFont(c, face, 10, face[0] == 'T' ? TFontStyles{fsBold} : TFontStyles{});
           for (int first = 0x21; first < 0x100; first += 32) {
             AnsiString line;
             for (int code = first; code < std::min(first + 32, 0x100); ++code) {
               if (code == 0x7F || code == 0x98 || code == 0xA0 || code == 0xAD) continue;
               line += static_cast<char>(code);
               line += ' ';
             }
             c.TextOut(150, y, line);
             y += 60;
           }
         }
       }},
      {"Bold, italic, underlined and struck-out text",
       [](TCanvas& c) {
         c.Brush().SetStyle(bsClear);
         UseFont(c, "Arial", 12, TFontStyles{fsBold});
         Text(c, 150, 150, "Bold жирный");
         UseFont(c, "Arial", 12, TFontStyles{fsItalic});
         Text(c, 150, 350, "Italic курсив");
         UseFont(c, "Arial", 12, TFontStyles{fsUnderline}, clBlue);
         Text(c, 150, 550, "Underlined подчёркнутый");
         UseFont(c, "Times New Roman", 12, TFontStyles{fsStrikeOut}, clRed);
         Text(c, 150, 750, "Struck зачёркнутый");
         UseFont(c, "Arial", 12, TFontStyles{fsBold, fsItalic, fsUnderline});
         Text(c, 150, 950, "All together вместе");
       }},
      {"Turned text and text on a brush",
       [](TCanvas& c) {
         UseFont(c, "Arial", 12, {}, clBlack, 900);
         c.Brush().SetStyle(bsClear);
         Text(c, 400, 1400, "Upwards вверх");
         UseFont(c, "Arial", 12, {}, clWhite);
         c.Brush().SetStyle(bsSolid);
         c.Brush().SetColor(RGB(0, 90, 0));
         Text(c, 150, 1700, "White on green белым");
       }},
      // Text extraction splits aslant text into pieces of its own choosing:
      // only the page's look is compared.
      {kAslant,
       [](TCanvas& c) {
         c.Brush().SetStyle(bsClear);
         UseFont(c, "Arial", 12, TFontStyles{fsUnderline}, clBlack, 450);
         Text(c, 800, 1400, "Aslant наискось");
         UseFont(c, "Times New Roman", 16, {}, clMaroon, 2700);
         Text(c, 1400, 600, "Downwards вниз");
       }},
      {"Frames, pens and brushes",
       [](TCanvas& c) {
         const TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot};
         int y = 150;
         for (TPenStyle style : styles) {
           for (int width : {1, 3, 8}) {
             c.Pen().SetStyle(style);
             c.Pen().SetWidth(width);
             c.Pen().SetColor(width == 3 ? clBlue : clBlack);
             c.Brush().SetStyle(bsClear);
             c.Rectangle(150 + width * 60, y, 900 + width * 60, y + 100);
             c.MoveTo(1100, y + 50);
             c.LineTo(2000, y + 20 * width);
             y += 160;
           }
         }
         c.Pen().SetStyle(psSolid);
         c.Pen().SetWidth(2);
         c.Brush().SetStyle(bsSolid);
         c.Brush().SetColor(RGB(250, 220, 120));
         c.Rectangle(150, 2700, 800, 3100);
         c.Pen().SetStyle(psClear);
         c.Brush().SetColor(RGB(100, 180, 255));
         c.FillRect(Rect(900, 2700, 1500, 3100));
         c.SetPixel(1700, 2900, clRed);
       }},
      {"Hatched brushes",
       [](TCanvas& c) {
         const TBrushStyle styles[] = {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};
         c.Pen().SetStyle(psSolid);
         c.Pen().SetWidth(1);
         int x = 150;
         for (TBrushStyle style : styles) {
           c.Brush().SetStyle(style);
           c.Brush().SetColor(style == bsCross ? clBlue : clBlack);
           c.Rectangle(x, 300, x + 300, 700);
           x += 350;
         }
       }},
      {"Ellipses and polygons",
       [](TCanvas& c) {
         c.Pen().SetStyle(psSolid);
         c.Pen().SetWidth(4);
         c.Pen().SetColor(clNavy);
         c.Brush().SetStyle(bsSolid);
         c.Brush().SetColor(RGB(200, 255, 200));
         c.Ellipse(150, 150, 1000, 700);
         c.Brush().SetStyle(bsClear);
         c.Ellipse(1200, 150, 1600, 900);
         const TPoint star[] = {{600, 1000}, {750, 1500}, {300, 1200}, {900, 1200}, {450, 1500}};
         c.Brush().SetStyle(bsSolid);
         c.Brush().SetColor(RGB(255, 180, 180));
         c.Polygon(star, 5);
         // Two rings drawn the same way round: a hole by the alternate rule,
         // filled by the winding one.
         const TPoint rings[] = {{1100, 1000}, {1700, 1000}, {1700, 1600}, {1100, 1600},
                                 {1250, 1150}, {1550, 1150}, {1550, 1450}, {1250, 1450}};
         const int counts[] = {4, 4};
         c.PolyPolygon(rings, counts, 2, frAlternate);
         TPoint moved[8];
         for (int i = 0; i < 8; ++i) moved[i] = {rings[i].x, rings[i].y + 800};
         c.PolyPolygon(moved, counts, 2, frWinding);
       }},
      {"Clipping",
       [](TCanvas& c) {
         // A clip over the whole coordinate range clips nothing away; one
         // whose right edge lies far left of its left one, everything.
         constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
         c.PushClip(Rect(kMin, kMin, kMax, kMax));
         c.Brush().SetStyle(bsSolid);
         c.Brush().SetColor(clPurple);
         c.FillRect(Rect(1400, 1500, 1800, 1700));
         c.PushClip(Rect(1500, 0, kMin + 39, 3000));
         c.Brush().SetColor(clLime);
         c.FillRect(Rect(1400, 1500, 1800, 1700));
         c.PopClip();
         c.PopClip();
         c.PushClip(Rect(300, 300, 1200, 800));
         c.Pen().SetStyle(psClear);
         c.Brush().SetStyle(bsSolid);
         c.Brush().SetColor(RGB(255, 200, 0));
         c.FillRect(Rect(100, 100, 2000, 2000));
         c.PushClip(Rect(600, 200, 2000, 700));
         c.Brush().SetColor(clGreen);
         c.Ellipse(500, 400, 1500, 1000);
         c.PopClip();
         c.Brush().SetStyle(bsClear);
         UseFont(c, "Arial", 20);
         Text(c, 200, 500, "Clipped text обрезано clipped");
         c.PopClip();
         c.Brush().SetStyle(bsSolid);
         c.Brush().SetColor(clBlue);
         c.FillRect(Rect(300, 1500, 700, 1700));
       }},
      {"Pictures",
       [](TCanvas& c) {
         c.Draw(200, 200, Picture());
         c.Draw(800, 300, Picture());
         c.DrawPart(200, 900, Picture(), Rect(30, 20, 100, 70));
       }},
  };
  return drawings;
}

// The drawings through the GUI library's canvas on its PDF writer.
void PrintThroughQt(const std::string& path) {
  QPdfWriter writer(QString::fromStdString(path));
  writer.setResolution(kResolution);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
  QPainter painter(&writer);
  TQtCanvas canvas(&painter);
  canvas.SetPixelsPerInch(kResolution);
  bool first = true;
  for (const Drawing& d : Drawings()) {
    if (!first) writer.newPage();
    first = false;
    TCanvasStateScope scope(canvas);
    d.draw(canvas);
  }
  painter.end();
}

void PrintThroughOurs(const std::string& path) {
  TPdfWriter writer(path, "Drawings", kResolution);
  for (const Drawing& d : Drawings()) {
    writer.BeginPage(595, 842);
    TCanvasStateScope scope(writer.Canvas());
    d.draw(writer.Canvas());
  }
  writer.Finish();
}

struct Outcome {
  int status = 0;
  std::string out;
};

Outcome Shell(const std::string& command) {
  Outcome run;
  run.status = testsupport::RunCommand(command, &run.out);
  return run;
}

struct Word {
  int page;
  std::string text;
  double x_min, y_min, x_max, y_max;
};

std::vector<Word> WordsOf(const std::string& pdf) {
  // Its complaints about pages without words would break into the lines read.
  const Outcome run = Shell("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<Word> words;
  int page = 0;
  static const std::regex word_re(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("<page ") != std::string::npos) ++page;
    std::smatch m;
    if (std::regex_search(line, m, word_re))
      words.push_back({page, m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return words;
}

// Both files are printed once for the cases that read them.
// Whether a pixel of the image within one of (x, y) is near the colour.
bool HasNear(const QImage& image, int x, int y, QRgb color) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      if (!image.valid(x + dx, y + dy)) continue;
      const QRgb p = image.pixel(x + dx, y + dy);
      if (std::max({std::abs(qRed(p) - qRed(color)), std::abs(qGreen(p) - qGreen(color)),
                    std::abs(qBlue(p) - qBlue(color))}) <= 64)
        return true;
    }
  return false;
}

class PdfCanvas : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(testsupport::TempDir("pdf_canvas"));
    PrintThroughQt(*dir_ + "/qt.pdf");
    PrintThroughOurs(*dir_ + "/ours.pdf");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Qt() { return *dir_ + "/qt.pdf"; }
  static std::string Ours() { return *dir_ + "/ours.pdf"; }
  static std::string* dir_;
};

std::string* PdfCanvas::dir_ = nullptr;

TEST_F(PdfCanvas, ReadersFindNothingWrongInTheFile) {
  const Outcome info = Shell("pdfinfo '" + Ours() + "' 2>&1 >/dev/null");
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out, "");
  const Outcome pages = Shell("pdfinfo '" + Ours() + "' 2>/dev/null | grep -E '^(Pages|Title|Page size):'");
  EXPECT_EQ(pages.out, "Title:           Drawings\nPages:           " + std::to_string(Drawings().size()) +
                           "\nPage size:       595 x 842 pts (A4)\n");
  // Every page rendered and its text read without a complaint.
  const Outcome render = Shell("pdftoppm -r 20 '" + Ours() + "' '" + *dir_ + "/check' 2>&1");
  EXPECT_EQ(render.status, 0);
  EXPECT_EQ(render.out, "");
  const Outcome text = Shell("pdftotext '" + Ours() + "' /dev/null 2>&1");
  EXPECT_EQ(text.out, "");
  const Outcome fonts = Shell("pdffonts '" + Ours() + "' 2>&1 | tail -n +3 | awk '{print $(NF-4), $(NF-3), $(NF-2)}'");
  // Each face embedded as a subset with its map to Unicode, TrueType and
  // CFF outlines alike.
  EXPECT_NE(fonts.out, "");
  std::istringstream lines(fonts.out);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line, "yes yes yes") << fonts.out;
  const Outcome types = Shell("pdffonts '" + Ours() + "' 2>&1");
  // One font a face, whatever the sizes it is drawn at.
  const Outcome names = Shell("pdffonts '" + Ours() + "' 2>&1 | tail -n +3 | awk '{print $1}' | sort | uniq -d");
  EXPECT_EQ(names.out, "");
  EXPECT_NE(types.out.find("CID TrueType"), std::string::npos) << types.out;
  EXPECT_NE(types.out.find("CID Type 0C"), std::string::npos) << types.out;
  for (const char* face : {"+URWGothic", "+NimbusSans", "+NimbusRoman-Bold", "+LiberationSans"})
    EXPECT_NE(types.out.find(face), std::string::npos) << face << " in " << types.out;
}

// Ghostscript, a second reader, draws every page without a complaint and
// reads the text of every face.
TEST_F(PdfCanvas, GhostscriptReadsTheTextOfEveryFace) {
  const Outcome run = Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -sOutputFile='" + *dir_ +
                            "/gs.txt' '" + Ours() + "' 2>&1");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  // Blanks as Ghostscript places them between words apart.
  const auto squeezed = [](std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
  };
  const std::string text = squeezed(testsupport::ReadFile(*dir_ + "/gs.txt"));
  for (const auto& line : kCffLines) EXPECT_NE(text.find(squeezed(line.text)), std::string::npos) << line.text;
  for (const char* other : {"Protocol 7: Wide WWW and iii 0123456789", "Протокол испытаний образцов бетона №12",
                            // (its text device writes the superscript two as "?")
                            "ёЁ «x» — 1,5 кН/мм", "Bold жирный", "White on green белым"})
    EXPECT_NE(text.find(squeezed(other)), std::string::npos) << other;
}

TEST_F(PdfCanvas, EveryWordLiesWhereTheLibrarysCanvasPutIt) {
  const auto on_axis = [](std::vector<Word> words) {
    std::erase_if(words, [](const Word& w) { return Drawings()[static_cast<size_t>(w.page - 1)].name == kAslant; });
    return words;
  };
  const std::vector<Word> expected = on_axis(WordsOf(Qt()));
  const std::vector<Word> ours = on_axis(WordsOf(Ours()));
  ASSERT_GT(expected.size(), 30u);
  ASSERT_EQ(ours.size(), expected.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    const Word& e = expected[i];
    const Word& o = ours[i];
    SCOPED_TRACE(Drawings()[static_cast<size_t>(e.page - 1)].name + std::string(": ") + e.text);
    EXPECT_EQ(o.page, e.page);
    EXPECT_EQ(o.text, e.text);
    // A quarter of a point: about one device pixel.
    EXPECT_NEAR(o.x_min, e.x_min, 0.25);
    EXPECT_NEAR(o.y_min, e.y_min, 0.25);
    EXPECT_NEAR(o.x_max, e.x_max, 0.25);
    EXPECT_NEAR(o.y_max, e.y_max, 0.25);
  }
}

TEST_F(PdfCanvas, EveryPageLooksAsTheLibrarysCanvasDrewIt) {
  for (size_t page = 1; page <= Drawings().size(); ++page) {
    SCOPED_TRACE(Drawings()[page - 1].name);
    const std::string n = std::to_string(page);
    for (const auto& [pdf, name] : {std::pair{Qt(), "qt"}, std::pair{Ours(), "ours"}})
      ASSERT_EQ(Shell("pdftoppm -r 100 -f " + n + " -l " + n + " -singlefile '" + pdf + "' '" + *dir_ + "/" + name +
                      n + "'")
                    .status,
                0);
    const QImage expected(QString::fromStdString(*dir_ + "/qt" + n + ".ppm"));
    const QImage ours(QString::fromStdString(*dir_ + "/ours" + n + ".ppm"));
    ASSERT_FALSE(expected.isNull());
    ASSERT_EQ(ours.size(), expected.size());
    // Pixels inked on either page, and those of either page that no pixel
    // of the other within one pixel comes near in colour: an edge smoothed
    // differently or a pixel off is no difference.
    long inked = 0, differ = 0;
    for (int y = 0; y < expected.height(); ++y)
      for (int x = 0; x < expected.width(); ++x) {
        const QRgb a = expected.pixel(x, y), b = ours.pixel(x, y);
        if (a != 0xFFFFFFFF || b != 0xFFFFFFFF) ++inked;
        if (!HasNear(ours, x, y, a) || !HasNear(expected, x, y, b)) ++differ;
      }
    ASSERT_GT(inked, 500);
    EXPECT_LT(static_cast<double>(differ) / static_cast<double>(inked), 0.02)
        << differ << " of " << inked << " inked pixels differ";
  }
}

// A disk that takes no more bytes: the write that fails raises the error,
// and the writer takes no more pages after it.
TEST(PdfWriter, AWriteTheSystemRefusesRaisesAnError) {
  testsupport::SmallDisk disk("pdf_full", 64 << 10);
  if (!disk.Mounted()) GTEST_SKIP() << "a small disk takes the right to mount";
  disk.Fill();
  TPdfWriter writer(disk.Path() + "/full.pdf", "Full", kResolution);
  writer.BeginPage(595, 842);
  writer.Canvas().Brush().SetStyle(bsClear);
  writer.Canvas().TextOut(100, 100, "Lost");
  EXPECT_THROW(writer.Finish(), EWriteError);
  EXPECT_THROW(writer.BeginPage(595, 842), EWriteError);
  EXPECT_THROW(writer.Finish(), EWriteError);
}

// Pages go into the file as they end, not all at the end: a long report
// is not held in memory. The file read back has every page and its last text.
TEST(PdfWriter, PagesAreWrittenAsTheyEnd) {
  const std::string path = testsupport::TempDir("pdf_writer_pages") + "/long.pdf";
  TPdfWriter writer(path, "Long", kResolution);
  constexpr int kPages = 400;
  for (int page = 1; page <= kPages; ++page) {
    writer.BeginPage(595, 842);
    TCanvas& c = writer.Canvas();
    c.Brush().SetStyle(bsClear);
    UseFont(c, "Arial", 8);
    for (int row = 0; row < 60; ++row)
      for (int column = 0; column < 5; ++column)
        c.TextOut(100 + column * 450, 100 + row * 50, IntToStr(page * 1000 + row * 5 + column));
  }
  const auto written = std::filesystem::file_size(path);
  writer.Finish();
  const auto whole = std::filesystem::file_size(path);
  EXPECT_GT(written, whole / 2) << written << " of " << whole << " bytes written before the end";
  const Outcome pages = Shell("pdfinfo '" + path + "' 2>&1 | grep '^Pages:'");
  EXPECT_EQ(pages.out, "Pages:          " + std::string(kPages >= 100 ? " " : "  ") + std::to_string(kPages) + "\n");
  const Outcome last = Shell("pdftotext -f " + std::to_string(kPages) + " -l " + std::to_string(kPages) + " '" +
                             path + "' - | tr -s ' \\n' '  '");
  EXPECT_NE(last.out.find("400295 400296 400297 400298 400299"), std::string::npos) << last.out.substr(0, 300);
}

// What Ghostscript reads of a file: each run of text of one size as the size
// in points (to a tenth) and its characters, beyond ASCII as character
// references.
std::string GhostscriptSpans(const std::string& pdf) {
  const Outcome run =
      Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -dTextFormat=0 -sOutputFile=- '" + pdf + "' 2>&1");
  EXPECT_EQ(run.status, 0);
  static const std::regex item_re(R"re(size="([0-9.]+)"|c="([^"]*)")re");
  std::string spans, last_size;
  for (std::sregex_iterator m(run.out.begin(), run.out.end(), item_re), end; m != end; ++m) {
    if ((*m)[1].matched) {
      // Runs of one size, however the reader cut them, are one.
      char size[32];
      std::snprintf(size, sizeof size, "%.1f:", std::stod((*m)[1]));
      if (size == last_size) continue;
      spans += (spans.empty() ? "" : " ") + std::string(size);
      last_size = size;
    } else {
      spans += (*m)[2];
    }
  }
  return spans;
}

// A size out of all reason (a damaged template, a script's Font.Size) prints
// at the largest size the font engine makes faces at, 65535 device pixels;
// a negative one at the smallest.
TEST(PdfWriter, AFontTooLargeToMakeIsHeldToTheLargestSize) {
  const std::string dir = testsupport::TempDir("pdf_writer_sizes");
  constexpr double kLargest = 65535 * 72.0 / kResolution;
  const struct {
    int size;
    double points;
  } cases[] = {
      {12000, 12000},
      {16000, kLargest},
      {1000000000, kLargest},
      {std::numeric_limits<int>::max(), kLargest},
      {-1000000000, 72.0 / kResolution},
      {std::numeric_limits<int>::min(), 72.0 / kResolution},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string pdf = dir + "/" + std::to_string(c.size) + ".pdf";
    {
      TPdfWriter writer(pdf, "Sizes", kResolution);
      writer.BeginPage(595, 842);
      TCanvas& canvas = writer.Canvas();
      canvas.Brush().SetStyle(bsClear);
      UseFont(canvas, "Arial", c.size);
      canvas.TextOut(100, 100, "Big");
      Text(canvas, 100, 100, "Рост");
      writer.Finish();
    }
    const Outcome render = Shell("pdftoppm -r 10 '" + pdf + "' '" + dir + "/page' 2>&1");
    EXPECT_EQ(render.status, 0);
    EXPECT_EQ(render.out, "");
    char size[32];
    std::snprintf(size, sizeof size, "%.1f:", c.points);
    EXPECT_EQ(GhostscriptSpans(pdf), std::string(size) + "Big&#x420;&#x43e;&#x441;&#x442;");
  }
}

// The structure check every PDF file of the tests passes finds what
// readers repair without a word: a cross-reference entry a byte short and a
// stream length a byte long.
TEST(PdfWriter, TheStructureCheckFindsFaultsReadersRepair) {
  const std::string dir = testsupport::TempDir("pdf_writer_structure");
  {
    TPdfWriter writer(dir + "/good.pdf", "Good", kResolution);
    writer.BeginPage(595, 842);
    writer.Canvas().Brush().SetStyle(bsClear);
    Text(writer.Canvas(), 100, 100, "Проверка");
    writer.Finish();
  }
  const std::string good = testsupport::ReadFile(dir + "/good.pdf");
  EXPECT_EQ(testsupport::PdfStructureFaults(good), std::vector<std::string>{});
  std::string short_entry = good;
  const size_t entry = short_entry.find(" 00000 n \n");
  ASSERT_NE(entry, std::string::npos);
  short_entry.erase(entry + 8, 1);
  std::string long_length = good;
  const size_t length = long_length.find("/Length ");
  ASSERT_NE(length, std::string::npos);
  const size_t digits = length + 8, end = long_length.find_first_not_of("0123456789", digits);
  long_length.replace(digits, end - digits, std::to_string(std::stoul(long_length.substr(digits, end - digits)) + 1));
  for (const std::string& damaged : {short_entry, long_length}) {
    EXPECT_NE(testsupport::PdfStructureFaults(damaged), std::vector<std::string>{});
    // ... which poppler reads without a complaint.
    testsupport::WriteFile(dir + "/damaged.bin", damaged);
    EXPECT_EQ(Shell("pdftotext '" + dir + "/damaged.bin' - 2>&1").out, "Проверка\n\n\f");
  }
}

// The writer makes its file new: a missing folder, a name that is taken by
// a file, by a link to one or by a dangling link, is an error, and nothing is
// made, written or truncated there or through the link.
TEST(PdfWriter, AFileThatCannotBeMadeIsAnError) {
  const std::string dir = testsupport::TempDir("pdf_writer_missing");
  testsupport::WriteFile(dir + "/kept.pdf", "kept");
  std::filesystem::create_symlink(dir + "/kept.pdf", dir + "/to_kept.pdf");
  std::filesystem::create_symlink(dir + "/made.pdf", dir + "/dangling.pdf");
  for (const char* name : {"/no/such/folder/x.pdf", "/kept.pdf", "/to_kept.pdf", "/dangling.pdf"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(TPdfWriter(dir + name, "X", kResolution), EFCreateError);
  }
  EXPECT_EQ(testsupport::ReadFile(dir + "/kept.pdf"), "kept");
  EXPECT_FALSE(std::filesystem::exists(dir + "/made.pdf"));
}

}  // namespace pdf_canvas_test
