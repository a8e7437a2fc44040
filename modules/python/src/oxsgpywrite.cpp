// Python package: writing a tree or a loaded scene to a model file.
#include "oxsgpyanimation.h"
#include "oxsgpybind.h"
#include "oxsgpynode.h"

#include "oxsgimportscene_i.h"
#include "oxsgscenewriter_i.h"

#include "oxsggraph_i.h"

#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

namespace oxsgpy {

namespace {

/// Writes the tree of a Node, or of a Scene with its names, order and materials (a node of a
/// scene takes them from its scene too), and answers what the format could not hold.
std::vector<std::string> write(const py::object& node_or_scene, const py::object& path,
                               const py::object& format, bool keep_switched_off) {
  const std::string file = py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
  const OxSgImportScene* source = nullptr;
  const OxSgNode* top = nullptr;
  if (py::isinstance<NodeRef>(node_or_scene)) {
    const NodeRef& ref = node_or_scene.cast<const NodeRef&>();
    top = ref.node;
    if (ref.scene) {
      source = &import_scene_of(ref.scene);
    }
  } else {
    try {
      source = &import_scene_of(node_or_scene);
    } catch (const py::type_error&) {
      throw py::type_error(std::string("expected a Node or a Scene, not ") +
                           Py_TYPE(node_or_scene.ptr())->tp_name);
    }
    top = source->get_root();
  }
  OxSgWriteOptions options;
  if (!format.is_none()) {
    options.format = format.cast<std::string>();
  }
  options.include_switched_off = keep_switched_off;
  options.source = source;
  Call call;
  OxSgGraph materials;
  if (source != nullptr) {
    source->store_materials(materials);
    options.materials = &materials;
  }
  std::vector<std::string> not_kept = without_gil([&] {
    const Call::Adoption adoption; // what the writer's thread reports is this call's
    return OxSgSceneWriter::write(top, file, options);
  });
  call.finish();
  return not_kept;
}

} // namespace

void bind_write(py::module_& m) {
  py::register_exception<OxSgWriteError>(m, "WriteError", PyExc_RuntimeError);
  m.def("write", &write, py::arg("node_or_scene"), py::arg("path"), py::arg("format") = py::none(),
        py::arg("keep_switched_off") = false,
        "Writes the tree below a Node, or a Scene's tree with its names and materials, to a model "
        "file in the format of the path's extension or of `format` (an id such as \"glb\"); "
        "inactive and invisible nodes only with keep_switched_off. Answers what the format "
        "could not hold, one line each; raises WriteError.");
}

} // namespace oxsgpy
