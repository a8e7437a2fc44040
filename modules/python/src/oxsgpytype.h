// Python package: the type slots and the metaclass of the package's classes, and the states
// behind their objects.
#pragma once

#include "oxsgpycall.h"

#include <pybind11/pybind11.h>

#include <string>
#include <typeinfo>
#include <utility>

namespace oxsgpy {

namespace py = pybind11;

/// A Python object that a binding takes or gives as it is, checking it itself (faster than
/// pybind11's conversions, and with a one-line message), shown in signatures, and so in help(),
/// as the Python type that `Type::name` spells, as the stub does ("Optional[Node]").
template <class Type>
struct Typed : py::object {
  Typed() = default;
  Typed(py::object object) // NOLINT(google-explicit-constructor): a result converts silently
      : py::object(std::move(object)) {}
};

/// The names of the Typed arguments and results.
namespace types {
#define OXSGPY_TYPE(Tag, text)                                                                     \
  struct Tag {                                                                                     \
    static constexpr auto name = py::detail::const_name(text);                                     \
  }
OXSGPY_TYPE(Node, "Node");
OXSGPY_TYPE(OptionalNode, "Optional[Node]");
OXSGPY_TYPE(NodeList, "list[Optional[Node]]");
OXSGPY_TYPE(NodeIterator, "Iterator[Node]");
OXSGPY_TYPE(ChildIterator, "Iterator[Optional[Node]]");
OXSGPY_TYPE(OptionalCore, "Optional[Core]");
OXSGPY_TYPE(OptionalGeometry, "Optional[GeometryObject]");
OXSGPY_TYPE(MeshList, "list[Mesh]");
OXSGPY_TYPE(OptionalGraph, "Optional[Graph]");
OXSGPY_TYPE(OptionalViewportData, "Optional[ViewportData]");
OXSGPY_TYPE(OptionalColor, "Optional[Color]");
OXSGPY_TYPE(Scene, "Scene");
OXSGPY_TYPE(Widget, "OffscreenWidget");
OXSGPY_TYPE(Mesh, "Mesh");
OXSGPY_TYPE(Graph, "Graph");
OXSGPY_TYPE(ArrayLike, "numpy.typing.ArrayLike");
OXSGPY_TYPE(OptionalArrayLike, "Optional[numpy.typing.ArrayLike]");
OXSGPY_TYPE(Path, "Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]");
OXSGPY_TYPE(Name, "Union[str, bytes]");
OXSGPY_TYPE(OptionalAxis, "Optional[str]");
OXSGPY_TYPE(Progress, "Optional[Callable[[float], object]]");
OXSGPY_TYPE(OptionalPixel, "Optional[Tuple[float, float]]");
OXSGPY_TYPE(DType, "Optional[numpy.typing.DTypeLike]");
OXSGPY_TYPE(ExceptionType, "Optional[Type[BaseException]]");
OXSGPY_TYPE(Exception, "Optional[BaseException]");
OXSGPY_TYPE(Traceback, "Optional[types.TracebackType]");
OXSGPY_TYPE(Any, "object");
OXSGPY_TYPE(Coordinates, "Iterator[float]");
OXSGPY_TYPE(Lines, "list[str]");
OXSGPY_TYPE(Nodes, "list[Node]");
OXSGPY_TYPE(Counts, "dict[str, int]");
OXSGPY_TYPE(OptionalSlot, "Optional[int]");
OXSGPY_TYPE(Animation, "Animation");
OXSGPY_TYPE(AnimationList, "list[Animation]");
OXSGPY_TYPE(CameraList, "list[Camera]");
OXSGPY_TYPE(CameraPose, "Tuple[Point, Point, Point]");
OXSGPY_TYPE(Clip, "Union[Animation, str, int]");
#undef OXSGPY_TYPE
} // namespace types

/// The state of a Python object of one of the package's classes; null before its __init__ ran.
template <class T>
T* state_of(PyObject* self) {
  py::detail::value_and_holder v =
      reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder();
  return v.holder_constructed() ? v.template value_ptr<T>() : nullptr;
}

/// A TypeError for one argument of a call: `given`, the object passed, is not `expected` ("a
/// Core or None"). The module's functions name themselves and the argument ("Node.set_core():
/// core must be a Core or None, not int", see explain_argument_errors); where the object is not
/// one of the call's arguments (an item of one), it reads "expected a Core or None, not int",
/// or with `what` "a color's name is a str or bytes, not int".
class ArgumentTypeError : public py::type_error {
public:
  ArgumentTypeError(const py::handle& given, const std::string& expected,
                    const std::string& what = std::string());
  /// Raises the TypeError and notes, for the function's call, which object was wrong.
  void set_error() const override;

  const PyObject* given() const { return given_; }
  const std::string& expected() const { return expected_; }

private:
  const PyObject* given_; // borrowed: compared with the call's arguments, never used
  std::string expected_;
};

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
  throw ArgumentTypeError(arg, std::string(expected) + " or None");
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

namespace pybind11 {
namespace detail {

/// Takes any object as it is, and gives it back as it is, under the name of its Typed.
template <class Type>
struct type_caster<oxsgpy::Typed<Type>, enable_if_t<is_pyobject<oxsgpy::Typed<Type>>::value>> {
  PYBIND11_TYPE_CASTER(oxsgpy::Typed<Type>, Type::name);
  bool load(handle source, bool) {
    if (!source) {
      return false;
    }
    value = reinterpret_borrow<object>(source);
    return true;
  }
  static handle cast(const oxsgpy::Typed<Type>& source, return_value_policy, handle) {
    return source.inc_ref();
  }
};

} // namespace detail
} // namespace pybind11
