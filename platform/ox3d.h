// 3D math library stand-in: points, axis-aligned boxes and affine transformations.
#pragma once

#include "oxplatformexport.h"

#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/// A point in space.
class OXPLATFORM_EXPORT Ox3dPoint {
public:
  Ox3dPoint() = default;
  Ox3dPoint(double x, double y, double z)
      : x_(x)
      , y_(y)
      , z_(z) {}

  double get_x() const { return x_; }
  double get_y() const { return y_; }
  double get_z() const { return z_; }

  bool operator==(const Ox3dPoint& other) const {
    return x_ == other.x_ && y_ == other.y_ && z_ == other.z_;
  }
  bool operator!=(const Ox3dPoint& other) const { return !(*this == other); }

private:
  double x_ = 0.0;
  double y_ = 0.0;
  double z_ = 0.0;
};

/// An affine transformation, stored as the top three rows of a 4x4 matrix (row-major).
class OXPLATFORM_EXPORT Ox3dTransform {
public:
  /// The identity.
  Ox3dTransform() = default;
  /// The general affine transformation with these matrix rows: the top three rows of a 4x4
  /// matrix whose fourth row is 0 0 0 1 (column 3 is the translation). A caller holding a full
  /// 4x4 matrix checks that row itself; a projective matrix has no value of this class.
  explicit Ox3dTransform(const double (&rows)[3][4]);

  static Ox3dTransform translation(double dx, double dy, double dz);
  static Ox3dTransform scaling(double sx, double sy, double sz);
  /// Rotation by the given angle about the axis (ax, ay, az) through the origin, right-handed.
  /// A zero axis gives the identity.
  static Ox3dTransform rotation(double radians, double ax, double ay, double az);

  /// Composition: (a * b) applies b first, then a.
  Ox3dTransform operator*(const Ox3dTransform& rhs) const;
  Ox3dPoint transform_point(const Ox3dPoint& p) const;

  /// Element of row r (0..2) and column c (0..3; column 3 is the translation).
  double get(int r, int c) const { return m_[r * 4 + c]; }

  bool operator==(const Ox3dTransform& other) const;
  bool operator!=(const Ox3dTransform& other) const { return !(*this == other); }

private:
  double m_[12] = {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0};
};

/// An axis-aligned box, or the empty box. An empty box is stored with its minimum at
/// +infinity and its maximum at -infinity, so merging needs no test for emptiness. Infinite
/// coordinates are allowed (a ground plane, a half-line); NaN never is: corners or a
/// transformation that would give a NaN coordinate give the empty box instead, so every box
/// is either that empty box or has min <= max in each axis.
class OXPLATFORM_EXPORT Ox3dBBox {
public:
  /// The empty box.
  Ox3dBBox() = default;
  /// The box with these corners; a corner pair with min above max in some axis, or with a NaN
  /// coordinate, gives the empty box. A point box (min equal to max) is not empty.
  Ox3dBBox(const Ox3dPoint& min, const Ox3dPoint& max);

  Ox3dPoint get_min() const { return Ox3dPoint(lo_[0], lo_[1], lo_[2]); }
  Ox3dPoint get_max() const { return Ox3dPoint(hi_[0], hi_[1], hi_[2]); }

  void clear();
  /// True for the empty box; looks at every axis.
  bool is_empty() const { return !(lo_[0] <= hi_[0] && lo_[1] <= hi_[1] && lo_[2] <= hi_[2]); }

  /// Grows this box to enclose the other one; an empty argument changes nothing. Both boxes
  /// being free of NaN, the per-axis minimum and maximum need no test for emptiness.
  void update_bbox(const Ox3dBBox& other) {
#if defined(__SSE2__)
    // Two coordinates at a time where the six lie in pairs of one kind: minpd (a, b) is
    // a < b ? a : b and maxpd (a, b) is a > b ? a : b, as below.
    _mm_storeu_pd(lo_, _mm_min_pd(_mm_loadu_pd(other.lo_), _mm_loadu_pd(lo_)));
    _mm_storeu_pd(hi_ + 1, _mm_max_pd(_mm_loadu_pd(other.hi_ + 1), _mm_loadu_pd(hi_ + 1)));
    lo_[2] = other.lo_[2] < lo_[2] ? other.lo_[2] : lo_[2];
    hi_[0] = other.hi_[0] > hi_[0] ? other.hi_[0] : hi_[0];
#else
    for (int i = 0; i < 3; ++i) {
      lo_[i] = other.lo_[i] < lo_[i] ? other.lo_[i] : lo_[i];
      hi_[i] = other.hi_[i] > hi_[i] ? other.hi_[i] : hi_[i];
    }
#endif
  }

  /// Replaces the box by the smallest axis-aligned box around its eight transformed corners
  /// (computed per axis from the smaller and larger product of each matrix term, which gives
  /// the corner method's result, up to the sign of a zero). An empty box stays empty. A zero
  /// matrix term contributes nothing, also against an infinite coordinate, so that an infinite
  /// box keeps its extent under the identity. A result with a NaN coordinate (a NaN term, an
  /// infinite translation of an infinite extent) is the empty box.
  Ox3dBBox& apply(const Ox3dTransform& t);

  bool operator==(const Ox3dBBox& other) const;
  bool operator!=(const Ox3dBBox& other) const {
    return !(*this == other);
  }

private:
  double lo_[3] = {kInf, kInf, kInf};
  double hi_[3] = {-kInf, -kInf, -kInf};

  static constexpr double kInf = std::numeric_limits<double>::infinity();
};
