// The sides a picture file's header claims, read before any of its pixels
// are: a damaged or planted header of a hundred bytes may claim a picture of
// gigabytes, which a decoder would allocate and fill before it finds the
// pixels missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct TPictureSides {
  int64_t width = 0;
  int64_t height = 0;
};

// The longest side, and the most pixels, of a picture the toolkit decodes
// (a quarter of a gigabyte at four bytes a pixel).
inline constexpr int kMaxPictureSide = 0x7FFF;
inline constexpr int64_t kMaxPicturePixels = int64_t{64} << 20;

// Whether a picture of these sides is one the toolkit decodes: each side
// from 1 to kMaxPictureSide and no more than kMaxPicturePixels in all.
inline bool PictureSidesFit(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

// The sides claimed by a BMP file (any of its info header versions: 12, 16
// to 64, 108 and 124 bytes; a top-down picture's negative height counted as
// its length), by a JPEG file's first frame header, or by an icon file (the
// longest width and height any of its pictures claims, in the directory or in
// the picture's own BMP or PNG header). Nothing when the bytes are none of
// these or their header is cut short.
std::optional<TPictureSides> PictureHeaderSides(std::string_view bytes);
