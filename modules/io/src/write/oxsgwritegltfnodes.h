// The node array of the writer's glTF files, the one part of a file that grows with the tree:
// held flat and written as JSON text in one pass, beside tinygltf's model of the rest.
#pragma once

#include <assimp/matrix4x4.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

/// Appends `text` to `out` as a JSON string, quotes included: `"` and `\` escaped, control
/// characters as \uXXXX (\n, \t and the like by their short forms); a byte that begins no
/// well-formed UTF-8 sequence is taken for the Latin-1 character of its value, so that the text
/// is always valid UTF-8.
void oxsg_append_json_string(std::string& out, std::string_view text);

/// Appends a finite `value` as the shortest JSON number that reads back as the same double
/// ("-0.0" for negative zero, which "-0" is not to readers that take it for an integer, and an
/// exponent for whole numbers beyond 2^53). Answers false, appending nothing, for NaN and
/// infinities, which JSON has no number for.
bool oxsg_append_json_number(std::string& out, double value);

/// The nodes of a glTF file. Each node's children are a range of one array, filled as the
/// children are added; names lie in one buffer and matrices stay where the caller keeps them, so
/// that a node costs no allocation of its own. Points to, but does not own, the matrices given to
/// add().
class OxSgGltfNodes {
public:
  /// Translation, rotation (x, y, z, w) and scale of a node that glTF animates.
  struct Trs {
    double translation[3];
    double rotation[4];
    double scale[3];
  };

  void reserve(std::size_t nodes);
  std::size_t size() const { return nodes_.size(); }

  /// Adds a node with room for `children` children and answers its index. `matrix` null is the
  /// identity; otherwise it must outlive this table.
  int add(std::string_view name, const aiMatrix4x4* matrix, int mesh, std::uint32_t children);
  /// Makes `child` the `k`-th child of `parent` (k below the room add() made).
  void set_child(int parent, std::uint32_t k, int child);
  /// Adds a node with a matrix of its own as a last child of `parent`, beyond the room add()
  /// made; answers its index.
  int add_extra_child(int parent, std::string_view name, const aiMatrix4x4& matrix);

  std::string name(int node) const;
  /// The node's matrix, null for the identity.
  const aiMatrix4x4* matrix(int node) const { return nodes_[std::size_t(node)].matrix; }
  int camera(int node) const { return nodes_[std::size_t(node)].camera; }
  void set_camera(int node, int camera) { nodes_[std::size_t(node)].camera = camera; }
  void set_skin(int node, int skin) { nodes_[std::size_t(node)].skin = skin; }
  /// Writes the node with translation, rotation and scale in place of its matrix.
  void set_trs(int node, const Trs& trs);
  /// The nodes whose matrix shears, which glTF cannot hold: each is written as two nodes, itself
  /// with translation, rotation and scale, and below it a child "<name> shear" with a rotation,
  /// which takes the node's mesh, skin, camera and children. A node given set_trs() is not split.
  std::size_t sheared() const { return sheared_; }
  /// Names the child of each node that shears `take("<name> shear")`, where `take` makes a name
  /// unique among the file's nodes; without this call the child is named "<name> shear" as it is.
  void name_split_children(const std::function<std::string(const std::string&)>& take);

  /// For each node, the node whose world matrix is that of the tree's node: itself, or for a node
  /// that shears, the child that holds the rest of its matrix. Valid once every node is added and
  /// set_trs() has said which nodes stay whole.
  std::vector<int> world_nodes() const;

  /// Appends `"nodes":[...]` (nothing for no nodes), one node a line where `pretty`, calling
  /// `spill` after each node (which may write out and clear `out`). Answers false where a value
  /// is not finite, which JSON cannot hold (`out` then holds part of it).
  bool write_json(std::string& out, bool pretty, const std::function<void()>& spill) const;

private:
  class MatrixTexts;
  struct Node {
    const aiMatrix4x4* matrix; // null: the identity
    std::size_t name_at;       // into names_
    std::uint32_t name_size;
    std::uint32_t first_child; // into children_
    std::uint32_t child_count;
    std::int32_t mesh;
    std::int32_t skin = -1;
    std::int32_t camera = -1;
    std::int32_t trs = -1; // into trs_
    bool shears = false;   // written as two nodes
  };
  /// What write_node() writes of a node: all of it, or of a node that shears, the part that
  /// keeps its place (`outer`, its one child the other part) or the child (`inner`).
  enum class Part { whole, outer, inner };

  bool write_node(std::string& out, std::size_t index, MatrixTexts& matrices, Part part,
                  const double* matrix, int child) const;

  std::vector<Node> nodes_;
  std::vector<std::int32_t> children_;
  std::string names_;
  std::vector<Trs> trs_;
  std::deque<aiMatrix4x4> own_matrices_;                     // of the nodes add_extra_child() made
  std::vector<std::pair<int, int>> extra_children_;          // (parent, child), in the order added
  std::size_t sheared_ = 0;                                  // nodes with `shears`
  std::unordered_map<std::size_t, std::string> split_names_; // of their children, by node
};
