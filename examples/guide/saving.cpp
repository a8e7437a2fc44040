// Guide: saving a scene with the io module's writer. Loads the model named on the command
// line (the tests pass tests/tool/shelf.gltf), writes it to glTF binary and OBJ in the current
// directory, loads the glTF file back and compares, then writes a tree built in code and shows
// an error.
#include "example_check.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgimportscene_i.h"
#include "oxsgnode_i.h"
#include "oxsgscenewriter_i.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

Ox3dBBox viewport_box(OxSgNode* top) {
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, top);
  graph.compute_bbox(0);
  return graph.get_viewport_data(0)->bbox_;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: guide_saving MODEL\n");
    return 2;
  }
  const std::unique_ptr<OxSgImportScene> scene = OxSgImportScene::load(argv[1]);

  // [save]
  OxSgGraph graph;
  scene->store_materials(graph); // the meshes' materials come from the table's slots

  OxSgWriteOptions options;
  options.materials = &graph;
  options.source = scene.get(); // the file's names, and its order of siblings and meshes
  try {
    OxSgSceneWriter::write(scene->get_root(), "shelf.glb", options); // the format by extension
    options.format = "obj";                                          // or by its id
    OxSgSceneWriter::write(scene->get_root(), "shelf-flat.obj", options);
  } catch (const OxSgWriteError& e) {
    std::fprintf(stderr, "%s\n", e.what()); // "<path>: <what is wrong>"
    return 1;
  }
  const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load("shelf.glb");
  std::printf("written and read back: %zu nodes (%zu from the file), %zu meshes\n",
              back->node_count(), back->file_node_count(), back->get_meshes().size());
  // [save]
  CHECK(back->node_count() == scene->node_count());
  CHECK(back->get_meshes().size() == 2); // the shared mesh is still one
  CHECK(viewport_box(back->get_root()) == viewport_box(scene->get_root()));
  CHECK(std::string(back->get_name(back->get_node(1))) == scene->get_name(scene->get_node(1)));

  // [save_built]
  OxSgNode root;
  OxSgCore* group = new OxSgGroupCore();
  root.set_core(group);
  OxSgNode box_node(&root);
  OxGeObject* object = new OxGeObject(); // not a mesh: written as its box, twelve triangles
  object->bbox_ = Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(2, 1, 1));
  OxSgGeometryCore* shape = new OxSgGeometryCore();
  shape->set_geometry(object);
  OxSgCore* core = shape;
  box_node.set_core(core);
  root.add_child(&box_node);

  OxSgWriteOptions built;
  built.name = [&root](const OxSgNode& node) { return &node == &root ? "crate" : ""; };
  OxSgSceneWriter::write(&root, "crate.gltf", built); // and its buffer, a .bin file beside it
  // [save_built]
  const std::unique_ptr<OxSgImportScene> crate = OxSgImportScene::load("crate.gltf");
  CHECK(std::string(crate->get_name(crate->get_root())) == "crate");
  CHECK(crate->get_meshes()[0]->triangle_count() == 12);

  // [save_errors]
  root.add_child(&root); // a cycle: the node is its own child
  try {
    OxSgSceneWriter::write(&root, "crate.gltf", built);
  } catch (const OxSgWriteError& e) {
    std::printf("error: %s\n", e.what()); // the file written before is still there, whole
  }
  // [save_errors]
  CHECK(OxSgImportScene::load("crate.gltf")->node_count() == crate->node_count());
  root.remove_child(&root);
  root.remove_child(&box_node);
  box_node.set_parent(nullptr);
  return example::status();
}
