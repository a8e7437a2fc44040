// Decoding of texture images: PNG through libpng, JPEG through libjpeg-turbo, embedded images
// and raw texels, all under a limit on the decoded size.
#pragma once

#include "oxsgsurface_i.h"
#include "oxsgviewimage_i.h"

#include <cstddef>
#include <cstdint>
#include <string>

/// The widest and tallest image a texture may be, whatever its byte count.
constexpr unsigned int kOxSgMaxTextureSide = 16384;

/// Decodes the bytes of a PNG or JPEG file, told apart by their signature, into 8-bit RGBA with
/// the top row first. Throws OxSgViewError naming `label` for another format, damaged data, and
/// an image whose decoded pixels would take more than `max_bytes` bytes (four per pixel) or more
/// than kOxSgMaxTextureSide pixels a side: refused on the word of its header, before the pixels
/// take any memory.
OxSgViewImage oxsg_decode_image(const std::uint8_t* bytes, std::size_t size,
                                const std::string& label, std::size_t max_bytes);

/// The pixels of a texture: its file read and decoded, its embedded file decoded, or its raw
/// texels copied, under the same limits; throws OxSgViewError as oxsg_decode_image does, and for
/// a file that cannot be read.
OxSgViewImage oxsg_texture_pixels(const OxSgTextureSource& source, std::size_t max_bytes);
