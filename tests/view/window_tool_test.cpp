// The vornoxsg tool's view command as a person uses it: a window on an X server (DISPLAY; .ci/run
// starts Xvfb), real mouse and key events sent with xdotool, the picture read back from the
// server with xwd. Without DISPLAY these tests are skipped, except those of a missing display.
#include "oxsgviewimage_i.h"

#include "view_widget.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kTool = VORNOXSG_TOOL;
const std::string kCube = VORNOXSG_TESTMODELS_DIR "/OBJ/box.obj";
// Two triangles, the right one turned by the clip "turn" (2 s), and a camera "Front".
const std::string kMoving = VORNOXSG_MOVING_PARTS_FIXTURE;
// A triangle from (-0.5, -0.5) to (0.5, 0.5) and, 6 in front of it, a camera "Narrow" of a
// vertical field of view of 0.3 radians and no aspect of its own.
const std::string kNarrow = VORNOXSG_NARROW_CAMERA_FIXTURE;
const std::string kWorkDir = VIEW_TEST_WORK_DIR "/window_tool";

using Clock = std::chrono::steady_clock;

void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Runs a shell command and answers what it printed on stdout.
std::string output_of(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return out;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  const int rc = pclose(pipe);
  if (status != nullptr) {
    *status = rc;
  }
  return out;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// A picture as the X server holds it, read from xwd's file: 8 bits per channel, no alpha.
struct Shot {
  unsigned int width = 0;
  unsigned int height = 0;
  std::vector<std::uint8_t> rgb;

  OxSgViewImage::Pixel at(unsigned int x, unsigned int y) const {
    const std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
    return OxSgViewImage::Pixel{p[0], p[1], p[2], 255};
  }
  bool operator==(const Shot& o) const {
    return width == o.width && height == o.height && rgb == o.rgb;
  }
};

std::uint32_t big_endian(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// One channel's value from a pixel and the channel's mask, scaled to 8 bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) {
    return 0;
  }
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) {
    ++shift;
  }
  const std::uint32_t top = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / top);
}

// The XWD format: a header of 25 big-endian 32-bit fields, the window's name, the color map
// (12 bytes an entry), then the rows of pixels in the header's byte order.
bool parse_xwd(const std::string& data, Shot& shot, std::string& why) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  if (data.size() < 100) {
    why = "short file";
    return false;
  }
  std::uint32_t h[25];
  for (int k = 0; k < 25; ++k) {
    h[k] = big_endian(bytes + 4 * k);
  }
  const std::uint32_t header_size = h[0], version = h[1], format = h[2], width = h[4],
                      height = h[5], byte_order = h[7], bits_per_pixel = h[11],
                      bytes_per_line = h[12], red = h[14], green = h[15], blue = h[16],
                      ncolors = h[19];
  if (version != 7 || format != 2 || (bits_per_pixel != 32 && bits_per_pixel != 24)) {
    why = "unexpected XWD layout";
    return false;
  }
  const std::size_t start = header_size + std::size_t(ncolors) * 12;
  if (data.size() < start + std::size_t(bytes_per_line) * height) {
    why = "truncated pixels";
    return false;
  }
  shot.width = width;
  shot.height = height;
  shot.rgb.assign(std::size_t(width) * height * 3, 0);
  const std::size_t step = bits_per_pixel / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = bytes + start + std::size_t(y) * bytes_per_line + x * step;
      std::uint32_t pixel = 0;
      for (std::size_t b = 0; b < step; ++b) {
        const std::size_t k = byte_order == 0 ? step - 1 - b : b; // 0: least significant first
        pixel = pixel << 8 | p[k];
      }
      std::uint8_t* out = &shot.rgb[(std::size_t(y) * width + x) * 3];
      out[0] = channel(pixel, red);
      out[1] = channel(pixel, green);
      out[2] = channel(pixel, blue);
    }
  }
  return true;
}

// A running `vornoxsg view`: its process, its window, its stdout line by line.
class Viewer {
public:
  explicit Viewer(const std::vector<std::string>& args) {
    mkdir(kWorkDir.c_str(), 0755);
    int out[2];
    if (pipe(out) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      if (chdir(kWorkDir.c_str()) != 0) {
        _exit(127);
      }
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(kTool.c_str()));
      static const char view[] = "view";
      argv.push_back(const_cast<char*>(view));
      for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
      }
      argv.push_back(nullptr);
      execv(kTool.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    // The window, once it is mapped. It belongs to the child process the tool loads in, which
    // owns the window's process id.
    window_ =
        trimmed(output_of("timeout 10 xdotool search --sync --onlyvisible --name '^vornoxsg: " +
                          args.front() + "$' 2>/dev/null | head -n 1"));
    if (!window_.empty()) {
      window_pid_ = std::atoi(output_of("xdotool getwindowpid " + window_).c_str());
    }
  }
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;
  ~Viewer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // The child goes with the tool; its window is gone once the process is.
    if (window_pid_ > 0) {
      kill(window_pid_, SIGKILL);
      for (int k = 0; k < 100 && kill(window_pid_, 0) == 0; ++k) {
        pause_ms(20);
      }
    }
    if (out_ >= 0) {
      close(out_);
    }
  }

  const std::string& window() const { return window_; }
  pid_t pid() const { return pid_; }
  pid_t window_pid() const { return window_pid_; }

  std::string title() const { return trimmed(output_of("xdotool getwindowname " + window_)); }

  // What the server shows in the window now.
  Shot shot() const {
    const std::string file = kWorkDir + "/shot.xwd";
    std::system(("xwd -silent -id " + window_ + " > " + file).c_str());
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Shot s;
    std::string why;
    EXPECT_TRUE(parse_xwd(data, s, why)) << why;
    return s;
  }
  // The picture once it stops changing: the same in three shots in a row.
  Shot settled() const {
    Shot last = shot();
    int same = 0;
    for (int k = 0; k < 60 && same < 2; ++k) {
      pause_ms(80);
      Shot next = shot();
      same = next == last ? same + 1 : 0;
      last = std::move(next);
    }
    EXPECT_EQ(same, 2) << "the window's picture does not settle";
    return last;
  }
  // The picture once it differs from `before` (the window handles input when it gets to it) and
  // has settled; `before` itself after 5 s without a change.
  Shot changed_from(const Shot& before) const {
    for (int k = 0; k < 50; ++k) {
      if (!(shot() == before)) {
        return settled();
      }
      pause_ms(100);
    }
    return before;
  }
  // Whether the picture comes to be `expected` within 5 s.
  bool becomes(const Shot& expected) const {
    for (int k = 0; k < 50; ++k) {
      if (shot() == expected) {
        return true;
      }
      pause_ms(100);
    }
    return false;
  }

  void xdotool(const std::string& args) const {
    EXPECT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
  }
  void click(int x, int y) const {
    xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
            " click 1");
  }
  void drag(int x0, int y0, int x1, int y1, int button = 1) const {
    std::string moves;
    for (int k = 1; k <= 8; ++k) {
      moves += " mousemove --window " + window_ + " " + std::to_string(x0 + (x1 - x0) * k / 8) +
               " " + std::to_string(y0 + (y1 - y0) * k / 8);
    }
    xdotool("mousemove --window " + window_ + " " + std::to_string(x0) + " " + std::to_string(y0) +
            " mousedown " + std::to_string(button) + moves + " mouseup " + std::to_string(button));
  }
  void key(const std::string& name) const {
    xdotool("windowfocus --sync " + window_);
    xdotool("key " + name);
  }

  // The next line on the tool's stdout, waiting at most `seconds`; empty when none came.
  std::string line(double seconds = 5.0) {
    const auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    for (;;) {
      const std::size_t at = buffer_.find('\n');
      if (at != std::string::npos) {
        const std::string l = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        return l;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) {
        return std::string();
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, int(left.count())) > 0) {
        char chunk[512];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) {
          return std::string();
        }
        buffer_.append(chunk, std::size_t(n));
      }
    }
  }

  // The exit status once the process ended, waiting at most `seconds`; -1 when it runs on.
  int exit_status(double seconds = 3.0) {
    const auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (Clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      pause_ms(20);
    }
    return -1;
  }

  // The CPU time so far of the tool and of its child that holds the window, in seconds (user
  // and system).
  double cpu_seconds() const { return cpu_seconds_of(pid_) + cpu_seconds_of(window_pid_); }
  static double cpu_seconds_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command's name in parentheses: state is field 3, utime 14, stime 15.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> fields((std::istream_iterator<std::string>(rest)),
                                    std::istream_iterator<std::string>());
    if (fields.size() < 13) {
      return -1.0;
    }
    return (std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK));
  }

private:
  pid_t pid_ = -1;
  pid_t window_pid_ = -1;
  int out_ = -1;
  std::string window_;
  std::string buffer_;
};

// What `vornoxsg pick` prints for a pixel of a picture of that size.
std::string pick_line(int x, int y, const std::string& size) {
  return trimmed(output_of(kTool + " pick " + kCube + " " + std::to_string(x) + " " +
                           std::to_string(y) + " --size " + size));
}

// The tool's background (0.93, 0.94, 0.96) as 8-bit channels.
const OxSgViewImage::Pixel kBackground{237, 240, 245, 255};

// The window's first frame, settled: the tool opens the window before it loads the model, so
// the picture is the window's empty one until the background shows.
Shot first_frame(const Viewer& viewer) {
  for (int k = 0; k < 100; ++k) {
    const Shot s = viewer.shot();
    if (s.width > 0 && s.at(0, 0) == kBackground) {
      break;
    }
    pause_ms(100);
  }
  return viewer.settled();
}

void expect_fitted_cube(const Shot& shot) {
  const unsigned int w = shot.width;
  const unsigned int h = shot.height;
  ASSERT_GT(w, 2u);
  ASSERT_GT(h, 2u);
  for (const auto& c :
       {std::pair<unsigned, unsigned>{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
    EXPECT_EQ(shot.at(c.first, c.second), kBackground) << c.first << "," << c.second;
  }
  EXPECT_NE(shot.at(w / 2, h / 2), kBackground);
}

} // namespace

// The window opens titled after the file, shows the fitted cube (background at the corners, the
// cube at the centre), prints for a click what pick prints for that pixel, and q ends it with 0.
TEST(ViewTool, FittedCubeClicksAndQuit) {
  NEEDS_DISPLAY();
  Viewer viewer({kCube});
  ASSERT_FALSE(viewer.window().empty()) << "no window appeared";
  EXPECT_EQ(viewer.title(), "vornoxsg: " + kCube);
  const Shot first = first_frame(viewer);
  EXPECT_EQ(first.width, 640u);
  EXPECT_EQ(first.height, 480u);
  expect_fitted_cube(first);

  viewer.click(320, 240);
  const std::string centre = viewer.line();
  EXPECT_EQ(centre, pick_line(320, 240, "640x480"));
  EXPECT_EQ(centre.rfind("node ", 0), 0u) << centre;
  // The picked cube is highlighted.
  EXPECT_NE(viewer.changed_from(first).at(320, 240), first.at(320, 240));
  viewer.click(3, 3);
  EXPECT_EQ(viewer.line(), "background");
  EXPECT_TRUE(viewer.becomes(first)); // the selection is cleared

  viewer.key("q");
  EXPECT_EQ(viewer.exit_status(), 0);
}

// x hides the selected node (the picture shows the background where it was), u shows it again:
// the tool switches it with the tree module's call, which renews its parent, and the window draws.
TEST(ViewTool, HideTheSelectionAndShowItAgain) {
  NEEDS_DISPLAY();
  Viewer viewer({kCube});
  ASSERT_FALSE(viewer.window().empty()) << "no window appeared";
  const Shot first = first_frame(viewer);
  viewer.key("x"); // nothing selected: nothing hidden
  viewer.click(320, 240);
  EXPECT_EQ(viewer.line().rfind("node ", 0), 0u);
  const Shot selected = viewer.changed_from(first);
  viewer.key("x");
  const Shot hidden = viewer.changed_from(selected);
  EXPECT_EQ(hidden.at(320, 240), kBackground);
  viewer.key("u");
  EXPECT_TRUE(viewer.becomes(first)); // shown again, no longer selected
  viewer.key("q");
  EXPECT_EQ(viewer.exit_status(), 0);
}

// A drag changes the picture and f brings back the first one; so do the other drags and the
// wheel. w and s change the picture and, pressed again, give it back; Escape quits too.
TEST(ViewTool, DragsKeysAndTheFirstView) {
  NEEDS_DISPLAY();
  Viewer viewer({kCube, "--size", "320x240"});
  ASSERT_FALSE(viewer.window().empty()) << "no window appeared";
  const Shot first = first_frame(viewer);
  viewer.drag(160, 120, 220, 150);
  EXPECT_FALSE(viewer.changed_from(first) == first) << "the orbit changed nothing";
  viewer.key("f");
  EXPECT_TRUE(viewer.becomes(first));

  viewer.drag(160, 120, 200, 100, 2); // middle: pan
  const Shot panned = viewer.changed_from(first);
  EXPECT_FALSE(panned == first) << "the pan changed nothing";
  viewer.xdotool("mousemove --window " + viewer.window() + " 100 100 click 4 click 4");
  EXPECT_FALSE(viewer.changed_from(panned) == panned) << "the wheel changed nothing";
  viewer.key("Home");
  EXPECT_TRUE(viewer.becomes(first));

  for (const char* key : {"w", "s"}) {
    viewer.key(key);
    EXPECT_FALSE(viewer.changed_from(first) == first) << key << " changed nothing";
    viewer.key(key);
    EXPECT_TRUE(viewer.becomes(first)) << key << " twice";
  }
  viewer.key("Escape");
  EXPECT_EQ(viewer.exit_status(), 0);
}

// h shows the keys on the picture, l the file's own lights in place of the default rig (the lamp
// of Blender's default scene), + and - draw points larger and smaller; each key pressed again
// (or its opposite) brings the first picture back.
TEST(ViewTool, KeysListLightsAndPointSizes) {
  NEEDS_DISPLAY();
  const struct {
    const char* model;
    const char* key;
    const char* back;
  } cases[] = {{"BLEND/BlenderDefault_250.blend", "h", "h"},
               {"BLEND/BlenderDefault_250.blend", "l", "l"},
               {"PLY/points.ply", "plus", "minus"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.key);
    const std::string path = std::string(VORNOXSG_TESTMODELS_DIR) + "/" + c.model;
    if (!std::ifstream(path)) {
      GTEST_SKIP() << "no " << c.model << " (Debian: assimp-testmodels)";
    }
    Viewer viewer({path, "--size", "320x240"});
    ASSERT_FALSE(viewer.window().empty()) << "no window appeared";
    const Shot first = first_frame(viewer);
    viewer.key(c.key);
    EXPECT_FALSE(viewer.changed_from(first) == first) << c.key << " changed nothing";
    viewer.key(c.back);
    EXPECT_TRUE(viewer.becomes(first)) << c.back << " did not bring the first picture back";
    viewer.key("q");
    EXPECT_EQ(viewer.exit_status(), 0);
  }
}

// The window loads its file again when the file changes on disk, and when r is pressed; a file
// that fails to load keeps the model shown and says why.
TEST(ViewTool, ReloadsTheFileWhenItChanges) {
  NEEDS_DISPLAY();
  mkdir(kWorkDir.c_str(), 0755);
  const std::string model = kWorkDir + "/reloaded.obj";
  const auto write = [&model](const std::string& text) {
    const std::string part = model + ".part";
    std::ofstream(part) << text;
    std::rename(part.c_str(), model.c_str()); // whole, as an editor saves it
  };
  write("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
  Viewer viewer({model, "--size", "320x240"});
  ASSERT_FALSE(viewer.window().empty()) << "no window appeared";
  const Shot square = first_frame(viewer);
  write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_EQ(viewer.line(), "reloaded " + model);
  const Shot triangle = viewer.changed_from(square);
  EXPECT_FALSE(triangle == square) << "the changed file changed nothing";
  viewer.key("r");
  EXPECT_EQ(viewer.line(), "reloaded " + model);
  write("not a model\n");
  pause_ms(1000);
  EXPECT_TRUE(viewer.becomes(triangle)) << "a broken file changed the picture";
  viewer.key("q");
  EXPECT_EQ(viewer.exit_status(), 0);
}

// p writes a PNG and prints its name; the file holds exactly what the server shows.
TEST(ViewTool, SaveWritesWhatTheServerShows) {
  NEEDS_DISPLAY();
  Viewer viewer({kCube, "--size", "300x200"});
  ASSERT_FALSE(viewer.window().empty()) << "no window appeared";
  const Shot first = first_frame(viewer);
  viewer.drag(150, 100, 190, 130);
  viewer.key("s");
  viewer.changed_from(first);
  std::remove((kWorkDir + "/vornoxsg-view-1.png").c_str());
  viewer.key("p");
  const std::string saved = viewer.line();
  ASSERT_EQ(saved.rfind("saved ", 0), 0u) << saved;
  const Shot shown = viewer.settled();
  const OxSgViewImage png = OxSgViewImage::read_png(kWorkDir + "/" + saved.substr(6));
  ASSERT_EQ(png.get_width(), shown.width);
  ASSERT_EQ(png.get_height(), shown.height);
  std::size_t differing = 0;
  for (unsigned int y = 0; y < shown.height; ++y) {
    for (unsigned int x = 0; x < shown.width; ++x) {
      const OxSgViewImage::Pixel p = png.get_pixel(x, y);
      const OxSgViewImage::Pixel q = shown.at(x, y);
      differing += (p.r != q.r || p.g != q.g || p.b != q.b) ? 1 : 0;
    }
  }
  EXPECT_EQ(differing, 0u);
  viewer.key("q");
  EXPECT_EQ(viewer.exit_status(), 0);
}

// A resized window shows the cube fitted to its new size, and its clicks name what pick names
// in a picture of that size.
TEST(ViewTool, ResizeKeepsTheFit) {
  NEEDS_DISPLAY();
  Viewer viewer({kCube, "--size", "320x240"});
  ASSERT_FALSE(viewer.window().empty()) << "no window appeared";
  const Shot first = first_frame(viewer);
  viewer.xdotool("windowsize --sync " + viewer.window() + " 400 200");
  const Shot resized = viewer.changed_from(first);
  EXPECT_EQ(resized.width, 400u);
  EXPECT_EQ(resized.height, 200u);
  expect_fitted_cube(resized);
  for (const auto& p : {std::pair<int, int>{200, 100}, {5, 100}, {230, 60}}) {
    viewer.click(p.first, p.second);
    EXPECT_EQ(viewer.line(), pick_line(p.first, p.second, "400x200")) << p.first;
  }
  viewer.key("q");
  EXPECT_EQ(viewer.exit_status(), 0);
}

// An idle window costs no measurable CPU: waiting for events, it draws nothing.
TEST(ViewTool, IdleWindowCostsNoCpu) {
  NEEDS_DISPLAY();
  Viewer viewer({kCube});
  ASSERT_FALSE(viewer.window().empty()) << "no window appeared";
  first_frame(viewer);
  const double before = viewer.cpu_seconds();
  ASSERT_GE(Viewer::cpu_seconds_of(viewer.window_pid()), 0.0) << "no process holds the window";
  pause_ms(3000);
  const double spent = viewer.cpu_seconds() - before;
  EXPECT_LT(spent, 0.1) << "CPU seconds over 3 s without input";
  viewer.key("q");
  EXPECT_EQ(viewer.exit_status(), 0);
}

// A file with a clip plays it on opening, the overlay in the top-left corner naming it; space
// pauses, and a paused window draws nothing (its picture stays, its CPU time does not grow); c
// shows the file's camera, and c again the fitted view (fitted to the model's pose then).
TEST(ViewTool, AnimationPlaysPausesIdleAndGoesThroughCameras) {
  NEEDS_DISPLAY();
  Viewer viewer({kMoving, "--size", "320x240"});
  ASSERT_FALSE(viewer.window().empty()) << "no window appeared";
  for (int k = 0; k < 100; ++k) {
    const Shot s = viewer.shot();
    if (s.width > 0 && s.at(s.width - 1, s.height - 1) == kBackground) {
      break;
    }
    pause_ms(100);
  }
  const Shot playing = viewer.shot();
  ASSERT_GT(playing.width, 0u);
  const OxSgViewImage::Pixel panel = playing.at(3, 3);
  EXPECT_LT(int(panel.r) + int(panel.g) + int(panel.b), 3 * 80) << "no overlay panel";
  const double before_play = viewer.cpu_seconds();
  pause_ms(400);
  EXPECT_FALSE(viewer.shot() == playing) << "the clip does not play";
  EXPECT_GT(viewer.cpu_seconds() - before_play, 0.0);

  viewer.key("space");
  // The frame in flight when the key came may still land (slow under the sanitizers): paused
  // means two pictures 300 ms apart agree, and from then on nothing is drawn.
  Shot paused = viewer.shot();
  for (int k = 0; k < 20; ++k) {
    pause_ms(300);
    const Shot next = viewer.shot();
    if (next == paused) {
      break;
    }
    paused = next;
  }
  const double before_pause = viewer.cpu_seconds();
  pause_ms(2000);
  EXPECT_TRUE(viewer.shot() == paused) << "a paused window drew";
  EXPECT_LT(viewer.cpu_seconds() - before_pause, 0.1) << "CPU seconds over 2 s paused";

  viewer.key("c");
  const Shot front = viewer.changed_from(paused);
  EXPECT_FALSE(front == paused) << "c did not show the file's camera";
  // Back to the view fitted to the model as it stands now.
  viewer.key("c");
  const Shot fitted = viewer.changed_from(front);
  EXPECT_FALSE(fitted == front) << "c again did not leave the file's camera";
  viewer.key("q");
  EXPECT_EQ(viewer.exit_status(), 0);
}

// A file's camera is shown with its own field of view, in the window (c) as in render
// --camera: the triangle where that angle puts it at the window's shape, in both the same.
TEST(ViewTool, FileCameraShowsItsFieldOfView) {
  NEEDS_DISPLAY();
  // Columns, rows and extents right of the overlay panel in the top-left corner.
  const unsigned int kRight = 180;
  struct Extent {
    unsigned int right = 0, top = ~0u, bottom = 0;
  };
  auto extent = [&](unsigned int w, unsigned int h, auto pixel) {
    Extent e;
    for (unsigned int y = 0; y < h; ++y) {
      for (unsigned int x = kRight; x < w; ++x) {
        if (!(pixel(x, y) == kBackground)) {
          e.right = std::max(e.right, x);
          e.top = std::min(e.top, y);
          e.bottom = std::max(e.bottom, y);
        }
      }
    }
    return e;
  };
  // 6 units away at 0.3 radians, 240 rows: 120 / tan(0.15) / 6 = 132.3 pixels a unit.
  const double unit = 120.0 / std::tan(0.15) / 6.0;
  const std::string png = kWorkDir + "/narrow.png";
  mkdir(kWorkDir.c_str(), 0755);
  int status = 0;
  output_of(kTool + " render " + kNarrow + " --camera Narrow --size 320x240 -o " + png, &status);
  ASSERT_EQ(status, 0);
  const OxSgViewImage rendered = OxSgViewImage::read_png(png);
  const Extent r =
      extent(320, 240, [&](unsigned x, unsigned y) { return rendered.get_pixel(x, y); });
  EXPECT_NEAR(r.right, 160 + 0.5 * unit, 2.0);
  EXPECT_NEAR(r.bottom, 120 + 0.5 * unit, 2.0);

  Viewer viewer({kNarrow, "--size", "320x240"});
  ASSERT_FALSE(viewer.window().empty()) << "no window appeared";
  const Shot fitted = first_frame(viewer);
  viewer.key("c");
  const Shot shown = viewer.changed_from(fitted);
  ASSERT_EQ(shown.width, 320u);
  const Extent v = extent(320, 240, [&](unsigned x, unsigned y) { return shown.at(x, y); });
  EXPECT_NEAR(v.right, r.right, 1.0);
  EXPECT_NEAR(v.top, r.top, 1.0);
  EXPECT_NEAR(v.bottom, r.bottom, 1.0);
  viewer.key("q");
  EXPECT_EQ(viewer.exit_status(), 0);
}

// Without a display, or with one that cannot be opened: one line on stderr, nothing on stdout,
// a nonzero status, quickly (no wait for a display that never answers).
TEST(ViewTool, NoDisplay) {
  for (const char* environment : {"env -u DISPLAY", "env DISPLAY=:65000"}) {
    SCOPED_TRACE(environment);
    const std::string err = kWorkDir + "/no_display.err";
    mkdir(kWorkDir.c_str(), 0755);
    const auto start = Clock::now();
    int status = 0;
    const std::string out =
        output_of(std::string(environment) + " " + kTool + " view " + kCube + " 2>" + err, &status);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::ifstream in(err);
    const std::string message((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    EXPECT_EQ(out, "");
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(message.rfind("vornoxsg: view: no display: ", 0), 0u) << message;
    EXPECT_LT(seconds, 5.0);
  }
}

// Wrong arguments end with the usage and status 2 before any window opens; a file that cannot be
// loaded ends with its message and status 1, the window closed again.
TEST(ViewTool, ArgumentsAndFiles) {
  mkdir(kWorkDir.c_str(), 0755);
  const struct {
    std::string arguments;
    int status;
    bool needs_display;
  } cases[] = {
      {"", 2, false},
      {kCube + " --size 0x10", 2, false},
      {kCube + " --up w", 2, false},
      {kCube + " " + kCube, 2, false},
      {"--bad " + kCube, 2, false},
      {kWorkDir + "/missing.obj", 1, true},
  };
  const char* display = std::getenv("DISPLAY");
  for (const auto& c : cases) {
    if (c.needs_display && (display == nullptr || *display == '\0')) {
      continue;
    }
    SCOPED_TRACE(c.arguments);
    const std::string err = kWorkDir + "/arguments.err";
    int status = 0;
    const std::string out = output_of(kTool + " view " + c.arguments + " 2>" + err, &status);
    std::ifstream in(err);
    const std::string message((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status) << message;
    EXPECT_EQ(out, "");
    EXPECT_FALSE(message.empty());
    if (c.status == 1) {
      EXPECT_NE(message.find("missing.obj"), std::string::npos) << message;
    }
  }
}
