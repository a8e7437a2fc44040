// Test support: small image files of known pixels, for the textures that writers copy and embed.
#pragma once

#include <cstdint>
#include <string>

namespace oxtest {

/// A PNG file of 2 x 2 pixels: red, green / blue, white.
inline const std::uint8_t kPng2x2[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
    0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xc0, 0x00, 0xc2, 0x0c, 0xff, 0x81, 0x00, 0x00, 0x1f, 0xee, 0x05, 0xfb, 0x0b,
    0xd9, 0x68, 0x8b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

/// The same pixels as a 24-bit BMP file (rows bottom up, each padded to four bytes).
inline std::string bmp_2x2() {
  std::string b = "BM";
  const auto u32 = [&b](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) {
      b += static_cast<char>((v >> (8 * k)) & 0xffu);
    }
  };
  const auto u16 = [&b](std::uint16_t v) {
    b += static_cast<char>(v & 0xffu);
    b += static_cast<char>(v >> 8);
  };
  u32(54 + 16);
  u32(0);
  u32(54);
  u32(40);
  u32(2);
  u32(2);
  u16(1);
  u16(24);
  u32(0);
  u32(16);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  // Bottom row (blue, white), then the top row (red, green); BGR order.
  b += std::string("\xff\x00\x00\xff\xff\xff\x00\x00", 8);
  b += std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8);
  return b;
}

/// The same pixels as a binary PNM file (P6, rows top down): a format that the texture writer
/// converts and the view's decoder refuses.
inline std::string pnm_2x2() {
  return std::string("P6\n2 2\n255\n\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 23);
}

inline std::string png_2x2() {
  return std::string(reinterpret_cast<const char*>(kPng2x2), sizeof kPng2x2);
}

} // namespace oxtest
