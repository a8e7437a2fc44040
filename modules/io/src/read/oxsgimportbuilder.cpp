// The mapping of a parsed assimp scene onto an import scene: the file's nodes as nodes with group
// or transformation cores, its meshes below them, its materials, animations, cameras, lights and
// skins, with every check of the file's contents; and the parse that a load runs before it.
#include "oxsgimportbuilder.h"

#include "oxsgimportanimation.h"
#include "oxsgimportlights.h"
#include "oxsgimportparts.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"
#include "oxsgtreeedit_i.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unordered_set>
#include <utility>

namespace {

using oxsg_import::failure;
using oxsg_import::in_quotes;

/// FBX text strings cannot hold a quotation mark, which they write as `&quot;`; the reader
/// leaves that as it is. Nodes and meshes get theirs back; walked with a stack of its own, as a
/// file's tree can be deep.
void unquote_fbx_names(aiScene& scene) {
  const auto unquote = [](aiString& name) {
    std::string text = name.C_Str();
    bool changed = false;
    for (std::size_t at = text.find("&quot;"); at != std::string::npos;
         at = text.find("&quot;", at + 1)) {
      text.replace(at, 6, "\"");
      changed = true;
    }
    if (changed) {
      name.Set(text);
    }
  };
  for (unsigned int i = 0; scene.mMeshes != nullptr && i < scene.mNumMeshes; ++i) {
    if (scene.mMeshes[i] != nullptr) {
      unquote(scene.mMeshes[i]->mName);
    }
  }
  std::vector<aiNode*> pending{scene.mRootNode};
  while (!pending.empty()) {
    aiNode* const node = pending.back();
    pending.pop_back();
    if (node == nullptr) {
      continue;
    }
    unquote(node->mName);
    for (unsigned int k = 0; node->mChildren != nullptr && k < node->mNumChildren; ++k) {
      pending.push_back(node->mChildren[k]);
    }
  }
}

/// How a node is named in a message: its name, and its place when it has none.
std::string describe_node(const aiNode& node, std::size_t place) {
  if (node.mName.length > 0) {
    return "node " + in_quotes(node.mName);
  }
  return "node number " + std::to_string(place) + " (unnamed)";
}

/// Exactly the identity: a matrix that only comes close keeps its transformation core.
bool is_identity(const aiMatrix4x4& m) {
  const ai_real* const e = m[0];
  for (int i = 0; i < 16; ++i) {
    if (e[i] != (i % 5 == 0 ? ai_real(1) : ai_real(0))) {
      return false;
    }
  }
  return true;
}

/// A fourth row this close to 0 0 0 1 counts as affine: single-precision matrices that a
/// modelling tool composed pick up rounding noise there (a few units in the last place of
/// float), and the top three rows then hold the whole transformation. Anything further off
/// would change every transformed point and is refused as projective.
constexpr double kAffineRowNoise = 1e-6;

/// The file node's matrix as a transformation; throws for a non-finite entry and for a
/// projective fourth row, which no affine transformation can hold.
Ox3dTransform affine(const aiMatrix4x4& m, const std::string& label, const std::string& who) {
  const ai_real* const e = m[0];
  for (int i = 0; i < 16; ++i) {
    if (!std::isfinite(e[i])) {
      throw failure(label, who + ": transformation matrix has a non-finite entry");
    }
  }
  if (std::fabs(m.d1) > kAffineRowNoise || std::fabs(m.d2) > kAffineRowNoise ||
      std::fabs(m.d3) > kAffineRowNoise || std::fabs(m.d4 - 1) > kAffineRowNoise) {
    char row[128];
    std::snprintf(row, sizeof row, "%.9g %.9g %.9g %.9g", double(m.d1), double(m.d2), double(m.d3),
                  double(m.d4));
    throw failure(label,
                  who + ": projective transformation matrix (fourth row " + row + ", not 0 0 0 1)");
  }
  const double rows[3][4] = {
      {m.a1, m.a2, m.a3, m.a4}, {m.b1, m.b2, m.b3, m.b4}, {m.c1, m.c2, m.c3, m.c4}};
  return Ox3dTransform(rows);
}

/// The up direction recorded in the scene's metadata; a value out of range counts as none.
OxSgImportUpAxis up_axis_of(const aiScene& scene) {
  OxSgImportUpAxis up;
  std::int32_t axis = 0;
  if (scene.mMetaData == nullptr || !scene.mMetaData->Get("UpAxis", axis) || axis < 0 || axis > 2) {
    return up;
  }
  std::int32_t sign = 1;
  if (scene.mMetaData->Get("UpAxisSign", sign) && sign != 1 && sign != -1) {
    return up;
  }
  up.known = true;
  up.axis = axis;
  up.sign = sign;
  return up;
}

} // namespace

std::unique_ptr<OxSgImportScene> OxSgImportBuilder::build(const aiScene& in,
                                                          const std::string& label) {
  return build(in, label, std::string());
}

std::unique_ptr<OxSgImportScene>
OxSgImportBuilder::build(const aiScene& in, const std::string& label, const std::string& folder) {
  if (in.mRootNode == nullptr) {
    throw failure(label, "the file has no nodes");
  }
  std::unique_ptr<OxSgImportScene> scene(new OxSgImportScene());
  scene->up_axis_ = up_axis_of(in);

  if (in.mNumMaterials > 0 && in.mMaterials == nullptr) {
    throw failure(label, "materials announced but missing");
  }
  scene->materials_.reserve(in.mNumMaterials);
  scene->surfaces_.reserve(in.mNumMaterials);
  oxsg_import::SurfaceMaker surfaces(in, folder);
  for (unsigned int i = 0; i < in.mNumMaterials; ++i) {
    if (in.mMaterials[i] == nullptr) {
      throw failure(label, "material " + std::to_string(i) + " is missing");
    }
    scene->materials_.push_back(oxsg_import::material_of(*in.mMaterials[i], i));
    scene->surfaces_.push_back(surfaces.make(*in.mMaterials[i], i, scene->warnings_));
  }
  scene->textures_ = surfaces.textures();

  if (in.mNumMeshes > 0 && in.mMeshes == nullptr) {
    throw failure(label, "meshes announced but missing");
  }
  scene->meshes_.reserve(in.mNumMeshes);
  for (unsigned int i = 0; i < in.mNumMeshes; ++i) {
    if (in.mMeshes[i] == nullptr) {
      throw failure(label, "mesh " + std::to_string(i) + " is missing");
    }
    // Counted and owned by the scene before it is filled, so that a failure leaks nothing.
    OxSgMeshObject* const mesh = new OxSgMeshObject();
    mesh->add_ref();
    scene->meshes_.push_back(mesh);
    oxsg_import::fill_mesh(*mesh, *in.mMeshes[i], i, in.mNumMaterials, label, scene->warnings_);
    if (mesh->material_ < scene->surfaces_.size()) {
      mesh->surface_ = scene->surfaces_[mesh->material_];
    }
  }

  // Depth first with an explicit stack: hierarchies from files can be deep.
  struct Pending {
    const aiNode* node;
    OxSgNode* parent;
  };
  std::vector<Pending> pending{{in.mRootNode, nullptr}};
  // Nodes that animations move keep a transformation core for the player to write, also where
  // their rest matrix is the identity.
  const std::unordered_set<std::string> moved = oxsg_import::moved_node_names(in);
  oxsg_import::NodesByName by_name;
  std::unordered_set<const aiNode*> seen;
  // Nodes are made unlinked and linked at the end (below): a node linked while its ancestors
  // are linked would carry every renewal up the whole chain above it, which makes building a
  // deep hierarchy quadratic.
  std::vector<OxSgNode*> parents; // parallel to the scene's nodes
  auto add_node = [&scene, &parents](OxSgNode* parent, const aiString& name) {
    scene->nodes_.push_back(std::make_unique<OxSgNode>());
    OxSgNode* const node = scene->nodes_.back().get();
    scene->names_.emplace_back(name.C_Str());
    scene->index_.emplace(node, scene->nodes_.size() - 1);
    parents.push_back(parent);
    return node;
  };
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    const aiNode& file_node = *next.node;
    const std::string who = describe_node(file_node, scene->file_node_count_);
    if (!seen.insert(&file_node).second) {
      throw failure(label, who + " appears twice in the hierarchy");
    }
    OxSgNode* const node = add_node(next.parent, file_node.mName);
    ++scene->file_node_count_;
    by_name.emplace(file_node.mName.C_Str(), oxsg_import::NamedNode{node, &file_node});
    if (is_identity(file_node.mTransformation) && moved.count(file_node.mName.C_Str()) == 0) {
      OxSgCore* core = new OxSgGroupCore();
      node->set_core(core);
    } else {
      auto core = std::make_unique<OxSgTransformationCore>();
      core->set_transformation(affine(file_node.mTransformation, label, who));
      OxSgCore* raw = core.release();
      node->set_core(raw);
    }
    if (scene->root_ == nullptr) {
      scene->root_ = node;
    }

    if (file_node.mNumMeshes > 0 && file_node.mMeshes == nullptr) {
      throw failure(label, who + ": meshes announced but missing");
    }
    for (unsigned int k = 0; k < file_node.mNumMeshes; ++k) {
      const unsigned int index = file_node.mMeshes[k];
      if (index >= in.mNumMeshes) {
        throw failure(label, who + ": uses mesh " + std::to_string(index) + " of " +
                                 std::to_string(in.mNumMeshes));
      }
      OxSgMeshObject* const mesh = scene->meshes_[index];
      OxSgNode* const mesh_node = add_node(node, in.mMeshes[index]->mName);
      auto core = std::make_unique<OxSgGeometryCore>();
      core->set_geometry(mesh);
      OxSgCore* raw = core.release();
      mesh_node->set_core(raw);
    }

    if (file_node.mNumChildren > 0 && file_node.mChildren == nullptr) {
      throw failure(label, who + ": children announced but missing");
    }
    // Pushed last child first, so that the children come off the stack in the file's order.
    for (unsigned int k = file_node.mNumChildren; k-- > 0;) {
      if (file_node.mChildren[k] == nullptr) {
        throw failure(label, who + ": child " + std::to_string(k) + " is missing");
      }
      pending.push_back({file_node.mChildren[k], node});
    }
  }
  // In reverse file order every node is linked before its parent is: each renewal, and the
  // link's test for a cycle, stop at the parent, which has no parent link yet, and every node
  // still ends with a revision that differs from those of its descendants.
  for (std::size_t i = scene->nodes_.size(); i-- > 1;) {
    oxsg_link_child(*parents[i], *scene->nodes_[i]); // both links; a new node closes no cycle
  }

  scene->animations_ = oxsg_import::clips_of(in, by_name, scene->warnings_);
  scene->cameras_ = oxsg_import::cameras_of(in, by_name);
  scene->lights_ = oxsg_import::lights_of(in, by_name);
  scene->light_list_.resize(static_cast<unsigned int>(scene->lights_.size()), false);
  for (std::size_t i = 0; i < scene->lights_.size(); ++i) {
    scene->light_list_[static_cast<unsigned int>(i)] = scene->lights_[i].get();
  }
  for (unsigned int i = 0; i < in.mNumMeshes; ++i) {
    OxSgMeshObject& mesh = *scene->meshes_[i];
    mesh.skin_ =
        oxsg_import::skin_of(*in.mMeshes[i], i, mesh.vertex_count(), by_name, scene->warnings_);
    mesh.morph_targets_ = oxsg_import::morph_targets_of(*in.mMeshes[i], mesh.vertex_count());
  }
  // A player renews the boxes of the nodes that draw skinned meshes, which follow the pose.
  std::vector<OxSgSkinnedDraw> skinned;
  for (const auto& node : scene->nodes_) {
    const auto* core =
        dynamic_cast<OxSgGeometryCore*>(const_cast<OxSgCore*>(std::as_const(*node).get_core()));
    auto* mesh = core != nullptr
                     ? dynamic_cast<OxSgMeshObject*>(const_cast<OxGeObject*>(core->get_geometry()))
                     : nullptr;
    if (mesh != nullptr && mesh->skin_ != nullptr) {
      skinned.push_back(OxSgSkinnedDraw{node.get(), mesh});
    }
  }
  for (OxSgAnimationClip& clip : scene->animations_) {
    clip.skinned = skinned;
  }
  return scene;
}

const aiScene* OxSgImportBuilder::parse(Assimp::Importer& importer, const std::string& path) {
  // A COLLADA node's name is its name attribute, which holds any text, not its id (an XML name).
  importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, true);
  const aiScene* const read = importer.ReadFile(path, 0);
  if (read == nullptr) {
    return nullptr;
  }
  // The importer owns the scene and lets its post-processing steps change it; so does this one.
  auto* scene = const_cast<aiScene*>(read);
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".fbx") {
    unquote_fbx_names(*scene);
  }
  for (unsigned int i = 0; scene->mMeshes != nullptr && i < scene->mNumMeshes; ++i) {
    aiMesh* const mesh = scene->mMeshes[i];
    if (mesh == nullptr || mesh->mNumFaces > 0 || mesh->mNumVertices == 0) {
      continue;
    }
    mesh->mFaces = new aiFace[mesh->mNumVertices];
    mesh->mNumFaces = mesh->mNumVertices;
    for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
      mesh->mFaces[v].mNumIndices = 1;
      mesh->mFaces[v].mIndices = new unsigned int[1]{v};
    }
    mesh->mPrimitiveTypes |= aiPrimitiveType_POINT;
  }
  return importer.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_ValidateDataStructure);
}
