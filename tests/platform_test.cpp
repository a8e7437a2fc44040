// Tests of the platform stand-ins: boxes, transformations, reference counting, strings,
// colors, materials, texture attributes and the journal.
#include "ox3d.h"
#include "oxbase.h"
#include "oxda.h"
#include "oxgc.h"
#include "oxge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Puts each type through small cases whose answers are written out by hand or reached by a second
// route, such as corner_reference, which rebuilds a transformed box from its eight corners.
// Results known exactly are compared with ==, and many that involve sines and cosines go through
// expect_point_near. Transforms, infinite boxes and material changes are kept as tables, so a new
// row is picked up by the existing loop. Object lifetimes are observed through a counter that the
// test owns and the destructor increments. The tests share constants and helpers but no changing
// state, so their order does not matter.
const double kPi = 3.14159265358979323846;

// The tolerance is absolute. It suits the small coordinates used here; near 1e6 neighbouring
// doubles already lie about 1e-10 apart, so only equal values would pass.
void expect_point_near(const Ox3dPoint& actual, double x, double y, double z) {
  EXPECT_NEAR(actual.get_x(), x, 1e-12);
  EXPECT_NEAR(actual.get_y(), y, 1e-12);
  EXPECT_NEAR(actual.get_z(), z, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Ox3dBBox

TEST(Ox3dBBox, DefaultIsEmptyAndClearEmpties) {
  Ox3dBBox box;
  EXPECT_TRUE(box.is_empty());
  Ox3dBBox full(Ox3dPoint(-1, -2, -3), Ox3dPoint(1, 2, 3));
  EXPECT_FALSE(full.is_empty());
  full.clear();
  EXPECT_TRUE(full.is_empty());
  // A cleared box equals a default one, so the corners it held before must not take part in the
  // comparison.
  EXPECT_EQ(full, Ox3dBBox());
}

TEST(Ox3dBBox, PointBoxIsNotEmpty) {
  const Ox3dPoint p(4, -5, 6);
  // Equal corners make a valid box: it has no extent on any axis but still holds one point.
  // Emptiness needs min above max, or a NaN, on some axis, as EmptinessLooksAtEveryAxis checks.
  const Ox3dBBox box(p, p);
  EXPECT_FALSE(box.is_empty());
  EXPECT_EQ(box.get_min(), p);
  EXPECT_EQ(box.get_max(), p);
}

TEST(Ox3dBBox, CornersAreKept) {
  const Ox3dBBox box(Ox3dPoint(-1, 0.5, 2), Ox3dPoint(3, 0.75, 8));
  EXPECT_EQ(box.get_min(), Ox3dPoint(-1, 0.5, 2));
  EXPECT_EQ(box.get_max(), Ox3dPoint(3, 0.75, 8));
}

TEST(Ox3dBBox, UpdateIntoEmptyCopiesTheArgument) {
  const Ox3dBBox other(Ox3dPoint(1, 2, 3), Ox3dPoint(4, 5, 6));
  Ox3dBBox box;
  // The corners have to be taken over as they are. Merging with zeros left in an empty box would
  // pull the minimum from (1, 2, 3) to the origin.
  box.update_bbox(other);
  EXPECT_FALSE(box.is_empty());
  EXPECT_EQ(box.get_min(), other.get_min());
  EXPECT_EQ(box.get_max(), other.get_max());
}

TEST(Ox3dBBox, UpdateWithEmptyArgumentChangesNothing) {
  Ox3dBBox box(Ox3dPoint(1, 2, 3), Ox3dPoint(4, 5, 6));
  box.update_bbox(Ox3dBBox());
  EXPECT_EQ(box.get_min(), Ox3dPoint(1, 2, 3));
  EXPECT_EQ(box.get_max(), Ox3dPoint(4, 5, 6));

  Ox3dBBox empty;
  empty.update_bbox(Ox3dBBox());
  EXPECT_TRUE(empty.is_empty());
}

TEST(Ox3dBBox, UpdateEnclosesBothPerAxis) {
  Ox3dBBox box(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 1));
  // Neither box contains the other. In x the minimum moves to -2 and the maximum stays 1; in y the
  // minimum stays 0 and the maximum moves to 3; z does not change.
  box.update_bbox(Ox3dBBox(Ox3dPoint(-2, 0.5, 0.25), Ox3dPoint(0.5, 3, 0.75)));
  EXPECT_EQ(box.get_min(), Ox3dPoint(-2, 0, 0));
  EXPECT_EQ(box.get_max(), Ox3dPoint(1, 3, 1));
}

TEST(Ox3dBBox, UpdateWithPointBoxInsideChangesNothing) {
  Ox3dBBox box(Ox3dPoint(0, 0, 0), Ox3dPoint(2, 2, 2));
  box.update_bbox(Ox3dBBox(Ox3dPoint(1, 1, 1), Ox3dPoint(1, 1, 1)));
  EXPECT_EQ(box.get_min(), Ox3dPoint(0, 0, 0));
  EXPECT_EQ(box.get_max(), Ox3dPoint(2, 2, 2));
}

TEST(Ox3dBBox, Equality) {
  const Ox3dBBox a(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 2, 3));
  Ox3dBBox cleared(Ox3dPoint(5, 5, 5), Ox3dPoint(6, 6, 6));
  cleared.clear();

  EXPECT_TRUE(Ox3dBBox() == Ox3dBBox());
  EXPECT_TRUE(Ox3dBBox() == cleared);
  EXPECT_FALSE(Ox3dBBox() != cleared);
  // An empty and a non-empty box differ whichever of them stands on the left.
  EXPECT_FALSE(a == Ox3dBBox());
  EXPECT_FALSE(Ox3dBBox() == a);
  EXPECT_TRUE(a != Ox3dBBox());
  EXPECT_TRUE(a == Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 2, 3)));

  // A box differing in any one of its six coordinates is a different box.
  const Ox3dBBox different[] = {
      Ox3dBBox(Ox3dPoint(-1, 0, 0), Ox3dPoint(1, 2, 3)),
      Ox3dBBox(Ox3dPoint(0, -1, 0), Ox3dPoint(1, 2, 3)),
      Ox3dBBox(Ox3dPoint(0, 0, -1), Ox3dPoint(1, 2, 3)),
      Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(9, 2, 3)),
      Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 9, 3)),
      Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 2, 9)),
  };
  for (const Ox3dBBox& d : different) {
    EXPECT_FALSE(a == d);
    EXPECT_TRUE(a != d);
  }
}

TEST(Ox3dBBox, ApplyKeepsEmptyBoxEmpty) {
  Ox3dBBox box;
  // The negative factor matters. If emptiness were held as inverted corners, say 1 and -1,
  // multiplying them by -2 would give -2 and 2, which looks like a valid range. An empty box
  // therefore must not go through the ordinary arithmetic.
  box.apply(Ox3dTransform::translation(1, 2, 3) * Ox3dTransform::scaling(-2, 3, 4));
  EXPECT_TRUE(box.is_empty());
}

TEST(Ox3dBBox, ApplyReturnsTheBoxItself) {
  Ox3dBBox box(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 1));
  // The returned reference must be the box itself and not a copy, so that chained calls keep
  // changing the same object.
  Ox3dBBox& result = box.apply(Ox3dTransform::translation(1, 0, 0));
  EXPECT_EQ(&result, &box);
}

// The smallest axis-aligned box around the eight transformed corners, from transform_point.
Ox3dBBox corner_reference(const Ox3dBBox& box, const Ox3dTransform& t) {
  const Ox3dPoint lo = box.get_min();
  const Ox3dPoint hi = box.get_max();
  double mn[3] = {0, 0, 0};
  double mx[3] = {0, 0, 0};
  // The three low bits of corner choose the high or low value for x, y and z. Corner 5, binary
  // 101, takes high x, low y and high z.
  for (int corner = 0; corner < 8; ++corner) {
    const Ox3dPoint p((corner & 1) ? hi.get_x() : lo.get_x(),
                      (corner & 2) ? hi.get_y() : lo.get_y(),
                      (corner & 4) ? hi.get_z() : lo.get_z());
    const Ox3dPoint q = t.transform_point(p);
    const double v[3] = {q.get_x(), q.get_y(), q.get_z()};
    for (int i = 0; i < 3; ++i) {
      // Corner 0 sets both bounds, so the initial zeros never enter the result. Without this, a
      // box lying wholly on one side of the origin would be stretched to reach it.
      mn[i] = corner == 0 ? v[i] : std::min(mn[i], v[i]);
      mx[i] = corner == 0 ? v[i] : std::max(mx[i], v[i]);
    }
  }
  return Ox3dBBox(Ox3dPoint(mn[0], mn[1], mn[2]), Ox3dPoint(mx[0], mx[1], mx[2]));
}

struct NamedTransform {
  // Passed to SCOPED_TRACE, so that a failing row is named in the test output.
  const char* name;
  Ox3dTransform transform;
};

std::vector<NamedTransform> transform_table() {
  const Ox3dTransform rot_x = Ox3dTransform::rotation(0.7, 1, 0, 0);
  const Ox3dTransform rot_y = Ox3dTransform::rotation(-1.1, 0, 1, 0);
  const Ox3dTransform rot_z = Ox3dTransform::rotation(kPi / 6, 0, 0, 1);
  const Ox3dTransform oblique = Ox3dTransform::rotation(2.3, 1, -2, 0.5);
  // The rows cover the ways a linear term can act on a range: a negative factor swaps the roles of
  // min and max, a zero factor collapses an axis, and a rotation mixes axes. Products appear in
  // both orders because composition is not commutative.
  return {
      {"identity", Ox3dTransform()},
      {"translation", Ox3dTransform::translation(3.25, -7.5, 0.1)},
      {"translation negative", Ox3dTransform::translation(-100, -0.3, -1e6)},
      {"scaling non-uniform", Ox3dTransform::scaling(2, 0.5, 3)},
      {"scaling negative x", Ox3dTransform::scaling(-1, 1, 1)},
      {"scaling negative all", Ox3dTransform::scaling(-2, -0.25, -3)},
      {"scaling zero y", Ox3dTransform::scaling(1, 0, 1)},
      {"rotation x", rot_x},
      {"rotation y", rot_y},
      {"rotation z", rot_z},
      {"rotation z 90", Ox3dTransform::rotation(kPi / 2, 0, 0, 1)},
      {"rotation oblique", oblique},
      {"translate after rotate", Ox3dTransform::translation(1, 2, 3) * oblique},
      {"rotate after translate", oblique * Ox3dTransform::translation(1, 2, 3)},
      {"rotate scale translate",
       rot_x * Ox3dTransform::scaling(-1.5, 2, 0.3) * Ox3dTransform::translation(-4, 0.5, 9)},
      {"three rotations and negative scale",
       rot_z * rot_y * rot_x * Ox3dTransform::scaling(1, -1, 2)},
  };
}

TEST(Ox3dBBox, ApplyEqualsBoxAroundTransformedCorners) {
  // The fourth box is a single point and the fifth is flat in y. Both must stay non-empty under
  // every transform, including the scaling that sets y to zero.
  const Ox3dBBox boxes[] = {
      Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 1)),
      Ox3dBBox(Ox3dPoint(-1, -2, -3), Ox3dPoint(4, 5, 6)),
      Ox3dBBox(Ox3dPoint(-7.3, 0.1, -0.2), Ox3dPoint(-1.9, 0.3, 11.7)),
      Ox3dBBox(Ox3dPoint(2, -3, 5), Ox3dPoint(2, -3, 5)),
      Ox3dBBox(Ox3dPoint(-1, 0, -1), Ox3dPoint(1, 0, 1)),
  };
  for (const NamedTransform& row : transform_table()) {
    SCOPED_TRACE(row.name);
    for (const Ox3dBBox& box : boxes) {
      const Ox3dBBox expected = corner_reference(box, row.transform);
      // apply changes the box in place, so each combination works on a fresh copy.
      Ox3dBBox actual = box;
      actual.apply(row.transform);
      EXPECT_FALSE(actual.is_empty());
      // Compared with == and not with the 1e-12 tolerance, even for rotations. Reordering the sums
      // in apply or in transform_point can change the last bits and fail here although the
      // geometry is still right.
      EXPECT_TRUE(actual == expected);
      EXPECT_EQ(actual.get_min(), expected.get_min());
      EXPECT_EQ(actual.get_max(), expected.get_max());
    }
  }
}

TEST(Ox3dBBox, ApplyKnownValues) {
  Ox3dBBox box(Ox3dPoint(1, 2, 3), Ox3dPoint(2, 4, 6));
  // The x range 1 to 2 is mirrored to -1 and -2, so the two ends must be put back in order; the y
  // range 2 to 4 simply becomes 4 to 8.
  box.apply(Ox3dTransform::scaling(-1, 2, 1));
  EXPECT_EQ(box.get_min(), Ox3dPoint(-2, 4, 3));
  EXPECT_EQ(box.get_max(), Ox3dPoint(-1, 8, 6));

  // A quarter turn about z swaps the x and y extents (one of them mirrored).
  Ox3dBBox turned(Ox3dPoint(1, 2, 3), Ox3dPoint(2, 4, 6));
  // The turn sends (x, y) to (-y, x): y from 2 to 4 becomes x from -4 to -2, and x from 1 to 2
  // becomes y. The cosine of kPi / 2 is not exactly zero in doubles, hence the tolerance below.
  turned.apply(Ox3dTransform::rotation(kPi / 2, 0, 0, 1));
  expect_point_near(turned.get_min(), -4, 1, 3);
  expect_point_near(turned.get_max(), -2, 2, 6);
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

/// Same corners, infinities included (a tolerance cannot compare them); both empty also counts.
::testing::AssertionResult same_corners(const Ox3dBBox& actual, const Ox3dBBox& expected) {
  // Emptiness is settled before any corner is read, so the coordinates of an empty box are never
  // compared.
  if (actual.is_empty() || expected.is_empty()) {
    if (actual.is_empty() == expected.is_empty()) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << (actual.is_empty() ? "empty" : "not empty");
  }
  const Ox3dPoint a[2] = {actual.get_min(), actual.get_max()};
  const Ox3dPoint e[2] = {expected.get_min(), expected.get_max()};
  // The equality test is needed for infinities: infinity minus infinity is NaN, and NaN <= 1e-12
  // is false. A finite value against an infinite one differs by infinity and fails, and a NaN on
  // either side fails both tests.
  auto close = [](double x, double y) { return x == y || std::fabs(x - y) <= 1e-12; };
  for (int i = 0; i < 2; ++i) {
    if (!close(a[i].get_x(), e[i].get_x()) || !close(a[i].get_y(), e[i].get_y()) ||
        !close(a[i].get_z(), e[i].get_z())) {
      return ::testing::AssertionFailure()
             << (i == 0 ? "min" : "max") << " is (" << a[i].get_x() << ", " << a[i].get_y() << ", "
             << a[i].get_z() << "), expected (" << e[i].get_x() << ", " << e[i].get_y() << ", "
             << e[i].get_z() << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Ox3dBBox, EmptinessLooksAtEveryAxis) {
  // Corner pairs inverted, or NaN, in one axis only give the empty box, whichever axis it is.
  for (int axis = 0; axis < 3; ++axis) {
    for (const double bad : {-1.0, kNaN}) {
      SCOPED_TRACE(axis);
      double lo[3] = {0, 0, 0};
      // -1.0 only marks the inverted case, where the minimum becomes 2 against a maximum of 1. NaN
      // compares unequal to -1.0 and so takes the other branch.
      lo[axis] = bad == -1.0 ? 2.0 : kNaN;
      const Ox3dBBox b(Ox3dPoint(lo[0], lo[1], lo[2]), Ox3dPoint(1, 1, 1));
      EXPECT_TRUE(b.is_empty());
      Ox3dBBox merged(Ox3dPoint(5, 5, 5), Ox3dPoint(6, 6, 6));
      // A box with one bad axis must be skipped as a whole; merging its two good axes would pull
      // the minimum from 5 down to 0 there.
      merged.update_bbox(b);
      EXPECT_TRUE(merged == Ox3dBBox(Ox3dPoint(5, 5, 5), Ox3dPoint(6, 6, 6)));
    }
  }
}

TEST(Ox3dBBox, ApplyToInfiniteBoxes) {
  // In IEEE arithmetic zero times infinity is NaN, and even the identity has zero terms. The y row
  // applied to this plane reads 0 * inf + 1 * 0 + 0 * inf and must give 0, so a zero term has to
  // contribute nothing.
  const Ox3dBBox plane(Ox3dPoint(-kInf, 0, -kInf), Ox3dPoint(kInf, 0, kInf)); // ground plane
  const Ox3dBBox half_line(Ox3dPoint(0, 0, 0), Ox3dPoint(kInf, 0, 0));
  const Ox3dBBox everything(Ox3dPoint(-kInf, -kInf, -kInf), Ox3dPoint(kInf, kInf, kInf));
  const Ox3dBBox cube(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 1));
  struct Case {
    const char* name;
    Ox3dBBox box;
    Ox3dTransform transform;
    Ox3dBBox expected;
  };
  // Expected boxes are written out because corner_reference cannot supply them: a rotation can add
  // infinity and minus infinity at a single corner, which is NaN, while the lowest and highest
  // values of each term still add up to a proper range. An infinite translation is different:
  // added to the plane's own minus infinity in x it leaves NaN, so the row expects an empty box.
  const Case cases[] = {
      {"plane, identity", plane, Ox3dTransform(), plane},
      {"plane, translation", plane, Ox3dTransform::translation(1, 2, 3),
       Ox3dBBox(Ox3dPoint(-kInf, 2, -kInf), Ox3dPoint(kInf, 2, kInf))},
      {"plane, negative scaling", plane, Ox3dTransform::scaling(-2, 3, 0.5), plane},
      {"plane, rotation in the plane", plane, Ox3dTransform::rotation(0.5, 0, 1, 0), plane},
      {"plane, rotation out of the plane", plane, Ox3dTransform::rotation(0.5, 1, 0, 0),
       Ox3dBBox(Ox3dPoint(-kInf, -kInf, -kInf), Ox3dPoint(kInf, kInf, kInf))},
      {"plane, flattened", plane, Ox3dTransform::scaling(0, 1, 1),
       Ox3dBBox(Ox3dPoint(0, 0, -kInf), Ox3dPoint(0, 0, kInf))},
      {"half-line, identity", half_line, Ox3dTransform(), half_line},
      {"half-line, translation", half_line, Ox3dTransform::translation(1, 0, 0),
       Ox3dBBox(Ox3dPoint(1, 0, 0), Ox3dPoint(kInf, 0, 0))},
      {"half-line, mirrored", half_line, Ox3dTransform::scaling(-2, 1, 1),
       Ox3dBBox(Ox3dPoint(-kInf, 0, 0), Ox3dPoint(0, 0, 0))},
      {"half-line, quarter turn", half_line, Ox3dTransform::rotation(std::atan(1.0), 0, 0, 1),
       Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(kInf, kInf, 0))},
      {"everything, rotation", everything, Ox3dTransform::rotation(2.0, 1, 2, 3), everything},
      // No box has a NaN coordinate: such a result is the empty box.
      {"plane, infinite translation", plane, Ox3dTransform::translation(kInf, 0, 0), Ox3dBBox()},
      {"cube, NaN translation", cube, Ox3dTransform::translation(kNaN, 0, 0), Ox3dBBox()},
      {"cube, NaN term", cube, Ox3dTransform::scaling(1, kNaN, 1), Ox3dBBox()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ox3dBBox actual = c.box;
    actual.apply(c.transform);
    EXPECT_TRUE(same_corners(actual, c.expected));
    // What apply gives merges as a box: into the empty box it is itself, an empty one changes
    // nothing.
    Ox3dBBox merged;
    merged.update_bbox(actual);
    EXPECT_TRUE(same_corners(merged, c.expected));
    // Merging an empty result must leave the cube as it was. A NaN corner that passed for a valid
    // box could spoil the minimum and maximum.
    Ox3dBBox around = cube;
    around.update_bbox(actual);
    if (c.expected.is_empty()) {
      EXPECT_TRUE(same_corners(around, cube));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Ox3dTransform

TEST(Ox3dTransform, DefaultIsIdentity) {
  const Ox3dPoint p(1.5, -2.5, 3.25);
  EXPECT_EQ(Ox3dTransform().transform_point(p), p);
  // Equality looks at the resulting terms and not at how a transform was made, so a unit scaling
  // and a zero translation both equal the identity.
  EXPECT_TRUE(Ox3dTransform() == Ox3dTransform::scaling(1, 1, 1));
  EXPECT_TRUE(Ox3dTransform() == Ox3dTransform::translation(0, 0, 0));
  EXPECT_TRUE(Ox3dTransform() != Ox3dTransform::translation(0, 0, 1));
}

TEST(Ox3dTransform, TranslationAndScalingOfAPoint) {
  EXPECT_EQ(Ox3dTransform::translation(1, -2, 3).transform_point(Ox3dPoint(10, 20, 30)),
            Ox3dPoint(11, 18, 33));
  EXPECT_EQ(Ox3dTransform::scaling(2, -3, 0.5).transform_point(Ox3dPoint(10, 20, 30)),
            Ox3dPoint(20, -60, 15));
}

TEST(Ox3dTransform, RotationIsRightHanded) {
  const double quarter = kPi / 2;
  // Angles are in radians. A positive quarter turn carries x to y about z, y to z about x, and z
  // to x about y; a left-handed rotation would give the opposite sign in each check.
  expect_point_near(Ox3dTransform::rotation(quarter, 0, 0, 1).transform_point(Ox3dPoint(1, 0, 0)),
                    0, 1, 0);
  expect_point_near(Ox3dTransform::rotation(quarter, 1, 0, 0).transform_point(Ox3dPoint(0, 1, 0)),
                    0, 0, 1);
  expect_point_near(Ox3dTransform::rotation(quarter, 0, 1, 0).transform_point(Ox3dPoint(0, 0, 1)),
                    1, 0, 0);
  expect_point_near(Ox3dTransform::rotation(-quarter, 0, 0, 1).transform_point(Ox3dPoint(1, 0, 0)),
                    0, -1, 0);
}

TEST(Ox3dTransform, RotationAxisLengthDoesNotMatter) {
  // A third of a turn about the diagonal cycles the axes: x to y, y to z.
  const Ox3dTransform r = Ox3dTransform::rotation(2 * kPi / 3, 5, 5, 5);
  // The axis (5, 5, 5) is about 8.66 long. If it were used without being brought to unit length,
  // the result would be stretched as well as turned.
  expect_point_near(r.transform_point(Ox3dPoint(1, 0, 0)), 0, 1, 0);
  expect_point_near(r.transform_point(Ox3dPoint(0, 1, 0)), 0, 0, 1);
  // A point on the axis stays where it is.
  expect_point_near(r.transform_point(Ox3dPoint(2, 2, 2)), 2, 2, 2);
}

TEST(Ox3dTransform, CompositionAppliesRightOperandFirst) {
  const Ox3dTransform move = Ox3dTransform::translation(1, 0, 0);
  const Ox3dTransform grow = Ox3dTransform::scaling(2, 2, 2);
  // The operand order shows in x alone: growing first gives 1 * 2 + 1 = 3, moving first gives (1 +
  // 1) * 2 = 4.
  EXPECT_EQ((move * grow).transform_point(Ox3dPoint(1, 1, 1)), Ox3dPoint(3, 2, 2));
  EXPECT_EQ((grow * move).transform_point(Ox3dPoint(1, 1, 1)), Ox3dPoint(4, 2, 2));

  const Ox3dTransform turn = Ox3dTransform::rotation(kPi / 2, 0, 0, 1);
  // Turning first takes (1, 0, 0) to (0, 1, 0), and the move then gives (1, 1, 0). Moving first
  // gives (2, 0, 0), which turns to (0, 2, 0).
  expect_point_near((move * turn).transform_point(Ox3dPoint(1, 0, 0)), 1, 1, 0);
  expect_point_near((turn * move).transform_point(Ox3dPoint(1, 0, 0)), 0, 2, 0);
}

TEST(Ox3dTransform, CompositionMatchesSuccessiveApplication) {
  const Ox3dTransform a =
      Ox3dTransform::rotation(0.4, 1, 2, 3) * Ox3dTransform::translation(0.5, -1, 2);
  const Ox3dTransform b = Ox3dTransform::scaling(-1, 2, 3) * Ox3dTransform::rotation(-1.3, 0, 1, 1);
  const Ox3dPoint points[] = {Ox3dPoint(0, 0, 0), Ox3dPoint(1, -2, 3), Ox3dPoint(-4, 5, 0.5)};
  for (const Ox3dPoint& p : points) {
    const Ox3dPoint step = a.transform_point(b.transform_point(p));
    // Multiplying the transforms first rounds differently from applying them one after the other,
    // so the two routes agree only within a tolerance.
    expect_point_near((a * b).transform_point(p), step.get_x(), step.get_y(), step.get_z());
  }
}

TEST(Ox3dTransform, GeneralAffineConstructorTakesTheRowsAsGiven) {
  // All twelve values differ, so an exchange of rows and columns or a shifted index would be
  // noticed.
  const double rows[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  const Ox3dTransform t(rows);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(t.get(r, c), rows[r][c]) << r << "," << c;
    }
  }
  // The fourth column is the translation: the rows give 1 - 3 + 4 = 2, 5 - 7 + 8 = 6 and 9 - 11 +
  // 12 = 10.
  EXPECT_EQ(t.transform_point(Ox3dPoint(1, 0, -1)), Ox3dPoint(2, 6, 10));

  const Ox3dTransform made =
      Ox3dTransform::rotation(0.3, 1, 1, 0) * Ox3dTransform::translation(1, 2, 3);
  double copy[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      copy[r][c] = made.get(r, c);
    }
  }
  // The twelve values read through get are enough to rebuild an equal transform.
  EXPECT_EQ(Ox3dTransform(copy), made);
}

// ---------------------------------------------------------------------------------------------
// OxRCObj

class CountedObject : public OxRCObj {
public:
  explicit CountedObject(int* destroyed)
      : destroyed_(destroyed) {}
  ~CountedObject() override { ++*destroyed_; }

private:
  // Points to a counter owned by the test, which has to outlive the object because the destructor
  // writes to it.
  int* destroyed_;
};

TEST(OxRCObj, CountsReferencesAndNeverDestroysItself) {
  int destroyed = 0;
  CountedObject* object = new CountedObject(&destroyed);
  // The pointer is to const, so this also requires that references can be taken and dropped on a
  // const object.
  const OxRCObj* base = object;
  EXPECT_EQ(base->n_refs(), 0);
  base->add_ref();
  base->add_ref();
  EXPECT_EQ(base->n_refs(), 2);
  base->remove_ref();
  EXPECT_EQ(base->n_refs(), 1);
  base->remove_ref();
  // Reaching 0 reports that no holder is left but does not delete the object, so reading the count
  // here is still valid.
  EXPECT_EQ(base->n_refs(), 0);
  EXPECT_EQ(destroyed, 0);
  // The holder that saw 0 destroys it, through the base.
  delete base;
  EXPECT_EQ(destroyed, 1);
}

TEST(OxRCObj, CopyStartsWithoutReferences) {
  OxRCObj original;
  original.add_ref();
  const OxRCObj copy(original);
  // The count belongs to an object's holders and not to its value. A copied count of 1 would stand
  // for a holder that the new object does not have.
  EXPECT_EQ(copy.n_refs(), 0);
  EXPECT_EQ(original.n_refs(), 1);

  OxRCObj assigned;
  assigned.add_ref();
  assigned.add_ref();
  assigned = original;
  // Assignment keeps the target's own two references; taking over the source's count of 1 would
  // let the object be destroyed while one holder remains.
  EXPECT_EQ(assigned.n_refs(), 2);
}

// ---------------------------------------------------------------------------------------------
// OxDaGlTextureAttrib and OxGeObject

class CountedTextureAttrib : public OxDaGlTextureAttrib {
public:
  explicit CountedTextureAttrib(int* destroyed)
      : destroyed_(destroyed) {}
  ~CountedTextureAttrib() override { ++*destroyed_; }

private:
  int* destroyed_;
};

TEST(OxDaGlTextureAttrib, ReferenceCountedThroughABaseNotAtOffsetZero) {
  int destroyed = 0;
  CountedTextureAttrib* attrib = new CountedTextureAttrib(&destroyed);
  const OxRCObj* rc = static_cast<const OxRCObj*>(attrib);
  // Both sides are cast to void pointers so that raw addresses are compared. Comparing the typed
  // pointers would convert attrib to its base first, and the two would come out equal.
  EXPECT_NE(static_cast<const void*>(rc), static_cast<const void*>(attrib));

  rc->add_ref();
  rc->add_ref();
  EXPECT_EQ(attrib->n_refs(), 2);
  rc->remove_ref();
  // The derived pointer and the base pointer must see one shared count, whichever of them is used
  // to change or read it.
  EXPECT_EQ(attrib->n_refs(), 1);
  EXPECT_EQ(rc->n_refs(), 1);
  rc->remove_ref();
  EXPECT_EQ(rc->n_refs(), 0);
  EXPECT_EQ(destroyed, 0);
  // Destruction through the second base must reach the most derived destructor and release
  // the object's real address (the sanitizer build checks the latter).
  delete rc;
  EXPECT_EQ(destroyed, 1);
}

TEST(OxGeObject, ReferenceCountedBaseFirstAndBoxEmpty) {
  OxGeObject object;
  // Here the counted base shares the object's own address, the opposite of the texture attribute
  // above.
  EXPECT_EQ(static_cast<const void*>(static_cast<const OxRCObj*>(&object)),
            static_cast<const void*>(&object));
  EXPECT_TRUE(object.bbox_.is_empty());
  EXPECT_EQ(object.n_refs(), 0);
}

// ---------------------------------------------------------------------------------------------
// OxString

TEST(OxString, Construction) {
  EXPECT_STREQ(OxString().c_str(), "");
  EXPECT_STREQ(OxString("texture").c_str(), "texture");
  // A null pointer is accepted and gives the empty text. EXPECT_STREQ tells a null pointer from an
  // empty string, so c_str must return a real, terminated string here.
  const char* none = nullptr;
  const OxString from_null(none);
  EXPECT_STREQ(from_null.c_str(), "");
  EXPECT_TRUE(from_null == OxString());
}

TEST(OxString, Equality) {
  EXPECT_TRUE(OxString("abc") == OxString("abc"));
  EXPECT_FALSE(OxString("abc") != OxString("abc"));
  // The unequal pairs differ in the last letter, in length where one text begins the other, and in
  // letter case.
  EXPECT_FALSE(OxString("abc") == OxString("abd"));
  EXPECT_FALSE(OxString("abc") == OxString("ab"));
  EXPECT_FALSE(OxString("") == OxString("a"));
  EXPECT_TRUE(OxString("abc") != OxString("ABC"));
  EXPECT_TRUE(OxString() == OxString(""));
}

TEST(OxString, CopiesAreIndependent) {
  const std::string long_text(100, 'x');
  OxString original(long_text.c_str());
  OxString copy(original);
  EXPECT_TRUE(copy == original);
  // The two pointers must differ right after the copy, before either string changes, so text
  // shared until the first write would fail here.
  EXPECT_NE(copy.c_str(), original.c_str());

  copy = OxString("other");
  EXPECT_STREQ(original.c_str(), long_text.c_str());
  EXPECT_STREQ(copy.c_str(), "other");

  OxString assigned;
  assigned = original;
  // The change now goes the other way: the source is replaced and the string assigned from it must
  // keep the long text.
  original = OxString("changed");
  EXPECT_STREQ(assigned.c_str(), long_text.c_str());
  EXPECT_STREQ(original.c_str(), "changed");
}

TEST(OxString, SelfAssignmentKeepsTheText) {
  OxString s("same");
  OxString& alias = s;
  // The alias makes source and target one object; releasing the old text before copying would
  // destroy the text being copied.
  s = alias;
  EXPECT_STREQ(s.c_str(), "same");
}

// ---------------------------------------------------------------------------------------------
// OxResult and OxJournal

TEST(OxResult, DefaultValuesAreEqual) {
  EXPECT_TRUE(OxResult() == OxResult());
  EXPECT_FALSE(OxResult() != OxResult());
  EXPECT_TRUE(OxResult() != OxResult(3));
}

TEST(OxJournal, IsEmptyUntilSomethingIsWritten) {
  OxJournal journal;
  EXPECT_TRUE(journal.is_empty());
  // Writing a null pointer must be accepted and must not count as an entry.
  journal.write(nullptr);
  EXPECT_TRUE(journal.is_empty());
  journal.write("line");
  EXPECT_FALSE(journal.is_empty());
}

// ---------------------------------------------------------------------------------------------
// OxGcRGBAColor

TEST(OxGcRGBAColor, GettersAnswerTheConstructorArguments) {
  const OxGcRGBAColor c(0.1, 0.2, 0.3, 0.4, "teal");
  // Compared without a tolerance, so the components must be kept as doubles: 0.1 stored as a float
  // and read back would no longer equal 0.1.
  EXPECT_EQ(c.get_red(), 0.1);
  EXPECT_EQ(c.get_green(), 0.2);
  EXPECT_EQ(c.get_blue(), 0.3);
  EXPECT_EQ(c.get_alpha(), 0.4);
  EXPECT_TRUE(c.get_name() == OxString("teal"));
}

TEST(OxGcRGBAColor, EqualityComparesComponentsAndName) {
  const OxGcRGBAColor base(0.1, 0.2, 0.3, 0.4, "teal");
  EXPECT_TRUE(base == OxGcRGBAColor(0.1, 0.2, 0.3, 0.4, "teal"));
  EXPECT_FALSE(base != OxGcRGBAColor(0.1, 0.2, 0.3, 0.4, "teal"));
  EXPECT_TRUE(base == OxGcRGBAColor(base));
  EXPECT_TRUE(OxGcRGBAColor() == OxGcRGBAColor());

  const OxGcRGBAColor different[] = {
      OxGcRGBAColor(0.9, 0.2, 0.3, 0.4, "teal"), OxGcRGBAColor(0.1, 0.9, 0.3, 0.4, "teal"),
      OxGcRGBAColor(0.1, 0.2, 0.9, 0.4, "teal"), OxGcRGBAColor(0.1, 0.2, 0.3, 0.9, "teal"),
      OxGcRGBAColor(0.1, 0.2, 0.3, 0.4, "cyan"),
  };
  // Each entry differs from base in one value; the last has the same four components and only
  // another name.
  for (const OxGcRGBAColor& d : different) {
    EXPECT_FALSE(base == d);
    EXPECT_TRUE(base != d);
    // Checked with the operands exchanged, so that equality cannot depend on which side is asked.
    EXPECT_FALSE(d == base);
  }
}

TEST(OxGcRGBAColor, AssignmentCopiesEverything) {
  const OxGcRGBAColor source(0.5, 0.25, 0.125, 0.75, "ochre");
  OxGcRGBAColor target;
  target = source;
  EXPECT_TRUE(target == source);
  EXPECT_TRUE(target.get_name() == OxString("ochre"));
}

// ---------------------------------------------------------------------------------------------
// OxGcRGBAMaterial

// The seventeen constructor arguments, in order.
struct MaterialArgs {
  // Defaults of the same type all differ from one another, so two arguments mixed up inside the
  // material can show as a wrong value.
  OxString name{"steel"};
  OxGcRGBAColor diffuse{0.1, 0.2, 0.3, 1.0, "diffuse"};
  OxGcRGBAColor specular{0.4, 0.5, 0.6, 1.0, "specular"};
  OxGcRGBAColor ambient{0.7, 0.8, 0.9, 1.0, "ambient"};
  OxGcRGBAColor emissive{0.0, 0.0, 0.1, 1.0, "emissive"};
  double shininess = 32.0;
  double transparency = 0.25;
  OxString texture_name{"steel.png"};
  OxGcMaterial::texture_mode_type texture_mode = OxGcMaterial::TEXTURE_MODULATE;
  OxString bump_map_name{"steel_bump.png"};
  double texture_scale_u = 1.5;
  double texture_scale_v = 2.5;
  double texture_rotation = 0.125;
  OxString environment_map_name{"sky.env"};
  double reflectivity = 0.6;
  unsigned int backface = 1;
  unsigned int material_id = 42;

  // The order must follow the constructor's parameters exactly. Several neighbours share a type,
  // such as the two texture scales or backface and material_id, so a swap would still compile.
  OxGcRGBAMaterial make() const {
    return OxGcRGBAMaterial(name, diffuse, specular, ambient, emissive, shininess, transparency,
                            texture_name, texture_mode, bump_map_name, texture_scale_u,
                            texture_scale_v, texture_rotation, environment_map_name, reflectivity,
                            backface, material_id);
  }
};

TEST(OxGcRGBAMaterial, GettersAnswerTheConstructorArguments) {
  const MaterialArgs args;
  const OxGcRGBAMaterial m = args.make();
  // Only the name and the four colors are read back here; the other twelve arguments are reached
  // through equality in the next test.
  EXPECT_TRUE(m.get_name() == args.name);
  EXPECT_TRUE(m.get_diffuse() == args.diffuse);
  EXPECT_TRUE(m.get_specular() == args.specular);
  EXPECT_TRUE(m.get_ambient() == args.ambient);
  EXPECT_TRUE(m.get_emissive() == args.emissive);
}

TEST(OxGcRGBAMaterial, EqualityComparesAllSeventeenValues) {
  const MaterialArgs args;
  const OxGcRGBAMaterial base = args.make();
  EXPECT_TRUE(base == args.make());
  EXPECT_FALSE(base != args.make());
  EXPECT_TRUE(base == OxGcRGBAMaterial(base));

  struct Change {
    const char* field;
    std::function<void(MaterialArgs&)> apply;
  };
  // There are eighteen rows for seventeen arguments, because diffuse is changed twice: once in its
  // alpha and once only in its name. A new constructor argument needs a row here, or an equality
  // that ignores it would go unnoticed.
  const Change changes[] = {
      {"name", [](MaterialArgs& a) { a.name = OxString("copper"); }},
      {"diffuse",
       [](MaterialArgs& a) { a.diffuse = OxGcRGBAColor(0.1, 0.2, 0.3, 0.5, "diffuse"); }},
      {"diffuse name",
       [](MaterialArgs& a) { a.diffuse = OxGcRGBAColor(0.1, 0.2, 0.3, 1.0, "other"); }},
      {"specular",
       [](MaterialArgs& a) { a.specular = OxGcRGBAColor(0.4, 0.5, 0.0, 1.0, "specular"); }},
      {"ambient",
       [](MaterialArgs& a) { a.ambient = OxGcRGBAColor(0.0, 0.8, 0.9, 1.0, "ambient"); }},
      {"emissive",
       [](MaterialArgs& a) { a.emissive = OxGcRGBAColor(0.0, 0.3, 0.1, 1.0, "emissive"); }},
      {"shininess", [](MaterialArgs& a) { a.shininess = 16.0; }},
      {"transparency", [](MaterialArgs& a) { a.transparency = 0.5; }},
      {"texture name", [](MaterialArgs& a) { a.texture_name = OxString("iron.png"); }},
      {"texture mode", [](MaterialArgs& a) { a.texture_mode = OxGcMaterial::TEXTURE_DECAL; }},
      {"bump map name", [](MaterialArgs& a) { a.bump_map_name = OxString(""); }},
      {"texture scale u", [](MaterialArgs& a) { a.texture_scale_u = 1.0; }},
      {"texture scale v", [](MaterialArgs& a) { a.texture_scale_v = 1.0; }},
      {"texture rotation", [](MaterialArgs& a) { a.texture_rotation = 0.0; }},
      {"environment map name", [](MaterialArgs& a) { a.environment_map_name = OxString("x"); }},
      {"reflectivity", [](MaterialArgs& a) { a.reflectivity = 0.0; }},
      {"backface", [](MaterialArgs& a) { a.backface = 0; }},
      {"material id", [](MaterialArgs& a) { a.material_id = 43; }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.field);
    // Starts from the defaults for each row, so the material differs from base in exactly the one
    // argument that the row changes.
    MaterialArgs changed;
    change.apply(changed);
    const OxGcRGBAMaterial other = changed.make();
    EXPECT_FALSE(base == other);
    EXPECT_TRUE(base != other);
    EXPECT_FALSE(other == base);
  }
}

TEST(OxGcRGBAMaterial, CopyIsEqualAndIndependentOfTheSource) {
  MaterialArgs args;
  OxGcRGBAMaterial* source = new OxGcRGBAMaterial(args.make());
  const OxGcRGBAMaterial copy(*source);
  // The source is gone before the copy is read, so the copy must own its names and colors;
  // anything still pointing into the source would now be dangling.
  delete source;
  EXPECT_TRUE(copy == args.make());
  EXPECT_TRUE(copy.get_name() == OxString("steel"));
}

} // namespace
