// The view volume and the box test.
#include "oxsgviewfrustum.h"

namespace {

/// The plane n . q + w >= 0 of the frame q = t p, as a plane of the frame of p.
OxSgPlane pull_back(const OxSgPlane& plane, const Ox3dTransform& t) {
  OxSgPlane out;
  out.w = plane.w;
  for (int c = 0; c < 3; ++c) {
    out.n[c] = plane.n[0] * t.get(0, c) + plane.n[1] * t.get(1, c) + plane.n[2] * t.get(2, c);
  }
  for (int r = 0; r < 3; ++r) {
    out.w += plane.n[r] * t.get(r, 3);
  }
  return out;
}

} // namespace

OxSgFrustum oxsg_view_frustum(const Ox3dTransform& view, double focal, double aspect) {
  // In the camera's frame a point (x, y, z) at depth -z is inside while |x| <= -z * aspect /
  // focal and |y| <= -z / focal; each side's plane passes through the eye.
  const double sx = aspect / focal;
  const double sy = 1.0 / focal;
  const OxSgFrustum eye = {{
      {{1.0, 0.0, -sx}, 0.0},  // left
      {{-1.0, 0.0, -sx}, 0.0}, // right
      {{0.0, 1.0, -sy}, 0.0},  // bottom
      {{0.0, -1.0, -sy}, 0.0}, // top
      {{0.0, 0.0, -1.0}, 0.0}, // in front of the eye
  }};
  return oxsg_pull_back(eye, view);
}

OxSgFrustum oxsg_pull_back(const OxSgFrustum& frustum, const Ox3dTransform& t) {
  OxSgFrustum out;
  for (int k = 0; k < 5; ++k) {
    out.planes[k] = pull_back(frustum.planes[k], t);
  }
  return out;
}

bool oxsg_outside(const OxSgFrustum& frustum, const Ox3dBBox& box) {
  if (box.is_empty()) {
    return true;
  }
  const Ox3dPoint lo = box.get_min();
  const Ox3dPoint hi = box.get_max();
  const double min[3] = {lo.get_x(), lo.get_y(), lo.get_z()};
  const double max[3] = {hi.get_x(), hi.get_y(), hi.get_z()};
  for (const OxSgPlane& plane : frustum.planes) {
    double farthest = plane.w;
    for (int k = 0; k < 3; ++k) {
      farthest += plane.n[k] * (plane.n[k] >= 0.0 ? max[k] : min[k]);
    }
    if (farthest < 0.0) {
      return true;
    }
  }
  return false;
}

bool oxsg_inside(const OxSgFrustum& frustum, const Ox3dBBox& box) {
  if (box.is_empty()) {
    return false;
  }
  const Ox3dPoint lo = box.get_min();
  const Ox3dPoint hi = box.get_max();
  const double min[3] = {lo.get_x(), lo.get_y(), lo.get_z()};
  const double max[3] = {hi.get_x(), hi.get_y(), hi.get_z()};
  for (const OxSgPlane& plane : frustum.planes) {
    double nearest = plane.w;
    for (int k = 0; k < 3; ++k) {
      nearest += plane.n[k] * (plane.n[k] >= 0.0 ? min[k] : max[k]);
    }
    if (nearest < 0.0) {
      return false;
    }
  }
  return true;
}
