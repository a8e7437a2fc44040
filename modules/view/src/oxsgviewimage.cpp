// View module values: the error and the RGBA image with its PNG files, read through the
// module's one image decoder.
#include "oxsgviewimage_i.h"

#include "oxsgviewdecode.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

OxSgViewError::OxSgViewError(const std::string& message)
    : OxSgError(message) {}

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

OxSgViewImage OxSgViewImage::read_png(const std::string& path, std::size_t max_bytes) {
  return oxsg_read_image(path, OxSgImageFormats::png, max_bytes);
}
