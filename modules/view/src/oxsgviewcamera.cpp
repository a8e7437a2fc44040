// The camera of a view. The pixel grid is the picker's lens, so that rays, projections and picks
// agree to the last bit.
#include "oxsgviewcamera.h"

#include "oxsgviewmath.h"
#include "oxsgviewpick.h"

#include <algorithm>
#include <cmath>
#include <limits>

void oxsg_view_ray(const OxSgViewProjection& projection, double x, double y, double direction[3]) {
  OxSgViewLens lens =
      OxSgViewLens::of(projection.field_of_view, projection.width, projection.height, 0, 0);
  lens.pixel_x = x;
  lens.pixel_y = y;
  lens.direction(direction);
}

bool oxsg_view_project(const OxSgViewProjection& projection, const Ox3dTransform& camera,
                       const Ox3dPoint& world, double& x, double& y) {
  Ox3dTransform view;
  if (!oxsg_invert(camera, view)) {
    return false;
  }
  const Ox3dPoint p = view.transform_point(world);
  if (!(p.get_z() < 0.0)) {
    return false;
  }
  const double eye[3] = {p.get_x(), p.get_y(), p.get_z()};
  OxSgViewLens::of(projection.field_of_view, projection.width, projection.height, 0, 0)
      .to_pixel(eye, x, y);
  return true;
}

Ox3dTransform oxsg_view_fit(const OxSgViewProjection& projection, const Ox3dTransform& camera,
                            const Ox3dBBox& box) {
  // The camera keeps its axes and moves along its own z axis from the box's centre until the
  // last corner enters the view: for a corner at (x, y, z) in the camera's axes about the
  // centre, the distance d must give |x| <= tx (d - z) and |y| <= ty (d - z).
  Ox3dTransform axes = oxsg_linear_part(camera);
  Ox3dTransform to_axes;
  if (!oxsg_invert(axes, to_axes)) {
    axes = Ox3dTransform();
    to_axes = Ox3dTransform();
  }
  double corners[8][3];
  oxsg_box_corners(box, corners);
  const double centre[3] = {(box.get_min().get_x() + box.get_max().get_x()) / 2.0,
                            (box.get_min().get_y() + box.get_max().get_y()) / 2.0,
                            (box.get_min().get_z() + box.get_max().get_z()) / 2.0};
  // The box fits a picture narrowed by the margin on every side, so that no corner lands
  // within the margin of the picture's border.
  const double inner = 1.0 - 2.0 * kOxSgViewFitMargin;
  const double ty = std::tan(projection.field_of_view / 2.0) * inner;
  const double tx = ty * double(projection.width) / double(projection.height);
  double distance = -std::numeric_limits<double>::infinity();
  double depth = 0.0;
  double extent = 0.0;
  for (auto& corner : corners) {
    const double rel[3] = {corner[0] - centre[0], corner[1] - centre[1], corner[2] - centre[2]};
    double q[3];
    oxsg_apply_vector(to_axes, rel, q);
    distance = std::max({distance, q[2] + std::fabs(q[0]) / tx, q[2] + std::fabs(q[1]) / ty});
    depth = std::max(depth, q[2]);
    extent = std::max({extent, std::fabs(q[0]), std::fabs(q[1]), std::fabs(q[2])});
  }
  // The bound alone puts the camera in front of every corner that lies off its axis, however
  // deep the box: a corner with x or y away from the axis needs d > z. Only a box whose
  // projection is a point (a segment along the axis, or a point) needs room of its own.
  if (!(distance > depth)) {
    distance = depth + (extent > 0.0 ? extent : 1.0);
  }
  const double back[3] = {0.0, 0.0, distance};
  double offset[3];
  oxsg_apply_vector(axes, back, offset);
  double rows[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      rows[r][c] = axes.get(r, c);
    }
    rows[r][3] = centre[r] + offset[r];
  }
  return Ox3dTransform(rows);
}
