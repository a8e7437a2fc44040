// Builder of an import scene from a parsed assimp scene; the module's tests and benchmarks use it
// to map scenes made in memory and to time the mapping apart from the parsing.
#pragma once

#include "oxsgimportscene_i.h"

#include <memory>
#include <string>

struct aiScene;

namespace Assimp {
class Importer;
}

/// Turns an assimp scene into an OxSgImportScene. Every check that a load makes on the file's
/// contents happens here, so a scene made in memory meets the same checks as a parsed file.
class VORNOXSGIO_EXPORT OxSgImportBuilder {
public:
  /// Builds the tree of the scene; `label` names the source in the messages of the
  /// OxSgImportError that any defect of the scene throws. The assimp scene is only read.
  static std::unique_ptr<OxSgImportScene> build(const aiScene& scene, const std::string& label);
  /// The same, with texture files looked for relative to `folder` (the model's folder) instead
  /// of the working directory.
  static std::unique_ptr<OxSgImportScene> build(const aiScene& scene, const std::string& label,
                                                const std::string& folder);

  /// Parses a file as a load does: triangulated and checked by assimp's validation, which
  /// refuses a mesh without faces, so every vertex of a point cloud becomes a point face first.
  /// Answers the importer's scene, or null with the importer's error string.
  static const aiScene* parse(Assimp::Importer& importer, const std::string& path);
};
