// Decoding of images: PNG, JPEG, TGA and BMP bytes, files, embedded raw texels, the size
// limits and damaged or hostile data.
#include "oxsgviewdecode.h"

#include "scratch_dir.h"
#include "test_images.h"
#include "view_image_files.h"

#include <gtest/gtest.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using oxview_test::bmp_bytes;
using oxview_test::Bytes;
using oxview_test::tga_bytes;
using oxview_test::TgaLayout;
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

std::string decode_error(const Bytes& bytes, std::size_t max_bytes,
                         unsigned int max_side = kOxSgMaxTextureSide) {
  try {
    oxsg_decode_image(bytes.data(), bytes.size(), "img", max_bytes, max_side);
  } catch (const OxSgViewError& e) {
    return e.what();
  }
  return "";
}

const std::size_t kLimit = std::size_t(64) << 20;

/// A 5 x 3 image with runs of equal pixels and single ones, translucent texels among them; an
/// odd width, so that BMP rows carry padding.
OxSgViewImage sample_image() {
  const Pixel pixels[15] = {{255, 0, 0, 255}, {255, 0, 0, 255},     {255, 0, 0, 255},
                            {0, 255, 0, 255}, {0, 0, 255, 255},     {10, 20, 30, 0},
                            {10, 20, 30, 0},  {200, 100, 50, 128},  {1, 2, 3, 4},
                            {1, 2, 3, 4},     {9, 9, 9, 255},       {8, 8, 8, 255},
                            {7, 7, 7, 255},   {250, 251, 252, 253}, {6, 5, 4, 3}};
  OxSgViewImage image(5, 3);
  for (int i = 0; i < 15; ++i) {
    std::copy(&pixels[i].r, &pixels[i].r + 4, image.get_rgba().begin() + i * 4);
  }
  return image;
}

/// An image as the bytes of a file, and whether the format keeps alpha.
struct Encoded {
  const char* what;
  Bytes bytes;
  bool alpha;
};

using Decode = oxtest::ScratchTest;

// Every lossless format gives each pixel back in its place, the top row first; BMP's 24 bits
// come back opaque.
TEST_F(Decode, LosslessFormatsGiveThePixelsBackExactly) {
  const OxSgViewImage image = sample_image();
  OxSgViewImage opaque = image;
  for (std::size_t i = 3; i < opaque.get_rgba().size(); i += 4) {
    opaque.get_rgba()[i] = 255;
  }
  const Encoded files[] = {{"PNG", png_bytes(image, (dir_ / "sample.png").string()), true},
                           {"TGA bottom up", tga_bytes(image, TgaLayout::bottom_up), true},
                           {"TGA top down", tga_bytes(image, TgaLayout::top_down), true},
                           {"TGA run-length", tga_bytes(image, TgaLayout::rle), true},
                           {"BMP bottom up", bmp_bytes(image), false},
                           {"BMP top down", bmp_bytes(image, true), false}};
  for (const Encoded& file : files) {
    SCOPED_TRACE(file.what);
    const OxSgViewImage decoded =
        oxsg_decode_image(file.bytes.data(), file.bytes.size(), "img", kLimit);
    ASSERT_EQ(5u, decoded.get_width());
    ASSERT_EQ(3u, decoded.get_height());
    EXPECT_EQ((file.alpha ? image : opaque).get_rgba(), decoded.get_rgba());
  }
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

// The limits hold on the word of the header, for every format: exactly the limit decodes, a
// byte less refuses; so does a side beyond the largest texture (the driver's, when it gives a
// smaller one), whatever the byte count. Headers that claim an image of 1 GiB over a few bytes
// are refused as well.
TEST_F(Decode, SizeLimitsRefuseOnTheHeader) {
  const OxSgViewImage image(64, 32);
  const Bytes jpeg = jpeg_bytes(64, 32, false, [](unsigned int, unsigned int) {
    return Pixel{0, 0, 0, 255};
  });
  const Encoded files[] = {{"PNG", png_bytes(image, (dir_ / "a.png").string()), true},
                           {"JPEG", jpeg, false},
                           {"TGA", tga_bytes(image, TgaLayout::bottom_up), true},
                           {"TGA run-length", tga_bytes(image, TgaLayout::rle), true},
                           {"BMP", bmp_bytes(image), false}};
  const std::size_t exact = 64 * 32 * 4;
  for (const Encoded& file : files) {
    SCOPED_TRACE(file.what);
    EXPECT_EQ("", decode_error(file.bytes, exact, 64));
    EXPECT_EQ("img: the image of 64x32 pixels takes 8192 bytes decoded, beyond the limit of "
              "8191 bytes",
              decode_error(file.bytes, exact - 1));
    EXPECT_EQ("img: the image of 64x32 pixels is beyond the limit of 63 pixels a side",
              decode_error(file.bytes, kLimit, 63));
  }
  const Bytes wide =
      png_bytes(OxSgViewImage(kOxSgMaxTextureSide + 1, 1), (dir_ / "wide.png").string());
  EXPECT_NE(std::string::npos, decode_error(wide, kLimit, UINT_MAX).find("16384 pixels a side"));

  // Headers alone, claiming 16384 x 16384 pixels.
  Bytes tga = tga_bytes(OxSgViewImage(1, 1), TgaLayout::bottom_up);
  tga[12] = tga[14] = 0x00;
  tga[13] = tga[15] = 0x40;
  tga.resize(18);
  Bytes bmp = bmp_bytes(OxSgViewImage(1, 1));
  bmp[18] = bmp[22] = 0x00;
  bmp[19] = bmp[23] = 0x40;
  bmp.resize(54);
  for (const Bytes* claim : {&tga, &bmp}) {
    EXPECT_NE(std::string::npos,
              decode_error(*claim, kLimit).find("16384x16384 pixels takes 1073741824 bytes"))
        << decode_error(*claim, kLimit);
  }
}

TEST_F(Decode, DamagedAndForeignDataIsRefused) {
  const Bytes png = png_bytes(OxSgViewImage(8, 8), (dir_ / "b.png").string());
  const Bytes jpeg = jpeg_bytes(8, 8, false, [](unsigned int, unsigned int) {
    return Pixel{0, 0, 0, 255};
  });
  Bytes bad_jpeg(jpeg.begin(), jpeg.begin() + 4);
  bad_jpeg.insert(bad_jpeg.end(), 40, 0x55);
  const Bytes tga = tga_bytes(OxSgViewImage(4, 4), TgaLayout::bottom_up);
  Bytes odd_depth = tga;
  odd_depth[16] = 7;
  const Bytes bmp = bmp_bytes(OxSgViewImage(4, 4));
  Bytes lowest_height = bmp;
  lowest_height[22] = lowest_height[23] = lowest_height[24] = 0;
  lowest_height[25] = 0x80; // INT_MIN: no row order and no size
  Bytes run_length_bmp = bmp;
  run_length_bmp[30] = 1; // BI_RLE8, which the decoder does not read
  const char* foreign = "img: not a PNG, JPEG, TGA or BMP image";
  const std::string pnm = oxtest::pnm_2x2(); // a format the texture writer's decoder reads
  const struct {
    const char* what;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"empty", {}, foreign},
      {"text", {'G', 'I', 'F', '8', '9', 'a'}, foreign},
      {"PNM image", Bytes(pnm.begin(), pnm.end()), foreign},
      {"cut PNG", Bytes(png.begin(), png.begin() + 40), "img: damaged PNG image"},
      {"JPEG garbage", bad_jpeg, "img: damaged JPEG image"},
      {"cut TGA header", Bytes(tga.begin(), tga.begin() + 10), foreign},
      {"TGA of 7 bits a pixel", odd_depth, foreign},
      {"cut BMP header", Bytes(bmp.begin(), bmp.begin() + 20), "img: damaged BMP image"},
      {"BMP of height INT_MIN", lowest_height, "img: damaged BMP image"},
      {"run-length BMP", run_length_bmp, "img: damaged BMP image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(0u, decode_error(c.bytes, kLimit).rfind(c.message, 0))
        << decode_error(c.bytes, kLimit);
  }
}

// Data that a valid header does not keep its word for: pixels cut short, run-length packets
// that run past the image or the file, pixels said to lie beyond the file. Each is refused or
// decodes to the header's size, and none reads or writes out of bounds (the sanitizers' run).
TEST(DecodeHostile, BrokenDataAfterAValidHeader) {
  const OxSgViewImage image = sample_image();
  const Bytes tga = tga_bytes(image, TgaLayout::bottom_up);
  const Bytes rle = tga_bytes(image, TgaLayout::rle);
  const Bytes bmp = bmp_bytes(image);
  Bytes long_runs(rle.begin(), rle.begin() + 18);
  for (int i = 0; i < 4; ++i) {
    long_runs.insert(long_runs.end(), {0xff, 1, 2, 3, 4}); // 4 runs of 128 pixels for 15
  }
  Bytes far_pixels = bmp;
  far_pixels[10] = far_pixels[11] = far_pixels[12] = 0xff;
  far_pixels[13] = 0x7f;
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"TGA cut in its pixels", Bytes(tga.begin(), tga.begin() + 30)},
      {"run-length TGA cut", Bytes(rle.begin(), rle.end() - 5)},
      {"run-length TGA cut after its header", Bytes(rle.begin(), rle.begin() + 19)},
      {"runs past the image", long_runs},
      {"BMP cut in its pixels", Bytes(bmp.begin(), bmp.begin() + 60)},
      {"BMP pixels beyond the file", far_pixels},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const OxSgViewImage decoded =
          oxsg_decode_image(c.bytes.data(), c.bytes.size(), "img", kLimit);
      EXPECT_EQ(5u, decoded.get_width());
      EXPECT_EQ(3u, decoded.get_height());
      EXPECT_EQ(5u * 3u * 4u, decoded.get_rgba().size());
    } catch (const OxSgViewError& e) {
      EXPECT_EQ(0u, std::string(e.what()).rfind("img: damaged ", 0)) << e.what();
    }
  }
}

// Files on disk and embedded bytes of any format, raw texels, and their faults.
TEST_F(Decode, SourcesFilesEmbeddedBytesAndRawTexels) {
  const OxSgViewImage image = sample_image();
  const Bytes tga = tga_bytes(image, TgaLayout::rle);
  const std::string path = (dir_ / "sample.tga").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(tga.data()), std::streamsize(tga.size()));
  OxSgTextureSource file;
  file.path_ = path;
  EXPECT_EQ(image.get_rgba(), oxsg_texture_pixels(file, kLimit).get_rgba());
  // The widget's texture path and read_png take PNG files only.
  try {
    oxsg_read_image(path, OxSgImageFormats::png, kLimit);
    ADD_FAILURE() << "a TGA file read as PNG";
  } catch (const OxSgViewError& e) {
    EXPECT_EQ(path + ": not a PNG file", e.what());
  }

  OxSgTextureSource embedded;
  embedded.embedded_index_ = 1;
  embedded.data_ = bmp_bytes(image);
  EXPECT_EQ(3u, oxsg_texture_pixels(embedded, kLimit).get_height());
  try {
    oxsg_texture_pixels(embedded, kLimit, 4);
    ADD_FAILURE() << "no error";
  } catch (const OxSgViewError& e) {
    EXPECT_EQ(0u, std::string(e.what()).rfind("embedded image 1: the image of 5x3 pixels", 0))
        << e.what();
  }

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
    EXPECT_STREQ("/nonexistent/texture.png: no such file", e.what());
  }
}

} // namespace
