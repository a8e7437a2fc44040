// Geometry object of a mesh.
#include "oxsgmeshobject_i.h"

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
