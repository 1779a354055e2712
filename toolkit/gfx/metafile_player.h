// The metafile player shared by the units that play placeable and enhanced
// records (metafile_play.cpp, metafile_placeable.cpp, metafile_enhanced.cpp):
// bounded record reading, the device state and the player itself. Private to
// toolkit/gfx; the file formats are described at TWindowsMetafile in metafile.h.
#pragma once

#include <QFontMetrics>
#include <QImage>
#include <QRectF>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/core/binary.h"
#include "toolkit/core/exceptions.h"
#include "toolkit/core/text.h"
#include "toolkit/gfx/metafile.h"
#include "toolkit/gfx/qt_canvas.h"

namespace metafile_player {


// ---- Constants of the formats -------------------------------------------------------

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
// Key, handle, frame, units per inch, reserved, checksum.
constexpr size_t kPlaceableBytes = 22;
// Type, header words, version, size, object slots, largest record, (0).
constexpr size_t kStandardHeaderBytes = 18;
constexpr uint32_t kEnhancedSignature = 0x464D4520u;  // " EMF"
// The enhanced header up to and including the reference device's millimetres.
constexpr size_t kEnhancedHeaderBytes = 88;

// Map modes.
constexpr int MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5, MM_TWIPS = 6,
              MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
// Text alignment bits.
constexpr uint32_t TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24;
// Text output options.
constexpr uint32_t ETO_OPAQUE = 2, ETO_CLIPPED = 4;
constexpr int kOpaque = 2;  // background mode
constexpr int WINDING = 2;  // polygon fill mode; 1 (alternate) is the other
// Brush styles.
constexpr int BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2;
// Raster operations drawn: a copy of the source, the brush, black, white.
constexpr uint32_t SRCCOPY = 0x00CC0020u, SRCAND = 0x008800C6u, PATCOPY = 0x00F00021u, BLACKNESS = 0x00000042u,
                   WHITENESS = 0x00FF0062u;
// Region combination modes of the enhanced clip record.
constexpr uint32_t RGN_AND = 1, RGN_COPY = 5;

// Bounds that keep damaged input from costing more than its size.
constexpr size_t kMostSavedStates = 1024;
constexpr size_t kMostObjects = 65536;
constexpr int kMostImageSide = 16384;
constexpr int64_t kMostImagePixels = int64_t{1} << 25;
constexpr double kMostCoordinate = 1e8;

// ---- Bounded reading -------------------------------------------------------------------

// The bytes of one record; what lies outside reads as 0.
class Bytes {
 public:
  Bytes(const unsigned char* data, size_t size) : data_(data), size_(size) {}
  size_t Size() const { return size_; }
  bool Has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
  uint16_t U16(size_t at) const { return Has(at, 2) ? GetLE16(data_ + at) : 0; }
  int16_t I16(size_t at) const { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(size_t at) const { return Has(at, 4) ? GetLE32(data_ + at) : 0; }
  int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  float F32(size_t at) const {
    const uint32_t bits = U32(at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return std::isfinite(f) ? f : 0.0f;
  }
  std::string_view View(size_t at, size_t count) const {
    return Has(at, count) ? std::string_view(reinterpret_cast<const char*>(data_) + at, count) : std::string_view();
  }

 private:
  const unsigned char* data_;
  size_t size_;
};

// ---- Graphic objects and the device state -------------------------------------------

struct LogPen {
  int style = 0;  // PS_SOLID .. PS_INSIDEFRAME; 5 none
  double width = 0;
  bool cosmetic = false;
  TColor color = clBlack;
};

struct LogBrush {
  int style = BS_SOLID;
  TColor color = clWhite;
  int hatch = 0;
};

struct LogFont {
  double height = 0;  // logical units; negative: character height, positive: cell height
  int escapement = 0;
  int weight = 400;
  bool italic = false, underline = false, strike_out = false;
  AnsiString face;
};

struct GdiObject {
  enum Kind { kNone, kPen, kBrush, kFont, kRegion, kOther } kind = kNone;
  LogPen pen;
  LogBrush brush;
  LogFont font;
  double left = 0, top = 0, right = 0, bottom = 0;  // a region's bounds (logical)
};

struct Xform {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  Xform Then(const Xform& b) const {  // this first, then b
    return {m11 * b.m11 + m12 * b.m21, m11 * b.m12 + m12 * b.m22, m21 * b.m11 + m22 * b.m21,
            m21 * b.m12 + m22 * b.m22, dx * b.m11 + dy * b.m21 + b.dx, dx * b.m12 + dy * b.m22 + b.dy};
  }
};

struct DcState {
  int map_mode = MM_TEXT;
  double wox = 0, woy = 0, wex = 1, wey = 1;
  double vox = 0, voy = 0, vex = 1, vey = 1;
  Xform world;
  LogPen pen;
  LogBrush brush;
  LogFont font;
  TColor text_color = clBlack;
  TColor bk_color = clWhite;
  int bk_mode = kOpaque;
  uint32_t text_align = 0;
  int poly_fill_mode = 1;
  double cur_x = 0, cur_y = 0;
  size_t clips = 0;  // clips pushed on top of the frame's
};

inline TColor ColorRef(uint32_t value) { return static_cast<TColor>(value & 0xFFFFFFu); }

inline int Clamp(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -kMostCoordinate, kMostCoordinate)));
}

inline AnsiString FaceName(std::string_view bytes) { return AnsiString(bytes.substr(0, bytes.find('\0'))); }

inline AnsiString WideText(const Bytes& r, size_t at, size_t count) {
  std::u16string wide;
  wide.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const char16_t c = static_cast<char16_t>(r.U16(at + 2 * i));
    if (c == 0 && at + 2 * i >= r.Size()) break;
    wide.push_back(c);
  }
  return WideToAnsi(wide);
}

// The size of a device-independent bitmap's header and colour table, from
// its header; 0 when the header cannot be trusted.
size_t DibHeaderBytes(std::string_view dib);

// ---- The player -----------------------------------------------------------------------------

class Player;

// A record's handler in a player's table, which is sorted by record number.
template <class Number>
struct RecordHandler {
  Number number;
  void (*play)(Player&, const Bytes&);
};

template <class Number, size_t N>
constexpr bool SortedByNumber(const RecordHandler<Number> (&table)[N]) {
  return std::is_sorted(std::begin(table), std::end(table), [](const RecordHandler<Number>& a,
                                                                const RecordHandler<Number>& b) {
    return a.number < b.number;
  });
}

class Player {
 public:
  Player(TCanvas& canvas, const TRect& rect) : canvas_(canvas), rect_(rect) {}
  ~Player() {
    for (; pushed_ > 0; --pushed_) canvas_.PopClip();
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  void PlayPlaceable(const Bytes& file, double fl, double ft, double fr, double fb, double units_per_inch);
  void PlayEnhanced(const Bytes& file);

 private:
  // Maps the reference space's frame onto the destination rectangle.
  void SetFrame(double fl, double ft, double fr, double fb) {
    sx_ = fr != fl ? rect_.Width() / (fr - fl) : 0;
    sy_ = fb != ft ? rect_.Height() / (fb - ft) : 0;
    dx_ = rect_.Left - fl * sx_;
    dy_ = rect_.Top - ft * sy_;
  }
  // Logical to reference space.
  void ToReference(double x, double y, double& rx, double& ry) const;
  void Scale(double& kx, double& ky) const;
  double DevX(double rx) const { return rx * sx_ + dx_; }
  double DevY(double ry) const { return ry * sy_ + dy_; }
  TPoint Dev(double x, double y) const {
    double rx, ry;
    ToReference(x, y, rx, ry);
    return {Clamp(DevX(rx)), Clamp(DevY(ry))};
  }
  TRect DevRect(double l, double t, double r, double b) const {
    const TPoint a = Dev(l, t), c = Dev(r, b);
    return Rect(std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y));
  }
  TRect ReferenceRect(double l, double t, double r, double b) const {
    const int x1 = Clamp(DevX(l)), y1 = Clamp(DevY(t)), x2 = Clamp(DevX(r)), y2 = Clamp(DevY(b));
    return Rect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  }

  // Objects.
  void Store(size_t slot, GdiObject object) {
    if (slot >= kMostObjects) return;
    if (slot >= objects_.size()) objects_.resize(slot + 1);
    objects_[slot] = std::move(object);
  }
  size_t FreeSlot() const {
    size_t slot = 0;
    while (slot < objects_.size() && objects_[slot].kind != GdiObject::kNone) ++slot;
    return slot;
  }
  void Select(const GdiObject& object);
  void SelectStock(uint32_t index);
  void Delete(size_t slot) {
    if (slot < objects_.size()) objects_[slot] = GdiObject();
  }

  // States and clips.
  void SaveDC() {
    if (saved_.size() < kMostSavedStates) saved_.push_back(dc_);
  }
  void RestoreDC(int which);
  void PushClip(const TRect& r) {
    canvas_.PushClip(r);
    ++pushed_;
    ++dc_.clips;
  }
  void PopClipsTo(size_t clips) {
    for (; dc_.clips > clips && pushed_ > 0; --dc_.clips, --pushed_) canvas_.PopClip();
    dc_.clips = std::min(dc_.clips, clips);
  }

  // Drawing.
  void ApplyPen();
  void ApplyBrush();
  void Polyline(const std::vector<TPoint>& points);
  // A polyline from the pen's position, which points begin with.
  void PolylineTo(const std::vector<TPoint>& points);
  void Polygon(const std::vector<TPoint>& points);
  // Rings that make one shape, filled by the polygon fill mode; polyline
  // false: each ring is a polyline of its own.
  void PolyPolygon(const std::vector<TPoint>& points, const std::vector<int>& counts, bool polygon);
  TFillRule FillRule() const { return dc_.poly_fill_mode == WINDING ? frWinding : frAlternate; }
  void Rectangle(double l, double t, double r, double b);
  void Ellipse(double l, double t, double r, double b);
  void RoundRect(double l, double t, double r, double b, double w, double h);
  enum ArcKind { kArc, kChord, kPie };
  void Arc(ArcKind kind, double l, double t, double r, double b, double xs, double ys, double xe, double ye);
  void LineTo(double x, double y);
  void Text(double x, double y, const AnsiString& text, uint32_t options, const TRect* box);
  void PatBlt(const TRect& r, uint32_t rop);
  void DrawDib(const TRect& dest, bool flip_x, bool flip_y, std::string_view bmi, std::string_view bits, int xs,
               int ys, int ws, int hs, uint32_t rop);
  void SetPixel(double x, double y, TColor color);

  // Paths. Between the start and the end of a path, lines and shapes go into
  // it instead of onto the canvas, in device coordinates as they are drawn;
  // filling or stroking it draws it as one shape and takes it away.
  struct Figure {
    std::vector<TPoint> points;
    bool closed = false;
  };
  void BeginPath() {
    path_.clear();
    in_path_ = true;
  }
  // The figure lines go on from, begun at the pen's position when none is open.
  Figure& OpenFigure();
  void AddFigure(const std::vector<TPoint>& points, bool closed) {
    if (!points.empty()) path_.push_back({points, closed});
  }
  void CloseFigure() {
    if (!path_.empty() && !path_.back().points.empty()) path_.back().closed = true;
  }
  void AbortPath() {
    in_path_ = false;
    path_.clear();
  }
  void DrawPath(bool fill, bool stroke);

  // Plays a record by the handler its number finds in the table; a number
  // the table lacks is passed over. A record too short for what it says it
  // holds raises BadRecord in its handler: false, which ends the play.
  struct BadRecord {};
  template <class Number, size_t N>
  bool PlayRecord(const RecordHandler<Number> (&table)[N], Number number, const Bytes& r) {
    const auto* handler = std::lower_bound(std::begin(table), std::end(table), number,
                                           [](const RecordHandler<Number>& h, Number n) { return h.number < n; });
    if (handler == std::end(table) || handler->number != number) return true;
    try {
      handler->play(*this, r);
    } catch (const BadRecord&) {
      return false;
    }
    return true;
  }

  bool PlaceableRecord(uint16_t function, const Bytes& r);
  // Handlers of placeable records too long for the record table.
  void PlaceableDib(const Bytes& r, double x, double y, double dw, double dh, size_t at, int xs, int ys, int ws,
                    int hs, uint32_t rop);
  void PlaceablePolyPolygon(const Bytes& r);
  void PlaceableTextOut(const Bytes& r);
  void PlaceableExtTextOut(const Bytes& r);
  void PlaceableFont(const Bytes& r);
  void PlaceablePlaceholder(GdiObject::Kind kind);
  void PlaceableArc(ArcKind kind, const Bytes& r);
  bool EnhancedRecord(uint32_t type, const Bytes& r);
  // Handlers of enhanced records too long for the record table.
  enum EnhancedShape { kPolygonShape, kPolylineShape, kBezierShape, kPolylineToShape, kBezierToShape };
  std::vector<TPoint> EnhancedPoints(const Bytes& r, size_t at, size_t count, bool wide);
  void EnhancedLast(const Bytes& r, size_t at, size_t count, bool wide);
  void EnhancedPoly(const Bytes& r, bool wide, EnhancedShape kind);
  void EnhancedPolyPoly(const Bytes& r, bool wide, bool polygon);
  void EnhancedBlit(double x, double y, double w, double h, std::pair<std::string_view, std::string_view> dib, int xs,
                    int ys, int ws, int hs, uint32_t rop);
  void EnhancedBitBlt(const Bytes& r, bool stretch);
  void EnhancedText(const Bytes& r, bool wide);
  void EnhancedWorld(const Bytes& r, uint32_t mode);
  void EnhancedArc(ArcKind kind, const Bytes& r);
  void EnhancedPlaceholderBrush(const Bytes& r);
  void EnhancedFont(const Bytes& r);

  TCanvas& canvas_;
  TRect rect_;
  bool enhanced_ = false;
  double sx_ = 0, sy_ = 0, dx_ = 0, dy_ = 0;
  // Pixels of the reference space per millimetre (fixed map modes).
  double ref_per_mm_x_ = 96 / 25.4, ref_per_mm_y_ = 96 / 25.4;
  // Placeable: the frame in its own units, which the window maps onto.
  double frame_l_ = 0, frame_t_ = 0, frame_w_ = 1, frame_h_ = 1;
  DcState dc_;
  std::vector<DcState> saved_;
  std::vector<GdiObject> objects_;
  size_t pushed_ = 0;
  TQtTextMeasure measure_;
  bool in_path_ = false;
  std::vector<Figure> path_;
};

}  // namespace metafile_player
