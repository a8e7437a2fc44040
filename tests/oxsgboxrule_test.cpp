// The box rule as the library exports it: what each kind of core gives its parent's box, in
// the traversal's kinds and in a walk's own enumeration.
#include "oxsgboxrule_i.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const Ox3dBBox kOwn(Ox3dPoint(-1, -1, -1), Ox3dPoint(1, 1, 1));
const Ox3dBBox kChildren(Ox3dPoint(2, 0, 0), Ox3dPoint(3, 1, 1));

struct Case {
  const char* name;
  OxSgCoreKind kind;
  bool has_own;      // the geometry core holds an object
  bool has_children; // the children gave a box
  Ox3dBBox expected;
};

// A walk's own enumeration, in another order and without `none`, as the graph's walk has it.
enum class WalkKind { geometry, transformation, group, other };

TEST(BoxRule, EachKindGivesWhatTheBoxWalkGives) {
  const Ox3dBBox shifted(Ox3dPoint(12, 0, 0), Ox3dPoint(13, 1, 1));
  Ox3dBBox own_and_children = kOwn;
  own_and_children.update_bbox(kChildren);
  const Case cases[] = {
      {"group passes its children on", OxSgCoreKind::group, false, true, kChildren},
      {"group without children gives nothing", OxSgCoreKind::group, false, false, Ox3dBBox()},
      {"transformation moves its children", OxSgCoreKind::transformation, false, true, shifted},
      {"transformation of nothing is nothing", OxSgCoreKind::transformation, false, false,
       Ox3dBBox()},
      {"geometry joins its object and its children", OxSgCoreKind::geometry, true, true,
       own_and_children},
      {"geometry without an object gives its children", OxSgCoreKind::geometry, false, true,
       kChildren},
      {"geometry leaf gives its object", OxSgCoreKind::geometry, true, false, kOwn},
      {"another class gives nothing, whatever is below", OxSgCoreKind::other, true, true,
       Ox3dBBox()},
      {"no core gives nothing", OxSgCoreKind::none, true, true, Ox3dBBox()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ox3dBBox children = c.has_children ? kChildren : Ox3dBBox();
    Ox3dBBox out;
    int own_calls = 0;
    int transformation_calls = 0;
    const Ox3dTransform shift = Ox3dTransform::translation(10, 0, 0);
    oxsg_merge_box_contribution(
        c.kind,
        [&](Ox3dBBox& box) {
          ++own_calls;
          if (c.has_own) {
            box.update_bbox(kOwn);
          }
        },
        [&]() -> const Ox3dTransform& {
          ++transformation_calls;
          return shift;
        },
        children, out);
    EXPECT_EQ(out, c.expected);
    // Each callback is asked only for its own kind.
    EXPECT_EQ(own_calls, c.kind == OxSgCoreKind::geometry ? 1 : 0);
    EXPECT_EQ(transformation_calls, c.kind == OxSgCoreKind::transformation ? 1 : 0);

    // A node without children: the leaf rule gives the same as the rule with an empty box.
    if (!c.has_children) {
      Ox3dBBox leaf;
      oxsg_merge_leaf_box_contribution(
          c.kind,
          [&](Ox3dBBox& box) {
            if (c.has_own) {
              box.update_bbox(kOwn);
            }
          },
          leaf);
      EXPECT_EQ(leaf, c.expected);
    }
  }
}

TEST(BoxRule, MergesIntoWhatTheParentHoldsAndTakesAWalksOwnKinds) {
  // `out` already holds a sibling's box: the contribution joins it.
  const Ox3dBBox sibling(Ox3dPoint(-5, -5, -5), Ox3dPoint(-4, -4, -4));
  Ox3dBBox out = sibling;
  Ox3dBBox children = kChildren;
  const Ox3dTransform shift = Ox3dTransform::translation(10, 0, 0);
  oxsg_merge_box_contribution(
      WalkKind::transformation, [](Ox3dBBox&) { FAIL() << "a transformation has no object"; },
      [&]() -> const Ox3dTransform& { return shift; }, children, out);
  Ox3dBBox expected = sibling;
  expected.update_bbox(Ox3dBBox(Ox3dPoint(12, 0, 0), Ox3dPoint(13, 1, 1)));
  EXPECT_EQ(out, expected);

  Ox3dBBox untouched = sibling;
  Ox3dBBox more = kChildren;
  oxsg_merge_box_contribution(
      WalkKind::other, [](Ox3dBBox&) { FAIL() << "another class has no object"; },
      [&]() -> const Ox3dTransform& { return shift; }, more, untouched);
  EXPECT_EQ(untouched, sibling);
}

} // namespace
