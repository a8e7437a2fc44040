// Animation: one frame of the placed scene's copies turning, set by the player, beside
// osgAnimation's update traversal driving the same channels; the view's sync of the frame after
// that update, beside a full re-sync of the same scene; and, on an X server (DISPLAY), a window
// playing an animated model, paused by a real space key, counted over a stretch.
//   vornoxsg_animation_bench [--smoke] [--window-model=FILE] [--paused-seconds=S]
//                            [Google Benchmark flags]
#include "bench_program.h"
#include "placed_copies.h"

#include "view_widget.h"

#include "oxsganimationplayer_i.h"
#include "oxsggraph_i.h"
#include "oxsgimportscene_i.h"
#include "oxsgoffscreenwidget_i.h"

#if defined(VORNOXSG_ANIMATION_BENCH_HAVE_WINDOW)
#include "loaded_model.h"
#include "oxsgwindowwidget_i.h"

#include <sys/resource.h>

#include <chrono>
#include <thread>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#if defined(VORNOXSG_ANIMATION_BENCH_HAVE_OSG)
#include <osg/FrameStamp>
#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osgAnimation/Animation>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/Channel>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/StackedTranslateElement>
#include <osgAnimation/UpdateMatrixTransform>
#include <osgUtil/UpdateVisitor>
#endif

namespace {

std::size_t g_copies = 10000;
const std::string kModel = VORNOXSG_TESTMODELS_DIR "/OBJ/box.obj";
/// The paused window's model (a skinned figure whose first clip moves it all over) and stretch.
std::string g_window_model = VORNOXSG_TESTMODELS_DIR "/X/BCN_Epileptic.X";
double g_paused_seconds = 10.0;

/// One turn about z in this long, in keys a quarter turn apart (spherical-linear between them).
constexpr double kTurnSeconds = 4.0;
constexpr int kTurnKeys = 5;
/// The frames' times: one display frame apart.
constexpr double kFrameSeconds = 1.0 / 60.0;

/// The placed scene and a clip that turns every copy about its own place.
struct TurningScene {
  std::unique_ptr<OxSgImportScene> model = OxSgImportScene::load(kModel);
  bench::PlacedCopies placed{*model, g_copies};
  OxSgAnimationClip clip;

  TurningScene() {
    clip.duration = kTurnSeconds;
    std::size_t i = 0;
    for (OxSgNode* place : placed.root()->get_children()) {
      OxSgNodeChannel channel;
      channel.node = place;
      const Ox3dTransform& at =
          static_cast<const OxSgTransformationCore*>(std::as_const(*place).get_core())
              ->get_transformation();
      channel.rest_translation = {{at.get(0, 3), at.get(1, 3), at.get(2, 3)}};
      channel.rotation.width = 4;
      for (int k = 0; k < kTurnKeys; ++k) {
        // Each copy a little ahead of the one before, so that no two share a pose.
        const double angle = 2 * M_PI * k / (kTurnKeys - 1) + 1e-4 * double(i);
        channel.rotation.times.push_back(kTurnSeconds * k / (kTurnKeys - 1));
        channel.rotation.values.insert(channel.rotation.values.end(),
                                       {0.0, 0.0, std::sin(angle / 2), std::cos(angle / 2)});
      }
      clip.channels.push_back(std::move(channel));
      ++i;
    }
  }
};

// One frame: every copy's transformation sampled and written, each node renewed.
void BM_PlayerFrame(benchmark::State& state) {
  TurningScene scene;
  OxSgAnimationPlayer player(scene.clip);
  double t = 0.0;
  std::size_t changed = 0;
  for (auto _ : state) {
    t += kFrameSeconds;
    changed += player.set_time(t);
  }
  state.counters["channels"] = double(scene.clip.channels.size());
  state.counters["changed_per_frame"] = double(changed) / double(state.iterations());
}

/// The view's sync of one frame of the placed scene, measured: before each, `change` (not
/// timed) alters the scene or the widget; then the widget's frame preparation (prepare_frame:
/// the revision walk, the draw records for the fitted camera and their upload), no drawing.
template <class Change>
void measure_frame_sync(benchmark::State& state, Change change, bool records = true) {
  TurningScene scene;
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, scene.placed.root());
  OxSgOffscreenWidget widget(&graph, 0, oxview_test::view_config(64, 64));
  OxSgAnimationPlayer player(scene.clip);
  widget.fit_view(0); // every copy in view, none left out
  widget.prepare_frame();
  double t = 0.0;
  std::size_t visited = 0;
  std::size_t rewritten = 0;
  std::size_t built = 0;
  for (auto _ : state) {
    state.PauseTiming();
    t += kFrameSeconds;
    change(player, t, widget);
    state.ResumeTiming();
    if (records) {
      widget.prepare_frame();
    } else {
      widget.sync();
    }
    const OxSgViewStats& stats = widget.get_stats();
    visited += stats.nodes_visited;
    rewritten += stats.records_rewritten;
    built += stats.draw_lists_built;
  }
  const double n = double(state.iterations());
  state.counters["visited_per_sync"] = double(visited) / n;
  if (records) {
    state.counters["records_rewritten"] = double(rewritten) / n;
    state.counters["lists_built"] = double(built) / n;
  }
}

// The frame after the player's update: the turned copies' revisions and matrices read again,
// their shared tree below them skipped by its unchanged revision, and only their matrices
// written into the kept draw records.
void BM_SyncAfterPlayerFrame(benchmark::State& state) {
  measure_frame_sync(state, [](OxSgAnimationPlayer& player, double t, OxSgOffscreenWidget&) {
    player.set_time(t);
  });
}

// The same frame's revision walk alone (sync), without the draw records: what of the above the
// tree's entries cost.
void BM_SyncAfterPlayerFrameWalkOnly(benchmark::State& state) {
  measure_frame_sync(
      state,
      [](OxSgAnimationPlayer& player, double t, OxSgOffscreenWidget&) { player.set_time(t); },
      false);
}

// A frame after the player's update in which the camera moved too (a little further back each
// time): the draw records built again from the remembered tree, as every frame built them
// before they were kept.
void BM_SyncAfterPlayerFrameAndCamera(benchmark::State& state) {
  measure_frame_sync(state, [](OxSgAnimationPlayer& player, double t, OxSgOffscreenWidget& widget) {
    player.set_time(t);
    widget.set_camera(widget.get_camera() * Ox3dTransform::translation(0, 0, 1e-3));
  });
}

// What the view does when it knows nothing of what changed: the same frame in a view that
// forgot everything (invalidate), as a new view of the graph would see it: every entry made and
// read, the geometry found, the mesh uploaded, the boxes merged, every draw record made, its
// material found, sorted and batched, the instance buffer filled.
void BM_SyncFullResyncPlaced(benchmark::State& state) {
  measure_frame_sync(state, [](OxSgAnimationPlayer& player, double t, OxSgOffscreenWidget& widget) {
    player.set_time(t);
    widget.invalidate();
  });
}

#if defined(VORNOXSG_ANIMATION_BENCH_HAVE_WINDOW)
/// The process's CPU time so far, user and system, in seconds.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A window playing the model's first clip as the tool's view plays it (the clip posed at the
// running time each turn of the event loop, which draws only when a node moved), paused by a
// real space key that xdotool sends to the window; then the frames the window drew and the CPU
// time the process spent over the stretch, counted once the frame in flight when the key came
// has landed (half a second after the key).
void BM_PausedWindow(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    state.SkipWithError("no DISPLAY: run under an X server (Xvfb)");
    return;
  }
  std::unique_ptr<oxtest::LoadedModel> model;
  try {
    model = std::make_unique<oxtest::LoadedModel>(g_window_model);
  } catch (const OxSgImportError& e) {
    state.SkipWithError(e.what());
    return;
  }
  if (model->scene->get_animations().empty()) {
    state.SkipWithError("the model has no clip");
    return;
  }
  OxSgWindowConfig config;
  config.width = 640;
  config.height = 480;
  config.title = "vornoxsg paused window benchmark";
  OxSgWindowWidget window(&model->graph, 0, config);
  window.get_controller().start();
  OxSgAnimationPlayer player(model->scene->get_animations().front());
  bool playing = true;
  window.set_key_handler([&playing](int key) { playing = key == ' ' ? !playing : playing; });
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  // Turns of the loop for `seconds`, as the tool's: events, then the pose at the running time.
  auto run = [&](double seconds) {
    const auto until = clock::now() + std::chrono::duration_cast<clock::duration>(
                                          std::chrono::duration<double>(seconds));
    while (clock::now() < until) {
      window.process_events(1.0 / 60.0);
      if (playing) {
        player.set_time(std::chrono::duration<double>(clock::now() - start).count());
      }
    }
  };
  run(1.0); // playing
  const std::size_t played = window.get_window_stats().frames;
  // The key goes to the window through the server while the loop turns.
  std::thread key([&config] {
    const std::string command = "xdotool search --sync --name '^" + config.title +
                                "$' windowfocus --sync key space >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "xdotool could not send the key\n");
    }
  });
  while (playing) {
    run(0.05);
    if (clock::now() - start > std::chrono::seconds(15)) {
      break;
    }
  }
  key.join();
  if (playing) {
    state.SkipWithError("the space key never came");
    return;
  }
  run(0.5);
  const double stretch = g_paused_seconds;
  for (auto _ : state) {
    const std::size_t frames = window.get_window_stats().frames;
    const double cpu = cpu_seconds();
    run(stretch);
    state.counters["frames"] = double(window.get_window_stats().frames - frames);
    state.counters["cpu_seconds"] = cpu_seconds() - cpu;
  }
  state.counters["frames_playing_1s"] = double(played);
  state.counters["seconds"] = stretch;
}
#endif

#if defined(VORNOXSG_ANIMATION_BENCH_HAVE_OSG)
// The same copies as MatrixTransforms under one group, each with an UpdateMatrixTransform of a
// translation and a quaternion, over one shared child; one animation of a spherical-linear
// quaternion channel per copy, played by a BasicAnimationManager on the root. A frame is the
// update traversal at the frame's time, as a viewer's updateTraversal runs it.
void BM_OsgAnimationUpdateFrame(benchmark::State& state) {
  osg::ref_ptr<osg::Group> root = new osg::Group;
  osg::ref_ptr<osg::Geode> shared = new osg::Geode;
  osg::ref_ptr<osgAnimation::Animation> animation = new osgAnimation::Animation;
  animation->setPlayMode(osgAnimation::Animation::LOOP);
  for (std::size_t i = 0; i < g_copies; ++i) {
    const std::string name = "place" + std::to_string(i);
    osg::ref_ptr<osg::MatrixTransform> place = new osg::MatrixTransform;
    const Ox3dTransform at = bench::placed_translation(i);
    auto* update = new osgAnimation::UpdateMatrixTransform(name);
    update->getStackedTransforms().push_back(new osgAnimation::StackedTranslateElement(
        "translate", osg::Vec3(float(at.get(0, 3)), float(at.get(1, 3)), float(at.get(2, 3)))));
    update->getStackedTransforms().push_back(
        new osgAnimation::StackedQuaternionElement("quaternion"));
    place->setUpdateCallback(update);
    place->addChild(shared);
    root->addChild(place);
    auto* channel = new osgAnimation::QuatSphericalLinearChannel;
    channel->setName("quaternion");
    channel->setTargetName(name);
    osgAnimation::QuatKeyframeContainer* keys =
        channel->getOrCreateSampler()->getOrCreateKeyframeContainer();
    for (int k = 0; k < kTurnKeys; ++k) {
      const double angle = 2 * M_PI * k / (kTurnKeys - 1) + 1e-4 * double(i);
      keys->push_back(osgAnimation::QuatKeyframe(kTurnSeconds * k / (kTurnKeys - 1),
                                                 osg::Quat(angle, osg::Vec3(0, 0, 1))));
    }
    animation->addChannel(channel);
  }
  osg::ref_ptr<osgAnimation::BasicAnimationManager> manager =
      new osgAnimation::BasicAnimationManager;
  manager->registerAnimation(animation.get());
  root->setUpdateCallback(manager.get());
  manager->playAnimation(animation.get());
  osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
  osgUtil::UpdateVisitor visitor;
  visitor.setFrameStamp(stamp.get());
  unsigned int frame = 0;
  auto update = [&](double t) {
    stamp->setFrameNumber(++frame);
    stamp->setSimulationTime(t);
    stamp->setReferenceTime(t);
    visitor.setTraversalNumber(frame);
    root->accept(visitor);
  };
  update(0.0); // links the channels to their targets
  double t = 0.0;
  for (auto _ : state) {
    t += kFrameSeconds;
    update(t);
  }
  state.counters["channels"] = double(g_copies);
}
#endif

} // namespace

int main(int argc, char** argv) {
  bench::initialize(
      argc, argv,
      {{"--smoke",
        [](const char*) {
          g_copies = 100;
          g_paused_seconds = 0.5;
        }},
       {"--window-model=", [](const char* v) { g_window_model = v; }},
       {"--paused-seconds=", [](const char* v) { g_paused_seconds = std::atof(v); }}});
  benchmark::RegisterBenchmark("animation_frame/VORNoxsg_player", BM_PlayerFrame)
      ->Unit(benchmark::kMicrosecond);
#if defined(VORNOXSG_ANIMATION_BENCH_HAVE_OSG)
  benchmark::RegisterBenchmark("animation_frame/OSG_osgAnimation_update",
                               BM_OsgAnimationUpdateFrame)
      ->Unit(benchmark::kMicrosecond);
#endif
  benchmark::RegisterBenchmark("animation_sync/after_player_frame", BM_SyncAfterPlayerFrame)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("animation_sync/after_player_frame_walk_only",
                               BM_SyncAfterPlayerFrameWalkOnly)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("animation_sync/after_player_frame_and_camera",
                               BM_SyncAfterPlayerFrameAndCamera)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("animation_sync/full_resync", BM_SyncFullResyncPlaced)
      ->Unit(benchmark::kMicrosecond);
#if defined(VORNOXSG_ANIMATION_BENCH_HAVE_WINDOW)
  benchmark::RegisterBenchmark("animation_window/paused", BM_PausedWindow)
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
#endif
  return bench::run();
}
