// Python package: paths and names as Python has them.
#include "oxsgpytext.h"
#include "oxsgpytype.h"

#include <cstring>

namespace oxsgpy {

// Settles the accepted types itself first, so that the message names all three, then leaves the
// conversion to os.fsencode; an error raised there, such as by a failing __fspath__, reaches the
// caller unchanged.
std::string path_arg(const py::handle& path) {
  static PyObject* const fsencode = [] {
    // Looked up once and released to a plain pointer, so no py::object destructor runs at exit,
    // when the interpreter may be gone.
    return py::object(py::module_::import("os").attr("fsencode")).release().ptr(); // kept
  }();
  if (!PyUnicode_Check(path.ptr()) && !PyBytes_Check(path.ptr()) &&
      !PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(path.ptr())), "__fspath__")) {
    throw ArgumentTypeError(path, "a str, bytes or os.PathLike");
  }
  PyObject* const encoded = PyObject_CallOneArg(fsencode, path.ptr());
  if (encoded == nullptr) {
    throw py::error_already_set();
  }
  const py::bytes bytes = py::reinterpret_steal<py::bytes>(encoded);
  std::string out = bytes;
  // The string is built from the full length of the bytes, so a NUL inside survives to be found
  // here.
  if (out.find('\0') != std::string::npos) {
    throw py::value_error("embedded null byte in the path " + py::repr(path).cast<std::string>());
  }
  return out;
}

// A null pointer counts as the empty name.
py::str text_of(const char* bytes) {
  return text_of(std::string(bytes != nullptr ? bytes : ""));
}

py::str text_of(const std::string& bytes) {
  PyObject* const decoded =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (decoded == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::str>(decoded);
}

std::string text_arg(const py::handle& name, const char* what) {
  if (PyBytes_Check(name.ptr())) {
    return py::reinterpret_borrow<py::bytes>(name);
  }
  if (!PyUnicode_Check(name.ptr())) {
    throw ArgumentTypeError(name, "a str or bytes", what);
  }
  PyObject* const encoded = PyUnicode_AsEncodedString(name.ptr(), "utf-8", "surrogateescape");
  if (encoded == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::bytes>(encoded);
}

void set_error(PyObject* type, const std::string& message) {
  PyObject* const decoded = PyUnicode_DecodeUTF8(
      message.data(), static_cast<Py_ssize_t>(message.size()), "surrogateescape");
  if (decoded == nullptr) {
    // Even this decoding can fail, for lack of memory for instance; its error is cleared so that
    // the caller still sees an exception of `type`.
    PyErr_Clear();
    PyErr_SetString(type, "(a message that cannot be decoded)");
    return;
  }
  // PyErr_SetObject takes its own reference, so the one from decoding is dropped.
  PyErr_SetObject(type, decoded);
  Py_DECREF(decoded);
}

} // namespace oxsgpy
