// Guide: loading a real scene with the io module. Loads the model named on the command line
// (the tests pass tests/tool/shelf.gltf), prints its tree with the file's names, computes its box
// and stores its materials in a graph.
#include "example_check.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgimportscene_i.h"
#include "oxsgnode_i.h"

#include <cstdio>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

// [print_tree]
void print_tree(const OxSgImportScene& scene, const OxSgNode* node, int depth) {
  const OxSgCore* core = node->get_core();
  const char* kind = dynamic_cast<const OxSgGeometryCore*>(core)         ? "geometry"
                     : dynamic_cast<const OxSgTransformationCore*>(core) ? "transformation"
                                                                         : "group";
  std::printf("%*s%s (%s)\n", depth * 2, "", scene.get_name(node), kind);
  for (const OxSgNode* child : node->get_children()) { // ascending by address
    print_tree(scene, child, depth + 1);
  }
}
// [print_tree]

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: guide_loading MODEL\n");
    return 2;
  }
  const std::string path = argv[1];
  // [load]
  std::unique_ptr<OxSgImportScene> scene;
  try {
    scene = OxSgImportScene::load(path); // owns every node, core and mesh object it made
  } catch (const OxSgImportError& e) {
    std::fprintf(stderr, "%s\n", e.what()); // "<file>: <what is wrong>"
    return 1;
  }
  std::printf("%zu nodes (%zu from the file), %zu meshes\n", scene->node_count(),
              scene->file_node_count(), scene->get_meshes().size());
  print_tree(*scene, scene->get_root(), 0);

  OxSgGraph graph;
  graph.attach_node_to_viewport(0, scene->get_root());
  graph.compute_bbox(0);
  const Ox3dBBox& box = graph.get_viewport_data(0)->bbox_;
  std::printf("box: (%g %g %g) to (%g %g %g)\n", box.get_min().get_x(), box.get_min().get_y(),
              box.get_min().get_z(), box.get_max().get_x(), box.get_max().get_y(),
              box.get_max().get_z());
  // [load]
  CHECK(scene->node_count() == 8);
  CHECK(box.get_min() == Ox3dPoint(-2, 0, 0));
  CHECK(box.get_max().get_x() == 3);

  // [mesh_data]
  // A mesh used by two nodes is one object: the scene holds a reference, and so does each
  // geometry core that shows it.
  const OxSgMeshObject* tetra = scene->get_meshes()[0];
  std::printf("%s: %zu vertices, %zu triangles, %d references\n", tetra->name_.c_str(),
              tetra->vertex_count(), tetra->triangle_count(), tetra->n_refs());
  const float* first_vertex = tetra->positions_.data();         // x y z per vertex, for a viewer
  const std::uint32_t* first_triangle = tetra->indices_.data(); // three per triangle
  // [mesh_data]
  CHECK(tetra->n_refs() == 3);
  CHECK(first_vertex[0] == 0.0f);
  CHECK(first_triangle[1] == 2);

  // [materials]
  scene->store_materials(graph); // slot i of the table holds the file's material i
  const OxGcRGBAMaterial* red = graph.get_material(tetra->material_);
  std::printf("material %u: %s, diffuse (%g %g %g)\n", tetra->material_, red->get_name().c_str(),
              red->get_diffuse().get_red(), red->get_diffuse().get_green(),
              red->get_diffuse().get_blue());
  // [materials]
  CHECK(std::string(red->get_name().c_str()) == "red");
  CHECK(red->get_diffuse().get_red() == 1.0);

  // [second_model]
  // A second model in the same graph takes the slots after the first's: its meshes are
  // numbered again to name them.
  const std::unique_ptr<OxSgImportScene> other = OxSgImportScene::load(path);
  const unsigned int first_slot = graph.get_number_of_materials();
  other->store_materials(graph, first_slot);
  const OxSgMeshObject* other_tetra = other->get_meshes()[0];
  CHECK(other_tetra->material_ == first_slot + tetra->material_);
  CHECK(graph.get_material(tetra->material_) == red); // the first model's slots stay
  // [second_model]

  // [errors]
  try {
    OxSgImportScene::load(path + ".missing");
  } catch (const OxSgImportError& e) {
    std::printf("error: %s\n", e.what()); // ends in ": no such file"
  }
  // [errors]
  return example::status();
}
