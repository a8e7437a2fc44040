// Tests of the window widget in its own process, under an X server (DISPLAY set; .ci/run starts
// Xvfb): the same pictures as the offscreen widget, frames only on change, wireframe and overlay,
// resources. Without DISPLAY they are skipped, except the test of a missing display.
#include "oxsgwindowwidget_i.h"

#include "oxsgoffscreenwidget_i.h"

#include "view_pixels.h"
#include "view_scene.h"
#include "view_widget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using oxview_test::CubeScene;
using oxview_test::flat_material;
using oxview_test::make_cube;
using oxview_test::mesh_of;
using oxview_test::Scene;

namespace {

using Pixel = OxSgViewImage::Pixel;

// The usual red cube, turned so that three faces show, its material in slot 0.
struct TurnedCube : CubeScene {
  TurnedCube()
      : CubeScene(Ox3dTransform::rotation(0.5, 1.0, 1.0, 0.0), 0) {}
};

OxSgWindowConfig sized(unsigned int width, unsigned int height) {
  OxSgWindowConfig config;
  config.width = width;
  config.height = height;
  config.title = "window widget test";
  return config;
}

// The share of pixels that differ in any channel.
double differing(const OxSgViewImage& a, const OxSgViewImage& b) {
  return oxview_test::compare_pictures(a, b, 0).share;
}

// Lets the window settle: handles events, and draws what they ask for, until a tenth of a second
// passes without a frame (the first exposure and size events come when the server sends them).
void settle(OxSgWindowWidget& window) {
  int quiet = 0;
  for (int k = 0; k < 200 && quiet < 5; ++k) {
    const std::size_t frames = window.get_window_stats().frames;
    window.process_events(0.02);
    quiet = window.get_window_stats().frames == frames ? quiet + 1 : 0;
  }
}

// The X window named `title` as the X server holds it (what the screen shows), through xwd: its
// 32-bit ZPixmap, red, green and blue in the masks' bytes; opaque. An empty image where xwd
// fails or hands another format.
OxSgViewImage screen_of(const std::string& title) {
  const std::string command =
      "xwd -silent -id $(xdotool search --sync --name '^" + title + "$' | head -n 1)";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::uint8_t> file;
  std::uint8_t chunk[65536];
  for (std::size_t n = 0; pipe && (n = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0;) {
    file.insert(file.end(), chunk, chunk + n);
  }
  const auto field = [&file](std::size_t k) { // the header's 32-bit fields, big-endian
    const std::uint8_t* b = &file[k * 4];
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
  };
  if (file.size() < 100 || field(2) != 2 || field(11) != 32) {
    return OxSgViewImage();
  }
  const std::uint32_t width = field(4);
  const std::uint32_t height = field(5);
  const bool lsb_first = field(7) == 0;
  const std::uint32_t line = field(12);
  const std::size_t pixels = std::size_t(field(0)) + std::size_t(field(19)) * 12;
  if (file.size() < pixels + std::size_t(line) * height) {
    return OxSgViewImage();
  }
  const std::uint32_t masks[3] = {field(14), field(15), field(16)};
  OxSgViewImage image(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* b = &file[pixels + std::size_t(y) * line + std::size_t(x) * 4];
      const std::uint32_t value = lsb_first
                                      ? std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 |
                                            std::uint32_t(b[1]) << 8 | b[0]
                                      : std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                                            std::uint32_t(b[2]) << 8 | b[3];
      std::uint8_t* out = &image.get_rgba()[(std::size_t(y) * width + x) * 4];
      for (int c = 0; c < 3; ++c) {
        int shift = 0;
        while (shift < 32 && ((masks[c] >> shift) & 1u) == 0) {
          ++shift;
        }
        out[c] = std::uint8_t((value & masks[c]) >> shift);
      }
      out[3] = 255;
    }
  }
  return image;
}

// The picture as the screen can show it: opaque.
OxSgViewImage opaque(OxSgViewImage image) {
  for (std::size_t k = 3; k < image.get_rgba().size(); k += 4) {
    image.get_rgba()[k] = 255;
  }
  return image;
}

} // namespace

// Without a display, or with one that cannot be opened, the widget says so and nothing stays.
// First in the file: the first window of a process opens the display for the process, so in a
// run of the whole program (valgrind runs it so) this test must come before any window opens.
TEST(WindowWidget, NoDisplay) {
  const char* given = std::getenv("DISPLAY");
  const std::string kept = given != nullptr ? given : "";
  OxSgGraph graph;
  for (const char* display : {"", ":65000"}) {
    ASSERT_EQ(setenv("DISPLAY", display, 1), 0);
    try {
      OxSgWindowWidget window(&graph);
      ADD_FAILURE() << "a window without a display: " << display;
    } catch (const OxSgViewError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("view: no display: ", 0), 0u) << error.what();
    }
  }
  EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), 0u);
  // The display the other tests use.
  if (given != nullptr) {
    setenv("DISPLAY", kept.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

// The window shows what the offscreen widget draws, pixel for pixel: one renderer for both.
// Picks agree too, and the camera math (fit, projection) is the same.
TEST(WindowWidget, SamePictureAndPicksAsOffscreen) {
  NEEDS_DISPLAY();
  TurnedCube scene;
  OxSgWindowWidget window(&scene.graph, 0, sized(200, 150));
  ASSERT_EQ(window.get_width(), 200u);
  ASSERT_EQ(window.get_height(), 150u);
  OxSgOffscreenWidget offscreen(&scene.graph, 0, oxview_test::view_config(200, 150));
  window.fit_view(0);
  offscreen.fit_view(0);
  EXPECT_EQ(window.get_camera(), offscreen.get_camera());
  for (OxSgNode* selection : {static_cast<OxSgNode*>(nullptr), scene.cube}) {
    window.set_selection(selection);
    offscreen.set_selection(selection);
    offscreen.update_view();
    const OxSgViewImage picture = window.read_picture();
    ASSERT_EQ(picture.get_width(), 200u);
    ASSERT_EQ(picture.get_height(), 150u);
    EXPECT_EQ(differing(picture, offscreen.get_image()), 0.0);
    EXPECT_NE(picture.get_pixel(100, 75), picture.get_pixel(0, 0));
  }
  for (const auto& p : {std::pair<int, int>{100, 75}, {2, 2}, {150, 40}, {199, 149}}) {
    EXPECT_EQ(window.pick(p.first, p.second), offscreen.pick(p.first, p.second)) << p.first;
  }
  EXPECT_EQ(window.pick(100, 75), scene.cube);
  EXPECT_EQ(window.pick(-1, 0), nullptr);
  EXPECT_EQ(window.pick(200, 0), nullptr);
  double x = 0;
  double y = 0;
  double ox = 0;
  double oy = 0;
  ASSERT_TRUE(window.project(Ox3dPoint(0.5, 0.5, 0.5), x, y));
  ASSERT_TRUE(offscreen.project(Ox3dPoint(0.5, 0.5, 0.5), ox, oy));
  EXPECT_EQ(x, ox);
  EXPECT_EQ(y, oy);
}

// Frames come on demand: none while nothing changes, one after a change of a node's revision,
// of the material table, of the background or of the camera, and the statistics say what the
// frame did.
TEST(WindowWidget, DrawsOnlyWhenSomethingChanged) {
  NEEDS_DISPLAY();
  TurnedCube scene;
  OxSgWindowWidget window(&scene.graph, 0, sized(120, 90));
  window.get_controller().start();
  settle(window);
  const std::size_t frames = window.get_window_stats().frames;
  EXPECT_GE(frames, 1u);
  EXPECT_EQ(window.get_window_stats().triangles, 12u);
  for (int k = 0; k < 10; ++k) {
    window.process_events(0.02);
  }
  EXPECT_EQ(window.get_window_stats().frames, frames);

  struct Change {
    const char* what;
    std::function<void()> apply;
    std::size_t nodes_visited;
    std::size_t mesh_uploads;
  };
  const Change changes[] = {
      {"a leaf renewed", [&] { scene.cube->get_core(); }, 2, 1},
      {"a material stored", [&] { scene.set_material(0, flat_material(0.1, 0.8, 0.2)); }, 0, 0},
      {"the background",
       [&] { scene.graph.set_background_color(0, OxGcRGBAColor(0.3, 0.3, 0.3, 1.0, "grey")); }, 0,
       0},
      {"the camera", [&] { window.get_controller().scroll(60, 45, 1); }, 0, 0},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const std::size_t before = window.get_window_stats().frames;
    change.apply();
    settle(window);
    EXPECT_EQ(window.get_window_stats().frames, before + 1);
    EXPECT_EQ(window.get_window_stats().nodes_visited, change.nodes_visited);
    EXPECT_EQ(window.get_window_stats().mesh_uploads, change.mesh_uploads);
  }
  EXPECT_GT(window.get_window_stats().frame_seconds, 0.0);
}

// w draws the triangles' edges only, s adds the statistics panel at the top-left corner; each
// key again brings back the first picture.
TEST(WindowWidget, WireframeAndStatisticsOverlay) {
  NEEDS_DISPLAY();
  TurnedCube scene;
  OxSgWindowWidget window(&scene.graph, 0, sized(240, 180));
  window.get_controller().start();
  const OxSgViewImage first = window.read_picture();
  const Pixel background = first.get_pixel(239, 179);

  EXPECT_EQ(window.get_controller().key('w'), OxSgViewController::Action::wireframe);
  window.set_wireframe(true);
  const OxSgViewImage wire = window.read_picture();
  std::size_t solid_covered = 0;
  std::size_t wire_covered = 0;
  for (unsigned int y = 0; y < 180; ++y) {
    for (unsigned int x = 0; x < 240; ++x) {
      solid_covered += first.get_pixel(x, y) != background ? 1 : 0;
      wire_covered += wire.get_pixel(x, y) != background ? 1 : 0;
    }
  }
  // The edges cover a small share of what the faces cover, and something.
  EXPECT_GT(wire_covered, 0u);
  EXPECT_LT(wire_covered * 4, solid_covered);
  EXPECT_EQ(window.get_window_stats().triangles, 12u);
  window.set_wireframe(false);
  EXPECT_EQ(differing(window.read_picture(), first), 0.0);

  window.set_statistics_overlay(true);
  const OxSgViewImage with_overlay = window.read_picture();
  std::size_t inside = 0;
  std::size_t outside = 0;
  for (unsigned int y = 0; y < 180; ++y) {
    for (unsigned int x = 0; x < 240; ++x) {
      const bool differs = with_overlay.get_pixel(x, y) != first.get_pixel(x, y);
      (x < 40 && y < 40 ? inside : outside) += differs ? 1 : 0;
    }
  }
  EXPECT_GT(inside, 800u); // the dark panel behind the first lines
  EXPECT_GT(outside, 0u);  // the panel is wider than 40 pixels
  EXPECT_EQ(with_overlay.get_pixel(239, 179), background);
  window.set_statistics_overlay(false);
  EXPECT_EQ(differing(window.read_picture(), first), 0.0);
}

// Every graphics object is counted and given back: by release_resources (the next frame makes
// them again) and by the destructor.
TEST(WindowWidget, ResourcesGivenBack) {
  NEEDS_DISPLAY();
  const std::size_t before = OxSgOffscreenWidget::live_gl_objects();
  {
    TurnedCube scene;
    OxSgWindowWidget window(&scene.graph, 0, sized(64, 48));
    window.get_controller().start();
    window.set_wireframe(true);
    window.set_statistics_overlay(true);
    const OxSgViewImage first = window.read_picture();
    EXPECT_GT(window.get_stats().gl_objects, 0u);
    EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), before + window.get_stats().gl_objects);
    window.release_resources();
    EXPECT_EQ(window.get_stats().gl_objects, 0u);
    EXPECT_EQ(differing(window.read_picture(), first), 0.0);
  }
  EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), before);
}

// Input that waits while the program is busy keeps its place: a click sent before the window
// handles it picks where the pointer was then, not where it is when the click is handled.
TEST(WindowWidget, LateInputKeepsItsPlace) {
  NEEDS_DISPLAY();
  TurnedCube scene;
  OxSgWindowConfig config = sized(200, 150);
  config.title = "late input test";
  OxSgWindowWidget window(&scene.graph, 0, config);
  window.get_controller().start();
  settle(window);
  std::vector<std::pair<int, int>> picks;
  window.set_pick_handler([&picks](const OxSgNode*, int x, int y) { picks.emplace_back(x, y); });
  const std::string id = "$(xdotool search --sync --name '^late input test$' | head -n 1)";
  ASSERT_EQ(
      std::system(("xdotool mousemove --window " + id + " 100 75 click 1 mousemove --window " + id +
                   " 5 5 click 1 mousemove --window " + id + " 190 10")
                      .c_str()),
      0);
  settle(window);
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0], (std::pair<int, int>{100, 75}));
  EXPECT_EQ(picks[1], (std::pair<int, int>{5, 5}));
  EXPECT_EQ(window.get_selection(), nullptr); // the second click, on the background
  EXPECT_EQ(window.get_controller().get_picked(), nullptr);
}

// A size of 0 and a field of view outside (0, pi) are refused before a window opens.
TEST(WindowWidget, BadConfigurations) {
  OxSgGraph graph;
  OxSgWindowConfig config = sized(0, 10);
  EXPECT_THROW(OxSgWindowWidget(&graph, 0, config), OxSgViewError);
  config = sized(10, 10);
  config.field_of_view = 3.2;
  EXPECT_THROW(OxSgWindowWidget(&graph, 0, config), OxSgViewError);
}

// While the user drags, the window draws the cheaper picture (with X events from xdotool); as
// soon as the pointer rests, and again after the button goes up, the screen shows exactly the
// picture the window draws at rest. The picture saved meanwhile is the exact one.
TEST(WindowWidget, CheaperPictureOnlyWhileDragging) {
  NEEDS_DISPLAY();
  TurnedCube scene;
  OxSgWindowConfig config = sized(160, 120);
  config.title = "drag picture test";
  OxSgWindowWidget window(&scene.graph, 0, config);
  window.get_controller().start();
  settle(window);
  const std::string id = "$(xdotool search --sync --name '^drag picture test$' | head -n 1)";
  const auto send = [&id](const std::string& events) {
    return std::system(("xdotool mousemove --window " + id + " " + events).c_str());
  };
  ASSERT_EQ(send("80 60 mousedown 1 mousemove --window " + id + " 100 70"), 0);
  // Events and frames until the first of the drag: the pointer has not rested yet.
  for (int k = 0; k < 200 && window.get_window_stats().drag_frames == 0; ++k) {
    window.process_events(0.005);
  }
  ASSERT_EQ(window.get_window_stats().drag_frames, 1u);
  EXPECT_FALSE(window.get_window_stats().exact);
  EXPECT_TRUE(window.get_controller().is_dragging());
  const OxSgViewImage during = screen_of(config.title);
  settle(window); // the pointer rests, the button still down
  EXPECT_TRUE(window.get_window_stats().exact);
  EXPECT_TRUE(window.get_controller().is_dragging());
  const OxSgViewImage rested = screen_of(config.title);
  const OxSgViewImage exact = opaque(window.read_picture());
  ASSERT_EQ(rested.get_width(), 160u);
  ASSERT_EQ(rested.get_height(), 120u);
  EXPECT_EQ(differing(rested, exact), 0.0);
  // The cheaper picture is the same view, only coarser: the cube's edges differ, little else.
  ASSERT_EQ(during.get_width(), 160u);
  const double coarse = differing(during, exact);
  EXPECT_GT(coarse, 0.0);
  EXPECT_LT(oxview_test::compare_pictures(during, exact, 48).share, 0.1);

  std::vector<OxSgViewImage> saved;
  window.set_save_handler([&saved](const OxSgViewImage& p) { saved.push_back(opaque(p)); });
  ASSERT_EQ(send("100 70 key p mouseup 1"), 0); // where the pointer rests: no motion
  settle(window);
  EXPECT_FALSE(window.get_controller().is_dragging());
  EXPECT_TRUE(window.get_window_stats().exact);
  ASSERT_EQ(saved.size(), 1u);
  const OxSgViewImage after = screen_of(config.title);
  EXPECT_EQ(differing(after, opaque(window.read_picture())), 0.0);
  EXPECT_EQ(differing(after, saved[0]), 0.0); // the camera stayed where the save found it

  // A rest belongs to its drag: the next drag, here a program's, starts with cheaper frames.
  OxSgViewController& controller = window.get_controller();
  controller.press(OxSgViewController::Button::left, 80, 60);
  controller.move(100, 70);
  window.update_view();
  EXPECT_FALSE(window.get_window_stats().exact);
  controller.release(OxSgViewController::Button::left, 100, 70);
  settle(window);
  EXPECT_TRUE(window.get_window_stats().exact);
}

// A drag scale of 1 keeps every frame exact.
TEST(WindowWidget, DragScaleOneDrawsExactFrames) {
  NEEDS_DISPLAY();
  TurnedCube scene;
  OxSgWindowConfig config = sized(160, 120);
  config.drag_scale = 1;
  OxSgWindowWidget window(&scene.graph, 0, config);
  window.get_controller().start();
  settle(window);
  OxSgViewController& controller = window.get_controller();
  controller.press(OxSgViewController::Button::left, 80, 60);
  controller.move(100, 70);
  window.update_view();
  EXPECT_TRUE(controller.is_dragging());
  EXPECT_TRUE(window.get_window_stats().exact);
  EXPECT_EQ(window.get_window_stats().drag_frames, 0u);
  controller.release(OxSgViewController::Button::left, 100, 70);
}
