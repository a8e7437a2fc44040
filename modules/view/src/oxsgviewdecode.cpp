// Decoding of texture images.
#include "oxsgviewdecode.h"

#include <png.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <vector>

namespace {

/// Throws for an image whose size its header gives and that the limits refuse.
void check_size(std::size_t width, std::size_t height, const std::string& label,
                std::size_t max_bytes) {
  if (width == 0 || height == 0) {
    throw OxSgViewError(label + ": the image has no pixels");
  }
  if (width > kOxSgMaxTextureSide || height > kOxSgMaxTextureSide ||
      width * height > max_bytes / 4) {
    throw OxSgViewError(label + ": an image of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels is beyond the texture limit of " +
                        std::to_string(max_bytes) + " bytes or " +
                        std::to_string(kOxSgMaxTextureSide) + " pixels a side");
  }
}

OxSgViewImage decode_png(const std::uint8_t* bytes, std::size_t size, const std::string& label,
                         std::size_t max_bytes) {
  // libpng's simplified interface reports failures in the image record, never by a jump
  // through this code.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes, size) == 0) {
    throw OxSgViewError(label + ": damaged PNG image: " + image.message);
  }
  try {
    check_size(image.width, image.height, label, max_bytes);
  } catch (...) {
    png_image_free(&image);
    throw;
  }
  image.format = PNG_FORMAT_RGBA;
  OxSgViewImage out;
  try {
    out = OxSgViewImage(image.width, image.height);
  } catch (const std::bad_alloc&) {
    png_image_free(&image);
    throw OxSgViewError(label + ": out of memory for the decoded image");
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
                          std::size_t max_bytes) {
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
    check_size(info.image_width, info.image_height, label, max_bytes);
    out = OxSgViewImage(info.image_width, info.image_height);
  } catch (const std::bad_alloc&) {
    destroy_jpeg(info, failure);
    throw OxSgViewError(label + ": out of memory for the decoded image");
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

/// A file's bytes, refused beyond the bytes that a compressed image under the limit could take.
std::vector<std::uint8_t> read_file(const std::string& path, std::size_t max_bytes) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    throw OxSgViewError(path + ": cannot be read");
  }
  const std::streamoff size = file.tellg();
  if (size < 0 || std::uint64_t(size) > std::uint64_t(max_bytes) + (std::uint64_t(1) << 20)) {
    throw OxSgViewError(path + ": a file of " + std::to_string(size) +
                        " bytes is beyond the texture limit");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
    throw OxSgViewError(path + ": cannot be read");
  }
  return bytes;
}

} // namespace

OxSgViewImage oxsg_decode_image(const std::uint8_t* bytes, std::size_t size,
                                const std::string& label, std::size_t max_bytes) {
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size >= 8 && std::memcmp(bytes, kPng, 8) == 0) {
    return decode_png(bytes, size, label, max_bytes);
  }
  if (size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
    return decode_jpeg(bytes, size, label, max_bytes);
  }
  throw OxSgViewError(label + ": not a PNG or JPEG image");
}

OxSgViewImage oxsg_texture_pixels(const OxSgTextureSource& source, std::size_t max_bytes) {
  if (!source.is_embedded()) {
    const std::vector<std::uint8_t> bytes = read_file(source.path_, max_bytes);
    return oxsg_decode_image(bytes.data(), bytes.size(), source.path_, max_bytes);
  }
  const std::string label = "embedded image " + std::to_string(source.embedded_index_);
  if (!source.is_raw()) {
    return oxsg_decode_image(source.data_.data(), source.data_.size(), label, max_bytes);
  }
  check_size(source.width_, source.height_, label, max_bytes);
  if (source.data_.size() != std::size_t(source.width_) * source.height_ * 4) {
    throw OxSgViewError(label + ": texels do not fill the image");
  }
  OxSgViewImage out(source.width_, source.height_);
  std::copy(source.data_.begin(), source.data_.end(), out.get_rgba().begin());
  return out;
}
