// Files of a write under temporary names, renamed onto their paths when the write succeeded.
#include "oxsgwritefiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

// Each entry of files_ pairs a final path with its temporary file. Whatever is still listed here
// was never renamed into place and is deleted; a full commit() empties the list, so nothing is
// left to remove.
OxSgStagedFiles::~OxSgStagedFiles() {
  for (const auto& file : files_) {
    ::unlink(file.second.c_str());
  }
}

// Staging a path again returns the temporary file it already has, with paths compared as plain
// text. An empty result means failure, with the reason in error_.
std::string OxSgStagedFiles::stage(const std::string& path) {
  for (const auto& file : files_) {
    if (file.first == path) {
      return file.second;
    }
  }
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path directory = target.parent_path();
  // A hidden name in the destination's directory: same file system, so the rename is atomic.
  // Created exclusively, with the permissions a new file gets from the process's umask.
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 64; ++attempt) {
    char suffix[16];
    // For out/a.gltf and the random value 0x1f the name is out/.a.gltf.0000001f.tmp. The suffix is
    // always 13 characters, which fit the buffer with their terminator.
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned int>(random()));
    const fs::path temporary = directory / ("." + target.filename().string() + std::string(suffix));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      files_.emplace_back(path, temporary.string());
      return temporary.string();
    }
    // Only a name already taken is worth another draw; other errors, such as a missing directory,
    // end the search at once.
    if (errno != EEXIST) {
      error_ = std::string("cannot be written: ") + std::strerror(errno);
      return std::string();
    }
  }
  error_ = "cannot be written: no free temporary name beside it";
  return std::string();
}

void OxSgStagedFiles::drop_all_but(const std::string& kept) {
  std::vector<std::pair<std::string, std::string>> left;
  for (const auto& file : files_) {
    if (file.first == kept) {
      left.push_back(file);
    } else {
      ::unlink(file.second.c_str());
    }
  }
  files_.swap(left);
}

bool OxSgStagedFiles::holds(const std::string& path) const {
  for (const auto& file : files_) {
    if (file.first == path) {
      return true;
    }
  }
  return false;
}

bool OxSgStagedFiles::commit(const std::string& main) {
  // The companions first: a reader that finds the main file finds what it refers to.
  std::vector<std::pair<std::string, std::string>> order;
  for (const auto& file : files_) {
    if (file.first != main) {
      order.push_back(file);
    }
  }
  for (const auto& file : files_) {
    if (file.first == main) {
      order.push_back(file);
    }
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (::rename(order[i].second.c_str(), order[i].first.c_str()) != 0) {
      const std::string reason = std::strerror(errno);
      error_ = order[i].first == main ? "cannot be written: " + reason
                                      : "cannot write " + order[i].first + ": " + reason;
      // Files before i are already in place and stay there. If the second of three renames fails,
      // the second and third remain listed, so the destructor deletes their temporaries.
      files_.assign(order.begin() + static_cast<std::ptrdiff_t>(i), order.end());
      return false;
    }
  }
  files_.clear();
  return true;
}

Assimp::IOStream* OxSgStagingIOSystem::Open(const char* file, const char* mode) {
  if (file == nullptr || mode == nullptr) {
    return nullptr;
  }
  if (std::strchr(mode, 'w') == nullptr && std::strchr(mode, 'a') == nullptr) {
    return DefaultIOSystem::Open(file, mode);
  }
  // The stream opens the empty file that stage() created to reserve the name, so the final path
  // stays untouched until commit().
  const std::string temporary = files_.stage(file);
  return temporary.empty() ? nullptr : DefaultIOSystem::Open(temporary.c_str(), mode);
}
