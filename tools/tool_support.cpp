// The vornoxsg commands' loads in a child process (tool_support.h).
#include "tool_support.h"
#include "tool_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VORNOXSG_TOOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORNOXSG_TOOL_ASAN 1
#endif
#endif
#if defined(VORNOXSG_TOOL_ASAN)
// AddressSanitizer's allocator reports running out of address space as a fatal error, never as
// std::bad_alloc: under it the tool sets no address-space limit.
constexpr bool kLimitsAddressSpace = false;
#else
constexpr bool kLimitsAddressSpace = true;
#endif

namespace vornoxsg_tool {

namespace {

using Clock = std::chrono::steady_clock;

// The smallest memory limit a load takes: the parser's thread reserves its whole stack
// (OxSgImportScene::kParseStackBytes), and the reader needs room beside it.
constexpr double kMinimumMemoryMiB = 512;
static_assert(OxSgImportScene::kParseStackBytes <= (std::size_t(kMinimumMemoryMiB) << 20) / 2,
              "the smallest limit leaves the parser room beside its stack");

// What the child of run_guarded tells its parent through the status pipe: a load starts (the
// path follows, after its length) or ends; an output's temporary file exists (its path follows)
// or is gone.
enum Message : char {
  kLoadStarts = 'L',
  kLoadEnds = 'l',
  kTemporaryMade = 'T',
  kTemporaryGone = 't',
};

// Inside the child of run_guarded: the write end of the status pipe and the limits.
struct ChildState {
  int status_fd = -1;
  LoadLimits limits;
};
ChildState child_state;

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return; // the parent is gone: the child ends with it (PR_SET_PDEATHSIG)
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void tell_parent(Message kind, const std::string& path = std::string()) {
  if (child_state.status_fd < 0) {
    return;
  }
  std::string message(1, kind);
  if (kind == kLoadStarts || kind == kTemporaryMade) {
    const auto length = static_cast<std::uint32_t>(path.size());
    message.append(reinterpret_cast<const char*>(&length), sizeof length);
    message += path;
  }
  write_all(child_state.status_fd, message.data(), message.size());
}

// The parent's view of the child, built from the status pipe's messages.
struct ChildReport {
  std::string buffer; // bytes not yet taken as messages
  bool loading = false;
  std::string file; // the file of the load under way
  Clock::time_point load_start;
  std::vector<std::string> temporaries; // outputs' temporary files that exist now

  void take(const char* data, std::size_t size) {
    buffer.append(data, size);
    std::size_t at = 0;
    while (at < buffer.size()) {
      const char kind = buffer[at];
      std::string path;
      std::size_t length = 1;
      if (kind == kLoadStarts || kind == kTemporaryMade) {
        std::uint32_t n = 0;
        if (buffer.size() - at < 1 + sizeof n) {
          break;
        }
        std::memcpy(&n, buffer.data() + at + 1, sizeof n);
        if (buffer.size() - at < 1 + sizeof n + n) {
          break;
        }
        path = buffer.substr(at + 1 + sizeof n, n);
        length = 1 + sizeof n + n;
      }
      at += length;
      if (kind == kLoadStarts) {
        loading = true;
        file = path;
        load_start = Clock::now();
      } else if (kind == kLoadEnds) {
        loading = false;
      } else if (kind == kTemporaryMade) {
        temporaries.push_back(path);
      } else if (kind == kTemporaryGone && !temporaries.empty()) {
        temporaries.pop_back();
      }
    }
    buffer.erase(0, at);
  }
};

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// Address space the process holds now, in bytes.
std::uint64_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Lowers the address-space limit of the child for the duration of a load, to what the process
// holds now plus the load's allowance, and restores it afterwards.
class MemoryLimit {
public:
  explicit MemoryLimit(std::uint64_t allowance) {
    if (!kLimitsAddressSpace || allowance == 0 || ::getrlimit(RLIMIT_AS, &saved_) != 0) {
      return;
    }
    rlimit lowered = saved_;
    const std::uint64_t wanted = address_space_in_use() + allowance;
    if (saved_.rlim_cur == RLIM_INFINITY || wanted < saved_.rlim_cur) {
      lowered.rlim_cur = static_cast<rlim_t>(wanted);
      active_ = ::setrlimit(RLIMIT_AS, &lowered) == 0;
    }
  }
  MemoryLimit(const MemoryLimit&) = delete;
  MemoryLimit& operator=(const MemoryLimit&) = delete;
  ~MemoryLimit() {
    if (active_) {
      ::setrlimit(RLIMIT_AS, &saved_);
    }
  }
  bool active() const { return active_; }

private:
  rlimit saved_{};
  bool active_ = false;
};

std::string signal_text(int signal) {
  return "signal " + std::to_string(signal);
}

// Ends the tool as the signal that ended the child would have: an interrupted or broken-pipe
// run looks the same to the shell as it would without the child.
void die_like(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

} // namespace

const char* const kLoadOptionsHelp =
    "  --timeout S         give up on a load after S seconds (default 60; 0 waits for ever)\n"
    "  --memory-limit MIB  the memory a load may take, in MiB: 0 for no limit, else at least\n"
    "                      512 (default: half the machine's memory); a file that asks for\n"
    "                      more fails with a message\n"
    "Every load runs in a child process: a file that crashes the importer, or keeps it busy\n"
    "past the timeout, ends with a message and exit status 1, not with the tool.\n";

LoadLimits default_load_limits() {
  LoadLimits limits;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) {
    limits.memory_bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 2;
  }
  return limits;
}

bool take_load_option(int argc, char** argv, int& i, LoadLimits& limits) {
  const char* const option = argv[i];
  const bool timeout = std::strcmp(option, "--timeout") == 0;
  if (!timeout && std::strcmp(option, "--memory-limit") != 0) {
    return false;
  }
  const char* const text = option_value(argc, argv, i, timeout ? "seconds" : "MiB");
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value) || value < 0 ||
      (!timeout &&
       (value != std::floor(value) || value > 1e12 || (value > 0 && value < kMinimumMemoryMiB)))) {
    throw ArgumentError(std::string(option) + " " + text + ": expected " +
                        (timeout ? "a number of seconds, 0 or more"
                                 : "0 (no limit) or a whole number of MiB from 512 on (the "
                                   "parser's stack alone takes 256)"));
  }
  if (timeout) {
    limits.timeout_seconds = value;
  } else {
    limits.memory_bytes = static_cast<std::uint64_t>(value) << 20;
  }
  return true;
}

int run_guarded(const char* command, const LoadLimits& limits, const std::function<int()>& work) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return fail(std::string("cannot make a pipe for the child process: ") + std::strerror(errno));
  }
  std::fflush(nullptr); // nothing buffered is written twice
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(std::string("cannot start the child process: ") + std::strerror(error));
  }
  if (pid == 0) {
    ::close(fds[0]);
    // The child must not outlive a tool that was killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
      std::_Exit(1);
    }
    child_state.status_fd = fds[1];
    child_state.limits = limits;
    int rc = 1;
    try {
      rc = work();
    } catch (...) {
      rc = report_exception(command);
    }
    std::fflush(nullptr);
    std::exit(rc);
  }

  ::close(fds[1]);
  ChildReport report;
  bool timed_out = false;
  for (;;) {
    int wait_ms = -1;
    if (report.loading && limits.timeout_seconds > 0) {
      const double left = limits.timeout_seconds -
                          std::chrono::duration<double>(Clock::now() - report.load_start).count();
      if (left <= 0) {
        timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::ceil(std::min(left, 3600.0) * 1000.0));
    }
    pollfd poll_fd{fds[0], POLLIN, 0};
    const int ready = ::poll(&poll_fd, 1, wait_ms);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      continue; // the deadline is checked above
    }
    char data[4096];
    const ssize_t n = ::read(fds[0], data, sizeof data);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break; // the child has ended (or closed the pipe on its way out)
    }
    report.take(data, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (timed_out) {
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  for (const std::string& temporary : report.temporaries) {
    ::unlink(temporary.c_str());
  }
  if (timed_out) {
    return fail(report.file + ": the importer did not finish in " +
                seconds_text(limits.timeout_seconds) + " s");
  }
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (report.loading) {
    return fail(report.file + ": the importer crashed (" + signal_text(signal) + ")");
  }
  if (signal == SIGPIPE || signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
    die_like(signal);
  }
  return fail(std::string(command) + ": the child process crashed (" + signal_text(signal) + ")");
}

std::unique_ptr<OxSgImportScene> load_scene(const std::string& path, double& seconds) {
  const Clock::time_point start = Clock::now();
  const bool terminal = ::isatty(STDERR_FILENO) != 0;
  bool shown = false;
  int last_percent = -1;
  OxSgImportOptions options;
  if (terminal) {
    options.progress = [&](double share) {
      const int percent = static_cast<int>(share * 100.0);
      if (percent == last_percent) {
        return;
      }
      if (!shown && std::chrono::duration<double>(Clock::now() - start).count() < 0.5) {
        return;
      }
      shown = true;
      last_percent = percent;
      std::fprintf(stderr, "\rloading %s: %3d%%", path.c_str(), percent);
      std::fflush(stderr);
    };
  }
  auto clear_line = [&] {
    if (shown) {
      std::fprintf(stderr, "\r\033[K");
      std::fflush(stderr);
    }
  };
  const bool guarded = child_state.status_fd >= 0;
  tell_parent(kLoadStarts, path);
  std::unique_ptr<OxSgImportScene> scene;
  try {
    const MemoryLimit limit(guarded ? child_state.limits.memory_bytes : 0);
    const std::string within =
        " (the tool's limit: " + std::to_string(child_state.limits.memory_bytes >> 20) +
        " MiB, --memory-limit)";
    try {
      scene = OxSgImportScene::load(path, options);
    } catch (const std::bad_alloc&) {
      if (!limit.active()) {
        throw;
      }
      throw std::runtime_error(path + ": not enough memory to load it" + within);
    } catch (const OxSgImportError& e) {
      // The module's words for a reader's failed allocation.
      if (!limit.active() || std::strstr(e.what(), "not enough memory") == nullptr) {
        throw;
      }
      throw std::runtime_error(e.what() + within);
    }
  } catch (...) {
    clear_line();
    tell_parent(kLoadEnds);
    throw;
  }
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  clear_line();
  tell_parent(kLoadEnds);
  return scene;
}

void tell_temporary_made(const std::string& path) {
  tell_parent(kTemporaryMade, path);
}

void tell_temporary_gone() {
  tell_parent(kTemporaryGone);
}

} // namespace vornoxsg_tool
