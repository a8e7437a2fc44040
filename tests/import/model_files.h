// Test support of the io module: the model files of a directory tree that the real-model
// tests go through, the few they leave out, and the loop and tally that every such test runs.
#pragma once

#include <assimp/Importer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

/// What a real-model test counts over its files.
struct ModelCounts {
  std::size_t files = 0;
  std::size_t loaded = 0;
  std::size_t skipped = 0;
  std::size_t rejected = 0;
  std::size_t agreed = 0;
  std::size_t disagreed = 0;
};

/// Counts a checked file as agreed ("" fault) or disagreed, printing the fault; answers
/// whether it agreed.
inline bool tally(const std::string& path, const std::string& fault, ModelCounts& counts) {
  if (!fault.empty()) {
    ++counts.disagreed;
    std::printf("DISAGREE: %s: %s\n", path.c_str(), fault.c_str());
    return false;
  }
  ++counts.agreed;
  return true;
}

/// Runs check(place) on every file whose place in the list is shard mod shards, naming the
/// files that take more than two seconds; answers whether every check passed, and the time
/// the shard took in seconds.
template <typename Check>
bool check_shard(const std::vector<std::string>& files, std::size_t shard, std::size_t shards,
                 ModelCounts& counts, double& seconds, Check check) {
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  for (std::size_t i = shard; i < files.size(); i += shards) {
    ++counts.files;
    const auto file_start = std::chrono::steady_clock::now();
    ok = check(i) && ok;
    const double file_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - file_start).count();
    if (file_seconds > 2.0) {
      std::printf("slow: %s: %.1f s\n", files[i].c_str(), file_seconds);
    }
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok;
}

/// The exit code of a shard: 1 when a check failed, or when files were there but none loaded
/// (the model tree is not what the tests expect), else 0.
inline int shard_exit_code(const ModelCounts& counts, bool ok) {
  if (counts.files > 0 && counts.loaded == 0) {
    std::printf("no file loaded: the model tree is not what it should be\n");
    return 1;
  }
  return ok ? 0 : 1;
}

} // namespace oxtest
