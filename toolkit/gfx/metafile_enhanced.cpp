// Enhanced (32-bit) metafile records: each record's handler in a table by
// record number.
#include "toolkit/gfx/metafile_player.h"

namespace metafile_player {


void Player::PlayEnhanced(const Bytes& file) {
  // Setting enhanced_ makes ToReference and Scale use the DC's viewport origin and extent, instead
  // of the frame they use for placeable files.
  enhanced_ = true;
  // The frame (0.01 mm) in reference pixels, by the reference device's size.
  const double dev_x = file.I32(72), dev_y = file.I32(76), mm_x = file.I32(80), mm_y = file.I32(84);
  // The frame starts in 0.01 mm, read from header bytes 24 to 36.
  double fl = file.I32(24), ft = file.I32(28), fr = file.I32(32), fb = file.I32(36);
  // The frame is converted only when all four reference-device sizes are positive. For example,
  // with 1920 pixels over 480 mm, ref_per_mm_x_ is 4, and a frame left of 2540 (25.4 mm) becomes
  // 2540 * 4 / 100 = 101.6 reference pixels.
  if (dev_x > 0 && dev_y > 0 && mm_x > 0 && mm_y > 0) {
    // These ratios are kept on the player because Scale uses them for the fixed map modes, and
    // Text uses them for its default font height.
    ref_per_mm_x_ = dev_x / mm_x;
    ref_per_mm_y_ = dev_y / mm_y;
    fl *= ref_per_mm_x_ / 100, fr *= ref_per_mm_x_ / 100;
    ft *= ref_per_mm_y_ / 100, fb *= ref_per_mm_y_ / 100;
  } else {
    // Otherwise the header's bounds at 8 to 20 are taken as the frame with no conversion.
    fl = file.I32(8), ft = file.I32(12), fr = file.I32(16), fb = file.I32(20);
  }
  SetFrame(fl, ft, fr, fb);
  // The walk starts at offset 0, so the header is read as the first record. It has no handler in
  // the table and is passed over.
  size_t at = 0;
  while (file.Has(at, 8)) {
    const uint32_t type = file.U32(at);
    const uint32_t size = file.U32(at + 4);
    // A size under 8, a size that is not a multiple of 4, or a record running past the file's end
    // stops playback. Whatever was drawn before that point stays.
    if (size < 8 || size % 4 != 0 || !file.Has(at, size)) break;
    if (type == 14) break;  // EOF
    // The record's bytes begin at its type field, so every handler offset counts the 8-byte type
    // and size.
    const Bytes record(reinterpret_cast<const unsigned char*>(file.View(at, size).data()), size);
    // A false return from the table lookup ends playback as well.
    if (!EnhancedRecord(type, record)) break;
    // Because size is at least 8 here, the loop always moves forward.
    at += size;
  }
}

// Points of 32-bit (wide) or 16-bit coordinates at an offset from the
// record's start, in device units.
std::vector<TPoint> Player::EnhancedPoints(const Bytes& r, size_t at, size_t count, bool wide) {
  std::vector<TPoint> p;
  const size_t step = wide ? 8 : 4, half = wide ? 4 : 2;
  // The whole run is checked once; if it is too short, no points are returned. For example, 3 wide
  // points need 24 bytes from at.
  if (!r.Has(at, count * step)) return p;
  p.reserve(count);
  // Each point's y sits half a step after its x: 4 bytes after for wide points, 2 for narrow ones.
  for (size_t i = 0, q = at; i < count; ++i, q += step)
    p.push_back(wide ? Dev(r.I32(q), r.I32(q + half)) : Dev(r.I16(q), r.I16(q + half)));
  return p;
}

// The pen goes to the logical coordinates of the last point.
void Player::EnhancedLast(const Bytes& r, size_t at, size_t count, bool wide) {
  // A count of zero leaves the pen where it was.
  if (count == 0) return;
  const size_t step = wide ? 8 : 4, half = wide ? 4 : 2;
  // This is the offset of the last point. With at 28, count 3 and wide points, it is 28 + 2 * 8 =
  // 44.
  const size_t p = at + (count - 1) * step;
  // The pen keeps raw logical coordinates; every user passes them through Dev again.
  dc_.cur_x = wide ? r.I32(p) : r.I16(p);
  dc_.cur_y = wide ? r.I32(p + half) : r.I16(p + half);
}

// Start point, then three per curve: control, control, end.
std::vector<TPoint> Bezier(std::vector<TPoint> p) {
  std::vector<TPoint> line;
  if (p.empty()) return line;
  // The start point is kept as it is. Each curve adds 16 more points, so the start is never
  // duplicated.
  line.push_back(p[0]);
  // Only complete triples are drawn. With 7 points, curves start at i = 1 and 4. With 6 points
  // there is one curve, and p[4] and p[5] are dropped.
  for (size_t i = 1; i + 2 < p.size(); i += 3) {
    // Each curve starts from the end of the previous curve, as appended at t = 1, not from an
    // input point.
    const TPoint a = line.back(), b = p[i], c = p[i + 1], d = p[i + 2];
    for (int s = 1; s <= 16; ++s) {
      const double t = s / 16.0, u = 1 - t;
      // This is the cubic Bernstein form at t; Clamp turns each coordinate into a device integer.
      line.push_back({Clamp(u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x),
                      Clamp(u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y)});
    }
  }
  return line;
}

void Player::EnhancedPoly(const Bytes& r, bool wide, EnhancedShape kind) {
  // The point count sits at 24, after the bounds at 8 to 24; the points follow at 28.
  const size_t count = r.U32(24);
  // A count that overruns the record throws BadRecord, so no partial shape is drawn.
  if (!r.Has(28, count * (wide ? 8 : 4))) throw BadRecord();
  std::vector<TPoint> p = EnhancedPoints(r, 28, count, wide);
  switch (kind) {
    case kPolygonShape: Polygon(p); break;
    case kPolylineShape: Polyline(p); break;
    case kBezierShape: Polyline(Bezier(std::move(p))); break;
    case kPolylineToShape:  // to: from the pen's position
    case kBezierToShape:
      // For the "to" kinds, the pen position becomes the first point. PolylineTo drops that point
      // again inside a path, where the open figure already ends there.
      p.insert(p.begin(), Dev(dc_.cur_x, dc_.cur_y));
      PolylineTo(kind == kBezierToShape ? Bezier(std::move(p)) : p);
      // The pen moves to the record's last point, not to the end of the flattened curve.
      EnhancedLast(r, 28, count, wide);
      break;
  }
}

void Player::EnhancedPolyPoly(const Bytes& r, bool wide, bool polygon) {
  const size_t polys = r.U32(24);
  const size_t total = r.U32(28);
  // Two checks are made: the per-polygon counts starting at 32, then the points after them.
  if (!r.Has(32, polys * 4) || !r.Has(32 + polys * 4, total * (wide ? 8 : 4))) throw BadRecord();
  size_t at = 32 + polys * 4, used = 0;
  std::vector<int> counts;
  for (size_t i = 0; i < polys; ++i) {
    const size_t n = r.U32(32 + 4 * i);
    // Since used never exceeds total, total - used cannot wrap. For example, with a total of 10
    // and counts 4 and 7, the 7 exceeds the remaining 6 and the record throws.
    if (n > total - used) throw BadRecord();
    counts.push_back(static_cast<int>(n));
    used += n;
  }
  // Only the counted points are read. A total larger than the sum of the counts leaves the rest
  // unread.
  PolyPolygon(EnhancedPoints(r, at, used, wide), counts, polygon);
}

// A bitmap's header and bits by the offsets and sizes at off_bmi and off_bits.
std::pair<std::string_view, std::string_view> EnhancedBitmap(const Bytes& r, size_t off_bmi, size_t off_bits) {
  // Each field pair is an offset, then a size, both counted from the record's start.
  const uint32_t ob = r.U32(off_bmi), cb = r.U32(off_bmi + 4), obits = r.U32(off_bits), cbits = r.U32(off_bits + 4);
  // If there is no header or either range overruns the record, an empty pair is returned, and
  // EnhancedBlit then paints a pattern fill instead.
  if (cb == 0 || !r.Has(ob, cb) || !r.Has(obits, cbits)) return std::pair<std::string_view, std::string_view>();
  return std::pair(r.View(ob, cb), r.View(obits, cbits));
}

void Player::EnhancedBlit(double x, double y, double w, double h, std::pair<std::string_view, std::string_view> dib,
                          int xs, int ys, int ws, int hs, uint32_t rop) {
  // Both corners are mapped to device space first, so a mirrored mapping shows up as b lying left
  // of or above a.
  const TPoint a = Dev(x, y), b = Dev(x + w, y + h);
  const TRect d = Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
  // With no bitmap, only the raster operation's pattern is drawn. Otherwise, reversed axes are
  // passed on to DrawDib as flips.
  if (dib.first.empty())
    PatBlt(d, rop);
  else
    DrawDib(d, b.x < a.x, b.y < a.y, dib.first, dib.second, xs, ys, ws, hs, rop);
}

void Player::EnhancedText(const Bytes& r, bool wide) {
  // Bounds, graphics mode, scales, then the text: reference point, length,
  // offset, options, rectangle, offset of the spacing.
  const double x = r.I32(36), y = r.I32(40);
  // n counts characters, and off is counted from the record's start.
  const size_t n = r.U32(44), off = r.U32(48);
  const uint32_t options = r.U32(52);
  // Wide text takes 2 bytes per character.
  if (!r.Has(off, n * (wide ? 2 : 1))) throw BadRecord();
  const TRect box = DevRect(r.I32(56), r.I32(60), r.I32(64), r.I32(68));
  const AnsiString s = wide ? WideText(r, off, n) : AnsiString(r.View(off, n));
  // The rectangle is used only when the options ask for an opaque fill or for clipping.
  Text(x, y, s, options, (options & (ETO_OPAQUE | ETO_CLIPPED)) ? &box : nullptr);
}

std::array<double, 4> RectAt(const Bytes& r, size_t at) {
  // Left, top, right and bottom are read as four 32-bit values.
  return {double(r.I32(at)), double(r.I32(at + 4)), double(r.I32(at + 8)), double(r.I32(at + 12))};
}

void Player::EnhancedWorld(const Bytes& r, uint32_t mode) {
  // 1 identity, 2 left multiply, 3 right multiply, 4 set.
  const Xform x{r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28)};
  // Any mode other than 1 to 4 leaves the world transform unchanged; mode 1 ignores the values
  // read above.
  if (mode == 1) dc_.world = Xform();
  if (mode == 2) dc_.world = x.Then(dc_.world);
  if (mode == 3) dc_.world = dc_.world.Then(x);
  if (mode == 4) dc_.world = x;
}

void Player::EnhancedArc(ArcKind kind, const Bytes& r) {
  // The bounding box starts at 8, the start point is at 24 and 28, and the end point is at 32 and
  // 36.
  const auto c = RectAt(r, 8);
  Arc(kind, c[0], c[1], c[2], c[3], r.I32(24), r.I32(28), r.I32(32), r.I32(36));
}

// Bounds, x, y, cx, cy, rop, xs, ys, transform, colour, usage, bitmap
// fields; stretching adds the source's cx and cy.
void Player::EnhancedBitBlt(const Bytes& r, bool stretch) {
  // Without stretching, the source size is the destination size at 32 and 36. The bitmap's offset
  // and size fields are at 84 and 92.
  EnhancedBlit(r.I32(24), r.I32(28), r.I32(32), r.I32(36), EnhancedBitmap(r, 84, 92), r.I32(44), r.I32(48),
               stretch ? r.I32(100) : r.I32(32), stretch ? r.I32(104) : r.I32(36), r.U32(40));
}

// A brush this player paints as none, kept for the slot.
void Player::EnhancedPlaceholderBrush(const Bytes& r) {
  GdiObject o;
  o.kind = GdiObject::kBrush;
  // BS_NULL makes ApplyBrush choose a clear style, so shapes drawn with this brush are left
  // unfilled.
  o.brush.style = BS_NULL;
  // The slot number at 8 lets later SELECTOBJECT and DELETEOBJECT records find it.
  Store(r.U32(8), o);
}

void Player::EnhancedFont(const Bytes& r) {
  // Slot, then the font description.
  GdiObject o;
  o.kind = GdiObject::kFont;
  // Height is at 12; the value at 16 is not read. Escapement is at 20 and weight at 28.
  o.font.height = r.I32(12);
  o.font.escapement = r.I32(20);
  o.font.weight = r.I32(28);
  const std::string_view flags = r.View(32, 3);
  // The view can come back shorter at the record's end; the flags are read only when all three
  // bytes are present.
  if (flags.size() == 3) {
    o.font.italic = flags[0] != 0;
    o.font.underline = flags[1] != 0;
    o.font.strike_out = flags[2] != 0;
  }
  AnsiString face = WideText(r, 40, 32);
  // The 32 wide characters of the face name are cut at the first NUL.
  o.font.face = face.substr(0, face.find('\0'));
  Store(r.U32(8), o);
}

bool Player::EnhancedRecord(uint32_t type, const Bytes& r) {
  // Offsets count from the record's start; 8 is the first parameter. By
  // record number; the header and what this player does not draw is passed
  // over.
  static constexpr RecordHandler<uint32_t> kHandlers[] = {
      {2, [](Player& p, const Bytes& r) { p.EnhancedPoly(r, true, kBezierShape); }},        // POLYBEZIER
      {3, [](Player& p, const Bytes& r) { p.EnhancedPoly(r, true, kPolygonShape); }},       // POLYGON
      {4, [](Player& p, const Bytes& r) { p.EnhancedPoly(r, true, kPolylineShape); }},      // POLYLINE
      {5, [](Player& p, const Bytes& r) { p.EnhancedPoly(r, true, kBezierToShape); }},      // POLYBEZIERTO
      {6, [](Player& p, const Bytes& r) { p.EnhancedPoly(r, true, kPolylineToShape); }},    // POLYLINETO
      {7, [](Player& p, const Bytes& r) { p.EnhancedPolyPoly(r, true, false); }},           // POLYPOLYLINE
      {8, [](Player& p, const Bytes& r) { p.EnhancedPolyPoly(r, true, true); }},            // POLYPOLYGON
      {9, [](Player& p, const Bytes& r) { p.dc_.wex = r.I32(8), p.dc_.wey = r.I32(12); }},   // SETWINDOWEXTEX
      {10, [](Player& p, const Bytes& r) { p.dc_.wox = r.I32(8), p.dc_.woy = r.I32(12); }},  // SETWINDOWORGEX
      {11, [](Player& p, const Bytes& r) { p.dc_.vex = r.I32(8), p.dc_.vey = r.I32(12); }},  // SETVIEWPORTEXTEX
      {12, [](Player& p, const Bytes& r) { p.dc_.vox = r.I32(8), p.dc_.voy = r.I32(12); }},  // SETVIEWPORTORGEX
      {15, [](Player& p, const Bytes& r) { p.SetPixel(r.I32(8), r.I32(12), ColorRef(r.U32(16))); }},  // SETPIXELV
      {17, [](Player& p, const Bytes& r) { p.dc_.map_mode = r.I32(8); }},                // SETMAPMODE
      {18, [](Player& p, const Bytes& r) { p.dc_.bk_mode = r.I32(8); }},                 // SETBKMODE
      {19, [](Player& p, const Bytes& r) { p.dc_.poly_fill_mode = r.I32(8); }},          // SETPOLYFILLMODE
      {22, [](Player& p, const Bytes& r) { p.dc_.text_align = r.U32(8); }},              // SETTEXTALIGN
      {24, [](Player& p, const Bytes& r) { p.dc_.text_color = ColorRef(r.U32(8)); }},    // SETTEXTCOLOR
      {25, [](Player& p, const Bytes& r) { p.dc_.bk_color = ColorRef(r.U32(8)); }},      // SETBKCOLOR
      {27,  // MOVETOEX
       [](Player& p, const Bytes& r) {
         // Inside a path, a move starts a new open figure at the point.
         p.dc_.cur_x = r.I32(8), p.dc_.cur_y = r.I32(12);
         if (p.in_path_) p.path_.push_back({{p.Dev(p.dc_.cur_x, p.dc_.cur_y)}, false});
       }},
      {30,  // INTERSECTCLIPRECT
       [](Player& p, const Bytes& r) {
         const auto c = RectAt(r, 8);
         p.PushClip(p.DevRect(c[0], c[1], c[2], c[3]));
       }},
      {31,  // SCALEVIEWPORTEXTEX: x num, x denominator, y num, y denominator
       [](Player& p, const Bytes& r) {
         // A zero denominator leaves both extents unchanged.
         if (r.I32(12) != 0 && r.I32(20) != 0)
           p.dc_.vex = p.dc_.vex * r.I32(8) / r.I32(12), p.dc_.vey = p.dc_.vey * r.I32(16) / r.I32(20);
       }},
      {32,  // SCALEWINDOWEXTEX
       [](Player& p, const Bytes& r) {
         if (r.I32(12) != 0 && r.I32(20) != 0)
           p.dc_.wex = p.dc_.wex * r.I32(8) / r.I32(12), p.dc_.wey = p.dc_.wey * r.I32(16) / r.I32(20);
       }},
      {33, [](Player& p, const Bytes&) { p.SaveDC(); }},                   // SAVEDC
      {34, [](Player& p, const Bytes& r) { p.RestoreDC(r.I32(8)); }},      // RESTOREDC
      {35, [](Player& p, const Bytes& r) { p.EnhancedWorld(r, 4); }},      // SETWORLDTRANSFORM
      {36, [](Player& p, const Bytes& r) { p.EnhancedWorld(r, r.U32(32)); }},  // MODIFYWORLDTRANSFORM
      {37,  // SELECTOBJECT
       [](Player& p, const Bytes& r) {
         const uint32_t h = r.U32(8);
         // A handle with its high bit set goes to SelectStock, which masks that bit off. Any other
         // handle past the object table is ignored.
         if (h & 0x80000000u)
           p.SelectStock(h);
         else if (h < p.objects_.size())
           p.Select(p.objects_[h]);
       }},
      {38,  // CREATEPEN: slot, style, width (x, y), colour
       [](Player& p, const Bytes& r) {
         GdiObject o;
         o.kind = GdiObject::kPen;
         // Style is at 12 and width x at 16; the y width at 20 is not read.
         o.pen.style = r.I32(12);
         o.pen.width = r.I32(16);
         o.pen.color = ColorRef(r.U32(24));
         p.Store(r.U32(8), o);
       }},
      {39,  // CREATEBRUSHINDIRECT: slot, style, colour, hatch
       [](Player& p, const Bytes& r) {
         GdiObject o;
         o.kind = GdiObject::kBrush;
         o.brush = {r.I32(12), ColorRef(r.U32(16)), r.I32(20)};
         p.Store(r.U32(8), o);
       }},
      {40, [](Player& p, const Bytes& r) { p.Delete(r.U32(8)); }},  // DELETEOBJECT
      {42,  // ELLIPSE
       [](Player& p, const Bytes& r) {
         const auto c = RectAt(r, 8);
         p.Ellipse(c[0], c[1], c[2], c[3]);
       }},
      {43,  // RECTANGLE
       [](Player& p, const Bytes& r) {
         const auto c = RectAt(r, 8);
         p.Rectangle(c[0], c[1], c[2], c[3]);
       }},
      {44,  // ROUNDRECT
       [](Player& p, const Bytes& r) {
         const auto c = RectAt(r, 8);
         p.RoundRect(c[0], c[1], c[2], c[3], r.I32(24), r.I32(28));
       }},
      {45, [](Player& p, const Bytes& r) { p.EnhancedArc(kArc, r); }},    // ARC
      {46, [](Player& p, const Bytes& r) { p.EnhancedArc(kChord, r); }},  // CHORD
      {47, [](Player& p, const Bytes& r) { p.EnhancedArc(kPie, r); }},    // PIE
      {54, [](Player& p, const Bytes& r) { p.LineTo(r.I32(8), r.I32(12)); }},  // LINETO
      {59, [](Player& p, const Bytes&) { p.BeginPath(); }},                     // BEGINPATH
      {60, [](Player& p, const Bytes&) { p.in_path_ = false; }},                // ENDPATH
      {61, [](Player& p, const Bytes&) { p.CloseFigure(); }},                   // CLOSEFIGURE
      {62, [](Player& p, const Bytes&) { p.DrawPath(true, false); }},           // FILLPATH
      {63, [](Player& p, const Bytes&) { p.DrawPath(true, true); }},            // STROKEANDFILLPATH
      {64, [](Player& p, const Bytes&) { p.DrawPath(false, true); }},           // STROKEPATH
      {67, [](Player& p, const Bytes&) { p.AbortPath(); }},  // SELECTCLIPPATH: a clip this player does not take
      {68, [](Player& p, const Bytes&) { p.AbortPath(); }},  // ABORTPATH
      {75,  // EXTSELECTCLIPRGN: data size, mode, region (header: bounds at 16)
       [](Player& p, const Bytes& r) {
         const uint32_t bytes = r.U32(8), mode = r.U32(12);
         // COPY first drops every clip. COPY and AND then push the region's bounds at 32 to 44
         // when the data holds at least 32 bytes. Any other mode leaves the clips as they are.
         if (mode == RGN_COPY) p.PopClipsTo(0);
         if (bytes >= 32 && (mode == RGN_COPY || mode == RGN_AND))
           p.PushClip(p.ReferenceRect(r.I32(32), r.I32(36), r.I32(40), r.I32(44)));
       }},
      {76, [](Player& p, const Bytes& r) { p.EnhancedBitBlt(r, false); }},  // BITBLT
      {77, [](Player& p, const Bytes& r) { p.EnhancedBitBlt(r, true); }},   // STRETCHBLT
      {81,  // STRETCHDIBITS: bounds, x, y, xs, ys, cxs, cys, bitmap fields, usage, rop, cx, cy
       [](Player& p, const Bytes& r) {
         // The destination x and y are at 24 and 28, its size at 72 and 76, the source rectangle
         // at 32 to 44, the bitmap fields at 48 and 56, and the rop at 68.
         p.EnhancedBlit(r.I32(24), r.I32(28), r.I32(72), r.I32(76), EnhancedBitmap(r, 48, 56), r.I32(32), r.I32(36),
                        r.I32(40), r.I32(44), r.U32(68));
       }},
      {82, [](Player& p, const Bytes& r) { p.EnhancedFont(r); }},  // EXTCREATEFONTINDIRECTW
      {83, [](Player& p, const Bytes& r) { p.EnhancedText(r, false); }},  // EXTTEXTOUTA
      {84, [](Player& p, const Bytes& r) { p.EnhancedText(r, true); }},   // EXTTEXTOUTW
      {85, [](Player& p, const Bytes& r) { p.EnhancedPoly(r, false, kBezierShape); }},      // POLYBEZIER16
      {86, [](Player& p, const Bytes& r) { p.EnhancedPoly(r, false, kPolygonShape); }},     // POLYGON16
      {87, [](Player& p, const Bytes& r) { p.EnhancedPoly(r, false, kPolylineShape); }},    // POLYLINE16
      {88, [](Player& p, const Bytes& r) { p.EnhancedPoly(r, false, kBezierToShape); }},    // POLYBEZIERTO16
      {89, [](Player& p, const Bytes& r) { p.EnhancedPoly(r, false, kPolylineToShape); }},  // POLYLINETO16
      {90, [](Player& p, const Bytes& r) { p.EnhancedPolyPoly(r, false, false); }},         // POLYPOLYLINE16
      {91, [](Player& p, const Bytes& r) { p.EnhancedPolyPoly(r, false, true); }},          // POLYPOLYGON16
      {93, [](Player& p, const Bytes& r) { p.EnhancedPlaceholderBrush(r); }},  // CREATEMONOBRUSH
      {94, [](Player& p, const Bytes& r) { p.EnhancedPlaceholderBrush(r); }},  // CREATEDIBPATTERNBRUSHPT
      {95,  // EXTCREATEPEN: slot, 4 bitmap fields, style, width, brush style, colour, hatch
       [](Player& p, const Bytes& r) {
         GdiObject o;
         o.kind = GdiObject::kPen;
         const uint32_t style = r.U32(28);
         // The low four bits are the line style.
         o.pen.style = static_cast<int>(style & 0xF);
         // The pen counts as cosmetic when bits 16 to 19 of the style are zero; ApplyPen then
         // draws it one pixel wide.
         o.pen.cosmetic = (style & 0x000F0000u) == 0;
         o.pen.width = r.U32(32);
         // A BS_NULL brush sets pen style 5, which ApplyPen draws as psClear.
         if (r.U32(36) == BS_NULL) o.pen.style = 5;
         o.pen.color = ColorRef(r.U32(40));
         p.Store(r.U32(8), o);
       }},
  };
  // A handler added out of numeric order fails the build.
  static_assert(SortedByNumber(kHandlers));
  return PlayRecord(kHandlers, type, r);
}

}  // namespace metafile_player
