// Decoding of texture images: PNG and JPEG bytes, files, embedded raw texels, the size limit
// and damaged data.
#include "oxsgviewdecode.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Pixel = OxSgViewImage::Pixel;

/// The bytes of a PNG file holding the image, through the module's own writer.
Bytes png_bytes(const OxSgViewImage& image, const std::string& path) {
  image.write_png(path);
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/// The bytes of a JPEG file, best quality and no chroma subsampling, of a width x height image
/// whose pixel (x, y) is color(x, y); one channel when `grey`.
template <typename Color>
Bytes jpeg_bytes(unsigned int width, unsigned int height, bool grey, Color color) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(width * (grey ? 1 : 3));
  while (info.next_scanline < height) {
    for (unsigned int x = 0; x < width; ++x) {
      const Pixel p = color(x, info.next_scanline);
      if (grey) {
        row[x] = p.r;
      } else {
        row[x * 3] = p.r;
        row[x * 3 + 1] = p.g;
        row[x * 3 + 2] = p.b;
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

bool near(const Pixel& p, const Pixel& q, int tolerance) {
  return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance &&
         std::abs(p.b - q.b) <= tolerance && p.a == q.a;
}

std::string decode_error(const Bytes& bytes, std::size_t max_bytes) {
  try {
    oxsg_decode_image(bytes.data(), bytes.size(), "img", max_bytes);
  } catch (const OxSgViewError& e) {
    return e.what();
  }
  return "";
}

const std::size_t kLimit = std::size_t(64) << 20;

using Decode = oxtest::ScratchTest;

TEST_F(Decode, PngPixelsComeBackExactly) {
  OxSgViewImage image(3, 2);
  const Pixel pixels[6] = {{255, 0, 0, 255}, {0, 255, 0, 255},    {0, 0, 255, 255},
                           {10, 20, 30, 0},  {200, 100, 50, 128}, {1, 2, 3, 4}};
  for (int i = 0; i < 6; ++i) {
    std::copy(&pixels[i].r, &pixels[i].r + 4, image.get_rgba().begin() + i * 4);
  }
  const Bytes bytes = png_bytes(image, (dir_ / "six.png").string());
  const OxSgViewImage decoded = oxsg_decode_image(bytes.data(), bytes.size(), "six", kLimit);
  ASSERT_EQ(3u, decoded.get_width());
  ASSERT_EQ(2u, decoded.get_height());
  EXPECT_EQ(image.get_rgba(), decoded.get_rgba());
}

// Four solid quadrants survive JPEG's blocks within a few levels, the top row first; grey
// images come out grey; alpha is opaque.
TEST(DecodeJpeg, QuadrantsKeepTheirColorsTopRowFirst) {
  const Pixel colors[4] = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
  auto quadrant = [&](unsigned int x, unsigned int y) { return colors[(y / 8) * 2 + x / 8]; };
  const Bytes color = jpeg_bytes(16, 16, false, quadrant);
  const OxSgViewImage image = oxsg_decode_image(color.data(), color.size(), "q", kLimit);
  ASSERT_EQ(16u, image.get_width());
  for (unsigned int q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    const unsigned int x = (q % 2) * 8 + 4;
    const unsigned int y = (q / 2) * 8 + 4;
    EXPECT_TRUE(near(colors[q], image.get_pixel(x, y), 3));
  }
  const Bytes grey = jpeg_bytes(8, 8, true, [](unsigned int, unsigned int) {
    return Pixel{90, 90, 90, 255};
  });
  const OxSgViewImage g = oxsg_decode_image(grey.data(), grey.size(), "g", kLimit);
  EXPECT_TRUE(near(Pixel{90, 90, 90, 255}, g.get_pixel(3, 3), 1));
}

// The limit holds on the word of the header, for either format: exactly the limit decodes, a
// byte less refuses; so does a side beyond the largest texture, whatever the byte count.
TEST_F(Decode, SizeLimitRefusesOnTheHeader) {
  const Bytes png = png_bytes(OxSgViewImage(64, 32), (dir_ / "a.png").string());
  const Bytes jpeg = jpeg_bytes(64, 32, false, [](unsigned int, unsigned int) {
    return Pixel{0, 0, 0, 255};
  });
  const Bytes wide =
      png_bytes(OxSgViewImage(kOxSgMaxTextureSide + 1, 1), (dir_ / "wide.png").string());
  const std::size_t exact = 64 * 32 * 4;
  for (const Bytes* bytes : {&png, &jpeg}) {
    EXPECT_EQ("", decode_error(*bytes, exact));
    EXPECT_NE(std::string::npos,
              decode_error(*bytes, exact - 1).find("img: an image of 64 x 32 pixels is beyond"))
        << decode_error(*bytes, exact - 1);
  }
  EXPECT_NE(std::string::npos, decode_error(wide, kLimit).find("beyond the texture limit"));
}

TEST_F(Decode, DamagedAndForeignDataIsRefused) {
  const Bytes png = png_bytes(OxSgViewImage(8, 8), (dir_ / "b.png").string());
  const Bytes jpeg = jpeg_bytes(8, 8, false, [](unsigned int, unsigned int) {
    return Pixel{0, 0, 0, 255};
  });
  Bytes bad_jpeg(jpeg.begin(), jpeg.begin() + 4);
  bad_jpeg.insert(bad_jpeg.end(), 40, 0x55);
  const struct {
    const char* what;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"empty", {}, "img: not a PNG or JPEG image"},
      {"text", {'G', 'I', 'F', '8', '9', 'a'}, "img: not a PNG or JPEG image"},
      {"cut PNG", Bytes(png.begin(), png.begin() + 40), "img: damaged PNG image"},
      {"JPEG garbage", bad_jpeg, "img: damaged JPEG image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(0u, decode_error(c.bytes, kLimit).rfind(c.message, 0))
        << decode_error(c.bytes, kLimit);
  }
}

TEST(DecodeSources, RawTexelsFilesAndTheirFaults) {
  OxSgTextureSource raw;
  raw.embedded_index_ = 2;
  raw.width_ = 2;
  raw.height_ = 1;
  raw.data_ = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(raw.data_, oxsg_texture_pixels(raw, kLimit).get_rgba());
  raw.data_.pop_back();
  EXPECT_THROW(oxsg_texture_pixels(raw, kLimit), OxSgViewError);
  raw.data_.push_back(8);
  EXPECT_THROW(oxsg_texture_pixels(raw, 7), OxSgViewError);

  OxSgTextureSource missing;
  missing.path_ = "/nonexistent/texture.png";
  try {
    oxsg_texture_pixels(missing, kLimit);
    ADD_FAILURE() << "no error";
  } catch (const OxSgViewError& e) {
    EXPECT_STREQ("/nonexistent/texture.png: cannot be read", e.what());
  }
}

} // namespace
