// Tests of the view module's image and its PNG files.
#include "oxsgviewimage_i.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string kDir = VIEW_TEST_WORK_DIR;

} // namespace

TEST(ViewImage, PngRoundTripKeepsEveryByteAndRowOrder) {
  OxSgViewImage image(5, 3);
  for (std::size_t i = 0; i < image.get_rgba().size(); ++i) {
    image.get_rgba()[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  const std::string path = kDir + "/roundtrip.png";
  image.write_png(path);
  const OxSgViewImage back = OxSgViewImage::read_png(path);
  EXPECT_EQ(back.get_width(), 5u);
  EXPECT_EQ(back.get_height(), 3u);
  EXPECT_EQ(back.get_rgba(), image.get_rgba());
  EXPECT_EQ(back.get_pixel(4, 2), image.get_pixel(4, 2));
}

TEST(ViewImage, ReadErrorsNameTheFile) {
  const std::string truncated = kDir + "/truncated.png";
  {
    OxSgViewImage image(16, 16);
    image.write_png(truncated);
    std::ifstream in(truncated, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(truncated, std::ios::binary | std::ios::trunc) << bytes.substr(0, 40);
  }
  const std::string text = kDir + "/text.png";
  std::ofstream(text) << "plain text, long enough to hold a signature";
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {{kDir + "/missing.png", "no such file"},
               {text, "not a PNG file"},
               {truncated, "damaged PNG file"}};
  for (const Case& c : cases) {
    try {
      OxSgViewImage::read_png(c.path);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const OxSgViewError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.path + ": " + c.reason, 0), 0u) << error.what();
    }
  }
}

TEST(ViewImage, WriteErrorsLeaveNoFile) {
  EXPECT_THROW(OxSgViewImage().write_png(kDir + "/empty.png"), OxSgViewError);
  const std::string unwritable = kDir + "/no_such_directory/out.png";
  EXPECT_THROW(OxSgViewImage(2, 2).write_png(unwritable), OxSgViewError);
  EXPECT_EQ(std::fopen(unwritable.c_str(), "rb"), nullptr);
}
