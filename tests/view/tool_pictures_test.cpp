// Pictures of vornoxsg render as a person looks at them, checked by their pixels: the whole
// model inside the picture's margin, light that shows shape without washing surfaces out, the
// model's up direction, and points that show on the background.
#include "oxsgviewimage_i.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace {

using Pixel = OxSgViewImage::Pixel;

const std::string kTool = VORNOXSG_TOOL;
const std::string kModels = VORNOXSG_TESTMODELS_DIR;
const Pixel kBackground{237, 240, 245, 255}; // the tool's (0.93, 0.94, 0.96)

bool is_background(const Pixel& p) {
  return std::abs(int(p.r) - kBackground.r) <= 2 && std::abs(int(p.g) - kBackground.g) <= 2 &&
         std::abs(int(p.b) - kBackground.b) <= 2;
}

/// What the pixels of a picture tell.
struct Figures {
  unsigned int width = 0, height = 0;
  std::size_t drawn = 0, white = 0, reddish = 0;
  std::size_t dark_grey = 0; // no channel above 150, all three within 10 of each other
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // the drawn extent
  std::size_t shades = 0;                           // distinct colors drawn
};

Figures figures_of(const OxSgViewImage& image) {
  Figures f;
  f.width = image.get_width();
  f.height = image.get_height();
  std::set<unsigned int> colors;
  for (unsigned int y = 0; y < f.height; ++y) {
    for (unsigned int x = 0; x < f.width; ++x) {
      const Pixel p = image.get_pixel(x, y);
      if (is_background(p)) {
        continue;
      }
      ++f.drawn;
      f.white += p.r == 255 && p.g == 255 && p.b == 255;
      f.reddish += p.r > p.g + 60 && p.r > p.b + 60;
      f.dark_grey += std::max({p.r, p.g, p.b}) <= 150 &&
                     std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) <= 10;
      colors.insert(unsigned(p.r) << 16 | unsigned(p.g) << 8 | p.b);
      f.x0 = std::min(f.x0, int(x));
      f.x1 = std::max(f.x1, int(x));
      f.y0 = std::min(f.y0, int(y));
      f.y1 = std::max(f.y1, int(y));
    }
  }
  f.shades = colors.size();
  return f;
}

class ToolPictures : public oxtest::ScratchTest {
protected:
  /// The picture render draws of the model with the options; fails the test when it cannot.
  Figures render(const std::string& model, const std::string& options = "") {
    const std::string out = (dir_ / "picture.png").string();
    const std::string command =
        "'" + kTool + "' render '" + model + "' -o '" + out + "' " + options + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return figures_of(OxSgViewImage::read_png(out));
  }

  /// The test model's path; empty (and the test skipped) without Debian's assimp-testmodels.
  static bool have(const std::string& relative) {
    return std::ifstream(kModels + "/" + relative).good();
  }
};

// A box four times as tall as wide, at three aspect ratios: every drawn pixel lies inside the
// margin of 5% of each side, and the box reaches the margin.
TEST_F(ToolPictures, FittedBoxStaysInsideTheMargin) {
  const std::string box = write("tall.obj", "v -0.5 -2 -0.5\nv 0.5 -2 -0.5\nv 0.5 2 -0.5\n"
                                            "v -0.5 2 -0.5\nv -0.5 -2 0.5\nv 0.5 -2 0.5\n"
                                            "v 0.5 2 0.5\nv -0.5 2 0.5\nf 1 4 3 2\nf 5 6 7 8\n"
                                            "f 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n");
  for (const char* size : {"640x480", "200x600", "900x300"}) {
    SCOPED_TRACE(size);
    const Figures f = render(box, std::string("--size ") + size);
    ASSERT_GT(f.drawn, 0u);
    const double mx = 0.05 * f.width;
    const double my = 0.05 * f.height;
    EXPECT_GE(f.x0, int(mx) - 1);
    EXPECT_GE(f.y0, int(my) - 1);
    EXPECT_LE(f.x1, int(f.width - mx) + 1);
    EXPECT_LE(f.y1, int(f.height - my) + 1);
    const double closest =
        std::min({f.x0 - mx, f.y0 - my, f.width - 1 - f.x1 - mx, f.height - 1 - f.y1 - my});
    EXPECT_LT(closest, 2.0);
  }
}

// Materials of white diffuse and specular colors with a shininess of 0 (a file that records
// none) show their shading and their texture, not white; a cube whose file fills its color
// set with -1 draws.
TEST_F(ToolPictures, LightShowsShapeAndTexture) {
  const struct {
    const char* model;
    double most_white;  // the largest share of pure white among the drawn pixels
    std::size_t shades; // at least this many colors drawn
  } cases[] = {{"STL/Wuson.stl", 0.1, 50},
               {"LWO/LWO2/uvtest.lwo", 0.01, 20},
               {"BLEND/BlenderDefault_250.blend", 0.1, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    if (!have(c.model)) {
      GTEST_SKIP() << "no " << c.model << " (Debian: assimp-testmodels)";
    }
    const Figures f = render(kModels + "/" + c.model);
    EXPECT_GT(f.drawn, std::size_t(f.width) * f.height / 20);
    EXPECT_LE(double(f.white), c.most_white * double(f.drawn));
    EXPECT_GE(f.shades, c.shades);
  }
}

// The IFC house is z up in its file and its reader turns it y up: --up z (and the default, the
// format's convention) shows it from above, its orange roof large in the picture; -z shows it
// from below, without its roof.
TEST_F(ToolPictures, UpNamesTheFilesOwnAxis) {
  const std::string house = kModels + "/IFC/AC14-FZK-Haus.ifc";
  if (!have("IFC/AC14-FZK-Haus.ifc")) {
    GTEST_SKIP() << "no AC14-FZK-Haus.ifc (Debian: assimp-testmodels)";
  }
  for (const char* options : {"--up z", ""}) {
    SCOPED_TRACE(options);
    const Figures above = render(house, std::string("--size 320x240 ") + options);
    EXPECT_GT(above.reddish, above.drawn / 5);
  }
  const Figures below = render(house, "--size 320x240 --up -z");
  EXPECT_LT(below.reddish, below.drawn / 20);
}

// Points three pixels wide by default, scaled with --point-size; the white point of points.ply
// (the others are colored) shows on the near-white background by its dark rim.
TEST_F(ToolPictures, PointsShowOnTheBackground) {
  if (!have("PLY/points.ply")) {
    GTEST_SKIP() << "no PLY/points.ply (Debian: assimp-testmodels)";
  }
  const std::string points = kModels + "/PLY/points.ply";
  const Figures small = render(points);
  const Figures large = render(points, "--point-size 9");
  EXPECT_GE(small.dark_grey, 2u);
  EXPECT_GT(large.drawn, small.drawn * 4);
  EXPECT_GT(large.dark_grey, small.dark_grey * 4);
}

} // namespace
