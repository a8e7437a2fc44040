// Interaction controller of a scene-graph widget.
#include "oxsgviewcontroller_i.h"

#include "oxsgviewcamera.h"
#include "oxsgviewmath.h"

#include "oxsggraph_i.h"
#include "oxsgscenegraphwidget_i.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const double kPi = 3.14159265358979323846;
// How much one wheel notch scales the distance to the box's near plane.
const double kZoomStep = 0.8;
// Pixels of right drag that zoom as much as one wheel notch.
const double kDragPixelsPerStep = 40.0;

// A world point in the camera's axes; false for a camera without an inverse.
bool to_camera(const Ox3dTransform& camera, const double p[3], double q[3]) {
  Ox3dTransform view;
  if (!oxsg_invert(camera, view)) {
    return false;
  }
  oxsg_apply_point(view, p, q);
  return true;
}

// The camera moved by the vector v given in its own axes.
Ox3dTransform moved(const Ox3dTransform& camera, const double v[3]) {
  double rows[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      rows[r][c] = camera.get(r, c);
    }
    rows[r][3] = camera.get(r, 3) + camera.get(r, 0) * v[0] + camera.get(r, 1) * v[1] +
                 camera.get(r, 2) * v[2];
  }
  return Ox3dTransform(rows);
}

void box_centre(const Ox3dBBox& box, double c[3]) {
  c[0] = (box.get_min().get_x() + box.get_max().get_x()) / 2.0;
  c[1] = (box.get_min().get_y() + box.get_max().get_y()) / 2.0;
  c[2] = (box.get_min().get_z() + box.get_max().get_z()) / 2.0;
}

// Half the box's diagonal: the size that moves are scaled by where no distance serves.
double box_radius(const Ox3dBBox& box) {
  const double dx = box.get_max().get_x() - box.get_min().get_x();
  const double dy = box.get_max().get_y() - box.get_min().get_y();
  const double dz = box.get_max().get_z() - box.get_min().get_z();
  const double r = std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0;
  return std::isfinite(r) && r > 0.0 ? r : 1.0;
}

} // namespace

OxSgViewController::OxSgViewController(OxSgSceneGraphWidget& widget, unsigned int viewport,
                                       unsigned int width, unsigned int height,
                                       double field_of_view)
    : widget_(widget)
    , viewport_(viewport)
    , width_(std::max(width, 1u))
    , height_(std::max(height, 1u))
    , field_of_view_(field_of_view) {}

void OxSgViewController::start() {
  widget_.fit_view(viewport_);
  first_ = widget_.get_camera();
  at_home_ = true;
}

void OxSgViewController::home() {
  widget_.set_camera(first_);
  widget_.fit_view(viewport_);
  at_home_ = true;
}

bool OxSgViewController::box(Ox3dBBox& out, double* centre) const {
  OxSgGraph* graph = widget_.get_scene_graph();
  if (graph == nullptr) {
    return false;
  }
  graph->compute_bbox(viewport_);
  const OxSgGraph::GraphViewportData* record = graph->get_viewport_data(viewport_);
  if (record == nullptr || record->bbox_.is_empty()) {
    return false;
  }
  out = record->bbox_;
  if (centre != nullptr) {
    box_centre(out, centre);
  }
  return true;
}

OxSgViewController::Action OxSgViewController::press(Button button, double x, double y,
                                                     int modifiers) {
  if (drag_.active) {
    return Action::none; // a second button during a drag changes nothing
  }
  drag_ = Drag();
  drag_.active = true;
  drag_.button = button;
  drag_.pan = button == Button::middle || (button == Button::left && (modifiers & SHIFT_) != 0);
  drag_.x0 = drag_.x = x;
  drag_.y0 = drag_.y = y;
  return Action::none;
}

OxSgViewController::Action OxSgViewController::move(double x, double y) {
  if (!drag_.active) {
    return Action::none;
  }
  if (!drag_.moved) {
    if (std::fabs(x - drag_.x0) <= CLICK_SLOP_ && std::fabs(y - drag_.y0) <= CLICK_SLOP_) {
      return Action::none;
    }
    drag_.moved = true; // the drag starts from the press, slop included
  }
  const double dx = x - drag_.x;
  const double dy = y - drag_.y;
  drag_.x = x;
  drag_.y = y;
  if (dx == 0.0 && dy == 0.0) {
    return Action::none;
  }
  if (drag_.pan) {
    pan(dx, dy);
  } else if (drag_.button == Button::left) {
    orbit(dx, dy);
  } else {
    zoom(drag_.x0, drag_.y0, -dy / kDragPixelsPerStep);
  }
  at_home_ = false;
  return Action::redraw;
}

OxSgViewController::Action OxSgViewController::release(Button button, double x, double y) {
  if (!drag_.active || button != drag_.button) {
    return Action::none;
  }
  Action action = move(x, y);
  const bool click = !drag_.moved && button == Button::left;
  drag_ = Drag();
  if (!click) {
    return action;
  }
  pick_x_ = static_cast<int>(std::floor(x));
  pick_y_ = static_cast<int>(std::floor(y));
  picked_ = widget_.pick(pick_x_, pick_y_);
  widget_.set_selection(picked_);
  return Action::picked;
}

OxSgViewController::Action OxSgViewController::scroll(double x, double y, double steps) {
  if (steps == 0.0 || !std::isfinite(steps)) {
    return Action::none;
  }
  zoom(x, y, steps);
  at_home_ = false;
  return Action::redraw;
}

OxSgViewController::Action OxSgViewController::key(int key) {
  if (key >= 'A' && key <= 'Z') {
    key += 'a' - 'A';
  }
  switch (key) {
  case 'f':
  case KEY_HOME_:
    home();
    return Action::redraw;
  case 'w':
    return Action::wireframe;
  case 's':
    return Action::statistics;
  case 'p':
    return Action::save;
  case 'q':
  case KEY_ESCAPE_:
    return Action::quit;
  case 'l':
    return Action::lights;
  case 'h':
    return Action::keys;
  case '+':
    return Action::larger_points;
  case '-':
    return Action::smaller_points;
  default:
    return Action::none;
  }
}

OxSgViewController::Action OxSgViewController::resize(unsigned int width, unsigned int height) {
  if (width == 0 || height == 0) {
    return Action::none; // a minimised window keeps its picture
  }
  if (width == width_ && height == height_) {
    return Action::none;
  }
  widget_.resize_view(width, height);
  width_ = width;
  height_ = height;
  if (at_home_) {
    home();
  }
  return Action::redraw;
}

void OxSgViewController::orbit(double dx, double dy) {
  Ox3dBBox b;
  double c[3];
  if (!box(b, c)) {
    return;
  }
  // The scene turns about the axis across the drag, in the view plane; the camera turns the
  // other way about the box's centre.
  const double length = std::sqrt(dx * dx + dy * dy);
  const double angle = kPi * length / height_;
  const Ox3dTransform& camera = widget_.get_camera();
  double axis[3];
  for (int r = 0; r < 3; ++r) {
    axis[r] = (camera.get(r, 0) * dy + camera.get(r, 1) * dx) / length;
  }
  const Ox3dTransform turn = Ox3dTransform::translation(c[0], c[1], c[2]) *
                             Ox3dTransform::rotation(-angle, axis[0], axis[1], axis[2]) *
                             Ox3dTransform::translation(-c[0], -c[1], -c[2]);
  widget_.set_camera(turn * camera);
}

void OxSgViewController::pan(double dx, double dy) {
  Ox3dBBox b;
  double c[3];
  if (!box(b, c)) {
    return;
  }
  const Ox3dTransform& camera = widget_.get_camera();
  double q[3];
  if (!to_camera(camera, c, q)) {
    return;
  }
  // The world size of a pixel at the depth of the box's centre; a centre behind the camera
  // pans by the box's size instead.
  const double depth = -q[2] > 0.0 ? -q[2] : box_radius(b);
  const double pixel = 2.0 * depth * std::tan(field_of_view_ / 2.0) / height_;
  const double v[3] = {-dx * pixel, dy * pixel, 0.0};
  widget_.set_camera(moved(camera, v));
}

void OxSgViewController::zoom(double x, double y, double steps) {
  Ox3dBBox b;
  if (!box(b)) {
    return;
  }
  const Ox3dTransform& camera = widget_.get_camera();
  // The distance to the plane through the box's nearest corner, across the view.
  double nearest = std::numeric_limits<double>::infinity();
  double corners[8][3];
  oxsg_box_corners(b, corners);
  for (auto& corner : corners) {
    double q[3];
    if (!to_camera(camera, corner, q)) {
      return;
    }
    nearest = std::min(nearest, -q[2]);
  }
  const double scale = std::pow(kZoomStep, steps);
  double advance = 0.0; // along the view axis
  if (nearest > 0.0 && std::isfinite(nearest)) {
    // The camera goes on along the pointer's ray until the distance is `scale` times what it
    // was: short of the plane for any number of steps.
    advance = nearest * (1.0 - scale);
  } else if (steps < 0.0) {
    advance = box_radius(b) * (1.0 - scale); // backwards
  }
  if (advance == 0.0 || !std::isfinite(advance)) {
    return;
  }
  double d[3];
  // The ray's z is -1: `advance` along the view axis is `advance` times the ray.
  oxsg_view_ray(OxSgViewProjection{field_of_view_, width_, height_}, x, y, d);
  const double v[3] = {d[0] * advance, d[1] * advance, d[2] * advance};
  widget_.set_camera(moved(camera, v));
}
