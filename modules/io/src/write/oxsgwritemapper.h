// Mapper of a scene tree to an assimp scene; the writer hands its result to assimp's exporter,
// and the module's tests and benchmarks use it to time and check the mapping apart from that.
#pragma once

#include "oxsgscenewriter_i.h"

#include <memory>
#include <string>
#include <vector>

struct aiScene;
class OxSgNode;
class OxSgTextureFiles;

/// What a format can hold, as far as the mapping must know it.
struct OxSgWriteTraits {
  /// The format holds meshes of points; where it does not, meshes without triangles are left
  /// out.
  bool points = true;
  /// The exporter writes only the meshes of the top node's children, without their matrices
  /// (3MF), or carries the vertices by assimp's own step, which leaves a mesh whose matrix is
  /// within 0.01 of the identity where it is (STL): every use of a mesh becomes a child of
  /// the top node of its own, its vertices and normals carried to the top's coordinates (in
  /// double precision).
  bool flat = false;
  /// What the format's file keeps of the meshes' surfaces, read back: the first set of texture
  /// coordinates, the first set of vertex colors, and diffuse textures as files beside it.
  bool texcoords = true;
  bool colors = true;
  bool textures = true;
  /// The format's name in the lines of what was not kept ("STL").
  const char* name = "";
  /// The file keeps nodes that hold no mesh, and nothing after them suffers (X3D's reader drops
  /// what follows two such nodes in a row: there they are left out, as the tree is not read back
  /// anyway).
  bool empty_nodes = true;
  /// The exporter writes the top node itself; where it writes only the top's children, and the
  /// reader makes a top named "RootNode" of its own (FBX), the top goes below a node of the
  /// identity, so that its name, matrix and meshes are kept, unless it is such a node already.
  bool top_node = true;
  /// How names are written into the file where the exporter does not escape them itself: as
  /// they are, as XML text (3MF), or with FBX text's `&quot;` for a quotation mark, which its
  /// strings cannot hold.
  enum class Names { plain, xml, fbx };
  Names names = Names::plain;
  /// The exporter writes a matrix within assimp's tolerance of the identity (0.01 an entry) as it
  /// is; where it writes the identity instead (X3D), such a node is written as its matrix times a
  /// scaling by 2 over a node of its own that scales by 1/2.
  bool near_identity = true;
};

/// Turns the tree below a node into an assimp scene, by the rules of OxSgSceneWriter.
class VORNOXSGIO_EXPORT OxSgWriteMapper {
public:
  /// The assimp scene of the tree below `top` (null top: the empty scene); `label` names the
  /// destination in the messages of the OxSgWriteError that a cycle, a non-finite value or a
  /// malformed mesh throws. The tree and the graph are only read. With `textures`, the
  /// materials of meshes with texture coordinates refer to their diffuse images by the names
  /// `textures` gives them (the caller writes the images); what the format cannot hold, and
  /// textures that cannot be written, go to `not_kept`.
  static std::unique_ptr<aiScene> map(const OxSgNode* top, const OxSgWriteOptions& options,
                                      const OxSgWriteTraits& traits, const std::string& label,
                                      OxSgTextureFiles* textures = nullptr,
                                      std::vector<std::string>* not_kept = nullptr);
};
