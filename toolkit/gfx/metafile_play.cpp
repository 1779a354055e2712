// Playing Windows metafiles (placeable and enhanced) onto a canvas. The file
// formats are described at TWindowsMetafile in metafile.h; the record numbers
// and layouts below are the platform's own.
//
// Coordinates go logical -> (enhanced: world transform) -> window/viewport ->
// reference space -> the destination rectangle. The reference space is the
// placeable header's units, or the enhanced metafile's reference device in
// pixels; its frame is what lands on the destination rectangle.
#include "toolkit/gfx/metafile_player.h"

namespace metafile_player {


void Player::ToReference(double x, double y, double& rx, double& ry) const {
  const Xform& w = dc_.world;
  // The world transform is applied first, in the row-vector form x' = x*m11 + y*m21 + dx.
  const double px = x * w.m11 + y * w.m21 + w.dx;
  const double py = x * w.m12 + y * w.m22 + w.dy;
  double kx, ky;
  Scale(kx, ky);
  // In enhanced files the viewport origin is added. In placeable files the frame's top-left stands
  // in for it. For example, with window origin 0, extent 1000 and a frame from 0 to 500, kx is
  // 0.5, so x = 200 maps to 100.
  if (enhanced_) {
    rx = (px - dc_.wox) * kx + dc_.vox;
    ry = (py - dc_.woy) * ky + dc_.voy;
  } else {
    rx = (px - dc_.wox) * kx + frame_l_;
    ry = (py - dc_.woy) * ky + frame_t_;
  }
}

// Reference units per logical unit along x and y.
void Player::Scale(double& kx, double& ky) const {
  // Placeable playback uses the frame's size as the viewport extent.
  const double vex = enhanced_ ? dc_.vex : frame_w_;
  const double vey = enhanced_ ? dc_.vey : frame_h_;
  switch (dc_.map_mode) {
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC: {
      // A zero window extent gives a scale of 0 rather than dividing by zero.
      kx = dc_.wex != 0 ? vex / dc_.wex : 0;
      ky = dc_.wey != 0 ? vey / dc_.wey : 0;
      if (dc_.map_mode == MM_ISOTROPIC) {
        // Isotropic mapping uses the smaller magnitude on both axes and keeps each sign. For
        // example, kx 2 and ky -3 become 2 and -2.
        const double k = std::min(std::abs(kx), std::abs(ky));
        kx = std::copysign(k, kx);
        ky = std::copysign(k, ky);
      }
      return;
    }
    // Each fixed mode sets millimetres per logical unit before the conversion below.
    case MM_LOMETRIC: kx = 0.1; break;
    case MM_HIMETRIC: kx = 0.01; break;
    case MM_LOENGLISH: kx = 0.254; break;
    case MM_HIENGLISH: kx = 0.0254; break;
    case MM_TWIPS: kx = 25.4 / 1440; break;
    // Text mode and any unlisted mode map one logical unit to one reference unit.
    default: kx = ky = 1; return;
  }
  // Fixed modes: millimetres, y upwards.
  ky = -kx * ref_per_mm_y_;
  kx *= ref_per_mm_x_;
}

void Player::Select(const GdiObject& object) {
  // Pen, brush and font are copied into the DC; kinds with no case here are ignored.
  switch (object.kind) {
    case GdiObject::kPen: dc_.pen = object.pen; break;
    case GdiObject::kBrush: dc_.brush = object.brush; break;
    case GdiObject::kFont: dc_.font = object.font; break;
    case GdiObject::kRegion:
      // A region clips by its bounds.
      PopClipsTo(0);
      PushClip(DevRect(object.left, object.top, object.right, object.bottom));
      break;
    default: break;
  }
}

void Player::SelectStock(uint32_t index) {
  // Indices with no case here leave the DC unchanged.
  switch (index & 0x7FFFFFFFu) {
    case 0: dc_.brush = {BS_SOLID, clWhite, 0}; break;
    case 1: dc_.brush = {BS_SOLID, static_cast<TColor>(0xC0C0C0), 0}; break;
    case 2: dc_.brush = {BS_SOLID, static_cast<TColor>(0x808080), 0}; break;
    case 3: dc_.brush = {BS_SOLID, static_cast<TColor>(0x404040), 0}; break;
    case 4: dc_.brush = {BS_SOLID, clBlack, 0}; break;
    case 5: dc_.brush = {BS_NULL, clBlack, 0}; break;
    case 6: dc_.pen = {0, 0, true, clWhite}; break;
    case 7: dc_.pen = {0, 0, true, clBlack}; break;
    case 8: dc_.pen = {5, 0, true, clBlack}; break;
    case 10: case 11: case 12: case 13: case 14: case 16: case 17: dc_.font = LogFont(); break;
    default: break;
  }
}

void Player::RestoreDC(int which) {
  // Negative: that many states back; positive: the state of that number.
  const int64_t count = static_cast<int64_t>(saved_.size());
  // For example, with 3 states saved, -1 picks index 2 (the latest) and 2 picks index 1. A value
  // of 0 gives -1 and is ignored.
  const int64_t index = which < 0 ? count + which : int64_t{which} - 1;
  if (index < 0 || index >= count) return;
  const size_t clips = saved_[static_cast<size_t>(index)].clips;
  DcState state = saved_[static_cast<size_t>(index)];
  // The chosen state and every later one are dropped from the stack.
  saved_.resize(static_cast<size_t>(index));
  // Clips pushed since the save are popped before the DC is replaced.
  PopClipsTo(clips);
  // The restored state takes the current clip count, so dc_.clips stays equal to the clips really
  // pushed.
  state.clips = dc_.clips;
  dc_ = state;
}

void Player::ApplyPen() {
  TPen& pen = canvas_.Pen();
  const int style = dc_.pen.style & 0xF;
  // Style 5 and styles above 6 draw nothing; 0 to 4 and 6 go to the toolkit unchanged.
  pen.SetStyle(style == 5 || style > 6 ? psClear : static_cast<TPenStyle>(style));
  pen.SetColor(dc_.pen.color);
  double kx, ky;
  Scale(kx, ky);
  // A geometric pen's width is scaled from logical units to device pixels; a cosmetic pen is 1
  // pixel.
  const double device = dc_.pen.cosmetic ? 1 : std::abs(dc_.pen.width * kx * sx_);
  // The width is capped at four times the larger side plus one, and is at least 1. For example, a
  // 200 by 100 rectangle gives a cap of 801.
  const double widest = 4.0 * std::max(rect_.Width(), rect_.Height()) + 1;
  pen.SetWidth(std::max(1, Clamp(std::min(device, widest))));
}

void Player::ApplyBrush() {
  TBrush& brush = canvas_.Brush();
  brush.SetColor(dc_.brush.color);
  static constexpr TBrushStyle kHatches[] = {bsHorizontal, bsVertical, bsFDiagonal,
                                             bsBDiagonal,  bsCross,    bsDiagCross};
  // Only BS_SOLID and hatch indices 0 to 5 paint; every other style is clear.
  if (dc_.brush.style == BS_SOLID)
    brush.SetStyle(bsSolid);
  else if (dc_.brush.style == BS_HATCHED && dc_.brush.hatch >= 0 && dc_.brush.hatch < 6)
    brush.SetStyle(kHatches[dc_.brush.hatch]);
  else
    brush.SetStyle(bsClear);  // no brush, or a pattern this player does not paint
}

void Player::Polyline(const std::vector<TPoint>& points) {
  // Inside a path the points become an open figure and nothing is drawn.
  if (in_path_) return AddFigure(points, false);
  if (points.size() < 2) return;
  ApplyPen();
  canvas_.MoveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) canvas_.LineTo(points[i].x, points[i].y);
}

void Player::PolylineTo(const std::vector<TPoint>& points) {
  // Outside a path the whole list is drawn, including the leading pen point.
  if (!in_path_) return Polyline(points);
  Figure& figure = OpenFigure();
  // The first point is skipped because OpenFigure has already left the figure ending at the pen.
  figure.points.insert(figure.points.end(), points.begin() + 1, points.end());
}

void Player::Polygon(const std::vector<TPoint>& points) {
  if (in_path_) return AddFigure(points, true);
  if (points.size() < 2) return;
  ApplyPen();
  ApplyBrush();
  canvas_.Polygon(points.data(), static_cast<int>(points.size()));
}

void Player::PolyPolygon(const std::vector<TPoint>& points, const std::vector<int>& counts, bool polygon) {
  // Inside a path, or for polylines, each ring goes through Polygon or Polyline on its own. The
  // counts must not add up to more than the points, which EnhancedPolyPoly makes sure of.
  if (in_path_ || !polygon) {
    auto from = points.begin();
    for (int n : counts) {
      const std::vector<TPoint> ring(from, from + n);
      from += n;
      if (polygon) Polygon(ring); else Polyline(ring);
    }
    return;
  }
  ApplyPen();
  ApplyBrush();
  // A single canvas call lets the fill rule make holes where rings overlap.
  canvas_.PolyPolygon(points.data(), counts.data(), static_cast<int>(counts.size()), FillRule());
}

Player::Figure& Player::OpenFigure() {
  // A figure goes on only from where the pen stands: a polyline left it elsewhere.
  const TPoint at = Dev(dc_.cur_x, dc_.cur_y);
  // A new figure starts when there is none, when the last one is closed, or when it does not end
  // at the pen.
  if (path_.empty() || path_.back().closed || !(path_.back().points.back() == at)) path_.push_back({{at}, false});
  return path_.back();
}

void Player::DrawPath(bool fill, bool stroke) {
  // Taking the path out and clearing it leaves no path behind, even when nothing gets drawn.
  in_path_ = false;
  std::vector<Figure> path = std::move(path_);
  path_.clear();
  // Filling closes every figure, and the outline drawn with it is the filled
  // shape's; stroking alone closes those closed in the path.
  std::vector<TPoint> points, closed_points;
  std::vector<int> counts, closed_counts;
  for (const Figure& f : path) {
    // Figures with fewer than two points are skipped.
    if (f.points.size() < 2) continue;
    points.insert(points.end(), f.points.begin(), f.points.end());
    counts.push_back(static_cast<int>(f.points.size()));
    if (f.closed) {
      closed_points.insert(closed_points.end(), f.points.begin(), f.points.end());
      closed_counts.push_back(static_cast<int>(f.points.size()));
    }
  }
  if (counts.empty()) return;
  ApplyPen();
  if (fill) {
    // When filling only, the pen is cleared after ApplyPen so no outline shows.
    if (!stroke) canvas_.Pen().SetStyle(psClear);
    ApplyBrush();
    // The fill uses every figure, including open ones, which PolyPolygon closes.
    canvas_.PolyPolygon(points.data(), counts.data(), static_cast<int>(counts.size()), FillRule());
    return;
  }
  // Stroking alone clears the brush, so closed figures are outlined and not filled.
  canvas_.Brush().SetStyle(bsClear);
  if (!closed_counts.empty())
    canvas_.PolyPolygon(closed_points.data(), closed_counts.data(), static_cast<int>(closed_counts.size()),
                        FillRule());
  // Open figures are drawn as polylines, so they are not closed.
  for (const Figure& f : path)
    if (!f.closed && f.points.size() >= 2) {
      canvas_.MoveTo(f.points[0].x, f.points[0].y);
      for (size_t i = 1; i < f.points.size(); ++i) canvas_.LineTo(f.points[i].x, f.points[i].y);
    }
}

void Player::Rectangle(double l, double t, double r, double b) {
  const TRect d = DevRect(l, t, r, b);
  // Inside a path, the four device corners become a closed figure.
  if (in_path_) return Polygon({{d.Left, d.Top}, {d.Right, d.Top}, {d.Right, d.Bottom}, {d.Left, d.Bottom}});
  ApplyPen();
  ApplyBrush();
  canvas_.Rectangle(d.Left, d.Top, d.Right, d.Bottom);
}

void ArcPoints(std::vector<TPoint>& out, double cx, double cy, double rx, double ry, double a0, double sweep);

void Player::Ellipse(double l, double t, double r, double b) {
  const TRect d = DevRect(l, t, r, b);
  if (in_path_) {
    std::vector<TPoint> points;
    ArcPoints(points, (d.Left + d.Right) / 2.0, (d.Top + d.Bottom) / 2.0, d.Width() / 2.0, d.Height() / 2.0, 0,
              2 * M_PI);
    return Polygon(points);
  }
  ApplyPen();
  ApplyBrush();
  canvas_.Ellipse(d.Left, d.Top, d.Right, d.Bottom);
}

// Points of an elliptic arc in device space, from angle a0 through the sweep,
// counter-clockwise as seen.
void ArcPoints(std::vector<TPoint>& out, double cx, double cy, double rx, double ry, double a0, double sweep) {
  // There is about one step per 4 device pixels of arc, clamped to between 2 and 256. For example,
  // a full circle of radius 20 gives ceil(2π * 20 / 4) = 32 steps, which is 33 points.
  const int steps = std::clamp(static_cast<int>(std::ceil(std::abs(sweep) * std::max(rx, ry) / 4)), 2, 256);
  for (int i = 0; i <= steps; ++i) {
    const double a = a0 + sweep * i / steps;
    // Subtracting the sine turns counter-clockwise angles into downward device y.
    out.push_back({Clamp(cx + rx * std::cos(a)), Clamp(cy - ry * std::sin(a))});
  }
}

void Player::RoundRect(double l, double t, double r, double b, double w, double h) {
  const TRect d = DevRect(l, t, r, b);
  double kx, ky;
  Scale(kx, ky);
  // Each corner radius is half the given diameter in device pixels, capped at half the rectangle.
  const double rx = std::min(std::abs(w * kx * sx_) / 2, d.Width() / 2.0);
  const double ry = std::min(std::abs(h * ky * sy_) / 2, d.Height() / 2.0);
  std::vector<TPoint> points;
  constexpr double kQuarter = M_PI / 2;
  // Four quarter arcs run counter-clockwise from the top-right corner; Polygon joins them with the
  // straight sides.
  ArcPoints(points, d.Right - rx, d.Top + ry, rx, ry, 0, kQuarter);
  ArcPoints(points, d.Left + rx, d.Top + ry, rx, ry, kQuarter, kQuarter);
  ArcPoints(points, d.Left + rx, d.Bottom - ry, rx, ry, 2 * kQuarter, kQuarter);
  ArcPoints(points, d.Right - rx, d.Bottom - ry, rx, ry, 3 * kQuarter, kQuarter);
  Polygon(points);
}

void Player::Arc(ArcKind kind, double l, double t, double r, double b, double xs, double ys, double xe,
                 double ye) {
  const TRect d = DevRect(l, t, r, b);
  const double cx = (d.Left + d.Right) / 2.0, cy = (d.Top + d.Bottom) / 2.0;
  const double rx = d.Width() / 2.0, ry = d.Height() / 2.0;
  // A rectangle with no width or height draws nothing.
  if (rx <= 0 || ry <= 0) return;
  const TPoint s = Dev(xs, ys), e = Dev(xe, ye);
  // Angles come from the points scaled to a unit circle, with y negated to match ArcPoints.
  const double a0 = std::atan2(-(s.y - cy) / ry, (s.x - cx) / rx);
  double a1 = std::atan2(-(e.y - cy) / ry, (e.x - cx) / rx);
  // The sweep always lies in (0, 2π], so equal start and end angles draw a full ellipse.
  if (a1 <= a0) a1 += 2 * M_PI;
  std::vector<TPoint> points;
  // A pie starts at the centre, so its polygon closes through the centre. A chord closes straight
  // between the arc's ends.
  if (kind == kPie) points.push_back({Clamp(cx), Clamp(cy)});
  ArcPoints(points, cx, cy, rx, ry, a0, a1 - a0);
  if (kind == kArc)
    Polyline(points);
  else
    Polygon(points);
}

void Player::LineTo(double x, double y) {
  const TPoint from = Dev(dc_.cur_x, dc_.cur_y), to = Dev(x, y);
  if (in_path_) {
    // Inside a path, the line is added to the figure that ends at the pen.
    OpenFigure().points.push_back(to);
  } else {
    ApplyPen();
    canvas_.MoveTo(from.x, from.y);
    canvas_.LineTo(to.x, to.y);
  }
  // The pen keeps logical coordinates.
  dc_.cur_x = x;
  dc_.cur_y = y;
}

void Player::SetPixel(double x, double y, TColor color) {
  TRect d = DevRect(x, y, x + 1, y + 1);
  // The pixel is at least 1 device pixel, even when the mapping shrinks it.
  d.Right = std::max(d.Right, d.Left + 1);
  d.Bottom = std::max(d.Bottom, d.Top + 1);
  canvas_.Brush().SetStyle(bsSolid);
  canvas_.Brush().SetColor(color);
  canvas_.FillRect(d);
}

void Player::Text(double x, double y, const AnsiString& text, uint32_t options, const TRect* box) {
  const bool update_cp = (dc_.text_align & TA_UPDATECP) != 0;
  // With update-CP alignment, the pen position replaces the given point.
  if (update_cp) {
    x = dc_.cur_x;
    y = dc_.cur_y;
  }
  // The opaque rectangle is filled even when the text is empty.
  if (box != nullptr && (options & ETO_OPAQUE)) {
    canvas_.Brush().SetStyle(bsSolid);
    canvas_.Brush().SetColor(dc_.bk_color);
    canvas_.FillRect(*box);
  }
  if (text.empty()) return;
  double kx, ky;
  Scale(kx, ky);
  const LogFont& lf = dc_.font;
  // A positive height is the cell's, of which the character takes about 7/8.
  double pixels = std::abs(lf.height * ky * sy_);
  // A positive height is the cell's; the character takes about 7/8 of it.
  if (lf.height > 0) pixels *= 0.875;
  // No height: the 12-point default, 16 screen pixels.
  if (lf.height == 0) pixels = 16 * std::abs(sy_) * ref_per_mm_y_ * 25.4 / 96;
  // The size is limited to at least 1 and at most the smaller of 10000 and four times the larger
  // side plus one.
  pixels = std::clamp(pixels, 1.0, std::min(4.0 * std::max(rect_.Width(), rect_.Height()) + 1, 10000.0));
  TFont& font = canvas_.Font();
  font.SetName(lf.face.empty() ? AnsiString("Arial") : lf.face);
  font.SetHeight(-Clamp(pixels));
  TFontStyles style;
  // Weights of 600 and above are drawn bold.
  if (lf.weight >= 600) style = style.Include(fsBold);
  if (lf.italic) style = style.Include(fsItalic);
  if (lf.underline) style = style.Include(fsUnderline);
  if (lf.strike_out) style = style.Include(fsStrikeOut);
  font.SetStyle(style);
  font.SetColor(dc_.text_color);
  // A y axis turned upwards turns the angle's sense as well.
  const int escapement = (ky * sy_ < 0) ? -lf.escapement : lf.escapement;
  // Escapement is in tenths of a degree, kept below one full turn.
  font.SetOrientation(escapement % 3600);
  canvas_.Brush().SetColor(dc_.bk_color);
  canvas_.Brush().SetStyle(dc_.bk_mode == kOpaque ? bsSolid : bsClear);

  const int width = canvas_.TextWidth(text);
  const QFontMetrics& metrics = measure_.MetricsOf(font);
  double ox = 0, oy = 0;
  // Alignment moves the reference point: half the width left for centre, the full width for right,
  // the ascent up for baseline, and the full height up for bottom.
  const uint32_t horizontal = dc_.text_align & TA_CENTER;
  if (horizontal == TA_CENTER)
    ox = -width / 2.0;
  else if (horizontal == TA_RIGHT)
    ox = -width;
  const uint32_t vertical = dc_.text_align & TA_BASELINE;
  if (vertical == TA_BASELINE)
    oy = -metrics.ascent();
  else if (vertical == TA_BOTTOM)
    oy = -metrics.height();
  const double angle = font.Orientation() * M_PI / 1800;
  const TPoint at = Dev(x, y);
  // The alignment offset is rotated with the text, so it runs along the text's own axes.
  const double tx = at.x + ox * std::cos(angle) + oy * std::sin(angle);
  const double ty = at.y - ox * std::sin(angle) + oy * std::cos(angle);
  const bool clipped = box != nullptr && (options & ETO_CLIPPED);
  // The clip is popped back by exactly the one pushed here.
  if (clipped) PushClip(*box);
  canvas_.TextOut(Clamp(tx), Clamp(ty), text);
  if (clipped) PopClipsTo(dc_.clips - 1);
  // The pen advances by the width converted back to logical units; right alignment moves it left.
  if (update_cp && kx * sx_ != 0) dc_.cur_x += (horizontal == TA_RIGHT ? -width : width) / (kx * sx_);
}

void Player::PatBlt(const TRect& r, uint32_t rop) {
  // Only PATCOPY, BLACKNESS and WHITENESS paint; any other rop is ignored.
  if (rop == PATCOPY) {
    ApplyBrush();
  } else if (rop == BLACKNESS || rop == WHITENESS) {
    canvas_.Brush().SetStyle(bsSolid);
    canvas_.Brush().SetColor(rop == BLACKNESS ? clBlack : clWhite);
  } else {
    return;
  }
  // A clear brush under PATCOPY paints nothing.
  if (canvas_.Brush().Style() != bsClear) canvas_.FillRect(r);
}

size_t DibHeaderBytes(std::string_view dib) {
  const Bytes b(reinterpret_cast<const unsigned char*>(dib.data()), dib.size());
  const uint32_t header = b.U32(0);
  // A 12-byte header has 3-byte colour entries, 2^bits of them up to 8 bits. For example, 8 bits
  // gives 12 + 768.
  if (header == 12) {
    const int bits = b.U16(10);
    return 12 + (bits <= 8 ? (size_t{3} << bits) : 0);
  }
  // Any other header size outside 40 to 1024 returns 0, and callers then skip the bitmap.
  if (header < 40 || header > 1024) return 0;
  const int bits = b.U16(14);
  const uint32_t compression = b.U32(16);
  uint64_t colors = b.U32(32);
  // A colour count of zero at 8 bits or fewer means a full palette.
  if (colors == 0 && bits <= 8) colors = uint64_t{1} << bits;
  if (colors > 256 && bits <= 8) return 0;
  if (bits > 8 && colors > 4096) return 0;
  // Only a 40-byte header adds masks: 12 bytes for compression 3 and 16 for 6.
  size_t masks = (header == 40 && (compression == 3 || compression == 6)) ? (compression == 3 ? 12 : 16) : 0;
  // For example, a 40-byte header at 8 bits with a colour count of 0 gives 40 + 256 * 4 = 1064.
  return header + masks + static_cast<size_t>(colors) * 4;
}

void Player::DrawDib(const TRect& dest, bool flip_x, bool flip_y, std::string_view bmi, std::string_view bits,
                     int xs, int ys, int ws, int hs, uint32_t rop) {
  // SRCAND is drawn the same way as SRCCOPY.
  if (rop != SRCCOPY && rop != SRCAND) return;  // masks and inversions are not painted
  if (dest.Width() <= 0 || dest.Height() <= 0) return;
  // Only the part inside the picture's rectangle is made: a bitmap stretched
  // far beyond it costs no more than the rectangle.
  const TRect seen = Rect(std::max(dest.Left, rect_.Left), std::max(dest.Top, rect_.Top),
                          std::min(dest.Right, rect_.Right), std::min(dest.Bottom, rect_.Bottom));
  if (seen.Width() <= 0 || seen.Height() <= 0 || seen.Width() > kMostImageSide || seen.Height() > kMostImageSide)
    return;
  // Multiplying in 64 bits keeps the area check from overflowing.
  if (int64_t{seen.Width()} * seen.Height() > kMostImagePixels) return;
  const Bytes h(reinterpret_cast<const unsigned char*>(bmi.data()), bmi.size());
  const bool core = h.U32(0) == 12;
  // The 12-byte header has 16-bit sizes, and the larger headers have 32-bit ones. A negative
  // height means the rows run top-down.
  const int64_t w = core ? h.U16(4) : h.I32(4);
  const int64_t ht = core ? h.I16(6) : h.I32(8);
  if (w <= 0 || ht == 0 || w > kMostImageSide || std::abs(ht) > kMostImageSide ||
      w * std::abs(ht) > kMostImagePixels)
    return;
  // A BMP file is built in memory: "BM", the total size, four zero bytes, then the offset of the
  // bits, which is 14 plus the header.
  std::string file = "BM";
  const size_t offset = 14 + bmi.size();
  const size_t total = offset + bits.size();
  // The total has to fit the file's 32-bit size field.
  if (total > UINT32_MAX) return;
  char word[4];
  PutLE32(word, static_cast<uint32_t>(total));
  file.append(word, 4);
  file.append(4, '\0');
  PutLE32(word, static_cast<uint32_t>(offset));
  file.append(word, 4);
  file.append(bmi);
  file.append(bits);
  TBitmap picture;
  try {
    picture.LoadFromBytes(file.data(), file.size());
  } catch (const EInvalidGraphic&) {
    return;
  }
  QImage image = picture.Image();
  // The source rectangle counts rows from the bottom of a bottom-up bitmap.
  const int iw = image.width(), ih = image.height();
  if (ws > 0 && hs > 0 && !(xs == 0 && ys == 0 && ws == iw && hs == ih)) {
    // For example, in a bottom-up image 100 rows high, ys 10 and hs 20 give top = 100 - 10 - 20 =
    // 70.
    const int top = ht > 0 ? ih - ys - hs : ys;
    const QRect part = QRect(xs, top, ws, hs).intersected(image.rect());
    if (part.isEmpty()) return;
    image = image.copy(part);
  }
  // The image is mirrored on any axis the mapping reversed.
  if (flip_x || flip_y) image = image.mirrored(flip_x, flip_y);
  // When only part of the destination is visible, the matching part of the image is cut, scaled by
  // the ratio of image size to destination size.
  if (seen != dest) {
    const double kx = static_cast<double>(image.width()) / dest.Width();
    const double ky = static_cast<double>(image.height()) / dest.Height();
    const QRect part = QRectF((seen.Left - dest.Left) * kx, (seen.Top - dest.Top) * ky, seen.Width() * kx,
                              seen.Height() * ky)
                           .toAlignedRect()
                           .intersected(image.rect());
    if (part.isEmpty()) return;
    image = image.copy(part);
  }
  TBitmap source;
  source.SetImage(image);
  TBitmap scaled;
  // The image is scaled only to the visible size.
  scaled.AssignScaled(source, seen.Width(), seen.Height());
  canvas_.Draw(seen.Left, seen.Top, scaled);
}

}  // namespace metafile_player

using metafile_player::Bytes;
using metafile_player::Player;
using metafile_player::kPlaceableKey;
using metafile_player::kPlaceableBytes;
using metafile_player::kStandardHeaderBytes;
using metafile_player::kEnhancedSignature;
using metafile_player::kEnhancedHeaderBytes;

// ---- TWindowsMetafile ---------------------------------------------------------------------

bool TWindowsMetafile::Recognized(std::string_view bytes) {
  // The placeable key alone is enough; an enhanced file also needs type 1 and the signature at 40.
  if (bytes.size() >= 4 && GetLE32(bytes.data()) == kPlaceableKey) return true;
  return bytes.size() >= 44 && GetLE32(bytes.data()) == 1 && GetLE32(bytes.data() + 40) == kEnhancedSignature;
}

void TWindowsMetafile::LoadFromBytes(std::string_view bytes) {
  const Bytes b(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  bool enhanced = false;
  double fl, ft, fr, fb, width, height;
  if (b.Has(0, kPlaceableBytes + kStandardHeaderBytes) && b.U32(0) == kPlaceableKey) {
    // The frame is the words at 6 to 12, and the units per inch are at 14.
    fl = b.I16(6), ft = b.I16(8), fr = b.I16(10), fb = b.I16(12);
    const double inch = b.U16(14);
    const uint16_t kind = b.U16(kPlaceableBytes);
    if (inch == 0 || (kind != 1 && kind != 2)) throw EInvalidGraphic("Metafile is not valid");
    // The size is in 96-dpi pixels. For example, 1440 units per inch over a frame 2880 wide gives
    // 192.
    width = std::abs(fr - fl) * 96 / inch;
    height = std::abs(fb - ft) * 96 / inch;
  } else if (b.Has(0, kEnhancedHeaderBytes) && b.U32(0) == 1 && b.U32(40) == kEnhancedSignature &&
             b.U32(4) >= kEnhancedHeaderBytes && b.Has(0, b.U32(4))) {
    enhanced = true;
    fl = b.I32(24), ft = b.I32(28), fr = b.I32(32), fb = b.I32(36);
    // The frame is in 0.01 mm, which is 2540 per inch. For example, 25400 wide gives 960.
    width = std::abs(fr - fl) * 96 / 2540;
    height = std::abs(fb - ft) * 96 / 2540;
  } else {
    throw EInvalidGraphic("Metafile is not valid");
  }
  // A frame with no width or height throws before any state changes, so a failed load keeps the
  // earlier picture.
  if (fr == fl || fb == ft) throw EInvalidGraphic("Metafile has no frame");
  bytes_.assign(bytes);
  enhanced_ = enhanced;
  frame_left_ = fl, frame_top_ = ft, frame_right_ = fr, frame_bottom_ = fb;
  width_ = static_cast<int>(std::lround(width));
  height_ = static_cast<int>(std::lround(height));
}

void TWindowsMetafile::StretchDraw(TCanvas& canvas, const TRect& rect) const {
  // Nothing is drawn when nothing is loaded or the rectangle is empty.
  if (bytes_.empty() || rect.Width() <= 0 || rect.Height() <= 0) return;
  // The canvas's state is restored when this scope ends.
  const TCanvasStateScope kept(canvas);
  canvas.PushClip(rect);
  try {
    const Bytes file(reinterpret_cast<const unsigned char*>(bytes_.data()), bytes_.size());
    // A new player for each draw starts from a fresh DC, so no state carries over between draws.
    Player player(canvas, rect);
    if (enhanced_)
      player.PlayEnhanced(file);
    else
      player.PlayPlaceable(file, frame_left_, frame_top_, frame_right_, frame_bottom_, file.U16(14));
  } catch (const Exception&) {
    // A record the toolkit cannot take (a text it cannot convert) ends the
    // picture as a damaged one does; the player has taken its clips back.
  }
  // This pop runs after the try block, so it matches the push above even when playback threw.
  canvas.PopClip();
}
