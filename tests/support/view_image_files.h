// Test support of the view module: the bytes of TGA and BMP files holding a given image, written
// by hand from the formats' layouts, so that the decoder under test reads files it did not write.
#pragma once

#include "oxsgviewimage_i.h"

#include <cstdint>
#include <vector>

namespace oxview_test {

using Bytes = std::vector<std::uint8_t>;

/// How a TGA file stores its pixels.
enum class TgaLayout {
  bottom_up, ///< uncompressed, the bottom row first (the format's default origin)
  top_down,  ///< uncompressed, the top row first
  rle        ///< run-length packets, bottom row first: runs of equal pixels and raw stretches
};

inline void put16(Bytes& out, unsigned int value) {
  out.push_back(std::uint8_t(value & 0xffu));
  out.push_back(std::uint8_t((value >> 8) & 0xffu));
}

inline void put32(Bytes& out, std::uint32_t value) {
  put16(out, value & 0xffffu);
  put16(out, value >> 16);
}

/// A 32-bit true-color TGA file of the image (blue, green, red, alpha per pixel).
inline Bytes tga_bytes(const OxSgViewImage& image, TgaLayout layout) {
  const unsigned int w = image.get_width();
  const unsigned int h = image.get_height();
  Bytes out = {0, 0, std::uint8_t(layout == TgaLayout::rle ? 10 : 2), 0, 0, 0, 0, 0};
  put16(out, 0); // x origin
  put16(out, 0); // y origin
  put16(out, w);
  put16(out, h);
  out.push_back(32);
  out.push_back(std::uint8_t(8 | (layout == TgaLayout::top_down ? 0x20 : 0))); // alpha bits, origin
  auto bgra = [&](unsigned int x, unsigned int y) {
    const OxSgViewImage::Pixel p = image.get_pixel(x, y);
    return Bytes{p.b, p.g, p.r, p.a};
  };
  for (unsigned int row = 0; row < h; ++row) {
    const unsigned int y = layout == TgaLayout::top_down ? row : h - 1 - row;
    if (layout != TgaLayout::rle) {
      for (unsigned int x = 0; x < w; ++x) {
        const Bytes p = bgra(x, y);
        out.insert(out.end(), p.begin(), p.end());
      }
      continue;
    }
    // Packets within the row, of at most 128 pixels: a run where the next pixel repeats,
    // otherwise a raw stretch up to the next repeat.
    unsigned int x = 0;
    while (x < w) {
      unsigned int n = 1;
      while (x + n < w && n < 128 && bgra(x + n, y) == bgra(x, y)) {
        ++n;
      }
      if (n > 1) {
        out.push_back(std::uint8_t(0x80 | (n - 1)));
        const Bytes p = bgra(x, y);
        out.insert(out.end(), p.begin(), p.end());
      } else {
        while (x + n < w && n < 128 && !(x + n + 1 < w && bgra(x + n + 1, y) == bgra(x + n, y))) {
          ++n;
        }
        out.push_back(std::uint8_t(n - 1));
        for (unsigned int k = 0; k < n; ++k) {
          const Bytes p = bgra(x + k, y);
          out.insert(out.end(), p.begin(), p.end());
        }
      }
      x += n;
    }
  }
  return out;
}

/// A 24-bit BMP file of the image (its alpha is left out), rows padded to four bytes, the bottom
/// row first, or the top row first under a negative height when `top_down`.
inline Bytes bmp_bytes(const OxSgViewImage& image, bool top_down = false) {
  const unsigned int w = image.get_width();
  const unsigned int h = image.get_height();
  const unsigned int row_bytes = (w * 3 + 3) / 4 * 4;
  Bytes out = {'B', 'M'};
  put32(out, 54 + row_bytes * h); // file size
  put32(out, 0);                  // reserved
  put32(out, 54);                 // offset of the pixels
  put32(out, 40);                 // BITMAPINFOHEADER
  put32(out, w);
  put32(out, top_down ? std::uint32_t(0) - h : h);
  put16(out, 1);  // planes
  put16(out, 24); // bits per pixel
  put32(out, 0);  // no compression
  put32(out, row_bytes * h);
  put32(out, 2835); // 72 dpi
  put32(out, 2835);
  put32(out, 0); // palette colors
  put32(out, 0);
  for (unsigned int row = 0; row < h; ++row) {
    const unsigned int y = top_down ? row : h - 1 - row;
    for (unsigned int x = 0; x < w; ++x) {
      const OxSgViewImage::Pixel p = image.get_pixel(x, y);
      out.insert(out.end(), {p.b, p.g, p.r});
    }
    out.resize(out.size() + row_bytes - w * 3, 0);
  }
  return out;
}

} // namespace oxview_test
