// What the vornoxsg subcommands share.
#include "tool_support.h"

#include "commands.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace vornoxsg_tool {

std::unique_ptr<OxSgImportScene> load_scene(const std::string& path, double& seconds) {
  using clock = std::chrono::steady_clock;
  const clock::time_point start = clock::now();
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
      if (!shown && std::chrono::duration<double>(clock::now() - start).count() < 0.5) {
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
  try {
    std::unique_ptr<OxSgImportScene> scene = OxSgImportScene::load(path, options);
    seconds = std::chrono::duration<double>(clock::now() - start).count();
    clear_line();
    return scene;
  } catch (...) {
    clear_line();
    throw;
  }
}

const char* core_kind(const OxSgCore* core) {
  if (core == nullptr) {
    return "none";
  }
  if (dynamic_cast<const OxSgGeometryCore*>(core) != nullptr) {
    return "geometry";
  }
  if (dynamic_cast<const OxSgTransformationCore*>(core) != nullptr) {
    return "transformation";
  }
  if (dynamic_cast<const OxSgGroupCore*>(core) != nullptr) {
    return "group";
  }
  return "other";
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string dot_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n"; // DOT's line break inside a label
    } else if (c != '\r') {
      out += c;
    }
  }
  return out + "\"";
}

int fail(const std::string& message) {
  std::fprintf(stderr, "vornoxsg: %s\n", message.c_str());
  return 1;
}

int usage(const char* command) {
  for (const ToolCommand& c : kToolCommands) {
    if (std::strcmp(c.name, command) == 0) {
      std::fprintf(stderr, "usage: vornoxsg %s\n", c.usage);
    }
  }
  return 2;
}

} // namespace vornoxsg_tool
