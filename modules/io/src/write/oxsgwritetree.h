// The tree that the writer collects from a scene tree: its file nodes with their matrices,
// children and meshes, and the geometry objects to write as meshes. The mapper's walk makes it
// (oxsgwritemapper.cpp); the scene builder makes assimp's scene of it (oxsgwritescene.cpp).
#pragma once

#include "oxsgwritemapper.h"

#include "ox3d.h"

#include <assimp/matrix4x4.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class OxGcRGBAMaterial;
class OxSgGraph;
class OxSgMeshObject;
class OxSgTextureFiles;

/// The file nodes of a tree as the writer writes them, before they become assimp's nodes.
struct OxSgWriteTree {
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  /// A file node.
  struct Node {
    const OxSgNode* node;
    std::string name; // the source's or the caller's, as UTF-8, "node" for none; made unique later
    aiMatrix4x4 matrix;
    std::uint32_t first_child = 0; // into child_links
    std::uint32_t child_count = 0;
    std::uint32_t first_mesh = 0; // into mesh_links
    std::uint32_t mesh_count = 0;
  };

  /// A geometry object to be written as a mesh: an OxSgMeshObject, or the box of another object.
  struct MeshSource {
    const OxSgMeshObject* mesh; // null: the box of `box`
    Ox3dBBox box;
    bool points; // no triangles: the vertices are written as points
  };

  std::deque<Node> nodes; // a deque: no moves and no peak of twice the size as it grows
  std::vector<std::uint32_t> child_links; // each node's children, in their order
  std::vector<std::uint32_t> mesh_links;  // each node's meshes (indices of sources), in order
  std::vector<MeshSource> sources;
  std::uint32_t root = kNone; // the top's file node; kNone when the top is left out
  /// Meshes without triangles left out because the format holds no points (each mesh object
  /// counted once), those of them that have line segments, and their vertices.
  std::size_t points_left_out = 0;
  std::size_t lines_left_out = 0;
  std::size_t vertices_left_out = 0;
  /// File nodes left out because the format keeps no nodes without meshes below them.
  std::size_t empty_left_out = 0;
  /// Meshes written whose triangles come with line segments or points, and those primitives;
  /// meshes of line segments without triangles (each mesh object counted once). assimp's
  /// formats get a mesh's triangles alone, or the vertices of a mesh without triangles as points.
  std::size_t mixed_meshes = 0;
  std::size_t mixed_primitives = 0;
  std::size_t line_meshes = 0;
};

/// Walks the tree below `top` by the writer's rules and collects its file nodes. Throws
/// OxSgWriteError, labelled `label`, for a cycle, a matrix entry or a box that is not finite as
/// a float, and a mesh whose arrays do not fit together or whose triangles name a missing vertex.
OxSgWriteTree oxsg_collect_tree(const OxSgNode* top, const OxSgWriteOptions& options,
                                const OxSgWriteTraits& traits, const std::string& label);

/// assimp's scene of the collected tree: nodes (or, for a flat format, one node per use of a
/// mesh), meshes and materials, as OxSgWriteMapper::map says. Throws OxSgWriteError for a
/// material value, or a vertex carried to the top, that is not finite as a float.
std::unique_ptr<aiScene> oxsg_build_scene(const OxSgWriteTree& tree,
                                          const OxSgWriteOptions& options,
                                          const OxSgWriteTraits& traits, const std::string& label,
                                          OxSgTextureFiles* textures,
                                          std::vector<std::string>& not_kept);

/// The rule of names: every file node's name (and every material's) is unique; a name met before
/// takes the first suffix "_1", "_2", ... of that name that is no name of another node. Suffixes of
/// different names never meet ("a" gives "a_1", "a_1" gives "a_1_1"), so only the names as they
/// stand need a test, and a name repeated thousands of times costs a lookup each.
class OxSgUniqueNames {
public:
  /// Every name of the file, before suffixes.
  explicit OxSgUniqueNames(const std::deque<OxSgWriteTree::Node>& nodes);
  explicit OxSgUniqueNames(const std::vector<std::string>& names);

  std::string take(const std::string& name);

private:
  void give(const std::string& name);

  std::unordered_set<std::string> given_; // the names that a suffix could give
  std::unordered_map<std::string, unsigned int> next_suffix_;
};

/// The materials of the slots a file's meshes name: the slot's material of the graph, and the
/// graph's default material (of a graph of its own, without one) for an empty slot, a slot beyond
/// the table and a box.
class OxSgSlotMaterials {
public:
  explicit OxSgSlotMaterials(const OxSgGraph* graph);
  OxSgSlotMaterials(const OxSgSlotMaterials&) = delete;
  OxSgSlotMaterials& operator=(const OxSgSlotMaterials&) = delete;
  ~OxSgSlotMaterials();

  /// The slot of a mesh source: the mesh's own, or the first beyond the table for a box.
  unsigned int slot_of(const OxSgWriteTree::MeshSource& source) const;
  const OxGcRGBAMaterial* material(unsigned int slot) const;
  const OxGcRGBAMaterial* fallback() const { return fallback_; }
  unsigned int table_size() const { return table_; }

private:
  const OxSgGraph* graph_;
  std::unique_ptr<OxSgGraph> own_; // only for its default material, when there is no graph
  unsigned int table_;
  const OxGcRGBAMaterial* fallback_;
};
