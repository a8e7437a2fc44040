// The mapping of a file's materials: the platform's material, the surface that drawing needs,
// and the search for each texture, embedded in the file or on disk beside it.
#include "oxsgimportparts.h"

#include <assimp/GltfMaterial.h>
#include <assimp/material.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <system_error>

namespace oxsg_import {

namespace {

namespace fs = std::filesystem;

OxGcRGBAColor color_of(const aiMaterial& material, const char* key, unsigned int type,
                       unsigned int index, const OxGcRGBAColor& fallback) {
  aiColor4D c;
  if (material.Get(key, type, index, c) != aiReturn_SUCCESS) {
    return fallback;
  }
  return OxGcRGBAColor(c.r, c.g, c.b, c.a, "");
}

double scalar_of(const aiMaterial& material, const char* key, unsigned int type, unsigned int index,
                 double fallback) {
  ai_real value = 0;
  if (material.Get(key, type, index, value) != aiReturn_SUCCESS || !std::isfinite(value)) {
    return fallback;
  }
  return value;
}

std::string name_of(const aiMaterial& material) {
  aiString name;
  if (material.Get(AI_MATKEY_NAME, name) != aiReturn_SUCCESS) {
    name.Clear();
  }
  return name.C_Str();
}

/// The material's diffuse texture as the file writes it; files of physically based materials
/// may name only a base-color texture.
std::string diffuse_reference(const aiMaterial& material) {
  aiString texture;
  if (material.GetTexture(aiTextureType_DIFFUSE, 0, &texture) == aiReturn_SUCCESS &&
      texture.length > 0) {
    return texture.C_Str();
  }
  if (material.GetTexture(aiTextureType_BASE_COLOR, 0, &texture) == aiReturn_SUCCESS) {
    return texture.C_Str();
  }
  return "";
}

/// The first texture of that type, with the set of texture coordinates it reads; false when the
/// material has none.
bool texture_of(const aiMaterial& material, aiTextureType type, std::string& reference,
                unsigned int& texcoord_set) {
  aiString texture;
  if (material.GetTexture(type, 0, &texture) != aiReturn_SUCCESS || texture.length == 0) {
    return false;
  }
  reference = texture.C_Str();
  int set = 0;
  texcoord_set = material.Get(AI_MATKEY_UVWSRC(type, 0), set) == aiReturn_SUCCESS && set > 0
                     ? static_cast<unsigned int>(set)
                     : 0u;
  return true;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

/// The last part of a path written with either separator.
std::string file_name_part(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

/// The entry of `folder` named `name` up to case; empty when there is none.
fs::path entry_ignoring_case(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  fs::path exact = folder / name;
  if (fs::exists(exact, ec)) {
    return exact;
  }
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (same_ignoring_case(it->path().filename().string(), name)) {
      return folder / it->path().filename();
    }
  }
  return fs::path();
}

/// The file `relative` below `base` where every part may differ in case; empty when none fits.
fs::path file_ignoring_case(fs::path base, const fs::path& relative) {
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") {
      continue;
    }
    if (name == "..") {
      base /= "..";
      continue;
    }
    base = entry_ignoring_case(base, name);
    if (base.empty()) {
      return base;
    }
  }
  return is_file(base) ? base : fs::path();
}

/// The digits of "*N"; false for anything else.
bool embedded_number(const std::string& reference, unsigned long& number) {
  if (reference.size() < 2 || reference[0] != '*' || reference.size() > 11) {
    return false;
  }
  number = 0;
  for (std::size_t i = 1; i < reference.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(reference[i]))) {
      return false;
    }
    number = number * 10 + static_cast<unsigned long>(reference[i] - '0');
  }
  return true;
}

/// Raw texels beyond this many are not kept: no texture of a real file comes near, and the copy
/// of a damaged header's size must not exhaust memory.
constexpr std::size_t kMaxRawTexels = std::size_t(1) << 26;

} // namespace

OxGcRGBAMaterial material_of(const aiMaterial& material, unsigned int index) {
  aiString texture;
  if (material.GetTexture(aiTextureType_DIFFUSE, 0, &texture) != aiReturn_SUCCESS) {
    texture.Clear();
  }
  const double opacity = scalar_of(material, AI_MATKEY_OPACITY, 1.0);
  return OxGcRGBAMaterial(
      OxString(name_of(material).c_str()),
      color_of(material, AI_MATKEY_COLOR_DIFFUSE, OxGcRGBAColor(0.8, 0.8, 0.8, 1.0, "")),
      color_of(material, AI_MATKEY_COLOR_SPECULAR, OxGcRGBAColor(0.0, 0.0, 0.0, 1.0, "")),
      color_of(material, AI_MATKEY_COLOR_AMBIENT, OxGcRGBAColor(0.2, 0.2, 0.2, 1.0, "")),
      color_of(material, AI_MATKEY_COLOR_EMISSIVE, OxGcRGBAColor(0.0, 0.0, 0.0, 1.0, "")),
      scalar_of(material, AI_MATKEY_SHININESS, 0.0), 1.0 - opacity, OxString(texture.C_Str()),
      OxGcMaterial::TEXTURE_MODULATE, OxString(""), 1.0, 1.0, 0.0, OxString(""),
      scalar_of(material, AI_MATKEY_REFLECTIVITY, 0.0), 0, index);
}

SurfaceMaker::SurfaceMaker(const aiScene& scene, const std::string& folder)
    : scene_(scene)
    , folder_(folder) {
  if (scene.mTextures != nullptr) {
    embedded_.resize(scene.mNumTextures);
  }
}

std::shared_ptr<const OxSgSurface> SurfaceMaker::make(const aiMaterial& material,
                                                      unsigned int index,
                                                      std::vector<std::string>& warnings) {
  auto surface = std::make_shared<OxSgSurface>();
  surface->opacity_ = std::min(1.0, std::max(0.0, scalar_of(material, AI_MATKEY_OPACITY, 1.0)));
  int two_sided = 0;
  surface->two_sided_ =
      material.Get(AI_MATKEY_TWOSIDED, two_sided) == aiReturn_SUCCESS && two_sided != 0;
  // assimp's readers of physically based formats (glTF) give metallic and roughness factors.
  ai_real factor = 0;
  const bool metallic = material.Get(AI_MATKEY_METALLIC_FACTOR, factor) == aiReturn_SUCCESS;
  const bool roughness = material.Get(AI_MATKEY_ROUGHNESS_FACTOR, factor) == aiReturn_SUCCESS;
  if (metallic || roughness) {
    surface->physically_based_ = true;
    surface->metallic_ =
        std::min(1.0, std::max(0.0, scalar_of(material, AI_MATKEY_METALLIC_FACTOR, 0.0)));
    surface->roughness_ =
        std::min(1.0, std::max(0.0, scalar_of(material, AI_MATKEY_ROUGHNESS_FACTOR, 1.0)));
  }
  const auto who = [&] {
    std::string text = "material " + std::to_string(index);
    const std::string name = name_of(material);
    return name.empty() ? text : text + " " + in_quotes(name);
  };
  surface->texture_reference_ = diffuse_reference(material);
  if (!surface->texture_reference_.empty()) {
    std::string why;
    surface->texture_ = resolve(surface->texture_reference_, why);
    if (surface->texture_ == nullptr) {
      warnings.push_back(who() + ": texture " + in_quotes(surface->texture_reference_) + " " + why);
    }
  }

  // The maps, each from the first of its texture types that the material has. assimp's glTF
  // reader gives the normal map as NORMALS (with its scale), the occlusion map as LIGHTMAP (with
  // its strength), the metallic-roughness map as UNKNOWN (and again as METALNESS and
  // DIFFUSE_ROUGHNESS) and the emissive map as EMISSIVE; its FBX reader gives the maps of
  // physically based materials as NORMAL_CAMERA, AMBIENT_OCCLUSION and EMISSION_COLOR. Other
  // readers' light maps and emissive maps mean baked light of another kind, so those two count on
  // physically based surfaces only; a normal map counts on any.
  const auto map = [&](OxSgSurfaceMap& out, std::initializer_list<aiTextureType> types,
                       const char* what) {
    for (const aiTextureType type : types) {
      if (!texture_of(material, type, out.reference_, out.texcoord_set_)) {
        continue;
      }
      std::string why;
      out.texture_ = resolve(out.reference_, why);
      if (out.texture_ == nullptr) {
        warnings.push_back(who() + ": " + what + " " + in_quotes(out.reference_) + " " + why);
      } else if (out.texcoord_set_ != 0) {
        warnings.push_back(who() + ": " + what + " " + in_quotes(out.reference_) +
                           " reads texture coordinate set " + std::to_string(out.texcoord_set_) +
                           "; meshes keep only their first set, so it is not drawn");
      }
      return type;
    }
    return aiTextureType_NONE;
  };
  const aiTextureType normal =
      map(surface->normal_map_, {aiTextureType_NORMALS, aiTextureType_NORMAL_CAMERA}, "normal map");
  if (normal != aiTextureType_NONE) {
    surface->normal_scale_ = scalar_of(material, AI_MATKEY_GLTF_TEXTURE_SCALE(normal, 0), 1.0);
  }
  if (surface->physically_based_) {
    const aiTextureType occlusion =
        map(surface->occlusion_map_, {aiTextureType_AMBIENT_OCCLUSION, aiTextureType_LIGHTMAP},
            "occlusion map");
    if (occlusion != aiTextureType_NONE) {
      surface->occlusion_strength_ = std::min(
          1.0,
          std::max(0.0, scalar_of(material, AI_MATKEY_GLTF_TEXTURE_STRENGTH(occlusion, 0), 1.0)));
    }
    map(surface->metallic_roughness_map_, {aiTextureType_UNKNOWN}, "metallic-roughness map");
    map(surface->emissive_map_, {aiTextureType_EMISSIVE, aiTextureType_EMISSION_COLOR},
        "emissive map");
  }
  return surface;
}

std::shared_ptr<const OxSgTextureSource> SurfaceMaker::resolve(const std::string& reference,
                                                               std::string& why) {
  unsigned long number = 0;
  if (embedded_number(reference, number)) {
    if (number >= embedded_.size() || scene_.mTextures[number] == nullptr) {
      why = "names embedded image " + std::to_string(number) + " of " +
            std::to_string(embedded_.size());
      return nullptr;
    }
    return embedded(static_cast<unsigned int>(number), why);
  }
  // An embedded image named by its own file name: exactly, then by the last part up to case.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < embedded_.size(); ++i) {
      const aiTexture* texture = scene_.mTextures[i];
      if (texture == nullptr || texture->mFilename.length == 0) {
        continue;
      }
      const std::string own = texture->mFilename.C_Str();
      if (pass == 0 ? own == reference
                    : same_ignoring_case(file_name_part(own), file_name_part(reference))) {
        return embedded(static_cast<unsigned int>(i), why);
      }
    }
  }

  // On disk, as files are written on any system: either separator, relative to the model's
  // folder (a leading "//" says so explicitly), or absolute.
  std::string text = reference;
  std::replace(text.begin(), text.end(), '\\', '/');
  const bool from_model = text.compare(0, 2, "//") == 0;
  const fs::path written = from_model ? fs::path(text.substr(2)) : fs::path(text);
  const fs::path base = written.is_absolute() ? written.root_path() : folder_;
  const fs::path below = written.is_absolute() ? written.relative_path() : written;
  if (is_file(base / below)) {
    return on_disk(base / below);
  }
  // Last resorts: the same path where the case of its parts differs (files written on systems
  // that ignore case), then the file name alone in the model's folder (a path from the
  // author's machine).
  fs::path found = file_ignoring_case(base, below);
  if (found.empty() && below.has_parent_path()) {
    found = file_ignoring_case(folder_, below.filename());
  }
  if (!found.empty()) {
    return on_disk(found);
  }
  why = "not found";
  return nullptr;
}

std::shared_ptr<const OxSgTextureSource> SurfaceMaker::embedded(unsigned int index,
                                                                std::string& why) {
  if (embedded_[index] != nullptr) {
    return embedded_[index];
  }
  const aiTexture& in = *scene_.mTextures[index];
  auto source = std::make_shared<OxSgTextureSource>();
  source->embedded_index_ = static_cast<int>(index);
  const std::size_t hint = strnlen(in.achFormatHint, sizeof in.achFormatHint);
  source->format_.assign(in.achFormatHint, hint);
  std::transform(
      source->format_.begin(), source->format_.end(), source->format_.begin(),
      [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  if (in.pcData == nullptr || in.mWidth == 0) {
    why = "names embedded image " + std::to_string(index) + ", which holds no data";
    return nullptr;
  }
  if (in.mHeight == 0) {
    // Compressed: mWidth counts the bytes of the image file.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.pcData);
    source->data_.assign(bytes, bytes + in.mWidth);
  } else {
    const std::size_t texels = std::size_t(in.mWidth) * in.mHeight;
    if (texels > kMaxRawTexels) {
      why = "names embedded image " + std::to_string(index) + " of " + std::to_string(in.mWidth) +
            " x " + std::to_string(in.mHeight) + " texels, more than a texture may have";
      return nullptr;
    }
    source->width_ = in.mWidth;
    source->height_ = in.mHeight;
    source->data_.resize(texels * 4);
    for (std::size_t t = 0; t < texels; ++t) {
      const aiTexel& texel = in.pcData[t];
      source->data_[t * 4 + 0] = texel.r;
      source->data_[t * 4 + 1] = texel.g;
      source->data_[t * 4 + 2] = texel.b;
      source->data_[t * 4 + 3] = texel.a;
    }
  }
  embedded_[index] = source;
  textures_.push_back(source);
  return source;
}

std::shared_ptr<const OxSgTextureSource> SurfaceMaker::on_disk(const fs::path& file) {
  const std::string path = file.lexically_normal().string();
  const auto known = files_.find(path);
  if (known != files_.end()) {
    return known->second;
  }
  auto source = std::make_shared<OxSgTextureSource>();
  source->path_ = path;
  files_.emplace(path, source);
  textures_.push_back(source);
  return source;
}

} // namespace oxsg_import
