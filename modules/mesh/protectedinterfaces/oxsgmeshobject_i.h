// Geometry object of a mesh, imported or made in code: what a viewer needs to draw it.
#pragma once

#include "ox3d.h"
#include "oxbase.h"
#include "oxge.h"

#include "oxsgmeshexport.h"
#include "oxsgskin_i.h"
#include "oxsgsurface_i.h"

#include <cstdint>
#include <memory>
#include <vector>

/// The kinds of primitives a mesh can be made of.
enum class OxSgPrimitiveKind { triangles, lines, points };

/// A mesh as a geometry object: triangles, line segments, points, or a mix of them over one set
/// of vertices. The inherited bbox_ is the box of the mesh's own vertices, in the mesh's
/// coordinates; the scene graph's boxes read nothing else, so a mesh made in code calls
/// compute_bbox() once its positions are set (and after they change) for the graph's boxes to
/// hold it. The view module's widgets draw and pick a mesh whose bbox_ is empty by the box of its
/// positions, taken anew whenever its node is renewed; a non-empty bbox_ is trusted. Positions and
/// normals are three floats per vertex, indices_ three per triangle (counter-clockwise front
/// faces), line_indices_ two per line segment, point_indices_ one per point; normals_ is empty when
/// the mesh has none. material_ numbers the mesh's material in the file, which is its slot in a
/// graph's material table once the file's materials are stored there. Reference counted like every
/// geometry object: the last holder destroys it.
class VORNOXSGMESH_EXPORT OxSgMeshObject : public OxGeObject {
public:
  OxSgMeshObject();
  ~OxSgMeshObject() override;

  std::vector<float> positions_;
  std::vector<float> normals_;
  std::vector<std::uint32_t> indices_;
  unsigned int material_;
  OxString name_;

  std::vector<std::uint32_t> line_indices_;
  std::vector<std::uint32_t> point_indices_;
  /// The file's first set of texture coordinates, two floats (u, v) per vertex, v counted up from
  /// the image's bottom row; empty when the mesh has none.
  std::vector<float> texcoords_;
  /// How many sets of texture coordinates the file gave the mesh (only the first is kept).
  unsigned int texcoord_sets_;
  /// The file's first set of vertex colors, four floats (red, green, blue, alpha, each from 0 to
  /// 1) per vertex; empty when the mesh has none.
  std::vector<float> colors_;
  /// How the mesh's material covers it: texture, opacity, sidedness. Shared with the import
  /// scene; null for a mesh whose file has no materials, or one made in code without it.
  std::shared_ptr<const OxSgSurface> surface_;
  /// How the vertices follow the file's skeleton; null for a mesh without bones. Its joints are
  /// nodes of the import scene that made the mesh, valid while that scene lives.
  std::shared_ptr<const OxSgSkin> skin_;
  /// The mesh's morph targets, in the file's order; empty for most meshes.
  std::vector<OxSgMorphTarget> morph_targets_;

  std::size_t vertex_count() const { return positions_.size() / 3; }
  std::size_t triangle_count() const { return indices_.size() / 3; }
  std::size_t line_count() const { return line_indices_.size() / 2; }
  std::size_t point_count() const { return point_indices_.size(); }
  /// The kind of the mesh's primitives: triangles when it has any (and when it has nothing at
  /// all), else lines when it has any, else points.
  OxSgPrimitiveKind primitive_kind() const;

  /// The box of the positions: of every vertex without a NaN coordinate (an infinite one stretches
  /// the box to infinity), empty when no vertex has a position.
  Ox3dBBox positions_bbox() const;
  /// Sets bbox_ to positions_bbox().
  void compute_bbox();
};
