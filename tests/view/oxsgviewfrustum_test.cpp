// The view volume: boxes inside, outside each side, behind the eye, on the border, and the
// planes carried into a transformed frame.
#include "oxsgviewfrustum.h"

#include "oxsgviewmath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Ox3dBBox box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return Ox3dBBox(Ox3dPoint(x0, y0, z0), Ox3dPoint(x1, y1, z1));
}

Ox3dBBox cube_at(double x, double y, double z) {
  return box(x - 0.5, y - 0.5, z - 0.5, x + 0.5, y + 0.5, z + 0.5);
}

// A camera at the origin looking down -z with a field of view of 90 degrees (focal 1) and a
// picture twice as wide as high: at depth 10 the volume spans x in [-20, 20], y in [-10, 10].
TEST(Frustum, BoxesAgainstEachPlane) {
  const OxSgFrustum f = oxsg_view_frustum(Ox3dTransform(), 1.0, 2.0);
  const struct {
    const char* what;
    Ox3dBBox b;
    bool outside;
    bool inside = false; // wholly
  } cases[] = {
      {"ahead", cube_at(0, 0, -10), false, true},
      {"far left, inside by the aspect", cube_at(-19, 0, -10), false},
      {"left", cube_at(-23, 0, -10), true},
      {"right", cube_at(23, 0, -10), true},
      {"above", cube_at(0, 12, -10), true},
      {"below", cube_at(0, -12, -10), true},
      {"behind the eye", cube_at(0, 0, 10), true},
      {"around the eye", cube_at(0, 0, 0), false},
      {"across the left side", box(-30, -1, -11, -15, 1, -9), false},
      {"touching the top side", box(-1, 10, -10, 1, 12, -10), false},
      {"empty", Ox3dBBox(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.outside, oxsg_outside(f, c.b));
    EXPECT_EQ(c.inside, oxsg_inside(f, c.b));
  }
}

// The camera's placement counts, and planes carried into a node's frame judge that frame's
// boxes as the world planes judge the carried boxes.
TEST(Frustum, CameraPlacementAndPulledBackPlanes) {
  // The camera at (100, 0, 0) turned to look down world -x.
  const Ox3dTransform camera =
      Ox3dTransform::translation(100, 0, 0) * Ox3dTransform::rotation(std::acos(-1.0) / 2, 0, 1, 0);
  Ox3dTransform view;
  ASSERT_TRUE(oxsg_invert(camera, view));
  const OxSgFrustum world = oxsg_view_frustum(view, 1.0, 1.0);
  EXPECT_FALSE(oxsg_outside(world, cube_at(90, 0, 0)));
  EXPECT_TRUE(oxsg_outside(world, cube_at(110, 0, 0)));
  EXPECT_FALSE(oxsg_outside(world, cube_at(0, 0, -90)));
  EXPECT_TRUE(oxsg_outside(world, cube_at(0, 0, -110)));

  const Ox3dTransform node = Ox3dTransform::translation(90, 0, 0) * Ox3dTransform::scaling(2, 2, 2);
  const OxSgFrustum local = oxsg_pull_back(world, node);
  for (double x : {-30.0, -3.0, 0.0, 3.0, 6.0}) {
    for (double y : {-10.0, 0.0, 4.0, 8.0}) {
      SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y));
      Ox3dBBox carried = cube_at(x, y, 0);
      carried.apply(node);
      EXPECT_EQ(oxsg_outside(world, carried), oxsg_outside(local, cube_at(x, y, 0)));
    }
  }
  // A node that flattens its subtree: the planes still judge the flat boxes.
  const OxSgFrustum flat = oxsg_pull_back(world, Ox3dTransform::scaling(1, 1, 0));
  EXPECT_FALSE(oxsg_outside(flat, cube_at(90, 0, 7)));
  EXPECT_TRUE(oxsg_outside(flat, cube_at(110, 0, 7)));
}

} // namespace
