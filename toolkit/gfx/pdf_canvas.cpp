#include "toolkit/gfx/pdf_canvas.h"

#include <QImage>
#include <QPen>
#include <QRawFont>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolkit/core/classes.h"
#include "toolkit/core/exceptions.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "toolkit/gfx/pdf_bytes.h"
#include "toolkit/gfx/pdf_fonts.h"
#include "toolkit/gfx/qt_canvas.h"

namespace {

using namespace pdf_bytes;
using pdf_fonts::SizedFont;

// ---- The file ------------------------------------------------------------------------

// Bytes go out in blocks of this size: one write each.
constexpr size_t kBlock = 256 << 10;

class FileOut {
 public:
  explicit FileOut(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw EFCreateError(Format("Cannot create file \"%s\". %s", {path, std::strerror(errno)}));
    buffer_.reserve(kBlock + kBlock / 4);
  }
  ~FileOut() { Close(); }
  std::string& Buffer() { return buffer_; }
  uint64_t Offset() const { return written_ + buffer_.size(); }
  void MaybeFlush() {
    if (buffer_.size() >= kBlock) Flush();
  }
  void Flush() {
    const char* p = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0) {
      if (fd_ < 0) throw EWriteError("The PDF file is closed");
      // At the offset reached: the file is written front to back.
      const ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(written_));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : ENOSPC;
        Close();
        throw EWriteError(Format("Cannot write the file \"%s\". %s", {path_, std::strerror(error)}));
      }
      p += n;
      left -= static_cast<size_t>(n);
      written_ += static_cast<uint64_t>(n);
    }
    buffer_.clear();
  }
  // Writes what is left and closes; EWriteError when either fails.
  void Finish() {
    Flush();
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0)
      throw EWriteError(Format("Cannot write the file \"%s\". %s", {path_, std::strerror(errno)}));
  }
  void Close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::string buffer_;
  uint64_t written_ = 0;
};

// ---- The graphics state ----------------------------------------------------------------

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

// The hatch styles' tiles: eight device pixels on a side, lines as the GUI
// library's PDF draws them.
const char* HatchTile(TBrushStyle style) {
  switch (style) {
    case bsHorizontal: return "1 w 0 4 m 8 4 l S";
    case bsVertical: return "1 w 4 0 m 4 8 l S";
    case bsFDiagonal: return "1 w -1 3 m 5 9 l 3 -1 m 9 5 l S";
    case bsBDiagonal: return "1 w -1 5 m 5 -1 l 3 9 m 9 3 l S";
    case bsCross: return "1 w 4 0 m 4 8 l 0 4 m 8 4 l S";
    case bsDiagCross: return "1 w -1 3 m 5 9 l 3 -1 m 9 5 l -1 5 m 5 -1 l 3 9 m 9 3 l S";
    default: return nullptr;
  }
}

constexpr double kKappa = 0.5522847498307936;

}  // namespace

// ---- The writer and its canvas ------------------------------------------------------------

class TPdfCanvas;

struct TPdfWriter::Impl : pdf_fonts::Objects {
  Impl(const std::string& path, const AnsiString& title, int resolution);
  ~Impl() override;

  int NewObject() override {
    offsets.push_back(0);
    return static_cast<int>(offsets.size()) - 1;
  }
  // Starts writing object n at the file's current end.
  void Begin(int n) {
    offsets[static_cast<size_t>(n)] = out.Offset();
    std::string& b = out.Buffer();
    PutInt(b, n);
    b += " 0 obj\n";
  }
  void End() {
    out.Buffer() += "\nendobj\n";
    out.MaybeFlush();
  }
  std::string& BeginObject(int n) override {
    Begin(n);
    return out.Buffer();
  }
  void EndObject() override { End(); }
  void WriteStream(int n, const std::string& dictionary_extra, const std::string& data) override {
    Begin(n);
    std::string& b = out.Buffer();
    b += "<<";
    b += dictionary_extra;
    b += "/Length ";
    PutInt(b, static_cast<long long>(data.size()));
    b += ">>\nstream\n";
    if (data.size() >= kBlock) {
      out.Flush();
      b += data;
      out.Flush();
    } else {
      b += data;
    }
    b += "\nendstream";
    End();
  }

  void EndPage();
  void Finish();

  int ImageOf(const QImage& image);
  int PatternOf(TBrushStyle style);

  FileOut out;
  AnsiString title;
  double scale;  // points per device pixel
  std::vector<uint64_t> offsets{0};
  int catalog = 0, pages = 0, info = 0;
  std::vector<int> page_objects;
  bool page_open = false;
  double page_width = 0, page_height = 0;
  std::string content;
  GraphicsState state;
  std::vector<GraphicsState> saved;
  size_t clip_depth = 0;
  // What the page's resources name.
  std::vector<std::pair<int, std::string>> page_fonts;  // object, resource
  std::vector<std::pair<int, int>> page_images;      // object, number
  std::vector<std::pair<int, int>> page_patterns;    // object, number
  pdf_fonts::Fonts fonts{*this};
  // Pictures drawn again (a logo on every page) are written once.
  std::unordered_map<qint64, int> images;
  std::array<int, 8> patterns{};
  std::unique_ptr<TPdfCanvas> canvas;
  bool finished = false;
  bool failed = false;
};

class TPdfCanvas : public TCanvas {
 public:
  explicit TPdfCanvas(TPdfWriter::Impl& doc) : doc_(doc) {}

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
  std::string& Out() { return doc_.content; }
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
  void PutGlyphs(SizedFont& font);
  void PutRuns(const QList<QGlyphRun>& runs, double left, double top, const std::u16string& chars);
  void Decorate(const SizedFont& font, double left, double baseline, double width);
  // Fills and strokes the path just written as the pen and brush say.
  void Paint(bool even_odd);

  TPdfWriter::Impl& doc_;
  TQtTextMeasure measure_;
  // The glyphs of the text being written and their places, kept between texts.
  std::vector<quint32> ids_;
  std::vector<QPointF> points_;
};

// ---- Writer ------------------------------------------------------------------------------

TPdfWriter::Impl::Impl(const std::string& path, const AnsiString& title_text, int resolution)
    : out(path), title(title_text), scale(72.0 / std::max(1, resolution)) {
  catalog = NewObject();
  pages = NewObject();
  info = NewObject();
  out.Buffer() += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
}

TPdfWriter::Impl::~Impl() = default;

int TPdfWriter::Impl::ImageOf(const QImage& source) {
  const qint64 key = source.cacheKey();
  if (const auto found = images.find(key); found != images.end()) return found->second;
  const bool alpha = source.hasAlphaChannel();
  const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
  std::string pixels;
  pixels.reserve(static_cast<size_t>(rgb.width()) * 3 * static_cast<size_t>(rgb.height()));
  for (int y = 0; y < rgb.height(); ++y)
    pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), static_cast<size_t>(rgb.width()) * 3);
  int mask = 0;
  if (alpha) {
    const QImage a = source.convertToFormat(QImage::Format_Alpha8);
    std::string alpha_bytes;
    bool opaque = true;
    for (int y = 0; y < a.height(); ++y) {
      const char* line = reinterpret_cast<const char*>(a.constScanLine(y));
      alpha_bytes.append(line, static_cast<size_t>(a.width()));
      opaque = opaque && std::all_of(line, line + a.width(), [](char c) { return static_cast<uint8_t>(c) == 255; });
    }
    if (!opaque) {
      mask = NewObject();
      std::string dict = "/Type/XObject/Subtype/Image/Width " + std::to_string(a.width()) + "/Height " +
                         std::to_string(a.height()) + "/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/FlateDecode";
      WriteStream(mask, dict, Deflated(alpha_bytes, 1));
    }
  }
  const int object = NewObject();
  std::string dict = "/Type/XObject/Subtype/Image/Width " + std::to_string(rgb.width()) + "/Height " +
                     std::to_string(rgb.height()) + "/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/FlateDecode";
  if (mask != 0) dict += "/SMask " + std::to_string(mask) + " 0 R";
  WriteStream(object, dict, Deflated(pixels, 1));
  // A page of different pictures each time keeps no table of them all.
  if (images.size() > 256) images.clear();
  images.emplace(key, object);
  return object;
}

int TPdfWriter::Impl::PatternOf(TBrushStyle style) {
  int& object = patterns[static_cast<size_t>(style)];
  if (object == 0) {
    object = NewObject();
    // An uncoloured tile in device pixels; its colour comes with each fill.
    std::string dict = "/Type/Pattern/PatternType 1/PaintType 2/TilingType 1/BBox[0 0 8 8]/XStep 8/YStep 8"
                       "/Resources<<>>/Matrix[";
    PutNumbers(dict, {scale, 0, 0, -scale, 0});
    PutNumber(dict, page_height);
    dict += ']';
    WriteStream(object, dict, HatchTile(style));
  }
  return object;
}

void TPdfWriter::Impl::EndPage() {
  if (!page_open) return;
  page_open = false;
  while (clip_depth > 0) {
    content += "Q\n";
    --clip_depth;
  }
  const int content_object = NewObject();
  WriteStream(content_object, "/Filter/FlateDecode", Deflated(content, 1));
  content.clear();
  const int page = NewObject();
  Begin(page);
  std::string& b = out.Buffer();
  b += "<</Type/Page/Parent ";
  PutInt(b, pages);
  b += " 0 R/MediaBox[0 0 ";
  PutNumber(b, page_width);
  b += ' ';
  PutNumber(b, page_height);
  b += "]/Contents ";
  PutInt(b, content_object);
  b += " 0 R/Resources<</ProcSet[/PDF/Text/ImageB/ImageC]";
  if (!page_fonts.empty()) {
    b += "/Font<<";
    for (const auto& [object, resource] : page_fonts) {
      b += '/';
      b += resource;
      b += ' ';
      PutInt(b, object);
      b += " 0 R";
    }
    b += ">>";
  }
  if (!page_images.empty()) {
    b += "/XObject<<";
    for (const auto& [object, number] : page_images) {
      b += "/Im";
      PutInt(b, number);
      b += ' ';
      PutInt(b, object);
      b += " 0 R";
    }
    b += ">>";
  }
  if (!page_patterns.empty()) {
    b += "/ColorSpace<</PCS[/Pattern/DeviceRGB]>>/Pattern<<";
    for (const auto& [object, number] : page_patterns) {
      b += "/P";
      PutInt(b, number);
      b += ' ';
      PutInt(b, object);
      b += " 0 R";
    }
    b += ">>";
  }
  b += ">>>>";
  End();
  page_objects.push_back(page);
  page_fonts.clear();
  page_images.clear();
  page_patterns.clear();
  // Patterns carry the page's height: another size makes them anew.
  patterns.fill(0);
}

void TPdfWriter::Impl::Finish() {
  EndPage();
  fonts.Write();
  std::string& b = out.Buffer();
  Begin(pages);
  b += "<</Type/Pages/Count ";
  PutInt(b, static_cast<long long>(page_objects.size()));
  b += "/Kids[";
  for (int page : page_objects) {
    PutInt(b, page);
    b += " 0 R ";
    out.MaybeFlush();
  }
  b += "]>>";
  End();
  Begin(catalog);
  b += "<</Type/Catalog/Pages ";
  PutInt(b, pages);
  b += " 0 R>>";
  End();
  Begin(info);
  b += "<</Title" + PdfTextString(title) + "/Producer" + PdfTextString("KIV7") + ">>";
  End();
  const uint64_t xref = out.Offset();
  b += "xref\n0 ";
  PutInt(b, static_cast<long long>(offsets.size()));
  b += "\n0000000000 65535 f \n";
  for (size_t n = 1; n < offsets.size(); ++n) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets[n]));
    b += entry;
    out.MaybeFlush();
  }
  b += "trailer\n<</Size ";
  PutInt(b, static_cast<long long>(offsets.size()));
  b += "/Root ";
  PutInt(b, catalog);
  b += " 0 R/Info ";
  PutInt(b, info);
  b += " 0 R>>\nstartxref\n";
  PutInt(b, static_cast<long long>(xref));
  b += "\n%%EOF\n";
  out.Finish();
}

// ---- Canvas ------------------------------------------------------------------------------

void TPdfCanvas::Save() {
  doc_.saved.push_back(doc_.state);
  Out() += "q\n";
}

void TPdfCanvas::Restore() {
  if (doc_.saved.empty()) return;
  doc_.state = doc_.saved.back();
  doc_.saved.pop_back();
  Out() += "Q\n";
}

namespace {

void PutColor(std::string& out, TColor color) {
  const TColor rgb = ColorToRGB(color);
  const int channels[3] = {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
  for (int c : channels) {
    if (c == 0 || c == 255) {
      out += c == 0 ? '0' : '1';
    } else {
      PutNumber(out, std::round(c / 255.0 * 1000) / 1000);
    }
    out += ' ';
  }
}

int64_t RgbKey(TColor color) { return static_cast<int64_t>(ColorToRGB(color) & 0xFFFFFF); }

}  // namespace

void TPdfCanvas::SetFill(TColor color) {
  const int64_t key = RgbKey(color);
  if (doc_.state.fill == key && doc_.state.pattern < 0) return;
  doc_.state.fill = key;
  doc_.state.pattern = -1;
  PutColor(Out(), color);
  Out() += "rg\n";
}

void TPdfCanvas::SetStroke(TColor color) {
  const int64_t key = RgbKey(color);
  if (doc_.state.stroke == key) return;
  doc_.state.stroke = key;
  PutColor(Out(), color);
  Out() += "RG\n";
}

bool TPdfCanvas::ApplyBrush() {
  const TBrush& brush = Brush();
  if (brush.Style() == bsClear) return false;
  if (brush.Style() == bsSolid) {
    SetFill(brush.Color());
    return true;
  }
  const int object = doc_.PatternOf(brush.Style());
  const int64_t key = RgbKey(brush.Color());
  if (doc_.state.pattern == object && doc_.state.fill == key) return true;
  if (std::none_of(doc_.page_patterns.begin(), doc_.page_patterns.end(),
                   [&](const auto& p) { return p.first == object; }))
    doc_.page_patterns.emplace_back(object, object);
  doc_.state.pattern = object;
  doc_.state.fill = key;
  Out() += "/PCS cs ";
  PutColor(Out(), brush.Color());
  Out() += "/P";
  PutInt(Out(), object);
  Out() += " scn\n";
  return true;
}

bool TPdfCanvas::ApplyPen() {
  const TPen& pen = Pen();
  if (pen.Style() == psClear) return false;
  SetStroke(pen.Color());
  const int width = std::max(1, pen.Width());
  if (doc_.state.line_width != width) {
    doc_.state.line_width = width;
    PutInt(Out(), width);
    Out() += " w\n";
  }
  if (!doc_.state.caps) {
    // Square ends and bevelled corners, as the GUI library's pens draw.
    doc_.state.caps = true;
    Out() += "2 J 2 j\n";
  }
  const TPenStyle style = pen.Style() == psInsideFrame ? psSolid : pen.Style();
  const int64_t dash = int64_t{style} * 65536 + width;
  if (doc_.state.dash != dash) {
    doc_.state.dash = dash;
    Out() += '[';
    if (style != psSolid) {
      // The GUI library's own dashes for its pen of this width.
      QPen qpen(Qt::black);
      qpen.setWidth(width);
      qpen.setStyle(ToQPenStyle(style));
      for (qreal d : qpen.dashPattern()) {
        PutNumber(Out(), std::max<double>(d * width, 0.0001));
        Out() += ' ';
      }
    }
    Out() += "]0 d\n";
  }
  return true;
}

void TPdfCanvas::PutRect(double x, double y, double w, double h) {
  PutNumbers(Out(), {x, y, w, h});
  Out() += "re\n";
}

void TPdfCanvas::Paint(bool even_odd) {
  const bool fill = ApplyBrush();
  const bool stroke = ApplyPen();
  if (fill && stroke) Out() += even_odd ? "b*\n" : "b\n";
  else if (fill) Out() += even_odd ? "f*\n" : "f\n";
  else if (stroke) Out() += "s\n";
  else Out() += "n\n";
}

void TPdfCanvas::FillRect(const TRect& given) {
  const TRect rect = HeldRect(given);
  if (rect.Width() <= 0 || rect.Height() <= 0 || !ApplyBrush()) return;
  PutRect(rect.Left, rect.Top, rect.Width(), rect.Height());
  Out() += "f\n";
}

void TPdfCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  x1 = HeldEdge(x1), y1 = HeldEdge(y1), x2 = HeldEdge(x2), y2 = HeldEdge(y2);
  if (x2 <= x1 || y2 <= y1) return;
  FillRect(Rect(x1, y1, x2, y2));
  if (!ApplyPen()) return;
  // The outline lies inside the rectangle, right and bottom edges included.
  PutRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1);
  Out() += "S\n";
}

void TPdfCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  x1 = HeldEdge(x1), y1 = HeldEdge(y1), x2 = HeldEdge(x2), y2 = HeldEdge(y2);
  if (x2 <= x1 || y2 <= y1) return;
  const double rx = (x2 - x1 - 1) / 2.0, ry = (y2 - y1 - 1) / 2.0;
  const double cx = x1 + rx, cy = y1 + ry, kx = rx * kKappa, ky = ry * kKappa;
  std::string& o = Out();
  PutNumbers(o, {cx + rx, cy});
  o += "m\n";
  PutNumbers(o, {cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry});
  o += "c\n";
  PutNumbers(o, {cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy});
  o += "c\n";
  PutNumbers(o, {cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry});
  o += "c\n";
  PutNumbers(o, {cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy});
  o += "c\n";
  Paint(false);
}

void TPdfCanvas::Polygon(const TPoint* points, int count) {
  if (count < 2) return;
  const int counts[1] = {count};
  PolyPolygon(points, counts, 1, frAlternate);
}

void TPdfCanvas::PolyPolygon(const TPoint* points, const int* counts, int rings, TFillRule rule) {
  std::string& o = Out();
  bool any = false;
  for (int i = 0; i < rings; ++i) {
    const int n = std::max(counts[i], 0);
    if (n >= 2) {
      for (int k = 0; k < n; ++k) {
        PutNumbers(o, {static_cast<double>(points[k].x), static_cast<double>(points[k].y)});
        o += k == 0 ? "m\n" : "l\n";
      }
      o += "h\n";
      any = true;
    }
    points += n;
  }
  if (any) Paint(rule == frAlternate);
}

void TPdfCanvas::Line(int x1, int y1, int x2, int y2) {
  if (!ApplyPen()) return;
  std::string& o = Out();
  PutNumbers(o, {static_cast<double>(x1), static_cast<double>(y1)});
  o += "m ";
  PutNumbers(o, {static_cast<double>(x2), static_cast<double>(y2)});
  o += "l S\n";
}

void TPdfCanvas::SetPixel(int x, int y, TColor color) {
  SetFill(color);
  PutRect(x - 0.5, y - 0.5, 1, 1);
  Out() += "f\n";
}

void TPdfCanvas::Draw(int x, int y, TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  const QImage& image = bitmap.Image();
  const int object = doc_.ImageOf(image);
  if (std::none_of(doc_.page_images.begin(), doc_.page_images.end(),
                   [&](const auto& p) { return p.first == object; }))
    doc_.page_images.emplace_back(object, object);
  std::string& o = Out();
  o += "q ";
  PutNumbers(o, {static_cast<double>(image.width()), 0, 0, -static_cast<double>(image.height()),
                 static_cast<double>(x), static_cast<double>(y) + image.height()});
  o += "cm /Im";
  PutInt(o, object);
  o += " Do Q\n";
}

void TPdfCanvas::PushClip(const TRect& given) {
  // Edges anywhere in the coordinate range: the width is taken of held ones.
  const TRect rect = HeldRect(given);
  Save();
  ++doc_.clip_depth;
  PutRect(rect.Left, rect.Top, std::max(0, rect.Width()), std::max(0, rect.Height()));
  Out() += "W n\n";
}

void TPdfCanvas::PopClip() {
  if (doc_.clip_depth == 0) return;
  --doc_.clip_depth;
  Restore();
}

void TPdfCanvas::SetFont(const pdf_fonts::GlyphCode& code, double size) {
  if (doc_.state.font_object == code.font_object && doc_.state.font_size == size) return;
  doc_.state.font_object = code.font_object;
  doc_.state.font_size = size;
  if (std::none_of(doc_.page_fonts.begin(), doc_.page_fonts.end(),
                   [&](const auto& f) { return f.first == code.font_object; }))
    doc_.page_fonts.emplace_back(code.font_object, *code.resource);
  std::string& o = Out();
  o += '/';
  o += *code.resource;
  o += ' ';
  PutNumber(o, size);
  o += " Tf\n";
}

// Underline and strike-out as the GUI library draws them beside a run.
void TPdfCanvas::Decorate(const SizedFont& font, double left, double baseline, double width) {
  const TFontStyles style = Font().Style();
  if (!style.Contains(fsUnderline) && !style.Contains(fsStrikeOut)) return;
  const double thickness = std::max<double>(font.thickness, 1);
  const double x1 = std::floor(left), x2 = std::floor(left + width);
  if (style.Contains(fsUnderline)) {
    const double at = baseline + std::ceil(font.underline) + 0.5;
    PutRect(x1, at - thickness / 2, x2 - x1, thickness);
    Out() += "f\n";
  }
  if (style.Contains(fsStrikeOut)) {
    const double at = baseline - font.ascent / 3;
    PutRect(x1, at - thickness / 2, x2 - x1, thickness);
    Out() += "f\n";
  }
}

void TPdfCanvas::PutGlyphs(SizedFont& font) {
  std::string& o = Out();
  o += "BT\n";
  double pen_x = 0, pen_y = 0;
  bool in_line = false;
  for (size_t i = 0; i < ids_.size(); ++i) {
    const pdf_fonts::GlyphCode code = doc_.fonts.CodeOf(font, ids_[i]);
    const double gx = points_[i].x(), gy = points_[i].y();
    const bool other_font = doc_.state.font_object != code.font_object || doc_.state.font_size != font.size;
    if (!in_line || other_font || std::fabs(gy - pen_y) > 1e-3) {
      if (in_line) o += ")]TJ\n";
      SetFont(code, font.size);
      o += "1 0 0 -1 ";
      PutNumbers(o, {gx, gy});
      o += "Tm[(";
      in_line = true;
      pen_x = gx, pen_y = gy;
    } else if (std::fabs(gx - pen_x) > 1e-3) {
      // A glyph placed off the advance of the one before it: the layout's
      // advances are the face's at this size, the file's its design widths.
      o += ')';
      PutNumber(o, -(gx - pen_x) * 1000 / std::max(font.size, 1e-3));
      o += '(';
      pen_x = gx;
    }
    PutCode(o, code.code, 2);
    pen_x += doc_.fonts.Advance(font, ids_[i]);
  }
  o += ")]TJ\nET\n";
  if (!ids_.empty()) {
    // The run's extent as laid out: to the last glyph's own advance.
    const QList<QPointF> last = font.raw.advancesForGlyphIndexes(QList<quint32>{ids_.back()});
    const double end = points_.back().x() + (last.isEmpty() ? 0 : last[0].x());
    Decorate(font, points_[0].x(), pen_y, end - points_[0].x());
  }
}

void TPdfCanvas::PutRuns(const QList<QGlyphRun>& runs, double left, double top, const std::u16string& chars) {
  size_t char_at = 0;
  for (const QGlyphRun& run : runs) {
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    // A face the engine could not make has no glyphs to show.
    if (glyphs.isEmpty() || !run.rawFont().isValid()) continue;
    SizedFont& font = doc_.fonts.Of(run.rawFont());
    // Which character a glyph shows: one each while they match one to one,
    // else as the font's own map has it.
    if (static_cast<size_t>(glyphs.size()) == chars.size() - char_at) {
      for (qsizetype i = 0; i < glyphs.size(); ++i)
        doc_.fonts.MapUnicode(font, glyphs[i], chars[char_at + size_t(i)]);
    } else {
      for (char16_t c : chars) {
        const QList<quint32> g = font.raw.glyphIndexesForString(QString(QChar(c)));
        if (g.size() == 1 && g[0] != 0) doc_.fonts.MapUnicode(font, g[0], c);
      }
    }
    char_at = std::min(chars.size(), char_at + static_cast<size_t>(glyphs.size()));
    ids_.assign(glyphs.begin(), glyphs.end());
    points_.clear();
    for (const QPointF& p : positions) points_.emplace_back(left + p.x(), top + p.y());
    PutGlyphs(font);
  }
}

void TPdfCanvas::TextOut(int x, int y, const AnsiString& text) {
  int advance = 0;
  const QRawFont* raw = nullptr;
  qreal ascent = 0;
  const std::vector<const TQtTextMeasure::Glyph*>* plain = measure_.PlainGlyphList(Font(), text, advance, raw, ascent);
  QString q;
  if (plain == nullptr) {
    q = ToQString(text);
    advance = measure_.Advance(Font(), q);
  }
  const int height = measure_.MetricsOf(Font()).height();
  const int orientation = Font().Orientation();
  const int left = orientation != 0 ? 0 : TextBoxEdge(x, advance);
  const int top = orientation != 0 ? 0 : TextBoxEdge(y, height);
  if (orientation != 0) {
    // Turned about the text's start, its top toward the start's side.
    const double angle = orientation / 10.0 * M_PI / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    Save();
    PutNumbers(Out(), {c, -s, s, c, static_cast<double>(x), static_cast<double>(y)});
    Out() += "cm\n";
  }
  if (Brush().Style() != bsClear && advance > 0) {
    SetFill(Brush().Color());
    PutRect(left, top, advance, height);
    Out() += "f\n";
  }
  SetFill(Font().Color());
  if (plain != nullptr) {
    SizedFont& font = doc_.fonts.Of(*raw);
    ids_.clear();
    points_.clear();
    qreal at = 0;
    for (size_t i = 0; i < plain->size(); ++i) {
      const TQtTextMeasure::Glyph* glyph = (*plain)[i];
      const auto byte = static_cast<unsigned char>(text[i]);
      if (!doc_.fonts.AnsiMapped(font, byte)) {
        const std::u16string wide = AnsiToWide(std::string_view(&text[i], 1));
        if (wide.size() == 1) doc_.fonts.MapUnicode(font, glyph->index, wide[0]);
      }
      ids_.push_back(glyph->index);
      points_.emplace_back(left + at, top + ascent);
      at += glyph->advance;
    }
    if (!ids_.empty()) PutGlyphs(font);
  } else if (!q.isEmpty()) {
    // Breaks and tabs show as spaces, as a single line of the GUI library does.
    QString line = q;
    for (qsizetype i = 0; i < line.size(); ++i)
      if (line[i] == u'\n' || line[i] == u'\r' || line[i] == u'\t') line[i] = u' ';
    const std::u16string shown(reinterpret_cast<const char16_t*>(line.constData()), static_cast<size_t>(line.size()));
    int unused = 0;
    PutRuns(measure_.GlyphsOf(Font(), line, unused), left, top, shown);
  }
  if (orientation != 0) Restore();
  MoveTo(PenAfterText(x, advance), y);
}

// ---- TPdfWriter ------------------------------------------------------------------------------

TPdfWriter::TPdfWriter(const std::string& path, const AnsiString& title, int resolution)
    : impl_(std::make_unique<Impl>(path, title, resolution)) {
  impl_->canvas = std::make_unique<TPdfCanvas>(*impl_);
  impl_->canvas->SetPixelsPerInch(resolution);
}

TPdfWriter::~TPdfWriter() = default;

TCanvas& TPdfWriter::Canvas() { return *impl_->canvas; }

void TPdfWriter::BeginPage(double width_points, double height_points) {
  Impl& d = *impl_;
  if (d.failed || d.finished) throw EWriteError("The PDF file is no longer written");
  try {
    d.EndPage();
  } catch (...) {
    d.failed = true;
    d.out.Close();
    throw;
  }
  d.page_open = true;
  d.page_width = width_points;
  d.page_height = height_points;
  d.state = GraphicsState{};
  d.saved.clear();
  d.clip_depth = 0;
  // Device pixels from the sheet's top left corner.
  d.content = "";
  PutNumbers(d.content, {d.scale, 0, 0, -d.scale, 0, height_points});
  d.content += "cm\n";
}

void TPdfWriter::Finish() {
  Impl& d = *impl_;
  if (d.failed || d.finished) throw EWriteError("The PDF file is no longer written");
  try {
    d.Finish();
    d.finished = true;
  } catch (...) {
    d.failed = true;
    d.out.Close();
    throw;
  }
}

void TPdfWriter::Close() {
  impl_->failed = true;
  impl_->out.Close();
}
