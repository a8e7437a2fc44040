// Files of a write, made under temporary names beside their paths and renamed onto them only
// when the whole write succeeded.
#pragma once

#include <assimp/DefaultIOSystem.h>

#include <string>
#include <utility>
#include <vector>

/// The temporary files of one write. Each file has a fresh hidden name in its destination's
/// directory, so that the rename is atomic; a write that is not committed removes them all. A
/// destination that is a symbolic link is followed (the link stays and the file it names is
/// replaced), a file replaced keeps its permissions, and every file is on disk before it takes
/// its name.
class OxSgStagedFiles {
public:
  OxSgStagedFiles() = default;
  OxSgStagedFiles(const OxSgStagedFiles&) = delete;
  OxSgStagedFiles& operator=(const OxSgStagedFiles&) = delete;
  /// Removes every temporary file that was not committed.
  ~OxSgStagedFiles();

  /// The temporary file standing in for `path` (the same one each time the path is asked for),
  /// created empty; "" when it cannot be created, with the reason in error().
  std::string stage(const std::string& path);

  /// Renames every temporary file onto its path, `main` last; false (the reason in error())
  /// when one rename fails: the files not yet renamed are removed.
  bool commit(const std::string& main);

  /// Removes the temporary files of every path but `kept`: they will not be committed.
  void drop_all_but(const std::string& kept);

  /// Whether a temporary file stands in for the path.
  bool holds(const std::string& path) const;

  const std::string& error() const { return error_; }

private:
  struct Staged {
    std::string path;      // as asked for
    std::string target;    // where the file goes: the path, or the file its link names
    std::string temporary; // beside the target
  };
  std::vector<Staged> files_;
  std::string error_;
};

/// assimp's file access for an exporter: every file opened for writing goes to the staged
/// temporary file of its name, so that the names written inside the files (a glTF buffer, an
/// OBJ material library) are the final ones. Reading goes to the files themselves.
class OxSgStagingIOSystem : public Assimp::DefaultIOSystem {
public:
  explicit OxSgStagingIOSystem(OxSgStagedFiles& files)
      : files_(files) {}

  Assimp::IOStream* Open(const char* file, const char* mode) override;

private:
  OxSgStagedFiles& files_;
};
