// Mapping of a scene tree to an assimp scene: the walk that collects the file nodes, then the
// pass that makes assimp's nodes, meshes and materials from them.
#include "oxsgwritemapper.h"

#include "oxsgwritecontent.h"

#include "oxsgimportscene_i.h"
#include "oxsgmeshobject_i.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"
#include "oxsgtraversal_i.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

OxSgWriteError failure(const std::string& label, const std::string& what) {
  return OxSgWriteError(label + ": " + what);
}

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
/// The group of one mesh source is named by the source with this bit set.
constexpr std::uint32_t kSingleGroup = 0x80000000u;

/// A double as the float the file stores; false when it is not finite as a float (NaN, an
/// infinity, or a value beyond the float range).
bool to_float(double value, float& out) {
  out = static_cast<float>(value);
  return std::isfinite(out);
}

/// A file node before it becomes an aiNode: what the walk learnt of it.
struct OutNode {
  const OxSgNode* node;
  std::string name; // the source's or the caller's, as UTF-8, "node" for none; made unique later
  aiMatrix4x4 matrix;
  std::uint32_t first_child = 0; // into Mapper::child_links_
  std::uint32_t child_count = 0;
  std::uint32_t first_mesh = 0; // into Mapper::mesh_links_
  std::uint32_t mesh_count = 0;
};

/// Something written below a file node: a child file node or a mesh, with its place among its
/// siblings.
struct Ref {
  std::uint64_t key;
  std::uint32_t index;
};

/// A geometry object to be written as a mesh: an OxSgMeshObject, or the box of another object.
struct MeshSource {
  const OxSgMeshObject* mesh; // null: the box of `box`
  Ox3dBBox box;
  bool points; // no triangles: the vertices are written as points
};

OxSgAffine affine_of(const aiMatrix4x4& a) {
  OxSgAffine r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = a[i][j];
    }
  }
  return r;
}

/// A mesh of the file: a mesh source, written once or, where the format needs, copied; in a
/// flat file, carried to the top's coordinates by `world`.
struct WrittenMesh {
  std::uint32_t source;
  std::string name;
  bool carried = false;
  OxSgAffine world;
};

/// The rule of names: every file node's name is unique; a name met before takes the first
/// suffix "_1", "_2", ... of that name that is no name of another node. Suffixes of different
/// names never meet ("a" gives "a_1", "a_1" gives "a_1_1"), so only the names as they stand
/// need a test, and a name repeated thousands of times costs a lookup each.
class UniqueNames {
public:
  /// Every name of the file, before suffixes.
  explicit UniqueNames(const std::vector<OutNode>& nodes) {
    for (const OutNode& o : nodes) {
      given_.insert(o.name);
    }
  }

  std::string take(const std::string& name) {
    const auto seen = next_suffix_.try_emplace(name, 0);
    if (seen.second) {
      return name;
    }
    for (;;) {
      std::string candidate = name + "_" + std::to_string(++seen.first->second);
      if (given_.count(candidate) == 0) {
        return candidate;
      }
    }
  }

private:
  std::unordered_set<std::string> given_;
  std::unordered_map<std::string, unsigned int> next_suffix_;
};

class Mapper {
public:
  Mapper(const OxSgWriteOptions& options, const OxSgWriteTraits& traits, const std::string& label)
      : options_(options)
      , traits_(traits)
      , label_(label) {}

  std::unique_ptr<aiScene> run(const OxSgNode* top) {
    const std::uint32_t root = collect(top);
    auto scene = std::make_unique<aiScene>();
    if (traits_.flat) {
      build_flat(*scene, root);
    } else {
      build_nodes(*scene, root);
    }
    build_meshes(*scene);
    build_materials(*scene);
    return scene;
  }

private:
  /// A node on the walked path: where its file node, children and meshes go.
  struct Frame {
    std::uint32_t out = kNone; // kNone: a node left out (other kind, no core)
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

  /// Walks the tree and fills out_, child_links_, mesh_links_ and sources_; answers the index
  /// of the top's file node, or kNone when the top is left out.
  std::uint32_t collect(const OxSgNode* top) {
    source_size_ = options_.source != nullptr ? options_.source->node_count() : 0;
    std::uint32_t root = kNone;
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
        frame.out = kNone;
        frame.geometry = false;
        enter(walk, frame);
        continue;
      }
      Frame& frame = frames[--depth];
      if (frame.out == kNone && !frame.geometry) {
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
      if (parent != nullptr) {
        parent->children.push_back({frame.key, out});
      } else {
        root = out;
      }
    }
    return root;
  }

  void enter(const OxSgTraversal& walk, Frame& frame) {
    const OxSgNode* const node = walk.node();
    frame.key = key_of(node);
    switch (walk.kind()) {
    case OxSgCoreKind::geometry: {
      frame.geometry = true;
      const auto* core = static_cast<const OxSgGeometryCore*>(node->get_core());
      const std::uint32_t mesh = mesh_of(core->get_geometry(), node);
      if (mesh != kNone) {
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
    out_.push_back(OutNode{node, name.empty() ? std::string("node") : std::move(name), matrix});
    return static_cast<std::uint32_t>(out_.size() - 1);
  }

  /// Closes a file node: its children and meshes in their order, after those of every node
  /// closed before it.
  std::uint32_t finish(const OxSgNode* node, Frame& frame) {
    const std::uint32_t out = frame.out != kNone ? frame.out : add_out(node, aiMatrix4x4());
    const auto by_key = [](const Ref& a, const Ref& b) { return a.key < b.key; };
    std::stable_sort(frame.children.begin(), frame.children.end(), by_key);
    std::stable_sort(frame.meshes.begin(), frame.meshes.end(), by_key);
    OutNode& o = out_[out];
    o.first_child = static_cast<std::uint32_t>(child_links_.size());
    o.child_count = static_cast<std::uint32_t>(frame.children.size());
    for (const Ref& r : frame.children) {
      child_links_.push_back(r.index);
    }
    o.first_mesh = static_cast<std::uint32_t>(mesh_links_.size());
    o.mesh_count = static_cast<std::uint32_t>(frame.meshes.size());
    for (const Ref& r : frame.meshes) {
      mesh_links_.push_back(r.index);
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

  /// The mesh source of a geometry object, checked the first time it is met; kNone for
  /// nothing to write.
  std::uint32_t mesh_of(const OxGeObject* geometry, const OxSgNode* node) {
    if (geometry == nullptr) {
      return kNone;
    }
    const auto found = mesh_index_.find(geometry);
    if (found != mesh_index_.end()) {
      return found->second;
    }
    std::uint32_t index = kNone;
    if (const auto* mesh = dynamic_cast<const OxSgMeshObject*>(geometry)) {
      check_mesh(*mesh, node);
      const bool points = mesh->triangle_count() == 0;
      if (mesh->vertex_count() > 0 && (!points || traits_.points)) {
        index = add_source({mesh, Ox3dBBox(), points});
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

  std::uint32_t add_source(const MeshSource& source) {
    sources_.push_back(source);
    return static_cast<std::uint32_t>(sources_.size() - 1);
  }

  void check_mesh(const OxSgMeshObject& mesh, const OxSgNode* node) const {
    const std::string what = who(node) + ": mesh \"" + mesh.name_.c_str() + "\"";
    if (mesh.positions_.size() % 3 != 0 ||
        (!mesh.normals_.empty() && mesh.normals_.size() != mesh.positions_.size()) ||
        mesh.indices_.size() % 3 != 0) {
      throw failure(label_, what + ": positions, normals and indices do not fit together");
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
    for (std::size_t i = 0; i < mesh.indices_.size(); ++i) {
      if (mesh.indices_[i] >= vertices) {
        throw failure(label_, what + ": triangle " + std::to_string(i / 3) + " names vertex " +
                                  std::to_string(mesh.indices_[i]) + " of " +
                                  std::to_string(vertices));
      }
    }
  }

  /// The file mesh indices of a file node's meshes, into `out`. Where the exporter merges a
  /// node's meshes into one, each mesh source belongs to the first group of meshes that uses
  /// it; any other group (and a second use within one group) gets a copy, shared by the nodes
  /// of that group.
  void written_meshes(const OutNode& o, std::vector<unsigned int>& out) {
    out.clear();
    const std::uint32_t* const first = mesh_links_.data() + o.first_mesh;
    if (o.mesh_count == 0) {
      return;
    }
    if (!traits_.merges_node_meshes) {
      for (std::uint32_t k = 0; k < o.mesh_count; ++k) {
        out.push_back(original(first[k]));
      }
      return;
    }
    if (o.mesh_count == 1) {
      // A group of one, the usual case: named by its mesh source, without a search.
      const std::uint32_t source = first[0];
      const std::uint32_t group = kSingleGroup | source;
      std::uint32_t& claim = claimed_by_[source];
      claim = claim == kNone ? group : claim;
      if (claim == group) {
        out.push_back(original(source));
        return;
      }
      unsigned int& copy = single_copy_[source];
      if (copy == kNone) {
        written_.push_back({source, mesh_name(source), false, OxSgAffine()});
        copy = static_cast<unsigned int>(written_.size() - 1);
      }
      out.push_back(copy);
      return;
    }
    group_key_.assign(first, first + o.mesh_count);
    const auto known = groups_.find(group_key_);
    if (known != groups_.end()) {
      out = known->second;
      return;
    }
    const std::uint32_t group = static_cast<std::uint32_t>(groups_.size());
    for (const std::uint32_t source : group_key_) {
      std::uint32_t& claim = claimed_by_[source];
      claim = claim == kNone ? group : claim;
      const bool mine = claim == group;
      const bool repeated =
          mine && std::find(out.begin(), out.end(), original(source)) != out.end();
      if (mine && !repeated) {
        out.push_back(original(source));
      } else {
        written_.push_back({source, mesh_name(source), false, OxSgAffine()});
        out.push_back(static_cast<unsigned int>(written_.size() - 1));
      }
    }
    // The merged mesh takes the name of its first part; a reader gives the parts of a mesh
    // named "x" the names "x-0", "x-1", ..., so such parts give their mesh back its name.
    written_[out[0]].name = group_name(out);
    groups_.emplace(group_key_, out);
  }

  unsigned int original(std::uint32_t source) {
    unsigned int& index = original_[source];
    if (index == kNone) {
      written_.push_back({source, mesh_name(source), false, OxSgAffine()});
      index = static_cast<unsigned int>(written_.size() - 1);
    }
    return index;
  }

  std::string mesh_name(std::uint32_t source) const {
    const MeshSource& s = sources_[source];
    return s.mesh != nullptr ? std::string(s.mesh->name_.c_str()) : std::string("box");
  }

  std::string group_name(const std::vector<unsigned int>& parts) const {
    const std::string& first = written_[parts[0]].name;
    const std::size_t dash = first.rfind('-');
    if (dash == std::string::npos || first.compare(dash, std::string::npos, "-0") != 0) {
      return first;
    }
    const std::string base = first.substr(0, dash);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (written_[parts[i]].name != base + "-" + std::to_string(i)) {
        return first;
      }
    }
    return base;
  }

  /// The aiNodes, top-down and in pre-order, each owned by the scene as soon as it exists.
  void build_nodes(aiScene& scene, std::uint32_t root) {
    UniqueNames names(out_);
    original_.assign(sources_.size(), kNone);
    claimed_by_.assign(sources_.size(), kNone);
    single_copy_.assign(sources_.size(), kNone);
    std::vector<unsigned int> meshes;
    scene.mRootNode = new aiNode();
    if (root == kNone) {
      scene.mRootNode->mName = aiString(std::string("node"));
      return;
    }
    std::vector<std::pair<std::uint32_t, aiNode*>> pending{{root, scene.mRootNode}};
    while (!pending.empty()) {
      const auto [index, target] = pending.back();
      pending.pop_back();
      const OutNode& o = out_[index];
      target->mName = aiString(names.take(o.name));
      target->mTransformation = o.matrix;
      written_meshes(o, meshes);
      if (!meshes.empty()) {
        target->mMeshes = new unsigned int[meshes.size()];
        target->mNumMeshes = static_cast<unsigned int>(meshes.size());
        std::copy(meshes.begin(), meshes.end(), target->mMeshes);
      }
      if (o.child_count > 0) {
        target->mChildren = new aiNode*[o.child_count]();
        for (std::uint32_t k = 0; k < o.child_count; ++k) {
          target->mChildren[k] = new aiNode();
          target->mChildren[k]->mParent = target;
          ++target->mNumChildren;
        }
        // Last child first on the stack, so that the children are named in their order.
        for (std::uint32_t k = o.child_count; k-- > 0;) {
          pending.emplace_back(child_links_[o.first_child + k], target->mChildren[k]);
        }
      }
    }
  }

  /// The flat scene: the top node, and below it one node per use of a mesh, in pre-order.
  void build_flat(aiScene& scene, std::uint32_t root) {
    UniqueNames names(out_);
    scene.mRootNode = new aiNode();
    if (root == kNone) {
      scene.mRootNode->mName = aiString(std::string("node"));
      return;
    }
    scene.mRootNode->mName = aiString(names.take(out_[root].name));
    struct Uses {
      std::uint32_t node;
      std::uint32_t source;
    };
    std::vector<Uses> uses;
    std::vector<OxSgAffine> worlds;
    std::vector<std::pair<std::uint32_t, OxSgAffine>> pending{{root, OxSgAffine()}};
    while (!pending.empty()) {
      const auto [index, above] = pending.back();
      pending.pop_back();
      const OutNode& o = out_[index];
      const OxSgAffine world = above * affine_of(o.matrix);
      for (std::uint32_t k = 0; k < o.mesh_count; ++k) {
        uses.push_back({index, mesh_links_[o.first_mesh + k]});
        worlds.push_back(world);
      }
      for (std::uint32_t k = o.child_count; k-- > 0;) {
        pending.emplace_back(child_links_[o.first_child + k], world);
      }
    }
    if (uses.empty()) {
      return;
    }
    aiNode& top = *scene.mRootNode;
    top.mChildren = new aiNode*[uses.size()]();
    for (std::size_t i = 0; i < uses.size(); ++i) {
      aiNode* child = new aiNode();
      top.mChildren[i] = child;
      child->mParent = &top;
      ++top.mNumChildren;
      child->mName = aiString(names.take(out_[uses[i].node].name));
      written_.push_back({uses[i].source, mesh_name(uses[i].source), true, worlds[i]});
      child->mMeshes = new unsigned int[1]{static_cast<unsigned int>(written_.size() - 1)};
      child->mNumMeshes = 1;
    }
  }

  void build_meshes(aiScene& scene) {
    if (written_.empty()) {
      return;
    }
    scene.mMeshes = new aiMesh*[written_.size()]();
    scene.mNumMeshes = static_cast<unsigned int>(written_.size());
    for (std::size_t i = 0; i < written_.size(); ++i) {
      scene.mMeshes[i] = new aiMesh();
      fill(*scene.mMeshes[i], written_[i]);
    }
  }

  void fill(aiMesh& out, const WrittenMesh& written) const {
    const MeshSource& source = sources_[written.source];
    if (source.mesh != nullptr) {
      oxsg_fill_mesh(out, *source.mesh, source.points);
    } else {
      oxsg_fill_box(out, source.box);
    }
    out.mName = aiString(oxsg_utf8(written.name));
    if (written.carried && !oxsg_carry_mesh(out, written.world)) {
      throw failure(label_, "mesh \"" + written.name +
                                "\": a vertex carried to the top node is not finite");
    }
  }

  /// The file's materials: those the written meshes use, in the order the meshes first use
  /// them (the order in which readers number the materials they keep), each from the mesh's
  /// slot of the table; an empty slot, a slot beyond the table and a box read as the default
  /// material, which then is one material of the file.
  void build_materials(aiScene& scene) {
    const OxSgGraph* graph = options_.materials;
    const unsigned int table = graph != nullptr ? graph->get_number_of_materials() : 0;
    const OxGcRGBAMaterial* fallback = default_material(graph);
    std::vector<std::pair<const OxGcRGBAMaterial*, unsigned int>> used; // (material, slot)
    std::unordered_map<const OxGcRGBAMaterial*, unsigned int> index;
    for (unsigned int i = 0; i < scene.mNumMeshes; ++i) {
      const MeshSource& s = sources_[written_[i].source];
      const unsigned int slot = s.mesh != nullptr ? s.mesh->material_ : table;
      const OxGcRGBAMaterial* material = slot < table ? graph->get_material(slot) : fallback;
      const auto found = index.emplace(material, static_cast<unsigned int>(used.size()));
      if (found.second) {
        used.emplace_back(material, slot);
      }
      scene.mMeshes[i]->mMaterialIndex = found.first->second;
    }
    if (used.empty()) {
      used.emplace_back(fallback, table); // readers expect a material, also without meshes
    }
    scene.mMaterials = new aiMaterial*[used.size()]();
    scene.mNumMaterials = static_cast<unsigned int>(used.size());
    for (std::size_t i = 0; i < used.size(); ++i) {
      scene.mMaterials[i] = new aiMaterial();
      fill(*scene.mMaterials[i], *used[i].first, used[i].second);
    }
  }

  /// The default material of the graph (of a graph of our own, without one): what an empty
  /// slot reads as. The graph answers it for an index beyond its table after a report to the
  /// assertion hook; beyond the table is no fault here, so the hook is held back.
  const OxGcRGBAMaterial* default_material(const OxSgGraph* graph) const {
    const kvt_assertion_handler_type hook = kvt_assertion_handler;
    kvt_assertion_handler = nullptr;
    const OxGcRGBAMaterial* material =
        (graph != nullptr ? *graph : fallback_graph_).get_material(0xffffffffu);
    kvt_assertion_handler = hook;
    return material;
  }

  void fill(aiMaterial& out, const OxGcRGBAMaterial& material, unsigned int slot) const {
    const std::string fault = oxsg_fill_material(out, material, traits_.unit_materials);
    if (!fault.empty()) {
      throw failure(label_, "material slot " + std::to_string(slot) + " \"" +
                                material.get_name().c_str() + "\": " + fault + " is not finite");
    }
  }

  const OxSgWriteOptions& options_;
  const OxSgWriteTraits traits_;
  const std::string& label_;
  std::size_t source_size_ = 0;
  std::uint64_t sequence_ = 0;

  std::vector<OutNode> out_;
  std::vector<std::uint32_t> child_links_;
  std::vector<std::uint32_t> mesh_links_;
  std::vector<MeshSource> sources_;
  std::unordered_map<const OxGeObject*, std::uint32_t> mesh_index_;

  std::vector<WrittenMesh> written_;
  // Per mesh source: its file mesh, the group of meshes that claimed it (kSingleGroup | source
  // for a group of one), and the copy that groups of one share where another group claimed it.
  std::vector<unsigned int> original_;
  std::vector<std::uint32_t> claimed_by_;
  std::vector<unsigned int> single_copy_;
  std::map<std::vector<std::uint32_t>, std::vector<unsigned int>> groups_;
  std::vector<std::uint32_t> group_key_;
  OxSgGraph fallback_graph_; // only for its default material
};

} // namespace

std::unique_ptr<aiScene> OxSgWriteMapper::map(const OxSgNode* top, const OxSgWriteOptions& options,
                                              const OxSgWriteTraits& traits,
                                              const std::string& label) {
  return Mapper(options, traits, label).run(top);
}
