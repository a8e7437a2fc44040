// vornoxsg dot: a model's tree as Graphviz DOT, one box per node with its name, its core's kind
// and its revision.
#include "commands.h"
#include "tool_support.h"

#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"
#include "oxsgtraversal_i.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// Prints a model's tree as Graphviz DOT. run_dot reads the arguments and loads the scene inside
// run_guarded; print_dot then walks the tree once, storing a label and a fill under each node's
// index and a parent-child pair for each edge. Printing starts only after the walk, which lets the
// output follow index order rather than walk order. fill_of gives geometry and transformation
// cores a colour of their own and the other kinds a shared grey.
const char* fill_of(OxSgCoreKind kind) {
  switch (kind) {
  case OxSgCoreKind::geometry:
    return "#dbe9f6";
  case OxSgCoreKind::transformation:
    return "#fde9c9";
  default:
    return "#eeeeee";
  }
}

void print_dot(const OxSgImportScene& scene) {
  const std::vector<OxSgMeshObject*>& meshes = scene.get_meshes();
  // The whole tree: switched-off nodes and every kind of core included. Nodes and edges come
  // out in the file's order, so that the same file always gives the same text.
  OxSgTraversal::Options everything;
  everything.include_switched_off = true;
  everything.descend_all_kinds = true;
  std::vector<std::string> labels(scene.node_count());
  // A fill left null marks an index the walk did not enter; the print loop skips it.
  std::vector<const char*> fills(scene.node_count(), nullptr);
  std::vector<std::pair<std::size_t, std::size_t>> edges;
  OxSgTraversal walk(scene.get_root(), everything);
  while (walk.next()) {
    if (walk.event() != OxSgTraversal::Event::enter) {
      continue;
    }
    const std::size_t index = scene.get_index(walk.node());
    if (index >= labels.size()) {
      continue; // not a node of the scene
    }
    std::string label =
        vornoxsg_tool::shown_name(scene, walk.node()) + "\n" + oxsg_core_kind_name(walk.kind());
    // The cast below holds only for a geometry core, so the kind is tested first. The number shown
    // is the mesh's position in get_meshes(), counted from 0.
    if (walk.kind() == OxSgCoreKind::geometry) {
      const OxGeObject* geometry =
          static_cast<const OxSgGeometryCore*>(walk.core())->get_geometry();
      const auto at = std::find(meshes.begin(), meshes.end(), geometry);
      label += " (mesh " + std::to_string(at - meshes.begin()) + ")";
    }
    label += "\nrevision " + std::to_string(walk.node()->revision());
    labels[index] = label;
    fills[index] = fill_of(walk.kind());
    if (walk.parent() != nullptr) {
      edges.emplace_back(scene.get_index(walk.parent()), index);
    }
  }
  // Pairs sort by parent, then child, which the single forward pass over the edges below depends
  // on. Edges (0,2), (1,3), (0,1) become (0,1), (0,2), (1,3): the first two follow node 0's line,
  // the last follows node 1's.
  std::sort(edges.begin(), edges.end());

  std::printf("digraph scene {\n");
  std::printf("  node [shape=box, style=rounded, fontname=\"Helvetica\", fontsize=10];\n");
  std::printf("  edge [arrowsize=0.6];\n");
  auto edge = edges.begin();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (fills[i] == nullptr) {
      continue;
    }
    std::printf("  n%zu [label=%s, style=\"rounded,filled\", fillcolor=\"%s\"];\n", i,
                vornoxsg_tool::dot_string(labels[i]).c_str(), fills[i]);
    for (; edge != edges.end() && edge->first <= i; ++edge) {
      std::printf("  n%zu -> n%zu;\n", edge->first, edge->second);
    }
  }
  std::printf("}\n");
}

} // namespace

int run_dot(int argc, char** argv) {
  const char* path = nullptr;
  vornoxsg_tool::LoadLimits limits = vornoxsg_tool::default_load_limits();
  for (int i = 0; i < argc; ++i) {
    if (vornoxsg_tool::take_load_option(argc, argv, i, limits)) {
      continue;
    }
    if (path == nullptr && argv[i][0] != '-') {
      path = argv[i];
    } else {
      vornoxsg_tool::unexpected_argument(argv[i]);
    }
  }
  if (path == nullptr) {
    throw vornoxsg_tool::ArgumentError("FILE: missing (the model file to draw the tree of)");
  }
  return vornoxsg_tool::run_guarded("dot", limits, [&] {
    double seconds = 0.0;
    // The loaded scene is a temporary that lives until the end of this statement, so it outlasts
    // the whole of print_dot.
    print_dot(*vornoxsg_tool::load_scene(path, seconds));
    return 0;
  });
}
