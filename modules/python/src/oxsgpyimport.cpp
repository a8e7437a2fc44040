// Python package: loading model files and the import scene (the io part).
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

  // The collector's pair: traverse() shows it the node objects held here, and clear() breaks the
  // cycle by letting them go.
  int traverse(visitproc visit, void* arg) const;
  void clear();

  // Set by load() after construction and null again once the destructor has moved it out, which
  // scene_node_name allows for.
  std::unique_ptr<OxSgImportScene> scene;
  // A counted reference here would keep the scene alive for good, as traverse() does not report
  // it. load() sets it once the object exists.
  PyObject* self = nullptr; // the Python object; not a reference
  // One object per node, so asking twice for the same node gives the same Python object.
  std::unordered_map<const OxSgNode*, py::object> nodes;
  // Filled once by load(), so that scene_of_mesh can answer with a lookup instead of walking each
  // scene's mesh list.
  std::unordered_set<const OxGeObject*> meshes; // the scene's mesh objects
  bool z_up_by_convention = false;              // of the file's format, see get_shown_up_axis
  bool cleared = false;                         // the collector is freeing it
};

/// Scenes whose objects exist, for finding the scene of a node or a mesh. Guarded by the GIL.
std::vector<SceneRef*>& live_scenes() {
  // Allocated and never deleted, so a SceneRef destroyed late in process exit still finds a vector
  // to take itself out of.
  static std::vector<SceneRef*>* scenes = new std::vector<SceneRef*>();
  return *scenes;
}

// Does not enter the scene in live_scenes(): load() does that once `self` is set, since lookups
// hand that object out.
SceneRef::SceneRef() {
  ++live_counts().scenes;
  ++live_counts().wrappers;
}

// Leaves the list first, so that no lookup finds a half-destroyed scene, then hands over the
// import scene and last releases the node objects.
SceneRef::~SceneRef() {
  std::vector<SceneRef*>& scenes = live_scenes();
  // Does nothing for a SceneRef that never got into the list, as when load() fails before its last
  // steps.
  scenes.erase(std::remove(scenes.begin(), scenes.end(), this), scenes.end());
  struct CountedScene {
    std::unique_ptr<OxSgImportScene> scene;
    ~CountedScene() {
      // Reset by hand so that the count falls only after the scene is gone, not before the members
      // are destroyed.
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

// Py_VISIT returns from this function at once when `visit` gives a nonzero result, so 0 means that
// every held object was visited.
int SceneRef::traverse(visitproc visit, void* arg) const {
  for (const auto& node : nodes) {
    Py_VISIT(node.second.ptr());
  }
  return 0;
}

void SceneRef::clear() {
  // Makes scene_node_object and scene_of_mesh pass over this scene, so that nothing new is
  // attached to it while it is being freed.
  cleared = true;
  std::unordered_map<const OxSgNode*, py::object> held;
  // Emptied before anything is released: letting a node object go can run code that comes back to
  // this map, and the loop must not walk a map that changes. A second call finds it empty and does
  // nothing.
  held.swap(nodes);
  for (auto& node : held) {
    Call::release(std::move(node.second));
  }
}

py::object scene_object(SceneRef& scene) {
  // `self` is not a counted reference, so this takes a new one for the caller. It is valid only
  // after load() has set `self`.
  return py::reinterpret_borrow<py::object>(scene.self);
}

/// The thread that Python's signal handlers run on, where Ctrl-C arrives.
unsigned long main_thread_ident = 0;

/// What one load shares with the threads that do it.
struct Loading {
  // Atomic because the parser polls it without taking the mutex, while another thread may be
  // setting it.
  std::atomic<bool> stop{false}; // asked to stop: a signal, or the callback raised
  std::mutex mutex;
  std::condition_variable finished_changed;
  // Guarded by the mutex. The scene, error and report below need no lock: run_load writes them
  // before it sets this, and load() reads them only after run_load has ended.
  bool finished = false;
  std::unique_ptr<OxSgImportScene> scene;
  std::exception_ptr error; // the load's own failure
  Report report;            // what the library reported while the tree was built
};

/// Loads the file, unless asked to stop. The parse runs without the library lock; the tree is
/// built under it, on the parser's thread (Call::Guard).
void run_load(Loading& loading, const std::string& file, const OxSgImportOptions& base) {
  OxSgImportOptions options = base;
  // Relaxed order is enough, because the flag publishes no other data; load() looks at `raised`
  // only under the GIL.
  options.cancel = [&loading] { return loading.stop.load(std::memory_order_relaxed); };
  options.around_build = [&loading](const std::function<void()>& build) {
    // Lives just as long as the build, so the lock is not held during the parse.
    const Call::Guard guard;
    build();
    // Has to be read while the guard still exists. If build() throws, this line is skipped and the
    // stored exception tells of the failure instead.
    loading.report = guard.report();
  };
  try {
    loading.scene = OxSgImportScene::load(file, options);
  } catch (...) {
    // An exception leaving a std::thread's function would end the process, so it is stored here
    // and rethrown by load() on the calling thread.
    loading.error = std::current_exception();
  }
  // Setting the flag under the mutex keeps the waiting thread from missing it between its test and
  // its sleep.
  const std::lock_guard<std::mutex> lock(loading.mutex);
  loading.finished = true;
  loading.finished_changed.notify_all();
}

// Runs run_load on a worker thread when called on the main thread, else on the calling thread
// without the GIL. Then it settles the outcome in order: a Python exception, the load's own
// failure, the library's reports, and only then the new Scene object.
Typed<types::Scene> load(const Typed<types::Path>& path, const Typed<types::Progress>& progress) {
  const std::string file = path_arg(path);
  // Lives in this frame and is used by the worker, so the worker has to be joined before the
  // function is left.
  Loading loading;
  // Guarded by the GIL: the callback writes it while holding the GIL, and the waiting loop looks
  // at it only after taking the GIL back.
  std::unique_ptr<py::error_already_set> raised; // by the callback, or by a signal handler
  OxSgImportOptions options;
  if (!progress.is_none()) {
    // Called from the parser's thread during the parse, and from the loading thread once the
    // tree is complete; the callback may call into the package meanwhile, and what it raises
    // stops the load and comes out of it.
    options.progress = [&progress, &loading, &raised](double share) {
      // The load runs without the GIL on either path, so the callback takes it for itself.
      const py::gil_scoped_acquire gil;
      // The parser may report more steps before it notices `stop`; the user's function is not
      // called again after it has raised.
      if (raised) {
        return;
      }
      try {
        progress(share);
      } catch (py::error_already_set& e) {
        // Kept instead of thrown, so that a Python exception does not travel through the parser;
        // load() throws it once the load has ended.
        raised = std::make_unique<py::error_already_set>(std::move(e));
        loading.stop = true;
      }
    };
  }
  bool waited = false;
  // Python runs signal handlers on the main thread only, so waiting in slices would gain nothing
  // on other threads.
  if (PyThread_get_thread_ident() == main_thread_ident) {
    // The main thread waits in slices and runs Python's signal handlers between them, so that
    // Ctrl-C stops the parse at its next progress step instead of once the file is read.
    try {
      std::thread worker([&] { run_load(loading, file, options); });
      for (;;) {
        bool finished = false;
        {
          // Without this the progress callback could not get the GIL while this thread waits. It
          // is declared before the lock, so the mutex is let go first and the GIL is waited for
          // afterwards.
          const py::gil_scoped_release released;
          std::unique_lock<std::mutex> lock(loading.mutex);
          // Returns the predicate's value: true once the load has finished, false after 20 ms
          // without that. Spurious wakeups do not end the wait.
          finished = loading.finished_changed.wait_for(lock, std::chrono::milliseconds(20),
                                                       [&] { return loading.finished; });
        }
        if (finished) {
          break;
        }
        // Once an exception is held, no more handlers are run here, so a second Ctrl-C cannot
        // replace the first error.
        if (!raised && PyErr_CheckSignals() != 0) {
          // The constructor takes over the Python error that the signal handler left set. The loop
          // still goes on until the worker finishes, because the worker uses this frame's
          // variables.
          raised = std::make_unique<py::error_already_set>();
          loading.stop = true;
        }
      }
      // Short, as only the end of run_load is left to run, and that part needs no GIL.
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
  // Declared after `call`, so when one of the checks below throws, the unwanted scene is destroyed
  // while the Call is still open.
  std::unique_ptr<OxSgImportScene> scene = std::move(loading.scene);
  // Comes before the load's own error, because stopping the parse can itself make the load fail;
  // the caller should see the exception that caused the stop.
  if (raised) {
    throw py::error_already_set(*raised);
  }
  if (loading.error) {
    std::rethrow_exception(loading.error);
  }
  // A tree whose building drew a report is not handed out: the load fails with the report and a
  // text such as load('part.obj').
  if (loading.report.count != 0) {
    throw PreconditionFailure{loading.report, "load(" + py::repr(path).cast<std::string>() + ")"};
  }
  auto ref = std::make_unique<SceneRef>();
  for (const OxSgMeshObject* mesh : scene->get_meshes()) {
    ref->meshes.insert(mesh);
  }
  ref->scene = std::move(scene);
  ref->z_up_by_convention = oxsg_z_up_by_convention(file);
  // Taken before `ref` is moved into the Python object, which owns the SceneRef from then on.
  SceneRef* const state = ref.get();
  py::object object = py::cast(std::move(ref));
  // Must be set before the scene enters the list, since scene_object() turns it into a reference.
  state->self = object.ptr();
  live_scenes().push_back(state);
  return object;
}

} // namespace

// Finds or makes the one Python object of an imported node by asking each live scene in turn, so
// its cost grows with the number of scenes alive.
py::object scene_node_object(const OxSgNode* node) {
  for (SceneRef* scene : live_scenes()) {
    // get_index answers node_count() for a foreign node: a scene of 5 nodes gives 0 to 4 for its
    // own and 5 for others.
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
    // A counted reference, so a node that Python holds keeps its whole scene alive. Together with
    // the entry in `nodes` it forms the cycle that the collector has to break.
    ref->scene = scene_object(*scene);
    NodeRef* const state = ref.get();
    py::object object = py::cast(std::move(ref));
    state->self = object.ptr();
    // The map takes its own reference, so the object outlives the caller's use of it and is found
    // again next time.
    scene->nodes.emplace(node, object);
    return object;
  }
  throw std::logic_error("vornoxsg: a link leads to a node that no object of the package holds");
}

std::string scene_node_name(const NodeRef& node) {
  // A node without a scene object has no file name, so the answer is empty. The scene object may
  // also have given up its import scene already, which gives "" as well.
  if (!node.scene) {
    return std::string();
  }
  const SceneRef& scene = node.scene.cast<const SceneRef&>();
  return scene.scene ? scene.scene->get_name(node.node) : "";
}

// The reference is good only while the Scene object lives, so the caller has to keep that object.
const OxSgImportScene& import_scene_of(const py::handle& scene) {
  if (!py::isinstance<SceneRef>(scene)) {
    throw ArgumentTypeError(scene, "a Scene");
  }
  return *scene.cast<const SceneRef&>().scene;
}

py::object scene_of_mesh(const OxGeObject* mesh) {
  for (SceneRef* scene : live_scenes()) {
    if (!scene->cleared && scene->meshes.count(mesh) != 0) {
      return scene_object(*scene);
    }
  }
  // An empty handle, not None: the caller has to test it before using it as a Python object.
  return py::object();
}

void bind_import(py::module_& m) {
  // Asked of the threading module instead of taken from the current thread, since the package may
  // be imported on another thread.
  main_thread_ident =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  translate_exception<OxSgImportError>(
      m, "LoadError",
      "A model file could not be loaded; the message names the file, then the fault.");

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
            // Makes the objects of all nodes up front; the iterator then walks this list and holds
            // no place in the scene itself.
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
            // Signed, so that negative indices compare correctly. With 5 nodes, -5 to 4 are
            // accepted: -1 becomes 4 and -5 becomes 0, while 5 and -6 raise IndexError.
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
            // The axis number counts on from 'x': axis 1 with a negative sign gives "-y", axis 2
            // with a positive one gives "z".
            return py::str(std::string(up.sign < 0 ? "-" : "") + char('x' + up.axis));
          },
          "The up direction the file records ('x', 'y', 'z', '-x', '-y' or '-z', as "
          "OffscreenWidget.fit_view takes it); None when the file records none.")
      .def(
          "get_shown_up_axis",
          [](const SceneRef& self) -> Typed<types::OptionalAxis> {
            Call call;
            const OxSgImportUpAxis& up = self.scene->get_up_axis();
            if (!up.known) {
              // The convention counts only when the file records no axis. Both arms are made
              // py::object because the conditional needs one common type.
              return self.z_up_by_convention ? py::object(py::str("z")) : py::object(py::none());
            }
            return py::str(std::string(up.sign < 0 ? "-" : "") + char('x' + up.axis));
          },
          "The up axis the vornoxsg tool shows the model with, for OffscreenWidget.fit_view: "
          "get_up_axis(), else 'z' for a file of a format whose files are z up by convention "
          "(3ds, blend, dxf, ifc); None when neither says (the tree's own y is up then, as "
          "readers that turn a file's axes turn them to y up).")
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
            // Takes no negative indices, unlike __getitem__: pybind11 does not convert a negative
            // int to std::size_t, so only the upper end is left to test.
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
            // Converted before the Call opens, so a value that does not fit an unsigned int raises
            // before the table or the meshes are touched.
            const unsigned int slot = first.cast<unsigned int>();
            Call call;
            // This can renumber the scene's meshes although `self` is const, because constness
            // does not reach through the unique_ptr.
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
}

} // namespace oxsgpy
