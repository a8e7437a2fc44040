// Python package: writing a tree or a loaded scene to a model file.
#include "oxsgpyanimation.h"
#include "oxsgpybind.h"
#include "oxsgpynode.h"
#include "oxsgpytext.h"
#include "oxsgpytype.h"

#include "oxsgimportscene_i.h"
#include "oxsgscenewriter_i.h"

#include "oxsggraph_i.h"

#include <pybind11/stl.h>

#include <string>
#include <vector>

namespace oxsgpy {

namespace {

/// The argument and result types of write, as its signature shows them.
struct NodeOrScene {
  static constexpr auto name = py::detail::const_name("Union[Node, Scene]");
};
struct OptionalText {
  static constexpr auto name = py::detail::const_name("Optional[str]");
};

/// Writes the tree of a Node, or of a Scene with its names, order and materials (a node of a
/// scene takes them from its scene too), and answers what the format could not hold.
std::vector<std::string> write(const Typed<NodeOrScene>& node_or_scene,
                               const Typed<types::Path>& path, const Typed<OptionalText>& format,
                               bool keep_switched_off) {
  const std::string file = path_arg(path);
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
    } catch (const ArgumentTypeError&) {
      throw ArgumentTypeError(node_or_scene, "a Node or a Scene");
    }
    top = source->get_root();
  }
  OxSgWriteOptions options;
  if (!format.is_none()) {
    options.format = text_arg(format, "format");
  }
  options.include_switched_off = keep_switched_off;
  options.source = source;
  Call call;
  OxSgGraph materials;
  if (source != nullptr) {
    source->store_materials(materials);
    options.materials = &materials;
  }
  // The call holds the library lock while the writer reads the tree; the part of the write that
  // runs on the writer's own thread reads only the mesh objects and the table made here.
  std::vector<std::string> not_kept =
      without_gil([&] { return OxSgSceneWriter::write(top, file, options); });
  call.finish();
  return not_kept;
}

} // namespace

void bind_write(py::module_& m) {
  translate_exception<OxSgWriteError>(
      m, "WriteError",
      "A model file could not be written; the message names the file, then the fault.");
  m.def("write", &write, py::arg("node_or_scene"), py::arg("path"), py::arg("format") = py::none(),
        py::arg("keep_switched_off") = false,
        "Writes the tree below a Node, or a Scene's tree with its names, order and materials (a "
        "node of a scene takes them from its scene too), to a model file in the format of the "
        "path's extension or of the id `format` (\"glb\", \"obj\", ...); inactive and invisible "
        "nodes only with keep_switched_off. Answers what the format could not hold, one line "
        "each; raises WriteError naming the file, then the fault. The path is a str, bytes or "
        "os.PathLike, as load takes it.");
}

} // namespace oxsgpy
