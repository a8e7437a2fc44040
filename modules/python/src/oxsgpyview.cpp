// Python package: the offscreen widget of the view module.
#include "oxsgpybind.h"
#include "oxsgpygraph.h"
#include "oxsgpynode.h"

#include "oxsgoffscreenwidget_i.h"

#include <pybind11/numpy.h>

#include <utility>

namespace oxsgpy {

namespace {

/// The state of a Python OffscreenWidget. Owns the widget; holds the Python objects of the graph
/// it draws and of the node it highlights, which live at least as long as it points to them.
struct WidgetRef {
  WidgetRef() { ++live_counts().wrappers; }
  WidgetRef(const WidgetRef&) = delete;
  WidgetRef& operator=(const WidgetRef&) = delete;
  ~WidgetRef() {
    struct CountedWidget {
      std::unique_ptr<OxSgOffscreenWidget> widget;
      ~CountedWidget() {
        if (widget) {
          widget.reset();
          --live_counts().widgets;
        }
      }
    };
    auto counted = std::make_unique<CountedWidget>();
    counted->widget = std::move(widget);
    Call::dispose(std::move(counted));
    Call::release(std::move(graph));
    Call::release(std::move(selection));
    --live_counts().wrappers;
  }

  std::unique_ptr<OxSgOffscreenWidget> widget;
  py::object graph;
  py::object selection;
};

/// Runs one of the widget's long operations with the GIL released.
template <class F>
auto long_operation(F&& work) -> decltype(work()) {
  Call call;
  auto finish = [&call] { call.finish(); };
  if constexpr (std::is_void<decltype(work())>::value) {
    without_gil(work);
    finish();
  } else {
    auto result = without_gil(work);
    finish();
    return result;
  }
}

} // namespace

void bind_view(py::module_& m) {
  py::register_exception<OxSgViewError>(m, "ViewError", PyExc_RuntimeError);

  py::class_<OxSgViewStats>(m, "ViewStats", py::metaclass(package_metaclass()), package_type(),
                            "What a widget's last sync did and what it holds.")
      .def_readonly("nodes_visited", &OxSgViewStats::nodes_visited)
      .def_readonly("mesh_uploads", &OxSgViewStats::mesh_uploads)
      .def_readonly("total_mesh_uploads", &OxSgViewStats::total_mesh_uploads)
      .def_readonly("cached_nodes", &OxSgViewStats::cached_nodes)
      .def_readonly("meshes", &OxSgViewStats::meshes)
      .def_readonly("textures", &OxSgViewStats::textures)
      .def_readonly("gl_objects", &OxSgViewStats::gl_objects)
      .def_readonly("cycles", &OxSgViewStats::cycles);

  const OxSgViewConfig defaults;
  py::class_<WidgetRef>(m, "OffscreenWidget", py::is_final(), py::metaclass(package_metaclass()),
                        package_type(),
                        "Draws one viewport of a graph into an RGBA image, without a display.")
      .def(py::init([](const py::object& graph, unsigned int viewport, unsigned int width,
                       unsigned int height, double field_of_view) {
             GraphRef* const state = optional_arg<GraphRef>(graph, "a Graph");
             Call call;
             OxSgGraph* const g = state != nullptr ? state->graph.get() : nullptr;
             OxSgViewConfig config;
             config.width = width;
             config.height = height;
             config.field_of_view = field_of_view;
             auto ref = std::make_unique<WidgetRef>();
             ref->widget = without_gil(
                 [&] { return std::make_unique<OxSgOffscreenWidget>(g, viewport, config); });
             ++live_counts().widgets;
             ref->graph = graph;
             call.finish();
             return ref;
           }),
           py::arg("graph").none(true), py::arg("viewport") = 0, py::arg("width") = defaults.width,
           py::arg("height") = defaults.height, py::arg("field_of_view") = defaults.field_of_view)
      .def("update_view",
           [](WidgetRef& self) {
             OxSgOffscreenWidget* const w = self.widget.get();
             long_operation([w] { w->update_view(); });
           })
      .def("sync",
           [](WidgetRef& self) {
             OxSgOffscreenWidget* const w = self.widget.get();
             long_operation([w] { w->sync(); });
           })
      .def(
          "fit_view",
          [](WidgetRef& self, unsigned int viewport) {
            OxSgOffscreenWidget* const w = self.widget.get();
            long_operation([w, viewport] { w->fit_view(viewport); });
          },
          py::arg("viewport"))
      .def(
          "pick",
          [](WidgetRef& self, int x, int y) {
            OxSgOffscreenWidget* const w = self.widget.get();
            Call call;
            const OxSgNode* const hit = without_gil([w, x, y] { return w->pick(x, y); });
            call.finish();
            return node_object(hit);
          },
          py::arg("x"), py::arg("y"))
      .def("invalidate",
           [](WidgetRef& self) {
             Call call;
             self.widget->invalidate();
           })
      .def(
          "set_camera",
          [](WidgetRef& self, const Ox3dTransform& camera) {
            Call call;
            self.widget->set_camera(camera);
          },
          py::arg("camera"))
      .def("get_camera",
           [](WidgetRef& self) {
             Call call;
             return self.widget->get_camera();
           })
      .def(
          "set_selection",
          [](WidgetRef& self, const py::handle& node_arg) {
            NodeRef* const node = optional_arg<NodeRef>(node_arg, "a Node");
            Call call;
            self.widget->set_selection(node != nullptr ? node->node : nullptr);
            py::object old = std::move(self.selection);
            if (node != nullptr) {
              self.selection = object_of(*node);
            }
            Call::release(std::move(old));
          },
          py::arg("node").none(true))
      .def("get_selection",
           [](WidgetRef& self) {
             Call call;
             return node_object(self.widget->get_selection());
           })
      .def("get_viewport",
           [](WidgetRef& self) {
             Call call;
             return self.widget->get_viewport();
           })
      .def("get_stats",
           [](WidgetRef& self) {
             Call call;
             return self.widget->get_stats();
           })
      .def("get_image",
           [](const py::object& self) {
             Call call;
             const OxSgViewImage& image = self.cast<WidgetRef&>().widget->get_image();
             const py::ssize_t h = image.get_height();
             const py::ssize_t w = image.get_width();
             py::array_t<std::uint8_t> view({h, w, py::ssize_t(4)},
                                            {w * 4, py::ssize_t(4), py::ssize_t(1)},
                                            image.get_rgba().data(), self);
             // The widget's own frame: read it, or copy it to keep it past the next frame.
             py::detail::array_proxy(view.ptr())->flags &=
                 ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
             return view;
           })
      .def(
          "save_png",
          [](WidgetRef& self, const py::object& path) {
            const std::string file =
                py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
            Call call;
            const OxSgViewImage& image = self.widget->get_image();
            without_gil([&] { image.write_png(file); });
          },
          py::arg("path"))
      .def(
          "project",
          [](WidgetRef& self, const Ox3dPoint& point) -> py::object {
            Call call;
            double x = 0.0;
            double y = 0.0;
            if (!self.widget->project(point, x, y)) {
              return py::none();
            }
            return py::make_tuple(x, y);
          },
          py::arg("point"))
      .def_static("live_gl_objects", [] {
        Call call;
        return OxSgOffscreenWidget::live_gl_objects();
      });
}

} // namespace oxsgpy
