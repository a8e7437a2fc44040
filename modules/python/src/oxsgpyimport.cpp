// Python package: loading model files, the import scene and its meshes.
#include "oxsgpyanimation.h"
#include "oxsgpybind.h"
#include "oxsgpygraph.h"
#include "oxsgpynode.h"
#include "oxsgpytext.h"

#include "oxsgimportscene_i.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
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

const OxSgMeshObject& mesh_of(const py::handle& object) {
  return *static_cast<const OxSgMeshObject*>(object.cast<const MeshRef&>().held->get());
}

/// An array of rows of `columns` values viewing `data` (one dimension for 0 columns), kept
/// valid by `owner`, which holds the mesh.
template <class T>
py::array rows_of(const std::vector<T>& data, py::ssize_t columns, const py::handle& owner) {
  const py::ssize_t size = static_cast<py::ssize_t>(sizeof(T));
  if (columns == 0) {
    return py::array_t<T>({static_cast<py::ssize_t>(data.size())}, {size}, data.data(), owner);
  }
  const py::ssize_t rows = static_cast<py::ssize_t>(data.size()) / columns;
  return py::array_t<T>({rows, columns}, {columns * size, size}, data.data(), owner);
}

template <class T>
py::array rows_of_three(const std::vector<T>& data, const py::handle& owner) {
  return rows_of(data, 3, owner);
}

/// A mesh made from Python (Mesh(positions, indices, ...)); counted, as GeometryObject's are.
class BoundMesh final : public OxSgMeshObject {
public:
  BoundMesh() { ++live_counts().geometries; }
  ~BoundMesh() override { --live_counts().geometries; }
  BoundMesh(const BoundMesh&) = delete;
  BoundMesh& operator=(const BoundMesh&) = delete;
};

/// The values of an array argument of `columns` columns (any count of rows) of T, copied; an
/// empty vector for None. ValueError naming the argument for another shape.
template <class T>
std::vector<T> column_values(const py::handle& arg, const char* name, py::ssize_t columns,
                             const char* shape) {
  std::vector<T> out;
  if (arg.is_none()) {
    return out;
  }
  const auto array = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(arg);
  if (!array || array.ndim() != 2 || array.shape(1) != columns) {
    PyErr_Clear();
    throw py::value_error(
        std::string(name) + " is an array of " + shape + ", not " +
        py::repr(py::module_::import("numpy").attr("shape")(arg)).cast<std::string>());
  }
  out.assign(array.data(), array.data() + array.size());
  return out;
}

std::unique_ptr<MeshRef> make_mesh(const Typed<types::ArrayLike>& positions,
                                   const Typed<types::ArrayLike>& indices,
                                   const Typed<types::OptionalArrayLike>& normals,
                                   const Typed<types::OptionalArrayLike>& uvs,
                                   const Typed<types::OptionalArrayLike>& colors) {
  auto mesh = std::make_unique<BoundMesh>();
  mesh->positions_ = column_values<float>(positions, "positions", 3, "N x 3 coordinates");
  const std::size_t n = mesh->vertex_count();
  const auto corners =
      py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(indices);
  if (!corners || corners.ndim() != 2 || corners.shape(1) != 3) {
    PyErr_Clear();
    throw py::value_error("indices is an array of M x 3 vertex numbers (one row per triangle)");
  }
  for (py::ssize_t i = 0; i < corners.size(); ++i) {
    const std::int64_t v = corners.data()[i];
    if (v < 0 || static_cast<std::uint64_t>(v) >= n) {
      throw py::value_error("indices: vertex " + std::to_string(v) + " of a mesh of " +
                            std::to_string(n) + " vertices");
    }
    mesh->indices_.push_back(static_cast<std::uint32_t>(v));
  }
  mesh->normals_ = column_values<float>(normals, "normals", 3, "N x 3 normals");
  mesh->texcoords_ = column_values<float>(uvs, "uvs", 2, "N x 2 texture coordinates");
  mesh->texcoord_sets_ = mesh->texcoords_.empty() ? 0 : 1;
  mesh->colors_ = column_values<float>(colors, "colors", 4, "N x 4 RGBA colors");
  const std::pair<const char*, std::size_t> given[] = {{"normals", mesh->normals_.size() / 3},
                                                       {"uvs", mesh->texcoords_.size() / 2},
                                                       {"colors", mesh->colors_.size() / 4}};
  for (const auto& rows : given) {
    if (rows.second != 0 && rows.second != n) {
      throw py::value_error(std::string(rows.first) + " has " + std::to_string(rows.second) +
                            " rows for " + std::to_string(n) + " vertices");
    }
  }
  mesh->compute_bbox();
  auto ref = std::make_unique<MeshRef>();
  ++live_counts().wrappers;
  ref->held = std::make_unique<GeometryReference>(mesh.release());
  return ref;
}

/// The thread that Python's signal handlers run on, where Ctrl-C arrives.
unsigned long main_thread_ident = 0;

/// What one load shares with the threads that do it.
struct Loading {
  std::atomic<bool> stop{false}; // asked to stop: a signal, or the callback raised
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  std::unique_ptr<OxSgImportScene> scene;
  std::exception_ptr error; // the load's own failure
  Report report;            // what the library reported while the tree was built
};

/// Loads the file, unless asked to stop. The parse runs without the library lock; the tree is
/// built under it, on the parser's thread (Call::Guard).
void run_load(Loading& loading, const std::string& file, const OxSgImportOptions& base) {
  OxSgImportOptions options = base;
  options.cancel = [&loading] { return loading.stop.load(std::memory_order_relaxed); };
  options.around_build = [&loading](const std::function<void()>& build) {
    const Call::Guard guard;
    build();
    loading.report = guard.report();
  };
  try {
    loading.scene = OxSgImportScene::load(file, options);
  } catch (...) {
    loading.error = std::current_exception();
  }
  const std::lock_guard<std::mutex> lock(loading.mutex);
  loading.finished = true;
  loading.finished_changed.notify_all();
}

Typed<types::Scene> load(const Typed<types::Path>& path, const Typed<types::Progress>& progress) {
  const std::string file = path_arg(path);
  Loading loading;
  std::unique_ptr<py::error_already_set> raised; // by the callback, or by a signal handler
  OxSgImportOptions options;
  if (!progress.is_none()) {
    // Called from the parser's thread during the parse, and from the loading thread once the
    // tree is complete; the callback may call into the package meanwhile, and what it raises
    // stops the load and comes out of it.
    options.progress = [&progress, &loading, &raised](double share) {
      const py::gil_scoped_acquire gil;
      if (raised) {
        return;
      }
      try {
        progress(share);
      } catch (py::error_already_set& e) {
        raised = std::make_unique<py::error_already_set>(std::move(e));
        loading.stop = true;
      }
    };
  }
  bool waited = false;
  if (PyThread_get_thread_ident() == main_thread_ident) {
    // The main thread waits in slices and runs Python's signal handlers between them, so that
    // Ctrl-C stops the parse at its next progress step instead of once the file is read.
    try {
      std::thread worker([&] { run_load(loading, file, options); });
      for (;;) {
        bool finished = false;
        {
          const py::gil_scoped_release released;
          std::unique_lock<std::mutex> lock(loading.mutex);
          finished = loading.finished_changed.wait_for(lock, std::chrono::milliseconds(20),
                                                       [&] { return loading.finished; });
        }
        if (finished) {
          break;
        }
        if (!raised && PyErr_CheckSignals() != 0) {
          raised = std::make_unique<py::error_already_set>();
          loading.stop = true;
        }
      }
      worker.join();
      waited = true;
    } catch (const std::system_error&) {
      waited = false; // no thread for it: the load runs here, as on any other thread
    }
  }
  if (!waited) {
    without_gil([&] { run_load(loading, file, options); });
  }
  Call call;
  std::unique_ptr<OxSgImportScene> scene = std::move(loading.scene);
  if (raised) {
    throw py::error_already_set(*raised);
  }
  if (loading.error) {
    std::rethrow_exception(loading.error);
  }
  if (loading.report.count != 0) {
    throw PreconditionFailure{loading.report};
  }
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

std::string scene_node_name(const NodeRef& node) {
  if (!node.scene) {
    return std::string();
  }
  const SceneRef& scene = node.scene.cast<const SceneRef&>();
  return scene.scene ? scene.scene->get_name(node.node) : "";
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
  main_thread_ident =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  static PyObject* const load_error = PyErr_NewExceptionWithDoc(
      "vornoxsg.LoadError",
      "A model file could not be loaded; the message names the file, then the fault.",
      PyExc_RuntimeError, nullptr); // kept for the process, as the module's classes are
  if (load_error == nullptr) {
    throw py::error_already_set();
  }
  m.attr("LoadError") = py::reinterpret_borrow<py::object>(load_error);
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) {
        std::rethrow_exception(thrown);
      }
    } catch (const OxSgImportError& error) {
      set_error(load_error, error.what()); // names the file, whose bytes may not be UTF-8
    }
  });

  m.def(
      "readable_extensions",
      [] {
        Call call;
        return OxSgImportScene::readable_extensions();
      },
      "The file name extensions that load reads (without the dot, in lower case, sorted).");
  m.def("load", &load, py::arg("path"), py::arg("progress") = py::none(),
        "Loads a model file into a new scene; raises LoadError naming the file, then the fault. "
        "The path is a str, bytes or os.PathLike (encoded by os.fsencode; a NUL byte is a "
        "ValueError). progress(share) is called with the share of the load done so far, from 0 "
        "to 1, from the parser's thread during the parse; what it raises stops the load and "
        "comes out of it. The parse holds no lock of the package, so other threads go on; on "
        "the main thread Ctrl-C stops it at the parser's next step (KeyboardInterrupt).");

  py::class_<SceneRef>(m, "Scene", py::is_final(), py::metaclass(package_metaclass()),
                       collected_type<SceneRef>(),
                       "A model file turned into a scene tree; owns its nodes and cores.")
      .def(
          "__len__",
          [](const SceneRef& self) {
            Call call;
            return self.scene->node_count();
          },
          "Every node of the tree: one per file node and one per use of a mesh.")
      .def(
          "__iter__",
          [](SceneRef& self) -> Typed<types::NodeIterator> {
            Call call;
            py::list out;
            for (std::size_t i = 0; i < self.scene->node_count(); ++i) {
              out.append(node_object(self.scene->get_node(i)));
            }
            return py::iter(out);
          },
          "The nodes in the file's order (depth first, a file node before its mesh nodes and "
          "those before its child nodes), the root first.")
      .def(
          "__getitem__",
          [](SceneRef& self, py::ssize_t index) -> Typed<types::Node> {
            Call call;
            const auto size = static_cast<py::ssize_t>(self.scene->node_count());
            if (index < -size || index >= size) {
              throw py::index_error("node " + std::to_string(index) + " of a scene of " +
                                    std::to_string(size) + " nodes");
            }
            return node_object(
                self.scene->get_node(static_cast<std::size_t>(index < 0 ? index + size : index)));
          },
          py::arg("index"), "Node `index` in the file's order (negative from the end).")
      .def("__repr__",
           [](const SceneRef& self) {
             Call call;
             return "<Scene " + std::to_string(self.scene->node_count()) + " nodes, " +
                    std::to_string(self.scene->get_meshes().size()) + " meshes, " +
                    std::to_string(self.scene->get_materials().size()) + " materials>";
           })
      .def(
          "get_up_axis",
          [](const SceneRef& self) -> Typed<types::OptionalAxis> {
            Call call;
            const OxSgImportUpAxis& up = self.scene->get_up_axis();
            if (!up.known) {
              return py::none();
            }
            return py::str(std::string(up.sign < 0 ? "-" : "") + char('x' + up.axis));
          },
          "The up direction the file records ('x', 'y', 'z', '-x', '-y' or '-z', as "
          "OffscreenWidget.fit_view takes it); None when the file records none.")
      .def(
          "get_warnings",
          [](const SceneRef& self) -> Typed<types::Lines> {
            Call call;
            py::list out;
            for (const std::string& line : self.scene->get_warnings()) {
              out.append(text_of(line));
            }
            return out;
          },
          "What the load found amiss without failing: a texture not found, values it repaired. "
          "One line each; empty for a clean file.")
      .def(
          "get_root",
          [](const SceneRef& self) -> Typed<types::Node> {
            Call call;
            return node_object(self.scene->get_root());
          },
          "The node made for the file's root node.")
      .def(
          "node_count",
          [](const SceneRef& self) {
            Call call;
            return self.scene->node_count();
          },
          "Every node of the tree: one per file node and one per use of a mesh.")
      .def(
          "file_node_count",
          [](const SceneRef& self) {
            Call call;
            return self.scene->file_node_count();
          },
          "The number of file nodes, without the mesh nodes below them.")
      .def(
          "get_node",
          [](SceneRef& self, std::size_t index) -> Typed<types::Node> {
            Call call;
            if (index >= self.scene->node_count()) {
              throw py::index_error("node index beyond the scene's " +
                                    std::to_string(self.scene->node_count()) + " nodes");
            }
            return node_object(self.scene->get_node(index));
          },
          py::arg("index"),
          "Node `index` in the file's order (depth first, a file node before its mesh nodes and "
          "those before its child nodes), 0 being the root.")
      .def(
          "get_index",
          [](const SceneRef& self, const Typed<types::OptionalNode>& node) {
            Call call;
            return self.scene->get_index(node_of(node));
          },
          py::arg("node").none(true),
          "The place of a node of this tree in the file's order; node_count() for any other "
          "node.")
      .def(
          "get_name",
          [](const SceneRef& self, const Typed<types::OptionalNode>& node) {
            Call call;
            return text_of(self.scene->get_name(node_of(node)));
          },
          py::arg("node").none(true),
          "The file's name of a node of this tree: the file node's name, or the mesh's name for "
          "a mesh node; '' for an unnamed node and for a node of another tree. Bytes that are "
          "not UTF-8 come back as surrogates (os.fsencode(name) gives them).")
      .def(
          "get_meshes",
          [](const SceneRef& self) -> Typed<types::MeshList> {
            Call call;
            py::list out;
            for (OxSgMeshObject* mesh : self.scene->get_meshes()) {
              out.append(geometry_object(mesh));
            }
            return out;
          },
          "One mesh per mesh of the file, in the file's order.")
      .def(
          "get_materials",
          [](const SceneRef& self) {
            Call call;
            return self.scene->get_materials();
          },
          "Copies of the file's materials, in the file's order: slot i is the file's material "
          "i.")
      .def(
          "store_materials",
          [](const SceneRef& self, GraphRef& graph, const Typed<types::OptionalSlot>& first) {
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
          py::arg("graph"), py::arg("first") = py::none(),
          "Fills the graph's material table with the file's materials: the table grows to hold "
          "them (slots it already has keep their place) and, from the first slot the meshes "
          "number (0 unless moved), that slot plus i receives material i. An int `first` moves "
          "them to start at that slot and numbers the meshes again to match. A file without "
          "materials leaves the table alone.")
      .def(
          "get_first_material_slot",
          [](const SceneRef& self) {
            Call call;
            return self.scene->get_first_material_slot();
          },
          "The slot that the file's material 0 takes: 0, or the last `first` given to "
          "store_materials.");

  py::class_<MeshRef, GeometryRef>(
      m, "Mesh", py::is_final(), py::metaclass(package_metaclass()), package_type(),
      "A mesh as a geometry object: triangles, line segments, points, or a mix of them over one "
      "set of vertices, loaded from a file or made from arrays. Its arrays are numpy views of the "
      "mesh's own storage, not copies: writing through one changes the mesh, and each keeps the "
      "mesh (and its scene) alive. Its box is that of its vertices as loaded or made "
      "(compute_bbox() takes it again).")
      .def(py::init(&make_mesh), py::arg("positions"), py::arg("indices"),
           py::arg("normals") = py::none(), py::arg("uvs") = py::none(),
           py::arg("colors") = py::none(),
           "A triangle mesh from arrays, copied: positions N x 3, indices M x 3 vertex numbers "
           "(counter-clockwise front faces), and per vertex, if given, normals N x 3, uvs N x 2 "
           "(v counted up from the image's bottom row) and colors N x 4 (RGBA from 0 to 1). "
           "ValueError for another shape or a vertex number past N. A GeometryCore takes it "
           "(set_geometry), and widgets draw and pick it.")
      .def_property_readonly(
          "positions",
          [](const Typed<types::Mesh>& self) {
            return rows_of_three(mesh_of(self).positions_, self);
          },
          "N x 3 float32: the vertices' positions.")
      .def_property_readonly(
          "normals",
          [](const Typed<types::Mesh>& self) {
            return rows_of_three(mesh_of(self).normals_, self);
          },
          "N x 3 float32, or 0 x 3 for a mesh without normals.")
      .def_property_readonly(
          "indices",
          [](const Typed<types::Mesh>& self) {
            return rows_of_three(mesh_of(self).indices_, self);
          },
          "M x 3 uint32: three vertex numbers per triangle (counter-clockwise front faces).")
      .def_property_readonly(
          "uvs",
          [](const Typed<types::Mesh>& self) { return rows_of(mesh_of(self).texcoords_, 2, self); },
          "N x 2 float32: the first set of texture coordinates, v counted up from the image's "
          "bottom row; 0 x 2 for a mesh without.")
      .def_property_readonly(
          "colors",
          [](const Typed<types::Mesh>& self) { return rows_of(mesh_of(self).colors_, 4, self); },
          "N x 4 float32: the first set of vertex colors (RGBA from 0 to 1); 0 x 4 for a mesh "
          "without.")
      .def_property_readonly(
          "line_indices",
          [](const Typed<types::Mesh>& self) {
            return rows_of(mesh_of(self).line_indices_, 2, self);
          },
          "L x 2 uint32: two vertex numbers per line segment.")
      .def_property_readonly(
          "point_indices",
          [](const Typed<types::Mesh>& self) {
            return rows_of(mesh_of(self).point_indices_, 0, self);
          },
          "P uint32: one vertex number per point.")
      .def(
          "compute_bbox",
          [](const Typed<types::Mesh>& self) {
            Call call;
            const_cast<OxSgMeshObject&>(mesh_of(self)).compute_bbox();
          },
          "Sets the box to that of the positions, after they changed: the graph's boxes read "
          "nothing else.")
      .def_property_readonly(
          "name",
          [](const Typed<types::Mesh>& self) {
            Call call;
            return text_of(mesh_of(self).name_.c_str());
          },
          "The mesh's name in its file; '' for one made from arrays.")
      .def_property_readonly(
          "material",
          [](const Typed<types::Mesh>& self) {
            Call call;
            return mesh_of(self).material_;
          },
          "The mesh's material in its file: its slot in a graph's material table once the "
          "file's materials are stored there.")
      .def("__repr__",
           [](const Typed<types::Mesh>& self) {
             Call call;
             const OxSgMeshObject& mesh = mesh_of(self);
             return "<Mesh " + py::repr(text_of(mesh.name_.c_str())).cast<std::string>() + ", " +
                    std::to_string(mesh.vertex_count()) + " vertices, " +
                    std::to_string(mesh.triangle_count()) + " triangles>";
           })
      .def(
          "vertex_count",
          [](const Typed<types::Mesh>& self) { return mesh_of(self).vertex_count(); },
          "N, the number of vertices.")
      .def(
          "triangle_count",
          [](const Typed<types::Mesh>& self) { return mesh_of(self).triangle_count(); },
          "M, the number of triangles.");
}

} // namespace oxsgpy
