// Files of a write as temporary files, given their names when the write succeeded.
#include "oxsgwritefiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

/// What a kind of file other than a regular one is called in messages.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "a directory";
  }
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  if (S_ISCHR(mode)) {
    return "a character device";
  }
  if (S_ISBLK(mode)) {
    return "a block device";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  return "not a regular file";
}

/// A fresh hidden name beside the target, for a file that must have a name before it takes the
/// target's.
std::string hidden_name(const std::string& target) {
  static thread_local std::mt19937 random{std::random_device{}()};
  const std::filesystem::path path(target);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned int>(random()));
  return (path.parent_path() / ("." + path.filename().string() + suffix)).string();
}

/// Blocks the signals that end a process from a terminal or a session's end, for the moment
/// between a file taking its hidden name and its final one, so that no signal leaves it under
/// the hidden name. Other threads are not covered; the moment is two system calls long.
class QuietMoment {
public:
  QuietMoment() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      sigaddset(&set, signal);
    }
    blocked_ = pthread_sigmask(SIG_BLOCK, &set, &saved_) == 0;
  }
  QuietMoment(const QuietMoment&) = delete;
  QuietMoment& operator=(const QuietMoment&) = delete;
  ~QuietMoment() {
    if (blocked_) {
      pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
  }

private:
  sigset_t saved_{};
  bool blocked_ = false;
};

} // namespace

OxSgLinkEnd oxsg_follow_links(const std::string& path) {
  namespace fs = std::filesystem;
  OxSgLinkEnd end;
  fs::path at(path);
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status {};
    if (::lstat(at.c_str(), &status) != 0) {
      if (errno == ENOENT) {
        end.path = at.string(); // a new file (its directory is checked when it is made)
        return end;
      }
      end.stop = OxSgLinkEnd::Stop::unexaminable;
      end.error = errno;
      return end;
    }
    if (S_ISREG(status.st_mode)) {
      end.path = at.string();
      return end;
    }
    if (!S_ISLNK(status.st_mode)) {
      end.stop = OxSgLinkEnd::Stop::not_regular;
      end.mode = status.st_mode;
      return end;
    }
    std::string link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(at.c_str(), link.data(), link.size());
    if (length < 0) {
      end.stop = OxSgLinkEnd::Stop::link_unreadable;
      end.error = errno;
      return end;
    }
    if (static_cast<std::size_t>(length) >= link.size()) {
      end.stop = OxSgLinkEnd::Stop::link_changed;
      return end;
    }
    link.resize(static_cast<std::size_t>(length));
    const fs::path next(link);
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  end.stop = OxSgLinkEnd::Stop::too_many_links;
  return end;
}

std::string oxsg_write_target(const std::string& path, std::string& error) {
  const OxSgLinkEnd end = oxsg_follow_links(path);
  switch (end.stop) {
  case OxSgLinkEnd::Stop::file:
    return end.path;
  case OxSgLinkEnd::Stop::unexaminable:
    error = std::string("cannot be written: ") + std::strerror(end.error);
    break;
  case OxSgLinkEnd::Stop::not_regular:
    error = S_ISDIR(end.mode) ? std::string("is a directory")
                              : std::string("is ") + kind_of(end.mode) +
                                    ", not a regular file: only regular files are written";
    break;
  case OxSgLinkEnd::Stop::link_unreadable:
    error = std::string("cannot follow the link: ") + std::strerror(end.error);
    break;
  case OxSgLinkEnd::Stop::link_changed:
    error = "cannot follow the link: it changed while read";
    break;
  case OxSgLinkEnd::Stop::too_many_links:
    error = "cannot follow the link: too many levels of symbolic links";
    break;
  }
  return std::string();
}

int oxsg_link_into_place(const std::string& opened, const std::string& target) {
  const QuietMoment quiet;
  if (::linkat(AT_FDCWD, opened.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  if (errno != EEXIST) {
    return errno;
  }
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string hidden = hidden_name(target);
    if (::linkat(AT_FDCWD, opened.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) {
        continue;
      }
      return errno;
    }
    if (::rename(hidden.c_str(), target.c_str()) != 0) {
      const int failure = errno;
      ::unlink(hidden.c_str());
      return failure;
    }
    return 0;
  }
  return EEXIST;
}

OxSgStagedFiles::OxSgStagedFiles(const std::string& main,
                                 const std::vector<std::string>& protected_files)
    : main_(main) {
  for (const std::string& file : protected_files) {
    struct stat status {};
    if (::stat(file.c_str(), &status) == 0) {
      protected_.emplace_back(status.st_dev, status.st_ino);
    }
  }
}

OxSgStagedFiles::~OxSgStagedFiles() {
  for (const Staged& file : files_) {
    discard(file);
  }
}

void OxSgStagedFiles::discard(const Staged& file) {
  if (file.fd >= 0) {
    ::close(file.fd); // a file without a name goes with its last descriptor
  } else {
    ::unlink(file.opened.c_str());
  }
}

std::string OxSgStagedFiles::stage(const std::string& path) {
  for (const Staged& file : files_) {
    if (file.path == path) {
      return file.opened;
    }
  }
  std::string reason;
  const std::string target = oxsg_write_target(path, reason);
  if (target.empty()) {
    error_ = reason;
    return std::string();
  }
  struct stat existing {};
  const bool replaces = ::stat(target.c_str(), &existing) == 0;
  if (replaces) {
    for (const auto& id : protected_) {
      if (id.first == existing.st_dev && id.second == existing.st_ino) {
        error_ = (path == main_ ? std::string() : "cannot write " + path + ": ") +
                 "is a file the model was read from: never written over";
        return std::string();
      }
    }
  }
  // The permissions a new file gets from the process's umask, or those of the file replaced.
  const auto made = [&](int fd, const std::string& opened) {
    if (replaces && ::fchmod(fd, existing.st_mode & 07777) != 0) {
      error_ = std::string("cannot be written: ") + std::strerror(errno);
      return false;
    }
    files_.push_back({path, target, fd, opened});
    return true;
  };
  std::string directory = std::filesystem::path(target).parent_path().string();
  directory = directory.empty() ? std::string(".") : directory;
  const int unnamed = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0 && ::access("/proc/self/fd", X_OK) == 0) {
    std::string opened = "/proc/self/fd/" + std::to_string(unnamed);
    if (!made(unnamed, opened)) {
      ::close(unnamed);
      return std::string();
    }
    return opened;
  }
  if (unnamed >= 0) {
    ::close(unnamed); // no way to give it a name later
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    error_ = std::string("cannot be written: ") + std::strerror(errno);
    return std::string();
  }
  // A file system without files that have no name: a hidden one, created exclusively.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string temporary = hidden_name(target);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      const bool ok = made(fd, temporary);
      ::close(fd);
      if (!ok) {
        ::unlink(temporary.c_str());
        return std::string();
      }
      files_.back().fd = -1;
      return temporary;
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
      discard(file);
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

bool OxSgStagedFiles::is_staged_name(const std::string& name) const {
  for (const Staged& file : files_) {
    if (file.opened == name) {
      return true;
    }
  }
  return false;
}

std::string OxSgStagedFiles::place(const Staged& file) {
  // On disk before it takes the name: a crash after the rename never shows a half file.
  const int synced = file.fd >= 0 ? file.fd : ::open(file.opened.c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = synced >= 0 && ::fsync(synced) == 0;
  const int error = errno;
  if (synced >= 0 && synced != file.fd) {
    ::close(synced);
  }
  if (!ok) {
    return std::strerror(error);
  }
  if (file.fd < 0) {
    return ::rename(file.opened.c_str(), file.target.c_str()) == 0 ? std::string()
                                                                   : std::strerror(errno);
  }
  // A new file takes its name at once; one that replaces a file takes a hidden name first, and
  // the rename puts it over the old one in one step.
  const int placed = oxsg_link_into_place(file.opened, file.target);
  if (placed == EEXIST) {
    return "no free temporary name beside it";
  }
  return placed == 0 ? std::string() : std::strerror(placed);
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
    const std::string reason = place(order[i]);
    if (!reason.empty()) {
      error_ = order[i].path == main ? "cannot be written: " + reason
                                     : "cannot write " + order[i].path + ": " + reason;
      for (std::size_t j = 0; j < i; ++j) {
        if (order[j].fd >= 0) {
          ::close(order[j].fd);
        }
      }
      files_.assign(order.begin() + static_cast<std::ptrdiff_t>(i), order.end());
      return false;
    }
    if (order[i].fd >= 0) {
      ::close(order[i].fd);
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
  const std::string temporary = files_.stage(file);
  return temporary.empty() ? nullptr : DefaultIOSystem::Open(temporary.c_str(), mode);
}

bool OxSgStagingIOSystem::Exists(const char* file) const {
  return file != nullptr && !files_.is_staged_name(file) && DefaultIOSystem::Exists(file);
}
