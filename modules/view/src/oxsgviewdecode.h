// Decoding of images, the module's one reader: PNG through libpng, JPEG through libjpeg-turbo,
// TGA and BMP through stb_image; files, embedded images and raw texels, all under a limit on
// the decoded size.
#pragma once

#include "oxsgsurface_i.h"
#include "oxsgviewimage_i.h"

#include <cstddef>
#include <cstdint>
#include <string>

/// The widest and tallest image a texture may be, whatever its byte count.
constexpr unsigned int kOxSgMaxTextureSide = 16384;

/// The formats a reader accepts.
enum class OxSgImageFormats {
  png, ///< PNG only: the widget's texture path and OxSgViewImage::read_png
  any  ///< PNG, JPEG, TGA and BMP: the textures of meshes
};

/// Decodes the bytes of a PNG, JPEG, TGA or BMP file, told apart by their signature (TGA has
/// none: it is what the other three are not), into 8-bit RGBA with the top row first. Throws
/// OxSgViewError beginning with `label` for another format, damaged data, and an image whose
/// decoded pixels would take more than `max_bytes` bytes (four per pixel) or more than
/// `max_side` pixels a side: refused on the word of its header, before the pixels take any
/// memory. `max_side` is at most kOxSgMaxTextureSide.
OxSgViewImage oxsg_decode_image(const std::uint8_t* bytes, std::size_t size,
                                const std::string& label, std::size_t max_bytes,
                                unsigned int max_side = kOxSgMaxTextureSide);

/// Reads and decodes an image file under the same limits, `path` being the label; throws
/// OxSgViewError as oxsg_decode_image does, for a file that is missing or cannot be read, one
/// larger than any image under the limit could take, and one of a format outside `formats`.
OxSgViewImage oxsg_read_image(const std::string& path, OxSgImageFormats formats,
                              std::size_t max_bytes, unsigned int max_side = kOxSgMaxTextureSide);

/// The pixels of a texture: its file read and decoded, its embedded file decoded, or its raw
/// texels copied, under the same limits; throws OxSgViewError as oxsg_read_image does.
OxSgViewImage oxsg_texture_pixels(const OxSgTextureSource& source, std::size_t max_bytes,
                                  unsigned int max_side = kOxSgMaxTextureSide);
