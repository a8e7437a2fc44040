// What the glTF writer adds of a source scene's movement: its clips as animations, its skins and
// its cameras, for the nodes the written tree holds.
#pragma once

#include "read/oxsgtinygltf.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class OxSgGltfNodes;
class OxSgImportScene;
class OxSgMeshObject;
class OxSgNode;

/// Adds animations, skins and cameras to a glTF model that the writer builds, appending their
/// data to the model's first buffer. Points to, but does not own, the model, its nodes, the
/// source scene and the list of what was not kept.
///
/// Nodes that a clip moves are written with translation, rotation and scale (glTF animates only
/// those), their matrices taken apart. A skinned mesh keeps its skin where every joint is a
/// node of the written tree. A camera sits on its node, or, where its place on the node is not
/// glTF's (at the origin, looking down -z, +y up), on a child node named "<camera> view".
class OxSgGltfMotion {
public:
  /// `written`: the nodes of the tree being written.
  OxSgGltfMotion(tinygltf::Model& model, OxSgGltfNodes& nodes, const OxSgImportScene& source,
                 const std::unordered_set<const OxSgNode*>& written,
                 std::vector<std::string>& not_kept);

  /// Adds the skin's joints and weights to the mesh's primitive where its skin can be kept;
  /// answers whether it did.
  bool add_skin_attributes(tinygltf::Primitive& primitive, const OxSgMeshObject& mesh);
  /// Once every node is in the model (`nodes`: each written node's index): gives the nodes that
  /// draw skinned meshes their skins (`skinned`: the glTF node's index and its mesh object), and
  /// adds the animations and cameras.
  void finish(const std::unordered_map<const OxSgNode*, int>& nodes,
              const std::vector<std::pair<int, const OxSgMeshObject*>>& skinned);

private:
  /// Appends `count` elements of glTF type `type` (floats, with their least and greatest value
  /// where `bounds`) to the buffer; answers the new accessor.
  int add_floats(const std::vector<float>& values, int type, std::size_t count, bool bounds);
  /// Appends an accessor of `count` elements of `type` in `component`s over a new buffer view of
  /// `bytes` bytes from `data` (with glTF target `target`, 0 for none), 4-byte aligned in the
  /// buffer; answers the accessor.
  int add_accessor(const void* data, std::size_t bytes, int component, int type, std::size_t count,
                   int target);
  void add_animations(const std::unordered_map<const OxSgNode*, int>& nodes);
  void add_cameras(const std::unordered_map<const OxSgNode*, int>& nodes);

  tinygltf::Model& model_;
  OxSgGltfNodes& nodes_;
  const OxSgImportScene& source_;
  const std::unordered_set<const OxSgNode*>& written_;
  std::vector<std::string>& not_kept_;
  std::unordered_map<const OxSgMeshObject*, int> skins_; // written skins, by mesh object
};
