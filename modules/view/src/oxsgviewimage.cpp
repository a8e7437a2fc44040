// View module values: the error and the RGBA image with its PNG files.
#include "oxsgviewimage_i.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>

OxSgViewError::OxSgViewError(const std::string& message)
    : std::runtime_error(message) {}

OxSgViewError::~OxSgViewError() = default;

OxSgViewImage::OxSgViewImage(unsigned int width, unsigned int height)
    : width_(width)
    , height_(height)
    , rgba_(static_cast<std::size_t>(width) * height * 4, 0) {}

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors through longjmp by default; these handlers turn them into a message
// and an exception thrown from C++ code after png_ functions have returned, never through them.
struct PngFailure {
  char message[256] = "";
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Encodes the rows; false after a libpng error. No C++ object lives in this frame, so the
// longjmp of an error skips no destructor.
bool encode_png(png_structp png, png_infop info, std::FILE* file, unsigned int width,
                unsigned int height, const std::uint8_t* rgba) {
  if (setjmp(png_jmpbuf(png)) != 0) {
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (unsigned int y = 0; y < height; ++y) {
    png_write_row(png, rgba + static_cast<std::size_t>(y) * width * 4);
  }
  png_write_end(png, nullptr);
  return true;
}

struct DecodedPng {
  png_bytep pixels = nullptr;
  png_bytepp rows = nullptr;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
};

// Decodes into `out`, which lives in the caller's frame; false after a libpng error (the
// buffers already in `out` are the caller's to free).
bool decode_png(png_structp png, png_infop info, std::FILE* file, DecodedPng& out) {
  if (setjmp(png_jmpbuf(png)) != 0) {
    return false;
  }
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  // Everything to 8-bit RGBA: palettes expanded, grey to RGB, 16 bits stripped, alpha added.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (out.width == 0 || out.height == 0 || out.width > 16384 || out.height > 16384 ||
      png_get_rowbytes(png, info) != static_cast<png_size_t>(out.width) * 4) {
    png_error(png, "unsupported image size or layout");
  }
  out.pixels = static_cast<png_bytep>(
      png_malloc(png, static_cast<png_alloc_size_t>(out.width) * out.height * 4));
  out.rows = static_cast<png_bytepp>(png_malloc(png, sizeof(png_bytep) * out.height));
  for (png_uint_32 y = 0; y < out.height; ++y) {
    out.rows[y] = out.pixels + static_cast<std::size_t>(y) * out.width * 4;
  }
  png_read_image(png, out.rows);
  png_read_end(png, nullptr);
  return true;
}

} // namespace

void OxSgViewImage::write_png(const std::string& path) const {
  if (width_ == 0 || height_ == 0) {
    throw OxSgViewError(path + ": cannot write an empty image");
  }
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    throw OxSgViewError(path + ": cannot be opened for writing");
  }
  PngFailure failure;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool ok = png != nullptr && info != nullptr &&
                  encode_png(png, info, file.get(), width_, height_, rgba_.data());
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  const bool closed = std::fclose(file.release()) == 0;
  if (!ok || !closed) {
    std::remove(path.c_str());
    throw OxSgViewError(path + ": cannot be written" +
                        (failure.message[0] != '\0' ? std::string(": ") + failure.message : ""));
  }
}

OxSgViewImage OxSgViewImage::read_png(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw OxSgViewError(path + ": no such file");
  }
  png_byte signature[8];
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    throw OxSgViewError(path + ": not a PNG file");
  }
  PngFailure failure;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_read_struct(png != nullptr ? &png : nullptr, nullptr, nullptr);
    throw OxSgViewError(path + ": out of memory");
  }
  // The image's bytes live in a plain buffer of the caller's frame during decoding, so that the
  // longjmp of an error skips no destructor and leaves no local of the decoding frame unknown.
  DecodedPng decoded;
  bool ok = decode_png(png, info, file.get(), decoded);
  OxSgViewImage image;
  std::string error;
  if (ok) {
    try {
      image = OxSgViewImage(decoded.width, decoded.height);
      std::copy(decoded.pixels,
                decoded.pixels + static_cast<std::size_t>(decoded.width) * decoded.height * 4,
                image.rgba_.begin());
    } catch (const std::bad_alloc&) {
      ok = false;
      error = "out of memory";
    }
  } else {
    error = failure.message;
  }
  png_free(png, decoded.rows);
  png_free(png, decoded.pixels);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    throw OxSgViewError(path + ": damaged PNG file: " + error);
  }
  return image;
}
