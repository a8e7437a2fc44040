// The third-party image decoder and PNG encoder, compiled here and in no other source of the
// installed libraries, static to this one. They read from and write to memory only.
#include "oxsgimagecodec.h"

#include <climits>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (1 << 16)
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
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
#include <stb/stb_image_write.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// TGA and BMP alone go through the decoder's own readers of those two formats, tried in the
// order its public calls try them (BMP first, TGA last, since TGA has no signature), so that no
// other format's reader ever sees the bytes.
int info_tga_bmp(stbi__context* s, int* x, int* y, int* comp) {
  if (stbi__bmp_info(s, x, y, comp) != 0) {
    return 1;
  }
  if (stbi__tga_info(s, x, y, comp) != 0) {
    return 1;
  }
  return stbi__err("unknown image type", "Image not of any known type, or corrupt");
}

stbi_uc* load_tga_bmp(stbi__context* s, int* x, int* y, int* comp) {
  stbi__result_info ri{};
  ri.bits_per_channel = 8;
  ri.channel_order = STBI_ORDER_RGB;
  void* pixels = nullptr;
  if (stbi__bmp_test(s) != 0) {
    pixels = stbi__bmp_load(s, x, y, comp, 4, &ri);
  } else if (stbi__tga_test(s) != 0) {
    pixels = stbi__tga_load(s, x, y, comp, 4, &ri);
  } else {
    return stbi__errpuc("unknown image type", "Image not of any known type, or corrupt");
  }
  // Both readers make eight bits a channel, whatever the file holds.
  return static_cast<stbi_uc*>(pixels);
}

void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

} // namespace

bool oxsg_image_is_bmp(const std::uint8_t* bytes, std::size_t size) {
  return size >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

bool oxsg_image_size(const std::uint8_t* bytes, std::size_t size, OxSgCodecFormats formats,
                     unsigned int& width, unsigned int& height) {
  if (size > std::size_t(INT_MAX)) {
    return false;
  }
  int w = 0;
  int h = 0;
  int channels = 0;
  int known = 0;
  if (formats == OxSgCodecFormats::tga_bmp) {
    stbi__context s;
    stbi__start_mem(&s, bytes, int(size));
    known = info_tga_bmp(&s, &w, &h, &channels);
  } else {
    known = stbi_info_from_memory(bytes, int(size), &w, &h, &channels);
  }
  if (known == 0) {
    return false;
  }
  // A BMP header gives a negative height for rows stored top down; the most negative one has no
  // positive counterpart, and the decoder would take its absolute value.
  if (oxsg_image_is_bmp(bytes, size) && h < 0 && h != INT_MIN) {
    h = -h;
  }
  if (w <= 0 || h <= 0) {
    return false;
  }
  width = unsigned(w);
  height = unsigned(h);
  return true;
}

OxSgDecodedImage::OxSgDecodedImage(const std::uint8_t* bytes, std::size_t size,
                                   OxSgCodecFormats formats) {
  if (size > std::size_t(INT_MAX)) {
    reason_ = "too large";
    return;
  }
  int w = 0;
  int h = 0;
  int channels = 0;
  stbi_uc* pixels = nullptr;
  if (formats == OxSgCodecFormats::tga_bmp) {
    stbi__context s;
    stbi__start_mem(&s, bytes, int(size));
    pixels = load_tga_bmp(&s, &w, &h, &channels);
  } else {
    pixels = stbi_load_from_memory(bytes, int(size), &w, &h, &channels, 4);
  }
  if (pixels == nullptr) {
    reason_ = stbi_failure_reason();
    return;
  }
  rgba_ = pixels;
  width_ = unsigned(w);
  height_ = unsigned(h);
}

OxSgDecodedImage::~OxSgDecodedImage() {
  stbi_image_free(rgba_);
}

bool oxsg_encode_png(const std::uint8_t* rgba, unsigned int width, unsigned int height,
                     std::vector<std::uint8_t>& out) {
  out.clear();
  if (width > unsigned(INT_MAX / 4) || height > unsigned(INT_MAX)) {
    return false;
  }
  return stbi_write_png_to_func(append, &out, int(width), int(height), 4, rgba, int(width * 4)) !=
         0;
}
