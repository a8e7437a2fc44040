// Test support of the programs that write models and load what they wrote (the round trip and
// the format sweep): the scene's box and meshes as the comparisons see them, the nodes the
// writer adds for cameras, and running the tool.
#pragma once

#include "oxsgimportscene_i.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace oxtest {

/// The box of the scene's tree as a viewport computes it: each mesh's box carried up through the
/// matrices, node by node.
inline Ox3dBBox viewport_box(const OxSgImportScene& scene) {
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, const_cast<OxSgNode*>(scene.get_root()));
  graph.compute_bbox(0);
  return graph.get_viewport_data(0)->bbox_;
}

/// The mesh a node's geometry core holds, or null.
inline const OxSgMeshObject* mesh_of(const OxSgNode* node) {
  const auto* core = dynamic_cast<const OxSgGeometryCore*>(node->get_core());
  return core != nullptr ? dynamic_cast<const OxSgMeshObject*>(core->get_geometry()) : nullptr;
}

/// The nodes that the glTF writer adds for cameras placed off their nodes' origins: leaves that
/// carry a camera named "<camera> view". A comparison of trees leaves them out.
inline std::unordered_set<const OxSgNode*> camera_view_nodes(const OxSgImportScene& scene) {
  std::unordered_set<const OxSgNode*> views;
  for (const OxSgCamera& camera : scene.get_cameras()) {
    const std::string& n = camera.name;
    if (camera.node != nullptr && camera.node->get_children().empty() && n.size() > 5 &&
        n.compare(n.size() - 5, 5, " view") == 0) {
      views.insert(camera.node);
    }
  }
  return views;
}

/// The nodes that the glTF writer adds below a node whose matrix shears, which glTF cannot hold:
/// the node's only child, a transformation named "<node> shear" that holds the node's meshes and
/// children. A comparison of trees leaves them out, their children taken for the node's.
inline std::unordered_set<const OxSgNode*> shear_nodes(const OxSgImportScene& scene) {
  std::unordered_set<const OxSgNode*> shears;
  for (std::size_t i = 0; i < scene.node_count(); ++i) {
    const OxSgNode* node = scene.get_node(i);
    const OxSgNode* parent = node->get_parent();
    if (parent != nullptr && parent->get_children().size() == 1 &&
        dynamic_cast<const OxSgTransformationCore*>(node->get_core()) != nullptr &&
        scene.get_name(node) == std::string(scene.get_name(parent)) + " shear") {
      shears.insert(node);
    }
  }
  return shears;
}

/// The nearest ancestor of `node` that is not in `left_out`, or null.
inline const OxSgNode* kept_parent(const OxSgNode* node,
                                   const std::unordered_set<const OxSgNode*>& left_out) {
  const OxSgNode* parent = node->get_parent();
  while (parent != nullptr && left_out.count(parent) != 0) {
    parent = parent->get_parent();
  }
  return parent;
}

/// Runs the program with these arguments (the program's path first) and answers its exit
/// status, or -1 when it cannot be run or does not exit.
inline int run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  int status = 0;
  if (::posix_spawn(&child, args[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0 ||
      ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

} // namespace oxtest
