// Files of a write under temporary names, renamed onto their paths when the write succeeded.
#include "oxsgwritefiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

OxSgStagedFiles::~OxSgStagedFiles() {
  for (const Staged& file : files_) {
    ::unlink(file.temporary.c_str());
  }
}

std::string OxSgStagedFiles::stage(const std::string& path) {
  for (const Staged& file : files_) {
    if (file.path == path) {
      return file.temporary;
    }
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path);
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    target = fs::weakly_canonical(target, ec);
    if (ec) {
      error_ = "cannot follow the link: " + ec.message();
      return std::string();
    }
  }
  struct stat existing {};
  const bool replaces = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // A hidden name in the target's directory: same file system, so the rename is atomic.
  // Created exclusively, with the permissions a new file gets from the process's umask.
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 64; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned int>(random()));
    const fs::path temporary =
        target.parent_path() / ("." + target.filename().string() + std::string(suffix));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      const bool moded = !replaces || ::fchmod(fd, existing.st_mode & 07777) == 0;
      const int error = errno;
      ::close(fd);
      if (!moded) {
        ::unlink(temporary.c_str());
        error_ = std::string("cannot be written: ") + std::strerror(error);
        return std::string();
      }
      files_.push_back({path, target.string(), temporary.string()});
      return temporary.string();
    }
    if (errno != EEXIST) {
      error_ = std::string("cannot be written: ") + std::strerror(errno);
      return std::string();
    }
  }
  error_ = "cannot be written: no free temporary name beside it";
  return std::string();
}

void OxSgStagedFiles::drop_all_but(const std::string& kept) {
  std::vector<Staged> left;
  for (const Staged& file : files_) {
    if (file.path == kept) {
      left.push_back(file);
    } else {
      ::unlink(file.temporary.c_str());
    }
  }
  files_.swap(left);
}

bool OxSgStagedFiles::holds(const std::string& path) const {
  for (const Staged& file : files_) {
    if (file.path == path) {
      return true;
    }
  }
  return false;
}

bool OxSgStagedFiles::commit(const std::string& main) {
  // The companions first: a reader that finds the main file finds what it refers to.
  std::vector<Staged> order;
  for (const Staged& file : files_) {
    if (file.path != main) {
      order.push_back(file);
    }
  }
  for (const Staged& file : files_) {
    if (file.path == main) {
      order.push_back(file);
    }
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    // On disk before it takes the name: a crash after the rename never shows a half file.
    const int synced = ::open(order[i].temporary.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = synced >= 0 && ::fsync(synced) == 0;
    int error = errno;
    if (synced >= 0) {
      ::close(synced);
    }
    if (ok && ::rename(order[i].temporary.c_str(), order[i].target.c_str()) != 0) {
      error = errno;
    } else if (ok) {
      continue;
    }
    const std::string reason = std::strerror(error);
    error_ = order[i].path == main ? "cannot be written: " + reason
                                   : "cannot write " + order[i].path + ": " + reason;
    files_.assign(order.begin() + static_cast<std::ptrdiff_t>(i), order.end());
    return false;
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
  const std::string temporary = files_.stage(file);
  return temporary.empty() ? nullptr : DefaultIOSystem::Open(temporary.c_str(), mode);
}
