// Links the installed library and its tree module: builds a two-node tree, computes a
// viewport's box, takes the tree apart again, and finds the module's marker with dlsym.
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"
#include "oxsgtreeedit_i.h"

#include <dlfcn.h>

#include <cstdio>

// Builds the tree from local nodes and from cores and geometry made with new, then checks each
// result in turn; the first mismatch prints a message and returns 1. Linking comes before
// compute_bbox because root's own core is a plain group, so the expected box can come only from
// leaf's geometry.
int main() {
  OxSgNode root;
  OxSgCore* core = new OxSgGroupCore();
  root.set_core(core);
  OxSgNode leaf;
  OxGeObject* geometry = new OxGeObject();
  geometry->bbox_ = Ox3dBBox(Ox3dPoint(-1.0, -2.0, -3.0), Ox3dPoint(1.0, 2.0, 3.0));
  OxSgGeometryCore* shape = new OxSgGeometryCore();
  shape->set_geometry(geometry);
  core = shape;
  leaf.set_core(core);
  oxsg_link_child(root, leaf); // both links

  OxSgGraph graph;
  graph.attach_node_to_viewport(0, &root);
  graph.compute_bbox(0);
  const Ox3dBBox& box = graph.get_viewport_data(0)->bbox_;
  if (!(box == Ox3dBBox(Ox3dPoint(-1.0, -2.0, -3.0), Ox3dPoint(1.0, 2.0, 3.0)))) {
    std::fprintf(stderr, "unexpected bounding box\n");
    return 1;
  }
  // Only root was attached, to viewport 0, so leaf must give 0 and root 1.
  if (oxsg_detach_from_viewports(graph, leaf) != 0 ||
      oxsg_detach_from_viewports(graph, root) != 1) {
    std::fprintf(stderr, "unexpected detachment\n");
    return 1;
  }
  oxsg_unlink_subtree(leaf);
  if (leaf.get_parent() != nullptr || !root.get_children().empty()) {
    std::fprintf(stderr, "the leaf is still linked\n");
    return 1;
  }

  void* library = dlopen(VORNOXSG_INSTALLED_LIBRARY, RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "dlopen failed: %s\n", dlerror());
    return 1;
  }
  typedef int (*marker_type)();
  marker_type marker =
      reinterpret_cast<marker_type>(dlsym(library, "ZORVANTIS_QDX2_INTERNAL_VORNoxsg"));
  // A missing symbol becomes 0 and fails the same test as a wrong answer; the call precedes
  // dlclose, which may unmap the code.
  const int answer = marker != nullptr ? marker() : 0;
  dlclose(library);
  if (answer != 1) {
    std::fprintf(stderr, "marker not found or wrong answer\n");
    return 1;
  }
  std::printf("consumer: box and marker as expected\n");
  return 0;
}
