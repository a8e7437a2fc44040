// Sampling of animation tracks and the transformations of nodes and cameras.
#include "oxsganimation_i.h"

#include "oxsgcore_i.h"
#include "oxsgnode_i.h"

#include <algorithm>
#include <cmath>

namespace {

void normalise(double* q, unsigned int width) {
  double sum = 0.0;
  for (unsigned int i = 0; i < width; ++i) {
    sum += q[i] * q[i];
  }
  if (sum > 0.0) {
    const double scale = 1.0 / std::sqrt(sum);
    for (unsigned int i = 0; i < width; ++i) {
      q[i] *= scale;
    }
  } else if (width == 4) {
    q[0] = q[1] = q[2] = 0.0;
    q[3] = 1.0;
  }
}

/// Spherical-linear path from a to b (unit quaternions), the shorter way round; u may lie
/// outside [0, 1] to continue the arc.
void slerp(const double* a, const double* b, double u, double* out) {
  double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  double sign = 1.0;
  if (dot < 0.0) {
    dot = -dot;
    sign = -1.0;
  }
  double wa = 1.0 - u;
  double wb = u;
  // Nearly equal quaternions: the arc is a line to double precision and sin(angle) vanishes.
  if (dot < 0.9999999) {
    const double angle = std::acos(std::min(1.0, dot));
    const double s = std::sin(angle);
    wa = std::sin((1.0 - u) * angle) / s;
    wb = std::sin(u * angle) / s;
  }
  for (int i = 0; i < 4; ++i) {
    out[i] = wa * a[i] + sign * wb * b[i];
  }
  normalise(out, 4);
}

void copy_key(const std::vector<double>& values, std::size_t key, unsigned int width, double* out) {
  std::copy_n(values.data() + key * width, width, out);
}

/// T * R * S from a translation, a quaternion (made unit here) and a scale.
Ox3dTransform compose(const double* t, double* q, const double* s) {
  normalise(q, 4);
  const double x = q[0];
  const double y = q[1];
  const double z = q[2];
  const double w = q[3];
  const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  const double rows[3][4] = {{r[0][0] * s[0], r[0][1] * s[1], r[0][2] * s[2], t[0]},
                             {r[1][0] * s[0], r[1][1] * s[1], r[1][2] * s[2], t[1]},
                             {r[2][0] * s[0], r[2][1] * s[1], r[2][2] * s[2], t[2]}};
  return Ox3dTransform(rows);
}

} // namespace

void OxSgKeyTrack::sample(double seconds, OxSgOutsideKeys before, OxSgOutsideKeys after,
                          const double* rest, double* out) const {
  const std::size_t n = times.size();
  if (n == 0 || values.size() < n * width) {
    std::copy_n(rest, width, out);
    return;
  }
  const double first = times.front();
  const double last = times.back();
  if (seconds < first || seconds > last) {
    const OxSgOutsideKeys state = seconds < first ? before : after;
    const std::size_t edge = seconds < first ? 0 : n - 1;
    switch (state) {
    case OxSgOutsideKeys::rest:
      std::copy_n(rest, width, out);
      return;
    case OxSgOutsideKeys::hold:
      copy_key(values, edge, width, out);
      return;
    case OxSgOutsideKeys::extrapolate: {
      if (n < 2 || !(last > first)) {
        copy_key(values, edge, width, out);
        return;
      }
      // The line (or arc) through the two keys nearest to the time, continued.
      const std::size_t a = seconds < first ? 0 : n - 2;
      const double u = (seconds - times[a]) / (times[a + 1] - times[a]);
      const double* va = values.data() + a * width;
      const double* vb = va + width;
      if (width == 4) {
        slerp(va, vb, u, out);
      } else {
        for (unsigned int i = 0; i < width; ++i) {
          out[i] = va[i] + u * (vb[i] - va[i]);
        }
      }
      return;
    }
    case OxSgOutsideKeys::repeat: {
      const double span = last - first;
      if (!(span > 0.0)) {
        copy_key(values, edge, width, out);
        return;
      }
      seconds = first + (seconds - first) - span * std::floor((seconds - first) / span);
      break;
    }
    }
  }
  // The key at or before the time; the time lies in [times[k], times[k + 1]).
  const std::size_t upper = static_cast<std::size_t>(
      std::upper_bound(times.begin(), times.end(), seconds) - times.begin());
  if (upper >= n) {
    copy_key(values, n - 1, width, out);
    return;
  }
  const std::size_t k = upper == 0 ? 0 : upper - 1;
  const double t0 = times[k];
  const double dt = times[k + 1] - t0;
  if (interpolation == OxSgInterpolation::step || !(dt > 0.0)) {
    copy_key(values, k, width, out);
    return;
  }
  const double u = (seconds - t0) / dt;
  const double* v0 = values.data() + k * width;
  const double* v1 = v0 + width;
  if (interpolation == OxSgInterpolation::cubic_spline && out_tangents.size() >= n * width &&
      in_tangents.size() >= n * width) {
    // Hermite segment: the values at both ends and the tangents scaled by the segment's length.
    const double u2 = u * u;
    const double u3 = u2 * u;
    const double h00 = 2 * u3 - 3 * u2 + 1;
    const double h10 = u3 - 2 * u2 + u;
    const double h01 = -2 * u3 + 3 * u2;
    const double h11 = u3 - u2;
    const double* b0 = out_tangents.data() + k * width;
    const double* a1 = in_tangents.data() + (k + 1) * width;
    for (unsigned int i = 0; i < width; ++i) {
      out[i] = h00 * v0[i] + h10 * dt * b0[i] + h01 * v1[i] + h11 * dt * a1[i];
    }
    if (width == 4) {
      normalise(out, 4);
    }
    return;
  }
  if (width == 4) {
    slerp(v0, v1, u, out);
    return;
  }
  for (unsigned int i = 0; i < width; ++i) {
    out[i] = v0[i] + u * (v1[i] - v0[i]);
  }
}

Ox3dTransform OxSgNodeChannel::sample(double seconds) const {
  double t[3];
  double q[4];
  double s[3];
  translation.sample(seconds, before, after, rest_translation.data(), t);
  rotation.sample(seconds, before, after, rest_rotation.data(), q);
  scale.sample(seconds, before, after, rest_scale.data(), s);
  return compose(t, q, s);
}

Ox3dTransform OxSgNodeChannel::rest() const {
  double q[4] = {rest_rotation[0], rest_rotation[1], rest_rotation[2], rest_rotation[3]};
  return compose(rest_translation.data(), q, rest_scale.data());
}

double OxSgCamera::vertical_fov(double view_aspect) const {
  if (fixed_vertical_fov > 0.0 && !(aspect > 0.0)) {
    return fixed_vertical_fov;
  }
  const double a = aspect > 0.0 ? aspect : view_aspect;
  if (!(a > 0.0)) {
    return horizontal_fov;
  }
  return 2.0 * std::atan(std::tan(horizontal_fov / 2.0) / a);
}

OxSgCameraPose OxSgCamera::pose() const {
  const Ox3dTransform world = oxsg_world_transformation(node);
  OxSgCameraPose out;
  out.position = world.transform_point(position);
  // Directions through the linear part only, then made unit again (the node may scale).
  auto turn = [&world](const Ox3dPoint& v) {
    double d[3];
    for (int r = 0; r < 3; ++r) {
      d[r] =
          world.get(r, 0) * v.get_x() + world.get(r, 1) * v.get_y() + world.get(r, 2) * v.get_z();
    }
    normalise(d, 3);
    return Ox3dPoint(d[0], d[1], d[2]);
  };
  out.direction = turn(direction);
  out.up = turn(up);
  return out;
}

Ox3dTransform oxsg_camera_frame(const OxSgCameraPose& pose) {
  const double z[3] = {-pose.direction.get_x(), -pose.direction.get_y(), -pose.direction.get_z()};
  double y[3] = {pose.up.get_x(), pose.up.get_y(), pose.up.get_z()};
  // x = y cross z, then y again from z and x, so that the axes are square even where the
  // file's up is not quite at right angles to the direction.
  double x[3] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0]};
  double length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  if (!(length > 1e-12)) {
    // Up along the direction: any axis across it will do.
    const double any[3] = {std::fabs(z[0]) < 0.9 ? 1.0 : 0.0, std::fabs(z[0]) < 0.9 ? 0.0 : 1.0,
                           0.0};
    x[0] = any[1] * z[2] - any[2] * z[1];
    x[1] = any[2] * z[0] - any[0] * z[2];
    x[2] = any[0] * z[1] - any[1] * z[0];
    length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  }
  for (double& c : x) {
    c /= length;
  }
  y[0] = z[1] * x[2] - z[2] * x[1];
  y[1] = z[2] * x[0] - z[0] * x[2];
  y[2] = z[0] * x[1] - z[1] * x[0];
  const double rows[3][4] = {{x[0], y[0], z[0], pose.position.get_x()},
                             {x[1], y[1], z[1], pose.position.get_y()},
                             {x[2], y[2], z[2], pose.position.get_z()}};
  return Ox3dTransform(rows);
}
