// Python package: the value types (points, boxes, transformations, colors, materials).
#include "oxsgpybind.h"
#include "oxsgpytext.h"
#include "oxsgpytype.h"
#include "oxsgpyvalues.h"

#include "ox3d.h"
#include "oxgc.h"
#include "oxsgmaterialfields_i.h"

#include <pybind11/numpy.h>
#include <pybind11/operators.h>

#include <cmath>
#include <functional>

namespace oxsgpy {

namespace {

/// A number as Python writes it (repr of a float: 1.0, 0.1, inf).
std::string number(double value) {
  // Python's repr gives the shortest digits that read back as the same double, so a finite value
  // loses nothing in the texts built from it: 0.1 stays 0.1.
  return py::repr(py::float_(value)).cast<std::string>();
}

// The text is the constructor call that makes an equal point, such as Point(1.0, 0.0, 2.5);
// box_text nests it for the corners.
std::string point_text(const Ox3dPoint& p) {
  return "Point(" + number(p.get_x()) + ", " + number(p.get_y()) + ", " + number(p.get_z()) + ")";
}

std::string box_text(const Ox3dBBox& box) {
  // The empty box is written without corners, so the text does not depend on what get_min() and
  // get_max() answer for it.
  if (box.is_empty()) {
    return "BBox()";
  }
  return "BBox(" + point_text(box.get_min()) + ", " + point_text(box.get_max()) + ")";
}

// Python's repr picks the quotes and escapes, so a name with a quote or a newline in it still
// gives a valid literal. text_of turns bytes that are not UTF-8 into surrogates, which repr writes
// as escapes.
std::string name_text(const OxString& name) {
  return py::repr(text_of(name.c_str())).cast<std::string>();
}

std::string color_text(const OxGcRGBAColor& c) {
  return "Color(" + number(c.get_red()) + ", " + number(c.get_green()) + ", " +
         number(c.get_blue()) + ", " + number(c.get_alpha()) + ", " + name_text(c.get_name()) + ")";
}

/// A transformation from a 3x4 or 4x4 matrix given as rows (nested sequences or an array).
Ox3dTransform transform_from_rows(const py::handle& rows) {
  // ensure() answers a null array instead of throwing when the conversion fails. With forcecast,
  // integer input is converted to double, and c_style gives a contiguous array by rows.
  const auto matrix = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(rows);
  // The order of the tests matters: a null array has no dimensions to ask for, and shape(1) exists
  // just for a matrix with two dimensions. A flat list of twelve numbers is refused at the ndim()
  // test.
  if (!matrix || matrix.ndim() != 2 || matrix.shape(1) != 4 ||
      (matrix.shape(0) != 3 && matrix.shape(0) != 4)) {
    // Drops any Python error still set by the failed conversion, so that the ValueError below is
    // the one the caller sees.
    PyErr_Clear();
    throw py::value_error("a transformation is a 3x4 or 4x4 matrix of numbers, given by rows");
  }
  // Element access through unchecked is not bounds-checked; the shape test above is what makes the
  // indices used below valid.
  const auto m = matrix.unchecked<2>();
  // The comparison is exact, without a tolerance, and a NaN in the fourth row fails it too. What
  // matrix_of() writes passes, so a transformation can be rebuilt from its own 4x4 matrix.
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

// The transformation stores three rows, so get() is asked for rows 0 to 2 and the fourth row is
// filled in here: 0.0 for columns 0 to 2 and 1.0 for column 3.
py::array_t<double> matrix_of(const Ox3dTransform& t) {
  py::array_t<double> out({4, 4});
  auto o = out.mutable_unchecked<2>();
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      o(r, c) = r < 3 ? t.get(r, c) : (c == 3 ? 1.0 : 0.0);
    }
  }
  return out;
}

// The three stored rows as plain Python tuples, a form that transform_from_rows accepts;
// __reduce__ relies on that, and pickles then hold no array.
py::list rows_of(const Ox3dTransform& t) {
  py::list rows;
  for (int r = 0; r < 3; ++r) {
    rows.append(py::make_tuple(t.get(r, 0), t.get(r, 1), t.get(r, 2), t.get(r, 3)));
  }
  return rows;
}

/// The inverse of an affine transformation: the inverse of its 3x3 part, and the translation
/// that undoes the original one. ValueError when the 3x3 part is singular.
Ox3dTransform inverse_of(const Ox3dTransform& t) {
  // The letters name the 3x3 part by rows: a b c, d e f, g h k. The translation in column 3 takes
  // no part in the determinant.
  const double a = t.get(0, 0), b = t.get(0, 1), c = t.get(0, 2);
  const double d = t.get(1, 0), e = t.get(1, 1), f = t.get(1, 2);
  const double g = t.get(2, 0), h = t.get(2, 1), k = t.get(2, 2);
  // The cofactors of the first row serve twice: they give the determinant by expansion along that
  // row, and divided by it they form the first column of the inverse.
  const double co0 = e * k - f * h;
  const double co1 = f * g - d * k;
  const double co2 = d * h - e * g;
  const double det = a * co0 + b * co1 + c * co2;
  // The finiteness test is needed because a NaN determinant compares unequal to 0.0 and would
  // otherwise go on into the divisions. The zero test is exact, so a small determinant such as
  // 1e-30 is still accepted.
  if (!std::isfinite(det) || det == 0.0) {
    throw py::value_error("the transformation has no inverse: its 3x3 part is singular "
                          "(determinant " +
                          number(det) + ")");
  }
  // The transposed cofactor matrix divided by the determinant. A scaling by 2, 4 and 5 has
  // determinant 40, and its diagonal becomes 20/40 = 0.5, 10/40 = 0.25 and 8/40 = 0.2.
  const double inv[3][3] = {{co0 / det, (c * h - b * k) / det, (b * f - c * e) / det},
                            {co1 / det, (a * k - c * g) / det, (c * d - a * f) / det},
                            {co2 / det, (b * g - a * h) / det, (a * e - b * d) / det}};
  double rows[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) {
      rows[r][col] = inv[r][col];
    }
    // From y = A x + t follows x = inv(A) y - inv(A) t, so the new translation is the old one sent
    // through the inverse and negated. With the scaling by 2, 4 and 5 and a translation of (6, 8,
    // 10) it is (-3, -2, -2).
    rows[r][3] = -(inv[r][0] * t.get(0, 3) + inv[r][1] * t.get(1, 3) + inv[r][2] * t.get(2, 3));
  }
  return Ox3dTransform(rows);
}

OxGcRGBAColor make_color(double r, double g, double b, double a, const Typed<types::Name>& name) {
  // The string is a named local because c_str() points into it and has to stay valid while the
  // color is constructed.
  const std::string bytes = text_arg(name, "a color's name");
  return OxGcRGBAColor(r, g, b, a, bytes.c_str());
}

// Combines the values in order: two values give hash(first) * 1000003 ^ hash(second), as the start
// value 0 adds nothing, so swapped coordinates generally hash differently. Overflow wraps, since
// size_t is unsigned.
std::size_t hash_values(std::initializer_list<double> values) {
  std::size_t h = 0;
  for (const double v : values) {
    // Values that compare equal must hash equal, or a Python dict would miss them; the test maps
    // -0.0 to 0.0 before hashing, whatever the standard library's hash does with the sign.
    h = h * 1000003u ^ std::hash<double>()(v == 0.0 ? 0.0 : v); // -0.0 == 0.0
  }
  return h;
}

// `what` is the subject of the TypeError that text_arg raises when the value is neither str nor
// bytes.
OxString string_arg(const py::handle& name, const char* what) {
  return OxString(text_arg(name, what).c_str());
}

/// The constructor's keyword arguments of a material, in the constructor's order, with their
/// values for `mat`.
py::dict material_fields(const OxGcRGBAMaterial& mat) {
  // A Python dict keeps insertion order, and __reduce__ passes the values on by position. A new
  // field therefore has to be inserted at the same place here and in the constructor's argument
  // list. The hash and the repr are built from this dict too, so a field left out here is missing
  // from both.
  py::dict f;
  f["name"] = text_of(mat.get_name().c_str());
  f["diffuse"] = mat.get_diffuse();
  f["specular"] = mat.get_specular();
  f["ambient"] = mat.get_ambient();
  f["emissive"] = mat.get_emissive();
  f["shininess"] = mat.get_shininess();
  f["transparency"] = mat.get_transparency();
  f["texture_name"] = text_of(mat.get_texture_name().c_str());
  // The mode goes out as an int because the constructor takes it as one and checks its range.
  f["texture_mode"] = static_cast<int>(mat.get_texture_mode());
  f["bump_map_name"] = text_of(mat.get_bump_map_name().c_str());
  f["texture_scale_u"] = mat.get_texture_scale_u();
  f["texture_scale_v"] = mat.get_texture_scale_v();
  f["texture_rotation"] = mat.get_texture_rotation();
  f["environment_map_name"] = text_of(mat.get_environment_map_name().c_str());
  f["reflectivity"] = mat.get_reflectivity();
  f["backface"] = mat.get_backface();
  f["material_id"] = mat.get_material_id();
  return f;
}

// Made on first use and deliberately kept on the heap, so no destructor runs at exit and
// references to it stay valid. It serves both as the yardstick of material_text and as the source
// of the constructor's default colors.
const OxGcRGBAMaterial& default_material() {
  // The named-field material's defaults, as C++ callers get them.
  static const OxGcRGBAMaterial* const material = new OxGcRGBAMaterial(OxSgMaterialFields().make());
  return *material;
}

/// Material('steel', diffuse=Color(...)): the name and every field that is not the default.
std::string material_text(const OxGcRGBAMaterial& mat) {
  // Both dicts come from material_fields and so have the same keys, which makes the lookup in
  // `defaults` below succeed for each field.
  const py::dict fields = material_fields(mat);
  const py::dict defaults = material_fields(default_material());
  std::string out = "Material(" + py::repr(fields["name"]).cast<std::string>();
  for (const auto& item : fields) {
    const std::string key = item.first.cast<std::string>();
    // The name is already written as the first, positional argument. The others are compared with
    // Python's ==, so a material that differs from the defaults just in a shininess of 80.0 reads
    // Material('steel', shininess=80.0).
    if (key != "name" && !item.second.equal(defaults[item.first])) {
      out += ", " + key + "=" + py::repr(item.second).cast<std::string>();
    }
  }
  return out + ")";
}

/// Methods of a box that a read-only box refuses.
[[noreturn]] void refuse_change() {
  // Shared by the three overrides of ReadOnlyBBox; the message shows the way that works, which is
  // to copy the box, change the copy and assign it back.
  throw py::type_error("this box is a copy of the object's box and does not change it: change "
                       "a copy (box = BBox(geometry.bbox)) and assign it (geometry.bbox = box)");
}

} // namespace

// The order of registration matters. Color has to be known before Material, whose default
// arguments are turned into Python colors while the constructor is being defined, and BBox before
// ReadOnlyBBox, which names it as its base. A class used in a signature should also come first, so
// that help() shows its Python name.
void bind_values(py::module_& m) {
  // No setter is bound, so a point cannot change after it is made; that is what lets it have a
  // hash and serve as a dict key.
  py::class_<Ox3dPoint>(m, "Point", py::metaclass(package_metaclass()), package_type(),
                        "A point in space: three coordinates, a value (copied, compared, "
                        "hashed and pickled as one). numpy.asarray(point) gives its three "
                        "coordinates.")
      .def(py::init<double, double, double>(), py::arg("x") = 0.0, py::arg("y") = 0.0,
           py::arg("z") = 0.0, "The point (x, y, z); Point() is the origin.")
      .def("get_x", &Ox3dPoint::get_x, "The x coordinate.")
      .def("get_y", &Ox3dPoint::get_y, "The y coordinate.")
      .def("get_z", &Ox3dPoint::get_z, "The z coordinate.")
      .def(py::self == py::self)
      .def(py::self != py::self)
      .def("__hash__",
           [](const Ox3dPoint& p) {
             // Takes the same three coordinates that make up the point; anything that equality
             // ignores must stay out of the hash.
             return hash_values({p.get_x(), p.get_y(), p.get_z()});
           })
      .def(
          "__iter__",
          [](const Ox3dPoint& p) -> Typed<types::Coordinates> {
            // Iterates over a temporary tuple, which the iterator keeps alive; it does not refer
            // back to the point.
            return py::iter(py::make_tuple(p.get_x(), p.get_y(), p.get_z()));
          },
          "The three coordinates: tuple(point) is (x, y, z).")
      .def(
          "__len__", [](const Ox3dPoint&) { return 3; }, "3: a point has three coordinates.")
      .def(
          "__array__",
          [](const Ox3dPoint& p, const Typed<types::DType>& dtype) {
            // A fresh array with its own memory, so writing to it leaves the point unchanged.
            py::array_t<double> out(3);
            auto o = out.mutable_unchecked<1>();
            o(0) = p.get_x();
            o(1) = p.get_y();
            o(2) = p.get_z();
            // numpy may pass the type it wants; astype converts to it, and without one the float64
            // array is given as it is.
            return dtype.is_none() ? py::array(out) : py::array(out.attr("astype")(dtype));
          },
          py::arg("dtype") = py::none(), "The three coordinates as a new float64 array.")
      .def("__reduce__",
           [](const py::object& self) {
             // Takes the Python object rather than the point, because its type is needed: an
             // instance of a Python subclass is rebuilt as that subclass, called with the three
             // coordinates.
             const auto& p = self.cast<const Ox3dPoint&>();
             return py::make_tuple(py::type::of(self),
                                   py::make_tuple(p.get_x(), p.get_y(), p.get_z()));
           })
      .def("__repr__", &point_text);

  // Like Point, it binds no method that changes it, so its hash stays constant for the life of the
  // object.
  py::class_<Ox3dTransform>(m, "Transform", py::metaclass(package_metaclass()), package_type(),
                            "An affine transformation, stored as the top three rows of a 4x4 "
                            "matrix (column 3 is the translation); a value. "
                            "numpy.asarray(transform) gives the 4x4 matrix.")
      .def(py::init<>(), "The identity.")
      .def(py::init(&transform_from_rows), py::arg("rows"),
           "The transformation with these matrix rows: a 3x4 matrix, or a 4x4 one whose fourth "
           "row is 0 0 0 1 (nested sequences or an array); ValueError for anything else.")
      .def_static("translation", &Ox3dTransform::translation, py::arg("dx"), py::arg("dy"),
                  py::arg("dz"), "The translation by (dx, dy, dz).")
      .def_static("scaling", &Ox3dTransform::scaling, py::arg("sx"), py::arg("sy"), py::arg("sz"),
                  "The scaling by sx, sy and sz along the axes.")
      .def_static("rotation", &Ox3dTransform::rotation, py::arg("radians"), py::arg("ax"),
                  py::arg("ay"), py::arg("az"),
                  "Rotation by the given angle about the axis (ax, ay, az) through the origin, "
                  "right-handed. A zero axis gives the identity.")
      .def(py::self * py::self)
      .def(py::self == py::self)
      .def(py::self != py::self)
      .def("__hash__",
           [](const Ox3dTransform& t) {
             // Covers the twelve stored elements, row by row; the fourth row is the same for all
             // transformations and would add nothing.
             return hash_values({t.get(0, 0), t.get(0, 1), t.get(0, 2), t.get(0, 3), t.get(1, 0),
                                 t.get(1, 1), t.get(1, 2), t.get(1, 3), t.get(2, 0), t.get(2, 1),
                                 t.get(2, 2), t.get(2, 3)});
           })
      .def("transform_point", &Ox3dTransform::transform_point, py::arg("point"),
           "The point moved by the transformation.")
      .def("inverse", &inverse_of,
           "The transformation that undoes this one: t.inverse() * t is the identity (up to "
           "rounding). ValueError when there is none (a scaling by zero).")
      .def(
          "get",
          [](const Ox3dTransform& t, int r, int c) {
            // Checked here, before the indices reach the library. Row 3 is refused although
            // matrix() shows one, since it is not stored, and negative indices do not count from
            // the end as they would in a Python list.
            if (r < 0 || r > 2 || c < 0 || c > 3) {
              throw py::index_error("row 0 to 2, column 0 to 3");
            }
            return t.get(r, c);
          },
          py::arg("row"), py::arg("column"),
          "Element of row r (0..2) and column c (0..3; column 3 is the translation).")
      .def("matrix", &matrix_of, "The 4x4 matrix, fourth row 0 0 0 1, as a new float64 array.")
      .def(
          "__array__",
          [](const Ox3dTransform& t, const Typed<types::DType>& dtype) {
            py::array out = matrix_of(t);
            return dtype.is_none() ? out : py::array(out.attr("astype")(dtype));
          },
          py::arg("dtype") = py::none(), "The 4x4 matrix as a new float64 array.")
      .def("__reduce__",
           [](const py::object& self) {
             // The inner make_tuple wraps the list of rows as one argument; without it the three
             // rows would be passed to the constructor as three arguments.
             return py::make_tuple(py::type::of(self),
                                   py::make_tuple(rows_of(self.cast<const Ox3dTransform&>())));
           })
      .def("__repr__", [](const Ox3dTransform& t) {
        // Writes the rows as nested lists that the constructor takes back; the identity starts
        // with Transform([[1.0, 0.0, 0.0, 0.0], [0.0, 1.0.
        std::string s = "Transform([";
        for (int r = 0; r < 3; ++r) {
          s += r > 0 ? ", [" : "[";
          for (int c = 0; c < 4; ++c) {
            s += (c > 0 ? ", " : "") + number(t.get(r, c));
          }
          s += "]";
        }
        return s + "])";
      });

  // Has == but no __hash__, and pybind11 then marks the class as unhashable. That fits a value
  // that clear(), update_bbox() and apply() change in place: its hash would change while it sat in
  // a dict.
  py::class_<Ox3dBBox>(m, "BBox", py::metaclass(package_metaclass()), package_type(),
                       "An axis-aligned box, or the empty box (BBox()); a value (copied, "
                       "compared and pickled as one). Two empty boxes are equal.")
      .def(py::init<>(), "The empty box.")
      .def(py::init<const Ox3dPoint&, const Ox3dPoint&>(), py::arg("min"), py::arg("max"),
           "The box with these corners; min above max in some axis, or a NaN coordinate, gives "
           "the empty box. A point box (min equal to max) is not empty.")
      .def(py::init([](const Ox3dBBox& other) { return Ox3dBBox(other); }), py::arg("other"),
           "A copy of the box, which may be changed.")
      .def("get_min", &Ox3dBBox::get_min, "The corner of the smallest coordinates.")
      .def("get_max", &Ox3dBBox::get_max, "The corner of the largest coordinates.")
      .def("is_empty", &Ox3dBBox::is_empty, "True for the empty box; looks at every axis.")
      .def("clear", &Ox3dBBox::clear, "Makes the box the empty box.")
      .def("update_bbox", &Ox3dBBox::update_bbox, py::arg("other"),
           "Grows this box to enclose the other one; an empty argument changes nothing.")
      .def(
          "apply", [](Ox3dBBox& box, const Ox3dTransform& t) { box.apply(t); },
          py::arg("transformation"),
          "Replaces the box by the smallest axis-aligned box around its eight transformed "
          "corners. An empty box stays empty.")
      .def(py::self == py::self)
      .def(py::self != py::self)
      .def("__copy__", [](const Ox3dBBox& box) { return Ox3dBBox(box); })
      .def(
          "__deepcopy__", [](const Ox3dBBox& box, const py::handle&) { return Ox3dBBox(box); },
          py::arg("memo"))
      .def("__reduce__",
           [](const Ox3dBBox& box) {
             // Names BBox itself instead of the object's own type, unlike the other classes here.
             // ReadOnlyBBox inherits this method, so a read-only box comes back from a pickle as
             // an ordinary BBox that may be changed.
             const py::object type = py::module_::import("vornoxsg").attr("BBox");
             // An empty box is rebuilt by BBox() without arguments, so no corners have to stand
             // for emptiness in the pickle.
             if (box.is_empty()) {
               return py::make_tuple(type, py::make_tuple());
             }
             return py::make_tuple(type, py::make_tuple(box.get_min(), box.get_max()));
           })
      .def("__repr__", &box_text);

  // The box of a geometry object or a viewport record as a read-only copy: changing it would
  // silently change nothing.
  py::class_<ReadOnlyBBox, Ox3dBBox>(
      m, "ReadOnlyBBox", py::metaclass(package_metaclass()), package_type(),
      "A copy of an object's box that refuses to change (clear, update_bbox and apply raise "
      "TypeError), since changing it would not change the object. BBox(box) is a box that may "
      "be changed.")
      .def(
          "clear", [](ReadOnlyBBox&) { refuse_change(); }, "Refused: raises TypeError.")
      .def(
          "update_bbox", [](ReadOnlyBBox&, const Ox3dBBox&) { refuse_change(); }, py::arg("other"),
          "Refused: raises TypeError.")
      .def(
          "apply", [](ReadOnlyBBox&, const Ox3dTransform&) { refuse_change(); },
          py::arg("transformation"), "Refused: raises TypeError.");

  // Binds getters but no setters, so colors can be hashed; the hash of a material builds on this
  // one, through the colors among its fields.
  py::class_<OxGcRGBAColor>(m, "Color", py::metaclass(package_metaclass()), package_type(),
                            "A named color with red, green, blue and alpha components; a value "
                            "(copied, compared, hashed and pickled as one).")
      .def(py::init(&make_color), py::arg("r") = 0.0, py::arg("g") = 0.0, py::arg("b") = 0.0,
           py::arg("a") = 1.0, py::arg("name") = "",
           "The color (r, g, b, a), components from 0 to 1, and its name (str or bytes).")
      .def("get_red", &OxGcRGBAColor::get_red, "The red component.")
      .def("get_green", &OxGcRGBAColor::get_green, "The green component.")
      .def("get_blue", &OxGcRGBAColor::get_blue, "The blue component.")
      .def("get_alpha", &OxGcRGBAColor::get_alpha, "The alpha component (1: opaque).")
      .def(
          "get_name", [](const OxGcRGBAColor& c) { return text_of(c.get_name().c_str()); },
          "The name; bytes that are not UTF-8 come back as surrogates (os.fsencode(name) gives "
          "the bytes).")
      .def(py::self == py::self)
      .def(py::self != py::self)
      .def("__hash__",
           [](const OxGcRGBAColor& c) {
             // Mixes the bytes of the name into the hash of the components, so that colors which
             // differ just in their name usually land apart.
             return hash_values({c.get_red(), c.get_green(), c.get_blue(), c.get_alpha()}) ^
                    std::hash<std::string>()(c.get_name().c_str());
           })
      .def("__reduce__",
           [](const py::object& self) {
             // The name travels as a str with surrogates for bytes that are not UTF-8, and
             // text_arg turns them back on loading: a byte 0xFF goes out as U+DCFF and returns as
             // 0xFF.
             const auto& c = self.cast<const OxGcRGBAColor&>();
             return py::make_tuple(py::type::of(self),
                                   py::make_tuple(c.get_red(), c.get_green(), c.get_blue(),
                                                  c.get_alpha(), text_of(c.get_name().c_str())));
           })
      .def("__repr__", &color_text);

  // The default colors come from this object, while the other defaults are written out in the
  // argument list below. Those literals have to agree with default_material(): material_text
  // leaves out a field that equals its default, and evaluating the text fills it in from the
  // argument list.
  const OxGcRGBAMaterial& defaults = default_material();
  py::class_<OxGcRGBAMaterial>(m, "Material", py::metaclass(package_metaclass()), package_type(),
                               "A named material: four colors, shading values, texture and bump "
                               "maps, back-face mode and an identifier; a value (copied, "
                               "compared, hashed and pickled as one).")
      .def(py::init([](const Typed<types::Name>& name, const OxGcRGBAColor& diffuse,
                       const OxGcRGBAColor& specular, const OxGcRGBAColor& ambient,
                       const OxGcRGBAColor& emissive, double shininess, double transparency,
                       const Typed<types::Name>& texture_name, int texture_mode,
                       const Typed<types::Name>& bump_map_name, double texture_scale_u,
                       double texture_scale_v, double texture_rotation,
                       const Typed<types::Name>& environment_map_name, double reflectivity,
                       unsigned int backface, unsigned int material_id) {
             // Checked before the static_cast below, which would turn any int into the enumeration
             // type without complaint.
             if (texture_mode < OxGcMaterial::TEXTURE_MODULATE ||
                 texture_mode > OxGcMaterial::TEXTURE_REPLACE) {
               throw py::value_error("texture_mode is 0 (modulate), 1 (decal) or 2 (replace)");
             }
             // The arguments go to the library by position, and several neighbors share a type
             // (the two scales and the rotation, for instance), so the compiler would not notice a
             // swap.
             return OxGcRGBAMaterial(
                 string_arg(name, "a material's name"), diffuse, specular, ambient, emissive,
                 shininess, transparency, string_arg(texture_name, "texture_name"),
                 static_cast<OxGcMaterial::texture_mode_type>(texture_mode),
                 string_arg(bump_map_name, "bump_map_name"), texture_scale_u, texture_scale_v,
                 texture_rotation, string_arg(environment_map_name, "environment_map_name"),
                 reflectivity, backface, material_id);
           }),
           py::arg("name") = "", py::arg("diffuse") = defaults.get_diffuse(),
           py::arg("specular") = defaults.get_specular(),
           py::arg("ambient") = defaults.get_ambient(),
           py::arg("emissive") = defaults.get_emissive(), py::arg("shininess") = 50.0,
           py::arg("transparency") = 0.0, py::arg("texture_name") = "", py::arg("texture_mode") = 0,
           py::arg("bump_map_name") = "", py::arg("texture_scale_u") = 1.0,
           py::arg("texture_scale_v") = 1.0, py::arg("texture_rotation") = 0.0,
           py::arg("environment_map_name") = "", py::arg("reflectivity") = 0.0,
           py::arg("backface") = OxGcMaterial::BACKFACE_MIN_,
           py::arg("material_id") = OxGcMaterial::MATERIAL_ID_MIN_,
           "The material with these values; names are str or bytes, texture_mode is 0 "
           "(modulate), 1 (decal) or 2 (replace).")
      .def(
          "get_name", [](const OxGcRGBAMaterial& mat) { return text_of(mat.get_name().c_str()); },
          "The name; bytes that are not UTF-8 come back as surrogates (os.fsencode(name) gives "
          "the bytes).")
      .def("get_diffuse", &OxGcRGBAMaterial::get_diffuse, "The diffuse color.")
      .def("get_specular", &OxGcRGBAMaterial::get_specular, "The specular color.")
      .def("get_ambient", &OxGcRGBAMaterial::get_ambient, "The ambient color.")
      .def("get_emissive", &OxGcRGBAMaterial::get_emissive, "The emissive color.")
      .def("get_shininess", &OxGcRGBAMaterial::get_shininess, "The shininess.")
      .def("get_transparency", &OxGcRGBAMaterial::get_transparency, "The transparency (0: opaque).")
      .def(py::self == py::self)
      .def(py::self != py::self)
      .def("__hash__",
           [](const OxGcRGBAMaterial& mat) {
             // Hashes the tuple of field values with Python's own hash, which calls Color.__hash__
             // for the four colors. A field of an unhashable type in material_fields would make
             // this raise TypeError.
             return py::hash(py::tuple(material_fields(mat).attr("values")()));
           })
      .def("__reduce__",
           [](const py::object& self) {
             // Passes the values without their keys, as positional arguments to the object's own
             // class, so the order in material_fields has to be the order of the constructor.
             const py::dict fields = material_fields(self.cast<const OxGcRGBAMaterial&>());
             return py::make_tuple(py::type::of(self), py::tuple(fields.attr("values")()));
           })
      .def("__repr__", &material_text);
}

} // namespace oxsgpy
