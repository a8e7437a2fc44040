// Python package: loading model files and the import scene.
#include "oxsgpyanimation.h"
#include "oxsgpybind.h"
#include "oxsgpygraph.h"
#include "oxsgpynode.h"

#include "oxsgimportscene_i.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace oxsgpy {

namespace {

/// The state of a Python Scene object. Owns the import scene, and so every node and core of its
/// tree and one reference to each mesh. Keeps the Python object of each of its nodes once made,
/// so that the references such an object holds for links made from Python live as long as the
/// node; each of those objects keeps the scene alive in turn (a cycle the collector frees).
struct SceneRef {
  SceneRef();
  SceneRef(const SceneRef&) = delete;
  SceneRef& operator=(const SceneRef&) = delete;
  ~SceneRef();

  int traverse(visitproc visit, void* arg) const;
  void clear();

  std::unique_ptr<OxSgImportScene> scene;
  PyObject* self = nullptr; // the Python object; not a reference
  std::unordered_map<const OxSgNode*, py::object> nodes;
  std::unordered_set<const OxGeObject*> meshes; // the scene's mesh objects
  bool cleared = false;                         // the collector is freeing it
};

/// Scenes whose objects exist, for finding the scene of a node or a mesh. Guarded by the GIL.
std::vector<SceneRef*>& live_scenes() {
  static std::vector<SceneRef*>* scenes = new std::vector<SceneRef*>();
  return *scenes;
}

SceneRef::SceneRef() {
  ++live_counts().scenes;
  ++live_counts().wrappers;
}

SceneRef::~SceneRef() {
  std::vector<SceneRef*>& scenes = live_scenes();
  scenes.erase(std::remove(scenes.begin(), scenes.end(), this), scenes.end());
  struct CountedScene {
    std::unique_ptr<OxSgImportScene> scene;
    ~CountedScene() {
      scene.reset();
      --live_counts().scenes;
    }
  };
  auto counted = std::make_unique<CountedScene>();
  counted->scene = std::move(scene);
  Call::dispose(std::move(counted));
  clear();
  --live_counts().wrappers;
}

int SceneRef::traverse(visitproc visit, void* arg) const {
  for (const auto& node : nodes) {
    Py_VISIT(node.second.ptr());
  }
  return 0;
}

void SceneRef::clear() {
  cleared = true;
  std::unordered_map<const OxSgNode*, py::object> held;
  held.swap(nodes);
  for (auto& node : held) {
    Call::release(std::move(node.second));
  }
}

py::object scene_object(SceneRef& scene) {
  return py::reinterpret_borrow<py::object>(scene.self);
}

py::object load(const py::object& path, const py::object& progress) {
  const std::string file = py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
  OxSgImportOptions options;
  std::shared_ptr<py::error_already_set> failure;
  if (!progress.is_none()) {
    // During the parse the import module calls this from its parser's thread, while this
    // thread waits in the load and holds the library lock for the callback's own calls.
    options.progress = [&progress, &failure](double share) {
      const py::gil_scoped_acquire gil;
      const Call::Borrow borrow;
      if (failure) {
        return;
      }
      try {
        progress(share);
      } catch (py::error_already_set& e) {
        failure = std::make_shared<py::error_already_set>(std::move(e));
      }
    };
  }
  Call call;
  std::unique_ptr<OxSgImportScene> scene = without_gil([&] {
    const Call::Adoption adoption; // what the parser's thread reports is this call's
    return OxSgImportScene::load(file, options);
  });
  if (failure) {
    throw py::error_already_set(*failure);
  }
  call.finish();
  auto ref = std::make_unique<SceneRef>();
  for (const OxSgMeshObject* mesh : scene->get_meshes()) {
    ref->meshes.insert(mesh);
  }
  ref->scene = std::move(scene);
  SceneRef* const state = ref.get();
  py::object object = py::cast(std::move(ref));
  state->self = object.ptr();
  live_scenes().push_back(state);
  return object;
}

} // namespace

py::object scene_node_object(const OxSgNode* node) {
  for (SceneRef* scene : live_scenes()) {
    if (scene->cleared || scene->scene->get_index(node) >= scene->scene->node_count()) {
      continue;
    }
    const auto found = scene->nodes.find(node);
    if (found != scene->nodes.end()) {
      return found->second;
    }
    auto ref = std::make_unique<NodeRef>();
    ++live_counts().wrappers;
    ref->node = const_cast<OxSgNode*>(node);
    ref->scene = scene_object(*scene);
    NodeRef* const state = ref.get();
    py::object object = py::cast(std::move(ref));
    state->self = object.ptr();
    scene->nodes.emplace(node, object);
    return object;
  }
  throw std::logic_error("vornoxsg: a link leads to a node that no object of the package holds");
}

const OxSgImportScene& import_scene_of(const py::handle& scene) {
  if (!py::isinstance<SceneRef>(scene)) {
    throw py::type_error(std::string("expected a Scene, not ") + Py_TYPE(scene.ptr())->tp_name);
  }
  return *scene.cast<const SceneRef&>().scene;
}

py::object scene_of_mesh(const OxGeObject* mesh) {
  for (SceneRef* scene : live_scenes()) {
    if (!scene->cleared && scene->meshes.count(mesh) != 0) {
      return scene_object(*scene);
    }
  }
  return py::object();
}

void bind_import(py::module_& m) {
  py::register_exception<OxSgImportError>(m, "LoadError", PyExc_RuntimeError);

  m.def("load", &load, py::arg("path"), py::arg("progress") = py::none(),
        "Loads a model file into a new scene; raises LoadError.");

  py::class_<SceneRef>(m, "Scene", py::is_final(), py::metaclass(package_metaclass()),
                       collected_type<SceneRef>(),
                       "A model file turned into a scene tree; owns its nodes and cores.")
      .def("get_root",
           [](const SceneRef& self) {
             Call call;
             return node_object(self.scene->get_root());
           })
      .def("node_count",
           [](const SceneRef& self) {
             Call call;
             return self.scene->node_count();
           })
      .def("file_node_count",
           [](const SceneRef& self) {
             Call call;
             return self.scene->file_node_count();
           })
      .def(
          "get_node",
          [](SceneRef& self, std::size_t index) {
            Call call;
            if (index >= self.scene->node_count()) {
              throw py::index_error("node index beyond the scene's " +
                                    std::to_string(self.scene->node_count()) + " nodes");
            }
            return node_object(self.scene->get_node(index));
          },
          py::arg("index"))
      .def(
          "get_index",
          [](const SceneRef& self, const py::handle& node) {
            Call call;
            return self.scene->get_index(node_of(node));
          },
          py::arg("node").none(true))
      .def(
          "get_name",
          [](const SceneRef& self, const py::handle& node) {
            Call call;
            return std::string(self.scene->get_name(node_of(node)));
          },
          py::arg("node").none(true))
      .def("get_meshes",
           [](const SceneRef& self) {
             Call call;
             py::list out;
             for (OxSgMeshObject* mesh : self.scene->get_meshes()) {
               out.append(geometry_object(mesh));
             }
             return out;
           })
      .def("get_materials",
           [](const SceneRef& self) {
             Call call;
             return self.scene->get_materials();
           })
      .def(
          "store_materials",
          [](const SceneRef& self, GraphRef& graph, const py::object& first) {
            // An int moves the scene's materials to start at that slot; None keeps them where
            // the meshes' numbers say.
            if (first.is_none()) {
              Call call;
              self.scene->store_materials(*graph.graph);
              call.finish();
              return;
            }
            const unsigned int slot = first.cast<unsigned int>();
            Call call;
            self.scene->store_materials(*graph.graph, slot);
            call.finish();
          },
          py::arg("graph"), py::arg("first") = py::none())
      .def("get_first_material_slot", [](const SceneRef& self) {
        Call call;
        return self.scene->get_first_material_slot();
      });
}

} // namespace oxsgpy
