// vornoxsg view: a model in a window, the camera fitted as render fits it; the mouse turns, pans
// and zooms, a click prints what pick prints for that pixel, p saves the picture, r (or a change
// of the file on disk) loads it again, q quits.
#include "animation_support.h"
#include "commands.h"
#include "tool_support.h"
#include "view_support.h"

#include "oxsganimationplayer_i.h"
#include "oxsggraph_i.h"
#include "oxsgtreeedit_i.h"
#include "oxsgwindowwidget_i.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// The file's animations and cameras in the window: the first clip plays from the start, looping;
// space pauses and resumes, [ and ] step to the previous and next clip (from its start, the
// nodes of the one before back at rest), c goes through the file's cameras and back to the
// fitted view. The overlay names the clip and its time. Nothing is drawn while paused: frames
// come from the nodes' revisions, which a paused clip leaves alone.
class Playback {
public:
  Playback(OxSgImportScene& scene, OxSgWindowWidget& window)
      : scene_(scene)
      , window_(window)
      , own_field_of_view_(window.get_field_of_view()) {
    start(0);
  }

  void key(int code) {
    const std::size_t clips = scene_.get_animations().size();
    if (code == ' ' && player_ != nullptr) {
      if (playing_) {
        held_ = now();
      } else {
        started_ = clock::now() - std::chrono::duration_cast<clock::duration>(
                                      std::chrono::duration<double>(held_));
      }
      playing_ = !playing_;
    } else if ((code == '[' || code == ']') && clips > 1) {
      player_->rest();
      start(code == ']' ? (clip_ + 1) % clips : (clip_ + clips - 1) % clips);
    } else if (code == 'c') {
      const long cameras = long(scene_.get_cameras().size());
      camera_ = camera_ + 1 < cameras ? camera_ + 1 : -1;
      if (camera_ < 0) {
        window_.set_field_of_view(own_field_of_view_);
        window_.get_controller().key('f'); // the fitted view again
      }
    } else {
      return;
    }
    tick();
    window_.request_frame();
  }

  /// Poses the clip at the running time and places the chosen camera.
  void tick() {
    if (player_ != nullptr && playing_) {
      player_->set_time(now());
    }
    if (camera_ >= 0) {
      // The file's camera as render --camera shows it: its place and its field of view, the
      // vertical angle at the window's shape where the file gives no aspect.
      const OxSgCamera& camera = scene_.get_cameras()[std::size_t(camera_)];
      const double fov = vornoxsg_tool::camera_field_of_view(
          camera, double(window_.get_width()) / double(window_.get_height()));
      if (fov != window_.get_field_of_view()) {
        window_.set_field_of_view(fov);
      }
      const Ox3dTransform placed = oxsg_camera_frame(camera.pose());
      if (placed != window_.get_camera()) {
        window_.set_camera(placed);
      }
    }
    std::string text;
    if (player_ != nullptr) {
      const OxSgAnimationClip& clip = player_->get_clip();
      char line[160];
      std::snprintf(line, sizeof line, "clip %zu/%zu %.40s\n%.2f / %.2f s%s", clip_ + 1,
                    scene_.get_animations().size(), clip.name.c_str(),
                    player_->clip_time(playing_ ? now() : held_), clip.duration,
                    playing_ ? "" : " paused");
      text = line;
    }
    if (camera_ >= 0) {
      text += (text.empty() ? "" : "\n") + std::string("camera ") +
              scene_.get_cameras()[std::size_t(camera_)].name;
    }
    window_.set_overlay_text(text);
  }

private:
  using clock = std::chrono::steady_clock;

  void start(std::size_t clip) {
    clip_ = clip;
    player_.reset();
    if (clip < scene_.get_animations().size()) {
      player_ = std::make_unique<OxSgAnimationPlayer>(scene_.get_animations()[clip]);
    }
    started_ = clock::now();
    held_ = 0.0;
  }

  double now() const {
    return playing_ ? std::chrono::duration<double>(clock::now() - started_).count() : held_;
  }

  OxSgImportScene& scene_;
  OxSgWindowWidget& window_;
  std::unique_ptr<OxSgAnimationPlayer> player_; // on clip_; null for a file without clips
  std::size_t clip_ = 0;
  long camera_ = -1;         // the file's camera shown, -1 for the fitted view
  double own_field_of_view_; // the window's, shown with the fitted view
  bool playing_ = true;
  clock::time_point started_;
  double held_ = 0.0; // the time a paused clip shows
};

// How long a frame of the display lasts: the window looks for changes that often.
constexpr double kFrameSeconds = 1.0 / 60.0;

// x hides the selected node and clears the selection, u shows again every node hidden so. The
// tree module's switch renews the hidden node's parent as well, so that the window, which draws
// when the revisions it watches change, draws the next frame without it.
class Hiding {
public:
  Hiding(OxSgImportScene& scene, OxSgWindowWidget& window)
      : scene_(scene)
      , window_(window) {}

  /// Answers whether the key was one of its own.
  bool key(int code) {
    if (code == 'x') {
      const std::size_t index = scene_.get_index(window_.get_selection());
      if (index < scene_.node_count()) {
        OxSgNode* node = scene_.get_node(index); // the scene's own node, to be switched
        oxsg_set_visible(*node, false);
        hidden_.push_back(node);
        window_.set_selection(nullptr);
      }
      return true;
    }
    if (code == 'u') {
      for (OxSgNode* node : hidden_) {
        oxsg_set_visible(*node, true);
      }
      hidden_.clear();
      return true;
    }
    return false;
  }

private:
  OxSgImportScene& scene_;
  OxSgWindowWidget& window_;
  std::vector<OxSgNode*> hidden_; // nodes of the scene, not owned
};

// Tells when the file changed on disk: its modification time or size differs from the last
// look's.
class FileWatch {
public:
  explicit FileWatch(const char* path)
      : path_(path) {
    changed();
  }

  bool changed() {
    struct stat info;
    const bool there = stat(path_.c_str(), &info) == 0;
    const long long stamp[3] = {there ? (long long)info.st_mtim.tv_sec : -1,
                                there ? (long long)info.st_mtim.tv_nsec : -1,
                                there ? (long long)info.st_size : -1};
    const bool differs = !std::equal(stamp, stamp + 3, stamp_);
    std::copy(stamp, stamp + 3, stamp_);
    return differs && there;
  }

private:
  std::string path_;
  long long stamp_[3] = {-1, -1, -1};
};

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
    window.set_default_lights(!options.file_lights);
    double seconds = 0.0;
    scene = vornoxsg_tool::load_scene(file, seconds);
    vornoxsg_tool::show_scene(*scene, graph);
    window.set_camera(vornoxsg_tool::view_orientation(options, *scene, file));
    window.get_controller().start();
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
    FileWatch watch(file);
    for (;;) {
      const OxSgImportScene* shown = scene.get();
      window.set_pick_handler([shown](const OxSgNode* node, int, int) {
        std::printf("%s\n", vornoxsg_tool::pick_line(*shown, node).c_str());
        std::fflush(stdout);
      });
      Hiding hiding(*scene, window);
      std::unique_ptr<Playback> playback;
      if (!scene->get_animations().empty() || !scene->get_cameras().empty()) {
        playback = std::make_unique<Playback>(*scene, window);
        playback->tick();
      }
      bool reload = false;
      window.set_key_handler([&](int key) {
        if (key == 'r') {
          reload = true;
        } else if (!hiding.key(key) && playback != nullptr) {
          playback->key(key);
        }
      });
      // A file without animations waits for events; the clock of a playing clip, and the look
      // at the file's time, wake it a frame (or a quarter of a second) later.
      const double wait = playback != nullptr ? kFrameSeconds : 0.25;
      bool open = true;
      while (!reload && (open = window.process_events(wait))) {
        if (playback != nullptr) {
          playback->tick();
        }
        reload = reload || watch.changed();
      }
      window.set_key_handler(nullptr);
      if (!open) {
        return 0;
      }
      // The new scene first, while the old one is shown: a file caught half written, or broken,
      // keeps the old one on the screen and says why.
      std::unique_ptr<OxSgImportScene> fresh;
      try {
        fresh = vornoxsg_tool::load_scene(file, seconds);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "vornoxsg: %s\n", e.what());
        continue;
      }
      playback.reset();
      window.set_selection(nullptr);
      window.release_resources(); // the window lets go of the old tree's meshes
      graph.attach_node_to_viewport(0, nullptr);
      graph.attach_lights_to_viewport(0, nullptr);
      scene = std::move(fresh);
      vornoxsg_tool::show_scene(*scene, graph);
      std::printf("reloaded %s\n", file);
      std::fflush(stdout);
    }
  });
}
