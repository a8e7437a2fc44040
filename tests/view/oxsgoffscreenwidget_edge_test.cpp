// Tests of the offscreen widget at its edges: memory that runs out, hostile textures, singular
// transformations and point clouds, deep boxes, replaced cores and wide nodes.
#include "oxsgoffscreenwidget_i.h"

#include "alloc_control.h"
#include "view_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using oxview_test::flat_material;
using oxview_test::make_cube;
using oxview_test::mesh_of;
using oxview_test::Scene;

namespace {

OxSgViewConfig square(unsigned int side) {
  OxSgViewConfig config;
  config.width = side;
  config.height = side;
  return config;
}

// A red cube under a translation, as the widget's other tests draw it.
struct CubeScene : Scene {
  OxSgNode* root;
  OxSgNode* cube;
  CubeScene() {
    graph.set_background_color(0, OxGcRGBAColor(0.1, 0.2, 0.3, 1.0, "back"));
    set_material(1, flat_material(0.8, 0.2, 0.1));
    root = transform(nullptr, Ox3dTransform::translation(2.0, -1.0, 0.5));
    cube = geometry(root, make_cube(1));
    graph.attach_node_to_viewport(0, root);
  }
};

} // namespace

// Every allocation of a resize fails in turn: each failure is an OxSgViewError naming the size,
// the widget keeps its size and its image, and holds no graphics object more than before.
TEST(OffscreenWidgetMemory, ResizeThatRunsOutOfMemoryKeepsTheOldSize) {
  CubeScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, square(16));
  widget.fit_view(0);
  widget.update_view();
  const std::vector<std::uint8_t> picture = widget.get_image().get_rgba();
  const std::size_t held = OxSgOffscreenWidget::live_gl_objects();
  std::size_t failures = 0;
  for (std::size_t k = 1; k < 1000; ++k) {
    bool fired = false;
    try {
      const oxtest::ScopedAllocationFailure failure(k);
      widget.resize_view(40, 30);
      fired = oxtest::allocation_failure_fired();
      ASSERT_FALSE(fired) << "allocation " << k << " failed and resize_view went on";
    } catch (const OxSgViewError& error) {
      ++failures;
      EXPECT_NE(std::string(error.what()).find("40x30"), std::string::npos) << error.what();
      EXPECT_EQ(widget.get_image().get_width(), 16u);
      EXPECT_EQ(widget.get_image().get_rgba(), picture);
      EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), held) << "allocation " << k;
      continue;
    } catch (const std::bad_alloc&) {
      FAIL() << "std::bad_alloc escaped resize_view at allocation " << k;
    }
    break;
  }
  EXPECT_GE(failures, 1u);
  EXPECT_EQ(widget.get_image().get_width(), 40u);
  EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), held);
  widget.update_view();
  EXPECT_EQ(widget.get_image().get_height(), 30u);
}

// A sync cut short by a failed allocation leaves no half-read entry behind: the next frame is
// the frame a fresh widget draws.
TEST(OffscreenWidgetMemory, SyncThatRunsOutOfMemoryForgetsAndRecovers) {
  Scene scene;
  scene.graph.set_background_color(0, OxGcRGBAColor(0.1, 0.2, 0.3, 1.0, "back"));
  OxSgNode* root = scene.group(nullptr);
  for (int i = 0; i < 4; ++i) {
    scene.geometry(scene.transform(root, Ox3dTransform::translation(1.5 * i - 2.0, 0, 0)),
                   make_cube(0, 0.5));
  }
  scene.graph.attach_node_to_viewport(0, root);
  OxSgOffscreenWidget reference(&scene.graph, 0, square(32));
  reference.set_camera(Ox3dTransform::translation(0, 0, 8));
  reference.update_view();
  std::size_t failures = 0;
  for (std::size_t k = 1; k < 10000; ++k) {
    OxSgOffscreenWidget widget(&scene.graph, 0, square(32));
    widget.set_camera(reference.get_camera());
    widget.update_view(); // the program and the framebuffer exist before the sweep
    widget.invalidate();
    bool threw = false;
    {
      const oxtest::ScopedAllocationFailure failure(k);
      try {
        widget.sync();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    if (!threw) {
      break;
    }
    ++failures;
    EXPECT_EQ(widget.get_stats().cached_nodes, 0u);
    widget.update_view();
    ASSERT_EQ(widget.get_image().get_rgba(), reference.get_image().get_rgba())
        << "allocation " << k;
  }
  EXPECT_GE(failures, 10u);
}
