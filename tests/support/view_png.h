// Test support of the view module: PNG files whose header claims another size than they hold.
#pragma once

#include "oxsgviewimage_i.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace oxview_test {

/// CRC-32 of PNG chunks (ISO 3309, reflected, polynomial 0xedb88320).
inline std::uint32_t png_crc(const unsigned char* bytes, std::size_t count) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) {
      crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
  }
  return crc ^ 0xffffffffu;
}

/// Writes a valid PNG of 1 x 1 pixel whose header then claims width x height pixels, with its
/// checksum mended: a file of a few dozen bytes that announces an image of any size. A reader
/// that believes the header takes the claimed memory before it finds the data missing.
inline void write_claimed_png(const std::string& path, std::uint32_t width, std::uint32_t height) {
  OxSgViewImage(1, 1).write_png(path);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Signature (8), chunk length (4), "IHDR" (4), then width and height, big-endian; the CRC
  // covers the type and the 13 bytes of data and follows them.
  const std::uint32_t sizes[2] = {width, height};
  for (int k = 0; k < 2; ++k) {
    for (int b = 0; b < 4; ++b) {
      bytes[16 + 4 * k + b] = static_cast<char>((sizes[k] >> (24 - 8 * b)) & 0xffu);
    }
  }
  const std::uint32_t crc = png_crc(reinterpret_cast<const unsigned char*>(bytes.data()) + 12, 17);
  for (int b = 0; b < 4; ++b) {
    bytes[29 + b] = static_cast<char>((crc >> (24 - 8 * b)) & 0xffu);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace oxview_test
