// Python package: one line for a call whose arguments fit none of a function's signatures.
#include "oxsgpybind.h"
#include "oxsgpytype.h"

#include <cstring>

#include <string>
#include <unordered_map>
#include <utility>

namespace oxsgpy {

namespace {

/// The Python name of an object's class, without the module ("int", "Node").
std::string type_name(const PyObject* object) {
  const char* const full = Py_TYPE(object)->tp_name; // "vornoxsg._vornoxsg.Node"
  const char* const dot = std::strrchr(full, '.');
  return dot != nullptr ? dot + 1 : full;
}

/// The argument that the last ArgumentTypeError raised on this thread named, until the call
/// that raised it takes it.
struct WrongArgument {
  const PyObject* given = nullptr;
  std::string expected;
  std::string message; // the error's own, to know it when it comes out of the call
};
thread_local WrongArgument wrong_argument;

} // namespace

ArgumentTypeError::ArgumentTypeError(const py::handle& given, const std::string& expected,
                                     const std::string& what)
    : py::type_error((what.empty() ? "expected " + expected : what + " is " + expected) + ", not " +
                     type_name(given.ptr()))
    , given_(given.ptr())
    , expected_(expected) {}

void ArgumentTypeError::set_error() const {
  PyErr_SetString(PyExc_TypeError, what());
  wrong_argument = WrongArgument{given_, expected_, what()};
}

namespace {

/// How a function shows in its message, and how its arguments come: self first but for a
/// function, and a setter's value last.
struct Shown {
  std::string where; // "Node.set_core()", "Point()", "GeometryObject.bbox"
  const char* kind;  // "function", "method", "constructor" or "setter"
};

/// pybind11's entry point of every function it binds, which the module's functions call
/// through `explaining_dispatcher` instead.
PyCFunctionWithKeywords pybind11_dispatcher = nullptr;

/// Each bound function's record, the first of its overloads, and how it shows. Filled once
/// while the module is made, read under the GIL.
std::unordered_map<const py::detail::function_record*, Shown>& shown_functions() {
  static auto* const shown = new std::unordered_map<const py::detail::function_record*, Shown>;
  return *shown; // kept for the process, as the functions are
}

const py::detail::function_record* record_of(PyObject* capsule) {
  return static_cast<const py::detail::function_record*>(
      PyCapsule_GetPointer(capsule, py::detail::get_function_record_capsule_name()));
}

/// The error's message; empty when it has none that reads.
std::string message_of(PyObject* value) {
  PyObject* const text = value != nullptr ? PyObject_Str(value) : nullptr;
  const char* const utf8 = text != nullptr ? PyUnicode_AsUTF8(text) : nullptr;
  std::string out = utf8 != nullptr ? utf8 : "";
  if (utf8 == nullptr) {
    PyErr_Clear();
  }
  Py_XDECREF(text);
  return out;
}

/// The parameter that took `given` in the call: its name ("core", or "arg1" where the binding
/// names none); empty when no argument of the call is that object.
std::string parameter_of(const PyObject* given, const py::detail::function_record& record,
                         PyObject* args, PyObject* kwargs) {
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
    if (PyTuple_GET_ITEM(args, i) == given) {
      const std::size_t n = static_cast<std::size_t>(i);
      return n < record.args.size() && record.args[n].name != nullptr
                 ? std::string(record.args[n].name)
                 : "arg" + std::to_string(n);
    }
  }
  if (kwargs != nullptr) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      if (value == given) {
        return message_of(key);
      }
    }
  }
  return std::string();
}

/// Whether the error pending is pybind11's "<name>(): incompatible function arguments. The
/// following argument types are supported: ..." for this function.
bool is_overload_failure(const std::string& message, const py::detail::function_record& record) {
  const std::string start = std::string(record.name) + "(): incompatible ";
  return message.compare(0, start.size(), start) == 0;
}

/// pybind11's call, with the function and the argument named in front of an
/// ArgumentTypeError's message, and its message for arguments that fit no signature replaced by
/// the one line of vornoxsg._arguments.explain. Any other error, and the rare call whose line
/// cannot be made, keeps its message.
PyObject* explaining_dispatcher(PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* const result = pybind11_dispatcher(self, args, kwargs);
  if (result != nullptr || !PyErr_ExceptionMatches(PyExc_TypeError)) {
    return result;
  }
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* trace = nullptr;
  PyErr_Fetch(&type, &value, &trace);
  PyErr_NormalizeException(&type, &value, &trace);
  const WrongArgument wrong = std::move(wrong_argument);
  wrong_argument = WrongArgument();
  const py::detail::function_record* const record = record_of(self);
  const auto shown = record != nullptr ? shown_functions().find(record) : shown_functions().end();
  const std::string message = shown != shown_functions().end() ? message_of(value) : "";
  if (wrong.given != nullptr && message == wrong.message) {
    const std::string name = parameter_of(wrong.given, *record, args, kwargs);
    if (!name.empty()) {
      const bool value_of_setter = std::strcmp(shown->second.kind, "setter") == 0;
      const std::string line =
          shown->second.where + ": " +
          (value_of_setter && name != "arg0" ? std::string("the value") : name) + " must be " +
          wrong.expected + ", not " + type_name(wrong.given);
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(trace);
      PyErr_SetString(PyExc_TypeError, line.c_str());
      return nullptr;
    }
  }
  if (message.empty() || !is_overload_failure(message, *record)) {
    PyErr_Restore(type, value, trace);
    return nullptr;
  }
  try {
    py::list signatures;
    for (const py::detail::function_record* r = record; r != nullptr; r = r->next) {
      signatures.append(r->signature != nullptr ? r->signature : "() -> None");
    }
    py::object line =
        py::module_::import("vornoxsg._arguments")
            .attr("explain")(shown->second.where, shown->second.kind, signatures, py::handle(args),
                             kwargs != nullptr ? py::handle(kwargs) : py::none());
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(trace);
    PyErr_SetObject(PyExc_TypeError, line.ptr());
    return nullptr;
  } catch (const py::error_already_set&) {
    // The explanation failed: pybind11's own message stands.
  }
  PyErr_Restore(type, value, trace);
  return nullptr;
}

PyCFunctionWithKeywords dispatcher_of(PyObject* function) {
  return reinterpret_cast<PyCFunctionWithKeywords>(
      reinterpret_cast<void (*)()>(PyCFunction_GET_FUNCTION(function)));
}

/// Sends calls of a function that pybind11 made through explaining_dispatcher; anything else
/// (Python functions, the interpreter's own) is left alone.
void explain(py::handle function, std::string where, const char* kind) {
  if (PyInstanceMethod_Check(function.ptr())) {
    function = PyInstanceMethod_GET_FUNCTION(function.ptr());
  }
  if (!PyCFunction_Check(function.ptr()) || dispatcher_of(function.ptr()) != pybind11_dispatcher) {
    return;
  }
  const py::detail::function_record* const record = record_of(PyCFunction_GET_SELF(function.ptr()));
  if (record == nullptr) {
    PyErr_Clear();
    return;
  }
  if (record->is_constructor) {
    kind = "constructor";
  }
  shown_functions()[record] = Shown{std::move(where), kind};
  reinterpret_cast<PyCFunctionObject*>(function.ptr())->m_ml->ml_meth =
      reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&explaining_dispatcher));
}

} // namespace

void explain_argument_errors(py::module_& m) {
  pybind11_dispatcher = dispatcher_of(py::cpp_function([] {}).ptr());
  const py::object property = py::module_::import("builtins").attr("property");
  const py::object static_method = py::module_::import("builtins").attr("staticmethod");
  for (const auto item : py::reinterpret_borrow<py::dict>(m.attr("__dict__"))) {
    const std::string name = py::str(item.first);
    if (!PyType_Check(item.second.ptr())) {
      explain(item.second, name + "()", "function");
      continue;
    }
    // The class's own members: methods, constructors, static methods and properties.
    // A class's __dict__ is a mapping proxy, read through its items().
    for (const auto member : item.second.attr("__dict__").attr("items")()) {
      const py::tuple pair = py::reinterpret_borrow<py::tuple>(member);
      const std::string attribute = py::str(pair[0]);
      const py::object value = pair[1];
      if (attribute == "__init__") {
        explain(value, name + "()", "constructor");
        continue;
      }
      // How the member is shown: Class.member, with () where it is called.
      std::string shown = name;
      shown += '.';
      shown += attribute;
      if (py::isinstance(value, property)) {
        explain(value.attr("fget"), shown, "method");
        explain(value.attr("fset"), shown, "setter");
        continue;
      }
      shown += "()";
      if (py::isinstance(value, static_method)) {
        explain(value.attr("__func__"), shown, "function");
      } else {
        explain(value, shown, "method");
      }
    }
  }
}

} // namespace oxsgpy
