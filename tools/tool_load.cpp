// The vornoxsg commands' loads: their limits, their options, and the load itself, which runs
// inside run_guarded's child under the memory limit and tells the parent when it starts and ends
// (tool_support.h, tool_child.h).
#include "tool_child.h"
#include "tool_support.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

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
  const LoadLimits* const guarded = guarded_load_limits();
  tell_load_starts(path);
  std::unique_ptr<OxSgImportScene> scene;
  try {
    const MemoryLimit limit(guarded != nullptr ? guarded->memory_bytes : 0);
    const std::string within =
        " (the tool's limit: " +
        std::to_string((guarded != nullptr ? guarded->memory_bytes : 0) >> 20) +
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
    tell_load_ends();
    throw;
  }
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  clear_line();
  tell_load_ends();
  return scene;
}

} // namespace vornoxsg_tool
