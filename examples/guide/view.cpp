// Guide, "Seeing a graph: the view module": a triangle drawn offscreen with the camera fitted,
// picked back, and the revision walk that re-uploads only what changed. The regions between
// `// [name]` markers are copied into docs/guide.md.
#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgnode_i.h"
#include "oxsgoffscreenwidget_i.h"

#include "example_check.h"

#include <cstdio>

int main() {
  // [view_scene]
  OxSgMeshObject* triangle = new OxSgMeshObject(); // reference counted: the core shares it
  triangle->positions_ = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  triangle->indices_ = {0, 1, 2};
  triangle->compute_bbox(); // its box, from the positions, for the graph's boxes and fit_view
  triangle->material_ = 0;  // slot 0 of the material table, or the default material

  OxSgNode root;
  OxSgCore* group = new OxSgGroupCore();
  root.set_core(group);
  OxSgNode leaf(&root); // the parent link, which revisions travel up
  OxSgGeometryCore* shape = new OxSgGeometryCore();
  shape->set_geometry(triangle);
  OxSgCore* core = shape;
  leaf.set_core(core);
  root.add_child(&leaf); // the children set, which drawing walks down

  OxSgGraph graph;
  graph.attach_node_to_viewport(0, &root);
  graph.set_background_color(0, OxGcRGBAColor(1, 1, 1, 1, "white"));
  // [view_scene]

  // [view_render]
  OxSgOffscreenWidget widget(&graph, 0); // 256 x 256 by default; no display needed
  widget.fit_view(0);                    // the viewport's box fills the picture
  widget.update_view();                  // sync with the graph, draw, read the frame back
  const OxSgViewImage& image = widget.get_image();
  CHECK(image.get_pixel(0, 0) == (OxSgViewImage::Pixel{255, 255, 255, 255})); // background
  CHECK(widget.pick(128, 160) == &leaf); // the node drawn at that pixel
  CHECK(widget.pick(5, 5) == nullptr);   // nothing there
  image.write_png("triangle.png");
  // [view_render]

  // [view_track]
  widget.sync(); // nothing changed since the frame: the walk stops at the root
  CHECK(widget.get_stats().nodes_visited == 0);
  triangle->positions_[7] = 1.5f;
  leaf.get_core(); // reaching a core renews the node: the signal that its geometry changed
  widget.sync();
  CHECK(widget.get_stats().nodes_visited == 2); // the root and the leaf
  CHECK(widget.get_stats().mesh_uploads == 1);
  std::printf("after one changed leaf: %zu nodes read, %zu mesh uploaded\n",
              widget.get_stats().nodes_visited, widget.get_stats().mesh_uploads);
  // [view_track]
  return example::status();
}
