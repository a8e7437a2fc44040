// Python package: the mesh object, loaded or made from arrays, with numpy views of its arrays.
#include "oxsgpybind.h"
#include "oxsgpycall.h"
#include "oxsgpynode.h"
#include "oxsgpytext.h"
#include "oxsgpytype.h"

#include "oxsgmeshobject_i.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace oxsgpy {

namespace {

// Gives the mesh behind a Python Mesh. The static_cast down from the OxGeObject pointer in `held`
// is not checked at run time, so a MeshRef must never hold another kind of geometry object. The
// reference is good only while something holds the mesh.
const OxSgMeshObject& mesh_of(const py::handle& object) {
  return *static_cast<const OxSgMeshObject*>(object.cast<const MeshRef&>().held->get());
}

/// An array of rows of `columns` values viewing `data` (one dimension for 0 columns), kept
/// valid by `owner`, which holds the mesh.
template <class T>
py::array rows_of(const std::vector<T>& data, py::ssize_t columns, const py::handle& owner) {
  // Strides are counted in bytes. For 12 four-byte floats in 3 columns, there are 12 / 3 = 4 rows,
  // 3 * 4 = 12 bytes from row to row and 4 from column to column; an empty vector gives shape (0,
  // 3).
  const py::ssize_t size = static_cast<py::ssize_t>(sizeof(T));
  if (columns == 0) {
    // Passing `owner` as the base makes numpy refer to the vector's storage instead of copying it.
    // The array keeps the bare address, so the vector must not be resized or reassigned while such
    // a view is alive.
    return py::array_t<T>({static_cast<py::ssize_t>(data.size())}, {size}, data.data(), owner);
  }
  const py::ssize_t rows = static_cast<py::ssize_t>(data.size()) / columns;
  return py::array_t<T>({rows, columns}, {columns * size, size}, data.data(), owner);
}

template <class T>
py::array rows_of_three(const std::vector<T>& data, const py::handle& owner) {
  return rows_of(data, 3, owner);
}

/// A mesh made from Python (Mesh(positions, indices, ...)); counted, as GeometryObject's are.
class BoundMesh final : public OxSgMeshObject {
public:
  // The count follows the C++ object, not its Python wrapper, so a mesh still held elsewhere stays
  // counted after its Python object is gone. A copy would lower the count without having raised
  // it, hence no copying.
  BoundMesh() { ++live_counts().geometries; }
  ~BoundMesh() override { --live_counts().geometries; }
  BoundMesh(const BoundMesh&) = delete;
  BoundMesh& operator=(const BoundMesh&) = delete;
};

/// The values of an array argument of `columns` columns (any count of rows) of T, copied; an
/// empty vector for None. ValueError naming the argument for another shape.
template <class T>
std::vector<T> column_values(const py::handle& arg, const char* name, py::ssize_t columns,
                             const char* shape) {
  std::vector<T> out;
  if (arg.is_none()) {
    return out;
  }
  // `forcecast` lets other element types in, such as float64, and `c_style` asks for contiguous
  // rows, which the straight copy of size() values below needs. A failed conversion gives a null
  // array instead of an exception.
  const auto array = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(arg);
  // The order of the tests matters: shape(1) may be asked only of an array that exists and has two
  // dimensions. For positions, (4, 3) passes with 12 values and (0, 3) with none, while (4, 2) and
  // (12,) are refused.
  if (!array || array.ndim() != 2 || array.shape(1) != columns) {
    PyErr_Clear();
    throw py::value_error(
        std::string(name) + " is an array of " + shape + ", not " +
        py::repr(py::module_::import("numpy").attr("shape")(arg)).cast<std::string>());
  }
  out.assign(array.data(), array.data() + array.size());
  return out;
}

std::unique_ptr<MeshRef> make_mesh(const Typed<types::ArrayLike>& positions,
                                   const Typed<types::ArrayLike>& indices,
                                   const Typed<types::OptionalArrayLike>& normals,
                                   const Typed<types::OptionalArrayLike>& uvs,
                                   const Typed<types::OptionalArrayLike>& colors) {
  // The unique_ptr owns the mesh until the last step, so a ValueError from a check below destroys
  // the half-filled mesh and takes it out of the live count again.
  auto mesh = std::make_unique<BoundMesh>();
  mesh->positions_ = column_values<float>(positions, "positions", 3, "N x 3 coordinates");
  const std::size_t n = mesh->vertex_count();
  // The numbers are read as signed 64-bit and narrowed only after the range check. Converted
  // straight to uint32, a -1 would become 4294967295 and the message could not name the number
  // given.
  const auto corners =
      py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(indices);
  if (!corners || corners.ndim() != 2 || corners.shape(1) != 3) {
    PyErr_Clear();
    throw py::value_error("indices is an array of M x 3 vertex numbers (one row per triangle)");
  }
  for (py::ssize_t i = 0; i < corners.size(); ++i) {
    const std::int64_t v = corners.data()[i];
    // With 4 vertices, 0 to 3 pass, and 4 or -1 throws. With no vertices every number throws, so
    // only an indices array of 0 rows is accepted.
    if (v < 0 || static_cast<std::uint64_t>(v) >= n) {
      throw py::value_error("indices: vertex " + std::to_string(v) + " of a mesh of " +
                            std::to_string(n) + " vertices");
    }
    mesh->indices_.push_back(static_cast<std::uint32_t>(v));
  }
  mesh->normals_ = column_values<float>(normals, "normals", 3, "N x 3 normals");
  mesh->texcoords_ = column_values<float>(uvs, "uvs", 2, "N x 2 texture coordinates");
  mesh->texcoord_sets_ = mesh->texcoords_.empty() ? 0 : 1;
  mesh->colors_ = column_values<float>(colors, "colors", 4, "N x 4 RGBA colors");
  const std::pair<const char*, std::size_t> given[] = {{"normals", mesh->normals_.size() / 3},
                                                       {"uvs", mesh->texcoords_.size() / 2},
                                                       {"colors", mesh->colors_.size() / 4}};
  for (const auto& rows : given) {
    // Zero rows mean the attribute is absent, whether None or an empty array was given. Otherwise
    // each vertex needs its row: 3 normals for 4 vertices throw "normals has 3 rows for 4
    // vertices".
    if (rows.second != 0 && rows.second != n) {
      throw py::value_error(std::string(rows.first) + " has " + std::to_string(rows.second) +
                            " rows for " + std::to_string(n) + " vertices");
    }
  }
  mesh->compute_bbox();
  auto ref = std::make_unique<MeshRef>();
  ++live_counts().wrappers;
  // Ownership passes from the unique_ptr to a counted reference, given back by the release
  // protocol. From here on the mesh must not be deleted directly, as other holders may share it.
  ref->held = std::make_unique<GeometryReference>(mesh.release());
  return ref;
}

} // namespace

void bind_mesh(py::module_& m) {
  py::class_<MeshRef, GeometryRef>(
      m, "Mesh", py::is_final(), py::metaclass(package_metaclass()), package_type(),
      "A mesh as a geometry object: triangles, line segments, points, or a mix of them over one "
      "set of vertices, loaded from a file or made from arrays. Its arrays are numpy views of the "
      "mesh's own storage, not copies: writing through one changes the mesh, and each keeps the "
      "mesh (and its scene) alive. Its box is that of its vertices as loaded or made "
      "(compute_bbox() takes it again).")
      .def(py::init(&make_mesh), py::arg("positions"), py::arg("indices"),
           py::arg("normals") = py::none(), py::arg("uvs") = py::none(),
           py::arg("colors") = py::none(),
           "A triangle mesh from arrays, copied: positions N x 3, indices M x 3 vertex numbers "
           "(counter-clockwise front faces), and per vertex, if given, normals N x 3, uvs N x 2 "
           "(v counted up from the image's bottom row) and colors N x 4 (RGBA from 0 to 1). "
           "ValueError for another shape or a vertex number past N. A GeometryCore takes it "
           "(set_geometry), and widgets draw and pick it.")
      .def_property_readonly(
          "positions",
          [](const Typed<types::Mesh>& self) {
            // `self` is passed twice: to reach the mesh, and as the array's owner, so that the
            // array can outlive the caller's own reference to the Mesh.
            return rows_of_three(mesh_of(self).positions_, self);
          },
          "N x 3 float32: the vertices' positions.")
      .def_property_readonly(
          "normals",
          [](const Typed<types::Mesh>& self) {
            return rows_of_three(mesh_of(self).normals_, self);
          },
          "N x 3 float32, or 0 x 3 for a mesh without normals.")
      .def_property_readonly(
          "indices",
          [](const Typed<types::Mesh>& self) {
            return rows_of_three(mesh_of(self).indices_, self);
          },
          "M x 3 uint32: three vertex numbers per triangle (counter-clockwise front faces).")
      .def_property_readonly(
          "uvs",
          [](const Typed<types::Mesh>& self) { return rows_of(mesh_of(self).texcoords_, 2, self); },
          "N x 2 float32: the first set of texture coordinates, v counted up from the image's "
          "bottom row; 0 x 2 for a mesh without.")
      .def_property_readonly(
          "colors",
          [](const Typed<types::Mesh>& self) { return rows_of(mesh_of(self).colors_, 4, self); },
          "N x 4 float32: the first set of vertex colors (RGBA from 0 to 1); 0 x 4 for a mesh "
          "without.")
      .def_property_readonly(
          "line_indices",
          [](const Typed<types::Mesh>& self) {
            return rows_of(mesh_of(self).line_indices_, 2, self);
          },
          "L x 2 uint32: two vertex numbers per line segment.")
      .def_property_readonly(
          "point_indices",
          [](const Typed<types::Mesh>& self) {
            // Zero columns asks rows_of for a flat array: 5 point indices give shape (5,), not (5,
            // 1).
            return rows_of(mesh_of(self).point_indices_, 0, self);
          },
          "P uint32: one vertex number per point.")
      .def(
          "compute_bbox",
          [](const Typed<types::Mesh>& self) {
            Call call;
            // mesh_of hands out a const reference, which suits the readers; this method writes the
            // box, hence the cast.
            const_cast<OxSgMeshObject&>(mesh_of(self)).compute_bbox();
          },
          "Sets the box to that of the positions, after they changed: the graph's boxes read "
          "nothing else.")
      .def_property_readonly(
          "name",
          [](const Typed<types::Mesh>& self) {
            Call call;
            return text_of(mesh_of(self).name_.c_str());
          },
          "The mesh's name in its file; '' for one made from arrays.")
      .def_property_readonly(
          "material",
          [](const Typed<types::Mesh>& self) {
            Call call;
            return mesh_of(self).material_;
          },
          "The mesh's material in its file: its slot in a graph's material table once the "
          "file's materials are stored there.")
      .def("__repr__",
           [](const Typed<types::Mesh>& self) {
             Call call;
             const OxSgMeshObject& mesh = mesh_of(self);
             // repr() of the name adds quotes and escapes, so a mesh without a name shows as <Mesh
             // '', 4 vertices, 2 triangles>.
             return "<Mesh " + py::repr(text_of(mesh.name_.c_str())).cast<std::string>() + ", " +
                    std::to_string(mesh.vertex_count()) + " vertices, " +
                    std::to_string(mesh.triangle_count()) + " triangles>";
           })
      .def(
          "vertex_count",
          [](const Typed<types::Mesh>& self) { return mesh_of(self).vertex_count(); },
          "N, the number of vertices.")
      .def(
          "triangle_count",
          [](const Typed<types::Mesh>& self) { return mesh_of(self).triangle_count(); },
          "M, the number of triangles.");
}

} // namespace oxsgpy
