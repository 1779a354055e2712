#include "toolkit/gfx/pdf_canvas.h"

#include <QImage>
#include <QPen>
#include <QRawFont>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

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
#include "toolkit/gfx/qt_canvas.h"

namespace {

// ---- Numbers and bytes ------------------------------------------------------------

// A number as PDF writes it: an integer plainly, anything else with at most
// four decimals. Written as an integer of ten-thousandths: coordinates are
// most of a page's bytes and formatting them as floating point cost more
// than compressing them.
void PutNumber(std::string& out, double v) {
  if (!std::isfinite(v) || std::fabs(v) > 1e14) v = 0;
  long long n = std::llround(v * 10000);
  if (n < 0) {
    out += '-';
    n = -n;
  }
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n / 10000).ptr);
  int fraction = static_cast<int>(n % 10000);
  if (fraction == 0) return;
  char digits[5] = {'.', static_cast<char>('0' + fraction / 1000), static_cast<char>('0' + fraction / 100 % 10),
                    static_cast<char>('0' + fraction / 10 % 10), static_cast<char>('0' + fraction % 10)};
  size_t length = 5;
  while (digits[length - 1] == '0') --length;
  out.append(digits, length);
}

void PutInt(std::string& out, long long v) {
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

void PutNumbers(std::string& out, std::initializer_list<double> values) {
  for (double v : values) {
    PutNumber(out, v);
    out += ' ';
  }
}

constexpr char kHex[] = "0123456789ABCDEF";

// A glyph's two bytes inside a literal string: the string's own delimiters
// and a carriage return (read as a line feed) escaped.
void PutGlyphBytes(std::string& out, unsigned v) {
  for (const unsigned byte : {(v >> 8) & 0xFF, v & 0xFF}) {
    switch (byte) {
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      default: out += static_cast<char>(byte);
    }
  }
}

void PutHex16(std::string& out, unsigned v) {
  const char digits[4] = {kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
  out.append(digits, 4);
}

std::string Deflated(const std::string& data, int level) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string result(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(result.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), level) != Z_OK)
    throw EOutOfMemory("A PDF stream could not be compressed");
  result.resize(size);
  return result;
}

// A text string of the document's information: UTF-16 with its byte order mark.
std::string PdfTextString(const AnsiString& text) {
  std::string out = "<FEFF";
  for (char16_t c : AnsiToWide(text)) PutHex16(out, c);
  out += '>';
  return out;
}

uint16_t Get16(const QByteArray& b, qsizetype at) {
  if (at < 0 || at + 2 > b.size()) return 0;
  return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}

uint32_t Get32(const QByteArray& b, qsizetype at) { return (uint32_t{Get16(b, at)} << 16) | Get16(b, at + 2); }

void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

uint32_t TableChecksum(const std::string& table) {
  uint32_t sum = 0;
  for (size_t i = 0; i < table.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k)
      word = (word << 8) | (i + k < table.size() ? static_cast<uint8_t>(table[i + k]) : 0u);
    sum += word;
  }
  return sum;
}

// ---- The file ------------------------------------------------------------------------

// Bytes go out in blocks of this size: one write each.
constexpr size_t kBlock = 256 << 10;

class FileOut {
 public:
  // The file is made new, never opened through a link or over a file that
  // is there: in a shared folder a name may be another user's.
  explicit FileOut(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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

// ---- Fonts ---------------------------------------------------------------------------

// A face whose glyphs are embedded: the glyphs used at any size.
struct Face {
  QRawFont raw;
  int file_object = 0;
  int descriptor_object = 0;
  std::string name;
  std::vector<bool> used;
};

// A face at one pixel size: a font of the document with its own widths, so
// that a run of glyphs advances as the GUI library laid it out.
struct SizedFont {
  QRawFont raw;
  size_t face = 0;
  int font_object = 0;
  int cid_object = 0;
  int unicode_object = 0;
  size_t index = 0;      // in the document's list
  std::string resource;  // "F3"
  double size = 0;
  qreal underline = 0, thickness = 0, ascent = 0;
  // Device pixels of each glyph's advance; negative while not asked for.
  std::vector<double> advances;
  // The character each glyph stands for; 0 while none is known.
  std::vector<char16_t> unicode;
  std::array<bool, 256> ansi_mapped{};
  double Advance(quint32 glyph) {
    if (glyph >= advances.size()) advances.resize(glyph + 1, -1);
    if (advances[glyph] < 0) {
      const QList<QPointF> a = raw.advancesForGlyphIndexes(QList<quint32>{glyph});
      advances[glyph] = a.isEmpty() ? 0 : a[0].x();
    }
    return advances[glyph];
  }
  void MapUnicode(quint32 glyph, char16_t c) {
    if (glyph >= unicode.size()) unicode.resize(glyph + 1, 0);
    if (unicode[glyph] == 0) unicode[glyph] = c;
  }
};

// The PostScript name of a face: its family and style without spaces.
std::string PostScriptName(const QRawFont& raw) {
  std::string name;
  const QString style = raw.styleName();
  const QString full = raw.familyName() + (style.isEmpty() || style == QStringLiteral("Regular") ? QString() : QStringLiteral("-") + style);
  for (const QChar c : full)
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')
      name += static_cast<char>(c.unicode());
  return name.empty() ? std::string("Font") : name;
}

// The glyphs a composite glyph is made of.
void AddComponents(const QByteArray& glyf, uint32_t start, uint32_t end, std::vector<uint32_t>& out) {
  if (end < start + 10 || static_cast<int16_t>(Get16(glyf, start)) >= 0) return;
  uint32_t at = start + 10;
  for (;;) {
    if (at + 4 > end) return;
    const uint16_t flags = Get16(glyf, at);
    out.push_back(Get16(glyf, at + 2));
    at += 4 + ((flags & 0x0001) ? 4 : 2);
    if (flags & 0x0008) at += 2;
    else if (flags & 0x0040) at += 4;
    else if (flags & 0x0080) at += 8;
    if (!(flags & 0x0020)) return;
  }
}

// The face's TrueType file holding the glyphs used (their numbers kept, the
// others empty); empty when the face has no TrueType outlines.
std::string SubsetFontFile(const QRawFont& raw, std::vector<bool> used) {
  const QByteArray head = raw.fontTable("head"), maxp = raw.fontTable("maxp"), loca = raw.fontTable("loca"),
                   glyf = raw.fontTable("glyf"), hhea = raw.fontTable("hhea"), hmtx = raw.fontTable("hmtx");
  if (head.size() < 54 || maxp.size() < 6 || loca.isEmpty() || glyf.isEmpty() || hhea.isEmpty() || hmtx.isEmpty())
    return {};
  const uint32_t glyphs = Get16(maxp, 4);
  const bool long_loca = Get16(head, 50) != 0;
  const auto offset = [&](uint32_t g) -> uint32_t {
    return long_loca ? Get32(loca, g * 4) : uint32_t{Get16(loca, g * 2)} * 2;
  };
  if (loca.size() < (long_loca ? 4 : 2) * (static_cast<qsizetype>(glyphs) + 1)) return {};
  used.resize(glyphs, false);
  if (glyphs > 0) used[0] = true;
  // Composite glyphs bring their parts.
  std::vector<uint32_t> pending;
  for (uint32_t g = 0; g < glyphs; ++g)
    if (used[g]) pending.push_back(g);
  while (!pending.empty()) {
    const uint32_t g = pending.back();
    pending.pop_back();
    std::vector<uint32_t> parts;
    const uint32_t start = offset(g), end = std::min<uint32_t>(offset(g + 1), static_cast<uint32_t>(glyf.size()));
    AddComponents(glyf, start, end, parts);
    for (uint32_t p : parts)
      if (p < glyphs && !used[p]) {
        used[p] = true;
        pending.push_back(p);
      }
  }
  std::string new_glyf, new_loca;
  for (uint32_t g = 0; g < glyphs; ++g) {
    Put32(new_loca, static_cast<uint32_t>(new_glyf.size()));
    if (!used[g]) continue;
    const uint32_t start = offset(g), end = std::min<uint32_t>(offset(g + 1), static_cast<uint32_t>(glyf.size()));
    if (end > start) new_glyf.append(glyf.constData() + start, end - start);
    while (new_glyf.size() % 4 != 0) new_glyf += '\0';
  }
  Put32(new_loca, static_cast<uint32_t>(new_glyf.size()));
  std::string new_head(head.constData(), static_cast<size_t>(head.size()));
  std::memset(new_head.data() + 8, 0, 4);  // the whole file's checksum, left out
  new_head[50] = 0;
  new_head[51] = 1;  // long offsets
  struct Table {
    const char* tag;
    std::string data;
  };
  std::vector<Table> tables;
  const auto add = [&](const char* tag, std::string data) {
    if (!data.empty()) tables.push_back({tag, std::move(data)});
  };
  const auto whole = [&](const char* tag) {
    const QByteArray t = raw.fontTable(tag);
    return std::string(t.constData(), static_cast<size_t>(t.size()));
  };
  // In the order of their tags, as the directory lists them.
  add("cvt ", whole("cvt "));
  add("fpgm", whole("fpgm"));
  add("glyf", std::move(new_glyf));
  add("head", std::move(new_head));
  add("hhea", whole("hhea"));
  add("hmtx", whole("hmtx"));
  add("loca", std::move(new_loca));
  add("maxp", whole("maxp"));
  add("prep", whole("prep"));
  const uint16_t count = static_cast<uint16_t>(tables.size());
  uint16_t power = 1, log = 0;
  while (power * 2 <= count) power *= 2, ++log;
  std::string file;
  Put32(file, 0x00010000);
  Put16(file, count);
  Put16(file, power * 16);
  Put16(file, log);
  Put16(file, count * 16 - power * 16);
  uint32_t at = 12 + 16u * count;
  for (const Table& t : tables) {
    file.append(t.tag, 4);
    Put32(file, TableChecksum(t.data));
    Put32(file, at);
    Put32(file, static_cast<uint32_t>(t.data.size()));
    at += static_cast<uint32_t>((t.data.size() + 3) & ~size_t{3});
  }
  for (const Table& t : tables) {
    file += t.data;
    while (file.size() % 4 != 0) file += '\0';
  }
  return file;
}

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
  // The font's place in the document's list; -1 for none.
  int64_t font = -1;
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

struct TPdfWriter::Impl {
  Impl(const std::string& path, const AnsiString& title, int resolution);
  ~Impl();

  int NewObject() {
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
  void WriteStream(int n, const std::string& dictionary_extra, const std::string& data) {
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
  void WriteFonts();
  void Finish();

  SizedFont& FontOf(const QRawFont& raw);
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
  std::vector<size_t> page_fonts;
  std::vector<std::pair<int, int>> page_images;      // object, number
  std::vector<std::pair<int, int>> page_patterns;    // object, number
  std::vector<Face> faces;
  // A deque: fonts are held by reference while others are added.
  std::deque<SizedFont> fonts;
  std::unordered_map<std::string, size_t> font_by_key;
  std::unordered_map<std::string, size_t> face_by_key;
  const QRawFont* last_raw = nullptr;
  size_t last_font = 0;
  bool have_last = false;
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
  void SetFont(SizedFont& font);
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

SizedFont& TPdfWriter::Impl::FontOf(const QRawFont& raw) {
  if (have_last && fonts[last_font].raw == raw) return fonts[last_font];
  const std::string face_key = raw.familyName().toStdString() + '\n' + raw.styleName().toStdString() + '\n' +
                               std::to_string(raw.weight()) + '\n' + std::to_string(static_cast<int>(raw.style()));
  char size_text[32];
  std::snprintf(size_text, sizeof size_text, "\n%.6f", static_cast<double>(raw.pixelSize()));
  const std::string key = face_key + size_text;
  auto found = font_by_key.find(key);
  if (found == font_by_key.end()) {
    auto face = face_by_key.find(face_key);
    if (face == face_by_key.end()) {
      Face f;
      f.raw = raw;
      f.file_object = NewObject();
      f.descriptor_object = NewObject();
      f.name = PostScriptName(raw);
      faces.push_back(std::move(f));
      face = face_by_key.emplace(face_key, faces.size() - 1).first;
    }
    SizedFont font;
    font.raw = raw;
    font.face = face->second;
    font.font_object = NewObject();
    font.cid_object = NewObject();
    font.unicode_object = NewObject();
    font.index = fonts.size();
    font.resource = "F" + std::to_string(fonts.size() + 1);
    font.size = raw.pixelSize();
    font.underline = raw.underlinePosition();
    font.thickness = raw.lineThickness();
    font.ascent = raw.ascent();
    fonts.push_back(std::move(font));
    found = font_by_key.emplace(key, fonts.size() - 1).first;
  }
  have_last = true;
  last_font = found->second;
  return fonts[last_font];
}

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
    for (size_t f : page_fonts) {
      b += '/';
      b += fonts[f].resource;
      b += ' ';
      PutInt(b, fonts[f].font_object);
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

void TPdfWriter::Impl::WriteFonts() {
  for (SizedFont& font : fonts) {
    Face& face = faces[font.face];
    if (face.used.size() < font.unicode.size()) face.used.resize(font.unicode.size(), false);
    for (size_t g = 0; g < font.advances.size(); ++g)
      if (font.advances[g] >= 0) {
        if (g >= face.used.size()) face.used.resize(g + 1, false);
        face.used[g] = true;
      }
  }
  for (size_t i = 0; i < faces.size(); ++i) {
    Face& face = faces[i];
    const std::string file = SubsetFontFile(face.raw, face.used);
    // A six-letter tag tells a subset's name from the whole face's.
    std::string tag;
    for (size_t k = 0, n = i + 1; k < 6; ++k, n /= 26) tag += static_cast<char>('A' + n % 26);
    const std::string name = file.empty() ? face.name : tag + '+' + face.name;
    const double em = std::max<qreal>(face.raw.pixelSize(), 1);
    const QByteArray head = face.raw.fontTable("head");
    const double units = std::max<double>(1, Get16(head, 18));
    const auto em1000 = [&](int16_t v) { return v * 1000.0 / units; };
    Begin(face.descriptor_object);
    std::string& b = out.Buffer();
    b += "<</Type/FontDescriptor/FontName/" + name + "/Flags ";
    b += face.raw.style() == QFont::StyleNormal ? "4" : "68";
    b += "/FontBBox[";
    PutNumbers(b, {em1000(static_cast<int16_t>(Get16(head, 36))), em1000(static_cast<int16_t>(Get16(head, 38))),
                   em1000(static_cast<int16_t>(Get16(head, 40)))});
    PutNumber(b, em1000(static_cast<int16_t>(Get16(head, 42))));
    b += "]/ItalicAngle ";
    b += face.raw.style() == QFont::StyleNormal ? "0" : "-12";
    // The face's own design heights, which text extraction boxes words by.
    const QByteArray hhea = face.raw.fontTable("hhea");
    const double ascent = hhea.size() >= 8 ? em1000(static_cast<int16_t>(Get16(hhea, 4))) : face.raw.ascent() * 1000 / em;
    const double descent =
        hhea.size() >= 8 ? em1000(static_cast<int16_t>(Get16(hhea, 6))) : -face.raw.descent() * 1000 / em;
    b += "/Ascent ";
    PutNumber(b, ascent);
    b += "/Descent ";
    PutNumber(b, descent);
    b += "/CapHeight ";
    PutNumber(b, ascent);
    b += "/StemV 80";
    if (!file.empty()) {
      b += "/FontFile2 ";
      PutInt(b, face.file_object);
      b += " 0 R";
    }
    b += ">>";
    End();
    if (!file.empty())
      WriteStream(face.file_object, "/Length1 " + std::to_string(file.size()) + "/Filter/FlateDecode",
                  Deflated(file, 6));
    face.name = name;
  }
  for (SizedFont& font : fonts) {
    const Face& face = faces[font.face];
    Begin(font.font_object);
    std::string& b = out.Buffer();
    b += "<</Type/Font/Subtype/Type0/BaseFont/" + face.name + "/Encoding/Identity-H/DescendantFonts[";
    PutInt(b, font.cid_object);
    b += " 0 R]/ToUnicode ";
    PutInt(b, font.unicode_object);
    b += " 0 R>>";
    End();
    Begin(font.cid_object);
    b += "<</Type/Font/Subtype/CIDFontType2/BaseFont/" + face.name +
         "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor ";
    PutInt(b, face.descriptor_object);
    b += " 0 R/CIDToGIDMap/Identity/DW 0/W[";
    const double per_pixel = 1000.0 / std::max(font.size, 1e-3);
    for (size_t g = 0; g < font.advances.size(); ++g) {
      if (font.advances[g] < 0) continue;
      // Runs of glyphs that follow one another share an entry.
      size_t last = g;
      while (last + 1 < font.advances.size() && font.advances[last + 1] >= 0) ++last;
      PutInt(b, static_cast<long long>(g));
      b += '[';
      for (size_t k = g; k <= last; ++k) {
        PutNumber(b, font.advances[k] * per_pixel);
        b += ' ';
      }
      b += ']';
      g = last;
      out.MaybeFlush();
    }
    b += "]>>";
    End();
    std::string cmap =
        "/CIDInit/ProcSet findresource begin 12 dict begin begincmap/CIDSystemInfo<</Registry(Adobe)"
        "/Ordering(UCS)/Supplement 0>>def/CMapName/Adobe-Identity-UCS def/CMapType 2 def\n"
        "1 begincodespacerange <0000><FFFF> endcodespacerange\n";
    std::vector<std::pair<unsigned, char16_t>> pairs;
    for (size_t g = 0; g < font.unicode.size(); ++g)
      if (font.unicode[g] != 0) pairs.emplace_back(static_cast<unsigned>(g), font.unicode[g]);
    for (size_t i = 0; i < pairs.size(); i += 100) {
      const size_t n = std::min<size_t>(100, pairs.size() - i);
      PutInt(cmap, static_cast<long long>(n));
      cmap += " beginbfchar\n";
      for (size_t k = i; k < i + n; ++k) {
        cmap += '<';
        PutHex16(cmap, pairs[k].first);
        cmap += "><";
        PutHex16(cmap, pairs[k].second);
        cmap += ">\n";
      }
      cmap += "endbfchar\n";
    }
    cmap += "endcmap CMapName currentdict/CMap defineresource pop end end";
    WriteStream(font.unicode_object, "/Filter/FlateDecode", Deflated(cmap, 6));
  }
}

void TPdfWriter::Impl::Finish() {
  EndPage();
  WriteFonts();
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
  const TRect rect = Rect(HeldEdge(given.Left), HeldEdge(given.Top), HeldEdge(given.Right), HeldEdge(given.Bottom));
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

void TPdfCanvas::PushClip(const TRect& rect) {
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

void TPdfCanvas::SetFont(SizedFont& font) {
  const size_t index = font.index;
  if (doc_.state.font == static_cast<int64_t>(index)) return;
  doc_.state.font = static_cast<int64_t>(index);
  if (std::find(doc_.page_fonts.begin(), doc_.page_fonts.end(), index) == doc_.page_fonts.end())
    doc_.page_fonts.push_back(index);
  std::string& o = Out();
  o += '/';
  o += font.resource;
  o += ' ';
  PutNumber(o, font.size);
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
  SetFont(font);
  double pen_x = 0, pen_y = 0;
  bool in_line = false;
  const double first_x = points_.empty() ? 0 : points_[0].x();
  for (size_t i = 0; i < ids_.size(); ++i) {
    const double gx = points_[i].x(), gy = points_[i].y();
    if (!in_line || std::fabs(gy - pen_y) > 1e-3) {
      if (in_line) o += ")]TJ\n";
      o += "1 0 0 -1 ";
      PutNumbers(o, {gx, gy});
      o += "Tm[(";
      in_line = true;
      pen_x = gx, pen_y = gy;
    } else if (std::fabs(gx - pen_x) > 1e-3) {
      // A glyph placed off the advance of the one before it.
      o += ')';
      PutNumber(o, -(gx - pen_x) * 1000 / std::max(font.size, 1e-3));
      o += '(';
      pen_x = gx;
    }
    PutGlyphBytes(o, ids_[i]);
    pen_x += font.Advance(ids_[i]);
  }
  o += ")]TJ\nET\n";
  Decorate(font, first_x, pen_y, pen_x - first_x);
}

void TPdfCanvas::PutRuns(const QList<QGlyphRun>& runs, double left, double top, const std::u16string& chars) {
  size_t char_at = 0;
  for (const QGlyphRun& run : runs) {
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    // A face the engine could not make has no glyphs to show.
    if (glyphs.isEmpty() || !run.rawFont().isValid()) continue;
    SizedFont& font = doc_.FontOf(run.rawFont());
    // Which character a glyph shows: one each while they match one to one,
    // else as the font's own map has it.
    if (static_cast<size_t>(glyphs.size()) == chars.size() - char_at) {
      for (qsizetype i = 0; i < glyphs.size(); ++i) font.MapUnicode(glyphs[i], chars[char_at + size_t(i)]);
    } else {
      for (char16_t c : chars) {
        const QList<quint32> g = font.raw.glyphIndexesForString(QString(QChar(c)));
        if (g.size() == 1 && g[0] != 0) font.MapUnicode(g[0], c);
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
  constexpr int kIntMax = std::numeric_limits<int>::max();
  const int left = orientation != 0 ? 0 : static_cast<int>(std::min<int64_t>(x, int64_t{kIntMax} - advance));
  const int top = orientation != 0 ? 0 : static_cast<int>(std::min<int64_t>(y, int64_t{kIntMax} - height));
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
    SizedFont& font = doc_.FontOf(*raw);
    ids_.clear();
    points_.clear();
    qreal at = 0;
    for (size_t i = 0; i < plain->size(); ++i) {
      const TQtTextMeasure::Glyph* glyph = (*plain)[i];
      const auto byte = static_cast<unsigned char>(text[i]);
      if (!font.ansi_mapped[byte]) {
        font.ansi_mapped[byte] = true;
        const std::u16string wide = AnsiToWide(std::string_view(&text[i], 1));
        if (wide.size() == 1) font.MapUnicode(glyph->index, wide[0]);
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
