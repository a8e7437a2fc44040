// Decoding of images.
#include "oxsgviewdecode.h"

#include "oxsgimagecodec.h"

#include <png.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <vector>

namespace {

/// Throws for an image whose size its header gives and that the limits refuse.
void check_size(std::size_t width, std::size_t height, const std::string& label,
                std::size_t max_bytes, unsigned int max_side) {
  if (width == 0 || height == 0) {
    throw OxSgViewError(label + ": the image has no pixels");
  }
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width > max_side || height > max_side) {
    throw OxSgViewError(label + ": the image of " + size + " pixels is beyond the limit of " +
                        std::to_string(max_side) + " pixels a side");
  }
  // Both sides are at most kOxSgMaxTextureSide: the product cannot overflow.
  const std::size_t bytes = width * height * 4;
  if (bytes > max_bytes) {
    throw OxSgViewError(label + ": the image of " + size + " pixels takes " +
                        std::to_string(bytes) + " bytes decoded, beyond the limit of " +
                        std::to_string(max_bytes) + " bytes");
  }
}

/// A width x height image for the decoder to fill; throws OxSgViewError when memory runs out.
OxSgViewImage make_image(unsigned int width, unsigned int height, const std::string& label) {
  try {
    return OxSgViewImage(width, height);
  } catch (const std::bad_alloc&) {
    throw OxSgViewError(label + ": out of memory for the " +
                        std::to_string(std::size_t(width) * height * 4) +
                        " bytes of the decoded image");
  }
}

OxSgViewImage decode_png(const std::uint8_t* bytes, std::size_t size, const std::string& label,
                         std::size_t max_bytes, unsigned int max_side) {
  // libpng's simplified interface reports failures in the image record, never by a jump
  // through this code.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes, size) == 0) {
    throw OxSgViewError(label + ": damaged PNG image: " + image.message);
  }
  image.format = PNG_FORMAT_RGBA;
  OxSgViewImage out;
  try {
    check_size(image.width, image.height, label, max_bytes, max_side);
    out = make_image(image.width, image.height, label);
  } catch (...) {
    png_image_free(&image);
    throw;
  }
  if (png_image_finish_read(&image, nullptr, out.get_rgba().data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw OxSgViewError(label + ": damaged PNG image: " + message);
  }
  png_image_free(&image);
  return out;
}

// libjpeg reports a fatal error by calling error_exit, which must not return; it jumps back to
// the setjmp of the decoding function, past C frames only.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_jpeg_error(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  (*info->err->format_message)(info, failure->message);
  std::longjmp(failure->jump, 1);
}

void on_jpeg_message(j_common_ptr, int) {}

/// The JPEG header's size; false after a libjpeg error. The caller destroys the decompressor.
/// No C++ object lives in this frame or the next, so a jump skips no destructor.
bool read_jpeg_header(jpeg_decompress_struct& info, JpegFailure& failure, const std::uint8_t* bytes,
                      std::size_t size) {
  if (setjmp(failure.jump) != 0) {
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_RGBA; // libjpeg-turbo's extension: alpha 255 added
  return true;
}

/// Decodes the rows into `rgba` (width * 4 bytes each); false after a libjpeg error.
bool read_jpeg_rows(jpeg_decompress_struct& info, JpegFailure& failure, std::uint8_t* rgba) {
  if (setjmp(failure.jump) != 0) {
    return false;
  }
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgba + std::size_t(info.output_scanline) * info.output_width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

/// Destroys the decompressor; the jump of an error inside lands here too.
void destroy_jpeg(jpeg_decompress_struct& info, JpegFailure& failure) {
  if (setjmp(failure.jump) == 0) {
    jpeg_destroy_decompress(&info);
  }
}

OxSgViewImage decode_jpeg(const std::uint8_t* bytes, std::size_t size, const std::string& label,
                          std::size_t max_bytes, unsigned int max_side) {
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  JpegFailure failure;
  std::memset(&failure, 0, sizeof failure);
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = on_jpeg_error;
  failure.manager.emit_message = on_jpeg_message;
  if (!read_jpeg_header(info, failure, bytes, size)) {
    destroy_jpeg(info, failure);
    throw OxSgViewError(label + ": damaged JPEG image: " + failure.message);
  }
  OxSgViewImage out;
  try {
    check_size(info.image_width, info.image_height, label, max_bytes, max_side);
    out = make_image(info.image_width, info.image_height, label);
  } catch (...) {
    destroy_jpeg(info, failure);
    throw;
  }
  const bool decoded = read_jpeg_rows(info, failure, out.get_rgba().data());
  destroy_jpeg(info, failure);
  if (!decoded) {
    throw OxSgViewError(label + ": damaged JPEG image: " + failure.message);
  }
  return out;
}

/// TGA or BMP through the mesh library's image codec; its header is read first, so that the
/// limits hold before any pixel is decoded.
OxSgViewImage decode_tga_bmp(const std::uint8_t* bytes, std::size_t size, const std::string& label,
                             std::size_t max_bytes, unsigned int max_side) {
  const bool bmp = oxsg_image_is_bmp(bytes, size);
  unsigned int width = 0;
  unsigned int height = 0;
  if (!oxsg_image_size(bytes, size, OxSgCodecFormats::tga_bmp, width, height)) {
    if (bmp) {
      throw OxSgViewError(label + ": damaged BMP image: no valid header");
    }
    throw OxSgViewError(label + ": not a PNG, JPEG, TGA or BMP image");
  }
  check_size(width, height, label, max_bytes, max_side);
  OxSgViewImage out = make_image(width, height, label);
  const OxSgDecodedImage decoded(bytes, size, OxSgCodecFormats::tga_bmp);
  const char* format = bmp ? "BMP" : "TGA";
  if (decoded.is_empty()) {
    throw OxSgViewError(label + ": damaged " + format + " image: " + decoded.reason());
  }
  if (decoded.width() != width || decoded.height() != height) {
    throw OxSgViewError(label + ": damaged " + format +
                        " image: the pixels do not match the header's size");
  }
  std::memcpy(out.get_rgba().data(), decoded.rgba(), std::size_t(width) * height * 4);
  return out;
}

/// A file's bytes, refused beyond the bytes that a compressed image under the limit could take.
std::vector<std::uint8_t> read_file(const std::string& path, std::size_t max_bytes) {
  errno = 0;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    throw OxSgViewError(path + (errno == ENOENT ? ": no such file" : ": cannot be read"));
  }
  const std::streamoff size = file.tellg();
  if (size < 0 || std::uint64_t(size) > std::uint64_t(max_bytes) + (std::uint64_t(1) << 20)) {
    throw OxSgViewError(path + ": a file of " + std::to_string(size) +
                        " bytes is beyond the limit of " + std::to_string(max_bytes) +
                        " bytes decoded");
  }
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    throw OxSgViewError(path + ": out of memory for the file's " + std::to_string(size) + " bytes");
  }
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
    throw OxSgViewError(path + ": cannot be read");
  }
  return bytes;
}

bool is_png(const std::uint8_t* bytes, std::size_t size) {
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return size >= 8 && std::memcmp(bytes, kPng, 8) == 0;
}

} // namespace

OxSgViewImage oxsg_decode_image(const std::uint8_t* bytes, std::size_t size,
                                const std::string& label, std::size_t max_bytes,
                                unsigned int max_side) {
  max_side = std::min(max_side, kOxSgMaxTextureSide);
  if (is_png(bytes, size)) {
    return decode_png(bytes, size, label, max_bytes, max_side);
  }
  if (size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
    return decode_jpeg(bytes, size, label, max_bytes, max_side);
  }
  return decode_tga_bmp(bytes, size, label, max_bytes, max_side);
}

OxSgViewImage oxsg_read_image(const std::string& path, OxSgImageFormats formats,
                              std::size_t max_bytes, unsigned int max_side) {
  const std::vector<std::uint8_t> bytes = read_file(path, max_bytes);
  if (formats == OxSgImageFormats::png && !is_png(bytes.data(), bytes.size())) {
    throw OxSgViewError(path + ": not a PNG file");
  }
  return oxsg_decode_image(bytes.data(), bytes.size(), path, max_bytes, max_side);
}

OxSgViewImage oxsg_texture_pixels(const OxSgTextureSource& source, std::size_t max_bytes,
                                  unsigned int max_side) {
  if (!source.is_embedded()) {
    return oxsg_read_image(source.path_, OxSgImageFormats::any, max_bytes, max_side);
  }
  const std::string label = "embedded image " + std::to_string(source.embedded_index_);
  if (!source.is_raw()) {
    return oxsg_decode_image(source.data_.data(), source.data_.size(), label, max_bytes, max_side);
  }
  check_size(source.width_, source.height_, label, max_bytes,
             std::min(max_side, kOxSgMaxTextureSide));
  if (source.data_.size() != std::size_t(source.width_) * source.height_ * 4) {
    throw OxSgViewError(label + ": texels do not fill the image");
  }
  OxSgViewImage out = make_image(source.width_, source.height_, label);
  std::copy(source.data_.begin(), source.data_.end(), out.get_rgba().begin());
  return out;
}
