// The guard of the vornoxsg commands: work in a child process that a crashing or hanging
// importer cannot take down, and the status pipe through which the child tells the parent what
// it is loading and which temporary files it holds (tool_support.h, tool_child.h).
#include "tool_support.h"
#include "tool_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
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
#include <vector>

namespace vornoxsg_tool {

namespace {

using Clock = std::chrono::steady_clock;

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

const LoadLimits* guarded_load_limits() {
  return child_state.status_fd >= 0 ? &child_state.limits : nullptr;
}

void tell_load_starts(const std::string& path) {
  tell_parent(kLoadStarts, path);
}

void tell_load_ends() {
  tell_parent(kLoadEnds);
}

void tell_temporary_made(const std::string& path) {
  tell_parent(kTemporaryMade, path);
}

void tell_temporary_gone() {
  tell_parent(kTemporaryGone);
}

} // namespace vornoxsg_tool
