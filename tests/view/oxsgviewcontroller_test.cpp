// Tests of the interaction controller on an offscreen widget: drags and the camera they give,
// zoom toward the pointer and its limit, clicks, keys, resize.
#include "oxsgviewcontroller_i.h"

#include "oxsgoffscreenwidget_i.h"

#include "view_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using oxview_test::make_cube;
using oxview_test::Scene;
using Button = OxSgViewController::Button;
using Action = OxSgViewController::Action;

namespace {

const unsigned int kWidth = 160;
const unsigned int kHeight = 120;

// The unit cube about (1, 2, 3), seen down -z by a 160 x 120 widget whose controller has started.
struct Viewer {
  Scene scene;
  OxSgNode* cube = nullptr;
  OxSgViewConfig config;
  std::unique_ptr<OxSgOffscreenWidget> widget;
  std::unique_ptr<OxSgViewController> controller;

  Viewer() {
    OxSgNode* root = scene.group(nullptr);
    cube = scene.geometry(scene.transform(root, Ox3dTransform::translation(1, 2, 3)), make_cube(0));
    scene.graph.attach_node_to_viewport(0, root);
    config.width = kWidth;
    config.height = kHeight;
    widget.reset(new OxSgOffscreenWidget(&scene.graph, 0, config));
    controller.reset(new OxSgViewController(*widget, 0, kWidth, kHeight, config.field_of_view));
    controller->start();
  }

  // Press, `steps` moves, release; answers the release's action, or else the last move's
  // that asked for something.
  Action drag(Button button, int modifiers, double x0, double y0, double x1, double y1,
              int steps = 1) {
    Action action = controller->press(button, x0, y0, modifiers);
    for (int k = 1; k <= steps; ++k) {
      const Action a = controller->move(x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps);
      action = a != Action::none ? a : action;
    }
    const Action last = controller->release(button, x1, y1);
    return last != Action::none ? last : action;
  }

  // Distance from the camera's origin to a world point.
  double distance_to(const Ox3dPoint& p) const {
    const Ox3dTransform& c = widget->get_camera();
    const double dx = c.get(0, 3) - p.get_x();
    const double dy = c.get(1, 3) - p.get_y();
    const double dz = c.get(2, 3) - p.get_z();
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  }

  // Depth of the cube's nearest corner along the camera's view axis (its -z axis).
  double nearest_depth() const {
    const Ox3dTransform& c = widget->get_camera();
    double nearest = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 8; ++k) {
      const double p[3] = {(k & 1) != 0 ? 1.5 : 0.5, (k & 2) != 0 ? 2.5 : 1.5,
                           (k & 4) != 0 ? 3.5 : 2.5};
      double depth = 0.0;
      for (int r = 0; r < 3; ++r) {
        depth -= (p[r] - c.get(r, 3)) * c.get(r, 2);
      }
      nearest = std::min(nearest, depth);
    }
    return nearest;
  }
};

void expect_near_camera(const Ox3dTransform& a, const Ox3dTransform& b, double tolerance) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(a.get(r, c), b.get(r, c), tolerance) << "element " << r << "," << c;
    }
  }
}

const Ox3dPoint kCentre(1, 2, 3);

} // namespace

// Each drag, given as one move or as ten, puts a known point of the cube at a known pixel:
// orbits bring a side face's centre to the view's centre at the same distance, pans carry the
// box's centre with the pointer, a right drag moves along the press point's ray.
TEST(ViewController, DragsGiveTheCamera) {
  struct Row {
    const char* what;
    Button button;
    int modifiers;
    double dx, dy;       // from the view's centre, in pixels
    Ox3dPoint point;     // this world point
    double px, py;       // lands here, in pixels from the view's centre
    bool keeps_distance; // the distance to the box's centre stays
  };
  const double h = kHeight;
  const Row rows[] = {
      {"orbit right, a quarter turn", Button::left, 0, h / 2, 0, Ox3dPoint(0.5, 2, 3), 0, 0, true},
      {"orbit left, a quarter turn", Button::left, 0, -h / 2, 0, Ox3dPoint(1.5, 2, 3), 0, 0, true},
      {"orbit down, a quarter turn", Button::left, 0, 0, h / 2, Ox3dPoint(1, 2.5, 3), 0, 0, true},
      {"orbit up, half a turn", Button::left, 0, 0, -h, Ox3dPoint(1, 2, 2.5), 0, 0, true},
      {"middle pan", Button::middle, 0, 30, -20, kCentre, 30, -20, false},
      {"shift left pan", Button::left, OxSgViewController::SHIFT_, -25, 15, kCentre, -25, 15,
       false},
  };
  for (const Row& row : rows) {
    for (int steps : {1, 10}) {
      SCOPED_TRACE(std::string(row.what) + ", moves: " + std::to_string(steps));
      Viewer v;
      const double before = v.distance_to(kCentre);
      const double cx = kWidth / 2.0;
      const double cy = kHeight / 2.0;
      EXPECT_EQ(v.drag(row.button, row.modifiers, cx, cy, cx + row.dx, cy + row.dy, steps),
                Action::redraw);
      double x = 0;
      double y = 0;
      ASSERT_TRUE(v.widget->project(row.point, x, y));
      EXPECT_NEAR(x, cx + row.px, 1e-6);
      EXPECT_NEAR(y, cy + row.py, 1e-6);
      if (row.keeps_distance) {
        EXPECT_NEAR(v.distance_to(kCentre), before, 1e-9);
      }
      EXPECT_FALSE(v.controller->is_at_home());
    }
  }
}

// The wheel and the right drag zoom toward the pointer: the point under it stays there, and the
// distance to the box's near plane shrinks by the step. No number of steps passes that plane.
TEST(ViewController, ZoomTowardThePointerNeverPassesTheNearPlane) {
  Viewer v;
  // A point of the front face (z = 3.5) off the view's centre, and the pixel it is drawn at.
  const Ox3dPoint target(1.3, 1.8, 3.5);
  double x = 0;
  double y = 0;
  ASSERT_TRUE(v.widget->project(target, x, y));
  const double before = v.nearest_depth();
  ASSERT_GT(before, 0.0);

  EXPECT_EQ(v.controller->scroll(x, y, 1), Action::redraw);
  EXPECT_NEAR(v.nearest_depth(), before * 0.8, 1e-9);
  double x1 = 0;
  double y1 = 0;
  ASSERT_TRUE(v.widget->project(target, x1, y1));
  EXPECT_NEAR(x1, x, 1e-6);
  EXPECT_NEAR(y1, y, 1e-6);

  EXPECT_EQ(v.controller->scroll(x, y, -1), Action::redraw);
  EXPECT_NEAR(v.nearest_depth(), before, 1e-9);

  // A right drag up by 40 pixels is one notch, toward the press point.
  v.drag(Button::right, 0, x, y, x, y - 40);
  EXPECT_NEAR(v.nearest_depth(), before * 0.8, 1e-9);
  ASSERT_TRUE(v.widget->project(target, x1, y1));
  EXPECT_NEAR(x1, x, 1e-6);
  EXPECT_NEAR(y1, y, 1e-6);

  for (int k = 0; k < 400; ++k) {
    v.controller->scroll(x, y, 3);
  }
  EXPECT_GT(v.nearest_depth(), 0.0);
  EXPECT_LT(v.nearest_depth(), before * 1e-6);

  // From inside the near plane (a camera set there), zooming in stays put and zooming out backs
  // away.
  v.widget->set_camera(Ox3dTransform::translation(1, 2, 3.2));
  const Ox3dTransform inside = v.widget->get_camera();
  v.controller->scroll(x, y, 1);
  EXPECT_EQ(v.widget->get_camera(), inside);
  v.controller->scroll(kWidth / 2.0, kHeight / 2.0, -1);
  EXPECT_GT(v.widget->get_camera().get(2, 3), 3.2);
}

// A left click picks and selects, a click on the background clears the selection, and a press
// that moved beyond the slop is a drag, not a click. Other buttons never pick.
TEST(ViewController, ClickPicksDragDoesNot) {
  Viewer v;
  const double cx = kWidth / 2.0;
  const double cy = kHeight / 2.0;
  EXPECT_EQ(v.drag(Button::left, 0, cx, cy, cx, cy, 0), Action::picked);
  EXPECT_EQ(v.controller->get_picked(), v.cube);
  EXPECT_EQ(v.widget->get_selection(), v.cube);
  EXPECT_EQ(v.controller->get_pick_x(), int(cx));
  EXPECT_EQ(v.controller->get_pick_y(), int(cy));

  // Within the slop: still a click, at the release point; the camera did not move.
  const Ox3dTransform first = v.widget->get_camera();
  EXPECT_EQ(v.drag(Button::left, 0, 2, 2, 2 + OxSgViewController::CLICK_SLOP_, 3), Action::picked);
  EXPECT_EQ(v.controller->get_picked(), nullptr);
  EXPECT_EQ(v.widget->get_selection(), nullptr);
  EXPECT_EQ(v.widget->get_camera(), first);
  EXPECT_TRUE(v.controller->is_at_home());

  v.widget->set_selection(v.cube);
  EXPECT_EQ(v.drag(Button::left, 0, cx, cy, cx + 10, cy), Action::redraw);
  EXPECT_EQ(v.widget->get_selection(), v.cube);
  EXPECT_EQ(v.drag(Button::middle, 0, 2, 2, 2, 2, 0), Action::none);
  EXPECT_EQ(v.drag(Button::right, 0, 2, 2, 2, 2, 0), Action::none);
  EXPECT_EQ(v.widget->get_selection(), v.cube);

  // A second button during a drag, and a release of a button that is not down, change nothing.
  v.controller->press(Button::left, cx, cy);
  EXPECT_EQ(v.controller->press(Button::right, cx, cy), Action::none);
  EXPECT_EQ(v.controller->release(Button::right, cx, cy), Action::none);
  EXPECT_EQ(v.controller->release(Button::left, cx, cy), Action::picked);
  EXPECT_EQ(v.controller->move(0, 0), Action::none);
}

// Keys answer their commands; f and Home bring back exactly the first view after any moves.
TEST(ViewController, KeysAndTheFirstView) {
  const struct {
    int key;
    Action action;
  } keys[] = {{'w', Action::wireframe},
              {'W', Action::wireframe},
              {'s', Action::statistics},
              {'p', Action::save},
              {'q', Action::quit},
              {'Q', Action::quit},
              {OxSgViewController::KEY_ESCAPE_, Action::quit},
              {'x', Action::none},
              {' ', Action::none}};
  Viewer v;
  const Ox3dTransform first = v.widget->get_camera();
  for (const auto& k : keys) {
    EXPECT_EQ(v.controller->key(k.key), k.action) << "key " << k.key;
    EXPECT_EQ(v.widget->get_camera(), first);
  }
  for (int home : {int('f'), int('F'), OxSgViewController::KEY_HOME_}) {
    v.drag(Button::left, 0, 80, 60, 120, 20);
    v.drag(Button::middle, 0, 80, 60, 90, 65);
    v.controller->scroll(30, 40, 2);
    ASSERT_NE(v.widget->get_camera(), first);
    EXPECT_EQ(v.controller->key(home), Action::redraw);
    expect_near_camera(v.widget->get_camera(), first, 1e-9);
    EXPECT_TRUE(v.controller->is_at_home());
  }
}

// A resize goes to the widget; at the first view the camera is fitted again, as a widget made at
// the new size fits it; after a move the camera stays.
TEST(ViewController, ResizeKeepsTheFit) {
  Viewer v;
  EXPECT_EQ(v.controller->resize(320, 100), Action::redraw);
  EXPECT_EQ(v.widget->get_image().get_width(), 320u);
  EXPECT_EQ(v.widget->get_image().get_height(), 100u);
  OxSgViewConfig config = v.config;
  config.width = 320;
  config.height = 100;
  OxSgOffscreenWidget fresh(&v.scene.graph, 0, config);
  fresh.fit_view(0);
  expect_near_camera(v.widget->get_camera(), fresh.get_camera(), 1e-12);
  EXPECT_EQ(v.controller->resize(320, 100), Action::none);
  EXPECT_EQ(v.controller->resize(0, 100), Action::none);

  v.drag(Button::middle, 0, 10, 10, 30, 30);
  const Ox3dTransform moved = v.widget->get_camera();
  EXPECT_EQ(v.controller->resize(200, 200), Action::redraw);
  EXPECT_EQ(v.widget->get_camera(), moved);
  // Pixels are mapped with the new size: a pan still carries the centre with the pointer.
  double x0 = 0;
  double y0 = 0;
  ASSERT_TRUE(v.widget->project(kCentre, x0, y0));
  v.drag(Button::middle, 0, 100, 100, 140, 100);
  double x1 = 0;
  double y1 = 0;
  ASSERT_TRUE(v.widget->project(kCentre, x1, y1));
  EXPECT_NEAR(x1 - x0, 40.0, 1e-6);
  EXPECT_NEAR(y1 - y0, 0.0, 1e-6);
}

// Without a graph or with an empty viewport, moves that need the box leave the camera alone.
TEST(ViewController, NothingToShowNothingMoves) {
  OxSgGraph graph;
  OxSgOffscreenWidget widget(&graph, 0);
  OxSgViewController controller(widget, 0, 256, 256, OxSgViewConfig().field_of_view);
  controller.start();
  const Ox3dTransform before = widget.get_camera();
  controller.press(Button::left, 10, 10);
  controller.move(100, 50);
  controller.release(Button::left, 100, 50);
  controller.scroll(10, 10, 2);
  EXPECT_EQ(widget.get_camera(), before);
}
