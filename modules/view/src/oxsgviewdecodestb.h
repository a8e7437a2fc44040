// Decoding of TGA and BMP texture images, the one place that compiles the third-party decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// Whether the bytes begin like a BMP file ("BM"); any other bytes may still be a TGA file, which
/// has no signature.
bool oxsg_stb_is_bmp(const std::uint8_t* bytes, std::size_t size);

/// The width and height that a TGA or BMP header gives, read without decoding a pixel; false when
/// the bytes hold neither format's valid header (also when there are more than INT_MAX of them).
bool oxsg_stb_size(const std::uint8_t* bytes, std::size_t size, unsigned int& width,
                   unsigned int& height);

/// Decodes a TGA or BMP image whose header gave `width` x `height` into `rgba` (four bytes per
/// pixel, the top row first), which the caller allocated. False with the decoder's reason when
/// the data is damaged, or decodes to another size than the header said.
bool oxsg_stb_decode(const std::uint8_t* bytes, std::size_t size, unsigned int width,
                     unsigned int height, std::uint8_t* rgba, std::string& reason);
