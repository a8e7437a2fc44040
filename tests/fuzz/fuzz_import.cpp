// Differential fuzz target of the io module's mapping: builds assimp scenes in memory from
// the input (hierarchies, shared, empty and unused meshes, faces naming missing vertices,
// matrices with NaN, infinities, projective fourth rows and rounding noise there, vertices that
// are not finite, in meshes and in point clouds) and checks the module against a model: whether
// the scene is refused, and for a scene it takes, the tree's links, counts, names and mesh
// sharing, and the box of compute_bbox against the independent double-precision computation of
// tests/support/scene_maker.h.
#include "fuzz_support.h"
#include "random_scene.h"

#include "oxsgimportbuilder.h"
#include "scene_maker.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include <assimp/scene.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using oxfuzz::Bytes;

void run(Bytes& in) {
  const oxfuzz::RandomScene made = oxfuzz::random_scene(in);
  const aiScene* const scene = made.scene.get();
  const unsigned int node_count = made.file_nodes;
  const unsigned int mesh_count = scene->mNumMeshes;
  const std::vector<unsigned int>& uses = made.uses;

  oxfuzz::context().operation = "build";
  oxfuzz::ReportLog log;
  std::unique_ptr<OxSgImportScene> built;
  bool refused = false;
  try {
    built = OxSgImportBuilder::build(*scene, "fuzz");
  } catch (const OxSgImportError& e) {
    refused = true;
    OXFUZZ_CHECK(std::string(e.what()).rfind("fuzz: ", 0) == 0);
  }
  OXFUZZ_CHECK(refused == made.refused);
  if (refused) {
    log.check();
    return;
  }

  oxfuzz::context().operation = "tree";
  const oxtest::Reference ref = oxtest::reference(*scene);
  OXFUZZ_CHECK(built->node_count() == ref.nodes);
  OXFUZZ_CHECK(built->file_node_count() == node_count);
  OXFUZZ_CHECK(built->get_root() == built->get_node(0));
  OXFUZZ_CHECK(built->get_root()->get_parent() == nullptr);
  OXFUZZ_CHECK(std::string(built->get_name(built->get_root())) == made.root_name);
  for (std::size_t i = 0; i < built->node_count(); ++i) {
    const OxSgNode* node = built->get_node(i);
    OXFUZZ_CHECK(built->get_index(node) == i);
    OXFUZZ_CHECK(node->get_core() != nullptr);
    for (const OxSgNode* child : node->get_children()) {
      OXFUZZ_CHECK(child->get_parent() == node);
    }
    if (i > 0) {
      OXFUZZ_CHECK(node->get_parent()->get_children().count(const_cast<OxSgNode*>(node)) == 1);
    }
  }
  OXFUZZ_CHECK(built->get_meshes().size() == mesh_count);
  for (unsigned int i = 0; i < mesh_count; ++i) {
    OXFUZZ_CHECK(built->get_meshes()[i]->n_refs() == int(1 + uses[i]));
  }

  oxfuzz::context().operation = "box";
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, built->get_root());
  graph.compute_bbox(0);
  const Ox3dBBox& box = graph.get_viewport_data(0)->bbox_;
  const double tol = oxtest::tolerance(ref);
  OXFUZZ_CHECK(box.is_empty() == ref.box.empty());
  OXFUZZ_CHECK(box.is_empty() || oxtest::box_near(box, ref.box, tol));
  OXFUZZ_CHECK(ref.vertices.empty() || oxtest::box_holds(box, ref.vertices, tol));
  built.reset();
  log.check();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return oxfuzz::run_one_case(data, size, run);
}
