// Tests of the view module's image and its PNG files.
#include "oxsgviewimage_i.h"

#include "view_png.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The build supplies this directory. Files written here are not removed by these tests, and
// missing.png and no_such_directory must not exist in it.
const std::string kDir = VIEW_TEST_WORK_DIR;

} // namespace

TEST(ViewImage, PngRoundTripKeepsEveryByteAndRowOrder) {
  OxSgViewImage image(5, 3);
  for (std::size_t i = 0; i < image.get_rgba().size(); ++i) {
    // 37 is odd, so the 60 bytes are all different modulo 256 (byte 0 is 11, byte 7 is 270 - 256 =
    // 14). A swapped row, pixel or channel therefore cannot compare equal, and alpha varies like
    // the colors.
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
    // A PNG signature takes 8 bytes and the header chunk 25, so 40 bytes keep a whole header and
    // cut the file in the chunk after it. The temporary stream closes at the end of the statement,
    // which puts the bytes on disk before the read below.
    std::ofstream(truncated, std::ios::binary | std::ios::trunc) << bytes.substr(0, 40);
  }
  const std::string text = kDir + "/text.png";
  std::ofstream(text) << "plain text, long enough to hold a signature";
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {{kDir + "/missing.png", "no such file"},
               {text, "not a PNG file"},
               {truncated, "damaged PNG image"}};
  for (const Case& c : cases) {
    try {
      OxSgViewImage::read_png(c.path);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const OxSgViewError& error) {
      // Searching backwards from position 0 can match only at the start, so this demands that the
      // message begin with the path and the reason.
      EXPECT_EQ(std::string(error.what()).rfind(c.path + ": " + c.reason, 0), 0u) << error.what();
    }
  }
}

TEST(ViewImage, ItsErrorIsTheModulesCommonError) {
  const std::string unwritable = kDir + "/no_such_directory/common.png";
  try {
    OxSgViewImage(2, 2).write_png(unwritable);
    ADD_FAILURE() << "an image was written into a missing directory";
  } catch (const OxSgError& e) {
    // The handler catches by the base class, and the cast shows that the object thrown is still
    // the view module's own error.
    EXPECT_NE(dynamic_cast<const OxSgViewError*>(&e), nullptr);
    EXPECT_NE(std::string(e.what()).find(unwritable), std::string::npos) << e.what();
  }
}

TEST(ViewImage, WriteErrorsLeaveNoFile) {
  EXPECT_THROW(OxSgViewImage().write_png(kDir + "/empty.png"), OxSgViewError);
  const std::string unwritable = kDir + "/no_such_directory/out.png";
  EXPECT_THROW(OxSgViewImage(2, 2).write_png(unwritable), OxSgViewError);
  EXPECT_EQ(std::fopen(unwritable.c_str(), "rb"), nullptr);
}

// The decoded size is judged on the header's word, before any of it is allocated: a file of a
// few dozen bytes that claims 16384 x 16384 pixels (1 GiB decoded) is refused by the default
// limit, and a given limit holds to the byte.
TEST(ViewImage, ReadRefusesImagesBeyondTheLimit) {
  const std::string bomb = kDir + "/claims_16384.png";
  oxview_test::write_claimed_png(bomb, 16384, 16384);
  const std::string wide = kDir + "/claims_20000x1.png";
  oxview_test::write_claimed_png(wide, 20000, 1);
  const std::string small = kDir + "/four_by_two.png";
  OxSgViewImage(4, 2).write_png(small);
  struct Case {
    std::string path;
    std::size_t limit;
    // Pixels take 4 bytes: 4 x 2 needs 32, so limits of 31 and 32 test both sides of the border.
    // The 20000 x 1 image needs just 80000 bytes, far below its limit of 2^40, so its refusal must
    // come from the dimensions.
    const char* refusal; // null: read
  } cases[] = {{bomb, OxSgViewImage::READ_LIMIT_, "16384x16384 pixels takes 1073741824 bytes"},
               {wide, std::size_t(1) << 40, "20000x1 pixels"},
               {small, 31, "4x2 pixels takes 32 bytes decoded, beyond the limit of 31 bytes"},
               {small, 32, nullptr}};
  for (const Case& c : cases) {
    try {
      const OxSgViewImage image = OxSgViewImage::read_png(c.path, c.limit);
      EXPECT_EQ(c.refusal, nullptr) << c.path << " read under the limit " << c.limit;
      EXPECT_EQ(image.get_rgba().size(), 32u);
    } catch (const OxSgViewError& error) {
      // Has to be an assertion that ends the test: the search below would otherwise be given a
      // null pointer.
      ASSERT_NE(c.refusal, nullptr) << error.what();
      EXPECT_EQ(std::string(error.what()).rfind(c.path + ": the image of ", 0), 0u) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
    }
  }
  // Within the limit the claim is believed, and the missing data found: damaged.
  const std::string claim = kDir + "/claims_64.png";
  // 64 x 64 pixels claim 16384 bytes, little enough to get past the default limit and reach the
  // decoder.
  oxview_test::write_claimed_png(claim, 64, 64);
  try {
    OxSgViewImage::read_png(claim);
    ADD_FAILURE() << "a 1 x 1 image read as 64 x 64";
  } catch (const OxSgViewError& error) {
    EXPECT_NE(std::string(error.what()).find("damaged PNG image"), std::string::npos)
        << error.what();
  }
}
