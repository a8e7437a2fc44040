// Decoding of TGA and BMP texture images through stb_image, compiled here and nowhere else with
// only these two formats: PNG and JPEG go to libpng and libjpeg-turbo. The decoder reads from
// memory only, and its failure reason is per thread.
#include "oxsgviewdecodestb.h"

#include "oxsgviewdecode.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (int(kOxSgMaxTextureSide))
// The third-party code is not held to this project's warnings.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wall"
#pragma clang diagnostic ignored "-Wextra"
#pragma clang diagnostic ignored "-Wpedantic"
#pragma clang diagnostic ignored "-Wunused-function"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wtype-limits"
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

bool oxsg_stb_is_bmp(const std::uint8_t* bytes, std::size_t size) {
  return size >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

bool oxsg_stb_size(const std::uint8_t* bytes, std::size_t size, unsigned int& width,
                   unsigned int& height) {
  if (size > std::size_t(INT_MAX)) {
    return false;
  }
  int w = 0;
  int h = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes, int(size), &w, &h, &channels) == 0) {
    return false;
  }
  // A BMP header gives a negative height for rows stored top down; the most negative one has no
  // positive counterpart, and the decoder would take its absolute value.
  if (oxsg_stb_is_bmp(bytes, size) && h < 0 && h != INT_MIN) {
    h = -h;
  }
  if (w <= 0 || h <= 0) {
    return false;
  }
  width = unsigned(w);
  height = unsigned(h);
  return true;
}

bool oxsg_stb_decode(const std::uint8_t* bytes, std::size_t size, unsigned int width,
                     unsigned int height, std::uint8_t* rgba, std::string& reason) {
  if (size > std::size_t(INT_MAX)) {
    reason = "too large";
    return false;
  }
  int w = 0;
  int h = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes, int(size), &w, &h, &channels, 4);
  if (pixels == nullptr) {
    reason = stbi_failure_reason();
    return false;
  }
  const bool same = w > 0 && h > 0 && unsigned(w) == width && unsigned(h) == height;
  if (same) {
    std::memcpy(rgba, pixels, std::size_t(width) * height * 4);
  } else {
    reason = "the pixels do not match the header's size";
  }
  stbi_image_free(pixels);
  return same;
}
