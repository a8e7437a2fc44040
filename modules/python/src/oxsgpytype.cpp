// Python package: the metaclass of the package's classes.
#include "oxsgpytype.h"

namespace oxsgpy {

namespace {

/// Calling a class: the object is allocated here rather than by the class's tp_new, then its
/// __init__ runs, and an object whose state was not made (a Python subclass whose __init__ did
/// not call the class's) is refused, as pybind11's metaclass refuses it.
PyObject* call_class(PyObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* const self =
      py::detail::pybind11_object_new(reinterpret_cast<PyTypeObject*>(type), nullptr, nullptr);
  if (self == nullptr) {
    return nullptr;
  }
  const initproc init = Py_TYPE(self)->tp_init;
  if (init != nullptr && init(self, args, kwargs) < 0) {
    Py_DECREF(self);
    return nullptr;
  }
  for (const auto& v_h :
       py::detail::values_and_holders(reinterpret_cast<py::detail::instance*>(self))) {
    if (!v_h.holder_constructed()) {
      PyErr_Format(PyExc_TypeError, "%.200s.__init__() must be called when overriding __init__",
                   v_h.type->type->tp_name);
      Py_DECREF(self);
      return nullptr;
    }
  }
  return self;
}

} // namespace

PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
  PyErr_Format(PyExc_TypeError,
               "%.200s objects are made by calling the class, which runs __init__, not by "
               "__new__ alone",
               type->tp_name);
  return nullptr;
}

py::handle package_metaclass() {
  static PyObject* const metaclass = [] {
    PyType_Slot slots[] = {{Py_tp_call, reinterpret_cast<void*>(&call_class)}, {0, nullptr}};
    PyType_Spec shape = {"vornoxsg._vornoxsg.ExtensionType", 0, 0, Py_TPFLAGS_DEFAULT, slots};
    PyObject* const base =
        reinterpret_cast<PyObject*>(py::detail::get_internals().default_metaclass);
    PyObject* const bases = PyTuple_Pack(1, base);
    if (bases == nullptr) {
      throw py::error_already_set();
    }
    PyObject* const type = PyType_FromSpecWithBases(&shape, bases);
    Py_DECREF(bases);
    if (type == nullptr) {
      throw py::error_already_set();
    }
    return type; // kept for the life of the process, as the classes that use it are
  }();
  return metaclass;
}

} // namespace oxsgpy
