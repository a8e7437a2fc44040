// vornoxsg render and pick: a model drawn offscreen by the view module, with the camera fitted
// to its box, and the node under a pixel of that same picture.
#include "commands.h"
#include "tool_support.h"
#include "view_support.h"

#include "oxsggraph_i.h"
#include "oxsgnode_i.h"
#include "oxsgoffscreenwidget_i.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// What render and pick share: the scene in a graph, the widget, the camera.
struct View {
  std::unique_ptr<OxSgImportScene> scene;
  OxSgGraph graph;
  std::unique_ptr<OxSgOffscreenWidget> widget;
};

// "y" or "z".
bool parse_up(const char* text, bool& z_up) {
  if (std::strcmp(text, "y") != 0 && std::strcmp(text, "z") != 0) {
    return false;
  }
  z_up = text[0] == 'z';
  return true;
}

// "WxH" with both sides positive decimal numbers.
bool parse_size(const char* text, unsigned int& width, unsigned int& height) {
  char* end = nullptr;
  const unsigned long w = std::strtoul(text, &end, 10);
  if (end == text || *end != 'x') {
    return false;
  }
  const char* rest = end + 1;
  const unsigned long h = std::strtoul(rest, &end, 10);
  if (end == rest || *end != '\0' || w == 0 || h == 0 || w > 65535 || h > 65535) {
    return false;
  }
  width = static_cast<unsigned int>(w);
  height = static_cast<unsigned int>(h);
  return true;
}

} // namespace

namespace vornoxsg_tool {

bool take_view_option(int argc, char** argv, int& i, ViewOptions& options, bool& bad) {
  if (i + 1 >= argc) {
    return false;
  }
  if (std::strcmp(argv[i], "--up") == 0) {
    bad = !parse_up(argv[++i], options.z_up);
    return true;
  }
  if (std::strcmp(argv[i], "--size") == 0) {
    bad = !parse_size(argv[++i], options.width, options.height);
    return true;
  }
  return false;
}

void show_scene(OxSgImportScene& scene, OxSgGraph& graph) {
  scene.store_materials(graph);
  graph.attach_node_to_viewport(0, scene.get_root());
  graph.set_background_color(0, OxGcRGBAColor(0.93, 0.94, 0.96, 1.0, "background"));
}

Ox3dTransform view_orientation(bool z_up) {
  const Ox3dTransform up =
      z_up ? Ox3dTransform::rotation(1.5707963267948966, 1.0, 0.0, 0.0) : Ox3dTransform();
  return up * Ox3dTransform::rotation(0.55, 0.0, 1.0, 0.0) *
         Ox3dTransform::rotation(-0.4, 1.0, 0.0, 0.0);
}

std::string pick_line(const OxSgImportScene& scene, const OxSgNode* node) {
  if (node == nullptr) {
    return "background";
  }
  return "node " + std::to_string(scene.get_index(node)) + " " + json_string(scene.get_name(node));
}

} // namespace vornoxsg_tool

namespace {

bool parse_int(const char* text, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < -1000000 || v > 1000000) {
    return false;
  }
  value = static_cast<int>(v);
  return true;
}

// Loads the file and fits a camera that looks at the model from the front, a little from the
// right and from above; `options.z_up` for files whose up axis is z rather than y. Throws
// OxSgImportError or OxSgViewError.
void open_view(const char* path, const vornoxsg_tool::ViewOptions& options, View& view) {
  double seconds = 0.0;
  view.scene = vornoxsg_tool::load_scene(path, seconds);
  vornoxsg_tool::show_scene(*view.scene, view.graph);
  OxSgViewConfig config;
  config.width = options.width;
  config.height = options.height;
  view.widget.reset(new OxSgOffscreenWidget(&view.graph, 0, config));
  view.widget->set_camera(vornoxsg_tool::view_orientation(options.z_up));
  view.widget->fit_view(0);
}

} // namespace

int run_render(int argc, char** argv) {
  const char* file = nullptr;
  const char* out = nullptr;
  vornoxsg_tool::ViewOptions options;
  for (int i = 0; i < argc; ++i) {
    bool bad = false;
    if (vornoxsg_tool::take_view_option(argc, argv, i, options, bad)) {
      if (bad) {
        return vornoxsg_tool::usage("render");
      }
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (argv[i][0] != '-' && file == nullptr) {
      file = argv[i];
    } else {
      return vornoxsg_tool::usage("render");
    }
  }
  if (file == nullptr || out == nullptr) {
    return vornoxsg_tool::usage("render");
  }
  try {
    View view;
    open_view(file, options, view);
    view.widget->update_view();
    view.widget->get_image().write_png(out);
  } catch (const std::runtime_error& e) {
    return vornoxsg_tool::fail(e.what());
  }
  return 0;
}

int run_pick(int argc, char** argv) {
  const char* file = nullptr;
  int xy[2] = {0, 0};
  int given = 0;
  vornoxsg_tool::ViewOptions options;
  for (int i = 0; i < argc; ++i) {
    bool bad = false;
    if (vornoxsg_tool::take_view_option(argc, argv, i, options, bad)) {
      if (bad) {
        return vornoxsg_tool::usage("pick");
      }
    } else if (file == nullptr && argv[i][0] != '-') {
      file = argv[i];
    } else if (given < 2 && parse_int(argv[i], xy[given])) {
      ++given;
    } else {
      return vornoxsg_tool::usage("pick");
    }
  }
  if (file == nullptr || given != 2) {
    return vornoxsg_tool::usage("pick");
  }
  try {
    View view;
    open_view(file, options, view);
    const OxSgNode* node = view.widget->pick(xy[0], xy[1]);
    std::printf("%s\n", vornoxsg_tool::pick_line(*view.scene, node).c_str());
  } catch (const std::runtime_error& e) {
    return vornoxsg_tool::fail(e.what());
  }
  return 0;
}
