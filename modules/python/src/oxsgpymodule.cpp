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
    // What failed first, then where: "Graph.get_material(99) on a table of 4 material slots:
    // the index is beyond the material table; ... (protectedinterfaces/oxsggraph_i.h:153,
    // get_material.index)". The check's name and meaning come from the package's table; a
    // place it does not name (a library newer than the table) is said to be a failed check.
    pybind11::object check = pybind11::none();
    pybind11::object meaning = pybind11::none();
    try {
      const pybind11::object described =
          pybind11::module_::import("vornoxsg._checks").attr("describe")(report.file, report.line);
      if (!described.is_none()) {
        const pybind11::tuple pair = described.cast<pybind11::tuple>();
        check = pair[0];
        meaning = pair[1];
      }
    } catch (const pybind11::error_already_set&) {
      // No readable table: the report still names its source and line.
    }
    std::string message = failure.call.empty() ? "" : failure.call + ": ";
    message += meaning.is_none() ? "a precondition check of the library failed"
                                 : meaning.cast<std::string>();
    message += " (" + report.file + ":" + std::to_string(report.line);
    if (!check.is_none()) {
      message += ", " + check.cast<std::string>();
    }
    message += ")";
    if (report.count > 1) {
      message += " (and " + std::to_string(report.count - 1) + " more reports in the same call)";
    }
    pybind11::object error =
        pybind11::reinterpret_borrow<pybind11::object>(precondition_error)(message);
    error.attr("file") = report.file;
    error.attr("line") = report.line;
    error.attr("count") = report.count;
    error.attr("check") = check;
    error.attr("meaning") = meaning;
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
      "check, check and meaning say which it is and what the library did instead (None for a "
      "place the package's table does not know), count the reports the call made. The "
      "library's state is what the call left.",
      PyExc_RuntimeError, nullptr);
  if (precondition_error == nullptr) {
    throw py::error_already_set();
  }
  m.attr("PreconditionError") = py::reinterpret_steal<py::object>(precondition_error);
  py::register_exception_translator(&translate_precondition);

  oxsgpy::bind_values(m);
  oxsgpy::bind_nodes(m);
  oxsgpy::bind_cores(m);
  oxsgpy::bind_mesh(m);
  oxsgpy::bind_graph(m);
  oxsgpy::bind_tree(m);
  // The optional parts, and which of them this package has: the package's submodules
  // vornoxsg.io and vornoxsg.view read it.
  py::list parts;
#if defined(VORNOXSG_PYTHON_IO)
  oxsgpy::bind_import(m);
  oxsgpy::bind_write(m);
  oxsgpy::bind_animation(m);
  parts.append("io");
#endif
#if defined(VORNOXSG_PYTHON_VIEW)
  oxsgpy::bind_view(m);
  parts.append("view");
#endif
  m.attr("_parts") = py::tuple(parts);

  m.def("_live_objects", []() -> oxsgpy::Typed<oxsgpy::types::Counts> {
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

  oxsgpy::explain_argument_errors(m);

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
