// Mapper of a scene tree to an assimp scene; the writer hands its result to assimp's exporter,
// and the module's tests and benchmarks use it to time and check the mapping apart from that.
#pragma once

#include "oxsgscenewriter_i.h"

#include <memory>
#include <string>

struct aiScene;
class OxSgNode;

/// What a format can hold, as far as the mapping must know it.
struct OxSgWriteTraits {
  /// The exporter merges all meshes of a file node into one mesh of several parts (glTF): a
  /// mesh object then goes into at most one such group, and a copy of it into any other.
  bool merges_node_meshes = false;
  /// The format holds meshes of points; where it does not, meshes without triangles are left
  /// out.
  bool points = true;
  /// The exporter writes only the meshes of the top node's children, without their matrices
  /// (3MF): every use of a mesh becomes a child of the top node of its own, its vertices
  /// carried to the top's coordinates (in double precision) and its normals left out.
  bool flat = false;
  /// Material values must lie within [0, 1] (colors, opacity) and [0, 1000] (shininess), as
  /// glTF's do: values outside are held at the limits.
  bool unit_materials = false;
};

/// Turns the tree below a node into an assimp scene, by the rules of OxSgSceneWriter.
class VORNOXSGIO_EXPORT OxSgWriteMapper {
public:
  /// The assimp scene of the tree below `top` (null top: the empty scene); `label` names the
  /// destination in the messages of the OxSgWriteError that a cycle, a non-finite value or a
  /// malformed mesh throws. The tree and the graph are only read.
  static std::unique_ptr<aiScene> map(const OxSgNode* top, const OxSgWriteOptions& options,
                                      const OxSgWriteTraits& traits, const std::string& label);
};
