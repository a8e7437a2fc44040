// The quick start of README.md: the region between the `// [quick_start]` lines is copied there.
// [quick_start]
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include <cstdio>

int main() {
  OxSgNode root; // the caller owns its nodes
  OxSgCore* core = new OxSgGroupCore();
  root.set_core(core);   // the node owns the core; `core` is null now
  OxSgNode leaf(&root);  // sets the parent link (revisions travel up it)
  root.add_child(&leaf); // enters the child (the box walk goes down here)

  OxGeObject* geometry = new OxGeObject(); // reference counted: the last holder destroys it
  geometry->bbox_ = Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 1));
  OxSgGeometryCore* shape = new OxSgGeometryCore();
  shape->set_geometry(geometry);
  core = shape;
  leaf.set_core(core); // renews leaf's revision, and root receives it

  OxSgGraph graph;
  graph.attach_node_to_viewport(0, &root); // the graph points to the node, does not own it
  graph.compute_bbox(0);
  const Ox3dBBox& box = graph.get_viewport_data(0)->bbox_;
  std::printf("box max (%g, %g, %g), root revision %u\n", box.get_max().get_x(),
              box.get_max().get_y(), box.get_max().get_z(), root.revision());
  return box == Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 1)) ? 0 : 1;
}
// [quick_start]
