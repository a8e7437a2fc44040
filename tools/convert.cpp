// vornoxsg convert and formats: a model written again in another format by the scene writer,
// and the formats the tool reads and writes.
#include "commands.h"
#include "tool_support.h"

#include "oxsggraph_i.h"
#include "oxsgscenewriter_i.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

/// Whether the two paths name the same existing file (another spelling, a link).
bool same_file(const char* a, const char* b) {
  struct stat sa;
  struct stat sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

/// Writes the scene's tree with its names, order and materials; on a terminal, shows the
/// progress on stderr when the write takes more than half a second. Throws OxSgWriteError.
void write_scene(const OxSgImportScene& scene, const std::string& path, const std::string& format) {
  OxSgGraph graph;
  scene.store_materials(graph);
  OxSgWriteOptions options;
  options.format = format;
  options.source = &scene;
  options.materials = &graph;
  using clock = std::chrono::steady_clock;
  const clock::time_point start = clock::now();
  bool shown = false;
  int last_percent = -1;
  if (::isatty(STDERR_FILENO) != 0) {
    options.progress = [&](double share) {
      const int percent = static_cast<int>(share * 100.0);
      if (percent == last_percent ||
          (!shown && std::chrono::duration<double>(clock::now() - start).count() < 0.5)) {
        return;
      }
      shown = true;
      last_percent = percent;
      std::fprintf(stderr, "\rwriting %s: %3d%%", path.c_str(), percent);
      std::fflush(stderr);
    };
  }
  const auto clear_line = [&shown] {
    if (shown) {
      std::fprintf(stderr, "\r\033[K");
      std::fflush(stderr);
    }
  };
  try {
    OxSgSceneWriter::write(scene.get_root(), path, options);
  } catch (...) {
    clear_line();
    throw;
  }
  clear_line();
}

} // namespace

int run_convert(int argc, char** argv) {
  const char* input = nullptr;
  const char* output = nullptr;
  std::string format;
  for (int i = 0; i < argc; ++i) {
    const bool option = argv[i][0] == '-';
    if (option && std::strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
      format = argv[++i];
    } else if (!option && input == nullptr) {
      input = argv[i];
    } else if (!option && output == nullptr) {
      output = argv[i];
    } else {
      return vornoxsg_tool::usage("convert"); // an unknown option, or one argument too many
    }
  }
  if (output == nullptr) {
    return vornoxsg_tool::usage("convert");
  }
  if (!format.empty() && OxSgSceneWriter::find_format(format) == nullptr) {
    std::fprintf(stderr, "vornoxsg: unknown format '%s' (vornoxsg formats lists them)\n",
                 format.c_str());
    return vornoxsg_tool::usage("convert");
  }
  if (format.empty() && OxSgSceneWriter::format_of(output) == nullptr) {
    std::fprintf(stderr,
                 "vornoxsg: %s: no format for its extension: give --format ID "
                 "(vornoxsg formats lists them)\n",
                 output);
    return vornoxsg_tool::usage("convert");
  }
  if (same_file(input, output)) {
    std::fprintf(stderr, "vornoxsg: %s: the output names the input\n", output);
    return vornoxsg_tool::usage("convert");
  }
  double seconds = 0.0;
  std::unique_ptr<OxSgImportScene> scene;
  try {
    scene = vornoxsg_tool::load_scene(input, seconds);
  } catch (const OxSgImportError& e) {
    return vornoxsg_tool::fail(e.what());
  }
  try {
    write_scene(*scene, output, format);
  } catch (const OxSgWriteError& e) {
    return vornoxsg_tool::fail(e.what());
  }
  return 0;
}

int run_formats(int argc, char**) {
  if (argc != 0) {
    return vornoxsg_tool::usage("formats");
  }
  std::printf("reads (by the file's extension):\n");
  std::string line = " ";
  for (const std::string& extension : OxSgImportScene::readable_extensions()) {
    if (line.size() + 1 + extension.size() > 78) {
      std::printf("%s\n", line.c_str());
      line = " ";
    }
    line += " " + extension;
  }
  std::printf("%s\n", line.c_str());
  std::printf("writes (by the output's extension, or --format ID):\n");
  for (const OxSgWriteFormat& f : OxSgSceneWriter::formats()) {
    std::printf("  %-5s .%-5s %s\n", f.id, f.extension, f.description);
  }
  return 0;
}
