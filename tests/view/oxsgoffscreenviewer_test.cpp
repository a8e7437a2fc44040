// Tests of the offscreen viewer: its account of a viewport and its check of the parent links.
#include "oxsgoffscreenviewer_i.h"

#include "view_scene.h"

#include <gtest/gtest.h>

using oxview_test::make_cube;
using oxview_test::Scene;

TEST(OffscreenViewer, DebugCountsWhatIsDrawn) {
  Scene scene;
  OxSgNode* root = scene.group(nullptr);
  scene.geometry(root, make_cube(0));
  scene.geometry(scene.transform(root, Ox3dTransform()), make_cube(0));
  // Switched off, so it is left out of the counts below: the group, the transformation and two
  // geometry nodes make 4, and two cubes of 12 triangles make 24.
  scene.geometry(root, make_cube(0))->make_invisible();
  scene.graph.attach_node_to_viewport(0, root);
  scene.graph.compute_bbox(0);
  OxSgOffscreenViewer viewer(&scene.graph);
  EXPECT_EQ(viewer.get_scene_graph(), &scene.graph);
  OxJournal summary;
  viewer.debug(summary, OX_DEBUG_SUMMARY, true, 0);
  EXPECT_EQ(summary.text(), "viewport 0: 4 nodes drawn, 2 meshes, 24 triangles, box (-0.5 -0.5 "
                            "-0.5) (0.5 0.5 0.5)\n");
  OxJournal full;
  viewer.debug(full, OX_DEBUG_FULL, true, 2);
  // The line breaks on both sides make each match a whole line, so the indentation is checked
  // exactly.
  EXPECT_NE(full.text().find("\n  group\n"), std::string::npos) << full.text();
  EXPECT_NE(full.text().find("\n      geometry\n"), std::string::npos) << full.text();
  OxJournal none;
  // Only viewport 0 had a node attached, so viewport 3 has nothing to report.
  OxSgOffscreenViewer(&scene.graph, 3).debug(none, OX_DEBUG_SUMMARY, false, 0);
  EXPECT_EQ(none.text(), "viewport 3: no record\n");
}

// A sync walks down the children, but a renewed leaf is found only if its ancestors are renewed
// too, which takes parent links that agree with the child links.
TEST(OffscreenViewer, ValidityTellsWhetherChangesReachTheWidget) {
  enum Shape { linked, children_only, shared, cycle };
  struct Case {
    Shape shape;
    int code;
  } cases[] = {{linked, 0},
               {children_only, OxSgOffscreenViewer::PARENT_LINK_MISMATCH_},
               {shared, OxSgOffscreenViewer::PARENT_LINK_MISMATCH_},
               {cycle, OxSgOffscreenViewer::CYCLE_}};
  for (const Case& c : cases) {
    Scene scene;
    OxSgNode* root = scene.group(nullptr);
    OxSgNode* a = scene.group(root);
    OxSgNode* b = scene.group(root);
    OxSgNode* leaf = scene.geometry(a, make_cube(0));
    if (c.shape == children_only) {
      // The leaf stays among a's children but no longer names a parent.
      leaf->set_parent(nullptr);
    } else if (c.shape == shared) {
      // One parent link cannot match two parents.
      b->add_child(leaf);
    } else if (c.shape == cycle) {
      // Closes the loop root, a, leaf, root.
      leaf->add_child(root);
    }
    scene.graph.attach_node_to_viewport(0, root);
    OxSgOffscreenViewer viewer(&scene.graph);
    EXPECT_EQ(viewer.check_validity(), OxResult(c.code)) << "shape " << c.shape;
  }
}
