// The camera of a view.
#include "oxsgviewcamera.h"

#include "oxsgviewmath.h"

#include <algorithm>
#include <cmath>
#include <limits>

void oxsg_view_ray(const OxSgViewLens& lens, double x, double y, double direction[3]) {
  const double t = std::tan(lens.field_of_view / 2.0);
  const double aspect = double(lens.width) / double(lens.height);
  direction[0] = (x / lens.width * 2.0 - 1.0) * aspect * t;
  direction[1] = (1.0 - y / lens.height * 2.0) * t;
  direction[2] = -1.0;
}

bool oxsg_view_project(const OxSgViewLens& lens, const Ox3dTransform& camera,
                       const Ox3dPoint& world, double& x, double& y) {
  Ox3dTransform view;
  if (!oxsg_invert(camera, view)) {
    return false;
  }
  const Ox3dPoint p = view.transform_point(world);
  if (!(p.get_z() < 0.0)) {
    return false;
  }
  const double f = 1.0 / std::tan(lens.field_of_view / 2.0);
  const double aspect = double(lens.width) / double(lens.height);
  const double ndc_x = f / aspect * p.get_x() / -p.get_z();
  const double ndc_y = f * p.get_y() / -p.get_z();
  x = (ndc_x + 1.0) / 2.0 * lens.width;
  y = (1.0 - ndc_y) / 2.0 * lens.height;
  return true;
}

Ox3dTransform oxsg_view_fit(const OxSgViewLens& lens, const Ox3dTransform& camera,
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
  const double ty = std::tan(lens.field_of_view / 2.0);
  const double tx = ty * double(lens.width) / double(lens.height);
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
  // A flat or point box still leaves the camera in front of it.
  const double clearance = extent > 0.0 ? extent * 1e-3 : 1.0;
  distance = std::max(distance, depth + clearance);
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
