// A page of the PDF file the PDF canvas writes, as its canvas draws it: the
// page's content, the graphics state it has set (so that only changes are
// written), and what its resources name. Internal to the PDF canvas's units.
#pragma once

#include <QImage>
#include <QList>
#include <QPointF>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/gfx/graphics.h"
#include "toolkit/gfx/pdf_fonts.h"
#include "toolkit/gfx/qt_canvas.h"

namespace pdf_page {

// What the page's content has set, so that only changes are written; q and Q
// keep and restore it with the PDF's own state.
struct GraphicsState {
  int64_t fill = -1;    // 0xRRGGBB, or -1 for unknown
  int64_t stroke = -1;
  int64_t pattern = -1; // the pattern of the fill colour, -1 for none
  double line_width = -1;
  int64_t dash = -1;    // style * 65536 + width
  bool caps = false;
  // The font resource's object and its size; 0 for none.
  int font_object = 0;
  double font_size = 0;
};

// The page being drawn.
struct Page {
  std::string content;
  GraphicsState state;
  std::vector<GraphicsState> saved;
  size_t clip_depth = 0;
  // What the page's resources name.
  std::vector<std::pair<int, std::string>> fonts;  // object, resource
  std::vector<std::pair<int, int>> images;         // object, number
  std::vector<std::pair<int, int>> patterns;       // object, number
};

// What drawing a page asks of the file: the objects the page's resources
// name.
class Document {
 public:
  virtual ~Document() = default;
  // A picture's image object, written on first use.
  virtual int ImageOf(const QImage& image) = 0;
  // A hatch style's pattern object, written on first use.
  virtual int PatternOf(TBrushStyle style) = 0;
  virtual pdf_fonts::Fonts& Fonts() = 0;
};

class TPdfCanvas : public TCanvas {
 public:
  TPdfCanvas(Page& page, Document& doc) : page_(page), doc_(doc) {}

  void FillRect(const TRect& rect) override;
  void Rectangle(int x1, int y1, int x2, int y2) override;
  void Ellipse(int x1, int y1, int x2, int y2) override;
  void Polygon(const TPoint* points, int count) override;
  void PolyPolygon(const TPoint* points, const int* counts, int rings, TFillRule rule) override;
  void TextOut(int x, int y, const AnsiString& text) override;
  int TextWidth(const AnsiString& text) override { return measure_.Advance(Font(), text); }
  int TextHeight(const AnsiString&) override { return measure_.MetricsOf(Font()).height(); }
  void Draw(int x, int y, TBitmap& bitmap) override;
  // A vector page has no pixels to read.
  TColor Pixel(int, int) override { return clNone; }
  void SetPixel(int x, int y, TColor color) override;
  // A vector page keeps its pixels, as the GUI library's PDF does.
  void InvertRect(const TRect&) override {}
  void PushClip(const TRect& rect) override;
  void PopClip() override;

 protected:
  void Line(int x1, int y1, int x2, int y2) override;

 private:
  std::string& Out() { return page_.content; }
  void Save();
  void Restore();
  void SetFill(TColor color);
  void SetStroke(TColor color);
  // The brush as the fill colour; false for a clear brush.
  bool ApplyBrush();
  // The pen as the stroke; false for a clear pen.
  bool ApplyPen();
  // Selects the font of a glyph's code at the size, and names it in the page's resources.
  void SetFont(const pdf_fonts::GlyphCode& code, double size);
  void PutRect(double x, double y, double w, double h);
  // Writes the glyphs of ids_ at points_ (device pixels) as one text object.
  void PutGlyphs(pdf_fonts::SizedFont& font);
  void PutRuns(const QList<QGlyphRun>& runs, double left, double top, const std::u16string& chars);
  void Decorate(const pdf_fonts::SizedFont& font, double left, double baseline, double width);
  // Fills and strokes the path just written as the pen and brush say.
  void Paint(bool even_odd);

  Page& page_;
  Document& doc_;
  TQtTextMeasure measure_;
  // The glyphs of the text being written and their places, kept between texts.
  std::vector<quint32> ids_;
  std::vector<QPointF> points_;
};

}  // namespace pdf_page
