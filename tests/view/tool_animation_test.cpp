// The vornoxsg tool on a model that moves: render posed at a time, by a clip, through a file's
// camera and as a numbered sequence; info's lists of animations and cameras.
#include "oxsgviewimage_i.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const std::string kTool = VORNOXSG_TOOL;
// Two triangles: "Still" on the left, "Turning" on the right, which the clip "turn" turns about
// its corner by 90 degrees in 2 s; a camera "Front" 8 units in front of them.
const std::string kMoving = VORNOXSG_MOVING_PARTS_FIXTURE;
const std::string kWorkDir = VIEW_TEST_WORK_DIR "/tool_animation";

struct ToolRun {
  int status = -1;
  std::string out;
};

ToolRun run(const std::string& arguments) {
  ToolRun r;
  FILE* pipe = popen((kTool + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return r;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    r.out.append(buffer, n);
  }
  const int rc = pclose(pipe);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

std::string scratch(const std::string& name) {
  std::filesystem::create_directories(kWorkDir);
  return kWorkDir + "/" + name;
}

/// Differing pixels of two pictures of one size, counted in the left and the right half.
struct Halves {
  std::size_t left = 0;
  std::size_t right = 0;
};

Halves differences(const OxSgViewImage& a, const OxSgViewImage& b) {
  Halves h;
  for (unsigned int y = 0; y < a.get_height(); ++y) {
    for (unsigned int x = 0; x < a.get_width(); ++x) {
      if (a.get_pixel(x, y) != b.get_pixel(x, y)) {
        ++(x < a.get_width() / 2 ? h.left : h.right);
      }
    }
  }
  return h;
}

TEST(ToolAnimation, RenderAtTwoTimesDiffersWhereTheModelMovesOnly) {
  const std::string early = scratch("early.png");
  const std::string late = scratch("late.png");
  ASSERT_EQ(run("render " + kMoving + " -o " + early + " --size 160x120 --time 0").status, 0);
  ASSERT_EQ(
      run("render " + kMoving + " -o " + late + " --size 160x120 --time 1 --clip turn").status, 0);
  const OxSgViewImage a = OxSgViewImage::read_png(early);
  const OxSgViewImage b = OxSgViewImage::read_png(late);
  ASSERT_EQ(a.get_width(), b.get_width());
  const Halves h = differences(a, b);
  EXPECT_EQ(h.left, 0u) << "the still triangle's half changed";
  EXPECT_GT(h.right, 100u) << "the turning triangle did not move";
  // A whole turn of the loop later, the picture is the first one again.
  const std::string looped = scratch("looped.png");
  ASSERT_EQ(run("render " + kMoving + " -o " + looped + " --size 160x120 --time 2").status, 0);
  const Halves again = differences(a, OxSgViewImage::read_png(looped));
  EXPECT_EQ(again.left + again.right, 0u);
}

TEST(ToolAnimation, FramesWriteANumberedSequenceThatMoves) {
  const std::string pattern = scratch("seq-%03d.png");
  for (int k = 0; k < 3; ++k) {
    std::filesystem::remove(scratch("seq-00" + std::to_string(k) + ".png"));
  }
  const ToolRun r = run("render " + kMoving + " --frames 3 --fps 2 --size 80x60 -o " + pattern);
  ASSERT_EQ(r.status, 0) << r.out;
  const OxSgViewImage first = OxSgViewImage::read_png(scratch("seq-000.png"));
  const OxSgViewImage second = OxSgViewImage::read_png(scratch("seq-001.png"));
  EXPECT_TRUE(std::filesystem::exists(scratch("seq-002.png")));
  EXPECT_FALSE(std::filesystem::exists(scratch("seq-003.png")));
  EXPECT_GT(differences(first, second).right, 0u);
}

TEST(ToolAnimation, TheFilesCameraShowsTheModelFromItsPlace) {
  const std::string fitted = scratch("fitted.png");
  const std::string front = scratch("front.png");
  ASSERT_EQ(run("render " + kMoving + " -o " + fitted + " --size 160x120").status, 0);
  ASSERT_EQ(run("render " + kMoving + " -o " + front + " --size 160x120 --camera Front").status, 0);
  const OxSgViewImage a = OxSgViewImage::read_png(fitted);
  const OxSgViewImage b = OxSgViewImage::read_png(front);
  const Halves h = differences(a, b);
  EXPECT_GT(h.left + h.right, 100u);
  // Straight on from 8 units away, the still triangle lies left of the middle (x from -3 to
  // -2) and the turning one right of it (from 2 to 3), with nothing between them.
  const OxSgViewImage::Pixel background = b.get_pixel(0, 0);
  std::size_t left = 0;
  std::size_t middle = 0;
  std::size_t right = 0;
  const unsigned int w = b.get_width();
  for (unsigned int y = 0; y < b.get_height(); ++y) {
    for (unsigned int x = 0; x < w; ++x) {
      if (b.get_pixel(x, y) != background) {
        ++(x < w * 2 / 5 ? left : x < w * 3 / 5 ? middle : right);
      }
    }
  }
  EXPECT_GT(left, 20u);
  EXPECT_GT(right, 20u);
  EXPECT_EQ(middle, 0u);
}

TEST(ToolAnimation, InfoListsClipsAndCameras) {
  const ToolRun text = run("info " + kMoving);
  ASSERT_EQ(text.status, 0) << text.out;
  EXPECT_NE(text.out.find("animations:    1\n  0 \"turn\": 2 s, 1 channel\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("cameras:       1\n  0 \"Front\": at (0, 0.5, 8) looking (0, 0, -1)"),
            std::string::npos)
      << text.out;
  const ToolRun json = run("info --json " + kMoving);
  ASSERT_EQ(json.status, 0) << json.out;
  EXPECT_NE(json.out.find("\"animations\": [\n    {\"name\": \"turn\", \"duration\": 2, "
                          "\"channels\": 1"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"cameras\": [\n    {\"name\": \"Front\""), std::string::npos)
      << json.out;
}

TEST(ToolAnimation, WrongClipsCamerasAndSequencesAreRefused) {
  const std::string out = scratch("refused.png");
  const struct {
    std::string arguments;
    int status;
    const char* says;
  } table[] = {
      {"--clip walk -o " + out, 1, "no such clip (its clips: \"turn\")"},
      {"--camera Back -o " + out, 1, "no such camera (its cameras: \"Front\")"},
      {"--time soon -o " + out, 2, "expected a number of seconds"},
      {"--frames 3 -o " + out, 2, "needs %d or %0Nd"},
      {"--frames 3 -o " + scratch("%s-%d.png"), 2, "takes one %d or %0Nd"},
      {"--frames 0 -o " + scratch("x-%d.png"), 2, "from 1 to"},
      {"--fps 10 -o " + out, 2, "goes with --frames"},
  };
  for (const auto& row : table) {
    const ToolRun r = run("render " + kMoving + " " + row.arguments);
    EXPECT_EQ(r.status, row.status) << row.arguments << "\n" << r.out;
    EXPECT_NE(r.out.find(row.says), std::string::npos) << row.arguments << "\n" << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
