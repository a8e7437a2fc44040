// Writing scene trees to model files: the formats, the checks of the destination, the export
// through assimp and the rename of the finished files onto their paths.
#include "oxsgscenewriter_i.h"

#include "oxsgwritefiles.h"
#include "oxsgwritegltf.h"
#include "oxsgwriteimages.h"
#include "oxsgwritemapper.h"
#include "oxsgwritetree.h"

#include "oxsggraph_i.h"

#include <assimp/Exporter.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

OxSgWriteError::OxSgWriteError(const std::string& message)
    : OxSgError(message) {}

// Out of line: the error's type information lives in the module, once per process.
OxSgWriteError::~OxSgWriteError() = default;

namespace {

OxSgWriteError failure(const std::string& label, const std::string& what) {
  return OxSgWriteError(label + ": " + what);
}

/// A format and how it is written: by the module's glTF writer (binary or not), or by assimp's
/// exporter of that id, with what the mapping must know of the format and whether the exporter
/// opens its files through assimp's file access (the 3MF exporter writes its archive itself, so
/// it is handed the temporary name).
struct FormatEntry {
  enum class Writer { glb, gltf, assimp };

  OxSgWriteFormat format;
  Writer writer;
  const char* exporter;
  OxSgWriteTraits traits;
  bool opens_through_assimp;
};

/// Traits: holds points, flat; keeps texture coordinates, vertex colors, textures (as measured by
/// reading the files back); its name.
constexpr OxSgWriteTraits kGltf{true, false, true, true, true, "glTF"};
constexpr OxSgWriteTraits kObj{true, false, true, true, true, "OBJ"};
constexpr OxSgWriteTraits kPly{true, false, false, false, false, "PLY"};
constexpr OxSgWriteTraits kStl{false, false, false, false, false, "STL"};
constexpr OxSgWriteTraits kDae{true, false, true, false, true, "COLLADA"};
constexpr OxSgWriteTraits k3mf{false, true, false, false, false, "3MF"};
constexpr OxSgWriteTraits kFbx{true, false, true, true, true, "FBX"};
constexpr OxSgWriteTraits kX3d{true, false, true, true, false, "X3D"};
using Writer = FormatEntry::Writer;

const FormatEntry kFormats[] = {
    {{"glb", "glb", "glTF 2.0, binary: one file, its textures inside"},
     Writer::glb,
     nullptr,
     kGltf,
     false},
    {{"gltf", "gltf", "glTF 2.0: JSON, its buffer in a .bin file and its textures beside it"},
     Writer::gltf,
     nullptr,
     kGltf,
     false},
    {{"obj", "obj", "Wavefront OBJ, and its materials in an .mtl file beside it"},
     Writer::assimp,
     "obj",
     kObj,
     true},
    {{"ply", "ply", "Stanford PLY, binary"}, Writer::assimp, "plyb", kPly, true},
    {{"stl", "stl", "STL, binary"}, Writer::assimp, "stlb", kStl, true},
    {{"dae", "dae", "COLLADA 1.4"}, Writer::assimp, "collada", kDae, true},
    {{"3mf", "3mf", "3D Manufacturing Format"}, Writer::assimp, "3mf", k3mf, false},
    {{"fbx", "fbx", "FBX, text"}, Writer::assimp, "fbxa", kFbx, true},
    {{"x3d", "x3d", "X3D, XML"}, Writer::assimp, "x3d", kX3d, true},
};

/// The entries this build writes, in the table's order: glTF always, the others where the
/// linked assimp has their exporter.
const std::vector<const FormatEntry*>& available() {
  static const std::vector<const FormatEntry*> entries = [] {
    std::vector<const FormatEntry*> out;
    Assimp::Exporter exporter;
    for (const FormatEntry& entry : kFormats) {
      if (entry.writer != Writer::assimp) {
        out.push_back(&entry);
        continue;
      }
      for (std::size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
        if (std::string(exporter.GetExportFormatDescription(i)->id) == entry.exporter) {
          out.push_back(&entry);
          break;
        }
      }
    }
    return out;
  }();
  return entries;
}

const FormatEntry* find_entry(const std::string& id) {
  for (const FormatEntry* entry : available()) {
    if (id == entry->format.id) {
      return entry;
    }
  }
  return nullptr;
}

std::string known_ids() {
  std::string text;
  for (const FormatEntry* entry : available()) {
    text += (text.empty() ? "" : ", ") + std::string(entry->format.id);
  }
  return text;
}

/// The entry of the path's extension, or null.
const FormatEntry* entry_of(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (extension.empty()) {
    return nullptr;
  }
  extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const FormatEntry* entry : available()) {
    if (extension == entry->format.extension) {
      return entry;
    }
  }
  return nullptr;
}

/// The format the options name, or the one of the path's extension.
const FormatEntry& choose(const std::string& path, const OxSgWriteOptions& options,
                          const std::string& label) {
  if (!options.format.empty()) {
    const FormatEntry* entry = find_entry(options.format);
    if (entry == nullptr) {
      throw failure(label,
                    "unknown format \"" + options.format + "\" (known: " + known_ids() + ")");
    }
    return *entry;
  }
  if (const FormatEntry* entry = entry_of(path)) {
    return *entry;
  }
  const std::string extension = std::filesystem::path(path).extension().string();
  throw failure(label, (extension.empty() ? std::string("no extension")
                                          : "no format for the extension \"" + extension + "\"") +
                           " (give a format: " + known_ids() + ")");
}

/// Refuses, before any work, a destination that no rename can reach.
void check_destination(const std::string& path, const std::string& label) {
  namespace fs = std::filesystem;
  if (path.empty()) {
    throw failure(label, "no path given");
  }
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    throw failure(label, "is a directory");
  }
  const fs::path directory = fs::path(path).parent_path();
  if (!directory.empty() && !fs::is_directory(directory, ec)) {
    throw failure(label, "cannot be written: no directory " + directory.string());
  }
}

/// Hands assimp's export progress on to the caller's callback, scaled to the export's share of
/// the write and never decreasing. Owned by the exporter, which destroys it.
class ProgressRelay : public Assimp::ProgressHandler {
public:
  ProgressRelay(const std::function<void(double)>& callback, double from, double to)
      : callback_(callback)
      , from_(from)
      , to_(to)
      , last_(from) {}

  bool Update(float) override { return true; }
  void UpdateFileWrite(int step, int steps) override {
    if (steps > 0 && step >= 0 && step <= steps) {
      const double share = from_ + (to_ - from_) * double(step) / double(steps);
      if (share > last_) {
        last_ = share;
        callback_(share);
      }
    }
  }

private:
  const std::function<void(double)>& callback_;
  double from_;
  double to_;
  double last_;
};

/// The share of a write that the mapping takes, for the progress reports.
constexpr double kMapShare = 0.3;

/// Maps the tree to assimp's scene and has assimp's exporter write it into the staged files.
void export_through_assimp(const OxSgNode* top, const std::string& path,
                           const OxSgWriteOptions& options, const FormatEntry& format,
                           const std::string& label, OxSgStagedFiles& files,
                           std::vector<std::string>& not_kept) {
  OxSgTextureFiles textures(path);
  const std::unique_ptr<aiScene> scene =
      OxSgWriteMapper::map(top, options, format.traits, label, &textures, &not_kept);
  textures.write(files, label);
  if (options.progress) {
    options.progress(kMapShare);
  }
  Assimp::Exporter exporter;
  std::string destination = path;
  if (format.opens_through_assimp) {
    exporter.SetIOHandler(new OxSgStagingIOSystem(files));
  } else {
    destination = files.stage(path);
    if (destination.empty()) {
      throw failure(label, files.error());
    }
  }
  if (options.progress) {
    exporter.SetProgressHandler(new ProgressRelay(options.progress, kMapShare, 0.95));
  }
  if (exporter.Export(scene.get(), format.exporter, destination) != aiReturn_SUCCESS) {
    // A file the exporter could not open says more than the exporter's own message.
    const std::string reason =
        !files.error().empty() ? files.error() : std::string(exporter.GetErrorString());
    throw failure(label, reason.empty() ? std::string("the exporter failed") : reason);
  }
  if (!files.holds(path)) {
    throw failure(label, "the exporter wrote no file");
  }
}

} // namespace

const std::vector<OxSgWriteFormat>& OxSgSceneWriter::formats() {
  static const std::vector<OxSgWriteFormat> list = [] {
    std::vector<OxSgWriteFormat> out;
    for (const FormatEntry* entry : available()) {
      out.push_back(entry->format);
    }
    return out;
  }();
  return list;
}

const OxSgWriteFormat* OxSgSceneWriter::find_format(const std::string& id) {
  const FormatEntry* entry = find_entry(id);
  return entry != nullptr ? &entry->format : nullptr;
}

const OxSgWriteFormat* OxSgSceneWriter::format_of(const std::string& path) {
  const FormatEntry* entry = entry_of(path);
  return entry != nullptr ? &entry->format : nullptr;
}

std::vector<std::string> OxSgSceneWriter::write(const OxSgNode* top, const std::string& path,
                                                const OxSgWriteOptions& options) {
  const std::string label = path.empty() ? std::string("(empty path)") : path;
  check_destination(path, label);
  const FormatEntry& format = choose(path, options, label);
  if (top == nullptr) {
    throw failure(label, "no top node given");
  }
  if (options.progress) {
    options.progress(0.0);
  }
  std::vector<std::string> not_kept;
  OxSgStagedFiles files;
  if (format.writer != Writer::assimp) {
    const OxSgWriteTree tree = oxsg_collect_tree(top, options, format.traits, label);
    if (options.progress) {
      options.progress(kMapShare);
    }
    oxsg_write_gltf(tree, options, format.writer == Writer::glb, path, files, label, not_kept);
  } else {
    export_through_assimp(top, path, options, format, label, files, not_kept);
  }
  if (!files.commit(path)) {
    throw failure(label, files.error());
  }
  if (options.progress) {
    options.progress(1.0);
  }
  return not_kept;
}

std::vector<std::string> OxSgSceneWriter::write(const OxSgGraph& graph, unsigned int viewport,
                                                const std::string& path,
                                                const OxSgWriteOptions& options) {
  const OxSgGraph::GraphViewportData* record = graph.get_viewport_data(viewport);
  if (record == nullptr || record->node_ == nullptr) {
    const std::string label = path.empty() ? std::string("(empty path)") : path;
    throw failure(label, "viewport " + std::to_string(viewport) + " has no main node");
  }
  OxSgWriteOptions with_materials = options;
  with_materials.materials = &graph;
  return write(record->node_, path, with_materials);
}
