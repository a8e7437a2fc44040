// Python package: the type slots and the metaclass of the package's classes, and the states
// behind their objects.
#pragma once

#include "oxsgpycall.h"

#include <pybind11/pybind11.h>

#include <string>
#include <typeinfo>

namespace oxsgpy {

namespace py = pybind11;

/// The state of a Python object of one of the package's classes; null before its __init__ ran.
template <class T>
T* state_of(PyObject* self) {
  py::detail::value_and_holder v =
      reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder();
  return v.holder_constructed() ? v.template value_ptr<T>() : nullptr;
}

/// The state behind an argument that may be None (null then). Takes a handle rather than
/// letting pybind11 convert, whose test of None costs more than the call itself; anything other
/// than None or an object of T's class is a TypeError naming `expected`.
template <class T>
T* optional_arg(const py::handle& arg, const char* expected) {
  if (arg.is_none()) {
    return nullptr;
  }
  static PyTypeObject* const type =
      reinterpret_cast<PyTypeObject*>(py::detail::get_type_handle(typeid(T), true).ptr());
  if (PyObject_TypeCheck(arg.ptr(), type)) {
    if (T* const state = state_of<T>(arg.ptr())) {
      return state;
    }
  }
  throw py::type_error(std::string("expected ") + expected + " or None, not " +
                       Py_TYPE(arg.ptr())->tp_name);
}

/// The metaclass of the package's classes: calling a class makes the object and runs its
/// __init__, as pybind11's own metaclass does, without the class's tp_new, which refuses to be
/// called (`Node.__new__(Node)` would give an object without a state, whose methods pybind11
/// would run on raw memory). Pass it to every class as py::metaclass(package_metaclass()).
py::handle package_metaclass();
/// tp_new of the package's classes: refuses, with TypeError.
PyObject* refuse_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);

/// The type slots of the package's classes: tp_new refuses (see package_metaclass) and
/// deallocation goes through Call::deallocate.
inline py::custom_type_setup package_type() {
  return py::custom_type_setup([](PyHeapTypeObject* heap_type) {
    heap_type->ht_type.tp_new = &refuse_new;
    heap_type->ht_type.tp_dealloc = [](PyObject* self) { Call::deallocate(self); };
  });
}

/// Makes a type's objects known to the garbage collector, so that cycles of references (a child
/// and its parent, a node and its core, a scene and its nodes) are freed: `T::traverse(visit,
/// arg)` reports the references an object holds and `T::clear()` drops them. An object is taken
/// off the collector's list before it is destroyed, and deallocated through Call::deallocate;
/// tp_new refuses, as with package_type().
template <class T>
py::custom_type_setup collected_type() {
  return py::custom_type_setup([](PyHeapTypeObject* heap_type) {
    PyTypeObject* const type = &heap_type->ht_type;
    type->tp_flags |= Py_TPFLAGS_HAVE_GC;
    type->tp_new = &refuse_new;
    type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
      Py_VISIT(Py_TYPE(self));
      const T* const state = state_of<T>(self);
      return state != nullptr ? state->traverse(visit, arg) : 0;
    };
    type->tp_clear = [](PyObject* self) -> int {
      if (T* const state = state_of<T>(self)) {
        state->clear();
      }
      return 0;
    };
    type->tp_dealloc = [](PyObject* self) {
      PyObject_GC_UnTrack(self);
      Call::deallocate(self);
    };
  });
}

} // namespace oxsgpy
