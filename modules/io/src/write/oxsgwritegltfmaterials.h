// The materials of the writer's glTF files, with their textures and images.
#pragma once

#include "oxsgwriteimages.h"
#include "oxsgwritetree.h"

#include "read/oxsgtinygltf.h"

#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class OxSgStagedFiles;
struct OxSgSurface;
struct OxSgTextureSource;

/// Adds the glTF materials of mesh sources to a model, each material, texture and image once.
/// A binary file embeds its images in the model's first buffer; a JSON file names images copied
/// beside `path`. Points to, but does not own, the model and the list of what was not kept.
class OxSgGltfMaterials {
public:
  OxSgGltfMaterials(tinygltf::Model& model, const OxSgWriteOptions& options, bool binary,
                    const std::string& path, const std::string& label,
                    std::vector<std::string>& not_kept);

  /// The glTF material of a mesh source: its slot's material, with the texture and sidedness of
  /// the mesh object's surface; made the first time it is met. Throws OxSgWriteError for a
  /// material value that is not finite.
  int material_of(const OxSgWriteTree::MeshSource& source);

  /// Whether a material uses the specular-glossiness extension.
  bool uses_specular() const { return uses_specular_; }

  /// Writes the images named beside a JSON file into their staged files.
  void write_images(OxSgStagedFiles& files) const { beside_.write(files, label_); }

private:
  /// The slot's material, the texture and sidedness of the mesh object's surface, and the
  /// surface itself where its factors or maps go into the material.
  using Key =
      std::tuple<const OxGcRGBAMaterial*, const OxSgTextureSource*, bool, const OxSgSurface*>;

  tinygltf::Material make_material(const OxGcRGBAMaterial& m, unsigned int slot,
                                   const OxSgTextureSource* texture, bool two_sided);
  void add_surface(tinygltf::Material& out, const OxSgSurface& surface, bool mapped,
                   const OxSgWriteTree::MeshSource& source);
  int texture_of(const OxSgTextureSource& source);

  tinygltf::Model& model_;
  const bool binary_;
  const std::string& label_;
  std::vector<std::string>& not_kept_;
  OxSgSlotMaterials slots_;
  OxSgTextureFiles beside_; // the images of a glTF JSON file
  std::map<Key, int> materials_;
  std::unordered_map<const OxSgTextureSource*, int> textures_;
  std::unordered_set<const OxSgSurface*> missing_; // surfaces whose missing texture was said
  bool uses_specular_ = false;
};
