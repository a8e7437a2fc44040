// Two widgets on two threads, each with its own graph and tree: frames, picks and resizes run at
// the same time and leave the process-wide state (the assertion hook, the count of graphics
// objects, the shared display) as they found it. Run under ThreadSanitizer by the tsan workflow.
#include "oxsgoffscreenwidget_i.h"

#include "view_pixels.h"
#include "view_scene.h"
#include "view_widget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using oxview_test::flat_material;
using oxview_test::make_cube;
using oxview_test::mesh_of;
using oxview_test::Scene;

namespace {

// The test's own hook, safe for threads: the recorder of the test support is for one thread.
std::atomic<int> reports{0};
void count_report(const char*, int) {
  ++reports;
}

// What one thread saw; checked on the main thread once both have ended.
struct Outcome {
  int frames = 0;
  int centre_matches = 0;
  int picks = 0;
  std::string error;
};

// A cube in the material of slot 1 beside one whose slot lies beyond the table (drawn in the
// default material), rendered, picked and resized in turn.
void run(unsigned int size, Outcome& out) {
  try {
    Scene scene;
    scene.set_material(1, flat_material(0.8, 0.2, 0.1));
    OxSgNode* root = scene.group(nullptr);
    OxSgNode* cube = scene.geometry(root, make_cube(1));
    scene.geometry(scene.transform(root, Ox3dTransform::translation(3, 0, 0)), make_cube(9));
    scene.graph.attach_node_to_viewport(0, root);
    OxSgOffscreenWidget widget(&scene.graph, 0, oxview_test::view_config(size, size));
    widget.set_camera(Ox3dTransform::translation(0, 0, 4));
    for (int i = 0; i < 12; ++i) {
      mesh_of(cube)->positions_[0] = -0.5f - 0.01f * float(i);
      cube->get_core();
      widget.update_view();
      ++out.frames;
      const unsigned int w = widget.get_image().get_width();
      const OxSgViewImage::Pixel centre = widget.get_image().get_pixel(w / 2, w / 2);
      // (0.8, 0.2, 0.1) face-on, as the driver rounds it.
      out.centre_matches += oxview_test::near(centre, OxSgViewImage::Pixel{204, 51, 25, 255});
      out.picks += widget.pick(int(w / 2), int(w / 2)) == cube;
      widget.resize_view(size + unsigned(i % 2) * 8, size + unsigned(i % 2) * 8);
    }
  } catch (const std::exception& e) {
    out.error = e.what();
  }
}

} // namespace

TEST(OffscreenWidgetThreads, TwoWidgetsOnTwoThreads) {
  kvt_assertion_handler = count_report;
  Outcome a;
  Outcome b;
  std::thread first(run, 48u, std::ref(a));
  std::thread second(run, 40u, std::ref(b));
  first.join();
  second.join();
  for (const Outcome* o : {&a, &b}) {
    EXPECT_EQ(o->error, "");
    EXPECT_EQ(o->frames, 12);
    EXPECT_EQ(o->centre_matches, 12);
    EXPECT_EQ(o->picks, 12);
  }
  // Neither widget touched the hook, and a slot beyond the table is no failed check.
  EXPECT_EQ(kvt_assertion_handler, &count_report);
  EXPECT_EQ(reports.load(), 0);
  EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), 0u);
}
