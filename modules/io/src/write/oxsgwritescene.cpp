// The scene builder of the writer: assimp's nodes, meshes and materials of a collected tree.
#include "oxsgwritetree.h"

#include "oxsgwritecontent.h"
#include "oxsgwriteimages.h"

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

/// The name FBX's reader gives the root it makes.
constexpr const char* kReaderRoot = "RootNode";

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

/// Makes assimp's scene of a collected tree.
class Builder {
public:
  Builder(const OxSgWriteTree& tree, const OxSgWriteOptions& options, const OxSgWriteTraits& traits,
          const std::string& label, OxSgTextureFiles* textures, std::vector<std::string>& not_kept)
      : tree_(tree)
      , options_(options)
      , traits_(traits)
      , label_(label)
      , textures_(textures)
      , not_kept_(not_kept) {}

  std::unique_ptr<aiScene> run() {
    auto scene = std::make_unique<aiScene>();
    if (traits_.flat) {
      build_flat(*scene);
    } else {
      build_nodes(*scene);
    }
    build_meshes(*scene);
    build_materials(*scene);
    say_what_is_lost();
    return scene;
  }

private:
  /// The file mesh indices of a file node's meshes, into `out`: each mesh source is one mesh
  /// of the file, whichever nodes use it.
  void written_meshes(const OxSgWriteTree::Node& o, std::vector<unsigned int>& out) {
    out.clear();
    const std::uint32_t* const first = tree_.mesh_links.data() + o.first_mesh;
    for (std::uint32_t k = 0; k < o.mesh_count; ++k) {
      out.push_back(original(first[k]));
    }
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

  /// The aiNodes, top-down and in pre-order, each owned by the scene as soon as it exists.
  void build_nodes(aiScene& scene) {
    const std::uint32_t root = tree_.root;
    OxSgUniqueNames names(tree_.nodes);
    original_.assign(tree_.sources.size(), OxSgWriteTree::kNone);
    std::vector<unsigned int> meshes;
    scene.mRootNode = new aiNode();
    if (root == OxSgWriteTree::kNone) {
      scene.mRootNode->mName = aiString(std::string("node"));
      return;
    }
    aiNode* top = scene.mRootNode;
    const OxSgWriteTree::Node& first = tree_.nodes[root];
    if (!traits_.top_node &&
        (first.name != kReaderRoot || first.matrix != aiMatrix4x4() || first.mesh_count > 0)) {
      // The exporter writes the children of assimp's root node, dropping the root's name, matrix
      // and meshes: the top goes below a root of its own.
      scene.mRootNode->mName = aiString(std::string(kReaderRoot));
      top = new aiNode();
      top->mParent = scene.mRootNode;
      scene.mRootNode->mChildren = new aiNode* [1] { top };
      scene.mRootNode->mNumChildren = 1;
    }
    std::vector<std::pair<std::uint32_t, aiNode*>> pending{{root, top}};
    while (!pending.empty()) {
      auto [index, target] = pending.back();
      pending.pop_back();
      const OxSgWriteTree::Node& o = tree_.nodes[index];
      target->mName = aiString(escaped(names.take(o.name)));
      target->mTransformation = o.matrix;
      if (!traits_.near_identity && o.matrix.IsIdentity() && o.matrix != aiMatrix4x4()) {
        // The exporter would write the identity: the node gets the matrix times a scaling by 2,
        // and the meshes and children go below a node of its own scaling by 1/2 (both exact).
        aiMatrix4x4 twice;
        aiMatrix4x4::Scaling(aiVector3D(2, 2, 2), twice);
        aiMatrix4x4 half;
        aiMatrix4x4::Scaling(aiVector3D(0.5f, 0.5f, 0.5f), half);
        target->mTransformation = o.matrix * twice;
        aiNode* below = new aiNode();
        below->mParent = target;
        target->mChildren = new aiNode* [1] { below };
        target->mNumChildren = 1;
        below->mName = aiString(escaped(names.take(o.name)));
        below->mTransformation = half;
        target = below;
      }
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
    OxSgUniqueNames names(tree_.nodes);
    scene.mRootNode = new aiNode();
    if (root == OxSgWriteTree::kNone) {
      scene.mRootNode->mName = aiString(std::string("node"));
      return;
    }
    scene.mRootNode->mName = aiString(escaped(names.take(tree_.nodes[root].name)));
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
      child->mName = aiString(escaped(names.take(tree_.nodes[uses[i].node].name)));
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
      oxsg_fill_mesh(out, *source.mesh, source.points, traits_.texcoords, traits_.colors);
    } else {
      oxsg_fill_box(out, source.box);
    }
    out.mName = aiString(escaped(oxsg_utf8(written.name)));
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
    const OxSgSlotMaterials slots(options_.materials);
    struct Used {
      const OxGcRGBAMaterial* material;
      unsigned int slot;
      std::string texture; // the name of its diffuse image beside the file, or ""
    };
    std::vector<Used> used;
    std::map<std::pair<const OxGcRGBAMaterial*, std::string>, unsigned int> index;
    for (unsigned int i = 0; i < scene.mNumMeshes; ++i) {
      const OxSgWriteTree::MeshSource& source = tree_.sources[written_[i].source];
      const unsigned int slot = slots.slot_of(source);
      const OxGcRGBAMaterial* material = slots.material(slot);
      const std::string texture = texture_of(source, *material);
      const auto found =
          index.emplace(std::make_pair(material, texture), static_cast<unsigned int>(used.size()));
      if (found.second) {
        used.push_back({material, slot, texture});
      }
      scene.mMeshes[i]->mMaterialIndex = found.first->second;
    }
    if (used.empty()) {
      // readers expect a material, also without meshes
      used.push_back({slots.fallback(), slots.table_size(), std::string()});
    }
    scene.mMaterials = new aiMaterial*[used.size()]();
    scene.mNumMaterials = static_cast<unsigned int>(used.size());
    // Files refer to their materials by name (OBJ's .mtl, the ids of COLLADA and X3D): two
    // materials of one name would read back as one, and one without a name not at all.
    std::vector<std::string> given;
    for (const Used& u : used) {
      const std::string name = oxsg_utf8(u.material->get_name().c_str());
      given.push_back(name.empty() ? std::string("material") : name);
    }
    OxSgUniqueNames names(given);
    for (std::size_t i = 0; i < used.size(); ++i) {
      scene.mMaterials[i] = new aiMaterial();
      fill(*scene.mMaterials[i], *used[i].material, used[i].slot, names.take(given[i]));
      if (!used[i].texture.empty()) {
        const aiString name(used[i].texture);
        scene.mMaterials[i]->AddProperty(&name, AI_MATKEY_TEXTURE_DIFFUSE(0));
      }
    }
  }

  /// The name of the image that the mesh's material shows on it, beside the file; "" for none.
  /// Counts what the format does not keep, and says what cannot be written.
  std::string texture_of(const OxSgWriteTree::MeshSource& source,
                         const OxGcRGBAMaterial& material) {
    const OxSgMeshObject* mesh = source.mesh;
    if (mesh == nullptr) {
      return std::string();
    }
    if (!traits_.texcoords && !mesh->texcoords_.empty()) {
      lost_texcoords_.insert(mesh); // a mesh object, however many uses a flat file writes
    }
    if (!traits_.colors && !mesh->colors_.empty()) {
      lost_colors_.insert(mesh);
    }
    const OxSgSurface* surface = mesh->surface_.get();
    if (surface == nullptr) {
      return std::string();
    }
    if (surface->texture_ == nullptr) {
      if (!surface->texture_reference_.empty() && said_.insert(surface).second) {
        not_kept_.push_back("material \"" + std::string(material.get_name().c_str()) +
                            "\": texture \"" + surface->texture_reference_ +
                            "\" not written: the load did not find it");
      }
      return std::string();
    }
    if (!traits_.textures || textures_ == nullptr) {
      lost_textures_.insert(surface->texture_.get());
      return std::string();
    }
    if (mesh->texcoords_.empty() || !traits_.texcoords) {
      not_kept_.push_back("mesh \"" + std::string(mesh->name_.c_str()) +
                          "\": texture of material \"" + material.get_name().c_str() +
                          "\" not written: the mesh has no texture coordinates");
      return std::string();
    }
    return textures_->name_of(*surface->texture_, not_kept_);
  }

  /// One line for what the format lost of the surfaces.
  void say_what_is_lost() {
    std::string what;
    const auto add = [&what](std::size_t count, const std::string& text) {
      if (count > 0) {
        what += (what.empty() ? "" : ", ") + std::to_string(count) + " " + text;
      }
    };
    add(lost_textures_.size(), lost_textures_.size() == 1 ? "texture" : "textures");
    add(lost_texcoords_.size(), std::string("mesh") + (lost_texcoords_.size() == 1 ? "'s" : "es'") +
                                    " texture coordinates");
    add(lost_colors_.size(),
        std::string("mesh") + (lost_colors_.size() == 1 ? "'s" : "es'") + " vertex colors");
    if (!what.empty() && textures_ != nullptr) {
      not_kept_.push_back(std::string(traits_.name) + " keeps " +
                          (traits_.texcoords ? "no textures" : "no textures or their coordinates") +
                          (traits_.colors ? "" : " and no vertex colors") + ": " + what +
                          " not written");
    }
  }

  /// The material's values, under `name` (unique in the file, as UTF-8), escaped as the format
  /// needs.
  void fill(aiMaterial& out, const OxGcRGBAMaterial& material, unsigned int slot,
            const std::string& name) const {
    const std::string fault = oxsg_fill_material(out, material);
    if (!fault.empty()) {
      throw failure(label_, "material slot " + std::to_string(slot) + " \"" +
                                material.get_name().c_str() + "\": " + fault + " is not finite");
    }
    const aiString written(escaped(name));
    out.AddProperty(&written, AI_MATKEY_NAME); // replaces the material's own
  }

  /// A name as the format's file must hold it, where the exporter writes it as it is.
  std::string escaped(const std::string& name) const {
    if (traits_.names == OxSgWriteTraits::Names::plain) {
      return name;
    }

    std::string out;
    for (const char c : name) {
      if (c == '"') {
        out += "&quot;";
        continue;
      }
      if (traits_.names == OxSgWriteTraits::Names::fbx) {
        out += c; // the FBX reader turns back only the quotation mark
        continue;
      }
      if (c == '&') {
        out += "&amp;";
      } else if (c == '<') {
        out += "&lt;";
      } else if (c == '>') {
        out += "&gt;";
      } else if (c == '\'') {
        out += "&apos;";
      } else {
        out += c;
      }
    }
    return out;
  }

  const OxSgWriteTree& tree_;
  const OxSgWriteOptions& options_;
  const OxSgWriteTraits traits_;
  const std::string& label_;

  OxSgTextureFiles* textures_; // null: no texture is referred to
  std::vector<std::string>& not_kept_;

  std::vector<WrittenMesh> written_;
  std::vector<unsigned int> original_;          // per mesh source: its file mesh
  std::unordered_set<const OxSgSurface*> said_; // surfaces whose missing texture was said
  std::unordered_set<const OxSgTextureSource*> lost_textures_;
  std::unordered_set<const OxSgMeshObject*> lost_texcoords_;
  std::unordered_set<const OxSgMeshObject*> lost_colors_;
};

} // namespace

OxSgUniqueNames::OxSgUniqueNames(const std::deque<OxSgWriteTree::Node>& nodes) {
  for (const OxSgWriteTree::Node& o : nodes) {
    give(o.name);
  }
}

OxSgUniqueNames::OxSgUniqueNames(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    give(name);
  }
}

void OxSgUniqueNames::give(const std::string& name) {
  // Only a name that ends in '_' and digits can be met by a suffix: the others are not kept.
  const std::size_t last = name.find_last_not_of("0123456789");
  if (last != std::string::npos && last + 1 < name.size() && name[last] == '_') {
    given_.insert(name);
  }
}

std::string OxSgUniqueNames::take(const std::string& name) {
  const auto seen = next_suffix_.try_emplace(name, 0);
  if (seen.second) {
    return name;
  }
  for (;;) {
    std::string candidate = name + "_" + std::to_string(++seen.first->second);
    if (given_.empty() || given_.count(candidate) == 0) {
      return candidate;
    }
  }
}

OxSgSlotMaterials::OxSgSlotMaterials(const OxSgGraph* graph)
    : graph_(graph)
    , own_(graph == nullptr ? std::make_unique<OxSgGraph>() : nullptr)
    , table_(graph != nullptr ? graph->get_number_of_materials() : 0) {
  // The graph answers its default material for an index beyond its table after a report to the
  // assertion hook; beyond the table is no fault here, so the hook is held back.
  const kvt_assertion_handler_type hook = kvt_assertion_handler;
  kvt_assertion_handler = nullptr;
  fallback_ = (graph != nullptr ? *graph : *own_).get_material(0xffffffffu);
  kvt_assertion_handler = hook;
}

OxSgSlotMaterials::~OxSgSlotMaterials() = default;

unsigned int OxSgSlotMaterials::slot_of(const OxSgWriteTree::MeshSource& source) const {
  return source.mesh != nullptr ? source.mesh->material_ : table_;
}

const OxGcRGBAMaterial* OxSgSlotMaterials::material(unsigned int slot) const {
  return slot < table_ ? graph_->get_material(slot) : fallback_;
}

std::unique_ptr<aiScene> oxsg_build_scene(const OxSgWriteTree& tree,
                                          const OxSgWriteOptions& options,
                                          const OxSgWriteTraits& traits, const std::string& label,
                                          OxSgTextureFiles* textures,
                                          std::vector<std::string>& not_kept) {
  return Builder(tree, options, traits, label, textures, not_kept).run();
}
