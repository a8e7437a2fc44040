// Python package: the extension module vornoxsg._vornoxsg.
#include "oxsgpybind.h"
#include "oxsgpycall.h"
#include "oxsgpynode.h"

#include <string>

namespace {

// The Python class of vornoxsg.PreconditionError; the module holds the reference.
PyObject* precondition_error = nullptr;

// pybind11's translators take the exception by value.
void translate_precondition(
    std::exception_ptr thrown) { // NOLINT(performance-unnecessary-value-param)
  try {
    if (thrown) {
      std::rethrow_exception(thrown);
    }
  } catch (const oxsgpy::PreconditionFailure& failure) {
    const oxsgpy::Report& report = failure.report;
    std::string message = report.file + ":" + std::to_string(report.line);
    if (report.count > 1) {
      message += " (and " + std::to_string(report.count - 1) + " more reports in the same call)";
    }
    pybind11::object error =
        pybind11::reinterpret_borrow<pybind11::object>(precondition_error)(message);
    error.attr("file") = report.file;
    error.attr("line") = report.line;
    error.attr("count") = report.count;
    PyErr_SetObject(precondition_error, error.ptr());
  }
}

} // namespace

PYBIND11_MODULE(_vornoxsg, m) {
  namespace py = pybind11;
  m.doc() = "The compiled part of the vornoxsg package.";
  m.attr("__version__") = VORNOXSG_VERSION;

  precondition_error = PyErr_NewExceptionWithDoc(
      "vornoxsg.PreconditionError",
      "The library reported a failed precondition check during the call; file and line name the "
      "check, count the reports the call made. The library's state is what the call left.",
      PyExc_RuntimeError, nullptr);
  if (precondition_error == nullptr) {
    throw py::error_already_set();
  }
  m.attr("PreconditionError") = py::reinterpret_steal<py::object>(precondition_error);
  py::register_exception_translator(&translate_precondition);

  oxsgpy::bind_values(m);
  oxsgpy::bind_nodes(m);
  oxsgpy::bind_graph(m);
  oxsgpy::bind_import(m);
  oxsgpy::bind_view(m);

  m.def("_live_objects", [] {
    oxsgpy::Call call;
    const oxsgpy::LiveCounts& c = oxsgpy::live_counts();
    py::dict counts;
    counts["nodes"] = c.nodes;
    counts["geometries"] = c.geometries;
    counts["graphs"] = c.graphs;
    counts["scenes"] = c.scenes;
    counts["widgets"] = c.widgets;
    counts["wrappers"] = c.wrappers;
    return counts;
  });

  // A child of fork() starts with the lock free, whatever threads of the parent were doing;
  // the fork itself waits until no call runs, so that the child finds no half-made change.
  py::module_::import("os").attr("register_at_fork")(
      py::arg("before") = py::cpp_function([] { oxsgpy::Call::before_fork(); }),
      py::arg("after_in_parent") = py::cpp_function([] { oxsgpy::Call::after_fork_in_parent(); }),
      py::arg("after_in_child") = py::cpp_function([] { oxsgpy::Call::after_fork_in_child(); }));

  // The hook goes in front of any hook the process has, and the one found comes back when the
  // interpreter exits.
  oxsgpy::install_hook();
  py::module_::import("atexit").attr("register")(py::cpp_function([] { oxsgpy::restore_hook(); }));
}
