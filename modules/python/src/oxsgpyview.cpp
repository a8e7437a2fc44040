// Python package: the offscreen widget of the view module.
#include "oxsgpybind.h"
#include "oxsgpygraph.h"
#include "oxsgpynode.h"
#include "oxsgpytext.h"

#include "oxsgcore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"
#include "oxsgoffscreenwidget_i.h"
#include "oxsgviewmath.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace oxsgpy {

namespace {

/// The state of a Python OffscreenWidget. Owns the widget; holds the Python objects of the graph
/// it draws and of the node it highlights, which live at least as long as it points to them.
struct WidgetRef {
  // live_counts().wrappers goes up here and down at the end of the destructor, after close().
  // Copying is deleted, so each increment is matched by one decrement, and a constructor call that
  // fails after making the WidgetRef is balanced too.
  WidgetRef() { ++live_counts().wrappers; }
  WidgetRef(const WidgetRef&) = delete;
  WidgetRef& operator=(const WidgetRef&) = delete;
  ~WidgetRef() {
    close();
    --live_counts().wrappers;
  }

  /// The widget; ViewError once closed.
  OxSgOffscreenWidget& get() const {
    // The pointer is empty before the constructor binding fills it and again after close().
    // Bindings that need a live widget go through here, so using a closed one raises ViewError
    // instead of following a null pointer.
    if (!widget) {
      throw OxSgViewError("view: the widget is closed");
    }
    return *widget;
  }

  /// Gives back the widget and what it holds now rather than when the object goes.
  void close() {
    // This object's hold on the widget is dropped first, because the widget was built with a bare
    // pointer to the graph; the Python objects that keep the graph and the highlighted node alive
    // are let go of only after that.
    destroy_widget();
    Call::release(std::move(graph));
    Call::release(std::move(selection));
  }

  void destroy_widget() {
    // The test makes a second close() harmless, as when the destructor runs after an explicit
    // close or a with block.
    if (widget) {
      // The move leaves the member empty, which is what get() and `closed` test. Only this one
      // reference is given up: while an image array holds another copy of the Shared, the widget
      // itself is not deleted.
      Call::dispose(std::make_unique<Shared>(std::move(widget)));
    }
  }

  /// Shared with the image arrays, which view the widget's frame: the widget goes with the
  /// last of them, under the library lock, and is counted until then.
  typedef std::shared_ptr<OxSgOffscreenWidget> Shared;
  // The deleter lowers the count that was raised one line earlier. If shared_ptr cannot allocate
  // its control block, it calls the deleter on the pointer before it throws, so the count and the
  // widget are right in that case too.
  static Shared counted(std::unique_ptr<OxSgOffscreenWidget> made) {
    ++live_counts().widgets;
    return Shared(made.release(), [](OxSgOffscreenWidget* w) {
      delete w;
      --live_counts().widgets;
    });
  }

  // Empty once closed. Copies of it are made only by get_image, one for each array it returns.
  Shared widget;
  // The graph argument as Python passed it, possibly None; up_in_viewport reads it back through
  // optional_arg to find the viewport's top node.
  py::object graph;
  // Replaced by set_selection, and left empty when the selection is cleared with None.
  py::object selection;
  bool camera_set = false; // set_camera was called: fit_view keeps that orientation
};

/// A call into one widget: the library lock, and the widget's context let go of when the call
/// ends, so that the next call may come from any thread (a context is current on one thread at
/// a time, and a pool's thread that made a widget may never call again).
class WidgetCall {
public:
  // call_ is declared before widget_, so the pointer is read after the Call has been made. For a
  // closed widget it is null; the constructor lets that pass and leaves it to get() to raise the
  // error.
  explicit WidgetCall(const WidgetRef& ref)
      : widget_(ref.widget.get()) {}
  // The body runs before the members are destroyed, so the context is released while call_ still
  // exists, also when an exception leaves the binding. The null test covers a call that get()
  // refused because the widget was closed.
  ~WidgetCall() {
    if (widget_ != nullptr) {
      widget_->release_context();
    }
  }
  WidgetCall(const WidgetCall&) = delete;
  WidgetCall& operator=(const WidgetCall&) = delete;

  // Called once the work has succeeded: when the work throws, the exception skips this and only
  // the destructors run.
  void finish() { call_.finish(); }

private:
  Call call_; // taken first, let go last
  const OxSgOffscreenWidget* widget_;
};

/// Runs one of the widget's long operations with the GIL released.
template <class F>
auto long_operation(const WidgetRef& self, F&& work) -> decltype(work()) {
  // The call is opened before the GIL is released and outlives the work. The GIL is held again by
  // the time finish() runs, and the context is released last, as `call` goes out of scope.
  WidgetCall call(self);
  auto finish = [&call] { call.finish(); };
  // The two cases need if constexpr, since a void result cannot be stored in a variable while
  // finish() runs.
  if constexpr (std::is_void<decltype(work())>::value) {
    without_gil(work);
    finish();
  } else {
    auto result = without_gil(work);
    finish();
    return result;
  }
}

/// The direction of an up axis ("x", "y", "z", "-x", "-y" or "-z").
Ox3dPoint axis_direction(const std::string& up) {
  // For "-x" negative is true, axis becomes "x" and sign -1, which gives (-1, 0, 0). The empty
  // test comes before up[0]; an empty string then matches no axis and ends in the ValueError, as
  // do "X" and "--x".
  const bool negative = !up.empty() && up[0] == '-';
  const std::string axis = negative ? up.substr(1) : up;
  const double sign = negative ? -1.0 : 1.0;
  if (axis == "x" || axis == "y" || axis == "z") {
    return Ox3dPoint(axis == "x" ? sign : 0.0, axis == "y" ? sign : 0.0, axis == "z" ? sign : 0.0);
  }
  // py::repr quotes and escapes the rejected text, so that blanks or control characters in it can
  // be seen in the message.
  throw py::value_error("up is 'x', 'y', 'z', '-x', '-y' or '-z', not " +
                        py::repr(py::str(up)).cast<std::string>());
}

/// An axis of the model's own coordinates in the viewport's: turned by the transformation core
/// of the viewport's top node (where a reader that turns a file's axes, as those of 3ds, dxf
/// and ifc files do, puts its turn), as the vornoxsg tool's --up is.
Ox3dPoint up_in_viewport(const WidgetRef& self, unsigned int viewport, const Ox3dPoint& axis) {
  // Each step of this chain may give null: no graph, no record for the viewport number, no top
  // node, or a core that is not a transformation. The null is handed on to the last test, so in
  // all these cases the axis is returned unturned and no error is raised.
  GraphRef* const graph = optional_arg<GraphRef>(self.graph, "a Graph");
  const OxSgGraph::GraphViewportData* const record =
      graph != nullptr ? graph->graph->get_viewport_data(viewport) : nullptr;
  const OxSgNode* const top = record != nullptr ? record->node_ : nullptr;
  const auto* const core =
      top != nullptr ? dynamic_cast<const OxSgTransformationCore*>(top->get_core()) : nullptr;
  if (core == nullptr) {
    return axis;
  }
  return oxsg_turn_direction(core->get_transformation(), axis);
}

/// The rotation that turns the camera's up (+y) to a direction of length 1.
Ox3dTransform up_rotation(const Ox3dPoint& d) {
  const double half_turn = 3.141592653589793;
  // Straight down needs its own case: y x d has no length there, and the test for a short axis
  // below would return the identity, leaving up pointing up. Half a turn about x takes (0, 1, 0)
  // to (0, -1, 0).
  if (d.get_y() < -1.0 + 1e-12) {
    return Ox3dTransform::rotation(half_turn, 1.0, 0.0, 0.0);
  }
  // About y x d, by the angle between them.
  const double length = std::sqrt(d.get_z() * d.get_z() + d.get_x() * d.get_x());
  // With straight down already dealt with, so short a cross product means that d is +y itself. No
  // turn is needed, and the divisions by length below are avoided.
  if (length < 1e-12) {
    return Ox3dTransform();
  }
  // y x d is (d.z, 0, -d.x), divided by its length to make a unit axis. For d = (0, 0, 1) the
  // length is 1 and the angle acos(0), a quarter turn about +x, which takes +y to +z. The clamp
  // matters when rounding leaves d.y slightly above 1, where acos would give NaN.
  return Ox3dTransform::rotation(std::acos(std::min(1.0, std::max(-1.0, d.get_y()))),
                                 d.get_z() / length, 0.0, -d.get_x() / length);
}

/// The tool's view of a model: from the front right and a little above, `up` up.
Ox3dTransform tool_orientation(const Ox3dPoint& up) {
  // The product applies from the right: a tilt of -0.4 about x raises the camera, 0.55 about y
  // swings it to the right, and up_rotation comes last so that both are relative to `up`. With +y
  // up, the camera's own +z, the side it looks from, ends near (0.48, 0.39, 0.79). Angles are in
  // radians.
  return up_rotation(up) * Ox3dTransform::rotation(0.55, 0.0, 1.0, 0.0) *
         Ox3dTransform::rotation(-0.4, 1.0, 0.0, 0.0);
}

} // namespace

// ViewStats is registered before OffscreenWidget, whose get_stats returns it, so that pybind11
// already knows the Python name when it writes that method's signature.
void bind_view(py::module_& m) {
  translate_exception<OxSgViewError>(
      m, "ViewError",
      "The graphics system could not be opened, an image could not be made or written, or the "
      "widget is closed.");

  py::class_<OxSgViewStats>(m, "ViewStats", py::metaclass(package_metaclass()), package_type(),
                            "What a widget's last sync did and what it holds.")
      .def_readonly("nodes_visited", &OxSgViewStats::nodes_visited,
                    "Nodes the last sync looked at.")
      .def_readonly("mesh_uploads", &OxSgViewStats::mesh_uploads,
                    "Meshes the last sync sent to the graphics system.")
      .def_readonly("total_mesh_uploads", &OxSgViewStats::total_mesh_uploads,
                    "Meshes sent since the widget was made.")
      .def_readonly("cached_nodes", &OxSgViewStats::cached_nodes,
                    "Nodes whose revision the widget remembers.")
      .def_readonly("meshes", &OxSgViewStats::meshes, "Meshes held in the graphics system.")
      .def_readonly("textures", &OxSgViewStats::textures, "Textures held in the graphics system.")
      .def_readonly("gl_objects", &OxSgViewStats::gl_objects,
                    "Every buffer, array, texture, program and framebuffer held.")
      .def_readonly("cycles", &OxSgViewStats::cycles,
                    "Children links the last sync cut because they closed a cycle.")
      .def("__repr__", [](const OxSgViewStats& stats) {
        return "<ViewStats " + std::to_string(stats.nodes_visited) + " nodes visited, " +
               std::to_string(stats.mesh_uploads) + " mesh uploads, " +
               std::to_string(stats.meshes) + " meshes held>";
      });

  // Read only for the default arguments below, so that Python's defaults follow those of
  // OxSgViewConfig without being repeated here.
  const OxSgViewConfig defaults;
  py::class_<WidgetRef>(m, "OffscreenWidget", py::is_final(), py::metaclass(package_metaclass()),
                        package_type(),
                        "Draws one viewport of a graph into an RGBA image, without a display.")
      .def(py::init([](const Typed<types::OptionalGraph>& graph, unsigned int viewport,
                       unsigned int width, unsigned int height, double field_of_view) {
             // The argument is checked before the Call is made, while the GIL is held. None gives
             // a null state and so a null graph pointer for the widget.
             GraphRef* const state = optional_arg<GraphRef>(graph, "a Graph");
             Call call;
             OxSgGraph* const g = state != nullptr ? state->graph.get() : nullptr;
             OxSgViewConfig config;
             config.width = width;
             config.height = height;
             config.field_of_view = field_of_view;
             // Made before the widget, so if the widget's constructor throws, unique_ptr destroys
             // a WidgetRef that is still empty and the wrapper count goes back down.
             auto ref = std::make_unique<WidgetRef>();
             // Only the widget's construction runs without the GIL; wrapping it in the counted
             // pointer comes after the GIL is held again.
             ref->widget = WidgetRef::counted(without_gil(
                 [&] { return std::make_unique<OxSgOffscreenWidget>(g, viewport, config); }));
             // Done by hand because a WidgetCall takes its widget pointer when it is constructed,
             // and at the start of this function there was no widget yet. Without it the new
             // context would stay tied to the constructing thread.
             ref->widget->release_context();
             // The widget was given only a bare pointer, so this reference is what keeps the graph
             // alive while the widget draws it.
             ref->graph = graph;
             call.finish();
             return ref;
           }),
           py::arg("graph").none(true), py::arg("viewport") = 0, py::arg("width") = defaults.width,
           py::arg("height") = defaults.height, py::arg("field_of_view") = defaults.field_of_view,
           "Opens the graphics system and makes a width x height image; ViewError when there is "
           "no graphics system, the size is 0 or beyond the driver's limit, or the field of view "
           "(vertical, in radians) is not between 0 and pi. Draws the graph's viewport "
           "`viewport` (None: draws nothing); keeps the graph alive.")
      .def(
          "update_view",
          [](WidgetRef& self) {
            // get() comes first, so a closed widget raises ViewError before any work starts. The
            // lambda captures the plain pointer and so touches no Python object while the GIL is
            // released.
            OxSgOffscreenWidget* const w = &self.get();
            long_operation(self, [w] { w->update_view(); });
          },
          "Syncs with the graph, draws the viewport and reads the frame back into the image.")
      .def(
          "sync",
          [](WidgetRef& self) {
            OxSgOffscreenWidget* const w = &self.get();
            long_operation(self, [w] { w->sync(); });
          },
          "The frame preparation alone: the revision walk and the uploads it calls for, no "
          "drawing.")
      .def(
          "fit_view",
          [](WidgetRef& self, unsigned int viewport, const Typed<types::OptionalAxis>& up) {
            OxSgOffscreenWidget* const w = &self.get();
            // This block does not set camera_set. After fit_view(0, "z") on a widget whose camera
            // was not set, fit_view(0) comes through here again and goes back to y up; after
            // set_camera it skips the block and keeps the orientation.
            if (!up.is_none() || !self.camera_set) {
              // With no axis given the viewport's y is up, as the tool's is where nothing says.
              const Ox3dPoint axis =
                  up.is_none() ? Ox3dPoint(0.0, 1.0, 0.0) : axis_direction(up.cast<std::string>());
              // Opened after the axis has been parsed, so a bad `up` raises ValueError with the
              // camera untouched. It ends with this block, before long_operation opens a call of
              // its own.
              WidgetCall call(self);
              // Only a given `up` is in model coordinates and goes through up_in_viewport; the
              // default is already the viewport's y. The transformation set here is made of
              // rotations alone, and the position is left to the fit that follows.
              w->set_camera(
                  tool_orientation(up.is_none() ? axis : up_in_viewport(self, viewport, axis)));
            }
            long_operation(self, [w, viewport] { w->fit_view(viewport); });
          },
          py::arg("viewport"), py::arg("up") = py::none(),
          "Computes the viewport's box and moves the camera so that the box fits the picture "
          "and touches its border. The camera looks as the vornoxsg tool's does, from the front "
          "right and a little above, with the axis `up` ('x', 'y', 'z', '-x', '-y' or '-z'; "
          "Scene.get_shown_up_axis() gives the tool's) pointing up, when `up` is given or the "
          "camera was never set; otherwise it keeps the orientation that set_camera gave. As "
          "with the tool's --up, `up` is an axis of the model's own coordinates: the "
          "transformation of the viewport's top node (a loaded scene's root, where the reader "
          "turned the file's axes) turns it too; without `up`, the viewport's y is up. An empty "
          "box leaves the camera where it is.")
      .def(
          "resize",
          [](WidgetRef& self, unsigned int width, unsigned int height) {
            OxSgOffscreenWidget* const w = &self.get();
            long_operation(self, [w, width, height] { w->resize_view(width, height); });
          },
          py::arg("width"), py::arg("height"),
          "Gives the image a new size; ViewError for 0 or a size beyond the driver's limit, and "
          "then the widget keeps its size. The next update_view draws at the new size.")
      .def(
          "close",
          [](WidgetRef& self) {
            // Taken before the members change, so that the widget is not taken away in the middle
            // of another thread's call into it.
            Call call;
            self.close();
          },
          "Gives back the widget's context and graphics objects now; every later call raises "
          "ViewError. Closing twice does nothing.")
      .def(
          "__enter__", [](const Typed<types::Widget>& self) { return self; },
          "The widget itself; leaving the with block closes it.")
      .def(
          "__exit__",
          [](WidgetRef& self, const Typed<types::ExceptionType>&, const Typed<types::Exception>&,
             const Typed<types::Traceback>&) {
            // The lambda returns nothing, which Python sees as None. That is false, so an
            // exception raised in the with block carries on after the widget is closed.
            Call call;
            self.close();
          },
          py::arg("type").none(true), py::arg("value").none(true), py::arg("traceback").none(true),
          "Closes the widget; lets any exception through.")
      .def_property_readonly(
          "closed", [](const WidgetRef& self) { return !self.widget; }, "True once close() ran.")
      .def("__repr__",
           [](const WidgetRef& self) -> std::string {
             // Tested here rather than through get(), so that printing a closed widget, in a
             // debugger or a traceback, gives text and not a ViewError.
             if (!self.widget) {
               return "<OffscreenWidget, closed>";
             }
             Call call;
             const OxSgViewImage& image = self.widget->get_image();
             return "<OffscreenWidget " + std::to_string(image.get_width()) + "x" +
                    std::to_string(image.get_height()) + ", viewport " +
                    std::to_string(self.widget->get_viewport()) + ">";
           })
      .def(
          "pick",
          [](WidgetRef& self, int x, int y) -> Typed<types::OptionalNode> {
            OxSgOffscreenWidget* const w = &self.get();
            WidgetCall call(self);
            // without_gil takes the GIL back before it returns, as node_object needs it to hand
            // out a Python object. A null hit, for the background or a pixel outside the picture,
            // becomes None there.
            const OxSgNode* const hit = without_gil([w, x, y] { return w->pick(x, y); });
            call.finish();
            return node_object(hit);
          },
          py::arg("x"), py::arg("y"),
          "The geometry node drawn nearest at pixel (x, y), row y counted from the top; None for "
          "the background and outside the picture. Syncs first; picks what the frame draws.")
      .def(
          "invalidate",
          [](WidgetRef& self) {
            // Here and in the short methods below the call is opened before get(). On a closed
            // widget it holds a null pointer, get() throws, and the call's destructor then has no
            // context to release.
            WidgetCall call(self);
            self.get().invalidate();
          },
          "Forgets every revision and mesh: the next sync walks and uploads everything.")
      .def(
          "set_camera",
          [](WidgetRef& self, const Ox3dTransform& camera) {
            WidgetCall call(self);
            self.get().set_camera(camera);
            // Set only after set_camera has returned, so a call that throws leaves fit_view
            // choosing the orientation itself.
            self.camera_set = true;
          },
          py::arg("camera"),
          "The camera-to-world transformation: the camera looks down its own -z axis, +y up. "
          "fit_view keeps its orientation from then on, unless given an up axis.")
      .def(
          "get_camera",
          [](WidgetRef& self) {
            WidgetCall call(self);
            return self.get().get_camera();
          },
          "The camera-to-world transformation.")
      .def(
          "set_selection",
          [](WidgetRef& self, const Typed<types::OptionalNode>& node_arg) {
            NodeRef* const node = optional_arg<NodeRef>(node_arg, "a Node");
            WidgetCall call(self);
            // The widget is pointed at the new node, or at none, before the old reference is
            // dropped; in the other order it could be left for a moment with a node that has just
            // been freed.
            self.get().set_selection(node != nullptr ? node->node : nullptr);
            // Moving out leaves self.selection empty, which is already the right state for None.
            // When the same node is selected again, object_of takes its new reference before the
            // old one goes, so the node does not die in between.
            py::object old = std::move(self.selection);
            if (node != nullptr) {
              self.selection = object_of(*node);
            }
            Call::release(std::move(old));
          },
          py::arg("node").none(true),
          "Highlights the node and everything drawn below it (and keeps it alive); None clears "
          "the selection.")
      .def(
          "get_selection",
          [](WidgetRef& self) -> Typed<types::OptionalNode> {
            WidgetCall call(self);
            return node_object(self.get().get_selection());
          },
          "The selected node, or None.")
      .def(
          "get_viewport",
          [](WidgetRef& self) {
            WidgetCall call(self);
            return self.get().get_viewport();
          },
          "The viewport the widget draws.")
      .def(
          "get_stats",
          [](WidgetRef& self) {
            WidgetCall call(self);
            // The lambda's deduced return type is a plain value, so Python gets a copy taken
            // during the call: a ViewStats kept from one sync does not change with the next.
            // get_camera returns its transformation in the same way.
            return self.get().get_stats();
          },
          "What the last sync did and what the widget holds.")
      .def(
          "get_image",
          [](const Typed<types::Widget>& self) {
            Call call;
            // The binding takes the Python object and not a WidgetRef&, because that object itself
            // goes into the array's base below.
            const WidgetRef& ref = self.cast<WidgetRef&>();
            const OxSgViewImage& image = ref.get().get_image();
            // The array keeps the object, and the widget past close().
            py::capsule keeper(new WidgetRef::Shared(ref.widget), [](void* p) {
              // Runs when the last array using this capsule goes, perhaps long after close(), and
              // gives up the heap-allocated copy of the shared pointer. If it was the last copy,
              // the widget is deleted then.
              Call::dispose(std::unique_ptr<WidgetRef::Shared>(static_cast<WidgetRef::Shared*>(p)));
            });
            const py::ssize_t h = image.get_height();
            const py::ssize_t w = image.get_width();
            // Rows follow each other without padding. A 3 x 2 image has shape (2, 3, 4) and
            // strides (12, 4, 1), so the last byte, row 1, column 2, channel 3, is at 12 + 8 + 3 =
            // 23 of 24. Passing a base makes pybind11 refer to the data instead of copying it; it
            // also marks such an array writeable, hence the flag cleared below.
            py::array_t<std::uint8_t> view({h, w, py::ssize_t(4)},
                                           {w * 4, py::ssize_t(4), py::ssize_t(1)},
                                           image.get_rgba().data(), py::make_tuple(self, keeper));
            // The widget's own frame: read it, or copy it to keep it past the next frame.
            py::detail::array_proxy(view.ptr())->flags &=
                ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
            return view;
          },
          "The image of the last update_view (black and transparent before the first): a "
          "read-only height x width x 4 uint8 view of the widget's own frame, rows from the top, "
          "which shows the next frame once drawn (copy it to keep one). It keeps the widget's "
          "memory past close().")
      .def(
          "save_png",
          [](WidgetRef& self, const Typed<types::Path>& path) {
            // The path is converted while the GIL is held, since it may have to call the object's
            // own __fspath__. The writing below then needs only the std::string.
            const std::string file = path_arg(path);
            Call call;
            const OxSgViewImage& image = self.get().get_image();
            without_gil([&] { image.write_png(file); });
          },
          py::arg("path"),
          "Writes the image as an 8-bit RGBA PNG file; ViewError when it cannot be written "
          "(no partial file is left). The path is a str, bytes or os.PathLike (a NUL byte is a "
          "ValueError).")
      .def(
          "project",
          [](WidgetRef& self, const Ox3dPoint& point) -> Typed<types::OptionalPixel> {
            Call call;
            double x = 0.0;
            double y = 0.0;
            // On false, x and y are not used and the caller gets None, so a point behind the
            // camera cannot be mistaken for pixel (0, 0).
            if (!self.get().project(point, x, y)) {
              return py::none();
            }
            return py::make_tuple(x, y);
          },
          py::arg("point"),
          "Where a world point lands in the picture, in pixels from the top-left corner (pixel "
          "centres at .5); None for a point behind the camera.")
      .def_static(
          "live_gl_objects",
          [] {
            // Needs no widget, so it can also be asked after the last one is closed; the Call is
            // still made, as the count covers the widgets of all threads.
            Call call;
            return OxSgOffscreenWidget::live_gl_objects();
          },
          "Graphics objects of all widgets of the process that exist now.");
}

} // namespace oxsgpy
