// The parts the import builder is made of: the mapping of a file's meshes and of its materials,
// with the resolution of their textures, and the wording of the module's messages.
#pragma once

#include "oxsgimportscene_i.h"

#include <assimp/scene.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace oxsg_import {

/// The module's error for a fault of the source `label`.
OxSgImportError failure(const std::string& label, const std::string& what);

/// A name between double quotes, as messages show names.
std::string in_quotes(const std::string& name);
std::string in_quotes(const aiString& name);

/// How a mesh is named in a message: its place, and its name when it has one.
std::string describe_mesh(const aiMesh& mesh, unsigned int index);

/// Copies the mesh's vertices, normals, texture coordinates, colors and primitives into the
/// object and sets its box. Throws for what the file cannot mean (a vertex that is not finite, a
/// face naming a missing vertex, a missing material); appends to `warnings` what it repaired.
void fill_mesh(OxSgMeshObject& out, const aiMesh& mesh, unsigned int index,
               unsigned int material_count, const std::string& label,
               std::vector<std::string>& warnings);

/// The file's material as the platform's material; what the file does not give takes the common
/// defaults (grey diffuse, dark ambient, no specular and no emission, opaque).
OxGcRGBAMaterial material_of(const aiMaterial& material, unsigned int index);

/// Makes the surfaces of a scene's materials and finds their textures: embedded in the file
/// ("*N", or an embedded image's own file name), or as files relative to the model's folder.
/// Owns the texture sources it made, one per image, shared by every surface that uses it.
class SurfaceMaker {
public:
  /// `folder` is where relative references start; empty for the working directory.
  SurfaceMaker(const aiScene& scene, const std::string& folder);

  /// The surface of material `index`; a texture it cannot find is a warning, not an error.
  std::shared_ptr<const OxSgSurface> make(const aiMaterial& material, unsigned int index,
                                          std::vector<std::string>& warnings);

  /// Every image found so far, in the order first used.
  const std::vector<std::shared_ptr<const OxSgTextureSource>>& textures() const {
    return textures_;
  }

private:
  std::shared_ptr<const OxSgTextureSource> resolve(const std::string& reference, std::string& why);
  std::shared_ptr<const OxSgTextureSource> embedded(unsigned int index, std::string& why);
  std::shared_ptr<const OxSgTextureSource> on_disk(const std::filesystem::path& file);

  const aiScene& scene_; // not owned
  std::filesystem::path folder_;
  std::vector<std::shared_ptr<const OxSgTextureSource>> embedded_; // by index, made on first use
  std::map<std::string, std::shared_ptr<const OxSgTextureSource>> files_; // by path found
  std::vector<std::shared_ptr<const OxSgTextureSource>> textures_;
};

} // namespace oxsg_import
