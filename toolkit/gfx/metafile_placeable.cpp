// Placeable (16-bit) metafile records: each record's handler in a table by
// function number.
#include "toolkit/gfx/metafile_player.h"

namespace metafile_player {


std::vector<TPoint> PlaceablePoints(const Bytes& r, size_t at, size_t count, const Player* p,
                                    TPoint (Player::*dev)(double, double) const) {
  std::vector<TPoint> points;
  if (!r.Has(at, count * 4)) return points;
  points.reserve(count);
  for (size_t i = 0; i < count; ++i) points.push_back((p->*dev)(r.I16(at + 4 * i), r.I16(at + 4 * i + 2)));
  return points;
}

void Player::PlayPlaceable(const Bytes& file, double fl, double ft, double fr, double fb, double units_per_inch) {
  enhanced_ = false;
  frame_l_ = fl;
  frame_t_ = ft;
  frame_w_ = fr - fl;
  frame_h_ = fb - ft;
  ref_per_mm_x_ = ref_per_mm_y_ = units_per_inch / 25.4;
  SetFrame(fl, ft, fr, fb);
  // The window starts on the frame, as the classic player sets it up.
  dc_.map_mode = MM_ANISOTROPIC;
  dc_.wox = fl;
  dc_.woy = ft;
  dc_.wex = frame_w_;
  dc_.wey = frame_h_;
  const size_t header_words = file.U16(kPlaceableBytes + 2);
  size_t at = kPlaceableBytes + std::max<size_t>(header_words * 2, kStandardHeaderBytes);
  const uint16_t object_slots = file.U16(kPlaceableBytes + 10);
  objects_.reserve(object_slots);
  while (file.Has(at, 6)) {
    const uint64_t bytes = uint64_t{file.U32(at)} * 2;
    if (bytes < 6 || !file.Has(at, bytes)) break;
    const uint16_t function = file.U16(at + 4);
    if (function == 0) break;
    const Bytes record(reinterpret_cast<const unsigned char*>(file.View(at + 6, bytes - 6).data()), bytes - 6);
    if (!PlaceableRecord(function, record)) break;
    at += bytes;
  }
}

namespace {

// Parameter i of a placeable record: 16-bit words, points y before x,
// rectangles bottom, right, top, left.
double Word(const Bytes& r, size_t i) { return static_cast<double>(r.I16(2 * i)); }

}  // namespace

// A bitmap record's picture (its DIB from `at`) drawn into the logical
// rectangle at (x, y) of size dw × dh.
void Player::PlaceableDib(const Bytes& r, double x, double y, double dw, double dh, size_t at, int xs, int ys, int ws,
                          int hs, uint32_t rop) {
  const std::string_view dib = r.View(at, r.Size() - at);
  const size_t head = DibHeaderBytes(dib);
  if (head == 0 || head > dib.size()) return;
  const TPoint a = Dev(x, y), b = Dev(x + dw, y + dh);
  DrawDib(Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)), b.x < a.x, b.y < a.y,
          dib.substr(0, head), dib.substr(head), xs, ys, ws, hs, rop);
}

void Player::PlaceablePolyPolygon(const Bytes& r) {
  // Count, the counts, then all points.
  const size_t polygons = r.U16(0);
  if (!r.Has(2, polygons * 2)) throw BadRecord();
  size_t at = 2 + polygons * 2;
  std::vector<TPoint> points;
  std::vector<int> counts;
  for (size_t i = 0; i < polygons; ++i) {
    const size_t n = r.U16(2 + 2 * i);
    if (!r.Has(at, n * 4)) throw BadRecord();
    const std::vector<TPoint> ring = PlaceablePoints(r, at, n, this, &Player::Dev);
    points.insert(points.end(), ring.begin(), ring.end());
    counts.push_back(static_cast<int>(n));
    at += n * 4;
  }
  PolyPolygon(points, counts, true);
}

void Player::PlaceableTextOut(const Bytes& r) {
  // Length, the text (even), y, x.
  const size_t n = r.U16(0);
  const size_t after = 2 + ((n + 1) & ~size_t{1});
  if (!r.Has(2, n)) throw BadRecord();
  Text(r.I16(after + 2), r.I16(after), AnsiString(r.View(2, n)), 0, nullptr);
}

void Player::PlaceableExtTextOut(const Bytes& r) {
  // Y, x, length, options, [rectangle], text.
  const size_t n = r.U16(4);
  const uint16_t options = r.U16(6);
  size_t at = 8;
  TRect box;
  const bool has_box = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
  if (has_box) {
    box = DevRect(r.I16(8), r.I16(10), r.I16(12), r.I16(14));
    at += 8;
  }
  if (!r.Has(at, n)) throw BadRecord();
  Text(r.I16(2), r.I16(0), AnsiString(r.View(at, n)), options, has_box ? &box : nullptr);
}

void Player::PlaceableFont(const Bytes& r) {
  GdiObject o;
  o.kind = GdiObject::kFont;
  o.font.height = r.I16(0);
  o.font.escapement = r.I16(4);
  o.font.weight = r.I16(8);
  // Italic, underline and strike-out are bytes of the weight's word pair.
  o.font.italic = (r.U16(10) & 0xFF) != 0;
  o.font.underline = (r.U16(10) >> 8) != 0;
  o.font.strike_out = (r.U16(12) & 0xFF) != 0;
  o.font.face = FaceName(r.View(18, std::min<size_t>(32, r.Size() > 18 ? r.Size() - 18 : 0)));
  Store(FreeSlot(), o);
}

// A record that only takes a slot later records count on.
void Player::PlaceablePlaceholder(GdiObject::Kind kind) {
  GdiObject o;
  o.kind = kind;
  o.brush.style = BS_NULL;
  Store(FreeSlot(), o);
}

bool Player::PlaceableRecord(uint16_t function, const Bytes& r) {
  // By function number; viewport records belong to the player and the rest
  // is passed over.
  static constexpr RecordHandler<uint16_t> kHandlers[] = {
      {0x001E, [](Player& p, const Bytes&) { p.SaveDC(); }},  // SAVEDC
      {0x00F7, [](Player& p, const Bytes&) { p.PlaceablePlaceholder(GdiObject::kOther); }},  // CREATEPALETTE
      {0x0102, [](Player& p, const Bytes& r) { p.dc_.bk_mode = r.U16(0); }},                 // SETBKMODE
      {0x0103, [](Player& p, const Bytes& r) { p.dc_.map_mode = r.U16(0); }},                // SETMAPMODE
      {0x0106, [](Player& p, const Bytes& r) { p.dc_.poly_fill_mode = r.U16(0); }},          // SETPOLYFILLMODE
      {0x0127, [](Player& p, const Bytes& r) { p.RestoreDC(r.I16(0)); }},                    // RESTOREDC
      {0x012C,                                                                               // SELECTCLIPREGION
       [](Player& p, const Bytes& r) {
         const size_t slot = r.U16(0);
         if (slot < p.objects_.size() && p.objects_[slot].kind == GdiObject::kRegion) p.Select(p.objects_[slot]);
       }},
      {0x012D,  // SELECTOBJECT
       [](Player& p, const Bytes& r) {
         const size_t slot = r.U16(0);
         if (slot < p.objects_.size()) p.Select(p.objects_[slot]);
       }},
      {0x012E, [](Player& p, const Bytes& r) { p.dc_.text_align = r.U16(0); }},              // SETTEXTALIGN
      {0x0142, [](Player& p, const Bytes&) { p.PlaceablePlaceholder(GdiObject::kBrush); }},  // DIBCREATEPATTERNBRUSH
      {0x01F0, [](Player& p, const Bytes& r) { p.Delete(r.U16(0)); }},                       // DELETEOBJECT
      {0x01F9, [](Player& p, const Bytes&) { p.PlaceablePlaceholder(GdiObject::kBrush); }},  // CREATEPATTERNBRUSH
      {0x0201, [](Player& p, const Bytes& r) { p.dc_.bk_color = ColorRef(r.U32(0)); }},      // SETBKCOLOR
      {0x0209, [](Player& p, const Bytes& r) { p.dc_.text_color = ColorRef(r.U32(0)); }},    // SETTEXTCOLOR
      {0x020B, [](Player& p, const Bytes& r) { p.dc_.woy = Word(r, 0), p.dc_.wox = Word(r, 1); }},  // SETWINDOWORG
      {0x020C, [](Player& p, const Bytes& r) { p.dc_.wey = Word(r, 0), p.dc_.wex = Word(r, 1); }},  // SETWINDOWEXT
      {0x020F, [](Player& p, const Bytes& r) { p.dc_.woy += Word(r, 0), p.dc_.wox += Word(r, 1); }},  // OFFSETWINDOWORG
      {0x0213, [](Player& p, const Bytes& r) { p.LineTo(Word(r, 1), Word(r, 0)); }},                  // LINETO
      {0x0214, [](Player& p, const Bytes& r) { p.dc_.cur_y = Word(r, 0), p.dc_.cur_x = Word(r, 1); }},  // MOVETO
      {0x02FA,  // CREATEPENINDIRECT: style, width (x, y), colour
       [](Player& p, const Bytes& r) {
         GdiObject o;
         o.kind = GdiObject::kPen;
         o.pen.style = r.U16(0);
         o.pen.width = r.I16(2);
         o.pen.color = ColorRef(r.U32(6));
         p.Store(p.FreeSlot(), o);
       }},
      {0x02FB, [](Player& p, const Bytes& r) { p.PlaceableFont(r); }},  // CREATEFONTINDIRECT
      {0x02FC,  // CREATEBRUSHINDIRECT: style, colour, hatch
       [](Player& p, const Bytes& r) {
         GdiObject o;
         o.kind = GdiObject::kBrush;
         o.brush = {r.U16(0), ColorRef(r.U32(2)), r.U16(6)};
         p.Store(p.FreeSlot(), o);
       }},
      {0x0324, [](Player& p, const Bytes& r) { p.Polygon(PlaceablePoints(r, 2, r.U16(0), &p, &Player::Dev)); }},   // POLYGON
      {0x0325, [](Player& p, const Bytes& r) { p.Polyline(PlaceablePoints(r, 2, r.U16(0), &p, &Player::Dev)); }},  // POLYLINE
      {0x0410,  // SCALEWINDOWEXT
       [](Player& p, const Bytes& r) {
         if (Word(r, 0) != 0 && Word(r, 2) != 0)
           p.dc_.wey = p.dc_.wey * Word(r, 1) / Word(r, 0), p.dc_.wex = p.dc_.wex * Word(r, 3) / Word(r, 2);
       }},
      {0x0416, [](Player& p, const Bytes& r) { p.PushClip(p.DevRect(Word(r, 3), Word(r, 2), Word(r, 1), Word(r, 0))); }},  // INTERSECTCLIPRECT
      {0x0418, [](Player& p, const Bytes& r) { p.Ellipse(Word(r, 3), Word(r, 2), Word(r, 1), Word(r, 0)); }},    // ELLIPSE
      {0x041B, [](Player& p, const Bytes& r) { p.Rectangle(Word(r, 3), Word(r, 2), Word(r, 1), Word(r, 0)); }},  // RECTANGLE
      {0x041F, [](Player& p, const Bytes& r) { p.SetPixel(Word(r, 3), Word(r, 2), ColorRef(r.U32(0))); }},        // SETPIXEL
      {0x0521, [](Player& p, const Bytes& r) { p.PlaceableTextOut(r); }},      // TEXTOUT
      {0x0538, [](Player& p, const Bytes& r) { p.PlaceablePolyPolygon(r); }},  // POLYPOLYGON
      {0x061C,  // ROUNDRECT
       [](Player& p, const Bytes& r) {
         p.RoundRect(Word(r, 5), Word(r, 4), Word(r, 3), Word(r, 2), Word(r, 1), Word(r, 0));
       }},
      {0x061D,  // PATBLT
       [](Player& p, const Bytes& r) {
         p.PatBlt(p.DevRect(Word(r, 5), Word(r, 4), Word(r, 5) + Word(r, 3), Word(r, 4) + Word(r, 2)), r.U32(0));
       }},
      {0x06FF,  // CREATEREGION: the header, then the bounds at 14
       [](Player& p, const Bytes& r) {
         GdiObject o;
         o.kind = GdiObject::kRegion;
         o.left = r.I16(14), o.top = r.I16(16), o.right = r.I16(18), o.bottom = r.I16(20);
         p.Store(p.FreeSlot(), o);
       }},
      {0x0817, [](Player& p, const Bytes& r) { p.PlaceableArc(kArc, r); }},  // ARC
      {0x081A, [](Player& p, const Bytes& r) { p.PlaceableArc(kPie, r); }},  // PIE
      {0x0830, [](Player& p, const Bytes& r) { p.PlaceableArc(kChord, r); }},  // CHORD
      {0x0940,  // DIBBITBLT: rop, ys, xs, [reserved,] h, w, y, x, bitmap
       [](Player& p, const Bytes& r) {
         if (r.Size() == 9 * 2)
           p.PatBlt(p.DevRect(Word(r, 8), Word(r, 7), Word(r, 8) + Word(r, 6), Word(r, 7) + Word(r, 5)), r.U32(0));
         else
           p.PlaceableDib(r, Word(r, 7), Word(r, 6), Word(r, 5), Word(r, 4), 16, 0, 0, 0, 0, r.U32(0));
       }},
      {0x0A32, [](Player& p, const Bytes& r) { p.PlaceableExtTextOut(r); }},  // EXTTEXTOUT
      {0x0B41,  // DIBSTRETCHBLT: rop, hs, ws, ys, xs, [reserved,] h, w, y, x, bitmap
       [](Player& p, const Bytes& r) {
         if (r.Size() == 11 * 2)
           p.PatBlt(p.DevRect(Word(r, 10), Word(r, 9), Word(r, 10) + Word(r, 8), Word(r, 9) + Word(r, 7)), r.U32(0));
         else
           p.PlaceableDib(r, Word(r, 9), Word(r, 8), Word(r, 7), Word(r, 6), 20, r.I16(10), r.I16(8), r.I16(6),
                          r.I16(4), r.U32(0));
       }},
      {0x0F43,  // STRETCHDIB: rop, usage, hs, ws, ys, xs, h, w, y, x, bitmap
       [](Player& p, const Bytes& r) {
         p.PlaceableDib(r, Word(r, 10), Word(r, 9), Word(r, 8), Word(r, 7), 22, r.I16(12), r.I16(10), r.I16(8),
                        r.I16(6), r.U32(0));
       }},
  };
  static_assert(SortedByNumber(kHandlers));
  return PlayRecord(kHandlers, function, r);
}

void Player::PlaceableArc(ArcKind kind, const Bytes& r) {
  Arc(kind, Word(r, 7), Word(r, 6), Word(r, 5), Word(r, 4), Word(r, 3), Word(r, 2), Word(r, 1), Word(r, 0));
}

}  // namespace metafile_player
