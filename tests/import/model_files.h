// Test support of the import module: the model files of a directory tree that the real-model
// tests go through, and the few they leave out.
#pragma once

#include <assimp/Importer.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace oxtest {

/// Files left out, each counted as skipped: assimp cannot read them either, but only after a
/// long time or an allocation that a sanitizer stops the process for.
inline bool left_out(const std::string& path) {
  static const char* const kLeftOut[] = {
      "invalid/OutOfMemory.off", // a header claiming billions of vertices: 25 s of allocation
  };
  for (const char* suffix : kLeftOut) {
    const std::string s = suffix;
    if (path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0) {
      return true;
    }
  }
  return false;
}

/// Every file under the directory of a format assimp knows by its extension (the tree also
/// holds textures), sorted, so that a shard is the same set on every run.
inline std::vector<std::string> model_files(const std::filesystem::path& root) {
  Assimp::Importer formats;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() &&
        formats.IsExtensionSupported(entry.path().extension().string())) {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

} // namespace oxtest
