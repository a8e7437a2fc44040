// Tests of the view module's math: inverses, normal matrices, box corners and shader matrices.
#include "oxsgviewmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A transformation's twelve terms, for comparisons within a tolerance.
void expect_near(const Ox3dTransform& a, const Ox3dTransform& b, double tolerance) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(a.get(r, c), b.get(r, c), tolerance) << "row " << r << " column " << c;
    }
  }
}

// The normal matrix applied to a vector (column-major storage).
void apply_normal(const float n[9], const double v[3], double out[3]) {
  for (int r = 0; r < 3; ++r) {
    out[r] = n[r] * v[0] + n[3 + r] * v[1] + n[6 + r] * v[2];
  }
}

double dot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

const Ox3dTransform kGeneral = Ox3dTransform::translation(1.5, -2.0, 0.25) *
                               Ox3dTransform::rotation(0.7, 1.0, 2.0, -0.5) *
                               Ox3dTransform::scaling(2.0, 0.5, -3.0);

} // namespace

TEST(ViewMath, InverseUndoesInvertibleTransformationsAndRefusesSingularOnes) {
  const Ox3dTransform invertible[] = {Ox3dTransform(), Ox3dTransform::translation(3, -4, 5),
                                      Ox3dTransform::rotation(2.0, 0, 1, 1),
                                      Ox3dTransform::scaling(1e-3, 1e3, -1), kGeneral};
  for (const Ox3dTransform& t : invertible) {
    Ox3dTransform inverse;
    ASSERT_TRUE(oxsg_invert(t, inverse));
    expect_near(t * inverse, Ox3dTransform(), 1e-9);
    expect_near(inverse * t, Ox3dTransform(), 1e-9);
  }
  const double inf = std::numeric_limits<double>::infinity();
  const Ox3dTransform singular[] = {Ox3dTransform::scaling(1, 1, 0),
                                    Ox3dTransform::scaling(0, 0, 0) *
                                        Ox3dTransform::translation(1, 2, 3),
                                    Ox3dTransform::scaling(inf, 1, 1)};
  for (const Ox3dTransform& t : singular) {
    Ox3dTransform untouched = Ox3dTransform::translation(7, 7, 7);
    EXPECT_FALSE(oxsg_invert(t, untouched));
    EXPECT_EQ(untouched, Ox3dTransform::translation(7, 7, 7));
  }
}

TEST(ViewMath, PointsVectorsAndCornersAgreeWithThePlatform) {
  const double p[3] = {0.5, -1.0, 2.0};
  double mapped[3];
  oxsg_apply_point(kGeneral, p, mapped);
  const Ox3dPoint expected = kGeneral.transform_point(Ox3dPoint(p[0], p[1], p[2]));
  EXPECT_NEAR(mapped[0], expected.get_x(), 1e-12);
  EXPECT_NEAR(mapped[1], expected.get_y(), 1e-12);
  EXPECT_NEAR(mapped[2], expected.get_z(), 1e-12);
  // A vector is the difference of two points: the translation drops out.
  double vector[3];
  oxsg_apply_vector(kGeneral, p, vector);
  const Ox3dPoint origin = kGeneral.transform_point(Ox3dPoint());
  EXPECT_NEAR(vector[0], expected.get_x() - origin.get_x(), 1e-12);
  EXPECT_NEAR(vector[1], expected.get_y() - origin.get_y(), 1e-12);
  EXPECT_NEAR(vector[2], expected.get_z() - origin.get_z(), 1e-12);
  expect_near(oxsg_linear_part(kGeneral) * Ox3dTransform::translation(p[0], p[1], p[2]),
              Ox3dTransform::translation(vector[0], vector[1], vector[2]) *
                  oxsg_linear_part(kGeneral),
              1e-12);

  const Ox3dBBox box(Ox3dPoint(-1, 2, 3), Ox3dPoint(4, 5, 6));
  double corners[8][3];
  oxsg_box_corners(box, corners);
  Ox3dBBox around;
  for (const auto& c : corners) {
    around.update_bbox(Ox3dBBox(Ox3dPoint(c[0], c[1], c[2]), Ox3dPoint(c[0], c[1], c[2])));
  }
  EXPECT_EQ(around, box);
  EXPECT_EQ(corners[5][0], 4.0); // bit 0: maximum in x
  EXPECT_EQ(corners[5][1], 2.0); // bit 1 clear: minimum in y
  EXPECT_EQ(corners[5][2], 6.0); // bit 2: maximum in z
}

// A direction turned keeps length 1 and ignores the translation; a transformation that leaves
// no direction (zero or not finite) gives the direction back unturned.
TEST(ViewMath, TurnedDirectionsHaveLengthOneOrStayAsTheyWere) {
  const double inf = std::numeric_limits<double>::infinity();
  const double quarter = 1.5707963267948966;
  const struct {
    const char* what;
    Ox3dTransform t;
    Ox3dPoint v;
    Ox3dPoint expected;
  } cases[] = {
      {"a quarter turn about z, moved",
       Ox3dTransform::translation(5, 6, 7) * Ox3dTransform::rotation(quarter, 0, 0, 1),
       Ox3dPoint(1, 0, 0), Ox3dPoint(0, 1, 0)},
      {"stretched", Ox3dTransform::scaling(4, 3, 1), Ox3dPoint(1, 1, 0), Ox3dPoint(0.8, 0.6, 0)},
      {"mirrored", Ox3dTransform::scaling(-2, 1, 1), Ox3dPoint(1, 0, 0), Ox3dPoint(-1, 0, 0)},
      {"flattened onto it", Ox3dTransform::scaling(1, 0, 1), Ox3dPoint(0, 2, 0),
       Ox3dPoint(0, 2, 0)},
      {"beyond the doubles", Ox3dTransform::scaling(inf, 1, 1), Ox3dPoint(1, 0, 0),
       Ox3dPoint(1, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Ox3dPoint turned = oxsg_turn_direction(c.t, c.v);
    EXPECT_NEAR(turned.get_x(), c.expected.get_x(), 1e-12);
    EXPECT_NEAR(turned.get_y(), c.expected.get_y(), 1e-12);
    EXPECT_NEAR(turned.get_z(), c.expected.get_z(), 1e-12);
  }
}

// A surface's normal stays perpendicular to every tangent the transformation carries, also for
// a mirror and for transformations that flatten space onto a plane.
TEST(ViewMath, NormalMatrixKeepsNormalsPerpendicularAlsoWhenSingular) {
  struct Case {
    Ox3dTransform t;
    double normal[3]; // of a surface spanned by the two tangents
    double tangents[2][3];
    double expected[3]; // the carried normal, up to a positive factor
  } cases[] = {
      {Ox3dTransform(), {0, 0, 1}, {{1, 0, 0}, {0, 1, 0}}, {0, 0, 1}},
      {Ox3dTransform::scaling(1, 1, 0), {0, 0, 1}, {{1, 0, 0}, {0, 1, 0}}, {0, 0, 1}},
      {Ox3dTransform::rotation(0.8, 0, 1, 0) * Ox3dTransform::scaling(1, 1, 0),
       {0, 0, 1},
       {{1, 0, 0}, {0, 1, 0}},
       {std::sin(0.8), 0, std::cos(0.8)}},
      // A mirror turns the winding, and the cofactor turns the normal with it.
      {Ox3dTransform::scaling(-1, 1, 1), {0, 0, 1}, {{1, 0, 0}, {0, 1, 0}}, {0, 0, -1}},
      {Ox3dTransform::scaling(1e-30, 1e-30, 1e-30), {1, 0, 0}, {{0, 1, 0}, {0, 0, 1}}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    float n[9];
    oxsg_normal_matrix(c.t, n);
    double carried[3];
    apply_normal(n, c.normal, carried);
    const double length = std::sqrt(dot(carried, carried));
    ASSERT_GT(length, 0.5);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(carried[k] / length, c.expected[k], 1e-6) << "component " << k;
    }
    for (const auto& tangent : c.tangents) {
      double moved[3];
      oxsg_apply_vector(c.t, tangent, moved);
      EXPECT_NEAR(dot(carried, moved), 0.0, 1e-6);
    }
  }
  // For an invertible transformation: the inverse's transpose, up to a factor.
  float n[9];
  oxsg_normal_matrix(kGeneral, n);
  Ox3dTransform inverse;
  ASSERT_TRUE(oxsg_invert(kGeneral, inverse));
  const double factor = n[0] / inverse.get(0, 0);
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      EXPECT_NEAR(n[c * 3 + r], factor * inverse.get(c, r), 1e-6);
    }
  }
  // Everything flattened onto a line: no surface is left, and no normal.
  oxsg_normal_matrix(Ox3dTransform::scaling(1, 0, 0), n);
  for (float x : n) {
    EXPECT_EQ(x, 0.0f);
  }
}

TEST(ViewMath, ShaderMatricesComposeAsTheTransformationsDo) {
  const Ox3dTransform other = Ox3dTransform::rotation(-0.3, 0, 0, 1);
  const OxSgGlMatrix product = oxsg_gl_multiply(oxsg_gl_matrix(kGeneral), oxsg_gl_matrix(other));
  const OxSgGlMatrix expected = oxsg_gl_matrix(kGeneral * other);
  for (int k = 0; k < 16; ++k) {
    EXPECT_NEAR(product.m[k], expected.m[k], 1e-5) << "element " << k;
  }
  // The projection maps the near plane to depth -1 and the far plane to +1.
  const OxSgGlMatrix p = oxsg_gl_perspective(2.0, 1.5, 0.5, 40.0);
  for (const double distance : {0.5, 40.0}) {
    const double clip_z = p.m[10] * -distance + p.m[14];
    const double clip_w = p.m[11] * -distance;
    EXPECT_NEAR(clip_z / clip_w, distance == 0.5 ? -1.0 : 1.0, 1e-5);
  }
  EXPECT_FLOAT_EQ(p.m[0], 2.0f / 1.5f);
  EXPECT_FLOAT_EQ(p.m[5], 2.0f);
  // Reversed depth: the near plane at 1, the far plane at 0, a point between them in between.
  const OxSgGlMatrix r = oxsg_gl_reversed_perspective(2.0, 1.5, 0.5, 40.0);
  for (const double distance : {0.5, 40.0, 4.0}) {
    const double depth = (r.m[10] * -distance + r.m[14]) / (r.m[11] * -distance);
    EXPECT_NEAR(depth,
                distance == 0.5    ? 1.0
                : distance == 40.0 ? 0.0
                                   : 0.5 * (40 - 4) / 39.5 / 4,
                1e-5)
        << distance;
  }
  EXPECT_EQ(r.m[0], p.m[0]);
  EXPECT_EQ(r.m[5], p.m[5]);
}
