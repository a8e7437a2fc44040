// Python package: the mesh object, with numpy views of its arrays.
#include "oxsgpybind.h"
#include "oxsgpynode.h"
#include "oxsgpytype.h"

#include "oxsgmeshobject_i.h"

#include <pybind11/numpy.h>

#include <string>
#include <vector>

namespace oxsgpy {

namespace {

const OxSgMeshObject& mesh_of(const py::handle& object) {
  return *static_cast<const OxSgMeshObject*>(object.cast<const MeshRef&>().held->get());
}

/// An array of `rows` rows of three values viewing `data`, kept valid by `owner`, which holds
/// the mesh.
template <class T>
py::array rows_of_three(const std::vector<T>& data, const py::handle& owner) {
  const py::ssize_t rows = static_cast<py::ssize_t>(data.size() / 3);
  const py::ssize_t size = static_cast<py::ssize_t>(sizeof(T));
  return py::array_t<T>({rows, py::ssize_t(3)}, {3 * size, size}, data.data(), owner);
}

} // namespace

void bind_mesh(py::module_& m) {
  py::class_<MeshRef, GeometryRef>(m, "Mesh", py::is_final(), py::metaclass(package_metaclass()),
                                   package_type(),
                                   "A triangle mesh of an import scene, with numpy views of its "
                                   "vertex and triangle arrays.")
      .def_property_readonly(
          "positions",
          [](const py::object& self) { return rows_of_three(mesh_of(self).positions_, self); })
      .def_property_readonly(
          "normals",
          [](const py::object& self) { return rows_of_three(mesh_of(self).normals_, self); })
      .def_property_readonly(
          "indices",
          [](const py::object& self) { return rows_of_three(mesh_of(self).indices_, self); })
      .def_property_readonly("name",
                             [](const py::object& self) {
                               Call call;
                               return std::string(mesh_of(self).name_.c_str());
                             })
      .def_property_readonly("material",
                             [](const py::object& self) {
                               Call call;
                               return mesh_of(self).material_;
                             })
      .def("vertex_count", [](const py::object& self) { return mesh_of(self).vertex_count(); })
      .def("triangle_count", [](const py::object& self) { return mesh_of(self).triangle_count(); });
}

} // namespace oxsgpy
