// The vornoxsg commands' outputs: the same-file check and writes through a temporary file
// (tool_support.h).
#include "tool_child.h"
#include "tool_support.h"

#include "oxsgwritefiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>

namespace vornoxsg_tool {

void refuse_input_as_output(const std::string& input, const std::string& output,
                            const char* option) {
  struct stat in {};
  struct stat out {};
  if (::stat(input.c_str(), &in) == 0 && ::stat(output.c_str(), &out) == 0 &&
      in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
    throw ArgumentError(std::string(option) + " " + output + ": is the input file " + input +
                        " (the tool never writes over its input)");
  }
}

namespace {

// The mode a new file gets from open(2) with 0666: what the process's umask leaves. The umask is
// read from /proc, since umask(2) could only read it by changing it, under other threads' feet.
mode_t default_file_mode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(0666 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 0644;
}

std::string failed(const std::string& path, const char* what, int error) {
  return path + ": " + what + ": " + std::strerror(error);
}

// The file a path names through its symbolic links, dangling ones too: a regular file or a
// path where none exists yet. Throws for a directory or another kind of file, which are never
// replaced.
std::string output_target(const std::string& path) {
  const OxSgLinkEnd end = oxsg_follow_links(path);
  switch (end.stop) {
  case OxSgLinkEnd::Stop::file:
    return end.path;
  case OxSgLinkEnd::Stop::unexaminable:
    throw std::runtime_error(failed(path, "cannot be written", end.error));
  case OxSgLinkEnd::Stop::not_regular:
    if (S_ISDIR(end.mode)) {
      throw std::runtime_error(path + ": cannot be written: is a directory");
    }
    throw std::runtime_error(path + ": cannot be written: not a regular file (a " +
                             (S_ISFIFO(end.mode)   ? std::string("FIFO")
                              : S_ISSOCK(end.mode) ? std::string("socket")
                                                   : std::string("device")) +
                             "): the tool writes regular files only");
  case OxSgLinkEnd::Stop::link_unreadable:
    throw std::runtime_error(failed(path, "cannot follow the link", end.error));
  case OxSgLinkEnd::Stop::link_changed:
    throw std::runtime_error(failed(path, "cannot follow the link", ENAMETOOLONG));
  case OxSgLinkEnd::Stop::too_many_links:
    break;
  }
  throw std::runtime_error(failed(path, "cannot follow the link", ELOOP));
}

// A hidden, unique name beside the target, with the target's extension, for writers that choose
// a format by it.
std::string hidden_template(const std::filesystem::path& target) {
  const std::filesystem::path directory =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  return (directory / ("." + target.stem().string() + "-XXXXXX" + target.extension().string()))
      .string();
}

} // namespace

void write_through_temporary(const std::string& path,
                             const std::function<void(const std::string&)>& write) {
  namespace fs = std::filesystem;
  const fs::path target = output_target(path);
  const std::string directory =
      target.parent_path().empty() ? std::string(".") : target.parent_path().string();
  struct stat existing {};
  const bool replaces = ::stat(target.c_str(), &existing) == 0;
  const mode_t mode = replaces ? existing.st_mode & 07777 : default_file_mode();
  // A file without a name, where the file system has them: nothing is left behind however the
  // tool ends. Elsewhere a hidden one beside the output, which the parent of a guarded child
  // removes when the child dies (tool_child.h).
  int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = fd >= 0 && ::access("/proc/self/fd", X_OK) == 0;
  if (fd >= 0 && !unnamed) {
    ::close(fd);
  }
  std::string temporary = hidden_template(target);
  if (unnamed) {
    temporary = "/proc/self/fd/" + std::to_string(fd);
  } else {
    const std::string extension = target.extension().string();
    fd = ::mkstemps(temporary.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
      throw std::runtime_error(failed(path, "cannot be opened for writing", errno));
    }
    tell_temporary_made(temporary);
  }
  auto discard = [&] {
    ::close(fd);
    if (!unnamed) {
      ::unlink(temporary.c_str());
      tell_temporary_gone();
    }
  };
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    discard();
    throw std::runtime_error(failed(path, "cannot be written", error));
  }
  try {
    write(temporary);
  } catch (const std::bad_alloc&) {
    discard();
    throw;
  } catch (const std::exception& e) {
    discard();
    // The writer's message names the temporary file; the caller knows the file by its name.
    std::string message = e.what();
    if (message.rfind(temporary, 0) == 0) {
      message.replace(0, temporary.size(), path);
    }
    throw std::runtime_error(message);
  } catch (...) {
    discard();
    throw;
  }
  // On disk before it takes the name: a crash after the rename never shows a half file.
  if (::fsync(fd) != 0) {
    const int error = errno;
    discard();
    throw std::runtime_error(failed(path, "cannot be written", error));
  }
  int error = 0;
  if (unnamed) {
    error = oxsg_link_into_place(temporary, target.string());
    ::close(fd);
  } else {
    ::close(fd);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      error = errno;
      ::unlink(temporary.c_str());
    }
    tell_temporary_gone();
  }
  if (error != 0) {
    throw std::runtime_error(failed(path, "cannot be written", error));
  }
}

} // namespace vornoxsg_tool
