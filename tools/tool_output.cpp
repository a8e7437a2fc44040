// The vornoxsg commands' outputs: the same-file check and writes through a temporary file
// (tool_support.h).
#include "tool_child.h"
#include "tool_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

} // namespace

void write_through_temporary(const std::string& path,
                             const std::function<void(const std::string&)>& write) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A symbolic link is followed, so that the link stays and the file it names is replaced.
  fs::path target = path;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    target = fs::weakly_canonical(target, ec);
    if (ec) {
      throw std::runtime_error(path + ": cannot follow the link: " + ec.message());
    }
  }
  const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // Hidden, unique, and with the target's extension, for writers that choose a format by it.
  const std::string extension = target.extension().string();
  std::string temporary =
      (directory / ("." + target.stem().string() + "-XXXXXX" + extension)).string();
  const int fd = ::mkstemps(temporary.data(), static_cast<int>(extension.size()));
  if (fd < 0) {
    throw std::runtime_error(path + ": cannot be opened for writing: " + std::strerror(errno));
  }
  tell_temporary_made(temporary);
  auto discard = [&] {
    ::unlink(temporary.c_str());
    tell_temporary_gone();
  };
  struct stat existing {};
  const mode_t mode =
      ::stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : default_file_mode();
  const bool moded = ::fchmod(fd, mode) == 0;
  ::close(fd);
  if (!moded) {
    const int error = errno;
    discard();
    throw std::runtime_error(path + ": cannot be written: " + std::strerror(error));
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
  const int synced = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = synced >= 0 && ::fsync(synced) == 0;
  const int error = errno;
  if (synced >= 0) {
    ::close(synced);
  }
  if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
    const int failure = ok ? errno : error;
    discard();
    throw std::runtime_error(path + ": cannot be written: " + std::strerror(failure));
  }
  tell_temporary_gone();
}

} // namespace vornoxsg_tool
