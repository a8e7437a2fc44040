// The mapping of a file's animations, cameras, skins and morph targets onto an import scene's
// nodes and meshes.
#pragma once

#include "oxsganimation_i.h"

#include <assimp/scene.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace oxsg_import {

/// A file node and the node made for it.
struct NamedNode {
  OxSgNode* node;
  const aiNode* file_node;
};

/// The first file node of each name, in the file's order.
using NodesByName = std::unordered_map<std::string, NamedNode>;

/// The names of the nodes that animations and skins move: their nodes need transformation
/// cores whatever their rest matrix.
std::unordered_set<std::string> moved_node_names(const aiScene& scene);

/// The file's animations as clips bound to the nodes; a channel with a value that is not finite
/// is left out and said in `warnings`.
std::vector<OxSgAnimationClip> clips_of(const aiScene& scene, const NodesByName& nodes,
                                        std::vector<std::string>& warnings);

/// The file's cameras, bound to the nodes of their names.
std::vector<OxSgCamera> cameras_of(const aiScene& scene, const NodesByName& nodes);

/// The mesh's skin (null for a mesh without bones); `vertex_count` is the number of vertices the
/// mesh object kept, and a skin that does not fit them is left out and said.
std::shared_ptr<const OxSgSkin> skin_of(const aiMesh& mesh, unsigned int index,
                                        std::size_t vertex_count, const NodesByName& nodes,
                                        std::vector<std::string>& warnings);

/// The mesh's morph targets (assimp's attachment meshes).
std::vector<OxSgMorphTarget> morph_targets_of(const aiMesh& mesh, std::size_t vertex_count);

/// For a glTF file (text or binary), what assimp does not keep or keeps wrong: the
/// interpolation and tangents of each sampler (the clips' tracks are replaced by the file's own,
/// with glTF's rule outside the keys: the end keys hold), and each camera's place on its node
/// and its field of view. Answers false, leaving the clips and cameras alone, for another kind
/// of file or one that cannot be read that way.
bool apply_gltf_details(const std::string& path, std::vector<OxSgAnimationClip>& clips,
                        std::vector<OxSgCamera>& cameras, std::vector<std::string>& warnings);

} // namespace oxsg_import
