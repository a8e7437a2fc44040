// The scene builder of the writer: assimp's nodes, meshes and materials of a collected tree.
#include "oxsgwritetree.h"

#include "oxsgwritecontent.h"

#include "oxsgmeshobject_i.h"

#include "oxsggraph_i.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

OxSgWriteError failure(const std::string& label, const std::string& what) {
  return OxSgWriteError(label + ": " + what);
}

/// The group of one mesh source is named by the source with this bit set.
constexpr std::uint32_t kSingleGroup = 0x80000000u;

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
  explicit UniqueNames(const std::vector<OxSgWriteTree::Node>& nodes) {
    for (const OxSgWriteTree::Node& o : nodes) {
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

/// Makes assimp's scene of a collected tree.
class Builder {
public:
  Builder(const OxSgWriteTree& tree, const OxSgWriteOptions& options, const OxSgWriteTraits& traits,
          const std::string& label)
      : tree_(tree)
      , options_(options)
      , traits_(traits)
      , label_(label) {}

  std::unique_ptr<aiScene> run() {
    auto scene = std::make_unique<aiScene>();
    if (traits_.flat) {
      build_flat(*scene);
    } else {
      build_nodes(*scene);
    }
    build_meshes(*scene);
    build_materials(*scene);
    return scene;
  }

private:
  /// The file mesh indices of a file node's meshes, into `out`. Where the exporter merges a
  /// node's meshes into one, each mesh source belongs to the first group of meshes that uses
  /// it; any other group (and a second use within one group) gets a copy, shared by the nodes
  /// of that group.
  void written_meshes(const OxSgWriteTree::Node& o, std::vector<unsigned int>& out) {
    out.clear();
    const std::uint32_t* const first = tree_.mesh_links.data() + o.first_mesh;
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
      claim = claim == OxSgWriteTree::kNone ? group : claim;
      if (claim == group) {
        out.push_back(original(source));
        return;
      }
      unsigned int& copy = single_copy_[source];
      if (copy == OxSgWriteTree::kNone) {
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
      claim = claim == OxSgWriteTree::kNone ? group : claim;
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
    if (index == OxSgWriteTree::kNone) {
      written_.push_back({source, mesh_name(source), false, OxSgAffine()});
      index = static_cast<unsigned int>(written_.size() - 1);
    }
    return index;
  }

  std::string mesh_name(std::uint32_t source) const {
    const OxSgWriteTree::MeshSource& s = tree_.sources[source];
    return s.mesh != nullptr ? std::string(s.mesh->name_.c_str()) : std::string("box");
  }

  std::string group_name(const std::vector<unsigned int>& parts) const {
    const std::string& first = written_[parts[0]].name;
    const std::size_t dash = first.rfind('-');
    if (dash == std::string::npos || first.compare(dash, std::string::npos, "-0") != 0) {
      return first;
    }
    std::string base = first.substr(0, dash);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (written_[parts[i]].name != base + "-" + std::to_string(i)) {
        return first;
      }
    }
    return base;
  }

  /// The aiNodes, top-down and in pre-order, each owned by the scene as soon as it exists.
  void build_nodes(aiScene& scene) {
    const std::uint32_t root = tree_.root;
    UniqueNames names(tree_.nodes);
    original_.assign(tree_.sources.size(), OxSgWriteTree::kNone);
    claimed_by_.assign(tree_.sources.size(), OxSgWriteTree::kNone);
    single_copy_.assign(tree_.sources.size(), OxSgWriteTree::kNone);
    std::vector<unsigned int> meshes;
    scene.mRootNode = new aiNode();
    if (root == OxSgWriteTree::kNone) {
      scene.mRootNode->mName = aiString(std::string("node"));
      return;
    }
    std::vector<std::pair<std::uint32_t, aiNode*>> pending{{root, scene.mRootNode}};
    while (!pending.empty()) {
      const auto [index, target] = pending.back();
      pending.pop_back();
      const OxSgWriteTree::Node& o = tree_.nodes[index];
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
          pending.emplace_back(tree_.child_links[o.first_child + k], target->mChildren[k]);
        }
      }
    }
  }

  /// The flat scene: the top node, and below it one node per use of a mesh, in pre-order.
  void build_flat(aiScene& scene) {
    const std::uint32_t root = tree_.root;
    UniqueNames names(tree_.nodes);
    scene.mRootNode = new aiNode();
    if (root == OxSgWriteTree::kNone) {
      scene.mRootNode->mName = aiString(std::string("node"));
      return;
    }
    scene.mRootNode->mName = aiString(names.take(tree_.nodes[root].name));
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
      const OxSgWriteTree::Node& o = tree_.nodes[index];
      const OxSgAffine world = above * affine_of(o.matrix);
      for (std::uint32_t k = 0; k < o.mesh_count; ++k) {
        uses.push_back({index, tree_.mesh_links[o.first_mesh + k]});
        worlds.push_back(world);
      }
      for (std::uint32_t k = o.child_count; k-- > 0;) {
        pending.emplace_back(tree_.child_links[o.first_child + k], world);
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
      child->mName = aiString(names.take(tree_.nodes[uses[i].node].name));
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
    const OxSgWriteTree::MeshSource& source = tree_.sources[written.source];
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
      const OxSgWriteTree::MeshSource& s = tree_.sources[written_[i].source];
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

  const OxSgWriteTree& tree_;
  const OxSgWriteOptions& options_;
  const OxSgWriteTraits traits_;
  const std::string& label_;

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

std::unique_ptr<aiScene> oxsg_build_scene(const OxSgWriteTree& tree,
                                          const OxSgWriteOptions& options,
                                          const OxSgWriteTraits& traits, const std::string& label) {
  return Builder(tree, options, traits, label).run();
}
