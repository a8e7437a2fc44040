// Python package: the value types (points, boxes, transformations, colors, materials).
#include "oxsgpybind.h"
#include "oxsgpytype.h"

#include "ox3d.h"
#include "oxgc.h"
#include "oxsgmaterialfields_i.h"

#include <pybind11/numpy.h>
#include <pybind11/operators.h>

#include <cmath>
#include <sstream>

namespace oxsgpy {

namespace {

std::string text(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

std::string point_text(const Ox3dPoint& p) {
  return "(" + text(p.get_x()) + ", " + text(p.get_y()) + ", " + text(p.get_z()) + ")";
}

/// A transformation from a 3x4 or 4x4 matrix given as rows (nested sequences or an array).
Ox3dTransform transform_from_rows(const py::handle& rows) {
  const auto matrix = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(rows);
  if (!matrix || matrix.ndim() != 2 || matrix.shape(1) != 4 ||
      (matrix.shape(0) != 3 && matrix.shape(0) != 4)) {
    throw py::value_error("a transformation is a 3x4 or 4x4 matrix of numbers, given by rows");
  }
  const auto m = matrix.unchecked<2>();
  if (matrix.shape(0) == 4 &&
      !(m(3, 0) == 0.0 && m(3, 1) == 0.0 && m(3, 2) == 0.0 && m(3, 3) == 1.0)) {
    throw py::value_error("the fourth row of the matrix is not 0 0 0 1: a projective matrix "
                          "is no affine transformation");
  }
  double values[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      values[r][c] = m(r, c);
    }
  }
  return Ox3dTransform(values);
}

OxGcRGBAColor color(double r, double g, double b, double a, const std::string& name) {
  return OxGcRGBAColor(r, g, b, a, name.c_str());
}

std::string color_text(const OxGcRGBAColor& c) {
  return "vornoxsg.Color(" + text(c.get_red()) + ", " + text(c.get_green()) + ", " +
         text(c.get_blue()) + ", " + text(c.get_alpha()) + ", " +
         py::repr(py::str(c.get_name().c_str())).cast<std::string>() + ")";
}

} // namespace

void bind_values(py::module_& m) {
  py::class_<Ox3dPoint>(m, "Point", py::metaclass(package_metaclass()), package_type(),
                        "A point in space.")
      .def(py::init<double, double, double>(), py::arg("x") = 0.0, py::arg("y") = 0.0,
           py::arg("z") = 0.0)
      .def("get_x", &Ox3dPoint::get_x)
      .def("get_y", &Ox3dPoint::get_y)
      .def("get_z", &Ox3dPoint::get_z)
      .def(py::self == py::self)
      .def(py::self != py::self)
      .def("__iter__",
           [](const Ox3dPoint& p) {
             return py::iter(py::make_tuple(p.get_x(), p.get_y(), p.get_z()));
           })
      .def("__repr__", [](const Ox3dPoint& p) { return "vornoxsg.Point" + point_text(p); });

  py::class_<Ox3dTransform>(m, "Transform", py::metaclass(package_metaclass()), package_type(),
                            "An affine transformation.")
      .def(py::init<>())
      .def(py::init(&transform_from_rows), py::arg("rows"))
      .def_static("translation", &Ox3dTransform::translation, py::arg("dx"), py::arg("dy"),
                  py::arg("dz"))
      .def_static("scaling", &Ox3dTransform::scaling, py::arg("sx"), py::arg("sy"), py::arg("sz"))
      .def_static("rotation", &Ox3dTransform::rotation, py::arg("radians"), py::arg("ax"),
                  py::arg("ay"), py::arg("az"))
      .def(py::self * py::self)
      .def(py::self == py::self)
      .def(py::self != py::self)
      .def("transform_point", &Ox3dTransform::transform_point, py::arg("point"))
      .def(
          "get",
          [](const Ox3dTransform& t, int r, int c) {
            if (r < 0 || r > 2 || c < 0 || c > 3) {
              throw py::index_error("row 0 to 2, column 0 to 3");
            }
            return t.get(r, c);
          },
          py::arg("row"), py::arg("column"))
      .def("matrix",
           [](const Ox3dTransform& t) {
             py::array_t<double> out({4, 4});
             auto o = out.mutable_unchecked<2>();
             for (int r = 0; r < 4; ++r) {
               for (int c = 0; c < 4; ++c) {
                 o(r, c) = r < 3 ? t.get(r, c) : (c == 3 ? 1.0 : 0.0);
               }
             }
             return out;
           })
      .def("__repr__", [](const Ox3dTransform& t) {
        std::string s = "vornoxsg.Transform([";
        for (int r = 0; r < 3; ++r) {
          s += r > 0 ? ", [" : "[";
          for (int c = 0; c < 4; ++c) {
            s += (c > 0 ? ", " : "") + text(t.get(r, c));
          }
          s += "]";
        }
        return s + "])";
      });

  py::class_<Ox3dBBox>(m, "BBox", py::metaclass(package_metaclass()), package_type(),
                       "An axis-aligned box, or the empty box.")
      .def(py::init<>())
      .def(py::init<const Ox3dPoint&, const Ox3dPoint&>(), py::arg("min"), py::arg("max"))
      .def("get_min", &Ox3dBBox::get_min)
      .def("get_max", &Ox3dBBox::get_max)
      .def("is_empty", &Ox3dBBox::is_empty)
      .def("clear", &Ox3dBBox::clear)
      .def("update_bbox", &Ox3dBBox::update_bbox, py::arg("other"))
      .def(
          "apply", [](Ox3dBBox& box, const Ox3dTransform& t) { box.apply(t); },
          py::arg("transformation"))
      .def(py::self == py::self)
      .def(py::self != py::self)
      .def("__repr__", [](const Ox3dBBox& box) -> std::string {
        if (box.is_empty()) {
          return "vornoxsg.BBox()";
        }
        return "vornoxsg.BBox(vornoxsg.Point" + point_text(box.get_min()) + ", vornoxsg.Point" +
               point_text(box.get_max()) + ")";
      });

  py::class_<OxGcRGBAColor>(m, "Color", py::metaclass(package_metaclass()), package_type(),
                            "A named RGBA color.")
      .def(py::init(&color), py::arg("r") = 0.0, py::arg("g") = 0.0, py::arg("b") = 0.0,
           py::arg("a") = 1.0, py::arg("name") = "")
      .def("get_red", &OxGcRGBAColor::get_red)
      .def("get_green", &OxGcRGBAColor::get_green)
      .def("get_blue", &OxGcRGBAColor::get_blue)
      .def("get_alpha", &OxGcRGBAColor::get_alpha)
      .def("get_name", [](const OxGcRGBAColor& c) { return std::string(c.get_name().c_str()); })
      .def(py::self == py::self)
      .def(py::self != py::self)
      .def("__repr__", &color_text);

  const OxSgMaterialFields plain;
  py::class_<OxGcRGBAMaterial>(m, "Material", py::metaclass(package_metaclass()), package_type(),
                               "A named material: four colors and shading values.")
      .def(py::init([](const std::string& name, const OxGcRGBAColor& diffuse,
                       const OxGcRGBAColor& specular, const OxGcRGBAColor& ambient,
                       const OxGcRGBAColor& emissive, double shininess, double transparency,
                       const std::string& texture_name, int texture_mode,
                       const std::string& bump_map_name, double texture_scale_u,
                       double texture_scale_v, double texture_rotation,
                       const std::string& environment_map_name, double reflectivity,
                       unsigned int backface, unsigned int material_id) {
             if (texture_mode < OxGcMaterial::TEXTURE_MODULATE ||
                 texture_mode > OxGcMaterial::TEXTURE_REPLACE) {
               throw py::value_error("texture_mode is 0 (modulate), 1 (decal) or 2 (replace)");
             }
             return OxGcRGBAMaterial(OxString(name.c_str()), diffuse, specular, ambient, emissive,
                                     shininess, transparency, OxString(texture_name.c_str()),
                                     static_cast<OxGcMaterial::texture_mode_type>(texture_mode),
                                     OxString(bump_map_name.c_str()), texture_scale_u,
                                     texture_scale_v, texture_rotation,
                                     OxString(environment_map_name.c_str()), reflectivity, backface,
                                     material_id);
           }),
           // The defaults are the named-field material's, as C++ callers get them.
           py::arg("name") = "", py::arg("diffuse") = plain.diffuse,
           py::arg("specular") = plain.specular, py::arg("ambient") = plain.ambient,
           py::arg("emissive") = plain.emissive, py::arg("shininess") = plain.shininess,
           py::arg("transparency") = plain.transparency, py::arg("texture_name") = "",
           py::arg("texture_mode") = static_cast<int>(plain.texture_mode),
           py::arg("bump_map_name") = "", py::arg("texture_scale_u") = plain.texture_scale_u,
           py::arg("texture_scale_v") = plain.texture_scale_v,
           py::arg("texture_rotation") = plain.texture_rotation,
           py::arg("environment_map_name") = "", py::arg("reflectivity") = plain.reflectivity,
           py::arg("backface") = plain.backface, py::arg("material_id") = plain.material_id)
      .def("get_name",
           [](const OxGcRGBAMaterial& mat) { return std::string(mat.get_name().c_str()); })
      .def("get_diffuse", &OxGcRGBAMaterial::get_diffuse)
      .def("get_specular", &OxGcRGBAMaterial::get_specular)
      .def("get_ambient", &OxGcRGBAMaterial::get_ambient)
      .def("get_emissive", &OxGcRGBAMaterial::get_emissive)
      .def("get_shininess", &OxGcRGBAMaterial::get_shininess)
      .def("get_transparency", &OxGcRGBAMaterial::get_transparency)
      .def(py::self == py::self)
      .def(py::self != py::self)
      .def("__repr__", [](const OxGcRGBAMaterial& mat) {
        return "<vornoxsg.Material " +
               py::repr(py::str(mat.get_name().c_str())).cast<std::string>() + ", diffuse " +
               color_text(mat.get_diffuse()) + ">";
      });
}

} // namespace oxsgpy
