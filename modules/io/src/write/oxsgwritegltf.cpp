// The writer's glTF 2.0 files: tinygltf's model of the collected tree (nodes, meshes, accessors,
// materials, textures and images), serialised by tinygltf into the staged files.
#include "oxsgwritegltf.h"

#include "oxsgwritegltfmotion.h"

#include "oxsgwritecontent.h"
#include "oxsgwritefiles.h"
#include "oxsgwriteimages.h"

#include "oxsgmeshobject_i.h"

#include "oxgc.h"

#include <assimp/mesh.h>
#include "read/oxsgtinygltf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

OxSgWriteError failure(const std::string& label, const std::string& what) {
  return OxSgWriteError(label + ": " + what);
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

double unit(double value) {
  return std::min(1.0, std::max(0.0, value));
}

/// The text as a JSON string, quotes included.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

/// assimp's own test takes any matrix within 0.01 of the identity for it.
bool exactly_identity(const aiMatrix4x4& m) {
  return m == aiMatrix4x4();
}

/// A translation other than none: the identity but for the last column.
bool moves_only(const aiMatrix4x4& m) {
  aiMatrix4x4 rest = m;
  rest.a4 = rest.b4 = rest.c4 = 0;
  return rest == aiMatrix4x4() && !exactly_identity(m);
}

/// The accessors of one mesh source's vertices and primitive, written once and shared by every
/// glTF mesh that uses the source.
struct SourcePrimitive {
  tinygltf::Primitive primitive; // without its material
  bool written = false;          // false: a source without anything to draw
  /// The mesh object whose skin the primitive's joints and weights follow; null for none.
  const OxSgMeshObject* skinned = nullptr;
};

/// The glTF material of a mesh: its slot's material, with the texture and sidedness of the mesh
/// object's surface, and the surface itself where its factors or maps go into the material.
using MaterialKey =
    std::tuple<const OxGcRGBAMaterial*, const OxSgTextureSource*, bool, const OxSgSurface*>;

/// Whether a surface holds more than a Phong material's texture: physically based factors or maps.
bool has_own_material(const OxSgSurface& surface) {
  return surface.physically_based_ || !surface.normal_map_.reference_.empty() ||
         !surface.occlusion_map_.reference_.empty() ||
         !surface.metallic_roughness_map_.reference_.empty() ||
         !surface.emissive_map_.reference_.empty();
}

/// Makes tinygltf's model of a collected tree and writes it.
class GltfBuilder {
public:
  GltfBuilder(const OxSgWriteTree& tree, const OxSgWriteOptions& options, bool binary,
              const std::string& path, OxSgStagedFiles& files, const std::string& label,
              std::vector<std::string>& not_kept)
      : tree_(tree)
      , options_(options)
      , binary_(binary)
      , path_(path)
      , files_(files)
      , label_(label)
      , not_kept_(not_kept)
      , slots_(options.materials)
      , beside_(path) {
    stem_ = oxsg_companion_stem(path);
    sources_.resize(tree.sources.size());
  }

  void run() {
    model_.asset.version = "2.0";
    model_.asset.generator = "VORNoxsg";
    model_.buffers.emplace_back();
    if (options_.source != nullptr) {
      // The source scene's clips, skins and cameras, for the nodes written.
      for (const OxSgWriteTree::Node& n : tree_.nodes) {
        written_.insert(n.node);
      }
      motion_ = std::make_unique<OxSgGltfMotion>(model_, *options_.source, written_, not_kept_);
    }
    build_nodes();
    if (motion_ != nullptr) {
      motion_->finish(node_index_, skinned_);
    }
    tinygltf::Scene scene;
    scene.nodes.push_back(0);
    model_.scenes.push_back(std::move(scene));
    model_.defaultScene = 0;
    if (options_.progress) {
      options_.progress(0.8);
    }
    if (bin().empty()) {
      model_.buffers.clear(); // a file without data has no buffer
    }
    if (uses_specular_) {
      model_.extensionsUsed.push_back("KHR_materials_pbrSpecularGlossiness");
    }
    write();
  }

private:
  std::vector<unsigned char>& bin() { return model_.buffers[0].data; }

  /// The nodes in pre-order, each parent before its children, from an explicit stack.
  void build_nodes() {
    OxSgUniqueNames names(tree_.nodes);
    if (tree_.root == OxSgWriteTree::kNone) {
      tinygltf::Node empty;
      empty.name = "node";
      model_.nodes.push_back(std::move(empty));
      return;
    }
    model_.nodes.reserve(tree_.nodes.size());
    std::vector<std::pair<std::uint32_t, int>> pending{{tree_.root, -1}}; // (tree node, parent)
    while (!pending.empty()) {
      const auto [index, parent] = pending.back();
      pending.pop_back();
      const OxSgWriteTree::Node& o = tree_.nodes[index];
      const int at = static_cast<int>(model_.nodes.size());
      model_.nodes.emplace_back();
      tinygltf::Node& node = model_.nodes.back();
      node.name = names.take(o.name);
      const aiMatrix4x4& m = o.matrix;
      if (moves_only(m)) {
        // Placed copies mostly move: three numbers instead of sixteen, the same matrix.
        node.translation = {m.a4, m.b4, m.c4};
      } else if (!exactly_identity(m)) {
        node.matrix = {m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2,
                       m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4};
      }
      const int mesh = mesh_of(o);
      model_.nodes[std::size_t(at)].mesh = mesh;
      node_index_[o.node] = at;
      const auto skin = mesh_skin_.find(mesh);
      if (skin != mesh_skin_.end()) {
        skinned_.emplace_back(at, skin->second);
      }
      if (parent >= 0) {
        model_.nodes[std::size_t(parent)].children.push_back(at);
      }
      // Last child first on the stack, so that the children come in their order.
      for (std::uint32_t k = o.child_count; k-- > 0;) {
        pending.emplace_back(tree_.child_links[o.first_child + k], at);
      }
    }
  }

  /// The glTF mesh of a file node's meshes, or -1; nodes with the same meshes share one.
  int mesh_of(const OxSgWriteTree::Node& o) {
    std::vector<std::uint32_t> key;
    for (std::uint32_t k = 0; k < o.mesh_count; ++k) {
      const std::uint32_t source = tree_.mesh_links[o.first_mesh + k];
      if (primitive_of(source) != nullptr) {
        key.push_back(source);
      }
    }
    if (key.empty()) {
      return -1;
    }
    if (key.size() == 1) {
      const auto known = single_.find(key[0]);
      if (known != single_.end()) {
        return known->second;
      }
    } else {
      const auto known = groups_.find(key);
      if (known != groups_.end()) {
        return known->second;
      }
    }
    tinygltf::Mesh mesh;
    std::vector<std::string> parts;
    const OxSgMeshObject* skinned = nullptr;
    for (const std::uint32_t source : key) {
      tinygltf::Primitive primitive = sources_[source].primitive;
      primitive.material = material_of(tree_.sources[source]);
      const OxSgMeshObject* skin = sources_[source].skinned;
      if (skin != nullptr && skinned != nullptr && skin != skinned) {
        // A glTF node has one skin: the mesh's first part keeps it, the others are drawn at rest.
        primitive.attributes.erase("JOINTS_0");
        primitive.attributes.erase("WEIGHTS_0");
        not_kept_.push_back("mesh " + quoted(skin->name_.c_str()) +
                            ": its skin (a node of the file draws it beside another skinned mesh)");
      } else if (skin != nullptr) {
        skinned = skin;
      }
      mesh.primitives.push_back(std::move(primitive));
      parts.push_back(mesh_name(source));
    }
    mesh.name = oxsg_utf8(group_name(parts));
    const int index = static_cast<int>(model_.meshes.size());
    model_.meshes.push_back(std::move(mesh));
    if (skinned != nullptr) {
      mesh_skin_.emplace(index, skinned);
    }
    if (key.size() == 1) {
      single_.emplace(key[0], index);
    } else {
      groups_.emplace(std::move(key), index);
    }
    return index;
  }

  std::string mesh_name(std::uint32_t source) const {
    const OxSgWriteTree::MeshSource& s = tree_.sources[source];
    return s.mesh != nullptr ? std::string(s.mesh->name_.c_str()) : std::string("box");
  }

  /// A mesh of several parts takes the name of its first; readers give the parts of a mesh
  /// named "x" the names "x-0", "x-1", ..., so such parts give their mesh back its name.
  static std::string group_name(const std::vector<std::string>& parts) {
    const std::string& first = parts[0];
    const std::size_t dash = first.rfind('-');
    if (parts.size() == 1 || dash == std::string::npos ||
        first.compare(dash, std::string::npos, "-0") != 0) {
      return first;
    }
    std::string base = first.substr(0, dash);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (parts[i] != base + "-" + std::to_string(i)) {
        return first;
      }
    }
    return base;
  }

  /// The source's primitive, its accessors written the first time; null for nothing to draw.
  const tinygltf::Primitive* primitive_of(std::uint32_t source) {
    SourcePrimitive& p = sources_[source];
    if (!p.written) {
      const OxSgWriteTree::MeshSource& s = tree_.sources[source];
      p.written = true;
      if (s.mesh != nullptr) {
        fill_mesh(p.primitive, *s.mesh);
        if (motion_ != nullptr && !p.primitive.attributes.empty() &&
            motion_->add_skin_attributes(p.primitive, *s.mesh)) {
          p.skinned = s.mesh;
        }
      } else {
        fill_box(p.primitive, s.box);
      }
    }
    return p.primitive.attributes.empty() ? nullptr : &p.primitive;
  }

  /// Appends bytes to the buffer in a view of their own, at an offset that is a multiple of 4.
  int add_view(const void* data, std::size_t size, int target, int stride = 0) {
    std::vector<unsigned char>& buffer = bin();
    buffer.resize((buffer.size() + 3) / 4 * 4, 0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = buffer.size();
    view.byteLength = size;
    view.byteStride = static_cast<std::size_t>(stride);
    view.target = target;
    const auto* bytes = static_cast<const unsigned char*>(data);
    buffer.insert(buffer.end(), bytes, bytes + size);
    model_.bufferViews.push_back(std::move(view));
    return static_cast<int>(model_.bufferViews.size() - 1);
  }

  int add_accessor(int view, int component, int type, std::size_t count,
                   std::vector<double> min = {}, std::vector<double> max = {}) {
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.componentType = component;
    accessor.type = type;
    accessor.count = count;
    accessor.minValues = std::move(min);
    accessor.maxValues = std::move(max);
    model_.accessors.push_back(std::move(accessor));
    return static_cast<int>(model_.accessors.size() - 1);
  }

  /// Three floats per vertex, with the bounds that POSITION needs.
  int add_vec3(const float* values, std::size_t count, bool bounds) {
    const int view = add_view(values, count * 3 * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
    if (!bounds) {
      return add_accessor(view, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count);
    }
    std::vector<double> lo(values, values + 3);
    std::vector<double> hi(values, values + 3);
    for (std::size_t v = 1; v < count; ++v) {
      for (int k = 0; k < 3; ++k) {
        lo[std::size_t(k)] = std::min(lo[std::size_t(k)], double(values[v * 3 + std::size_t(k)]));
        hi[std::size_t(k)] = std::max(hi[std::size_t(k)], double(values[v * 3 + std::size_t(k)]));
      }
    }
    return add_accessor(view, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count,
                        std::move(lo), std::move(hi));
  }

  /// Indices in the smallest type that holds the vertex count.
  int add_indices(const std::uint32_t* indices, std::size_t count, std::size_t vertices) {
    if (vertices <= 0xffffu) {
      std::vector<std::uint16_t> narrow(indices, indices + count);
      const int view = add_view(narrow.data(), count * 2, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
      return add_accessor(view, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                          count);
    }
    const int view = add_view(indices, count * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    return add_accessor(view, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, count);
  }

  void fill_mesh(tinygltf::Primitive& out, const OxSgMeshObject& mesh) {
    const std::size_t vertices = mesh.vertex_count();
    if (vertices == 0) {
      return;
    }
    const std::string who = "mesh " + quoted(mesh.name_.c_str());
    out.attributes["POSITION"] = add_vec3(mesh.positions_.data(), vertices, true);
    if (mesh.normals_.size() == mesh.positions_.size()) {
      std::vector<float> normals(mesh.normals_.size());
      bool usable = true;
      for (std::size_t v = 0; v < vertices && usable; ++v) {
        usable = oxsg_unit_normal(&mesh.normals_[v * 3], &normals[v * 3]);
      }
      // Normals are shading hints that readers compute where a mesh has none: a mesh with a
      // normal that gives no direction is written without them.
      if (usable) {
        out.attributes["NORMAL"] = add_vec3(normals.data(), vertices, false);
      }
    }
    if (mesh.texcoords_.size() == vertices * 2) {
      // glTF counts v down from the image's top row.
      std::vector<float> uv(mesh.texcoords_);
      for (std::size_t v = 0; v < vertices; ++v) {
        uv[v * 2 + 1] = 1.0f - uv[v * 2 + 1];
      }
      const int view = add_view(uv.data(), uv.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
      out.attributes["TEXCOORD_0"] =
          add_accessor(view, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, vertices);
    }
    if (mesh.colors_.size() == vertices * 4) {
      std::vector<float> colors(mesh.colors_);
      for (float& c : colors) {
        c = std::isfinite(c) ? std::min(1.0f, std::max(0.0f, c)) : 0.0f;
      }
      const int view =
          add_view(colors.data(), colors.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
      out.attributes["COLOR_0"] =
          add_accessor(view, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, vertices);
    }
    if (mesh.triangle_count() > 0) {
      out.mode = TINYGLTF_MODE_TRIANGLES;
      out.indices = add_indices(mesh.indices_.data(), mesh.indices_.size(), vertices);
      left_out(who, mesh.line_count(), "line segments", mesh.point_count(), "points");
    } else if (mesh.line_count() > 0) {
      out.mode = TINYGLTF_MODE_LINE;
      out.indices = add_indices(mesh.line_indices_.data(), mesh.line_indices_.size(), vertices);
      left_out(who, mesh.point_count(), "points", 0, "");
    } else {
      // Points: those the mesh names, or every vertex of a mesh that names none.
      out.mode = TINYGLTF_MODE_POINTS;
      if (!mesh.point_indices_.empty()) {
        out.indices = add_indices(mesh.point_indices_.data(), mesh.point_indices_.size(), vertices);
      }
    }
  }

  /// A mesh object of several kinds keeps one kind: the others are said.
  void left_out(const std::string& who, std::size_t first, const char* first_kind,
                std::size_t second, const char* second_kind) {
    std::string what;
    if (first > 0) {
      what = std::to_string(first) + " " + first_kind;
    }
    if (second > 0) {
      what += (what.empty() ? "" : " and ") + std::to_string(second) + " " + second_kind;
    }
    if (!what.empty()) {
      not_kept_.push_back(who + ": " + what +
                          " not written (a glTF mesh part holds one kind of primitive)");
    }
  }

  /// A closed box of eight corners and twelve triangles facing outwards.
  void fill_box(tinygltf::Primitive& out, const Ox3dBBox& box) {
    aiMesh mesh;
    oxsg_fill_box(mesh, box);
    float corners[8 * 3];
    for (unsigned int c = 0; c < 8; ++c) {
      corners[c * 3 + 0] = mesh.mVertices[c].x;
      corners[c * 3 + 1] = mesh.mVertices[c].y;
      corners[c * 3 + 2] = mesh.mVertices[c].z;
    }
    std::uint32_t indices[12 * 3];
    for (unsigned int f = 0; f < 12; ++f) {
      std::copy(mesh.mFaces[f].mIndices, mesh.mFaces[f].mIndices + 3, indices + std::size_t(f) * 3);
    }
    out.attributes["POSITION"] = add_vec3(corners, 8, true);
    out.mode = TINYGLTF_MODE_TRIANGLES;
    out.indices = add_indices(indices, 36, 8);
  }

  /// The glTF material of a mesh source, made the first time it is met.
  int material_of(const OxSgWriteTree::MeshSource& source) {
    const unsigned int slot = slots_.slot_of(source);
    const OxGcRGBAMaterial* material = slots_.material(slot);
    const OxSgSurface* surface = source.mesh != nullptr && source.mesh->surface_ != nullptr
                                     ? source.mesh->surface_.get()
                                     : nullptr;
    const OxSgTextureSource* texture = surface != nullptr ? surface->texture_.get() : nullptr;
    const bool mapped = source.mesh != nullptr && !source.mesh->texcoords_.empty();
    if (texture != nullptr && !mapped) {
      // A texture needs coordinates to be drawn with: the mesh is written without it.
      not_kept_.push_back("mesh " + quoted(source.mesh->name_.c_str()) + ": texture of material " +
                          quoted(material->get_name().c_str()) +
                          " not written: the mesh has no texture coordinates");
      texture = nullptr;
    }
    if (surface != nullptr && surface->texture_ == nullptr &&
        !surface->texture_reference_.empty() && missing_.insert(surface).second) {
      not_kept_.push_back("material " + quoted(material->get_name().c_str()) + ": texture " +
                          quoted(surface->texture_reference_) +
                          " not written: the load did not find it");
    }
    const bool two_sided = surface != nullptr && surface->two_sided_;
    const OxSgSurface* own = surface != nullptr && has_own_material(*surface) ? surface : nullptr;
    const MaterialKey key(material, texture, two_sided, own);
    const auto known = materials_.find(key);
    if (known != materials_.end()) {
      return known->second;
    }
    const int index = static_cast<int>(model_.materials.size());
    model_.materials.push_back(make_material(*material, slot, texture, two_sided));
    if (own != nullptr) {
      add_surface(model_.materials.back(), *own, mapped, source);
    }
    materials_.emplace(key, index);
    return index;
  }

  /// A physically based surface's metalness and roughness, and the surface's maps, which need
  /// the mesh's texture coordinates (the first set, the only one a mesh keeps).
  void add_surface(tinygltf::Material& out, const OxSgSurface& surface, bool mapped,
                   const OxSgWriteTree::MeshSource& source) {
    if (surface.physically_based_) {
      out.pbrMetallicRoughness.metallicFactor = unit(surface.metallic_);
      out.pbrMetallicRoughness.roughnessFactor = unit(surface.roughness_);
    }
    const auto map = [&](const OxSgSurfaceMap& m, const char* what) {
      if (m.reference_.empty()) {
        return -1;
      }
      const std::string who = "material " + quoted(out.name.c_str()) + ": " + what + " " +
                              quoted(m.reference_.c_str()) + " not written: ";
      if (m.texture_ == nullptr) {
        not_kept_.push_back(who + "the load did not find it");
        return -1;
      }
      if (!mapped) {
        not_kept_.push_back(who + "mesh " + quoted(source.mesh->name_.c_str()) +
                            " has no texture coordinates");
        return -1;
      }
      if (m.texcoord_set_ != 0) {
        not_kept_.push_back(who + "it reads texture coordinate set " +
                            std::to_string(m.texcoord_set_) + ", which meshes do not keep");
        return -1;
      }
      return texture_of(*m.texture_);
    };
    const int normal = map(surface.normal_map_, "normal map");
    if (normal >= 0) {
      out.normalTexture.index = normal;
      out.normalTexture.scale = std::isfinite(surface.normal_scale_) ? surface.normal_scale_ : 1.0;
    }
    if (!surface.physically_based_) {
      return; // a Phong surface's other maps are not drawn, and glTF's mean other things
    }
    const int occlusion = map(surface.occlusion_map_, "occlusion map");
    if (occlusion >= 0) {
      out.occlusionTexture.index = occlusion;
      out.occlusionTexture.strength = unit(surface.occlusion_strength_);
    }
    out.pbrMetallicRoughness.metallicRoughnessTexture.index =
        map(surface.metallic_roughness_map_, "metallic-roughness map");
    out.emissiveTexture.index = map(surface.emissive_map_, "emissive map");
  }

  tinygltf::Material make_material(const OxGcRGBAMaterial& m, unsigned int slot,
                                   const OxSgTextureSource* texture, bool two_sided) {
    const auto finite = [&](double value, const char* what) {
      if (!std::isfinite(float(value))) {
        throw failure(label_, "material slot " + std::to_string(slot) + " " +
                                  quoted(m.get_name().c_str()) + ": " + what + " is not finite");
      }
      return unit(value);
    };
    const auto rgb = [&](const OxGcRGBAColor& c, const char* what) {
      return std::vector<double>{finite(c.get_red(), what), finite(c.get_green(), what),
                                 finite(c.get_blue(), what)};
    };
    finite(m.get_diffuse().get_alpha(), "diffuse color");
    const std::vector<double> diffuse = rgb(m.get_diffuse(), "diffuse color");
    const std::vector<double> specular = rgb(m.get_specular(), "specular color");
    rgb(m.get_ambient(), "ambient color");
    const std::vector<double> emissive = rgb(m.get_emissive(), "emissive color");
    if (!std::isfinite(float(m.get_shininess()))) {
      finite(m.get_shininess(), "shininess");
    }
    const double opacity = finite(1.0 - m.get_transparency(), "transparency");
    const double glossiness = unit(m.get_shininess() / 1000.0);

    tinygltf::Material out;
    out.name = oxsg_utf8(m.get_name().c_str());
    std::vector<double> base = diffuse;
    base.push_back(opacity);
    out.pbrMetallicRoughness.baseColorFactor = base;
    out.pbrMetallicRoughness.metallicFactor = 0.0;
    if (emissive != std::vector<double>{0, 0, 0}) {
      out.emissiveFactor = emissive;
    }
    out.doubleSided = two_sided;
    if (opacity < 1.0) {
      out.alphaMode = "BLEND";
    }
    const int image_texture = texture != nullptr ? texture_of(*texture) : -1;
    if (image_texture >= 0) {
      out.pbrMetallicRoughness.baseColorTexture.index = image_texture;
    }
    // Specular color and shininess, which the metallic-roughness model has no place for, in the
    // extension that readers map back to them.
    std::map<std::string, tinygltf::Value> sg;
    std::vector<tinygltf::Value> diffuse_factor;
    diffuse_factor.reserve(base.size());
    for (const double d : base) {
      diffuse_factor.emplace_back(d);
    }
    std::vector<tinygltf::Value> specular_factor;
    specular_factor.reserve(specular.size());
    for (const double s : specular) {
      specular_factor.emplace_back(s);
    }
    sg["diffuseFactor"] = tinygltf::Value(diffuse_factor);
    sg["specularFactor"] = tinygltf::Value(specular_factor);
    sg["glossinessFactor"] = tinygltf::Value(glossiness);
    if (image_texture >= 0) {
      std::map<std::string, tinygltf::Value> info;
      info["index"] = tinygltf::Value(image_texture);
      sg["diffuseTexture"] = tinygltf::Value(info);
    }
    out.extensions["KHR_materials_pbrSpecularGlossiness"] = tinygltf::Value(sg);
    uses_specular_ = true;
    return out;
  }

  /// The texture of an image, made the first time it is met; -1 where the image cannot be
  /// written (said in the list of what was not kept).
  int texture_of(const OxSgTextureSource& source) {
    const auto known = textures_.find(&source);
    if (known != textures_.end()) {
      return known->second;
    }
    tinygltf::Image out;
    bool made = false;
    if (binary_) {
      OxSgWriteImage image;
      std::string why;
      made = oxsg_write_image(source, static_cast<unsigned int>(model_.images.size()), image, why);
      if (made) {
        out.bufferView = add_view(image.bytes.data(), image.bytes.size(), 0);
        out.mimeType = image.mime_type();
      } else {
        not_kept_.push_back("texture " + oxsg_texture_who(source) + " not written: it " + why);
      }
    } else {
      out.uri = beside_.name_of(source, not_kept_);
      made = !out.uri.empty();
    }
    int index = -1;
    if (made) {
      model_.images.push_back(std::move(out));
      tinygltf::Texture texture;
      texture.source = static_cast<int>(model_.images.size() - 1);
      model_.textures.push_back(texture);
      index = static_cast<int>(model_.textures.size() - 1);
    }
    textures_.emplace(&source, index);
    return index;
  }

  std::string sibling(const std::string& name) const {
    return (std::filesystem::path(path_).parent_path() / name).string();
  }

  bool put(const std::string& file, const void* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return !out.fail();
  }

  void write() {
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(nullptr, nullptr); // images are bytes or names already
    const std::string temporary = files_.stage(path_);
    if (temporary.empty()) {
      throw failure(label_, files_.error());
    }
    if (binary_) {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      writer.WriteGltfSceneToStream(&model_, out, false, true);
      out.close();
      if (out.fail()) {
        throw failure(label_, "cannot be written: write error");
      }
      return;
    }
    // The buffer goes to its own file, which the JSON names: tinygltf's stream writer would
    // embed it, so the model is serialised without it and the entry added to the text.
    std::vector<unsigned char> data;
    if (!model_.buffers.empty()) {
      data.swap(bin());
      model_.buffers.clear();
    }
    std::ostringstream json;
    writer.WriteGltfSceneToStream(&model_, json, true, false);
    std::string text = json.str();
    if (!data.empty()) {
      const std::string name = stem_ + ".bin";
      const std::string bin_file = sibling(name);
      const std::string staged = files_.stage(bin_file);
      if (staged.empty() || !put(staged, data.data(), data.size())) {
        throw failure(label_, "cannot write " + bin_file + ": " +
                                  (files_.error().empty() ? "write error" : files_.error()));
      }
      const std::string entry =
          "\n  \"buffers\": [\n    {\n      \"byteLength\": " + std::to_string(data.size()) +
          ",\n      \"uri\": " + json_string(name) + "\n    }\n  ],";
      const std::size_t brace = text.find('{');
      if (brace == std::string::npos) {
        throw failure(label_, "the glTF serialiser wrote no object");
      }
      text.insert(brace + 1, entry);
    }
    if (!put(temporary, text.data(), text.size())) {
      throw failure(label_, "cannot be written: write error");
    }
    beside_.write(files_, label_);
  }

  const OxSgWriteTree& tree_;
  const OxSgWriteOptions& options_;
  const bool binary_;
  const std::string& path_;
  OxSgStagedFiles& files_;
  const std::string& label_;
  std::vector<std::string>& not_kept_;
  OxSgSlotMaterials slots_;
  OxSgTextureFiles beside_; // the images of a glTF JSON file
  std::string stem_;

  tinygltf::Model model_;
  std::vector<SourcePrimitive> sources_;
  std::unordered_map<std::uint32_t, int> single_; // a mesh of one source, by the source
  std::map<std::vector<std::uint32_t>, int> groups_;
  std::map<MaterialKey, int> materials_;
  std::unordered_map<const OxSgTextureSource*, int> textures_;
  std::unordered_set<const OxSgSurface*> missing_; // surfaces whose missing texture was said
  bool uses_specular_ = false;
  // The source scene's movement, where the options name a source.
  std::unique_ptr<OxSgGltfMotion> motion_;
  std::unordered_set<const OxSgNode*> written_;                // the written tree's nodes
  std::unordered_map<const OxSgNode*, int> node_index_;        // each written node's glTF node
  std::unordered_map<int, const OxSgMeshObject*> mesh_skin_;   // glTF meshes with a skin
  std::vector<std::pair<int, const OxSgMeshObject*>> skinned_; // nodes that draw them
};

} // namespace

void oxsg_write_gltf(const OxSgWriteTree& tree, const OxSgWriteOptions& options, bool binary,
                     const std::string& path, OxSgStagedFiles& files, const std::string& label,
                     std::vector<std::string>& not_kept) {
  GltfBuilder(tree, options, binary, path, files, label, not_kept).run();
}
