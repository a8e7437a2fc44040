// View module values: the RGBA image a view renders into (the error: oxsgviewtypes_i.h).
#pragma once

#include "oxsgviewexport.h"
#include "oxsgviewtypes_i.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// An RGBA image of 8 bits per channel, rows from the top down, pixels left to right. Owns its
/// bytes by value; (0, 0) is the top-left pixel, as in pick.
class VORNOXSGVIEW_EXPORT OxSgViewImage {
public:
  /// One pixel's four channels.
  struct Pixel {
    std::uint8_t r, g, b, a;
    bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Pixel& o) const { return !(*this == o); }
  };

  /// The empty image: 0 by 0, no bytes.
  OxSgViewImage() = default;
  /// A width by height image, every byte 0.
  OxSgViewImage(unsigned int width, unsigned int height);

  unsigned int get_width() const { return width_; }
  unsigned int get_height() const { return height_; }
  /// width * height * 4 bytes, row after row from the top.
  const std::vector<std::uint8_t>& get_rgba() const { return rgba_; }
  std::vector<std::uint8_t>& get_rgba() { return rgba_; }
  /// The pixel at column x and row y (from the top); the caller keeps both inside the image.
  Pixel get_pixel(unsigned int x, unsigned int y) const {
    const std::uint8_t* p = &rgba_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    return Pixel{p[0], p[1], p[2], p[3]};
  }

  /// Writes the image as an 8-bit RGBA PNG file; throws OxSgViewError when the file cannot be
  /// written or the image is empty, and leaves no partial file behind.
  void write_png(const std::string& path) const;
  /// The default limit of read_png: 256 MiB decoded, an image of 8192 x 8192 pixels.
  static constexpr std::size_t READ_LIMIT_ = std::size_t(256) << 20;

  /// Reads any PNG file that libpng reads, converted to 8-bit RGBA: the file is read whole, then
  /// decoded straight into the image's bytes. Throws OxSgViewError for a missing file, a file
  /// that is not a PNG, a damaged one, one larger than `max_bytes` and 1 MiB, and one whose
  /// decoded image would take more than `max_bytes` bytes (4 per pixel) or more than 16384
  /// pixels a side, which is refused on the word of its header, before the image takes any
  /// memory.
  static OxSgViewImage read_png(const std::string& path, std::size_t max_bytes = READ_LIMIT_);

private:
  unsigned int width_ = 0;
  unsigned int height_ = 0;
  std::vector<std::uint8_t> rgba_;
};
