/*
 * Writes a PDF file front to back while a canvas draws on it. Each object is appended to FileOut's
 * buffer after its start is recorded in offsets, and the buffer goes to disk in blocks. Impl holds
 * all the writer's state and serves the font and page code through NewObject, BeginObject and
 * WriteStream. BeginPage writes the previous page's compressed content and page dictionary. Finish
 * then writes the fonts, page tree, catalog, information and a cross-reference table built from
 * those offsets. After a failure the writer refuses further calls.
 */
#include "toolkit/gfx/pdf_canvas.h"

#include <QImage>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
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
#include "toolkit/gfx/pdf_page.h"
#include "toolkit/gfx/qt_canvas.h"

namespace {

using namespace pdf_bytes;

// ---- The file ------------------------------------------------------------------------

// Bytes go out in blocks of this size: one write each.
constexpr size_t kBlock = 256 << 10;

class FileOut {
 public:
  // The file is made new, never opened through a link or over a file that
  // is there: in a shared folder a name may be another user's.
  explicit FileOut(const std::string& path) : path_(path) {
    // The mode 0666 is narrowed further by the process umask.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) throw EFCreateError(Format("Cannot create file \"%s\". %s", {path, std::strerror(errno)}));
    // The reserve goes beyond one block because an object may push the buffer past kBlock before
    // MaybeFlush runs.
    buffer_.reserve(kBlock + kBlock / 4);
  }
  ~FileOut() { Close(); }
  std::string& Buffer() { return buffer_; }
  // This is the position of the next byte appended: the bytes written plus those still buffered,
  // which Begin records for the cross-reference table.
  uint64_t Offset() const { return written_ + buffer_.size(); }
  void MaybeFlush() {
    if (buffer_.size() >= kBlock) Flush();
  }
  void Flush() {
    const char* p = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0) {
      // A failed write closes the descriptor, so any later flush stops here.
      if (fd_ < 0) throw EWriteError("The PDF file is closed");
      // At the offset reached: the file is written front to back.
      const ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(written_));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that moves no bytes is reported as a full disk.
        const int error = n < 0 ? errno : ENOSPC;
        // Closing before the throw means the destructor and later calls find the descriptor
        // already closed.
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
    // fd_ is cleared first, so a close that fails is not tried again by the destructor.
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

// The hatch styles' tiles: eight device pixels on a side, lines as the GUI
// library's PDF draws them.
const char* HatchTile(TBrushStyle style) {
  // Each tile is drawn in an 8 by 8 cell; the diagonals start and end outside it so that
  // neighbouring tiles join into unbroken lines.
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

}  // namespace

// ---- The writer ------------------------------------------------------------

struct TPdfWriter::Impl : pdf_fonts::Objects, pdf_page::Document {
  Impl(const std::string& path, const AnsiString& title, int resolution);
  ~Impl() override;

  // Numbering starts at 1, because offsets keeps slot 0 for the free entry of the cross-reference
  // table; a new number holds offset 0 until Begin writes it.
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
    // A large stream is written straight after flushing what came before and is flushed again at
    // once, so the buffer never holds it together with other objects.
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

  int ImageOf(const QImage& image) override;
  int PatternOf(TBrushStyle style) override;
  pdf_fonts::Fonts& Fonts() override { return fonts; }

  FileOut out;
  AnsiString title;
  double scale;  // points per device pixel
  std::vector<uint64_t> offsets{0};
  int catalog = 0, pages = 0, info = 0;
  std::vector<int> page_objects;
  bool page_open = false;
  double page_width = 0, page_height = 0;
  pdf_page::Page page;
  pdf_fonts::Fonts fonts{*this};
  // Pictures drawn again (a logo on every page) are written once.
  std::unordered_map<qint64, int> images;
  // The pattern object of each brush style, indexed by the style's value; 0 means it has not been
  // written for the current page size.
  std::array<int, 8> patterns{};
  std::unique_ptr<pdf_page::TPdfCanvas> canvas;
  bool finished = false;
  bool failed = false;
};

// ---- Writer ------------------------------------------------------------------------------

TPdfWriter::Impl::Impl(const std::string& path, const AnsiString& title_text, int resolution)
    : out(path), title(title_text), scale(72.0 / std::max(1, resolution)) {
  // The catalog, page tree and information take numbers 1 to 3 first, so page dictionaries can
  // name the page tree as their parent before it is written at the end.
  catalog = NewObject();
  pages = NewObject();
  info = NewObject();
  // The header must be the file's first bytes, before any object's offset is taken.
  out.Buffer() += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
}

TPdfWriter::Impl::~Impl() = default;

int TPdfWriter::Impl::ImageOf(const QImage& source) {
  // cacheKey is shared by a QImage and its copies, so drawing the same picture again finds the
  // object already written.
  const qint64 key = source.cacheKey();
  if (const auto found = images.find(key); found != images.end()) return found->second;
  const bool alpha = source.hasAlphaChannel();
  const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
  std::string pixels;
  pixels.reserve(static_cast<size_t>(rgb.width()) * 3 * static_cast<size_t>(rgb.height()));
  for (int y = 0; y < rgb.height(); ++y)
    pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), static_cast<size_t>(rgb.width()) * 3);
  int mask = 0;
  // An alpha channel whose every pixel is 255 adds no soft mask.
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
      // Level 1 is zlib's fastest setting, used for images and page content alike.
      WriteStream(mask, dict, Deflated(alpha_bytes, 1));
    }
  }
  const int object = NewObject();
  std::string dict = "/Type/XObject/Subtype/Image/Width " + std::to_string(rgb.width()) + "/Height " +
                     std::to_string(rgb.height()) + "/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/FlateDecode";
  // The image names its mask by object number, which is why the mask is written first.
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
    // This is the same device-to-point matrix as the page's cm; for example, a scale of 0.75 on a
    // page 842 high gives [0.75 0 0 -0.75 0 842].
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
  // Each clip still open is closed with Q so the stream's saves and restores balance.
  while (page.clip_depth > 0) {
    page.content += "Q\n";
    --page.clip_depth;
  }
  // The content stream comes first because the page dictionary refers to its number.
  const int content_object = NewObject();
  WriteStream(content_object, "/Filter/FlateDecode", Deflated(page.content, 1));
  page.content.clear();
  const int page_object = NewObject();
  Begin(page_object);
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
  // Only the resource kinds the page used are listed.
  if (!page.fonts.empty()) {
    b += "/Font<<";
    for (const auto& [object, resource] : page.fonts) {
      b += '/';
      b += resource;
      b += ' ';
      PutInt(b, object);
      b += " 0 R";
    }
    b += ">>";
  }
  if (!page.images.empty()) {
    b += "/XObject<<";
    for (const auto& [object, number] : page.images) {
      b += "/Im";
      PutInt(b, number);
      b += ' ';
      PutInt(b, object);
      b += " 0 R";
    }
    b += ">>";
  }
  if (!page.patterns.empty()) {
    b += "/ColorSpace<</PCS[/Pattern/DeviceRGB]>>/Pattern<<";
    for (const auto& [object, number] : page.patterns) {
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
  page_objects.push_back(page_object);
  page.fonts.clear();
  page.images.clear();
  page.patterns.clear();
  // Patterns carry the page's height: another size makes them anew.
  patterns.fill(0);
}

void TPdfWriter::Impl::Finish() {
  // Fonts are written after the last page, when every glyph used is known.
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
    // Flushing inside the loops keeps the buffer bounded for documents of many pages or objects.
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
  // startxref must give the offset of the xref keyword, so it is taken before that keyword is
  // appended.
  const uint64_t xref = out.Offset();
  b += "xref\n0 ";
  PutInt(b, static_cast<long long>(offsets.size()));
  // Entry 0 heads the free list, and every entry is exactly 20 bytes long, as readers require.
  b += "\n0000000000 65535 f \n";
  for (size_t n = 1; n < offsets.size(); ++n) {
    char entry[24];
    // For example, an object starting at byte 15 gives "0000000015 00000 n" followed by a space
    // and a newline.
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

// ---- TPdfWriter ------------------------------------------------------------------------------

TPdfWriter::TPdfWriter(const std::string& path, const AnsiString& title, int resolution)
    : impl_(std::make_unique<Impl>(path, title, resolution)) {
  // The canvas draws into the page and Impl, so it is made once both exist.
  impl_->canvas = std::make_unique<pdf_page::TPdfCanvas>(impl_->page, *impl_);
  impl_->canvas->SetPixelsPerInch(resolution);
}

TPdfWriter::~TPdfWriter() = default;

TCanvas& TPdfWriter::Canvas() { return *impl_->canvas; }

void TPdfWriter::BeginPage(double width_points, double height_points) {
  Impl& d = *impl_;
  // Once the writer has failed or finished, the file is closed or complete, so every further call
  // throws.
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
  // Each page's content stream starts in PDF's default state, so the tracked graphics state, saved
  // states and clip depth start anew.
  d.page.state = pdf_page::GraphicsState{};
  d.page.saved.clear();
  d.page.clip_depth = 0;
  // Device pixels from the sheet's top left corner.
  d.page.content = "";
  // With scale s and height h, the matrix [s 0 0 -s 0 h] maps pixels from the top left to points
  // from the bottom left. At 300 pixels per inch s is 0.24, so pixel row 0 lands at h and row 100
  // at h - 24.
  PutNumbers(d.page.content, {d.scale, 0, 0, -d.scale, 0, height_points});
  d.page.content += "cm\n";
}

void TPdfWriter::Finish() {
  Impl& d = *impl_;
  if (d.failed || d.finished) throw EWriteError("The PDF file is no longer written");
  try {
    d.Finish();
    // finished is set only after everything has been written and the file closed without error.
    d.finished = true;
  } catch (...) {
    d.failed = true;
    d.out.Close();
    throw;
  }
}

void TPdfWriter::Close() {
  // Marking the writer failed makes later BeginPage and Finish calls throw, and the destructor
  // then finds the file already closed.
  impl_->failed = true;
  impl_->out.Close();
}
