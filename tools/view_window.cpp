// vornoxsg view: a model in a window, the camera fitted as render fits it; the mouse turns, pans
// and zooms, a click prints what pick prints for that pixel, p saves the picture, q quits.
#include "commands.h"
#include "tool_support.h"
#include "view_support.h"

#include "oxsggraph_i.h"
#include "oxsgwindowwidget_i.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The first of vornoxsg-view-1.png, vornoxsg-view-2.png, ... that does not exist yet.
std::string free_picture_name() {
  for (unsigned int n = 1;; ++n) {
    std::string name = "vornoxsg-view-" + std::to_string(n) + ".png";
    struct stat info;
    if (stat(name.c_str(), &info) != 0) {
      return name;
    }
  }
}

} // namespace

int run_view(int argc, char** argv) {
  const char* file = nullptr;
  vornoxsg_tool::ViewOptions options;
  for (int i = 0; i < argc; ++i) {
    if (vornoxsg_tool::take_view_option(argc, argv, i, options)) {
      continue;
    }
    if (argv[i][0] != '-' && file == nullptr) {
      file = argv[i];
    } else {
      vornoxsg_tool::unexpected_argument(argv[i]);
    }
  }
  if (file == nullptr) {
    throw vornoxsg_tool::ArgumentError("FILE: missing (the model file to show)");
  }
  // The window lives in the child that loads, as every command's load does: an importer that
  // crashes takes the child and its window, never the tool.
  return vornoxsg_tool::run_guarded("view", options.limits, [&] {
    OxSgGraph graph;
    std::unique_ptr<OxSgImportScene> scene; // outlives the window, which points into its tree
    OxSgWindowConfig config;
    config.width = options.width;
    config.height = options.height;
    config.point_size = options.point_size;
    config.samples = options.samples;
    config.title = std::string("vornoxsg: ") + file;
    // The window first: without a display the command ends at once, before a long load.
    OxSgWindowWidget window(&graph, 0, config);
    double seconds = 0.0;
    scene = vornoxsg_tool::load_scene(file, seconds);
    vornoxsg_tool::show_scene(*scene, graph);
    window.set_camera(vornoxsg_tool::view_orientation(options, *scene, file));
    window.get_controller().start();
    const OxSgImportScene& shown = *scene;
    window.set_pick_handler([&shown](const OxSgNode* node, int, int) {
      std::printf("%s\n", vornoxsg_tool::pick_line(shown, node).c_str());
      std::fflush(stdout);
    });
    window.set_save_handler([](const OxSgViewImage& picture) {
      const std::string name = free_picture_name();
      try {
        vornoxsg_tool::write_through_temporary(
            name, [&picture](const std::string& path) { picture.write_png(path); });
        std::printf("saved %s\n", name.c_str());
      } catch (const std::exception& e) {
        std::fprintf(stderr, "vornoxsg: %s\n", e.what());
      }
      std::fflush(stdout);
    });
    window.run();
    return 0;
  });
}
