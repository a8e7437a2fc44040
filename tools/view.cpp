// vornoxsg render and pick: a model drawn offscreen by the view module, with the camera fitted
// to its box, and the node under a pixel of that same picture.
#include "commands.h"
#include "tool_support.h"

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

// The options render and pick share: the picture's size and the model's up axis.
struct ViewOptions {
  unsigned int width = 640;
  unsigned int height = 480;
  bool z_up = false;
};

// Takes argv[i], and the value after it, when it is one of the shared options; `bad` tells a
// malformed value.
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
void open_view(const char* path, const ViewOptions& options, View& view) {
  double seconds = 0.0;
  view.scene = vornoxsg_tool::load_scene(path, seconds);
  view.scene->store_materials(view.graph);
  view.graph.attach_node_to_viewport(0, view.scene->get_root());
  view.graph.set_background_color(0, OxGcRGBAColor(0.93, 0.94, 0.96, 1.0, "background"));
  OxSgViewConfig config;
  config.width = options.width;
  config.height = options.height;
  view.widget.reset(new OxSgOffscreenWidget(&view.graph, 0, config));
  const Ox3dTransform up =
      options.z_up ? Ox3dTransform::rotation(1.5707963267948966, 1.0, 0.0, 0.0) : Ox3dTransform();
  view.widget->set_camera(up * Ox3dTransform::rotation(0.55, 0.0, 1.0, 0.0) *
                          Ox3dTransform::rotation(-0.4, 1.0, 0.0, 0.0));
  view.widget->fit_view(0);
}

} // namespace

int run_render(int argc, char** argv) {
  const char* file = nullptr;
  const char* out = nullptr;
  ViewOptions options;
  for (int i = 0; i < argc; ++i) {
    bool bad = false;
    if (take_view_option(argc, argv, i, options, bad)) {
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
  ViewOptions options;
  for (int i = 0; i < argc; ++i) {
    bool bad = false;
    if (take_view_option(argc, argv, i, options, bad)) {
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
    if (node == nullptr) {
      std::printf("background\n");
    } else {
      std::printf("node %zu %s\n", view.scene->get_index(node),
                  vornoxsg_tool::json_string(view.scene->get_name(node)).c_str());
    }
  } catch (const std::runtime_error& e) {
    return vornoxsg_tool::fail(e.what());
  }
  return 0;
}
