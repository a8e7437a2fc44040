// Texture images through the third-party image decoder and PNG encoder, which this library
// compiles once for the modules that read or write texture files (view and io).
#pragma once

#include "oxsgmeshinner.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// The image formats one call may read: every one the decoder knows (no HDR), or TGA and BMP
/// alone, for a caller that reads PNG and JPEG through other libraries.
enum class OxSgCodecFormats { all, tga_bmp };

/// Whether the bytes begin like a BMP file ("BM"); any other bytes may still be a TGA file, which
/// has no signature.
VORNOXSGMESH_INNER bool oxsg_image_is_bmp(const std::uint8_t* bytes, std::size_t size);

/// The width and height that the image's header gives, read without decoding a pixel (a BMP
/// stored top down counted by its rows); false when the bytes hold no valid header of one of the
/// formats (also when there are more than INT_MAX of them).
VORNOXSGMESH_INNER bool oxsg_image_size(const std::uint8_t* bytes, std::size_t size,
                                        OxSgCodecFormats formats, unsigned int& width,
                                        unsigned int& height);

/// One image decoded: four bytes per pixel, the top row first, held in the decoder's own memory
/// until the object goes.
class VORNOXSGMESH_INNER OxSgDecodedImage {
public:
  /// Decodes `size` bytes in one of `formats`; empty, with the decoder's reason, when they are
  /// damaged, of another format or more than INT_MAX. The reason is made on this thread alone.
  OxSgDecodedImage(const std::uint8_t* bytes, std::size_t size, OxSgCodecFormats formats);
  OxSgDecodedImage(const OxSgDecodedImage&) = delete;
  OxSgDecodedImage& operator=(const OxSgDecodedImage&) = delete;
  ~OxSgDecodedImage();

  bool is_empty() const { return rgba_ == nullptr; }
  /// width() * height() * 4 bytes; null when empty.
  const std::uint8_t* rgba() const { return rgba_; }
  unsigned int width() const { return width_; }
  unsigned int height() const { return height_; }
  /// Why the decode failed; "" when it did not.
  const std::string& reason() const { return reason_; }

private:
  std::uint8_t* rgba_ = nullptr;
  unsigned int width_ = 0;
  unsigned int height_ = 0;
  std::string reason_;
};

/// `width` x `height` pixels of four bytes, the top row first, encoded as a PNG file into `out`
/// (replacing what it held); false when the encoder fails or a row would take more than INT_MAX
/// bytes.
VORNOXSGMESH_INNER bool oxsg_encode_png(const std::uint8_t* rgba, unsigned int width,
                                        unsigned int height, std::vector<std::uint8_t>& out);
