// vornoxsg convert and formats: a model written again in another format by the scene writer,
// and the formats the tool reads and writes.
#include "commands.h"
#include "tool_support.h"

#include "oxsggraph_i.h"
#include "oxsgscenewriter_i.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

/// Writes the scene's tree with its names, order and materials, and says on stderr what the
/// format could not hold ("OUT: STL keeps triangles only: ..."); on a terminal, shows the
/// progress on stderr when the write takes more than half a second, as a load's. The writer
/// gives each file its name only when the write is complete, the companion files too (glTF's
/// .bin, OBJ's .mtl), and never writes over a file the load read. Throws OxSgWriteError.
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
  std::vector<std::string> not_kept;
  try {
    not_kept = OxSgSceneWriter::write(scene.get_root(), path, options);
  } catch (...) {
    clear_line();
    throw;
  }
  clear_line();
  for (const std::string& line : not_kept) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), line.c_str());
  }
}

} // namespace

int run_convert(int argc, char** argv) {
  const char* input = nullptr;
  const char* output = nullptr;
  std::string format;
  vornoxsg_tool::LoadLimits limits = vornoxsg_tool::default_load_limits();
  for (int i = 0; i < argc; ++i) {
    if (vornoxsg_tool::take_load_option(argc, argv, i, limits)) {
      continue;
    }
    if (std::strcmp(argv[i], "--format") == 0) {
      format = vornoxsg_tool::option_value(argc, argv, i, "a format id (vornoxsg formats)");
    } else if (argv[i][0] != '-' && input == nullptr) {
      input = argv[i];
    } else if (argv[i][0] != '-' && output == nullptr) {
      output = argv[i];
    } else {
      vornoxsg_tool::unexpected_argument(argv[i]);
    }
  }
  if (input == nullptr) {
    throw vornoxsg_tool::ArgumentError("IN: missing (the model file to convert)");
  }
  if (output == nullptr) {
    throw vornoxsg_tool::ArgumentError("OUT: missing (the file to write)");
  }
  if (!format.empty() && OxSgSceneWriter::find_format(format) == nullptr) {
    throw vornoxsg_tool::ArgumentError("--format: unknown format '" + format +
                                       "' (vornoxsg formats lists them)");
  }
  if (format.empty() && OxSgSceneWriter::format_of(output) == nullptr) {
    throw vornoxsg_tool::ArgumentError(std::string("OUT: no format for the extension of ") +
                                       output + ": give --format ID (vornoxsg formats)");
  }
  vornoxsg_tool::refuse_input_as_output(input, output, "OUT");
  return vornoxsg_tool::run_guarded("convert", limits, [&] {
    double seconds = 0.0;
    const std::unique_ptr<OxSgImportScene> scene = vornoxsg_tool::load_scene(input, seconds);
    write_scene(*scene, output, format);
    return 0;
  });
}

int run_formats(int argc, char** argv) {
  if (argc > 0) {
    vornoxsg_tool::unexpected_argument(argv[0]);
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
  std::printf("writes (by the output's extension, or convert --format ID):\n");
  for (const OxSgWriteFormat& f : OxSgSceneWriter::formats()) {
    std::printf("  %-5s .%-5s %s\n", f.id, f.extension, f.description);
  }
  return 0;
}
