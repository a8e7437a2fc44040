// Python package: the core classes (GroupCore, TransformationCore, GeometryCore) and
// GeometryObject. A core's object owns its core until a node takes it, then reaches it through
// that node.
#include "oxsgpynode.h"
#include "oxsgpybind.h"
#include "oxsgpyvalues.h"

#include "oxsggeometrycore_i.h"
#include "oxsgmeshobject_i.h"

#include <functional>
#include <memory>
#include <string>

namespace oxsgpy {

namespace {

// Wraps a newly made core that no node holds yet. `owned` and `core` point at the same object:
// `owned` carries the ownership, while `core` is the plain pointer that the methods below read and
// that __repr__ tests for null. Ref must be the wrapper class meant for Core, because the
// accessors below cast by wrapper type alone.
template <class Ref, class Core>
std::unique_ptr<Ref> free_core(Core* core) {
  auto ref = std::make_unique<Ref>();
  ++live_counts().wrappers;
  ref->owned.reset(core);
  ref->core = core;
  return ref;
}

// The cast is unchecked: it holds because a TransformationCoreRef is only built here around an
// OxSgTransformationCore. Pairing the wrapper with another core class would make each access
// undefined.
OxSgTransformationCore& transformation(const TransformationCoreRef& ref) {
  return *static_cast<OxSgTransformationCore*>(ref.get());
}

OxSgGeometryCore& geometry(const GeometryCoreRef& ref) {
  return *static_cast<OxSgGeometryCore*>(ref.get());
}

} // namespace

// Ox3dTransform and Ox3dBBox must already be bound: pybind11 converts default arguments to Python
// objects while def() runs, so an unregistered type would fail the import instead of a later call.
void bind_cores(py::module_& m) {
  // Registered before the three classes that name CoreRef as their base, since pybind11 refuses a
  // class whose base it does not know yet. It binds no constructor of its own.
  const py::class_<CoreRef> core(
      m, "Core", py::metaclass(package_metaclass()), collected_type<CoreRef>(),
      "A node's core; the base of GroupCore, TransformationCore and GeometryCore.");
  py::class_<GroupCoreRef, CoreRef>(m, "GroupCore", py::is_final(),
                                    py::metaclass(package_metaclass()), collected_type<CoreRef>(),
                                    "A core that only groups its node's children.")
      .def(py::init([] { return free_core<GroupCoreRef>(new OxSgGroupCore()); }),
           "A group core, owned by the object until a node takes it.")
      .def("__repr__", [](const CoreRef& self) {
        return std::string(self.core != nullptr ? "GroupCore()" : "<GroupCore, destroyed>");
      });
  py::class_<TransformationCoreRef, CoreRef>(m, "TransformationCore", py::is_final(),
                                             py::metaclass(package_metaclass()),
                                             collected_type<CoreRef>(),
                                             "A core that applies a transformation to its node's "
                                             "subtree.")
      .def(py::init([](const Ox3dTransform& t) {
             auto ref = free_core<TransformationCoreRef>(new OxSgTransformationCore());
             static_cast<OxSgTransformationCore*>(ref->core)->set_transformation(t);
             return ref;
           }),
           py::arg("transformation") = Ox3dTransform(),
           "A transformation core holding the transformation, owned by the object until a node "
           "takes it.")
      .def(
          "get_transformation",
          [](const TransformationCoreRef& self) {
            // The lambda's deduced return type is a value, so the transformation is copied out
            // before `call` is destroyed and the lock let go.
            Call call;
            return transformation(self).get_transformation();
          },
          "The transformation the core applies to its subtree.")
      .def(
          "set_transformation",
          [](const TransformationCoreRef& self, const Ox3dTransform& t) {
            Call call;
            transformation(self).set_transformation(t);
          },
          py::arg("transformation"),
          "Replaces the transformation. Renews nothing: renew the node (get_core()) for a widget "
          "to draw the change.")
      .def("__repr__", [](const TransformationCoreRef& self) -> std::string {
        // Tested before transformation() dereferences the core, so that printing an object whose
        // core is gone gives text.
        if (self.core == nullptr) {
          return "<TransformationCore, destroyed>";
        }
        // Held while the nested repr runs; the library lock is recursive, so a Call made in there
        // on this thread nests instead of blocking.
        Call call;
        return "TransformationCore(" +
               py::repr(py::cast(transformation(self).get_transformation())).cast<std::string>() +
               ")";
      });
  py::class_<GeometryCoreRef, CoreRef>(m, "GeometryCore", py::is_final(),
                                       py::metaclass(package_metaclass()),
                                       collected_type<CoreRef>(),
                                       "A core that shows a geometry object (a GeometryObject's "
                                       "box, or a Mesh) and holds a reference to it.")
      .def(py::init([] { return free_core<GeometryCoreRef>(new OxSgGeometryCore()); }),
           "A geometry core without geometry, owned by the object until a node takes it.")
      .def(
          "set_geometry",
          [](const GeometryCoreRef& self, const Typed<types::OptionalGeometry>& object_arg) {
            // Converted before the Call begins, so a rejected argument never reaches the lock or
            // the core.
            const GeometryRef* const object =
                optional_arg<GeometryRef>(object_arg, "a GeometryObject");
            Call call;
            geometry(self).set_geometry(object != nullptr ? object->held->get() : nullptr);
            // Raises what the library reported during set_geometry(). The call has already
            // returned by then, so the exception does not roll anything back.
            call.finish();
          },
          py::arg("geometry").none(true),
          "Holds a reference to the geometry object (a GeometryObject or a Mesh; None for none), "
          "giving back the one held before.")
      .def(
          "get_geometry",
          [](const GeometryCoreRef& self) -> Typed<types::OptionalGeometry> {
            Call call;
            // The Python object is made while the lock is held, so no other thread can replace the
            // core's geometry between reading the pointer and wrapping it.
            py::object object = geometry_object(geometry(self).get_geometry());
            call.finish();
            return object;
          },
          "The geometry object (a Mesh for a mesh), or None.")
      .def("__repr__", [](const GeometryCoreRef& self) -> std::string {
        if (self.core == nullptr) {
          return "<GeometryCore, destroyed>";
        }
        Call call;
        const OxGeObject* const object = geometry(self).get_geometry();
        // Null has to be tested first: dynamic_cast of a null pointer also gives null, so an empty
        // core would otherwise print as "<GeometryCore, a GeometryObject>".
        return object == nullptr ? "<GeometryCore, no geometry>"
               : dynamic_cast<const OxSgMeshObject*>(object) != nullptr
                   ? "<GeometryCore, a Mesh>"
                   : "<GeometryCore, a GeometryObject>";
      });

  py::class_<GeometryRef>(m, "GeometryObject", py::metaclass(package_metaclass()), package_type(),
                          "A reference-counted piece of geometry with its own bounding box.")
      .def(py::init([](const Ox3dBBox& box) {
             // Declared before `ref` and so destroyed after it: if a later step throws, the
             // half-built wrapper is torn down with the lock still held.
             Call call;
             auto ref = std::make_unique<GeometryRef>();
             ++live_counts().wrappers;
             BoundGeometry* const object = new BoundGeometry();
             object->bbox_ = box;
             // The wrapper reaches the geometry through a counted reference, not as sole owner, so
             // a core that holds its own reference can outlive this Python object.
             ref->held = std::make_unique<GeometryReference>(object);
             return ref;
           }),
           py::arg("bbox") = Ox3dBBox(), "A geometry object with this box, drawn as its wireframe.")
      .def_property(
          "bbox",
          [](const GeometryRef& self) {
            Call call;
            // Copied under the lock; a box read earlier does not follow later assignments to bbox.
            return ReadOnlyBBox(self.held->get()->bbox_);
          },
          [](const GeometryRef& self, const Ox3dBBox& box) {
            Call call;
            // Writes into the shared geometry object, so every wrapper and core that refers to it
            // sees the new box.
            self.held->get()->bbox_ = box;
          },
          "The object's own box: reading gives a read-only copy (ReadOnlyBBox), assigning a box "
          "replaces it.")
      .def(
          "__eq__",
          [](const GeometryRef& self, const Typed<types::Any>& other) {
            // Compares addresses, not boxes: two objects built from the same box are unequal,
            // while two wrappers of one geometry are equal. isinstance comes first because cast
            // throws for a foreign type; such a value simply compares False. __hash__ uses the
            // same address, so equal wrappers hash alike and assigning bbox leaves the hash
            // unchanged.
            return py::isinstance<GeometryRef>(other) &&
                   other.cast<const GeometryRef&>().held->get() == self.held->get();
          },
          "Equal when both objects refer to the same geometry object.")
      .def("__hash__",
           [](const GeometryRef& self) { return std::hash<const void*>()(self.held->get()); })
      .def("__repr__", [](const GeometryRef& self) {
        // Keeps the box from being replaced by another thread's call while it is copied into the
        // temporary Ox3dBBox, whose own repr supplies the text.
        Call call;
        return "<GeometryObject, bbox " +
               py::repr(py::cast(Ox3dBBox(self.held->get()->bbox_))).cast<std::string>() + ">";
      });
}

} // namespace oxsgpy
