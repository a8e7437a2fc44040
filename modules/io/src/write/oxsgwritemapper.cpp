// The writer's walk of a scene tree: the file nodes it collects, with their matrices, children
// and meshes, and the checks of what it writes.
#include "oxsgwritemapper.h"

#include "oxsgwritecontent.h"
#include "oxsgwritetree.h"

#include "oxsgimportscene_i.h"
#include "oxsgmeshobject_i.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"
#include "oxsgtraversal_i.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

OxSgWriteError failure(const std::string& label, const std::string& what) {
  return OxSgWriteError(label + ": " + what);
}

/// A double as the float the file stores; false when it is not finite as a float (NaN, an
/// infinity, or a value beyond the float range).
bool to_float(double value, float& out) {
  out = static_cast<float>(value);
  return std::isfinite(out);
}

/// Something written below a file node: a child file node or a mesh, with its place among its
/// siblings.
struct Ref {
  std::uint64_t key;
  std::uint32_t index;
};

/// Collects the file nodes of a tree, walking it with the shared traversal.
class Collector {
public:
  Collector(const OxSgWriteOptions& options, const OxSgWriteTraits& traits,
            const std::string& label)
      : options_(options)
      , traits_(traits)
      , label_(label) {}

  /// Walks the tree below `top` and answers its file nodes.
  OxSgWriteTree collect(const OxSgNode* top) {
    source_size_ = options_.source != nullptr ? options_.source->node_count() : 0;
    std::vector<Frame> frames; // frames[0 .. depth) is the path; deeper ones are kept for reuse
    std::size_t depth = 0;
    OxSgTraversal::Options walked;
    walked.include_switched_off = options_.include_switched_off;
    OxSgTraversal walk(top, walked);
    while (walk.next()) {
      if (walk.cycle() != nullptr) {
        throw failure(label_,
                      "the tree has a cycle: " + who(walk.cycle()) + " is its own descendant");
      }
      if (walk.event() == OxSgTraversal::Event::enter) {
        if (depth == frames.size()) {
          frames.emplace_back();
        }
        Frame& frame = frames[depth++];
        frame.children.clear();
        frame.meshes.clear();
        frame.out = OxSgWriteTree::kNone;
        frame.geometry = false;
        enter(walk, frame);
        continue;
      }
      Frame& frame = frames[--depth];
      if (frame.out == OxSgWriteTree::kNone && !frame.geometry) {
        continue;
      }
      Frame* const parent = depth > 0 ? &frames[depth - 1] : nullptr;
      if (frame.geometry && frame.children.empty() && parent != nullptr) {
        // A geometry node without file nodes below it: its meshes belong to the node above.
        for (const Ref& mesh : frame.meshes) {
          parent->meshes.push_back(mesh);
        }
        continue;
      }
      const std::uint32_t out = finish(walk.node(), frame);
      const OxSgWriteTree::Node& written = tree_.nodes[out];
      if (!traits_.empty_nodes && parent != nullptr && written.child_count == 0 &&
          written.mesh_count == 0) {
        ++tree_.empty_left_out; // stays in nodes, but no node refers to it
        continue;
      }
      if (parent != nullptr) {
        parent->children.push_back({frame.key, out});
      } else {
        tree_.root = out;
      }
    }
    return std::move(tree_);
  }

private:
  /// A node on the walked path: where its file node, children and meshes go.
  struct Frame {
    std::uint32_t out = OxSgWriteTree::kNone; // kNone: a node left out (other kind, no core)
    bool geometry = false;
    std::uint64_t key = 0;
    std::vector<Ref> children;
    std::vector<Ref> meshes;
  };

  std::string who(const OxSgNode* node) const {
    const std::string name = name_of(node);
    return name.empty() ? std::string("an unnamed node") : "node \"" + name + "\"";
  }

  bool in_source(const OxSgNode* node) const {
    return options_.source != nullptr && options_.source->get_index(node) < source_size_;
  }

  std::string name_of(const OxSgNode* node) const {
    if (in_source(node)) {
      return options_.source->get_name(node);
    }
    return options_.name ? options_.name(*node) : std::string();
  }

  /// Siblings are written in the source's order where they come from it, and in the order of
  /// the walk otherwise (after the source's nodes).
  std::uint64_t key_of(const OxSgNode* node) {
    const std::size_t index =
        options_.source != nullptr ? options_.source->get_index(node) : source_size_;
    return index < source_size_ ? index : source_size_ + sequence_++;
  }

  void enter(const OxSgTraversal& walk, Frame& frame) {
    const OxSgNode* const node = walk.node();
    frame.key = key_of(node);
    switch (walk.kind()) {
    case OxSgCoreKind::geometry: {
      frame.geometry = true;
      const auto* core = static_cast<const OxSgGeometryCore*>(node->get_core());
      const std::uint32_t mesh = mesh_of(core->get_geometry(), node);
      if (mesh != OxSgWriteTree::kNone) {
        // Meshes outside the source go in the order the walk first met them, so that nodes
        // showing the same meshes list them alike.
        frame.meshes.push_back({in_source(node) ? frame.key : source_size_ + mesh, mesh});
      }
      break;
    }
    case OxSgCoreKind::transformation: {
      const auto* core = static_cast<const OxSgTransformationCore*>(node->get_core());
      frame.out = add_out(node, matrix_of(core->get_transformation(), node));
      break;
    }
    case OxSgCoreKind::group:
      frame.out = add_out(node, aiMatrix4x4());
      break;
    default:
      break; // left out with its subtree
    }
  }

  /// A file node; its name as UTF-8, "node" for a node without one.
  std::uint32_t add_out(const OxSgNode* node, const aiMatrix4x4& matrix) {
    std::string name = oxsg_utf8(name_of(node));
    tree_.nodes.push_back(
        OxSgWriteTree::Node{node, name.empty() ? std::string("node") : std::move(name), matrix});
    return static_cast<std::uint32_t>(tree_.nodes.size() - 1);
  }

  /// Closes a file node: its children and meshes in their order, after those of every node
  /// closed before it.
  std::uint32_t finish(const OxSgNode* node, Frame& frame) {
    const std::uint32_t out =
        frame.out != OxSgWriteTree::kNone ? frame.out : add_out(node, aiMatrix4x4());
    const auto by_key = [](const Ref& a, const Ref& b) { return a.key < b.key; };
    // Most nodes have one child or mesh, which std::stable_sort would take a buffer for.
    if (frame.children.size() > 1) {
      std::stable_sort(frame.children.begin(), frame.children.end(), by_key);
    }
    if (frame.meshes.size() > 1) {
      std::stable_sort(frame.meshes.begin(), frame.meshes.end(), by_key);
    }
    OxSgWriteTree::Node& o = tree_.nodes[out];
    o.first_child = static_cast<std::uint32_t>(tree_.child_links.size());
    o.child_count = static_cast<std::uint32_t>(frame.children.size());
    for (const Ref& r : frame.children) {
      tree_.child_links.push_back(r.index);
    }
    o.first_mesh = static_cast<std::uint32_t>(tree_.mesh_links.size());
    o.mesh_count = static_cast<std::uint32_t>(frame.meshes.size());
    for (const Ref& r : frame.meshes) {
      tree_.mesh_links.push_back(r.index);
    }
    return out;
  }

  aiMatrix4x4 matrix_of(const Ox3dTransform& t, const OxSgNode* node) const {
    aiMatrix4x4 m;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) {
        if (!to_float(t.get(r, c), m[r][c])) {
          throw failure(label_, who(node) + ": transformation has a non-finite entry (row " +
                                    std::to_string(r) + ", column " + std::to_string(c) + ")");
        }
      }
    }
    return m;
  }

  /// The mesh source of a geometry object, checked the first time it is met; OxSgWriteTree::kNone
  /// for nothing to write.
  std::uint32_t mesh_of(const OxGeObject* geometry, const OxSgNode* node) {
    if (geometry == nullptr) {
      return OxSgWriteTree::kNone;
    }
    const auto found = mesh_index_.find(geometry);
    if (found != mesh_index_.end()) {
      return found->second;
    }
    std::uint32_t index = OxSgWriteTree::kNone;
    if (const auto* mesh = dynamic_cast<const OxSgMeshObject*>(geometry)) {
      check_mesh(*mesh, node);
      const bool points = mesh->triangle_count() == 0;
      if (mesh->vertex_count() > 0 && (!points || traits_.points)) {
        index = add_source({mesh, Ox3dBBox(), points});
        const std::size_t beside = points ? 0 : mesh->line_count() + mesh->point_count();
        tree_.mixed_meshes += beside > 0 ? 1 : 0;
        tree_.mixed_primitives += beside;
        tree_.line_meshes += points && mesh->line_count() > 0 ? 1 : 0;
      } else if (mesh->vertex_count() > 0) {
        ++tree_.points_left_out;
        tree_.lines_left_out += mesh->line_count() > 0 ? 1 : 0;
        tree_.vertices_left_out += mesh->vertex_count();
      }
    } else if (options_.other_geometry == OxSgWriteOptions::OtherGeometry::box &&
               !geometry->bbox_.is_empty()) {
      const Ox3dBBox& box = geometry->bbox_;
      float corner[6];
      const double values[6] = {box.get_min().get_x(), box.get_min().get_y(),
                                box.get_min().get_z(), box.get_max().get_x(),
                                box.get_max().get_y(), box.get_max().get_z()};
      for (int k = 0; k < 6; ++k) {
        if (!to_float(values[k], corner[k])) {
          throw failure(label_, who(node) + ": the geometry object's box is not finite");
        }
      }
      index = add_source({nullptr, box, false});
    }
    mesh_index_.emplace(geometry, index);
    return index;
  }

  std::uint32_t add_source(const OxSgWriteTree::MeshSource& source) {
    tree_.sources.push_back(source);
    return static_cast<std::uint32_t>(tree_.sources.size() - 1);
  }

  void check_mesh(const OxSgMeshObject& mesh, const OxSgNode* node) const {
    const std::string what = who(node) + ": mesh \"" + mesh.name_.c_str() + "\"";
    const std::size_t n = mesh.positions_.size() / 3;
    if (mesh.positions_.size() % 3 != 0 ||
        (!mesh.normals_.empty() && mesh.normals_.size() != mesh.positions_.size()) ||
        (!mesh.texcoords_.empty() && mesh.texcoords_.size() != n * 2) ||
        (!mesh.colors_.empty() && mesh.colors_.size() != n * 4) || mesh.indices_.size() % 3 != 0 ||
        mesh.line_indices_.size() % 2 != 0) {
      throw failure(label_, what + ": positions, normals, texture coordinates, colors and indices "
                                   "do not fit together");
    }
    if (mesh.vertex_count() > std::numeric_limits<unsigned int>::max() ||
        mesh.triangle_count() > std::numeric_limits<unsigned int>::max()) {
      throw failure(label_, what + ": too large for the file");
    }
    for (std::size_t i = 0; i < mesh.positions_.size(); ++i) {
      if (!std::isfinite(mesh.positions_[i])) {
        throw failure(label_, what + ": vertex " + std::to_string(i / 3) + " is not finite");
      }
    }
    const std::size_t vertices = mesh.vertex_count();
    const struct {
      const std::vector<std::uint32_t>& indices;
      std::size_t per;
      const char* kind;
    } lists[] = {{mesh.indices_, 3, "triangle"},
                 {mesh.line_indices_, 2, "line segment"},
                 {mesh.point_indices_, 1, "point"}};
    for (const auto& list : lists) {
      for (std::size_t i = 0; i < list.indices.size(); ++i) {
        if (list.indices[i] >= vertices) {
          throw failure(label_, what + ": " + list.kind + " " + std::to_string(i / list.per) +
                                    " names vertex " + std::to_string(list.indices[i]) + " of " +
                                    std::to_string(vertices));
        }
      }
    }
  }

  const OxSgWriteOptions& options_;
  const OxSgWriteTraits traits_;
  const std::string& label_;
  std::size_t source_size_ = 0;
  std::uint64_t sequence_ = 0;
  OxSgWriteTree tree_;
  std::unordered_map<const OxGeObject*, std::uint32_t> mesh_index_;
};

} // namespace

OxSgWriteTree oxsg_collect_tree(const OxSgNode* top, const OxSgWriteOptions& options,
                                const OxSgWriteTraits& traits, const std::string& label) {
  return Collector(options, traits, label).collect(top);
}

std::unique_ptr<aiScene> OxSgWriteMapper::map(const OxSgNode* top, const OxSgWriteOptions& options,
                                              const OxSgWriteTraits& traits,
                                              const std::string& label, OxSgTextureFiles* textures,
                                              std::vector<std::string>* not_kept) {
  std::vector<std::string> ignored;
  return oxsg_build_scene(oxsg_collect_tree(top, options, traits, label), options, traits, label,
                          textures, not_kept != nullptr ? *not_kept : ignored);
}
