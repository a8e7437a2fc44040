// Python package: the parts of the extension module, each binding one family of classes. The
// core's parts and the mesh are always there; the io and view parts only in a package built
// with those modules (VORNOXSG_PYTHON_IO, VORNOXSG_PYTHON_VIEW).
#pragma once

#include "oxsgpytext.h"

#include <pybind11/pybind11.h>

#include <exception>
#include <string>

namespace oxsgpy {

namespace py = pybind11;

/// Makes the module's exception class `vornoxsg.<name>` (a RuntimeError) and raises it for every
/// C++ exception of class Error that a binding lets out, with what() as the message, decoded as
/// text_of() decodes it (a message may name a file whose bytes are not UTF-8). Answers the class,
/// which the module keeps for the process, as it keeps its classes. Once per Error.
template <class Error>
PyObject* translate_exception(py::module_& m, const char* name, const char* doc) {
  static PyObject* type = nullptr;
  type = PyErr_NewExceptionWithDoc((std::string("vornoxsg.") + name).c_str(), doc,
                                   PyExc_RuntimeError, nullptr);
  if (type == nullptr) {
    throw py::error_already_set();
  }
  m.attr(name) = py::reinterpret_borrow<py::object>(type);
  // pybind11's translator type takes the exception by value.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) {
        std::rethrow_exception(thrown);
      }
    } catch (const Error& error) {
      set_error(type, error.what());
    }
  });
  return type;
}

/// Point, BBox, Transform, Color, Material.
void bind_values(py::module_& m);
/// Node.
void bind_nodes(py::module_& m);
/// The cores and GeometryObject (after bind_nodes).
void bind_cores(py::module_& m);
/// Graph and its viewport records.
void bind_graph(py::module_& m);
/// Mesh.
void bind_mesh(py::module_& m);
/// load, Scene (the io part).
void bind_import(py::module_& m);
/// write and WriteError (after bind_import; the io part).
void bind_write(py::module_& m);
/// Animation, Camera, Player, and Scene's get_animations and get_cameras (after bind_import; the
/// io part).
void bind_animation(py::module_& m);
/// OffscreenWidget and its statistics (the view part).
void bind_view(py::module_& m);
/// Gives every function of the module, and of its classes, a one-line TypeError for arguments
/// that fit none of its signatures, naming the function and the argument
/// ("Node.set_core(): core must be a Core or None, not int"). Last, once every part is bound.
void explain_argument_errors(py::module_& m);
/// The tree module: link_child, unlink_subtree, detach_from_viewports, set_visible, set_active.
void bind_tree(py::module_& m);

} // namespace oxsgpy
