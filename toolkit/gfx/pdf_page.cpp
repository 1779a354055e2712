/*
 * Turns the toolkit's canvas calls into PDF content operators appended to the page's content.
 * Every setter compares against the cached GraphicsState and writes only changes; Save and Restore
 * push and pop that cache alongside q and Q so it always matches the state the reader holds.
 * Images, hatch patterns and fonts come from the Document, and each is recorded once in the page's
 * resource lists. Text goes from TextOut either through the measurer's plain glyph list or through
 * shaped runs in PutRuns, and ends in PutGlyphs. PutGlyphs writes one text object of two-byte
 * codes from Fonts, after each glyph's character has been told to Fonts.
 */
#include "toolkit/gfx/pdf_page.h"

#include <QPen>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "toolkit/core/text.h"
#include "toolkit/gfx/pdf_bytes.h"

namespace pdf_page {

using namespace pdf_bytes;
using pdf_fonts::SizedFont;

namespace {

// Distance of a cubic Bézier's control points from a quarter-circle's ends, as a fraction of its
// radius: 4/3(√2−1).
constexpr double kKappa = 0.5522847498307936;

}  // namespace

// Without the pushed copy, the cache would still hold values that a later Q undoes, and a needed
// colour or width would be skipped.
void TPdfCanvas::Save() {
  page_.saved.push_back(page_.state);
  Out() += "q\n";
}

// An unmatched Restore writes nothing, so Q never outnumbers q in the content.
void TPdfCanvas::Restore() {
  if (page_.saved.empty()) return;
  page_.state = page_.saved.back();
  page_.saved.pop_back();
  Out() += "Q\n";
}

namespace {

// Channels are scaled to 0..1 and rounded to three decimals, and the ends are written bare; for
// example, 128 gives round(501.96)/1000 = 0.502.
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

// Masked to 24 bits so that colours resolved through ColorToRGB compare by their RGB, and no key
// can equal the -1 "unknown".
int64_t RgbKey(TColor color) { return static_cast<int64_t>(ColorToRGB(color) & 0xFFFFFF); }

}  // namespace

void TPdfCanvas::SetFill(TColor color) {
  const int64_t key = RgbKey(color);
  // After a pattern fill, the same RGB must still be written, since the fill colour space changed.
  if (page_.state.fill == key && page_.state.pattern < 0) return;
  page_.state.fill = key;
  page_.state.pattern = -1;
  PutColor(Out(), color);
  Out() += "rg\n";
}

void TPdfCanvas::SetStroke(TColor color) {
  const int64_t key = RgbKey(color);
  if (page_.state.stroke == key) return;
  page_.state.stroke = key;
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
  // Any other style is a hatch: its pattern object is named /P<object> in the page's resources,
  // added there once.
  const int object = doc_.PatternOf(brush.Style());
  const int64_t key = RgbKey(brush.Color());
  if (page_.state.pattern == object && page_.state.fill == key) return true;
  if (std::none_of(page_.patterns.begin(), page_.patterns.end(),
                   [&](const auto& p) { return p.first == object; }))
    page_.patterns.emplace_back(object, object);
  page_.state.pattern = object;
  page_.state.fill = key;
  // Selects the colour space named PCS; scn then takes the brush colour's components followed by
  // the pattern name, so the hatch is painted in that colour.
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
  // A zero or negative pen width is written as 1.
  const int width = std::max(1, pen.Width());
  if (page_.state.line_width != width) {
    page_.state.line_width = width;
    PutInt(Out(), width);
    Out() += " w\n";
  }
  if (!page_.state.caps) {
    // Square ends and bevelled corners, as the GUI library's pens draw.
    page_.state.caps = true;
    Out() += "2 J 2 j\n";
  }
  const TPenStyle style = pen.Style() == psInsideFrame ? psSolid : pen.Style();
  // The key joins style and width because the dash lengths scale with the width; for example,
  // style s at width 3 gives s*65536+3.
  const int64_t dash = int64_t{style} * 65536 + width;
  if (page_.state.dash != dash) {
    page_.state.dash = dash;
    Out() += '[';
    if (style != psSolid) {
      // The GUI library's own dashes for its pen of this width.
      QPen qpen(Qt::black);
      qpen.setWidth(width);
      qpen.setStyle(ToQPenStyle(style));
      for (qreal d : qpen.dashPattern()) {
        // The GUI library's dash lengths are in pen widths; a zero length is raised to 0.0001.
        PutNumber(Out(), std::max<double>(d * width, 0.0001));
        Out() += ' ';
      }
    }
    // A solid pen writes the empty array, which clears any dash; the phase is always 0.
    Out() += "]0 d\n";
  }
  return true;
}

void TPdfCanvas::PutRect(double x, double y, double w, double h) {
  PutNumbers(Out(), {x, y, w, h});
  Out() += "re\n";
}

// The brush is applied before the pen; "n" ends the path unpainted when both are clear.
void TPdfCanvas::Paint(bool even_odd) {
  const bool fill = ApplyBrush();
  const bool stroke = ApplyPen();
  if (fill && stroke) Out() += even_odd ? "b*\n" : "b\n";
  else if (fill) Out() += even_odd ? "f*\n" : "f\n";
  else if (stroke) Out() += "s\n";
  else Out() += "n\n";
}

// Only fills; an empty or inverted rectangle draws nothing.
void TPdfCanvas::FillRect(const TRect& given) {
  const TRect rect = HeldRect(given);
  if (rect.Width() <= 0 || rect.Height() <= 0 || !ApplyBrush()) return;
  PutRect(rect.Left, rect.Top, rect.Width(), rect.Height());
  Out() += "f\n";
}

// For 10,10,20,20 the fill covers 10..20, and the outline is stroked at 10,10 with size 9×9.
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
  // Radii come from the box less one pixel, as the Rectangle outline does; for 0,0,11,11 this
  // gives rx = 5, cx = 5 and kx ≈ 2.761.
  const double rx = (x2 - x1 - 1) / 2.0, ry = (y2 - y1 - 1) / 2.0;
  const double cx = x1 + rx, cy = y1 + ry, kx = rx * kKappa, ky = ry * kKappa;
  std::string& o = Out();
  // Four Bézier quarters, starting and ending at the rightmost point.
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
  // Fewer than two points draw nothing; a single ring is filled even-odd.
  if (count < 2) return;
  const int counts[1] = {count};
  PolyPolygon(points, counts, 1, frAlternate);
}

void TPdfCanvas::PolyPolygon(const TPoint* points, const int* counts, int rings, TFillRule rule) {
  std::string& o = Out();
  bool any = false;
  for (int i = 0; i < rings; ++i) {
    // A negative count is taken as 0. A ring under two points is skipped, but its points are still
    // stepped past, so later rings start where they should.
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
  // frAlternate maps to even-odd filling and any other rule to nonzero; nothing is painted when no
  // ring qualified.
  if (any) Paint(rule == frAlternate);
}

// Strokes only, with endpoints not held.
void TPdfCanvas::Line(int x1, int y1, int x2, int y2) {
  if (!ApplyPen()) return;
  std::string& o = Out();
  PutNumbers(o, {static_cast<double>(x1), static_cast<double>(y1)});
  o += "m ";
  PutNumbers(o, {static_cast<double>(x2), static_cast<double>(y2)});
  o += "l S\n";
}

// A 1×1 square centred on the pixel's coordinate. This also changes the cached fill, so the next
// brush rewrites its colour.
void TPdfCanvas::SetPixel(int x, int y, TColor color) {
  SetFill(color);
  PutRect(x - 0.5, y - 0.5, 1, 1);
  Out() += "f\n";
}

void TPdfCanvas::Draw(int x, int y, TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  const QImage& image = bitmap.Image();
  const int object = doc_.ImageOf(image);
  if (std::none_of(page_.images.begin(), page_.images.end(),
                   [&](const auto& p) { return p.first == object; }))
    page_.images.emplace_back(object, object);
  std::string& o = Out();
  o += "q ";
  // Maps the unit image square to the picture's size, with negative height and y+height so that
  // its first row lands at y.
  PutNumbers(o, {static_cast<double>(image.width()), 0, 0, -static_cast<double>(image.height()),
                 static_cast<double>(x), static_cast<double>(y) + image.height()});
  o += "cm /Im";
  PutInt(o, object);
  o += " Do Q\n";
}

// The clip is opened inside a Save because only Q can undo it. clip_depth lets PopClip ignore pops
// beyond the clips pushed.
void TPdfCanvas::PushClip(const TRect& given) {
  // Edges anywhere in the coordinate range: the width is taken of held ones.
  const TRect rect = HeldRect(given);
  Save();
  ++page_.clip_depth;
  // An inverted rectangle becomes a zero-size clip, hiding everything until popped.
  PutRect(rect.Left, rect.Top, std::max(0, rect.Width()), std::max(0, rect.Height()));
  Out() += "W n\n";
}

void TPdfCanvas::PopClip() {
  if (page_.clip_depth == 0) return;
  --page_.clip_depth;
  Restore();
}

void TPdfCanvas::SetFont(const pdf_fonts::GlyphCode& code, double size) {
  // Within a page, the font resource is added once, and Tf is written only when the object or size
  // changes.
  if (page_.state.font_object == code.font_object && page_.state.font_size == size) return;
  page_.state.font_object = code.font_object;
  page_.state.font_size = size;
  if (std::none_of(page_.fonts.begin(), page_.fonts.end(),
                   [&](const auto& f) { return f.first == code.font_object; }))
    page_.fonts.emplace_back(code.font_object, *code.resource);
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
  // Thickness is at least 1, and the ends are floored to whole pixels.
  const double thickness = std::max<double>(font.thickness, 1);
  const double x1 = std::floor(left), x2 = std::floor(left + width);
  if (style.Contains(fsUnderline)) {
    // For baseline 20, underline 1.3 and thickness 1, at = 22.5, giving the rectangle 22..23.
    const double at = baseline + std::ceil(font.underline) + 0.5;
    PutRect(x1, at - thickness / 2, x2 - x1, thickness);
    Out() += "f\n";
  }
  if (style.Contains(fsStrikeOut)) {
    // The strike-out is drawn a third of the ascent above the baseline.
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
    const pdf_fonts::GlyphCode code = doc_.Fonts().CodeOf(font, ids_[i]);
    const double gx = points_[i].x(), gy = points_[i].y();
    // A change of font face or size, or a vertical move over 1e-3, starts a new Tm line.
    const bool other_font = page_.state.font_object != code.font_object || page_.state.font_size != font.size;
    if (!in_line || other_font || std::fabs(gy - pen_y) > 1e-3) {
      // Tf and Tm cannot stand inside a TJ array, so the open array is closed first.
      if (in_line) o += ")]TJ\n";
      SetFont(code, font.size);
      // The text matrix puts the glyph's origin at gx, gy and mirrors y, as Draw's image matrix
      // also does.
      o += "1 0 0 -1 ";
      PutNumbers(o, {gx, gy});
      o += "Tm[(";
      in_line = true;
      pen_x = gx, pen_y = gy;
    } else if (std::fabs(gx - pen_x) > 1e-3) {
      // A glyph placed off the advance of the one before it: the layout's
      // advances are the face's at this size, the file's its design widths.
      o += ')';
      // TJ numbers are thousandths of text space, and negative values move right; a 0.6-pixel gap
      // at size 12 gives -50.
      PutNumber(o, -(gx - pen_x) * 1000 / std::max(font.size, 1e-3));
      o += '(';
      pen_x = gx;
    }
    PutCode(o, code.code, 2);
    // pen_x follows the reader's pen, which advances by the document font's widths rather than the
    // layout's.
    pen_x += doc_.Fonts().Advance(font, ids_[i]);
  }
  o += ")]TJ\nET\n";
  if (!ids_.empty()) {
    // The run's extent as laid out: to the last glyph's own advance.
    const QList<QPointF> last = font.raw.advancesForGlyphIndexes(QList<quint32>{ids_.back()});
    const double end = points_.back().x() + (last.isEmpty() ? 0 : last[0].x());
    // pen_y is the last line's baseline, and the width runs from the first glyph to the last
    // glyph's end.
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
    SizedFont& font = doc_.Fonts().Of(run.rawFont());
    // Which character a glyph shows: one each while they match one to one,
    // else as the font's own map has it.
    if (static_cast<size_t>(glyphs.size()) == chars.size() - char_at) {
      for (qsizetype i = 0; i < glyphs.size(); ++i)
        doc_.Fonts().MapUnicode(font, glyphs[i], chars[char_at + size_t(i)]);
    } else {
      for (char16_t c : chars) {
        const QList<quint32> g = font.raw.glyphIndexesForString(QString(QChar(c)));
        if (g.size() == 1 && g[0] != 0) doc_.Fonts().MapUnicode(font, g[0], c);
      }
    }
    // Clamping keeps chars.size() - char_at from wrapping below zero.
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
  // Without a plain glyph list, the text is converted and measured by the shaper.
  if (plain == nullptr) {
    q = ToQString(text);
    advance = measure_.Advance(Font(), q);
  }
  const int height = measure_.MetricsOf(Font()).height();
  const int orientation = Font().Orientation();
  // A damaged file can put text at either end of the coordinate range, far
  // past any device: the box is held there as the GUI library's canvas holds it.
  const int left = orientation != 0 ? 0 : HeldEdge(x);
  const int top = orientation != 0 ? 0 : HeldEdge(y);
  if (orientation != 0) {
    // Turned about the text's start, its top toward the start's side.
    const double angle = orientation / 10.0 * M_PI / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    Save();
    PutNumbers(Out(), {c, -s, s, c, static_cast<double>(x), static_cast<double>(y)});
    Out() += "cm\n";
  }
  // The background box is the text's advance by the font height, in the brush colour, before the
  // glyphs.
  if (Brush().Style() != bsClear && advance > 0) {
    SetFill(Brush().Color());
    PutRect(left, top, advance, height);
    Out() += "f\n";
  }
  // Text fills with the font colour; PutGlyphs sets no colour itself.
  SetFill(Font().Color());
  if (plain != nullptr) {
    SizedFont& font = doc_.Fonts().Of(*raw);
    ids_.clear();
    points_.clear();
    qreal at = 0;
    // The list holds one glyph per byte, so entry i belongs to text[i]. AnsiMapped makes each byte
    // of a face converted only once.
    for (size_t i = 0; i < plain->size(); ++i) {
      const TQtTextMeasure::Glyph* glyph = (*plain)[i];
      const auto byte = static_cast<unsigned char>(text[i]);
      if (!doc_.Fonts().AnsiMapped(font, byte)) {
        const std::u16string wide = AnsiToWide(std::string_view(&text[i], 1));
        if (wide.size() == 1) doc_.Fonts().MapUnicode(font, glyph->index, wide[0]);
      }
      ids_.push_back(glyph->index);
      // Every glyph sits on the baseline at top+ascent, its x the running sum of advances.
      points_.emplace_back(left + at, top + ascent);
      at += glyph->advance;
    }
    if (!ids_.empty()) PutGlyphs(font);
  } else if (!q.isEmpty()) {
    // Breaks and tabs show as spaces, as a single line of the GUI library does.
    QString line = q;
    // One-for-one replacement keeps the length, so the characters still line up with their glyphs.
    for (qsizetype i = 0; i < line.size(); ++i)
      if (line[i] == u'\n' || line[i] == u'\r' || line[i] == u'\t') line[i] = u' ';
    const std::u16string shown(reinterpret_cast<const char16_t*>(line.constData()), static_cast<size_t>(line.size()));
    int unused = 0;
    PutRuns(measure_.GlyphsOf(Font(), line, unused), left, top, shown);
  }
  if (orientation != 0) Restore();
  // The pen moves from the unheld x by the advance.
  MoveTo(PenAfterText(x, advance), y);
}

}  // namespace pdf_page
