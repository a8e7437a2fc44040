// The formats a scene writer writes: the table of formats with what each keeps, those of them
// that the linked assimp can export, and the choice of one from the options or the path.
#include "oxsgwriteformats.h"

#include <assimp/Exporter.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace {

/// Traits: holds points, flat; keeps texture coordinates, vertex colors, textures (as measured by
/// reading the files back); its name.
using Names = OxSgWriteTraits::Names;
constexpr OxSgWriteTraits kGltf{true, false, true, true, true, "glTF"};
constexpr OxSgWriteTraits kObj{true, false, true, true, true, "OBJ"};
constexpr OxSgWriteTraits kPly{true, false, false, false, false, "PLY"};
constexpr OxSgWriteTraits kStl{false, true, false, false, false, "STL"};
/// COLLADA's exporter writes no primitives for a mesh of points or lines, which its reader then
/// takes for triangles of the vertices: it gets triangles only. The last four: nodes without
/// meshes, the top node, names, matrices near the identity (OxSgWriteTraits).
constexpr OxSgWriteTraits kDae{false, false, true, false, true, "COLLADA"};
constexpr OxSgWriteTraits k3mf{false, true, false, false, false, "3MF", true, true, Names::xml};
constexpr OxSgWriteTraits kFbx{true, false, true, true, true, "FBX", true, false, Names::fbx};
constexpr OxSgWriteTraits kX3d{true,  false, true, true,         false,
                               "X3D", false, true, Names::plain, false};
using Writer = OxSgWriteFormatEntry::Writer;

const OxSgWriteFormatEntry kFormats[] = {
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
const std::vector<const OxSgWriteFormatEntry*>& available() {
  static const std::vector<const OxSgWriteFormatEntry*> entries = [] {
    std::vector<const OxSgWriteFormatEntry*> out;
    Assimp::Exporter exporter;
    for (const OxSgWriteFormatEntry& entry : kFormats) {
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

const OxSgWriteFormatEntry* find_entry(const std::string& id) {
  for (const OxSgWriteFormatEntry* entry : available()) {
    if (id == entry->format.id) {
      return entry;
    }
  }
  return nullptr;
}

std::string known_ids() {
  std::string text;
  for (const OxSgWriteFormatEntry* entry : available()) {
    text += (text.empty() ? "" : ", ") + std::string(entry->format.id);
  }
  return text;
}

/// The entry of the path's extension, or null.
const OxSgWriteFormatEntry* entry_of(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (extension.empty()) {
    return nullptr;
  }
  extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const OxSgWriteFormatEntry* entry : available()) {
    if (extension == entry->format.extension) {
      return entry;
    }
  }
  return nullptr;
}

} // namespace

const std::vector<OxSgWriteFormat>& OxSgSceneWriter::formats() {
  static const std::vector<OxSgWriteFormat> list = [] {
    std::vector<OxSgWriteFormat> out;
    for (const OxSgWriteFormatEntry* entry : available()) {
      out.push_back(entry->format);
    }
    return out;
  }();
  return list;
}

const OxSgWriteFormat* OxSgSceneWriter::find_format(const std::string& id) {
  const OxSgWriteFormatEntry* entry = find_entry(id);
  return entry != nullptr ? &entry->format : nullptr;
}

const OxSgWriteFormat* OxSgSceneWriter::format_of(const std::string& path) {
  const OxSgWriteFormatEntry* entry = entry_of(path);
  return entry != nullptr ? &entry->format : nullptr;
}

const OxSgWriteFormatEntry& oxsg_choose_write_format(const std::string& path,
                                                     const OxSgWriteOptions& options,
                                                     const std::string& label) {
  if (!options.format.empty()) {
    const OxSgWriteFormatEntry* entry = find_entry(options.format);
    if (entry == nullptr) {
      throw OxSgWriteError(label + ": unknown format \"" + options.format +
                           "\" (known: " + known_ids() + ")");
    }
    return *entry;
  }
  if (const OxSgWriteFormatEntry* entry = entry_of(path)) {
    return *entry;
  }
  const std::string extension = std::filesystem::path(path).extension().string();
  throw OxSgWriteError(label + ": " +
                       (extension.empty() ? std::string("no extension")
                                          : "no format for the extension \"" + extension + "\"") +
                       " (give a format: " + known_ids() + ")");
}
