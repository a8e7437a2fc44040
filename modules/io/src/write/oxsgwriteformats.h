// The formats a scene writer writes, and how each is written.
#pragma once

#include "oxsgscenewriter_i.h"
#include "oxsgwritemapper.h"

#include <string>

/// A format and how it is written: by the module's glTF writer (binary or not), or by assimp's
/// exporter of that id, with what the mapping must know of the format and whether the exporter
/// opens its files through assimp's file access (the 3MF exporter writes its archive itself, so
/// it is handed the temporary name).
struct OxSgWriteFormatEntry {
  enum class Writer { glb, gltf, assimp };

  OxSgWriteFormat format;
  Writer writer;
  const char* exporter;
  OxSgWriteTraits traits;
  bool opens_through_assimp;
};

/// The format the options name, or the one of the path's extension, among those this build
/// writes; throws OxSgWriteError, its message led by `label`, for an unknown format or an
/// extension that names none.
const OxSgWriteFormatEntry& oxsg_choose_write_format(const std::string& path,
                                                     const OxSgWriteOptions& options,
                                                     const std::string& label);
