// Tests of the offscreen widget: pixels, fit, pick, revision-driven sync, resources, failures.
#include "oxsgoffscreenwidget_i.h"

#include "view_pixels.h"
#include "view_scene.h"
#include "view_widget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>

using oxview_test::CubeScene;
using oxview_test::Extent;
using oxview_test::flat_material;
using oxview_test::make_cube;
using oxview_test::mesh_of;
using oxview_test::near;
using oxview_test::Scene;
using oxview_test::text;
using oxview_test::view_config;

namespace {

using oxview_test::Pixel;

const Pixel kBackground{26, 51, 76, 255}; // (0.1, 0.2, 0.3) as the driver rounds it

void set_background(Scene& scene) {
  scene.graph.set_background_color(0, OxGcRGBAColor(0.1, 0.2, 0.3, 1.0, "back"));
}

Extent drawn_extent(const OxSgViewImage& image) {
  return oxview_test::drawn_extent(image, kBackground);
}

} // namespace

// The headline pixel test: background at the corners, the material's color at the centre, and
// the drawn extent where the box's projection puts it, within a pixel; the fitted box touches the
// margin of a non-square image.
TEST(OffscreenWidgetRender, FittedCubeShowsBackgroundMaterialAndProjectedExtent) {
  CubeScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(160, 120));
  widget.fit_view(0);
  widget.update_view();
  const OxSgViewImage& image = widget.get_image();
  ASSERT_EQ(image.get_width(), 160u);
  ASSERT_EQ(image.get_height(), 120u);
  for (const auto& corner : {std::pair<unsigned, unsigned>{0, 0}, {159, 0}, {0, 119}, {159, 119}}) {
    EXPECT_EQ(image.get_pixel(corner.first, corner.second), kBackground) << corner.first;
  }
  const Pixel centre = image.get_pixel(80, 60);
  EXPECT_TRUE(near(centre, Pixel{204, 51, 25, 255})) << text(centre);

  double lo_x = 1e9, lo_y = 1e9, hi_x = -1e9, hi_y = -1e9;
  for (int k = 0; k < 8; ++k) {
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(widget.project(
        Ox3dPoint((k & 1) ? 2.5 : 1.5, (k & 2) ? -0.5 : -1.5, (k & 4) ? 1.0 : 0.0), x, y));
    lo_x = std::min(lo_x, x);
    hi_x = std::max(hi_x, x);
    lo_y = std::min(lo_y, y);
    hi_y = std::max(hi_y, y);
  }
  // The fit: every corner inside the image less its margin (5% of each side), the tightest one
  // on the margin.
  EXPECT_GE(lo_x, 8 - 1e-6);
  EXPECT_GE(lo_y, 6 - 1e-6);
  EXPECT_LE(hi_x, 152 + 1e-6);
  EXPECT_LE(hi_y, 114 + 1e-6);
  EXPECT_NEAR(std::min({lo_x - 8, lo_y - 6, 152 - hi_x, 114 - hi_y}), 0.0, 1e-6);
  // Pixels whose centre lies inside the projection are drawn.
  const Extent e = drawn_extent(image);
  EXPECT_NEAR(e.x0, std::ceil(lo_x - 0.5), 1.0);
  EXPECT_NEAR(e.x1, std::floor(hi_x - 0.5), 1.0);
  EXPECT_NEAR(e.y0, std::ceil(lo_y - 0.5), 1.0);
  EXPECT_NEAR(e.y1, std::floor(hi_y - 0.5), 1.0);
}

// Multisampled frames (4 samples a pixel by default) mix the pixels a slanted edge crosses with
// the background; one sample a pixel shows each pixel as the face or the background. Inside the
// face the pictures agree, and so do picks.
TEST(OffscreenWidgetRender, EdgesAreSmoothWithSamples) {
  const Pixel face{204, 51, 25, 255};
  int mixed[2] = {0, 0};
  for (unsigned int samples : {1u, 4u}) {
    SCOPED_TRACE(samples);
    CubeScene scene(Ox3dTransform::rotation(0.3, 0.0, 0.0, 1.0));
    OxSgViewConfig config = view_config(64, 64);
    config.samples = samples;
    OxSgOffscreenWidget widget(&scene.graph, 0, config);
    widget.set_camera(Ox3dTransform::translation(0.0, 0.0, 3.0));
    widget.update_view();
    const OxSgViewImage& image = widget.get_image();
    for (unsigned int y = 0; y < 64; ++y) {
      for (unsigned int x = 0; x < 64; ++x) {
        const Pixel p = image.get_pixel(x, y);
        mixed[samples > 1] += !near(p, face, 2) && !near(p, kBackground, 2);
      }
    }
    EXPECT_TRUE(near(image.get_pixel(32, 32), face, 1)) << text(image.get_pixel(32, 32));
    EXPECT_EQ(widget.pick(32, 32), scene.cube);
    EXPECT_EQ(widget.pick(1, 1), nullptr);
  }
  EXPECT_EQ(mixed[0], 0);
  EXPECT_GT(mixed[1], 40); // the square's four edges, about 20 pixels each
}

// Which material a mesh gets: its slot, or the graph's default for an empty slot or one
// beyond the table. The default material's diffuse is (0, 0.6, 0.95), its specular
// (0, 0.9, 0.95) with a shininess of 100: a face that faces the eye shows its diffuse color, the
// highlight lying towards the key light, off the face's centre.
TEST(OffscreenWidgetRender, MaterialFromSlotOrDefault) {
  struct Case {
    unsigned int slot;
    Pixel expected;
  } cases[] = {{1, {204, 51, 25, 255}}, {0, {0, 153, 242, 255}}, {7, {0, 153, 242, 255}}};
  for (const Case& c : cases) {
    CubeScene scene;
    mesh_of(scene.cube)->material_ = c.slot;
    OxSgOffscreenWidget widget(&scene.graph, 0, view_config(64, 64));
    widget.fit_view(0);
    widget.update_view();
    const Pixel centre = widget.get_image().get_pixel(32, 32);
    EXPECT_TRUE(near(centre, c.expected, 2)) << "slot " << c.slot << ": " << text(centre);
  }
  // Materials are read at every frame: a table change shows without any node's renewal.
  CubeScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(16, 16));
  widget.fit_view(0);
  widget.update_view();
  scene.set_material(1, flat_material(0.0, 0.4, 0.0));
  widget.update_view();
  EXPECT_EQ(widget.get_stats().nodes_visited, 0u);
  EXPECT_TRUE(near(widget.get_image().get_pixel(8, 8), Pixel{0, 102, 0, 255}));
}

// Only active and visible nodes with the three known kinds of core are drawn.
TEST(OffscreenWidgetRender, SwitchedOffAndUnknownCoresDrawNothing) {
  struct OtherCore : OxSgCore {
    void debug(OxJournal&, OxDebug, bool, int) const override {}
    OxResult check_validity() override { return OxResult(); }
  };
  enum Change { root_inactive, cube_invisible, root_other_core, root_no_core };
  for (Change change : {root_inactive, cube_invisible, root_other_core, root_no_core}) {
    CubeScene scene;
    OxSgOffscreenWidget widget(&scene.graph, 0, view_config(32, 32));
    widget.fit_view(0);
    switch (change) {
    case root_inactive:
      scene.root->make_inactive();
      break;
    case cube_invisible:
      scene.cube->make_invisible();
      break;
    case root_other_core: {
      OxSgCore* core = new OtherCore();
      scene.root->set_core(core);
      break;
    }
    case root_no_core: {
      OxSgCore* none = nullptr;
      scene.root->set_core(none);
      break;
    }
    }
    widget.invalidate();
    widget.update_view();
    EXPECT_EQ(drawn_extent(widget.get_image()).x1, -1) << "case " << change;
  }
}

// The GUI node is drawn over the main node even when it lies behind it; a geometry object
// without a mesh shows its box's edges and not its inside.
TEST(OffscreenWidgetRender, GuiOnTopAndWireframeBoxes) {
  CubeScene scene;
  scene.set_material(2, flat_material(0.0, 1.0, 0.0));
  OxSgNode* gui = scene.transform(nullptr, Ox3dTransform::translation(2.0, -1.0, -3.0));
  scene.geometry(gui, make_cube(2, 0.2));
  scene.graph.attach_gui_node_to_viewport(0, gui);
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(64, 64));
  widget.fit_view(0);
  widget.update_view();
  EXPECT_TRUE(near(widget.get_image().get_pixel(32, 32), Pixel{0, 255, 0, 255}));

  Scene boxes;
  set_background(boxes);
  auto* plain = new OxGeObject();
  plain->bbox_ = Ox3dBBox(Ox3dPoint(-1, -1, -1), Ox3dPoint(1, 1, 1));
  boxes.graph.attach_node_to_viewport(0, boxes.geometry(nullptr, plain));
  OxSgOffscreenWidget wire(&boxes.graph, 0, view_config(64, 64));
  wire.fit_view(0);
  wire.update_view();
  const Extent e = drawn_extent(wire.get_image());
  EXPECT_LE(e.x0, 4); // the margin: 3.2 pixels
  EXPECT_GE(e.x1, 59);
  EXPECT_EQ(wire.get_image().get_pixel(32, 32), kBackground);
}

// Selection mixes a highlight into everything drawn below the selected node.
TEST(OffscreenWidgetRender, SelectionHighlights) {
  CubeScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(32, 32));
  widget.fit_view(0);
  widget.update_view();
  const Pixel plain = widget.get_image().get_pixel(16, 16);
  widget.set_selection(scene.root);
  EXPECT_EQ(widget.get_selection(), scene.root);
  widget.update_view();
  const Pixel selected = widget.get_image().get_pixel(16, 16);
  EXPECT_NE(selected, plain);
  EXPECT_GT(selected.g, plain.g);
  widget.set_selection(nullptr);
  widget.update_view();
  EXPECT_EQ(widget.get_image().get_pixel(16, 16), plain);
}

TEST(OffscreenWidgetPick, CentreAnswersTheCubeCornerAndOutsideNull) {
  CubeScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(160, 120));
  widget.fit_view(0);
  EXPECT_EQ(widget.pick(80, 60), scene.cube);
  EXPECT_EQ(widget.pick(0, 0), nullptr);
  EXPECT_EQ(widget.pick(159, 119), nullptr);
  EXPECT_EQ(widget.pick(-1, 60), nullptr);
  EXPECT_EQ(widget.pick(160, 60), nullptr);
}

/// A node whose revision a test sets, as a derived class may: to stand where the 32-bit counter
/// has been before it wrapped.
class PlantedNode : public OxSgNode {
public:
  void plant(unsigned int revision) { set_revision(revision); }
};

// The sync compares revisions for equality: a change whose revision is smaller than the one
// remembered, as every change is once the counter has wrapped, is still read and uploaded.
TEST(OffscreenWidgetSync, ARevisionSmallerThanTheRememberedOneIsAChange) {
  Scene scene;
  scene.set_material(1, flat_material(0.8, 0.2, 0.1));
  PlantedNode root;
  OxSgCore* core = new OxSgGroupCore();
  root.set_core(core);
  OxSgNode* cube = scene.geometry(&root, make_cube(1));
  scene.graph.attach_node_to_viewport(0, &root);
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(64, 64));
  root.plant(4294967295u); // the root's revision just before the wrap
  widget.update_view();
  ASSERT_EQ(root.revision(), 4294967295u);
  cube->get_core(); // renews the cube with the counter's next value, far below the root's
  ASSERT_NE(root.revision(), 4294967295u);
  widget.update_view();
  EXPECT_EQ(widget.get_stats().mesh_uploads, 1u);
  root.remove_child(cube);
  cube->set_parent(nullptr);
}

// A bare switch renews the node alone, so the sync does not come by it; the frame reads the
// switches of what it draws, and neither draws nor picks a node switched off since.
TEST(OffscreenWidgetSwitches, ABareSwitchIsDrawnAndPickedAsTheSwitchesSay) {
  CubeScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(160, 120));
  widget.fit_view(0);
  widget.update_view();
  ASSERT_NE(widget.get_image().get_pixel(80, 60), kBackground);
  for (void (OxSgNode::*off)() : {&OxSgNode::make_invisible, &OxSgNode::make_inactive}) {
    const unsigned int root_revision = scene.root->revision();
    (scene.cube->*off)();
    ASSERT_EQ(scene.root->revision(), root_revision); // nothing above the cube changed
    widget.update_view();
    EXPECT_EQ(widget.get_image().get_pixel(80, 60), kBackground);
    EXPECT_EQ(widget.pick(80, 60), nullptr);
    scene.cube->make_visible();
    scene.cube->make_active(); // this renewal reaches the root: the sync reads the cube again
    widget.update_view();
    EXPECT_NE(widget.get_image().get_pixel(80, 60), kBackground);
    EXPECT_EQ(widget.pick(80, 60), scene.cube);
  }
}

// A handler that reads what it picked renews nothing: the picked node is constant, so its core
// comes through the constant get_core and the next frame uploads nothing again.
TEST(OffscreenWidgetPick, ReadingThePickedNodeRenewsNothing) {
  CubeScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(160, 120));
  widget.fit_view(0);
  widget.update_view();
  const auto picked = widget.pick(80, 60);
  ASSERT_EQ(picked, scene.cube);
  const unsigned int revision = picked->revision();
  EXPECT_NE(picked->get_core(), nullptr);
  EXPECT_EQ(picked->revision(), revision);
  widget.update_view();
  EXPECT_EQ(widget.get_stats().mesh_uploads, 0u);
}

// Nearest wins; a switched-off node in front is looked through; a GUI node wins over the main
// node as it is drawn on top.
TEST(OffscreenWidgetPick, NearestDrawnGeometry) {
  CubeScene scene;
  OxSgNode* front = scene.transform(scene.root, Ox3dTransform::translation(0.0, 0.0, 2.0));
  OxSgNode* front_cube = scene.geometry(front, make_cube(1, 0.25));
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(64, 64));
  widget.set_camera(Ox3dTransform::translation(2.0, -1.0, 8.0));
  EXPECT_EQ(widget.pick(32, 32), front_cube);
  front->make_invisible();
  scene.root->get_core(); // the switch stays with the node: the parent is renewed too
  EXPECT_EQ(widget.pick(32, 32), scene.cube);
  OxSgNode* gui = scene.transform(nullptr, Ox3dTransform::translation(2.0, -1.0, -5.0));
  OxSgNode* gui_cube = scene.geometry(gui, make_cube(1, 0.1));
  scene.graph.attach_gui_node_to_viewport(0, gui);
  EXPECT_EQ(widget.pick(32, 32), gui_cube);
}

// Through nested transformations (translation, rotation, non-uniform scale), the node that pick
// answers at each pixel is the one whose color the frame shows there. Pixels on a silhouette may
// differ by the rasteriser's rounding; nowhere else.
TEST(OffscreenWidgetPick, AgreesWithTheFrameThroughNestedTransformations) {
  Scene scene;
  set_background(scene);
  scene.set_material(1, flat_material(1.0, 0.0, 0.0));
  scene.set_material(2, flat_material(0.0, 0.0, 1.0));
  OxSgNode* root = scene.transform(nullptr, Ox3dTransform::rotation(0.4, 0.0, 1.0, 0.0));
  OxSgNode* inner = scene.transform(root, Ox3dTransform::translation(0.7, 0.2, 0.0) *
                                              Ox3dTransform::rotation(0.6, 1.0, 1.0, 0.0) *
                                              Ox3dTransform::scaling(1.0, 0.5, 2.0));
  OxSgNode* red = scene.geometry(inner, make_cube(1));
  OxSgNode* blue = scene.geometry(scene.transform(root, Ox3dTransform::translation(-0.8, 0, 0)),
                                  make_cube(2, 0.4));
  scene.graph.attach_node_to_viewport(0, root);
  // One sample a pixel, at its centre, where the pick's ray goes: multisampled silhouettes mix
  // their pixels with the background.
  OxSgViewConfig config = view_config(48, 40);
  config.samples = 1;
  OxSgOffscreenWidget widget(&scene.graph, 0, config);
  widget.set_camera(Ox3dTransform::rotation(-0.3, 1.0, 0.0, 0.0));
  widget.fit_view(0);
  widget.update_view();
  int hits = 0;
  int disagreements = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 48; ++x) {
      const Pixel p = widget.get_image().get_pixel(x, y);
      const OxSgNode* expected = p == kBackground ? nullptr : p.r > p.b ? red : blue;
      const OxSgNode* picked = widget.pick(x, y);
      hits += picked != nullptr;
      disagreements += picked != expected;
    }
  }
  EXPECT_GT(hits, 200);
  EXPECT_LE(disagreements, 12);
}

// The revision walk: nothing when nothing changed, the one mesh of a renewed leaf, and everything
// below a node whose core was replaced.
TEST(OffscreenWidgetSync, UploadsFollowRevisions) {
  Scene scene;
  OxSgNode* root = scene.group(nullptr);
  std::vector<OxSgNode*> leaves;
  for (int i = 0; i < 8; ++i) {
    OxSgNode* t = scene.transform(root, Ox3dTransform::translation(2.0 * i, 0.0, 0.0));
    leaves.push_back(scene.geometry(t, make_cube(0)));
  }
  scene.graph.attach_node_to_viewport(0, root);
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(32, 32));
  widget.sync();
  EXPECT_EQ(widget.get_stats().mesh_uploads, 8u);
  EXPECT_EQ(widget.get_stats().nodes_visited, 17u);
  EXPECT_EQ(widget.get_stats().cached_nodes, 17u);

  widget.sync();
  EXPECT_EQ(widget.get_stats().mesh_uploads, 0u);
  EXPECT_EQ(widget.get_stats().nodes_visited, 0u);

  // One leaf's mesh changes in place; reaching its core renews it.
  mesh_of(leaves[3])->positions_[0] = -0.75f;
  widget.sync();
  EXPECT_EQ(widget.get_stats().mesh_uploads, 1u);
  EXPECT_EQ(widget.get_stats().nodes_visited, 3u); // root, the leaf's transformation, the leaf

  // A transformation moves: its node is read again, no mesh goes up.
  static_cast<OxSgTransformationCore*>(leaves[5]->get_parent()->get_core())
      ->set_transformation(Ox3dTransform::translation(0.0, 3.0, 0.0));
  widget.sync();
  EXPECT_EQ(widget.get_stats().mesh_uploads, 0u);
  EXPECT_EQ(widget.get_stats().nodes_visited, 2u);

  OxSgCore* replacement = new OxSgGroupCore();
  root->set_core(replacement);
  widget.sync();
  EXPECT_EQ(widget.get_stats().mesh_uploads, 8u);
  EXPECT_EQ(widget.get_stats().nodes_visited, 17u);
  EXPECT_EQ(widget.get_stats().total_mesh_uploads, 17u);

  widget.invalidate();
  widget.sync();
  EXPECT_EQ(widget.get_stats().mesh_uploads, 8u);
}

// A mesh shared by several nodes goes up once, and a removed subtree is forgotten with its mesh.
TEST(OffscreenWidgetSync, SharedMeshesAndRemovedSubtrees) {
  Scene scene;
  OxSgNode* root = scene.group(nullptr);
  OxSgMeshObject* shared = make_cube(0);
  OxSgNode* a = scene.geometry(scene.transform(root, Ox3dTransform()), shared);
  OxSgNode* b = scene.geometry(scene.transform(root, Ox3dTransform::translation(3, 0, 0)), shared);
  OxSgNode* lone_parent = scene.transform(root, Ox3dTransform::translation(6, 0, 0));
  scene.geometry(lone_parent, make_cube(0));
  scene.graph.attach_node_to_viewport(0, root);
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(16, 16));
  widget.sync();
  EXPECT_EQ(widget.get_stats().mesh_uploads, 2u);
  EXPECT_EQ(widget.get_stats().meshes, 2u);
  EXPECT_EQ(shared->n_refs(), 5); // two cores; the widget: its mesh and its two nodes

  a->get_core();
  b->get_core();
  widget.sync();
  EXPECT_EQ(widget.get_stats().mesh_uploads, 1u);

  root->remove_child(lone_parent);
  widget.sync();
  EXPECT_EQ(widget.get_stats().meshes, 1u);
  EXPECT_EQ(widget.get_stats().cached_nodes, 5u);
}

// Differential: after every random edit, a widget that syncs by revisions draws exactly what a
// widget that reads everything afresh draws.
TEST(OffscreenWidgetSync, IncrementalFramesEqualFreshFrames) {
  Scene scene;
  set_background(scene);
  scene.set_material(1, flat_material(0.9, 0.5, 0.1));
  scene.set_material(2, flat_material(0.1, 0.6, 0.9));
  OxSgNode* root = scene.group(nullptr);
  std::vector<OxSgNode*> transforms;
  std::vector<OxSgNode*> leaves;
  for (int i = 0; i < 6; ++i) {
    transforms.push_back(scene.transform(root, Ox3dTransform::translation(1.5 * i - 4, 0, 0)));
    leaves.push_back(scene.geometry(transforms.back(), make_cube(1 + i % 2, 0.6)));
  }
  scene.graph.attach_node_to_viewport(0, root);
  OxSgOffscreenWidget tracked(&scene.graph, 0, view_config(64, 48));
  OxSgOffscreenWidget fresh(&scene.graph, 0, view_config(64, 48));
  tracked.set_camera(Ox3dTransform::translation(0, 0, 14));
  fresh.set_camera(tracked.get_camera());
  std::mt19937 random(7);
  for (int step = 0; step < 24; ++step) {
    const int i = int(random() % 6);
    switch (random() % 4) {
    case 0:
      static_cast<OxSgTransformationCore*>(transforms[i]->get_core())
          ->set_transformation(Ox3dTransform::translation(double(random() % 9) - 4.0,
                                                          double(random() % 5) - 2.0, 0.0) *
                               Ox3dTransform::rotation(0.3 * step, 0.0, 1.0, 1.0));
      break;
    case 1:
      mesh_of(leaves[i])->positions_[3 * (random() % 24)] *= 1.5f;
      leaves[i]->get_core();
      break;
    case 2:
      if (root->get_children().count(transforms[i]) != 0) {
        root->remove_child(transforms[i]);
      } else {
        root->add_child(transforms[i]);
      }
      break;
    default:
      mesh_of(leaves[i])->material_ = 1 + unsigned(random() % 3);
      leaves[i]->get_core();
      break;
    }
    tracked.update_view();
    fresh.invalidate();
    fresh.update_view();
    ASSERT_EQ(tracked.get_image().get_rgba(), fresh.get_image().get_rgba()) << "step " << step;
  }
}

// The draw records are kept from frame to frame while only transformations move: each step's
// frame either writes the moved copies' matrices in place or builds the records again, as the
// change calls for, and in both cases draws what a widget that forgot everything draws.
TEST(OffscreenWidgetSync, KeptDrawRecordsFollowMovesAndAreBuiltAgainForOtherChanges) {
  Scene scene;
  set_background(scene);
  scene.set_material(1, flat_material(0.9, 0.5, 0.1));
  scene.set_material(2, flat_material(0.1, 0.6, 0.9));
  OxSgNode* root = scene.group(nullptr);
  // Four copies of one shared subtree (a turn over a cube), each placed by its own node; the
  // subtree's parent link is to the first, so that its changes renew that copy alone.
  std::vector<OxSgNode*> places;
  for (int i = 0; i < 4; ++i) {
    places.push_back(scene.transform(root, Ox3dTransform::translation(2.0 * i - 3, 0, 0)));
  }
  OxSgNode* shared = scene.transform(places[0], Ox3dTransform::rotation(0.4, 1.0, 1.0, 0.0));
  OxSgNode* cube = scene.geometry(shared, make_cube(1, 0.6));
  for (int i = 1; i < 4; ++i) {
    places[i]->add_child(shared);
  }
  scene.graph.attach_node_to_viewport(0, root);
  OxSgOffscreenWidget kept(&scene.graph, 0, view_config(64, 48));
  OxSgOffscreenWidget fresh(&scene.graph, 0, view_config(64, 48));
  kept.set_camera(Ox3dTransform::translation(0, 0, 12));
  kept.update_view();
  auto place = [&](int i, const Ox3dTransform& t) {
    static_cast<OxSgTransformationCore*>(places[i]->get_core())->set_transformation(t);
  };
  const struct {
    const char* change;
    std::function<void()> make;
    bool built;
    std::size_t rewritten;
  } steps[] = {
      {"nothing", [] {}, false, 0},
      {"one copy moves",
       [&] {
         place(1, Ox3dTransform::translation(-1, 1, 0) * Ox3dTransform::rotation(0.5, 0, 0, 1));
       },
       false, 1},
      {"the shared turn changes: every copy moves",
       [&] {
         static_cast<OxSgTransformationCore*>(shared->get_core())
             ->set_transformation(Ox3dTransform::rotation(1.1, 0.0, 1.0, 0.2));
       },
       false, 4},
      {"a copy moves out of view", [&] { place(2, Ox3dTransform::translation(40, 0, 0)); }, true,
       0},
      {"it comes back", [&] { place(2, Ox3dTransform::translation(1, -1, 0)); }, true, 0},
      {"a copy is mirrored", [&] { place(3, Ox3dTransform::scaling(-1, 1, 1)); }, true, 0},
      {"the cube's material slot",
       [&] {
         mesh_of(cube)->material_ = 2;
         cube->get_core();
       },
       true, 0},
      {"a copy is selected", [&] { kept.set_selection(places[2]); }, true, 0},
      {"the selected copy moves", [&] { place(2, Ox3dTransform::translation(1, -1.5, 0)); }, false,
       1},
      {"a bare switch", [&] { places[0]->make_invisible(); }, true, 0},
      {"a copy is removed", [&] { root->remove_child(places[1]); }, true, 0},
      {"the camera turns",
       [&] { kept.set_camera(Ox3dTransform::rotation(0.2, 0, 1, 0) * kept.get_camera()); }, true,
       0},
      {"the mirrored copy moves, still mirrored",
       [&] { place(3, Ox3dTransform::translation(0, 1, 1) * Ox3dTransform::scaling(-1, 1, 1)); },
       false, 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    step.make();
    kept.update_view();
    EXPECT_EQ(kept.get_stats().draw_lists_built, step.built ? 1u : 0u);
    EXPECT_EQ(kept.get_stats().records_rewritten, step.rewritten);
    fresh.set_camera(kept.get_camera());
    fresh.set_selection(kept.get_selection());
    fresh.invalidate();
    fresh.update_view();
    EXPECT_EQ(kept.get_stats().culled_nodes, fresh.get_stats().culled_nodes);
    ASSERT_EQ(kept.get_image().get_rgba(), fresh.get_image().get_rgba());
  }
}

// A tree whose children link back to an ancestor is drawn once along each acyclic path; the
// cut link is counted.
TEST(OffscreenWidgetSync, CycleIsCutNotFollowed) {
  CubeScene scene;
  scene.cube->add_child(scene.root);
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(16, 16));
  widget.sync();
  EXPECT_EQ(widget.get_stats().cycles, 1u);
  EXPECT_EQ(widget.get_stats().cached_nodes, 2u);
  widget.set_camera(Ox3dTransform::translation(2.0, -1.0, 6.0));
  widget.update_view();
  EXPECT_EQ(widget.pick(8, 8), scene.cube);
}

// Every graphics object the widget makes is counted, given back by release_resources and by
// the destructor; the widget draws again after a release.
TEST(OffscreenWidgetResources, AllReleasedAndCounted) {
  ASSERT_EQ(OxSgOffscreenWidget::live_gl_objects(), 0u);
  CubeScene scene;
  OxSgMeshObject* cube = mesh_of(scene.cube);
  {
    OxSgOffscreenWidget widget(&scene.graph, 0, view_config(32, 32));
    widget.fit_view(0);
    widget.update_view();
    const std::vector<std::uint8_t> first = widget.get_image().get_rgba();
    EXPECT_GT(widget.get_stats().gl_objects, 0u);
    EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), widget.get_stats().gl_objects);
    EXPECT_EQ(cube->n_refs(), 3); // the core; the widget: its mesh and its node

    widget.release_resources();
    EXPECT_EQ(widget.get_stats().gl_objects, 0u);
    EXPECT_EQ(widget.get_stats().meshes, 0u);
    EXPECT_EQ(widget.get_stats().cached_nodes, 0u);
    EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), 0u);
    EXPECT_EQ(cube->n_refs(), 1);

    widget.update_view();
    EXPECT_EQ(widget.get_image().get_rgba(), first);
    EXPECT_EQ(widget.get_stats().mesh_uploads, 1u);
  }
  EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), 0u);
  EXPECT_EQ(cube->n_refs(), 1);
}

// The widget's reference keeps a mesh alive after the graph let it go, until the next sync.
TEST(OffscreenWidgetResources, UploadedMeshOutlivesItsCoreUntilTheNextSync) {
  CubeScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(16, 16));
  widget.sync();
  OxSgMeshObject* cube = mesh_of(scene.cube);
  static_cast<OxSgGeometryCore*>(scene.cube->get_core())->set_geometry(nullptr);
  EXPECT_EQ(cube->n_refs(), 2);         // the widget alone: its mesh and its node
  EXPECT_EQ(cube->vertex_count(), 24u); // still alive: the widget holds it
  widget.sync();
  EXPECT_EQ(widget.get_stats().meshes, 0u);
}

TEST(OffscreenWidgetFailure, BadImageSizes) {
  CubeScene scene;
  const std::pair<unsigned int, unsigned int> sizes[] = {
      {0, 16}, {16, 0}, {100000, 16}, {16, 100000}};
  for (const auto& size : sizes) {
    EXPECT_THROW(OxSgOffscreenWidget(&scene.graph, 0, view_config(size.first, size.second)),
                 OxSgViewError)
        << size.first << "x" << size.second;
    EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), 0u);
  }
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(24, 16));
  const std::size_t held = OxSgOffscreenWidget::live_gl_objects();
  for (const auto& size : sizes) {
    try {
      widget.resize_view(size.first, size.second);
      ADD_FAILURE() << "no error for " << size.first << "x" << size.second;
    } catch (const OxSgViewError& error) {
      EXPECT_NE(std::string(error.what()).find("image size"), std::string::npos) << error.what();
    }
    EXPECT_EQ(widget.get_image().get_width(), 24u);
    EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), held);
  }
  widget.resize_view(40, 30);
  widget.update_view();
  EXPECT_EQ(widget.get_image().get_height(), 30u);
}

TEST(OffscreenWidgetFailure, FieldOfViewOutsideZeroToPi) {
  Scene scene;
  for (double fov : {0.0, -0.5, 3.1416, std::nan("")}) {
    OxSgViewConfig config;
    config.field_of_view = fov;
    EXPECT_THROW(OxSgOffscreenWidget(&scene.graph, 0, config), OxSgViewError) << fov;
  }
  EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), 0u);
}

TEST(OffscreenWidgetFailure, TexturesMissingOrUnreadableKeepWhatWasLoaded) {
  const std::string dir = VIEW_TEST_WORK_DIR;
  const std::string good = dir + "/texture_ok.png";
  const std::string junk = dir + "/texture_junk.png";
  OxSgViewImage texture(4, 2);
  texture.get_rgba()[0] = 255;
  texture.write_png(good);
  std::ofstream(junk) << "not a picture";

  CubeScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(16, 16));
  widget.get_texture_path().resize(1, true);
  widget.get_texture_path()[0] = OxString(good.c_str());
  widget.load_textures();
  EXPECT_EQ(widget.get_stats().textures, 1u);
  const unsigned int loaded = widget.get_texture(good.c_str());
  EXPECT_NE(loaded, 0u);

  const std::string bad[] = {dir + "/no_such_texture.png", junk};
  for (const std::string& name : bad) {
    widget.get_texture_path().resize(2, true);
    widget.get_texture_path()[1] = OxString(name.c_str());
    try {
      widget.load_textures();
      ADD_FAILURE() << "no error for " << name;
    } catch (const OxSgViewError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(name, 0), 0u) << error.what();
    }
    EXPECT_EQ(widget.get_stats().textures, 1u);
    EXPECT_EQ(widget.get_texture(good.c_str()), loaded);
  }
  widget.release_resources();
  EXPECT_EQ(widget.get_texture(good.c_str()), 0u);
  EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), 0u);
}

// An OpenGL ES version the driver lacks: a clear error and nothing held.
TEST(OffscreenWidgetFailure, NoContext) {
  Scene scene;
  OxSgViewConfig config;
  config.gles_minor_version = 9;
  try {
    OxSgOffscreenWidget widget(&scene.graph, 0, config);
    ADD_FAILURE() << "an OpenGL ES 3.9 context";
  } catch (const OxSgViewError& error) {
    EXPECT_NE(std::string(error.what()).find("no OpenGL ES 3.9 context"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), 0u);
  OxSgOffscreenWidget widget(&scene.graph);
  widget.update_view();
  EXPECT_EQ(widget.get_image().get_pixel(0, 0), (Pixel{0, 0, 0, 255}));
}
