// Picture files of a hundred bytes or so whose headers claim sides of the
// caller's choosing: a reader that believes the header allocates and fills
// the whole picture before it finds the pixels missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace planted_pictures {

struct Planted {
  std::string name;
  std::string bytes;
};

inline void Le(std::string& s, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
inline void Be(std::string& s, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// The CRC-32 a PNG chunk ends with, over its type and data.
inline uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A BMP info header of `size` bytes (12: the core header with 16-bit sides),
// with bit masks after a 40-byte one that asks for them.
inline std::string InfoHeader(uint32_t size, int32_t width, int32_t height, int bits, uint32_t compression) {
  std::string h;
  Le(h, size, 4);
  if (size == 12) {
    Le(h, static_cast<uint16_t>(width), 2), Le(h, static_cast<uint16_t>(height), 2), Le(h, 1, 2), Le(h, bits, 2);
    return h;
  }
  Le(h, static_cast<uint32_t>(width), 4), Le(h, static_cast<uint32_t>(height), 4), Le(h, 1, 2), Le(h, bits, 2);
  Le(h, compression, 4), Le(h, 0, 4), Le(h, 2835, 4), Le(h, 2835, 4), Le(h, 0, 4), Le(h, 0, 4);
  std::string masks;
  for (uint32_t m : {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}) Le(masks, m, 4);
  if (size > 40) h += masks.substr(0, std::min<size_t>(16, size - 40)) + std::string(size > 56 ? size - 56 : 0, '\0');
  if (size == 40 && compression == 3) h += masks.substr(0, 12);
  return h;
}

inline std::string Bmp(uint32_t header, int32_t width, int32_t height, int bits, uint32_t compression) {
  const std::string info = InfoHeader(header, width, height, bits, compression);
  const size_t palette = bits <= 8 ? (header == 12 ? 3u : 4u) << bits : 0;
  const std::string pixels(16, '\0');
  std::string file = "BM";
  const size_t offset = 14 + info.size() + palette;
  Le(file, offset + pixels.size(), 4), Le(file, 0, 4), Le(file, offset, 4);
  return file + info + std::string(palette, '\0') + pixels;
}

// A JPEG of one grey component whose frame header (marker 0xC0 baseline,
// 0xC1 extended, 0xC2 progressive) claims the sides, with tables and a scan
// of a hundred bytes.
inline std::string Jpeg(unsigned char frame, int width, int height) {
  std::string j = "\xFF\xD8";
  j += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  j += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
  j += "\xFF";
  j.push_back(static_cast<char>(frame));
  Be(j, 11, 2), Be(j, 8, 1), Be(j, static_cast<uint16_t>(height), 2), Be(j, static_cast<uint16_t>(width), 2);
  j += std::string("\x01\x01\x11\x00", 4);
  const std::string table(std::string("\x00\x01", 2) + std::string(14, '\0') + std::string(1, '\0'));
  j += std::string("\xFF\xC4\x00\x26", 4) + std::string(1, '\x00') + table + std::string(1, '\x10') + table;
  j += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00", 8) + (frame == 0xC2 ? std::string(2, '\0') : std::string("\x3F\x00", 2));
  return j + std::string(100, '\0') + "\xFF\xD9";
}

// An icon of one picture, its directory saying 256 x 256, the picture's own
// header (BMP, whose height counts the mask too, or PNG) the sides.
inline std::string Icon(bool png, int32_t width, int32_t height) {
  std::string image;
  if (png) {
    std::string header = "IHDR";
    Be(header, static_cast<uint32_t>(width), 4), Be(header, static_cast<uint32_t>(height), 4);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    image = std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0D", 12) + header;
    Be(image, Crc32(header), 4);
  } else {
    image = InfoHeader(40, width, 2 * height, 32, 0) + std::string(16, '\0');
  }
  std::string icon;
  Le(icon, 0, 2), Le(icon, 1, 2), Le(icon, 1, 2);
  Le(icon, 0, 4), Le(icon, 1, 2), Le(icon, 32, 2), Le(icon, image.size(), 4), Le(icon, 22, 4);
  return icon + image;
}

// Every BMP header version and depth, the JPEG frames, and (when asked)
// icons, each claiming width x height.
inline std::vector<Planted> Pictures(int32_t width, int32_t height, bool icons) {
  std::vector<Planted> all;
  const struct {
    uint32_t header;
    int bits;
    uint32_t compression;
  } bmps[] = {{12, 24, 0},  {40, 1, 0},  {40, 4, 0},  {40, 8, 0},   {40, 16, 0},  {40, 24, 0}, {40, 32, 0},
              {40, 8, 1},   {40, 4, 2},  {40, 16, 3}, {40, 32, 3},  {52, 32, 3},  {56, 32, 3}, {64, 24, 0},
              {108, 32, 3}, {124, 32, 3}, {124, 24, 0}};
  for (const auto& b : bmps) {
    const std::string name = "v" + std::to_string(b.header) + "_" + std::to_string(b.bits) + "_c" +
                             std::to_string(b.compression);
    all.push_back({name + ".bmp", Bmp(b.header, width, height, b.bits, b.compression)});
  }
  all.push_back({"v40_32_topdown.bmp", Bmp(40, width, -height, 32, 0)});
  for (unsigned char frame : {0xC0, 0xC1, 0xC2})
    all.push_back({"sof" + std::to_string(frame - 0xC0) + ".jpg", Jpeg(frame, width, height)});
  if (icons) {
    all.push_back({"bmp.ico", Icon(false, width, height)});
    all.push_back({"png.ico", Icon(true, width, height)});
  }
  return all;
}

}  // namespace planted_pictures
