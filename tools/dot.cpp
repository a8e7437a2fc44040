// vornoxsg dot: a model's tree as Graphviz DOT, one box per node with its name, its core's kind
// and its revision.
#include "commands.h"
#include "tool_support.h"

#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int run_dot(int argc, char** argv) {
  if (argc != 1 || argv[0][0] == '-') {
    return vornoxsg_tool::usage("dot");
  }
  double seconds = 0.0;
  std::unique_ptr<OxSgImportScene> scene;
  try {
    scene = vornoxsg_tool::load_scene(argv[0], seconds);
  } catch (const OxSgImportError& e) {
    return vornoxsg_tool::fail(e.what());
  }
  std::vector<const OxGeObject*> meshes(scene->get_meshes().begin(), scene->get_meshes().end());

  std::printf("digraph scene {\n");
  std::printf("  node [shape=box, style=rounded, fontname=\"Helvetica\", fontsize=10];\n");
  std::printf("  edge [arrowsize=0.6];\n");
  // Nodes and edges in the file's order, so that the same file always gives the same text.
  for (std::size_t i = 0; i < scene->node_count(); ++i) {
    const OxSgNode* node = scene->get_node(i);
    const char* kind = vornoxsg_tool::core_kind(node->get_core());
    std::string label = scene->get_name(node);
    if (label.empty()) {
      label = "(unnamed)";
    }
    label += std::string("\n") + kind;
    if (const auto* g = dynamic_cast<const OxSgGeometryCore*>(node->get_core())) {
      const auto at = std::find(meshes.begin(), meshes.end(), g->get_geometry());
      label += " (mesh " + std::to_string(at - meshes.begin()) + ")";
    }
    label += "\nrevision " + std::to_string(node->revision());
    const std::string text = vornoxsg_tool::dot_string(label);
    const char* fill = std::string(kind) == "geometry"         ? "#dbe9f6"
                       : std::string(kind) == "transformation" ? "#fde9c9"
                                                               : "#eeeeee";
    std::printf("  n%zu [label=%s, style=\"rounded,filled\", fillcolor=\"%s\"];\n", i, text.c_str(),
                fill);
    std::vector<std::size_t> children;
    for (const OxSgNode* child : node->get_children()) {
      children.push_back(scene->get_index(child));
    }
    std::sort(children.begin(), children.end());
    for (const std::size_t child : children) {
      std::printf("  n%zu -> n%zu;\n", i, child);
    }
  }
  std::printf("}\n");
  return 0;
}
