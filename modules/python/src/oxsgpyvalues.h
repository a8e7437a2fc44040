// Python package: value types shared between the bindings.
#pragma once

#include "ox3d.h"

namespace oxsgpy {

/// A copy of a box that an object holds (a geometry object's, a viewport record's), given to
/// Python as a BBox that refuses to change: changing the copy would not change the object.
struct ReadOnlyBBox : Ox3dBBox {
  explicit ReadOnlyBBox(const Ox3dBBox& box)
      : Ox3dBBox(box) {}
};

} // namespace oxsgpy
