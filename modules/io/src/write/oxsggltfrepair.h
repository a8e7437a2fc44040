// Repairs of the glTF files that assimp's exporter writes: what it leaves out or gets wrong,
// put right in the file before the file goes to its path.
#pragma once

#include <assimp/matrix4x4.h>

#include <string>
#include <vector>

struct aiScene;

/// The repairs a glTF file of a scene needs.
struct OxSgGltfRepairs {
  /// A node whose matrix the exporter leaves out: it takes any matrix within 0.01 of the
  /// identity in each entry for the identity, which would move or scale that node's subtree.
  struct Matrix {
    unsigned int node; // the node's place in the file: the scene's nodes in pre-order
    aiMatrix4x4 matrix;
  };
  std::vector<Matrix> matrices;

  /// A scene without meshes has no data, but the exporter writes a buffer for it all the same
  /// (an empty list in glTF binary, a buffer of no bytes and its .bin file otherwise), which
  /// makes the file invalid: the buffers go, and the .bin file is not kept.
  bool drop_buffers = false;

  /// Finds the repairs the scene's file will need.
  static OxSgGltfRepairs of(const aiScene& scene);
};

/// Applies the repairs to the glTF file at `path` (binary when `binary`). Answers "" when done,
/// otherwise what went wrong.
std::string oxsg_repair_gltf(const std::string& path, bool binary, const OxSgGltfRepairs& repairs);
