// Texture images as the written files hold them: the bytes of a PNG or JPEG file, taken from the
// image's source as they are where they already are one, and encoded as PNG otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OxSgTextureSource;

/// One texture image, ready to be embedded or copied beside a written file.
struct OxSgWriteImage {
  std::vector<std::uint8_t> bytes; ///< a whole PNG or JPEG file
  bool jpeg = false;               ///< false: PNG
  std::string stem; ///< a file name for it without extension, safe in any file system

  const char* mime_type() const { return jpeg ? "image/jpeg" : "image/png"; }
  const char* extension() const { return jpeg ? ".jpg" : ".png"; }
};

/// The image of a texture source as PNG or JPEG bytes: an embedded or on-disk PNG or JPEG file
/// as it is, any other image that the decoder reads (BMP, TGA, GIF, PSD, ...) and raw texels
/// encoded as PNG. False, with the reason in `why`, for a file that cannot be read and an image
/// that cannot be decoded. `number` names an embedded image that has no file name of its own.
bool oxsg_write_image(const OxSgTextureSource& source, unsigned int number, OxSgWriteImage& out,
                      std::string& why);

/// The last part of a path, reduced to letters, digits, '-', '_' and '.' (other bytes become
/// '_'), without its extension; `fallback` where nothing is left.
std::string oxsg_safe_stem(const std::string& path, const std::string& fallback);
