// 3D math library stand-in.
#include "ox3d.h"

#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

Ox3dTransform::Ox3dTransform(const double (&rows)[3][4]) {
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 4; ++c) {
      m_[r * 4 + c] = rows[r][c];
    }
  }
}

Ox3dTransform Ox3dTransform::translation(double dx, double dy, double dz) {
  const double rows[3][4] = {{1.0, 0.0, 0.0, dx}, {0.0, 1.0, 0.0, dy}, {0.0, 0.0, 1.0, dz}};
  return Ox3dTransform(rows);
}

Ox3dTransform Ox3dTransform::scaling(double sx, double sy, double sz) {
  const double rows[3][4] = {{sx, 0.0, 0.0, 0.0}, {0.0, sy, 0.0, 0.0}, {0.0, 0.0, sz, 0.0}};
  return Ox3dTransform(rows);
}

Ox3dTransform Ox3dTransform::rotation(double radians, double ax, double ay, double az) {
  Ox3dTransform t;
  const double len = std::sqrt(ax * ax + ay * ay + az * az);
  if (len == 0.0) {
    return t;
  }
  const double x = ax / len;
  const double y = ay / len;
  const double z = az / len;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double k = 1.0 - c;
  t.m_[0] = c + x * x * k;
  t.m_[1] = x * y * k - z * s;
  t.m_[2] = x * z * k + y * s;
  t.m_[4] = y * x * k + z * s;
  t.m_[5] = c + y * y * k;
  t.m_[6] = y * z * k - x * s;
  t.m_[8] = z * x * k - y * s;
  t.m_[9] = z * y * k + x * s;
  t.m_[10] = c + z * z * k;
  return t;
}

Ox3dTransform Ox3dTransform::operator*(const Ox3dTransform& rhs) const {
  Ox3dTransform out;
  for (std::size_t r = 0; r < 3; ++r) {
    const double* a = &m_[r * 4];
    for (std::size_t c = 0; c < 4; ++c) {
      double v = a[0] * rhs.m_[c] + a[1] * rhs.m_[4 + c] + a[2] * rhs.m_[8 + c];
      if (c == 3) {
        v += a[3];
      }
      out.m_[r * 4 + c] = v;
    }
  }
  return out;
}

Ox3dPoint Ox3dTransform::transform_point(const Ox3dPoint& p) const {
  const double x = p.get_x();
  const double y = p.get_y();
  const double z = p.get_z();
  return Ox3dPoint(m_[0] * x + m_[1] * y + m_[2] * z + m_[3],
                   m_[4] * x + m_[5] * y + m_[6] * z + m_[7],
                   m_[8] * x + m_[9] * y + m_[10] * z + m_[11]);
}

bool Ox3dTransform::operator==(const Ox3dTransform& other) const {
  for (int i = 0; i < 12; ++i) {
    if (m_[i] != other.m_[i]) {
      return false;
    }
  }
  return true;
}

Ox3dBBox::Ox3dBBox(const Ox3dPoint& min, const Ox3dPoint& max)
    : lo_{min.get_x(), min.get_y(), min.get_z()}
    , hi_{max.get_x(), max.get_y(), max.get_z()} {
  if (!(lo_[0] <= hi_[0] && lo_[1] <= hi_[1] && lo_[2] <= hi_[2])) {
    clear();
  }
}

void Ox3dBBox::clear() {
  for (int i = 0; i < 3; ++i) {
    lo_[i] = kInf;
    hi_[i] = -kInf;
  }
}

Ox3dBBox& Ox3dBBox::apply(const Ox3dTransform& t) {
  if (is_empty()) {
    return *this;
  }
  // The corners are read into locals first, so that the results can be stored row by row
  // without the compiler having to reload them.
  const double lo_in[3] = {lo_[0], lo_[1], lo_[2]};
  const double hi_in[3] = {hi_[0], hi_[1], hi_[2]};
  if (t.get(0, 0) == 1.0 && t.get(0, 1) == 0.0 && t.get(0, 2) == 0.0 && t.get(1, 0) == 0.0 &&
      t.get(1, 1) == 1.0 && t.get(1, 2) == 0.0 && t.get(2, 0) == 0.0 && t.get(2, 1) == 0.0 &&
      t.get(2, 2) == 1.0) {
    // A translation, the most common placement: each row has the one term 1 times the
    // coordinate, which the sum below starts from 0.0 as well (turning -0 into +0 alike).
    for (int r = 0; r < 3; ++r) {
      lo_[r] = (0.0 + lo_in[r]) + t.get(r, 3);
      hi_[r] = (0.0 + hi_in[r]) + t.get(r, 3);
    }
    if (is_empty()) {
      clear();
    }
    return *this;
  }
  // Each corner's coordinate is a sum of one term per axis; the extreme corners pick the
  // smaller or larger term of each axis independently. Summing in the corner method's order
  // keeps the rounding identical. A zero term is left out: it adds nothing to a finite sum, and
  // 0 times an infinite coordinate would make the whole sum NaN (the product is computed all the
  // same and then not used).
#if defined(__SSE2__)
  // Rows 0 and 1 side by side in the two lanes of a register, row 2 in a lane of its own: each
  // lane does the scalar steps, in the same order. A left-out term is the same as adding +0:
  // the sums start at +0 and can never become -0 (x + y is -0 only when both are), so adding
  // +0 changes none of them, infinities and NaN included; the selection then needs no branch.
  const __m128d zero = _mm_setzero_pd();
  __m128d mn01 = zero;
  __m128d mx01 = zero;
  __m128d mn2 = zero;
  __m128d mx2 = zero;
  for (int c = 0; c < 3; ++c) {
    const __m128d m01 = _mm_set_pd(t.get(1, c), t.get(0, c));
    const __m128d m2 = _mm_set_sd(t.get(2, c));
    const __m128d lo = _mm_set1_pd(lo_in[c]);
    const __m128d hi = _mm_set1_pd(hi_in[c]);
    const __m128d a01 = _mm_mul_pd(m01, lo);
    const __m128d b01 = _mm_mul_pd(m01, hi);
    const __m128d a2 = _mm_mul_sd(m2, lo);
    const __m128d b2 = _mm_mul_sd(m2, hi);
    const __m128d skip01 = _mm_cmpeq_pd(m01, zero);
    const __m128d skip2 = _mm_cmpeq_sd(m2, zero);
    // minpd (a, b) is a < b ? a : b, and maxpd (b, a) is a < b ? b : a, NaN and signed zeros
    // alike.
    mn01 = _mm_add_pd(mn01, _mm_andnot_pd(skip01, _mm_min_pd(a01, b01)));
    mx01 = _mm_add_pd(mx01, _mm_andnot_pd(skip01, _mm_max_pd(b01, a01)));
    mn2 = _mm_add_sd(mn2, _mm_andnot_pd(skip2, _mm_min_sd(a2, b2)));
    mx2 = _mm_add_sd(mx2, _mm_andnot_pd(skip2, _mm_max_sd(b2, a2)));
  }
  const __m128d shift01 = _mm_set_pd(t.get(1, 3), t.get(0, 3));
  const __m128d shift2 = _mm_set_sd(t.get(2, 3));
  _mm_storeu_pd(lo_, _mm_add_pd(mn01, shift01));
  _mm_storeu_pd(hi_, _mm_add_pd(mx01, shift01));
  lo_[2] = _mm_cvtsd_f64(_mm_add_sd(mn2, shift2));
  hi_[2] = _mm_cvtsd_f64(_mm_add_sd(mx2, shift2));
#else
  for (int r = 0; r < 3; ++r) {
    double mn = 0.0;
    double mx = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double m = t.get(r, c);
      const double a = m * lo_in[c];
      const double b = m * hi_in[c];
      const double smaller = a < b ? a : b;
      const double larger = a < b ? b : a;
      mn = m == 0.0 ? mn : mn + smaller;
      mx = m == 0.0 ? mx : mx + larger;
    }
    lo_[r] = mn + t.get(r, 3);
    hi_[r] = mx + t.get(r, 3);
  }
#endif
  if (is_empty()) {
    clear(); // a NaN coordinate: no box at all rather than a box that merges into a wrong one
  }
  return *this;
}

bool Ox3dBBox::operator==(const Ox3dBBox& other) const {
  if (is_empty() || other.is_empty()) {
    return is_empty() == other.is_empty();
  }
  for (int i = 0; i < 3; ++i) {
    if (lo_[i] != other.lo_[i] || hi_[i] != other.hi_[i]) {
      return false;
    }
  }
  return true;
}
