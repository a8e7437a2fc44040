// View module values: the error and the RGBA image with its PNG files.
#include "oxsgviewimage_i.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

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

// Reads the signature's rest and the header and sets up the conversion to 8-bit RGBA; false
// after a libpng error. No C++ object lives in this frame, so the longjmp of an error skips no
// destructor.
bool read_header(png_structp png, png_infop info, std::FILE* file, png_uint_32& width,
                 png_uint_32& height, png_size_t& row_bytes) {
  if (setjmp(png_jmpbuf(png)) != 0) {
    return false;
  }
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  // Everything to 8-bit RGBA: palettes expanded, grey to RGB, 16 bits stripped, alpha added.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  row_bytes = png_get_rowbytes(png, info);
  return true;
}

// Decodes every row into the caller's buffers; false after a libpng error. As above, no C++
// object lives in this frame.
bool read_rows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png)) != 0) {
    return false;
  }
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

// Owns libpng's read structures.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() {
    png_destroy_read_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr,
                            nullptr);
  }
};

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
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw OxSgViewError(path + ": no such file");
  }
  png_byte signature[8];
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    throw OxSgViewError(path + ": not a PNG file");
  }
  PngFailure failure;
  PngReader reader;
  reader.png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
  reader.info = reader.png != nullptr ? png_create_info_struct(reader.png) : nullptr;
  if (reader.png == nullptr || reader.info == nullptr) {
    throw OxSgViewError(path + ": out of memory");
  }
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  png_size_t row_bytes = 0;
  if (!read_header(reader.png, reader.info, file.get(), width, height, row_bytes)) {
    throw OxSgViewError(path + ": damaged PNG file: " + failure.message);
  }
  // The limit is checked on the header's word, before anything of the image's size is had.
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width > 16384 || height > 16384 || bytes > max_bytes) {
    throw OxSgViewError(path + ": the image of " + size + " pixels takes " + std::to_string(bytes) +
                        " bytes decoded, beyond the limit of " + std::to_string(max_bytes) +
                        " bytes (and of 16384 pixels a side)");
  }
  if (row_bytes != static_cast<png_size_t>(width) * 4) {
    throw OxSgViewError(path + ": damaged PNG file: unsupported layout");
  }
  // Decoded straight into the image's own bytes: the one buffer of the image's size.
  OxSgViewImage image;
  std::vector<png_bytep> rows;
  try {
    image = OxSgViewImage(width, height);
    rows.resize(height);
  } catch (const std::bad_alloc&) {
    throw OxSgViewError(path + ": out of memory for the " + std::to_string(bytes) +
                        " bytes of its " + size + " pixels");
  }
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = image.rgba_.data() + static_cast<std::size_t>(y) * width * 4;
  }
  if (!read_rows(reader.png, reader.info, rows.data())) {
    throw OxSgViewError(path + ": damaged PNG file: " + failure.message);
  }
  return image;
}
