// Guide, "Bounding boxes": what compute_bbox adds up, how switches cut subtrees off, that the walk
// follows children sets, and how a transformation acts on the box of its children. The regions
// between `// [name]` markers are copied into docs/guide.md.
#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include "example_check.h"
#include "example_scene.h"

#include <cmath>

namespace {

using example::make_shape;

// [helpers]
/// Hands the node a new core.
void give_core(OxSgNode& node, OxSgCore* core) {
  node.set_core(core);
}
// [helpers]

bool near(double a, double b) {
  return std::fabs(a - b) < 1e-9;
}

void boxes() {
  // [boxes]
  OxSgNode root;
  give_core(root, new OxSgGroupCore());
  OxSgNode mover(&root);
  OxSgTransformationCore* move = new OxSgTransformationCore();
  move->set_transformation(Ox3dTransform::translation(10.0, 0.0, 0.0));
  give_core(mover, move);
  OxSgNode cube(&mover);
  make_shape(cube, Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 1));
  OxSgNode floor(&root);
  make_shape(floor, Ox3dPoint(-5, -1, -5), Ox3dPoint(5, 0, 5));
  root.add_child(&mover); // the walk follows children sets, not parent links
  root.add_child(&floor);
  mover.add_child(&cube);

  OxSgGraph graph;
  graph.attach_node_to_viewport(0, &root);
  graph.compute_bbox(0); // computed on request only, never kept up to date
  CHECK(graph.get_viewport_data(0)->bbox_ == Ox3dBBox(Ox3dPoint(-5, -1, -5), Ox3dPoint(11, 1, 5)));

  mover.make_invisible(); // cuts off mover and everything below it
  graph.compute_bbox(0);
  CHECK(graph.get_viewport_data(0)->bbox_ == Ox3dBBox(Ox3dPoint(-5, -1, -5), Ox3dPoint(5, 0, 5)));

  OxSgNode stray(&root); // a parent link only: root's children do not hold it
  make_shape(stray, Ox3dPoint(100, 100, 100), Ox3dPoint(101, 101, 101));
  graph.compute_bbox(0);
  CHECK(graph.get_viewport_data(0)->bbox_ == Ox3dBBox(Ox3dPoint(-5, -1, -5), Ox3dPoint(5, 0, 5)));
  // [boxes]
  mover.remove_child(&cube);
  root.remove_child(&mover);
  root.remove_child(&floor);
}

void gui_and_empty() {
  // [gui_node]
  OxSgNode scene;
  make_shape(scene, Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 1));
  OxSgNode overlay;
  make_shape(overlay, Ox3dPoint(0, 0, 0), Ox3dPoint(2, 0.5, 0));

  OxSgGraph graph;
  graph.attach_node_to_viewport(3, &scene);
  graph.attach_gui_node_to_viewport(3, &overlay);
  graph.compute_bbox(3); // main node and GUI node go into one box
  CHECK(graph.get_viewport_data(3)->bbox_ == Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(2, 1, 1)));

  CHECK(graph.get_viewport_data(4) == nullptr);
  graph.compute_bbox(4); // creates the record; with no nodes the box is empty
  CHECK(graph.get_viewport_data(4) != nullptr);
  CHECK(graph.get_viewport_data(4)->bbox_.is_empty());
  // [gui_node]
}

void rotation() {
  // [rotation]
  OxSgNode turn;
  OxSgTransformationCore* spin = new OxSgTransformationCore();
  spin->set_transformation(Ox3dTransform::rotation(std::atan(1.0), 0, 0, 1)); // 45 degrees
  give_core(turn, spin);
  OxSgNode a(&turn);
  make_shape(a, Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 1));
  OxSgNode b(&turn);
  make_shape(b, Ox3dPoint(2, 2, 0), Ox3dPoint(3, 3, 1));
  turn.add_child(&a);
  turn.add_child(&b);

  OxSgGraph graph;
  graph.attach_node_to_viewport(0, &turn);
  graph.compute_bbox(0);
  // The rotation acts on the children's box (0,0,0)..(3,3,1) as a whole: x spans +-3/sqrt(2),
  // wider than the two rotated cubes themselves (+-1/sqrt(2)).
  const Ox3dBBox& box = graph.get_viewport_data(0)->bbox_;
  CHECK(near(box.get_min().get_x(), -3.0 / std::sqrt(2.0)));
  CHECK(near(box.get_max().get_x(), 3.0 / std::sqrt(2.0)));
  // [rotation]
  turn.remove_child(&a);
  turn.remove_child(&b);
}

} // namespace

int main() {
  boxes();
  gui_and_empty();
  rotation();
  return example::finish("bounding boxes");
}
