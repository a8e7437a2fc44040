// Geometry object of an imported mesh: what a viewer needs to draw it.
#pragma once

#include "oxbase.h"
#include "oxge.h"

#include "oxsgimportexport.h"

#include <cstdint>
#include <vector>

/// A triangle mesh as a geometry object. The inherited bbox_ is the box of the mesh's own
/// vertices, in the mesh's coordinates; the scene graph reads nothing else. Positions and
/// normals are three floats per vertex, indices three per triangle (counter-clockwise front
/// faces); normals_ is empty when the mesh has none. material_ numbers the mesh's material in
/// the file, which is its slot in a graph's material table once the file's materials are stored
/// there. Reference counted like every geometry object: the last holder destroys it.
class VORNOXSGIMPORT_EXPORT OxSgMeshObject : public OxGeObject {
public:
  OxSgMeshObject();
  ~OxSgMeshObject() override;

  std::vector<float> positions_;
  std::vector<float> normals_;
  std::vector<std::uint32_t> indices_;
  unsigned int material_;
  OxString name_;

  std::size_t vertex_count() const { return positions_.size() / 3; }
  std::size_t triangle_count() const { return indices_.size() / 3; }
};
