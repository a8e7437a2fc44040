// Geometry object of a mesh.
#include "oxsgmeshobject_i.h"

#include <algorithm>
#include <cmath>

OxSgMeshObject::OxSgMeshObject()
    : material_(0)
    , texcoord_sets_(0) {}

// Out of line: the class's type information lives in the module, once per process, so that a
// viewer in another library can recognise the object by a run-time type test.
OxSgMeshObject::~OxSgMeshObject() = default;

OxSgPrimitiveKind OxSgMeshObject::primitive_kind() const {
  if (indices_.empty() && !line_indices_.empty()) {
    return OxSgPrimitiveKind::lines;
  }
  if (indices_.empty() && line_indices_.empty() && !point_indices_.empty()) {
    return OxSgPrimitiveKind::points;
  }
  return OxSgPrimitiveKind::triangles;
}

Ox3dBBox OxSgMeshObject::positions_bbox() const {
  double lo[3] = {0, 0, 0};
  double hi[3] = {0, 0, 0};
  bool any = false;
  for (std::size_t v = 0; v < vertex_count(); ++v) {
    const float* p = &positions_[v * 3];
    if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2])) {
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      lo[k] = any ? std::min(lo[k], double(p[k])) : p[k];
      hi[k] = any ? std::max(hi[k], double(p[k])) : p[k];
    }
    any = true;
  }
  return any ? Ox3dBBox(Ox3dPoint(lo[0], lo[1], lo[2]), Ox3dPoint(hi[0], hi[1], hi[2]))
             : Ox3dBBox();
}

void OxSgMeshObject::compute_bbox() {
  bbox_ = positions_bbox();
}
