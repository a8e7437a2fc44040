// Math of the view module: affine inverses, point and vector maps, box corners, the normal
// matrix and the column-major matrices the shaders take.
#pragma once

#include "oxsgviewinner.h"

#include "ox3d.h"

/// Column-major 4x4 matrix in floats, as the shaders take it.
struct OxSgGlMatrix {
  float m[16];
};

/// The inverse of an affine transformation: false, and `out` untouched, for a singular one or
/// one whose determinant is not finite.
bool oxsg_invert(const Ox3dTransform& t, Ox3dTransform& out);

/// The transformation's linear part: its translation set to zero.
Ox3dTransform oxsg_linear_part(const Ox3dTransform& t);

/// t applied to the point p (translation included).
void oxsg_apply_point(const Ox3dTransform& t, const double p[3], double out[3]);
/// t's linear part applied to the vector v (no translation).
void oxsg_apply_vector(const Ox3dTransform& t, const double v[3], double out[3]);
/// The direction v turned by t's linear part, of length 1; v itself where t leaves no direction
/// (a zero or not finite result). For the lights' axes and the tool's up direction.
VORNOXSGVIEW_INNER Ox3dPoint oxsg_turn_direction(const Ox3dTransform& t, const Ox3dPoint& v);

/// The eight corners of a non-empty box: bit 0 of the index picks the maximum in x, bit 1 in y,
/// bit 2 in z.
void oxsg_box_corners(const Ox3dBBox& box, double corners[8][3]);

/// The matrix that carries the normals of a surface through t, column-major: the cofactor
/// matrix of t's linear part, scaled so that its largest element is 1. For an invertible t it
/// is the inverse's transpose times a positive or negative factor (negative for a mirror, which
/// also turns the faces' winding); a singular t still gives the normals of what stays a surface
/// (scaling(1, 1, 0) keeps the z normals of a surface in the xy plane). All zero for a t that
/// flattens every surface to a line or a point.
void oxsg_normal_matrix(const Ox3dTransform& t, float out[9]);

/// The transformation as a column-major 4x4 matrix (fourth row 0 0 0 1).
OxSgGlMatrix oxsg_gl_matrix(const Ox3dTransform& t);
/// a * b: b applied first.
OxSgGlMatrix oxsg_gl_multiply(const OxSgGlMatrix& a, const OxSgGlMatrix& b);
/// The perspective projection of a camera looking down its -z axis: `focal` is
/// 1 / tan(field of view / 2), `aspect` width / height, the planes at distances near and far.
OxSgGlMatrix oxsg_gl_perspective(double focal, double aspect, double near_plane, double far_plane);
/// The same projection with reversed depth, for clip depths from 0 to 1: the near plane at depth
/// 1, the far plane at 0. A floating-point depth buffer then keeps its precision far away, where
/// the distances between surfaces are large ones, and the near plane can lie close to the eye.
OxSgGlMatrix oxsg_gl_reversed_perspective(double focal, double aspect, double near_plane,
                                          double far_plane);
