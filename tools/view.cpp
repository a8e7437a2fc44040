// vornoxsg render and pick: a model drawn offscreen by the view module, with the camera fitted
// to its box, and the node under a pixel of that same picture.
#include "animation_support.h"
#include "commands.h"
#include "tool_support.h"
#include "view_support.h"

#include "oxsganimationplayer_i.h"
#include "oxsgcore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"
#include "oxsgoffscreenwidget_i.h"
#include "oxsgviewmath.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using vornoxsg_tool::ArgumentError;

// The largest picture the tool draws: the widget holds a color and a depth buffer of its size
// and an image, and the PNG encoder reads that image, so 16 Mpixel keep a run within a few
// hundred MB; the driver's own limit is far larger.
constexpr unsigned long kMaxSide = 8192;
// This is 16,777,216 pixels, so the two limits work together: 8192x2048 just fits, while 8192x8192
// keeps to the side limit but is refused for its area.
constexpr unsigned long kMaxPixels = 4096ul * 4096ul;

// What render and pick share: the scene in a graph, the widget, the camera.
struct View {
  // Members are destroyed in reverse order, so the order here matters: the widget, built on a
  // pointer to the graph, goes first, then the graph, which was given the scene's root and lights,
  // and the scene last.
  std::unique_ptr<OxSgImportScene> scene;
  OxSgGraph graph;
  std::unique_ptr<OxSgOffscreenWidget> widget;
};

using vornoxsg_tool::ViewOptions;

void parse_up(const char* text, ViewOptions& options) {
  const bool negative = text[0] == '-';
  const char* const axis = negative ? text + 1 : text;
  // The range test comes first, so for an empty text or a lone "-" the terminator fails it and
  // axis[1] is not read. "-z" gives axis 2 and sign -1.
  if (axis[0] < 'x' || axis[0] > 'z' || axis[1] != '\0') {
    throw ArgumentError(std::string("--up ") + text + ": expected x, y, z, -x, -y or -z");
  }
  options.up_given = true;
  options.up_axis = axis[0] - 'x';
  options.up_sign = negative ? -1 : 1;
}

// A decimal number above 0; `expected` says what the option takes.
double parse_positive(const char* text, const char* option, const char* expected) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  // Written as !(value > 0.0) so that NaN is refused too. An infinity passes this test; the
  // callers' upper bounds, 64 for the point size and 16 for the samples, turn it away.
  if (end == text || *end != '\0' || errno != 0 || !(value > 0.0)) {
    throw ArgumentError(std::string(option) + " " + text + ": expected " + expected);
  }
  return value;
}

// "WxH", both sides decimal numbers from 1 on, within the tool's limits.
void parse_size(const char* text, ViewOptions& options) {
  const std::string what = std::string("--size ") + text;
  char* end = nullptr;
  errno = 0;
  // The digit test is needed because strtoul also takes leading blanks and a sign, and would wrap
  // "-1" round to a huge number. When it fails, end stays null, and so does rest. For "640x480",
  // end stops at the x, rest points to "480", and the second call leaves end at the terminator.
  const unsigned long w =
      std::isdigit(static_cast<unsigned char>(text[0])) != 0 ? std::strtoul(text, &end, 10) : 0;
  const char* const rest = end != nullptr && *end == 'x' ? end + 1 : nullptr;
  const unsigned long h = rest != nullptr && std::isdigit(static_cast<unsigned char>(rest[0])) != 0
                              ? std::strtoul(rest, &end, 10)
                              : 0;
  // In "640x" or "640xabc" the second number is not parsed, so end still points to the x and the
  // test on *end refuses it. errno was cleared once before both calls, so it reports an overflow
  // of either side.
  if (rest == nullptr || end == rest || *end != '\0' || errno != 0) {
    throw ArgumentError(what + ": expected WIDTHxHEIGHT in pixels, e.g. 640x480");
  }
  if (w == 0 || h == 0) {
    throw ArgumentError(what + ": width and height must be at least 1");
  }
  if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
    throw ArgumentError(what + ": " + std::to_string(w * h) +
                        " pixels, more than the tool draws: at most " + std::to_string(kMaxSide) +
                        " pixels a side and " + std::to_string(kMaxPixels) + " in all");
  }
  // Both sides are at most 8192 by now, so the narrowing loses nothing.
  options.width = static_cast<unsigned int>(w);
  options.height = static_cast<unsigned int>(h);
}

// The rotation that turns the camera's up (+y) to a direction of length 1.
Ox3dTransform up_rotation(const double d[3]) {
  const double half_turn = 3.141592653589793;
  // Straight down has no single axis to turn about: y x d vanishes there and could not be
  // normalized below. Any axis at right angles to y will do, and x is taken.
  if (d[1] < -1.0 + 1e-12) {
    return Ox3dTransform::rotation(half_turn, 1.0, 0.0, 0.0);
  }
  // About y x d, by the angle between them.
  const double axis[3] = {d[2], 0.0, -d[0]};
  const double length = std::sqrt(axis[0] * axis[0] + axis[2] * axis[2]);
  // Here d is already +y, since the opposite case has returned above; dividing by this length
  // would give no usable axis.
  if (length < 1e-12) {
    return Ox3dTransform();
  }
  // The clamp guards acos against a d[1] that rounding has pushed just past 1, for which it would
  // give NaN. For d = (0, 0, 1) the axis is (1, 0, 0) and the angle acos(0), a quarter turn about
  // x.
  return Ox3dTransform::rotation(std::acos(std::min(1.0, std::max(-1.0, d[1]))), axis[0] / length,
                                 0.0, axis[2] / length);
}

} // namespace

namespace vornoxsg_tool {

// On true, i stands on the option's value and the caller's loop goes on to the next argument. On
// false nothing has been taken, and the caller tries its own options. The load options are tried
// last, so a command that calls this one need not call take_load_option.
bool take_view_option(int argc, char** argv, int& i, ViewOptions& options) {
  if (std::strcmp(argv[i], "--up") == 0) {
    parse_up(option_value(argc, argv, i, "x, y, z, -x, -y or -z"), options);
    return true;
  }
  if (std::strcmp(argv[i], "--point-size") == 0) {
    options.point_size = parse_positive(option_value(argc, argv, i, "PIXELS"), "--point-size",
                                        "a width in pixels from 1 to 64");
    // parse_positive has only ensured a number above 0, so 0.5 and 65 are refused here.
    // option_value has moved i, so argv[i] in the message is the value, not the option.
    if (options.point_size < 1.0 || options.point_size > 64.0) {
      throw ArgumentError("--point-size " + std::string(argv[i]) +
                          ": expected a width in pixels from 1 to 64");
    }
    return true;
  }
  if (std::strcmp(argv[i], "--lights") == 0) {
    const char* text = option_value(argc, argv, i, "file or rig");
    if (std::strcmp(text, "file") != 0 && std::strcmp(text, "rig") != 0) {
      throw ArgumentError(std::string("--lights ") + text + ": expected file or rig");
    }
    options.file_lights = std::strcmp(text, "file") == 0;
    return true;
  }
  if (std::strcmp(argv[i], "--samples") == 0) {
    const char* text = option_value(argc, argv, i, "N");
    const double n = parse_positive(text, "--samples", "a whole number of samples from 1 to 16");
    // The floor test also sets the lower bound: 0.5 is above 0 but differs from its floor, so the
    // smallest number left is 1. "4.0" counts as whole.
    if (n != std::floor(n) || n > 16.0) {
      throw ArgumentError(std::string("--samples ") + text +
                          ": expected a whole number of samples from 1 to 16");
    }
    options.samples = static_cast<unsigned int>(n);
    return true;
  }
  if (std::strcmp(argv[i], "--size") == 0) {
    parse_size(option_value(argc, argv, i, "WIDTHxHEIGHT"), options);
    return true;
  }
  return take_load_option(argc, argv, i, options.limits);
}

void show_scene(OxSgImportScene& scene, OxSgGraph& graph) {
  scene.store_materials(graph);
  graph.attach_node_to_viewport(0, scene.get_root());
  if (scene.light_count() > 0) {
    graph.attach_lights_to_viewport(0, &scene.get_lights());
  }
  graph.set_background_color(0, OxGcRGBAColor(0.93, 0.94, 0.96, 1.0, "background"));
}

ModelUp shown_up(const ViewOptions& options, const OxSgImportScene& scene,
                 const std::string& path) {
  // --up overrides even a direction that the file records; the file is asked only without it.
  if (!options.up_given) {
    return model_up(scene, path);
  }
  ModelUp up;
  up.axis = options.up_axis;
  up.sign = options.up_sign;
  up.source = ModelUp::Source::given;
  return up;
}

void up_in_tree(const OxSgImportScene& scene, const ModelUp& up, Ox3dPoint& direction) {
  double axis[3] = {0.0, 0.0, 0.0};
  // One component becomes the sign and the others stay 0, so the direction has length 1, as
  // up_rotation needs: axis 2 with sign -1 gives (0, 0, -1).
  axis[up.axis] = up.sign;
  direction = Ox3dPoint(axis[0], axis[1], axis[2]);
  if (up.source == ModelUp::Source::fallback) {
    // Readers that turn a file's axes (Collada's by its up_axis) turn them to y up.
    return;
  }
  const OxSgNode* root = scene.get_root();
  const auto* core =
      root != nullptr ? dynamic_cast<const OxSgTransformationCore*>(root->get_core()) : nullptr;
  // The direction so far is in the file's own coordinates, but the camera sees the tree below the
  // root's transformation, so it must be turned the same way. If the root turns z to y, a file
  // with z up gives (0, 1, 0) here. A missing root, or one with another kind of core, leaves the
  // direction as it is.
  if (core != nullptr) {
    direction = oxsg_turn_direction(core->get_transformation(), direction);
  }
}

Ox3dTransform view_orientation(const ViewOptions& options, const OxSgImportScene& scene,
                               const std::string& path) {
  Ox3dPoint up;
  up_in_tree(scene, shown_up(options, scene, path), up);
  const double d[3] = {up.get_x(), up.get_y(), up.get_z()};
  // The camera is turned by 0.55 rad (about 31.5 degrees) about y and by -0.4 rad (about 23
  // degrees) about x, both relative to the model's up direction. Rotations do not commute, so the
  // order of the factors is part of the view.
  return up_rotation(d) * Ox3dTransform::rotation(0.55, 0.0, 1.0, 0.0) *
         Ox3dTransform::rotation(-0.4, 1.0, 0.0, 0.0);
}

std::string pick_line(const OxSgImportScene& scene, const OxSgNode* node) {
  if (node == nullptr) {
    return "background";
  }
  return "node " + std::to_string(scene.get_index(node)) + " " + shown_path(scene, node);
}

} // namespace vornoxsg_tool

namespace {

// A whole number, negative ones included (so that they are refused as out of the picture, not
// taken for options); false for anything else.
bool parse_int(const char* text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  // All three tests are needed: the first refuses text without digits, the second a tail as in
  // "12px", the third a number too large for long. value is written even when the answer is false.
  return end != text && *end == '\0' && errno == 0;
}

// Loads the file and fits a camera as view_orientation says, to the model at rest; with a
// camera of the file named, takes that camera's field of view instead (its place is set per
// frame, see place_camera). Throws OxSgImportError or OxSgViewError, and std::runtime_error for
// a camera the file does not have.
void open_view(const char* path, const ViewOptions& options, View& view,
               const char* camera_name = nullptr, const OxSgCamera** camera = nullptr) {
  double seconds = 0.0;
  view.scene = vornoxsg_tool::load_scene(path, seconds);
  vornoxsg_tool::show_scene(*view.scene, view.graph);
  OxSgViewConfig config;
  config.width = options.width;
  config.height = options.height;
  config.point_size = options.point_size;
  config.samples = options.samples;
  // With a camera name, `camera` must not be null, as the result is stored through it; without one
  // it is left untouched. Converting to double before the division keeps the aspect of 640x480 at
  // 1.333, where whole numbers would give 1.
  if (camera_name != nullptr) {
    *camera = &vornoxsg_tool::find_camera(*view.scene, camera_name);
    config.field_of_view = vornoxsg_tool::camera_field_of_view(
        **camera, double(options.width) / double(options.height));
  }
  // The widget gets the address of view.graph, which is why the caller's View is filled in place.
  // The settings in config must be complete before this line.
  view.widget.reset(new OxSgOffscreenWidget(&view.graph, 0, config));
  view.widget->set_default_lights(!options.file_lights);
  // The orientation is set before the fit, which frames the model as seen from there. With a named
  // camera, place_camera replaces this camera before a frame is drawn.
  view.widget->set_camera(vornoxsg_tool::view_orientation(options, *view.scene, path));
  view.widget->fit_view(0);
}

// The file's camera where its node has it now.
void place_camera(View& view, const OxSgCamera* camera) {
  // Null means that no camera was named, and the fitted one stays. The pose is read anew on each
  // call, so a camera moved by the animation is followed.
  if (camera != nullptr) {
    view.widget->set_camera(oxsg_camera_frame(camera->pose()));
  }
}

// A finite number of seconds.
double parse_seconds(const char* option, const char* text) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  // strtod takes "inf" and "nan" without setting errno, hence the test for a finite value.
  // Negative numbers and 0 pass; run_render itself refuses them for --fps.
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value)) {
    throw ArgumentError(std::string(option) + " " + text + ": expected a number of seconds");
  }
  return value;
}

// The frames of a sequence: at least 1, at most kMaxFrames.
constexpr unsigned long kMaxFrames = 100000;
unsigned long parse_frames(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value =
      std::isdigit(static_cast<unsigned char>(text[0])) != 0 ? std::strtoul(text, &end, 10) : 0;
  // end is still null when the text does not start with a digit, so it is tested before it is
  // read. This also refuses "-1", which strtoul would wrap round.
  if (end == nullptr || *end != '\0' || errno != 0 || value == 0 || value > kMaxFrames) {
    throw ArgumentError(std::string("--frames ") + text +
                        ": expected a number of frames from 1 to " + std::to_string(kMaxFrames));
  }
  return value;
}

bool ends_with_png(const std::string& path) {
  // Without this test the subtraction below would wrap round for a short name and substr would
  // throw std::out_of_range.
  if (path.size() < 4) {
    return false;
  }
  std::string extension = path.substr(path.size() - 4);
  for (char& c : extension) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return extension == ".png";
}

} // namespace

int run_render(int argc, char** argv) {
  const char* file = nullptr;
  const char* out = nullptr;
  const char* clip_name = nullptr;
  const char* camera_name = nullptr;
  double start = 0.0;
  bool timed = false;
  unsigned long frames = 0;
  double fps = 0.0;
  ViewOptions options;
  // The arguments are read and checked before the child process starts, so a wrong one costs no
  // load. The shared options are tried first, then render's own; the first argument without a dash
  // is the model file, and a second one is refused.
  for (int i = 0; i < argc; ++i) {
    if (vornoxsg_tool::take_view_option(argc, argv, i, options)) {
      continue;
    }
    if (std::strcmp(argv[i], "-o") == 0) {
      out = vornoxsg_tool::option_value(argc, argv, i, "the PNG file to write");
    } else if (std::strcmp(argv[i], "--time") == 0) {
      start = parse_seconds("--time", vornoxsg_tool::option_value(argc, argv, i, "SECONDS"));
      timed = true;
    } else if (std::strcmp(argv[i], "--clip") == 0) {
      clip_name = vornoxsg_tool::option_value(argc, argv, i, "the clip's name or number");
    } else if (std::strcmp(argv[i], "--camera") == 0) {
      camera_name = vornoxsg_tool::option_value(argc, argv, i, "the camera's name or number");
    } else if (std::strcmp(argv[i], "--frames") == 0) {
      frames = parse_frames(vornoxsg_tool::option_value(argc, argv, i, "N"));
    } else if (std::strcmp(argv[i], "--fps") == 0) {
      fps = parse_seconds("--fps", vornoxsg_tool::option_value(argc, argv, i, "F"));
      if (!(fps > 0.0)) {
        throw ArgumentError("--fps: expected a number of frames per second above 0");
      }
    } else if (argv[i][0] != '-' && file == nullptr) {
      file = argv[i];
    } else {
      vornoxsg_tool::unexpected_argument(argv[i]);
    }
  }
  if (file == nullptr) {
    throw ArgumentError("FILE: missing (the model file to draw)");
  }
  if (out == nullptr) {
    throw ArgumentError("-o OUT.png: missing (the PNG file to write)");
  }
  if (!ends_with_png(out)) {
    throw ArgumentError(std::string("-o ") + out +
                        ": the tool writes PNG files only (name the output *.png)");
  }
  // fps at 0 stands for "not given", which is unambiguous because the parsing above refuses 0.
  // With --frames alone the rate becomes 25.
  if (fps > 0.0 && frames == 0) {
    throw ArgumentError("--fps: goes with --frames N");
  }
  if (frames > 0 && fps == 0.0) {
    fps = 25.0;
  }
  // A sequence's names come from the pattern, each checked against the input.
  std::unique_ptr<vornoxsg_tool::FramePattern> pattern;
  if (frames > 0) {
    pattern = std::make_unique<vornoxsg_tool::FramePattern>(out);
    for (unsigned long k : {0ul, frames - 1}) {
      vornoxsg_tool::refuse_input_as_output(file, pattern->name(k), "-o");
    }
  } else {
    vornoxsg_tool::refuse_input_as_output(file, out, "-o");
  }
  // The scene, graph and widget are created inside the work, so a crash while drawing also ends
  // only the child. Capturing by reference is enough, because run_guarded answers before these
  // locals go away.
  return vornoxsg_tool::run_guarded("render", options.limits, [&] {
    View view;
    const OxSgCamera* camera = nullptr;
    open_view(file, options, view, camera_name, &camera);
    const OxSgAnimationClip* clip = vornoxsg_tool::find_clip(*view.scene, clip_name);
    std::unique_ptr<OxSgAnimationPlayer> player;
    // A clip is played only when --time, --frames or --clip asks for it; otherwise the picture
    // shows the model at rest. --clip alone draws the clip at time 0, the default of start.
    if (clip != nullptr && (timed || frames > 0 || clip_name != nullptr)) {
      player = std::make_unique<OxSgAnimationPlayer>(*clip);
    }
    // The order matters: the player moves the nodes, then the camera is read from its node's new
    // pose, and only then is the picture drawn. Placing the camera first would show each frame
    // from the pose of the one before.
    auto draw = [&](double seconds, const std::string& path) {
      if (player != nullptr) {
        player->set_time(seconds);
      }
      place_camera(view, camera);
      view.widget->update_view();
      vornoxsg_tool::write_through_temporary(
          path, [&](const std::string& to) { view.widget->get_image().write_png(to); });
    };
    if (frames == 0) {
      draw(start, out);
      return 0;
    }
    for (unsigned long k = 0; k < frames; ++k) {
      // Each time is computed from k rather than by adding 1/fps again and again, so rounding
      // errors do not build up: from 1 s at 25 frames per second, frame 50 is at 3 s. The view is
      // fitted once, in open_view, so it does not jump between frames.
      draw(start + double(k) / fps, pattern->name(k));
    }
    return 0;
  });
}

int run_pick(int argc, char** argv) {
  const char* file = nullptr;
  long xy[2] = {0, 0};
  int given = 0;
  ViewOptions options;
  for (int i = 0; i < argc; ++i) {
    if (vornoxsg_tool::take_view_option(argc, argv, i, options)) {
      continue;
    }
    if (file == nullptr && argv[i][0] != '-') {
      file = argv[i];
    } else if (file != nullptr && given < 2 && parse_int(argv[i], xy[given])) {
      // given is both the count of coordinates read and the index of the next one, so X comes
      // before Y, and both after FILE. "-3" is read as a number and refused by the range check,
      // not as an unknown option.
      ++given;
    } else if (file != nullptr && given < 2 && (argv[i][0] != '-' || std::isdigit(argv[i][1]))) {
      throw ArgumentError(std::string(given == 0 ? "X" : "Y") + " " + argv[i] +
                          ": expected a whole number of pixels");
    } else {
      vornoxsg_tool::unexpected_argument(argv[i]);
    }
  }
  if (file == nullptr) {
    throw ArgumentError("FILE: missing (the model file to pick in)");
  }
  if (given < 2) {
    throw ArgumentError(std::string(given == 0 ? "X Y" : "Y") +
                        ": missing (the pixel's column and row)");
  }
  // Checked after the loop because --size may follow X and Y. In a 640x480 picture the last pixel
  // is 639 479. The bounds also make the casts to int below lossless.
  if (xy[0] < 0 || xy[1] < 0 || xy[0] >= long(options.width) || xy[1] >= long(options.height)) {
    throw ArgumentError("X Y " + std::to_string(xy[0]) + " " + std::to_string(xy[1]) +
                        ": outside the " + std::to_string(options.width) + "x" +
                        std::to_string(options.height) + " picture (X from 0 to " +
                        std::to_string(options.width - 1) + ", Y from 0 to " +
                        std::to_string(options.height - 1) + ")");
  }
  return vornoxsg_tool::run_guarded("pick", options.limits, [&] {
    View view;
    // Uses the same loading, fit and orientation as render, so with equal options the pixel
    // matches a picture drawn without --camera and without a clip. A pixel that shows no node
    // prints "background" and still answers 0.
    open_view(file, options, view);
    const OxSgNode* node = view.widget->pick(static_cast<int>(xy[0]), static_cast<int>(xy[1]));
    std::printf("%s\n", vornoxsg_tool::pick_line(*view.scene, node).c_str());
    return 0;
  });
}
