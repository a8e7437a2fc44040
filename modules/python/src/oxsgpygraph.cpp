// Python package: the graph, its viewport records and its tables.
#include "oxsgpygraph.h"
#include "oxsgpybind.h"
#include "oxsgpynode.h"
#include "oxsgpyvalues.h"

#include <chrono>
#include <utility>

namespace oxsgpy {

// Binds a scene graph to Python and keeps two things in step: the node pointers in the graph's
// viewport records and the Python objects that own those nodes. Attaching goes through attach(),
// which changes the graph first and then swaps the object held in `attached`. Calls into the
// library run under a Call, and the changing methods end with finish(), often given a function
// that words the failed call. A viewport view holds the Graph object and looks its record up again
// at each read. When a Graph dies, its C++ graph is handed over first and the node objects are
// released after it.
GraphRef::GraphRef()
    : graph(new OxSgGraph()) {
  // The two counts fall at different places: CountedGraph lowers `graphs` when the C++ graph is
  // deleted, while the destructor lowers `wrappers` itself.
  ++live_counts().graphs;
  ++live_counts().wrappers;
}

GraphRef::~GraphRef() {
  // The graph does not look at the nodes it points to when it goes.
  struct CountedGraph {
    std::unique_ptr<OxSgGraph> graph;
    ~CountedGraph() {
      // The reset has to be explicit: members are destroyed after the destructor's body, so
      // without it the count would fall while the graph still existed.
      graph.reset();
      --live_counts().graphs;
    }
  };
  // Graph and count travel as one object, so the count is right whenever and wherever dispose()
  // lets go of it.
  auto counted = std::make_unique<CountedGraph>();
  counted->graph = std::move(graph);
  Call::dispose(std::move(counted));
  for (auto& record : attached) {
    Call::release(std::move(record.second.node));
    Call::release(std::move(record.second.gui_node));
  }
  --live_counts().wrappers;
}

namespace {

/// A live view of one viewport record: every read goes to the record itself, which keeps its
/// place for the life of the graph.
struct ViewportDataRef {
  // Starts out empty; get_viewport_data fills in both fields before Python sees the view, and
  // record() needs both.
  ViewportDataRef() = default;
  ViewportDataRef(const ViewportDataRef&) = delete;
  ViewportDataRef& operator=(const ViewportDataRef&) = delete;
  ~ViewportDataRef() { Call::release(std::move(graph)); }

  // Holding the Python object keeps the graph, and with it the record, alive for a view that
  // outlasts the program's own Graph variable.
  py::object graph; // the GraphRef's object
  unsigned int viewport = 0;

  // Dereferences the lookup without a null test. That rests on get_viewport_data, which makes a
  // view only after it has found a record under the same index.
  const OxSgGraph::GraphViewportData& record() const {
    // A record once made is never removed, so the view made for it always finds it.
    return *graph.cast<GraphRef&>().graph->get_viewport_data(viewport);
  }
};

/// "Graph.get_material(99) on a table of 4 material slots", for a failed check's message.
std::string material_call(const char* method, unsigned int index, const GraphRef& self) {
  // Read when the message is built, after the library call. A reported index changes nothing, so
  // this is still the size that the check saw.
  const unsigned int slots = self.graph->get_number_of_materials();
  // With one slot, a failed set_material(4) reads "Graph.set_material(4) on a table of 1 material
  // slot"; 0 slots take the plural.
  return std::string("Graph.") + method + "(" + std::to_string(index) + ") on a table of " +
         std::to_string(slots) + (slots == 1 ? " material slot" : " material slots");
}

// The shorter form without a table size, for the color methods and for set_background_color, where
// the index is a viewport: "Graph.get_color(7)".
std::string graph_call(const char* method, unsigned int index) {
  return std::string("Graph.") + method + "(" + std::to_string(index) + ")";
}

// Shared body of the two attach methods; `gui` picks both the graph call and the slot that holds
// the object. The argument is converted before anything changes, so a failure there leaves the
// graph and `attached` as they were.
void attach(GraphRef& self, unsigned int viewport, const py::handle& node_arg, bool gui) {
  NodeRef* const node = optional_arg<NodeRef>(node_arg, "a Node");
  Call call;
  // None becomes a null pointer, which detaches whatever node the record pointed to.
  OxSgNode* const n = node != nullptr ? node->node : nullptr;
  if (gui) {
    self.graph->attach_gui_node_to_viewport(viewport, n);
  } else {
    self.graph->attach_node_to_viewport(viewport, n);
  }
  // The entry is made on first use, even when the node is None, so it also counts as a viewport in
  // __repr__.
  GraphRef::Attached& held = self.attached[viewport];
  py::object& slot = gui ? held.gui_node : held.node;
  // The old object is moved out but kept until the graph and the slot both refer to the new one.
  // Letting it go may destroy its node, and no record may point there by then. Attaching the same
  // node twice is fine too: `old` holds it until the slot has its own reference.
  py::object old = std::move(slot);
  // For None the slot simply stays empty, since moving from it left it without an object.
  if (node != nullptr) {
    slot = object_of(*node);
  }
  Call::release(std::move(old));
  call.finish();
}

} // namespace

// Registers ViewportData, Graph and a timing function. ViewportData has no constructor bound, so
// Python gets one from Graph.get_viewport_data.
void bind_graph(py::module_& m) {
  py::class_<ViewportDataRef>(m, "ViewportData", py::metaclass(package_metaclass()), package_type(),
                              "A live view of one viewport record of a graph.")
      .def_property_readonly(
          "viewport", [](const ViewportDataRef& self) { return self.viewport; },
          "The viewport index of the record.")
      .def_property_readonly(
          "node",
          [](const ViewportDataRef& self) -> Typed<types::OptionalNode> {
            Call call;
            // The record has only a bare pointer; attach() keeps the matching Python object in
            // `attached`, so there is one to lead back to.
            return node_object(self.record().node_);
          },
          "The main scene node, or None.")
      .def_property_readonly(
          "gui_node",
          [](const ViewportDataRef& self) -> Typed<types::OptionalNode> {
            Call call;
            return node_object(self.record().gui_node_);
          },
          "The GUI scene node, or None.")
      .def_property_readonly(
          "bbox",
          [](const ViewportDataRef& self) {
            Call call;
            // Being a copy, a box that Python already holds does not change when compute_bbox runs
            // again.
            return ReadOnlyBBox(self.record().bbox_);
          },
          "A read-only copy of the box compute_bbox filled; empty until then.")
      .def_property_readonly("background_color",
                             [](const ViewportDataRef& self) {
                               Call call;
                               return self.record().background_color_;
                             })
      .def("__repr__", [](const ViewportDataRef& self) {
        Call call;
        return "<ViewportData " + std::to_string(self.viewport) + ", bbox " +
               py::repr(py::cast(Ox3dBBox(self.record().bbox_))).cast<std::string>() + ">";
      });

  py::class_<GraphRef>(m, "Graph", py::metaclass(package_metaclass()), package_type(),
                       "What a program's views show: one record per viewport index (the nodes to "
                       "draw, background color and bounding box), a numbered material table and "
                       "a numbered color table. Keeps alive the nodes its records point to.")
      .def(py::init([] {
             Call call;
             return std::make_unique<GraphRef>();
           }),
           "A graph without records, with empty tables, material revision 0, the built-in "
           "default material (\"default_material\") and default color (0, 1, 0, 1).")
      .def(
          "attach_node_to_viewport",
          [](GraphRef& self, unsigned int viewport, const Typed<types::OptionalNode>& node) {
            attach(self, viewport, node, false);
          },
          py::arg("viewport"), py::arg("node").none(true),
          "Makes the node (None allowed) the viewport's main node, making the record if there is "
          "none; the node's links and revision stay as they are, and the box is not recomputed.")
      .def(
          "attach_gui_node_to_viewport",
          [](GraphRef& self, unsigned int viewport, const Typed<types::OptionalNode>& node) {
            attach(self, viewport, node, true);
          },
          py::arg("viewport"), py::arg("node").none(true),
          "Makes the node (None allowed) the viewport's GUI node, walked after the main node.")
      .def(
          "compute_bbox",
          [](GraphRef& self, unsigned int viewport) {
            Call call;
            // Fetched while the GIL is held, so the function that runs without it touches neither
            // GraphRef nor any Python object.
            OxSgGraph* const graph = self.graph.get();
            without_gil([&] { graph->compute_bbox(viewport); });
            call.finish();
          },
          py::arg("viewport"),
          "Computes the box of what the viewport shows: the active and visible parts of the "
          "trees under its main node and its GUI node, through geometry, transformation and "
          "group cores. Changes no revision and nothing but the record's box.")
      .def(
          "get_viewport_data",
          [](Typed<types::Graph> self,
             unsigned int viewport) -> Typed<types::OptionalViewportData> {
            Call call;
            // Tested here because record() does not test; a viewport without a record answers None
            // and gets no view.
            if (self.cast<GraphRef&>().graph->get_viewport_data(viewport) == nullptr) {
              return py::none();
            }
            auto view = std::make_unique<ViewportDataRef>();
            // The method takes the Python object instead of a GraphRef& so that it has a reference
            // to store. The move empties `self`, so it has to follow the cast above.
            view->graph = std::move(self);
            view->viewport = viewport;
            return py::cast(std::move(view));
          },
          py::arg("viewport"), "A live view of the viewport's record, or None; never makes one.")
      .def(
          "set_background_color",
          [](GraphRef& self, unsigned int viewport, const OxGcRGBAColor& color) {
            Call call;
            self.graph->set_background_color(viewport, color);
            // The text comes as a function, so it costs nothing unless finish() asks for it.
            call.finish([&] { return graph_call("set_background_color", viewport); });
          },
          py::arg("viewport"), py::arg("color"), "Copies the color into the viewport's record.")
      .def(
          "reserve_materials",
          [](GraphRef& self, unsigned int index) {
            Call call;
            self.graph->reserve_materials(index);
            call.finish([&] { return material_call("reserve_materials", index, self); });
          },
          py::arg("index"),
          "Grows the material table to slots 0..index (existing slots keep their entries); a "
          "table that already has the slot is reported and changes nothing.")
      .def(
          "set_material",
          [](GraphRef& self, unsigned int index, OxGcRGBAMaterial& material) {
            Call call;
            self.graph->set_material(index, &material);
            call.finish([&] { return material_call("set_material", index, self); });
          },
          py::arg("index"), py::arg("material"),
          "Stores a copy of the material and raises the material revision; an index beyond the "
          "table is reported and changes nothing.")
      .def(
          "get_material",
          [](GraphRef& self, unsigned int index) {
            Call call;
            // The copy is taken before finish() and needs no null test: an empty slot or an index
            // beyond the table yields the default material.
            const OxGcRGBAMaterial material = *self.graph->get_material(index);
            call.finish([&] { return material_call("get_material", index, self); });
            return material;
          },
          py::arg("index"),
          "A copy of the slot's material; the default material for an empty slot, and for an "
          "index beyond the table after a report.")
      .def(
          "delete_material",
          [](GraphRef& self, unsigned int index) {
            Call call;
            self.graph->delete_material(index);
            call.finish([&] { return material_call("delete_material", index, self); });
          },
          py::arg("index"),
          "Empties the slot; an index beyond the table is reported and changes nothing.")
      .def("__repr__",
           [](GraphRef& self) {
             Call call;
             // The second number counts entries of `attached`: a viewport given only None is
             // included, while set_background_color adds no entry.
             return "<Graph, " + std::to_string(self.graph->get_number_of_materials()) +
                    " material slots, " + std::to_string(self.attached.size()) +
                    " viewports attached>";
           })
      .def(
          "get_number_of_materials",
          [](GraphRef& self) {
            Call call;
            return self.graph->get_number_of_materials();
          },
          "Number of material slots, empty ones included.")
      .def(
          "get_material_revision",
          [](GraphRef& self) {
            Call call;
            return self.graph->get_material_revision();
          },
          "Counts every set_material that stored a material, and nothing else.")
      .def(
          "reserve_colors",
          [](GraphRef& self, unsigned int index) {
            Call call;
            self.graph->reserve_colors(index);
            call.finish([&] { return graph_call("reserve_colors", index); });
          },
          py::arg("index"),
          "Grows the color table to slots 0..index; reported and unchanged when it already has "
          "the slot.")
      .def(
          "set_color",
          [](GraphRef& self, unsigned int index, OxGcRGBAColor& color) {
            Call call;
            self.graph->set_color(index, &color);
            call.finish([&] { return graph_call("set_color", index); });
          },
          py::arg("index"), py::arg("color"),
          "Stores a copy of the color; an index beyond the table is reported and changes "
          "nothing.")
      .def(
          "get_color",
          [](GraphRef& self, unsigned int index) -> Typed<types::OptionalColor> {
            Call call;
            const OxGcRGBAColor* const color = self.graph->get_color(index);
            call.finish([&] { return graph_call("get_color", index); });
            // Unlike a material slot, an empty color slot gives null, which becomes None.
            // Otherwise py::cast copies the color, so the result does not depend on the table
            // afterwards.
            return color != nullptr ? py::cast(*color) : py::none();
          },
          py::arg("index"),
          "A copy of the slot's color. An empty slot is reported and answers None; an index "
          "beyond the table is reported and answers the default color.")
      .def(
          "delete_color",
          [](GraphRef& self, unsigned int index) {
            Call call;
            self.graph->delete_color(index);
            call.finish([&] { return graph_call("delete_color", index); });
          },
          py::arg("index"),
          "Empties the slot; an index beyond the table is reported and changes nothing.");

  // For the benchmark that sets the Python call beside the C++ one in the same process.
  m.def(
      "_compute_bbox_seconds",
      [](GraphRef& self, unsigned int viewport, unsigned int runs) {
        Call call;
        OxSgGraph* const graph = self.graph.get();
        // The GIL is released once around all the runs, so neither releasing it nor the Python
        // call itself enters the measured time.
        const double seconds = without_gil([&] {
          const auto start = std::chrono::steady_clock::now();
          for (unsigned int i = 0; i < runs; ++i) {
            graph->compute_bbox(viewport);
          }
          const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
          // The mean over the runs: 0.5 s for 100 runs gives 0.005. With 0 runs the divisor is 1,
          // which avoids dividing by zero and returns the tiny time of the empty loop.
          return elapsed.count() / (runs > 0 ? runs : 1);
        });
        call.finish();
        return seconds;
      },
      py::arg("graph"), py::arg("viewport"), py::arg("runs"),
      "Seconds per call of the C++ compute_bbox, run `runs` times in C++.");
}

} // namespace oxsgpy
