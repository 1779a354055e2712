#include "toolkit/core/picture_header.h"

#include <algorithm>

#include "toolkit/core/binary.h"

namespace {

bool Has(std::string_view b, size_t at, size_t n) { return at <= b.size() && n <= b.size() - at; }

// A BMP info header (no file header before it), as a file or an icon holds it.
std::optional<TPictureSides> InfoHeaderSides(std::string_view b) {
  if (!Has(b, 0, 4)) return std::nullopt;
  const uint32_t size = GetLE32(b.data());
  if (size == 12) {
    if (!Has(b, 0, 12)) return std::nullopt;
    return TPictureSides{GetLE16(b.data() + 4), static_cast<int16_t>(GetLE16(b.data() + 6))};
  }
  // 16 to 64 bytes: the first OS/2 headers and the 40-, 52- and 56-byte
  // ones; then the 108- and 124-byte ones. All begin with 32-bit sides.
  if ((size < 16 || size > 64) && size != 108 && size != 124) return std::nullopt;
  if (!Has(b, 0, 12)) return std::nullopt;
  return TPictureSides{static_cast<int32_t>(GetLE32(b.data() + 4)), static_cast<int32_t>(GetLE32(b.data() + 8))};
}

std::optional<TPictureSides> BmpSides(std::string_view b) {
  auto sides = InfoHeaderSides(b.substr(std::min<size_t>(14, b.size())));
  // A top-down picture gives its height negative.
  if (sides && sides->height < 0) sides->height = -sides->height;
  return sides;
}

// The first frame header (SOFn) among the segments before the first scan.
std::optional<TPictureSides> JpegSides(std::string_view b) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  size_t at = 2;
  while (true) {
    if (!Has(b, at, 2) || p[at] != 0xFF) return std::nullopt;
    while (Has(b, at + 1, 1) && p[at + 1] == 0xFF) ++at;  // fill bytes
    if (!Has(b, at, 2)) return std::nullopt;
    const unsigned char marker = p[at + 1];
    at += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (!Has(b, at, 2)) return std::nullopt;
    const size_t length = GetBE16(p + at);
    if (length < 2) return std::nullopt;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || !Has(b, at, 7)) return std::nullopt;
      return TPictureSides{GetBE16(p + at + 5), GetBE16(p + at + 3)};
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // a scan or the end before any frame
    at += length;
  }
}

// Every picture of an icon (or cursor) file: the directory's sides and those
// of the BMP or PNG header each entry points to, the longest of all.
std::optional<TPictureSides> IconSides(std::string_view b) {
  if (!Has(b, 0, 6)) return std::nullopt;
  const size_t count = GetLE16(b.data() + 4);
  if (count == 0 || !Has(b, 6, count * 16)) return std::nullopt;
  TPictureSides most;
  for (size_t i = 0; i < count; ++i) {
    const char* entry = b.data() + 6 + i * 16;
    const auto side = [](unsigned char v) { return v == 0 ? int64_t{256} : int64_t{v}; };
    most.width = std::max(most.width, side(static_cast<unsigned char>(entry[0])));
    most.height = std::max(most.height, side(static_cast<unsigned char>(entry[1])));
    const size_t offset = GetLE32(entry + 12);
    if (!Has(b, offset, 0)) return std::nullopt;
    const std::string_view image = b.substr(offset);
    TPictureSides own;
    if (image.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) {
      if (!Has(image, 16, 8)) return std::nullopt;
      own = {GetBE32(image.data() + 16), GetBE32(image.data() + 20)};
    } else {
      const auto dib = InfoHeaderSides(image);
      if (!dib) return std::nullopt;
      // The height covers the colour pixels and the mask below them.
      own = {dib->width, dib->height < 0 ? -dib->height / 2 : dib->height / 2};
      if (dib->width <= 0 || dib->height == 0) own = {0, 0};
    }
    if (own.width <= 0 || own.height <= 0) return TPictureSides{0, 0};
    most.width = std::max(most.width, own.width);
    most.height = std::max(most.height, own.height);
  }
  return most;
}

}  // namespace

std::optional<TPictureSides> PictureHeaderSides(std::string_view bytes) {
  if (bytes.substr(0, 2) == "BM") return BmpSides(bytes);
  if (bytes.substr(0, 3) == "\xFF\xD8\xFF") return JpegSides(bytes);
  if (bytes.substr(0, 4) == std::string_view("\0\0\1\0", 4) || bytes.substr(0, 4) == std::string_view("\0\0\2\0", 4))
    return IconSides(bytes);
  return std::nullopt;
}
