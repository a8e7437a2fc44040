// Scene graph: the bounding box of a viewport, computed over the trees of its main and GUI nodes.
#include "oxsggraph_i.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"

#include "alloc_control.h"
#include "hook_recorder.h"
#include "node_revisions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kGraphSource = "src/oxsggraph.cpp";
const double kPi = 3.14159265358979323846;

Ox3dBBox box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return Ox3dBBox(Ox3dPoint(x0, y0, z0), Ox3dPoint(x1, y1, z1));
}

/// The box of side 1 centred on the origin.
Ox3dBBox unit_cube() {
  return box(-0.5, -0.5, -0.5, 0.5, 0.5, 0.5);
}

Ox3dBBox join(Ox3dBBox a, const Ox3dBBox& b) {
  a.update_bbox(b);
  return a;
}

/// The smallest axis-aligned box around the eight corners of `b`, each carried through `t`.
Ox3dBBox through(const Ox3dTransform& t, const Ox3dBBox& b) {
  if (b.is_empty()) {
    return b;
  }
  const Ox3dPoint lo = b.get_min();
  const Ox3dPoint hi = b.get_max();
  Ox3dBBox out;
  for (int corner = 0; corner < 8; ++corner) {
    const Ox3dPoint p((corner & 1) != 0 ? hi.get_x() : lo.get_x(),
                      (corner & 2) != 0 ? hi.get_y() : lo.get_y(),
                      (corner & 4) != 0 ? hi.get_z() : lo.get_z());
    const Ox3dPoint q = t.transform_point(p);
    out.update_bbox(Ox3dBBox(q, q));
  }
  return out;
}

Ox3dTransform rotation_z(double degrees) {
  return Ox3dTransform::rotation(degrees * kPi / 180.0, 0.0, 0.0, 1.0);
}

::testing::AssertionResult same_box(const Ox3dBBox& actual, const Ox3dBBox& expected) {
  auto text = [](const Ox3dBBox& b) {
    if (b.is_empty()) {
      return std::string("empty");
    }
    const Ox3dPoint lo = b.get_min();
    const Ox3dPoint hi = b.get_max();
    return "(" + std::to_string(lo.get_x()) + ", " + std::to_string(lo.get_y()) + ", " +
           std::to_string(lo.get_z()) + ")-(" + std::to_string(hi.get_x()) + ", " +
           std::to_string(hi.get_y()) + ", " + std::to_string(hi.get_z()) + ")";
  };
  bool same = actual.is_empty() == expected.is_empty();
  if (same && !actual.is_empty()) {
    const double tolerance = 1e-12;
    const Ox3dPoint a[2] = {actual.get_min(), actual.get_max()};
    const Ox3dPoint e[2] = {expected.get_min(), expected.get_max()};
    for (int i = 0; i < 2; ++i) {
      // Equal coordinates first: infinite ones have no finite difference.
      auto close = [tolerance](double x, double y) {
        return x == y || std::fabs(x - y) <= tolerance;
      };
      same = same && close(a[i].get_x(), e[i].get_x()) && close(a[i].get_y(), e[i].get_y()) &&
             close(a[i].get_z(), e[i].get_z());
    }
  }
  if (same) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "box " << text(actual) << ", expected " << text(expected);
}

/// A core of a class the walk does not know.
class OtherCore : public OxSgCore {
public:
  void debug(OxJournal&, OxDebug, bool, int) const override {}
  OxResult check_validity() override { return OxResult(); }
};

class DerivedGroupCore : public OxSgGroupCore {};
class DerivedTransformationCore : public OxSgTransformationCore {};
class DerivedGeometryCore : public OxSgGeometryCore {};

/// Both a group and a transformation core: the transformation test comes first.
class GroupTransformationCore : public OxSgGroupCore, public OxSgTransformationCore {};
/// Both a transformation and a geometry core: the geometry test comes first.
class TransformationGeometryCore : public OxSgTransformationCore, public OxSgGeometryCore {};

/// Owns the nodes of the trees that a test builds. Nodes are linked through add_child only
/// (the walk follows the children sets), and built leaves first.
class Scene {
public:
  typedef std::initializer_list<OxSgNode*> Children;

  /// A node holding the given core (null: none) with the given children.
  OxSgNode* node(OxSgCore* core, Children children = {}) {
    nodes_.emplace_back(new OxSgNode());
    OxSgNode* const n = nodes_.back().get();
    if (core != nullptr) {
      n->set_core(core);
    }
    for (OxSgNode* child : children) {
      n->add_child(child);
    }
    return n;
  }

  OxSgNode* group(Children children = {}) { return node(new OxSgGroupCore(), children); }

  OxSgNode* transform(const Ox3dTransform& t, Children children,
                      OxSgTransformationCore* core = new OxSgTransformationCore()) {
    core->set_transformation(t);
    return node(core, children);
  }

  /// A geometry node whose geometry object has the given box.
  OxSgNode* geometry(const Ox3dBBox& b, Children children = {},
                     OxSgGeometryCore* core = new OxSgGeometryCore()) {
    OxGeObject* const object = new OxGeObject();
    object->bbox_ = b;
    core->set_geometry(object);
    return node(core, children);
  }

  /// A geometry node without a geometry object.
  OxSgNode* bare_geometry(Children children) { return node(new OxSgGeometryCore(), children); }

  static OxSgNode* inactive(OxSgNode* n) {
    n->make_inactive();
    return n;
  }
  static OxSgNode* invisible(OxSgNode* n) {
    n->make_invisible();
    return n;
  }

  std::vector<unsigned int> revisions() const { return oxtest::revisions_of(nodes_); }

private:
  std::vector<std::unique_ptr<OxSgNode>> nodes_;
};

/// The main node and the GUI node of a viewport.
struct Roots {
  Roots(OxSgNode* main_node, OxSgNode* gui_node = nullptr)
      : main(main_node)
      , gui(gui_node) {}
  OxSgNode* main;
  OxSgNode* gui;
};

/// The box that compute_bbox gives a new graph's viewport 0 with these roots.
Ox3dBBox box_of(const Roots& roots) {
  OxSgGraph g;
  g.attach_node_to_viewport(0, roots.main);
  g.attach_gui_node_to_viewport(0, roots.gui);
  g.compute_bbox(0);
  return g.get_viewport_data(0)->bbox_;
}

const Ox3dBBox kA = box(0, 0, 0, 1, 1, 1);
const Ox3dBBox kB = box(2, 3, 4, 5, 6, 7);
const Ox3dBBox kC = box(-4, -1, -2, -3, 0, -1);
const Ox3dTransform kShift = Ox3dTransform::translation(10, 20, 30);
const Ox3dTransform kScale = Ox3dTransform::scaling(2, 3, 4);

struct TreeCase {
  const char* name;
  Roots (*build)(Scene&);
  Ox3dBBox expected;
};

const TreeCase kTrees[] = {
    // Geometry cores.
    {"one geometry", [](Scene& s) -> Roots { return s.geometry(kA); }, kA},
    {"geometry object with an empty box", [](Scene& s) -> Roots { return s.geometry(Ox3dBBox()); },
     Ox3dBBox()},
    {"geometry adds its children",
     [](Scene& s) -> Roots {
       return s.geometry(kA, {s.geometry(kB), s.geometry(kC)});
     },
     join(join(kA, kB), kC)},
    {"geometry without object gives its children",
     [](Scene& s) -> Roots {
       return s.bare_geometry({s.geometry(kB), s.geometry(kC)});
     },
     join(kB, kC)},
    {"geometry without object and children", [](Scene& s) -> Roots { return s.bare_geometry({}); },
     Ox3dBBox()},
    // Group cores.
    {"group unions its children",
     [](Scene& s) -> Roots {
       return s.group({s.geometry(kA), s.group({s.geometry(kB)})});
     },
     join(kA, kB)},
    {"empty group", [](Scene& s) -> Roots { return s.group(); }, Ox3dBBox()},
    {"group with a visible and an invisible geometry child",
     [](Scene& s) -> Roots {
       return s.group({s.geometry(kA), Scene::invisible(s.geometry(kB))});
     },
     kA},
    // Transformation cores.
    {"translation", [](Scene& s) -> Roots { return s.transform(kShift, {s.geometry(kA)}); },
     box(10, 20, 30, 11, 21, 31)},
    {"scaling", [](Scene& s) -> Roots { return s.transform(kScale, {s.geometry(kB)}); },
     box(4, 9, 16, 10, 18, 28)},
    {"rotation grows the box",
     [](Scene& s) -> Roots { return s.transform(rotation_z(45), {s.geometry(unit_cube())}); },
     through(rotation_z(45), unit_cube())},
    {"transformation applies to the union of its children",
     [](Scene& s) -> Roots {
       return s.transform(rotation_z(30), {s.geometry(kA), s.geometry(kB)});
     },
     through(rotation_z(30), join(kA, kB))},
    {"nested transformations compose inside out",
     [](Scene& s) -> Roots {
       return s.transform(rotation_z(45),
                          {s.transform(rotation_z(45), {s.geometry(unit_cube())}), s.geometry(kB)});
     },
     through(rotation_z(45), join(through(rotation_z(45), unit_cube()), kB))},
    {"translation inside a rotation",
     [](Scene& s) -> Roots {
       return s.transform(rotation_z(60), {s.transform(kShift, {s.geometry(kC)})});
     },
     through(rotation_z(60), through(kShift, kC))},
    {"transformation without children contributes nothing",
     [](Scene& s) -> Roots {
       return s.group({s.transform(kShift, {}), s.geometry(kA)});
     },
     kA},
    {"transformation above nothing that contributes",
     [](Scene& s) -> Roots {
       return s.transform(kShift, {Scene::invisible(s.geometry(kA)), s.geometry(Ox3dBBox()),
                                   s.node(nullptr, {s.geometry(kB)})});
     },
     Ox3dBBox()},
    // Cores the walk does not take.
    {"no core, even with geometry children",
     [](Scene& s) -> Roots { return s.node(nullptr, {s.geometry(kA)}); }, Ox3dBBox()},
    {"no core below a group",
     [](Scene& s) -> Roots {
       return s.group({s.node(nullptr, {s.geometry(kA)}), s.geometry(kB)});
     },
     kB},
    {"core of another class, even with geometry children",
     [](Scene& s) -> Roots {
       return s.group({s.node(new OtherCore(), {s.geometry(kA)}), s.geometry(kB)});
     },
     kB},
    // Derived classes count as their kind.
    {"derived group core",
     [](Scene& s) -> Roots { return s.node(new DerivedGroupCore(), {s.geometry(kA)}); }, kA},
    {"derived transformation core",
     [](Scene& s) -> Roots {
       return s.transform(kShift, {s.geometry(kA)}, new DerivedTransformationCore());
     },
     box(10, 20, 30, 11, 21, 31)},
    {"derived geometry core",
     [](Scene& s) -> Roots { return s.geometry(kA, {s.geometry(kB)}, new DerivedGeometryCore()); },
     join(kA, kB)},
    {"group and transformation core is a transformation",
     [](Scene& s) -> Roots {
       GroupTransformationCore* const core = new GroupTransformationCore();
       core->set_transformation(kShift);
       return s.node(static_cast<OxSgGroupCore*>(core), {s.geometry(kA)});
     },
     box(10, 20, 30, 11, 21, 31)},
    {"transformation and geometry core is a geometry",
     [](Scene& s) -> Roots {
       TransformationGeometryCore* const core = new TransformationGeometryCore();
       core->set_transformation(kShift);
       OxGeObject* const object = new OxGeObject();
       object->bbox_ = kC;
       core->set_geometry(object);
       return s.node(static_cast<OxSgTransformationCore*>(core), {s.geometry(kA)});
     },
     join(kA, kC)},
    // Switches.
    {"inactive root", [](Scene& s) -> Roots { return Scene::inactive(s.group({s.geometry(kA)})); },
     Ox3dBBox()},
    {"invisible root",
     [](Scene& s) -> Roots { return Scene::invisible(s.geometry(kA, {s.geometry(kB)})); },
     Ox3dBBox()},
    {"inactive inner node cuts its subtree",
     [](Scene& s) -> Roots {
       return s.group(
           {Scene::inactive(s.transform(kShift, {s.group({s.geometry(kA)})})), s.geometry(kB)});
     },
     kB},
    {"invisible inner geometry node cuts its own box and its children",
     [](Scene& s) -> Roots {
       return s.group(
           {s.group({Scene::invisible(s.geometry(kA, {s.geometry(kC)}))}), s.geometry(kB)});
     },
     kB},
    // Paths and null entries.
    {"node reached along two paths contributes along each",
     [](Scene& s) -> Roots {
       OxSgNode* const shared = s.geometry(kA);
       return s.group({s.transform(kShift, {shared}), s.transform(kScale, {shared})});
     },
     join(through(kShift, kA), through(kScale, kA))},
    {"null child is skipped",
     [](Scene& s) -> Roots {
       return s.group({nullptr, s.geometry(kA)});
     },
     kA},
    {"null child alone under a transformation",
     [](Scene& s) -> Roots { return s.transform(kShift, {nullptr}); }, Ox3dBBox()},
    // Main node and GUI node.
    {"no nodes", [](Scene&) -> Roots { return Roots(nullptr, nullptr); }, Ox3dBBox()},
    {"GUI node only", [](Scene& s) { return Roots(nullptr, s.geometry(kA)); }, kA},
    {"main and GUI nodes unite",
     [](Scene& s) { return Roots(s.geometry(kA), s.transform(kShift, {s.geometry(kB)})); },
     join(kA, through(kShift, kB))},
    {"one node as main and GUI node",
     [](Scene& s) {
       OxSgNode* const n = s.geometry(kB);
       return Roots(n, n);
     },
     kB},
    {"node below main and GUI node, transformed differently",
     [](Scene& s) {
       OxSgNode* const shared = s.geometry(kA);
       return Roots(s.group({shared}), s.transform(kShift, {shared}));
     },
     join(kA, through(kShift, kA))},
    {"invisible GUI node",
     [](Scene& s) { return Roots(s.geometry(kA), Scene::invisible(s.geometry(kB))); }, kA},
};

/// Each case's tree, built in a scene of its own, gives the case's box.
template <std::size_t N>
void expect_boxes(const TreeCase (&cases)[N]) {
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    EXPECT_TRUE(same_box(box_of(c.build(scene)), c.expected));
  }
}

TEST(OxSgGraphBBox, TreesGiveTheBoxOfWhatTheyShow) {
  expect_boxes(kTrees);
}

/// A box away from every case's boxes.
const Ox3dBBox kFar = box(100, 100, 100, 101, 101, 101);

/// The root under `depth` groups, beside two leaves: `before`, made before the case's nodes,
/// and one with an empty box made after the groups, so that they tend to stand on either side
/// of it in address order. Groups pass boxes on unchanged, so the box is the case's own and
/// before's, whether the walk finishes the case's tree in place or in frames, and whether it
/// takes over from the top node's loop after a leaf. A null root stays null.
OxSgNode* under_groups(Scene& s, OxSgNode* before, OxSgNode* root, int depth) {
  if (root == nullptr) {
    return nullptr;
  }
  OxSgNode* n = root;
  for (int i = 0; i < depth; ++i) {
    n = s.group({n});
  }
  OxSgNode* const after = s.geometry(Ox3dBBox());
  return s.group({before, n, after});
}

TEST(OxSgGraphBBox, TreesGiveTheSameBoxAtAnyDepth) {
  for (const TreeCase& c : kTrees) {
    for (int depth : {0, 1, 2, 3, 5, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", under " + std::to_string(depth) + " groups");
      Scene scene;
      OxSgNode* const before = scene.geometry(kFar);
      const Roots roots = c.build(scene);
      const Roots deep(under_groups(scene, before, roots.main, depth),
                       under_groups(scene, before, roots.gui, depth));
      const bool wrapped = roots.main != nullptr || roots.gui != nullptr;
      EXPECT_TRUE(same_box(box_of(deep), wrapped ? join(c.expected, kFar) : c.expected));
    }
  }
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const Ox3dBBox kPlane = box(-kInf, 0, -kInf, kInf, 0, kInf); // the ground plane y = 0
const Ox3dBBox kHalfLine = box(0, 0, 0, kInf, 0, 0);         // x from 0 on

/// The box apply gives where a NaN coordinate would come out: the empty box.
Ox3dBBox nan_result() {
  Ox3dBBox b = kA;
  b.apply(Ox3dTransform::translation(kNaN, 0, 0));
  return b;
}

// Infinite boxes keep their extent through transformation nodes, and what would come out NaN
// is skipped as a whole box, along the leaf path and the path of nodes with children alike.
const TreeCase kInfiniteTrees[] = {
    {"plane under the identity",
     [](Scene& s) -> Roots { return s.transform(Ox3dTransform(), {s.geometry(kPlane)}); }, kPlane},
    {"plane under a translation",
     [](Scene& s) -> Roots { return s.transform(kShift, {s.geometry(kPlane)}); },
     box(-kInf, 20, -kInf, kInf, 20, kInf)},
    {"plane under a mirroring scale",
     [](Scene& s) -> Roots {
       return s.transform(Ox3dTransform::scaling(-1, 2, 3), {s.geometry(kPlane)});
     },
     kPlane},
    {"plane under a rotation within it",
     [](Scene& s) -> Roots {
       return s.transform(Ox3dTransform::rotation(0.3, 0, 1, 0), {s.geometry(kPlane)});
     },
     kPlane},
    {"plane and a cube under a group",
     [](Scene& s) -> Roots {
       return s.group({s.geometry(kPlane), s.geometry(kB)});
     },
     box(-kInf, 0, -kInf, kInf, 6, kInf)},
    {"plane with a child, nested transformations",
     [](Scene& s) -> Roots {
       return s.transform(kShift, {s.transform(Ox3dTransform::rotation(1.0, 0, 1, 0),
                                               {s.geometry(kPlane, {s.geometry(kA)})})});
     },
     box(-kInf, 20, -kInf, kInf, 21, kInf)},
    {"half-line under a translation",
     [](Scene& s) -> Roots {
       return s.transform(Ox3dTransform::translation(1, 0, 0), {s.geometry(kHalfLine)});
     },
     box(1, 0, 0, kInf, 0, 0)},
    {"half-line under a scale",
     [](Scene& s) -> Roots {
       return s.transform(Ox3dTransform::scaling(-2, 1, 1), {s.geometry(kHalfLine)});
     },
     box(-kInf, 0, 0, 0, 0, 0)},
    {"half-line under a rotation",
     [](Scene& s) -> Roots { return s.transform(rotation_z(45), {s.geometry(kHalfLine)}); },
     box(0, 0, 0, kInf, kInf, 0)},
    {"geometry box from a NaN corner beside a cube",
     [](Scene& s) -> Roots {
       return s.group({s.geometry(box(0, kNaN, 0, 1, 1, 1)), s.geometry(kB)});
     },
     kB},
    {"geometry box from a NaN result beside a cube",
     [](Scene& s) -> Roots {
       return s.group({s.geometry(nan_result()), s.geometry(kB)});
     },
     kB},
    {"NaN transformation beside a cube",
     [](Scene& s) -> Roots {
       return s.group(
           {s.transform(Ox3dTransform::translation(0, kNaN, 0), {s.geometry(kA)}), s.geometry(kB)});
     },
     kB},
    {"infinite translation of the plane beside a cube",
     [](Scene& s) -> Roots {
       return s.group({s.transform(Ox3dTransform::translation(kInf, 0, 0), {s.geometry(kPlane)}),
                       s.geometry(kB)});
     },
     kB},
};

TEST(OxSgGraphBBox, InfiniteAndNaNBoxes) {
  expect_boxes(kInfiniteTrees);
}

TEST(OxSgGraphBBox, RotatedUnitCubeHasTheHalfDiagonalAsHalfExtent) {
  Scene s;
  const Ox3dBBox b = box_of(s.transform(rotation_z(45), {s.geometry(unit_cube())}));
  const double half = std::sqrt(2.0) / 2.0;
  EXPECT_TRUE(same_box(b, box(-half, -half, -0.5, half, half, 0.5)));

  // Two 45 degree turns, each boxing what lies below it, give more than one 90 degree turn.
  Scene t;
  const Ox3dBBox twice =
      box_of(t.transform(rotation_z(45), {t.transform(rotation_z(45), {t.geometry(unit_cube())})}));
  EXPECT_TRUE(same_box(twice, box(-1.0, -1.0, -0.5, 1.0, 1.0, 0.5)));
}

TEST(OxSgGraphBBox, ComputingANewIndexCreatesAnEmptyRecord) {
  OxSgGraph g;
  g.compute_bbox(3);
  const OxSgGraph::GraphViewportData* const record = g.get_viewport_data(3);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->bbox_.is_empty());
  EXPECT_EQ(record->node_, nullptr);
  EXPECT_EQ(record->gui_node_, nullptr);
  EXPECT_EQ(g.get_viewport_data(2), nullptr);
  EXPECT_EQ(g.get_viewport_data(4), nullptr);
}

TEST(OxSgGraphBBox, BoxIsRecomputedFromScratchAndOnlyOnRequest) {
  Scene s;
  OxSgNode* const big = s.geometry(box(-5, -5, -5, 5, 5, 5));
  OxSgNode* const small = s.geometry(kA);
  OxSgGraph g;
  g.attach_node_to_viewport(0, big);
  g.compute_bbox(0);
  const OxSgGraph::GraphViewportData* const record = g.get_viewport_data(0);
  EXPECT_TRUE(same_box(record->bbox_, box(-5, -5, -5, 5, 5, 5)));
  g.compute_bbox(0);
  EXPECT_TRUE(same_box(record->bbox_, box(-5, -5, -5, 5, 5, 5)));

  g.attach_node_to_viewport(0, small);
  EXPECT_TRUE(same_box(record->bbox_, box(-5, -5, -5, 5, 5, 5)));
  g.compute_bbox(0);
  EXPECT_TRUE(same_box(record->bbox_, kA));

  g.attach_node_to_viewport(0, nullptr);
  g.compute_bbox(0);
  EXPECT_TRUE(record->bbox_.is_empty());
  EXPECT_EQ(g.get_viewport_data(0), record);
}

TEST(OxSgGraphBBox, ComputingChangesNoRevisionAndNoOtherField) {
  Scene s;
  OxSgNode* const shared = s.geometry(kC);
  OxSgNode* const main_node =
      s.group({s.transform(kShift, {s.geometry(kA), shared}), s.node(new OtherCore(), {shared}),
               Scene::invisible(s.geometry(kB)), s.bare_geometry({shared})});
  OxSgNode* const gui_node = s.transform(kScale, {shared});
  OxSgGraph::light_list_type lights;
  OxSgGraph::light_list_type gui_lights;
  OxSdEnvironment environment;
  OxDaGaVariantProperty variant;
  const OxGcRGBAColor color(0.25, 0.5, 0.75, 1.0, "backdrop");

  OxSgGraph g;
  g.attach_node_to_viewport(1, main_node);
  g.attach_gui_node_to_viewport(1, gui_node);
  g.attach_lights_to_viewport(1, &lights);
  g.attach_gui_lights_to_viewport(1, &gui_lights);
  g.attach_environment_to_viewport(1, &environment);
  g.attach_variant_to_viewport(1, &variant);
  g.set_background_color(1, color);
  g.attach_node_to_viewport(2, gui_node);
  g.compute_bbox(2);
  const Ox3dBBox other_box = g.get_viewport_data(2)->bbox_;
  const std::vector<unsigned int> revisions = s.revisions();

  g.compute_bbox(1);
  const OxSgGraph::GraphViewportData* const record = g.get_viewport_data(1);
  EXPECT_TRUE(
      same_box(record->bbox_, join(join(through(kShift, join(kA, kC)), kC), through(kScale, kC))));
  EXPECT_EQ(s.revisions(), revisions);
  EXPECT_EQ(record->node_, main_node);
  EXPECT_EQ(record->gui_node_, gui_node);
  EXPECT_EQ(record->lights_, &lights);
  EXPECT_EQ(record->gui_lights_, &gui_lights);
  EXPECT_EQ(record->environment_, &environment);
  EXPECT_EQ(record->variant_, &variant);
  EXPECT_TRUE(record->background_color_ == color);
  EXPECT_TRUE(g.get_viewport_data(2)->bbox_ == other_box);
}

TEST(OxSgGraphBBox, ChainOfAMillionNodes) {
  const int depth = 1000000;
  std::vector<std::unique_ptr<OxSgNode>> chain;
  chain.reserve(depth);
  // From the leaf upward, linked through add_child only, so that building is linear. Every
  // thousandth node shifts by one along x.
  for (int i = 0; i < depth; ++i) {
    OxSgCore* core = nullptr;
    if (i == 0) {
      OxSgGeometryCore* const geometry = new OxSgGeometryCore();
      OxGeObject* const object = new OxGeObject();
      object->bbox_ = kA;
      geometry->set_geometry(object);
      core = geometry;
    } else if (i % 1000 == 0) {
      OxSgTransformationCore* const shift = new OxSgTransformationCore();
      shift->set_transformation(Ox3dTransform::translation(1, 0, 0));
      core = shift;
    } else {
      core = new OxSgGroupCore();
    }
    chain.emplace_back(new OxSgNode());
    chain.back()->set_core(core);
    if (i > 0) {
      chain.back()->add_child(chain[i - 1].get());
    }
  }
  oxtest::HookRecorder hook;
  OxSgGraph g;
  g.attach_node_to_viewport(0, chain.back().get());
  g.attach_gui_node_to_viewport(0, chain[depth / 2].get());
  g.compute_bbox(0);
  // 999 shifts above the leaf on the main path, 500 on the GUI path (its root is one of them).
  EXPECT_TRUE(same_box(g.get_viewport_data(0)->bbox_, box(500, 0, 0, 1000, 1, 1)));
  EXPECT_TRUE(hook.reports().empty());
  chain.clear();
}

/// Trees with one cycle through the children sets. `build` makes the tree and marks nodes, and
/// `above` group nodes are stacked over its root; the cycle is then closed by one child entry,
/// marks[close_child] added below marks[close_parent]. The expected box is that of the tree
/// without it.
struct CycleCase {
  const char* name;
  OxSgNode* (*build)(Scene&, std::vector<OxSgNode*>& marks);
  int above;
  std::size_t close_parent;
  std::size_t close_child;
  Ox3dBBox expected;
};

/// A chain of `depth` group nodes above `bottom`; answers its top.
OxSgNode* group_chain(Scene& s, int depth, OxSgNode* bottom) {
  for (int i = 0; i < depth; ++i) {
    bottom = s.group({bottom});
  }
  return bottom;
}

/// A scaling over a group over the leaf kA; marks the leaf, then the scaling (the root).
OxSgNode* leaf_below_scaling(Scene& s, std::vector<OxSgNode*>& marks) {
  marks.push_back(s.geometry(kA));
  marks.push_back(s.transform(kScale, {s.group({marks[0]})}));
  return marks[1];
}

const CycleCase kCycles[] = {
    {"node is its own child",
     [](Scene& s, std::vector<OxSgNode*>& marks) {
       marks.push_back(s.group({s.geometry(kA)}));
       return s.group({marks[0], s.geometry(kB)});
     },
     0, 0, 0, join(kA, kB)},
    {"transformation is its own child",
     [](Scene& s, std::vector<OxSgNode*>& marks) {
       marks.push_back(s.transform(kShift, {s.geometry(kA)}));
       return marks[0];
     },
     0, 0, 0, through(kShift, kA)},
    {"node added below its own descendant",
     [](Scene& s, std::vector<OxSgNode*>& marks) {
       marks.push_back(s.geometry(kA));
       marks.push_back(s.transform(kShift, {marks[0]}));
       return s.group({marks[1], s.geometry(kB)});
     },
     0, 0, 1, join(through(kShift, kA), kB)},
    {"root added below a leaf", leaf_below_scaling, 0, 0, 1, through(kScale, kA)},
    {"cycle entered deeper than 5000 nodes", leaf_below_scaling, 6000, 0, 1, through(kScale, kA)},
    {"self child deeper than 5000 nodes",
     [](Scene& s, std::vector<OxSgNode*>& marks) {
       marks.push_back(s.geometry(kB));
       return s.group({marks[0], s.geometry(kA)});
     },
     5500, 0, 0, join(kA, kB)},
    {"cycle longer than 5000 nodes",
     [](Scene& s, std::vector<OxSgNode*>& marks) {
       marks.push_back(s.group({s.geometry(kA)}));
       marks.push_back(group_chain(s, 5200, marks[0]));
       return s.transform(kShift, {marks[1]});
     },
     0, 0, 1, through(kShift, kA)},
};

TEST(OxSgGraphBBox, CycleIsReportedAndItsClosingEntrySkipped) {
  for (const CycleCase& c : kCycles) {
    SCOPED_TRACE(c.name);
    Scene s;
    std::vector<OxSgNode*> marks;
    OxSgNode* const root = group_chain(s, c.above, c.build(s, marks));
    {
      oxtest::HookRecorder hook;
      EXPECT_TRUE(same_box(box_of(root), c.expected)) << "before the cycle is closed";
      EXPECT_TRUE(hook.reports().empty());
    }
    marks[c.close_parent]->add_child(marks[c.close_child]);
    {
      oxtest::HookRecorder hook;
      EXPECT_TRUE(same_box(box_of(root), c.expected));
      EXPECT_GE(hook.count(kGraphSource), 1u);
      EXPECT_EQ(hook.reports().size(), hook.count(kGraphSource));
    }
    // The walk ends and skips the entry without a hook too; also from the GUI node.
    ASSERT_EQ(kvt_assertion_handler, nullptr);
    EXPECT_TRUE(same_box(box_of(Roots(nullptr, root)), c.expected));
  }
}

} // namespace

namespace {

TEST(OxSgGraphBBox, NothingBelowANodeWithoutAKnownCoreIsWalked) {
  // A cycle closed below such a node would be reported if the walk went there.
  struct Row {
    const char* name;
    OxSgCore* (*core)();
  };
  const Row rows[] = {
      {"no core", []() -> OxSgCore* { return nullptr; }},
      {"core of another class", []() -> OxSgCore* { return new OtherCore(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scene s;
    OxSgNode* const inner = s.group({s.geometry(kA)});
    OxSgNode* const dead = s.node(row.core(), {inner});
    inner->add_child(inner);
    oxtest::HookRecorder hook;
    EXPECT_TRUE(same_box(box_of(s.group({dead, s.geometry(kB)})), kB));
    EXPECT_TRUE(same_box(box_of(dead), Ox3dBBox()));
    EXPECT_TRUE(hook.reports().empty());
  }
}

TEST(OxSgGraphBBox, ShallowWalksAllocateNothingAndDeepOnesAgree) {
  for (const int depth : {1, 2, 10, 30, 31, 32, 33, 34, 64, 65, 200}) {
    SCOPED_TRACE(depth);
    // A chain of alternating rotations and translations with a geometry leaf beside each
    // transformation, so that every level's order of application shows in the box.
    Scene s;
    OxSgNode* top = s.geometry(kA);
    Ox3dBBox expected = kA;
    for (int level = 0; level < depth; ++level) {
      const Ox3dTransform t = level % 2 == 0 ? rotation_z(10.0 + level) : kShift;
      top = s.transform(t, {top, s.geometry(kC)});
      expected = through(t, join(expected, kC));
    }
    OxSgGraph g;
    g.attach_node_to_viewport(0, top);
    g.compute_bbox(0); // the record now exists
    const std::size_t before = oxtest::total_allocations();
    g.compute_bbox(0);
    const std::size_t allocations = oxtest::total_allocations() - before;
    EXPECT_TRUE(same_box(g.get_viewport_data(0)->bbox_, expected));
    if (depth <= 10) {
      EXPECT_EQ(allocations, 0u);
    }
  }
}

TEST(OxSgGraphBBox, WideSetsGiveTheUnionOfTheirLeaves) {
  // Enough children that the set is kept in blocks; every 7th leaf is switched off and every
  // 11th has a core that contributes nothing. The set hangs from the root; from a node below a
  // transformation, which the walk finishes without a frame of its own since its children are
  // leaves; and from such a node with an inner node among the leaves (every 1000th entry, a
  // group over a leaf), so that the walk goes down part way through the set, in any block, and
  // must keep what it merged before.
  enum class Holder { root, below_transformation, with_inner_children };
  for (const Holder holder :
       {Holder::root, Holder::below_transformation, Holder::with_inner_children}) {
    SCOPED_TRACE(static_cast<int>(holder));
    Scene s;
    OxSgNode* const set = s.group();
    Ox3dBBox expected;
    for (int i = 0; i < 20000; ++i) {
      const Ox3dBBox b = box(i, -i, 0, i + 1, 1 - i, 1);
      const bool inner = holder == Holder::with_inner_children && i % 1000 == 500;
      const bool other = !inner && i % 11 == 0;
      OxSgNode* const child = inner   ? s.group({s.geometry(b)})
                              : other ? s.node(new OtherCore())
                                      : s.geometry(b);
      if (i % 7 == 0) {
        child->make_invisible();
      } else if (!other) {
        expected.update_bbox(b);
      }
      set->add_child(child);
    }
    EXPECT_GT(set->get_children().block_count(), 1u);
    if (holder == Holder::root) {
      EXPECT_TRUE(same_box(box_of(set), expected));
    } else {
      EXPECT_TRUE(same_box(box_of(s.transform(kShift, {set})), through(kShift, expected)));
    }
  }
}

} // namespace
