// Math of the view module.
#include "oxsgviewmath.h"

#include <algorithm>
#include <cmath>

// Inverts by cofactors over the determinant. Answers false, with `out` untouched, when the
// determinant is exactly zero or not finite; a nearly singular matrix still goes through. `out`
// may be `t` itself, being written only at the end.
bool oxsg_invert(const Ox3dTransform& t, Ox3dTransform& out) {
  const double a = t.get(0, 0), b = t.get(0, 1), c = t.get(0, 2);
  const double d = t.get(1, 0), e = t.get(1, 1), f = t.get(1, 2);
  const double g = t.get(2, 0), h = t.get(2, 1), i = t.get(2, 2);
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  if (det == 0.0 || !std::isfinite(det)) {
    return false;
  }
  const double inv[3][3] = {{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
                            {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
                            {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
  double rows[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) {
      rows[r][k] = inv[r][k];
    }
    // The inverse of p -> A p + b is q -> inv(A) q - inv(A) b: a scaling by 2 with a shift of 6
    // along x gives a scaling by 0.5 with a shift of -3.
    rows[r][3] = -(inv[r][0] * t.get(0, 3) + inv[r][1] * t.get(1, 3) + inv[r][2] * t.get(2, 3));
  }
  out = Ox3dTransform(rows);
  return true;
}

Ox3dTransform oxsg_linear_part(const Ox3dTransform& t) {
  double rows[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      rows[r][c] = t.get(r, c);
    }
    rows[r][3] = 0.0;
  }
  return Ox3dTransform(rows);
}

// `out` must not be the same array as `p`: out[0] is written before the second row reads p[0].
void oxsg_apply_point(const Ox3dTransform& t, const double p[3], double out[3]) {
  for (int r = 0; r < 3; ++r) {
    out[r] = t.get(r, 0) * p[0] + t.get(r, 1) * p[1] + t.get(r, 2) * p[2] + t.get(r, 3);
  }
}

void oxsg_apply_vector(const Ox3dTransform& t, const double v[3], double out[3]) {
  for (int r = 0; r < 3; ++r) {
    out[r] = t.get(r, 0) * v[0] + t.get(r, 1) * v[1] + t.get(r, 2) * v[2];
  }
}

Ox3dPoint oxsg_turn_direction(const Ox3dTransform& t, const Ox3dPoint& v) {
  const double in[3] = {v.get_x(), v.get_y(), v.get_z()};
  double out[3];
  oxsg_apply_vector(t, in, out);
  const double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  // Written as a negation so that a NaN length is caught too. `v` then comes back as given, not
  // normalised, so a unit result is sure only for a unit `v`.
  if (!(length > 0.0) || !std::isfinite(length)) {
    return v;
  }
  return Ox3dPoint(out[0] / length, out[1] / length, out[2] / length);
}

void oxsg_box_corners(const Ox3dBBox& box, double corners[8][3]) {
  const Ox3dPoint lo = box.get_min();
  const Ox3dPoint hi = box.get_max();
  // The bits of k choose the low or high side of x, y and z: k = 5 is high x, low y, high z.
  for (int k = 0; k < 8; ++k) {
    corners[k][0] = (k & 1) != 0 ? hi.get_x() : lo.get_x();
    corners[k][1] = (k & 2) != 0 ? hi.get_y() : lo.get_y();
    corners[k][2] = (k & 4) != 0 ? hi.get_z() : lo.get_z();
  }
}

// The cofactor matrix is the inverse transpose times the determinant, so it needs no division and
// exists for a singular `t` too. A scaling by (2, 1, 1) has the cofactors (1, 2, 2), written as
// (0.5, 1, 1).
void oxsg_normal_matrix(const Ox3dTransform& t, float out[9]) {
  // The rows of the cofactor matrix are the cross products of the linear part's rows taken in
  // cyclic order: (r1 x r2, r2 x r0, r0 x r1).
  double rows[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      rows[r][c] = t.get(r, c);
    }
  }
  double cof[3][3];
  for (int r = 0; r < 3; ++r) {
    const double* u = rows[(r + 1) % 3];
    const double* v = rows[(r + 2) % 3];
    cof[r][0] = u[1] * v[2] - u[2] * v[1];
    cof[r][1] = u[2] * v[0] - u[0] * v[2];
    cof[r][2] = u[0] * v[1] - u[1] * v[0];
  }
  // The shader normalises each normal; scaling keeps tiny or huge factors inside float range.
  double largest = 0.0;
  for (const auto& row : cof) {
    for (double x : row) {
      largest = std::max(largest, std::fabs(x));
    }
  }
  // When every cofactor is 0, as for a `t` that flattens space to a line, the scale is 0 and the
  // result a zero matrix, without a division by zero.
  const double scale = largest > 0.0 && std::isfinite(largest) ? 1.0 / largest : 0.0;
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      out[c * 3 + r] = static_cast<float>(cof[r][c] * scale);
    }
  }
}

// Column-major: the translation lands in m[12] to m[14], and the bottom row, which `t` does not
// hold, is 0 0 0 1.
OxSgGlMatrix oxsg_gl_matrix(const Ox3dTransform& t) {
  OxSgGlMatrix g{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 3; ++r) {
      g.m[c * 4 + r] = static_cast<float>(t.get(r, c));
    }
  }
  g.m[15] = 1.0f;
  return g;
}

// Gives a * b, which applies `b` first and then `a`.
OxSgGlMatrix oxsg_gl_multiply(const OxSgGlMatrix& a, const OxSgGlMatrix& b) {
  OxSgGlMatrix g{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) {
        s += a.m[k * 4 + r] * b.m[c * 4 + k];
      }
      g.m[c * 4 + r] = s;
    }
  }
  return g;
}

// After the division by w, depth runs from -1 at the near plane to 1 at the far one. The planes
// must differ, and `focal` is the vertical factor, divided by `aspect` for x.
OxSgGlMatrix oxsg_gl_perspective(double focal, double aspect, double near_plane, double far_plane) {
  OxSgGlMatrix p{};
  p.m[0] = static_cast<float>(focal / aspect);
  p.m[5] = static_cast<float>(focal);
  p.m[10] = static_cast<float>((far_plane + near_plane) / (near_plane - far_plane));
  p.m[11] = -1.0f;
  p.m[14] = static_cast<float>(2.0 * far_plane * near_plane / (near_plane - far_plane));
  return p;
}

OxSgGlMatrix oxsg_gl_reversed_perspective(double focal, double aspect, double near_plane,
                                          double far_plane) {
  // Depth a + b / distance: 1 at the near plane, 0 at the far one.
  OxSgGlMatrix p{};
  p.m[0] = static_cast<float>(focal / aspect);
  p.m[5] = static_cast<float>(focal);
  p.m[10] = static_cast<float>(near_plane / (far_plane - near_plane));
  // Makes w the distance in front of the eye, -z, so the division by w yields the b / distance
  // term. With planes at 1 and 10, a is -1/9 and b is 10/9: distance 2 gets depth 4/9.
  p.m[11] = -1.0f;
  p.m[14] = static_cast<float>(near_plane * far_plane / (far_plane - near_plane));
  return p;
}
