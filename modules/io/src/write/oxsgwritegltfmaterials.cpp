// The writer's glTF materials, textures and images.
#include "oxsgwritegltfmaterials.h"

#include "oxsgwritecontent.h"
#include "oxsgwritegltfmeshes.h"

#include "oxsgmeshobject_i.h"

#include "oxgc.h"

#include <algorithm>
#include <cmath>

namespace {

// Puts a name between quotation marks for the messages. Quotation marks inside the name are not
// escaped, so the result is for reading, not parsing.
std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Clamps a value to 0..1. The argument order matters for NaN: std::max(0.0, NaN) answers its first
// argument, so NaN becomes 0, while 1.7 becomes 1.
double unit(double value) {
  return std::min(1.0, std::max(0.0, value));
}

/// Whether a surface holds more than a Phong material's texture: physically based factors or maps.
bool has_own_material(const OxSgSurface& surface) {
  // The references are tested, not the loaded textures, so a map that the load did not find still
  // reaches add_surface, which reports it.
  return surface.physically_based_ || !surface.normal_map_.reference_.empty() ||
         !surface.occlusion_map_.reference_.empty() ||
         !surface.metallic_roughness_map_.reference_.empty() ||
         !surface.emissive_map_.reference_.empty();
}

} // namespace

// Keeps references to the model, the label and the list, so all three must outlive this object.
// Each call of material_of may add a material, a texture and an image to the model. For a JSON
// file the images are only named on the way, and write_images writes them afterwards, once every
// material has been asked for.
OxSgGltfMaterials::OxSgGltfMaterials(tinygltf::Model& model, const OxSgWriteOptions& options,
                                     bool binary, const std::string& path, const std::string& label,
                                     std::vector<std::string>& not_kept)
    : model_(model)
    , binary_(binary)
    , label_(label)
    , not_kept_(not_kept)
    , slots_(options.materials)
    , beside_(path) {}

// Resolves the source's slot to a material, works out which texture and surface apply, and answers
// a known glTF material for that combination or makes one. A source without a mesh object, or
// whose object has no surface, gets its slot's material alone, single-sided.
int OxSgGltfMaterials::material_of(const OxSgWriteTree::MeshSource& source) {
  const unsigned int slot = slots_.slot_of(source);
  const OxGcRGBAMaterial* material = slots_.material(slot);
  const OxSgSurface* surface = source.mesh != nullptr && source.mesh->surface_ != nullptr
                                   ? source.mesh->surface_.get()
                                   : nullptr;
  const OxSgTextureSource* texture = surface != nullptr ? surface->texture_.get() : nullptr;
  const bool mapped = source.mesh != nullptr && !source.mesh->texcoords_.empty();
  // A texture comes only from the surface of a mesh object, so source.mesh is not null inside this
  // branch.
  if (texture != nullptr && !mapped) {
    // A texture needs coordinates to be drawn with: the mesh is written without it.
    not_kept_.push_back("mesh " + quoted(source.mesh->name_.c_str()) + ": texture of material " +
                        quoted(material->get_name().c_str()) +
                        " not written: the mesh has no texture coordinates");
    texture = nullptr;
  }
  // The insertion comes last in the condition, so a surface enters missing_ only when its texture
  // really is missing, and its line is added once however many meshes share the surface.
  if (surface != nullptr && surface->texture_ == nullptr && !surface->texture_reference_.empty() &&
      missing_.insert(surface).second) {
    not_kept_.push_back("material " + quoted(material->get_name().c_str()) + ": texture " +
                        quoted(surface->texture_reference_) +
                        " not written: the load did not find it");
  }
  const bool two_sided = surface != nullptr && surface->two_sided_;
  // A plain surface leaves this null, so two plain surfaces with the same material, texture and
  // sidedness share one glTF material. A surface with factors or maps of its own is part of the
  // key and keeps its own.
  const OxSgSurface* own = surface != nullptr && has_own_material(*surface) ? surface : nullptr;
  // The key takes the texture as the check above left it: where a surface has a texture, a mesh
  // without coordinates does not share a glTF material with a mesh that has them.
  const Key key(material, texture, two_sided, own);
  const auto known = materials_.find(key);
  if (known != materials_.end()) {
    return known->second;
  }
  // Taken before the material is made. Making one adds textures and images but no other material,
  // so the index still holds when it is pushed.
  const int index = static_cast<int>(model_.materials.size());
  model_.materials.push_back(make_material(*material, slot, texture, two_sided));
  if (own != nullptr) {
    // Works on the material in place. The reference from back() stays valid because add_surface
    // adds nothing to model_.materials.
    add_surface(model_.materials.back(), *own, mapped, source);
  }
  materials_.emplace(key, index);
  return index;
}

/// A physically based surface's metalness and roughness, and the surface's maps, which need the
/// mesh's texture coordinates (the first set, the only one a mesh keeps).
void OxSgGltfMaterials::add_surface(tinygltf::Material& out, const OxSgSurface& surface,
                                    bool mapped, const OxSgWriteTree::MeshSource& source) {
  if (surface.physically_based_) {
    // Replaces the metalness of 0 that make_material writes for every material.
    out.pbrMetallicRoughness.metallicFactor = unit(surface.metallic_);
    out.pbrMetallicRoughness.roughnessFactor = unit(surface.roughness_);
  }
  // Answers the texture index of a map, or -1 for none, which is also how tinygltf marks an absent
  // texture. The checks run in order and stop at the first that fails, so a map that cannot be
  // written gets one reason; a map without a reference gets no message.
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
  // Handled before the physically based check below, so a Phong surface keeps its normal map too.
  const int normal = map(surface.normal_map_, "normal map");
  if (normal >= 0) {
    out.normalTexture.index = normal;
    // The scale is not clamped, since glTF sets no range for it; only a value that is not finite
    // falls back to 1, glTF's default.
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

// Turns a material's Phong values into a metallic-roughness material and repeats them in the
// specular-glossiness extension. All colors are checked before anything is added to the model, so
// a throw leaves no half-made texture or image behind.
tinygltf::Material OxSgGltfMaterials::make_material(const OxGcRGBAMaterial& m, unsigned int slot,
                                                    const OxSgTextureSource* texture,
                                                    bool two_sided) {
  // Checks a value and answers it clamped to 0..1. It is judged as a float, so a double beyond
  // float's range, such as 1e39, is refused like an infinity.
  const auto finite = [&](double value, const char* what) {
    if (!std::isfinite(float(value))) {
      throw OxSgWriteError(label_ + ": material slot " + std::to_string(slot) + " " +
                           quoted(m.get_name().c_str()) + ": " + what + " is not finite");
    }
    return unit(value);
  };
  const auto rgb = [&](const OxGcRGBAColor& c, const char* what) {
    return std::vector<double>{finite(c.get_red(), what), finite(c.get_green(), what),
                               finite(c.get_blue(), what)};
  };
  // Called for its check alone: the opacity written below comes from the transparency, not from
  // this alpha.
  finite(m.get_diffuse().get_alpha(), "diffuse color");
  const std::vector<double> diffuse = rgb(m.get_diffuse(), "diffuse color");
  const std::vector<double> specular = rgb(m.get_specular(), "specular color");
  // Also only a check, as the ambient color is not written.
  rgb(m.get_ambient(), "ambient color");
  const std::vector<double> emissive = rgb(m.get_emissive(), "emissive color");
  // The shininess goes through finite only when it is bad, to throw with the same wording; its
  // clamped result would be of no use, since shininess runs well above 1.
  if (!std::isfinite(float(m.get_shininess()))) {
    finite(m.get_shininess(), "shininess");
  }
  const double opacity = finite(1.0 - m.get_transparency(), "transparency");
  // Shininess 0..1000 maps to glossiness 0..1: 200 gives 0.2, and anything above 1000 gives 1.
  const double glossiness = unit(m.get_shininess() / 1000.0);

  tinygltf::Material out;
  out.name = oxsg_utf8(m.get_name().c_str());
  std::vector<double> base = diffuse;
  base.push_back(opacity);
  out.pbrMetallicRoughness.baseColorFactor = base;
  // Written out because glTF's default metalness is 1, which would turn a Phong material into
  // metal.
  out.pbrMetallicRoughness.metallicFactor = 0.0;
  if (emissive != std::vector<double>{0, 0, 0}) {
    out.emissiveFactor = emissive;
  }
  out.doubleSided = two_sided;
  // Without this mode glTF treats the material as opaque and ignores the alpha in the base color.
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
  // The same four numbers as the base color, so a reader of either model finds the same color and
  // opacity.
  sg["diffuseFactor"] = tinygltf::Value(diffuse_factor);
  sg["specularFactor"] = tinygltf::Value(specular_factor);
  sg["glossinessFactor"] = tinygltf::Value(glossiness);
  if (image_texture >= 0) {
    std::map<std::string, tinygltf::Value> info;
    info["index"] = tinygltf::Value(image_texture);
    sg["diffuseTexture"] = tinygltf::Value(info);
  }
  out.extensions["KHR_materials_pbrSpecularGlossiness"] = tinygltf::Value(sg);
  // A file must list the extensions it uses, and uses_specular tells the caller that this one is
  // needed.
  uses_specular_ = true;
  return out;
}

/// The texture of an image, made the first time it is met; -1 where the image cannot be written
/// (said in the list of what was not kept).
int OxSgGltfMaterials::texture_of(const OxSgTextureSource& source) {
  // Failures are remembered as well, as -1, so an image that cannot be written is tried and
  // reported once.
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
      // The bytes go into buffer 0, which must exist by now. Target 0 leaves the view without a
      // vertex or index purpose, as image data needs.
      out.bufferView = oxsg_gltf_add_view(model_, image.bytes.data(), image.bytes.size(), 0);
      out.mimeType = image.mime_type();
    } else {
      not_kept_.push_back("texture " + oxsg_texture_who(source) + " not written: it " + why);
    }
  } else {
    // Only the name is settled here; an empty one means that the image cannot be written.
    out.uri = beside_.name_of(source, not_kept_);
    made = !out.uri.empty();
  }
  int index = -1;
  if (made) {
    model_.images.push_back(std::move(out));
    tinygltf::Texture texture;
    texture.source = static_cast<int>(model_.images.size() - 1);
    model_.textures.push_back(texture);
    // Materials refer to the texture, not to the image, so the texture's index is the one
    // answered.
    index = static_cast<int>(model_.textures.size() - 1);
  }
  textures_.emplace(&source, index);
  return index;
}
