// Benchmarks of the window widget on an X server (DISPLAY; Xvfb with Mesa's llvmpipe):
// - input to picture: a drag step handed to the controller, then the frame drawn and swapped, on
//   a real model in an 800 x 600 window, beside OpenSceneGraph's osgViewer::Viewer::frame() after
//   the same camera change in a window of the same size, the same triangles and hierarchy (built
//   from the same import: osgDB reads no glTF), in the same process, both with 4 samples a pixel
//   and two lights; the window's drag picture and, for reference, its exact picture;
// - input to picture through X: a one-pixel drag step sent to the server by xdotool (the time
//   to send it not counted), then the window's event loop until the frame is swapped, beside
//   OpenSceneGraph's viewer whose trackball manipulator gets the same events from xdotool and
//   one frame() after each;
// - idle: frames drawn and the process's CPU time over a stretch without input or change.
//   vornoxsg_window_bench [--model=FILE] [--idle-seconds=S] [--smoke] [Google Benchmark flags]
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgimportscene_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgnode_i.h"
#include "oxsgoffscreenwidget_i.h"
#include "oxsgscenegraphwidget_i.h"
#include "oxsgviewcontroller_i.h"
#include "oxsgwindowwidget_i.h"

#include "bench_program.h"
#include "loaded_model.h"
#include "test_widget.h"
#include "view_widget.h"

#include <benchmark/benchmark.h>

#if defined(VORNOXSG_WINDOW_BENCH_HAVE_OSG)
#include "osg_placed.h"

#include <osg/GLExtensions>
#include <osg/Light>
#include <osg/Notify>
#include <osgGA/TrackballManipulator>
#include <osgViewer/Viewer>
#endif

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string model_path =
    "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
double idle_seconds = 10.0;
bool smoke = false;
const unsigned int kWidth = 800;
const unsigned int kHeight = 600;

/// The model loaded once, in a graph; the error where it cannot be loaded.
struct Model {
  std::unique_ptr<oxtest::LoadedModel> loaded;
  std::string error;

  Model() {
    try {
      loaded.reset(new oxtest::LoadedModel(model_path));
    } catch (const OxSgImportError& e) {
      error = e.what();
    }
  }
};

Model& model_state() {
  static Model m;
  return m;
}

/// The loaded model; only once has_display() answered true.
oxtest::LoadedModel& model() {
  return *model_state().loaded;
}

bool has_display(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    state.SkipWithError("no DISPLAY: run under an X server (Xvfb)");
    return false;
  }
  if (!model_state().error.empty()) {
    state.SkipWithError(model_state().error.c_str());
    return false;
  }
  return true;
}

using bench::start_orientation;

/// A window on the model with the tool's starting camera and its controller started, after
/// `turns` turns of its event loop of `wait` seconds each (the first exposure and uploads).
std::unique_ptr<OxSgWindowWidget> open_window(const char* title, int turns, double wait,
                                              unsigned int drag_scale = 2) {
  OxSgWindowConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.title = title;
  config.drag_scale = drag_scale;
  std::unique_ptr<OxSgWindowWidget> window(new OxSgWindowWidget(&model().graph, 0, config));
  window->set_camera(start_orientation());
  window->get_controller().start();
  for (int k = 0; k < turns; ++k) {
    window->process_events(wait);
  }
  return window;
}

// A drag that goes right one pixel a step and back after a hundred: the camera keeps turning
// over the model and never drifts off it.
double drag_x(std::int64_t step) {
  const std::int64_t k = step % 200;
  return 300.0 + double(k < 100 ? k : 200 - k) * 1.0;
}

/// The measured drag of the input benchmarks: the left button goes down and moves past the
/// click's slop; then each iteration is one step of the drag and the picture drawn by
/// `draw_picture`.
template <class Draw>
void drag(benchmark::State& state, OxSgViewController& controller, Draw draw_picture) {
  controller.press(OxSgViewController::Button::left, 300, 300);
  controller.move(300 + OxSgViewController::CLICK_SLOP_ + 1, 300);
  std::int64_t step = 0;
  for (auto _ : state) {
    controller.move(drag_x(step++), 300.0);
    draw_picture();
  }
  controller.release(OxSgViewController::Button::left, drag_x(step), 300);
}

// The drag picture (the window's default), or the exact one with the argument 1.
void BM_InputToPictureVORNoxsg(benchmark::State& state) {
  if (!has_display(state)) {
    return;
  }
  const std::unique_ptr<OxSgWindowWidget> window =
      open_window("input to picture: VORNoxsg", 10, 0.01, unsigned(state.range(0)));
  drag(state, window->get_controller(), [&] { window->update_view(); }); // sync, draw, swap
  state.counters["triangles"] = double(window->get_window_stats().triangles);
  state.counters["drag_frames"] = double(window->get_window_stats().drag_frames);
}

/// Runs xdotool with `commands` on the X window named `title`; false where it fails.
bool xdotool(const std::string& title, const std::string& commands) {
  const std::string id = "$(xdotool search --sync --name '^" + title + "$' | head -n 1)";
  std::string line;
  for (std::size_t at = 0; at < commands.size();) {
    // Each "mousemove" goes to the window, in its own coordinates.
    const std::size_t next = commands.find("mousemove", at + 1);
    const std::string part = commands.substr(at, next == std::string::npos ? next : next - at);
    line += part.rfind("mousemove", 0) == 0 ? "mousemove --window " + id + part.substr(9) : part;
    at = next == std::string::npos ? commands.size() : next;
  }
  return std::system(("xdotool " + line).c_str()) == 0;
}

/// The measured drag through X: the left button goes down through xdotool and the pointer moves
/// past the click's slop; then each iteration sends one step of the drag (not timed: the server
/// has the events when xdotool returns) and waits for `picture_shown`.
template <class Shown>
void x_drag(benchmark::State& state, const std::string& title, Shown picture_shown) {
  if (!xdotool(title, "mousemove 300 300 mousedown 1 mousemove 310 300")) {
    state.SkipWithError("xdotool failed");
    return;
  }
  std::int64_t step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool sent =
        xdotool(title, "mousemove " + std::to_string(int(drag_x(step++)) + 10) + " 300");
    state.ResumeTiming();
    if (!sent) {
      state.SkipWithError("xdotool failed");
      break;
    }
    picture_shown();
  }
  xdotool(title, "mouseup 1");
}

void BM_InputToPictureXVORNoxsg(benchmark::State& state) {
  if (!has_display(state)) {
    return;
  }
  const char* const title = "input to picture through X: VORNoxsg";
  const std::unique_ptr<OxSgWindowWidget> window = open_window(title, 10, 0.01);
  x_drag(state, title, [&] {
    const std::size_t frames = window->get_window_stats().frames;
    for (int k = 0; k < 100 && window->get_window_stats().frames == frames; ++k) {
      window->process_events(0.05); // events, then the frame they ask for
    }
  });
  state.counters["drag_frames"] = double(window->get_window_stats().drag_frames);
  state.counters["frames"] = double(window->get_window_stats().frames);
}

#if defined(VORNOXSG_WINDOW_BENCH_HAVE_OSG)
/// Opens OpenSceneGraph's window for `viewer` as the window widget's: 800 x 600 at the top left
/// of the same X server, no vsync, 4 samples a pixel, its headlight and a second light (the
/// default rig's key and fill), the window widget's background; realized, showing `root`.
bool open_osg_window(osgViewer::Viewer& viewer, osg::Node* root, const char* title) {
  osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits();
  traits->readDISPLAY(); // the same X server as the window widget's
  traits->setUndefinedScreenDetailsToDefaultScreen();
  traits->x = 0;
  traits->y = 0;
  traits->width = int(kWidth);
  traits->height = int(kHeight);
  traits->windowDecoration = false;
  traits->doubleBuffer = true;
  traits->vsync = false; // as the window widget: a swap does not wait
  traits->windowName = title;
  // As the window widget draws: 4 samples a pixel, two lights (its default rig's key and fill).
  traits->sampleBuffers = 1;
  traits->samples = 4;
  // Right after another viewer closed its window, the first try fails now and then.
  osg::ref_ptr<osg::GraphicsContext> context;
  for (int k = 0; k < 5 && !context; ++k) {
    context = osg::GraphicsContext::createGraphicsContext(traits.get());
  }
  if (!context) {
    return false;
  }
  osg::Camera* camera = viewer.getCamera();
  camera->setGraphicsContext(context.get());
  camera->setViewport(0, 0, int(kWidth), int(kHeight));
  camera->setProjectionMatrixAsPerspective(45.0, double(kWidth) / kHeight, 0.1, 1000.0);
  camera->setClearColor(osg::Vec4(0.93f, 0.94f, 0.96f, 1.0f));
  viewer.setThreadingModel(osgViewer::ViewerBase::SingleThreaded);
  osg::ref_ptr<osg::Light> fill = new osg::Light(1);
  fill->setPosition(osg::Vec4(-0.55f, -0.25f, 0.8f, 0.0f));
  fill->setDiffuse(osg::Vec4(0.5f, 0.5f, 0.5f, 1.0f));
  root->getOrCreateStateSet()->setAttributeAndModes(fill.get(), osg::StateAttribute::ON);
  viewer.setSceneData(root);
  viewer.realize();
  return true;
}

/// The samples a pixel that OpenSceneGraph's window got (its visual's), which may be fewer than
/// it asked for: 0 for a visual without multisampling.
double osg_samples(osgViewer::Viewer& viewer) {
  osg::GraphicsContext* context = viewer.getCamera()->getGraphicsContext();
  // Through the context's own entry point: this program links OpenGL ES, not desktop OpenGL.
  typedef void (*GetIntegerv)(GLenum, GLint*);
  GLint samples = 0;
  if (context != nullptr && context->makeCurrent()) {
    const auto get = reinterpret_cast<GetIntegerv>(osg::getGLExtensionFuncPtr("glGetIntegerv"));
    if (get != nullptr) {
      get(GL_SAMPLES, &samples);
    }
    context->releaseContext();
  }
  return double(samples);
}

void BM_InputToPictureOSG(benchmark::State& state) {
  if (!has_display(state)) {
    return;
  }
  // The same camera moves as the window widget's: the controller on a widget that only holds
  // the camera, fitted as the window fits it (the fit is the offscreen widget's, the same).
  // The offscreen widget goes before OpenSceneGraph's first frame: a thread cannot have an EGL
  // and a GLX context current at once.
  oxtest::TestWidget holder;
  holder.set_scene_graph(&model().graph);
  const OxSgViewConfig config = oxview_test::view_config(kWidth, kHeight);
  {
    OxSgOffscreenWidget fitter(&model().graph, 0, config);
    fitter.set_camera(start_orientation());
    fitter.fit_view(0);
    holder.set_camera(fitter.get_camera());
  }
  OxSgViewController controller(holder, 0, kWidth, kHeight, config.field_of_view);
  bench::OsgFromImport converter;
  osg::ref_ptr<osg::Node> root = converter.convert(model().scene->get_root());
  osgViewer::Viewer viewer;
  if (!open_osg_window(viewer, root.get(), "input to picture: OpenSceneGraph")) {
    state.SkipWithError("OpenSceneGraph: no graphics context on this display");
    return;
  }
  osg::Camera* camera = viewer.getCamera();
  camera->setViewMatrix(bench::osg_view_matrix(holder.get_camera()));
  for (int k = 0; k < 10; ++k) {
    viewer.frame(); // the first frames compile the buffers
  }
  drag(state, controller, [&] {
    camera->setViewMatrix(bench::osg_view_matrix(holder.get_camera()));
    viewer.frame(); // event, update, cull, draw, swap
  });
  state.counters["samples"] = osg_samples(viewer);
}

// The same drag through X: the events go to the viewer's trackball manipulator, which turns the
// camera around the model's bound from its home view; each step takes the frames until one shows
// it (one, unless the event reaches the viewer late).
void BM_InputToPictureXOSG(benchmark::State& state) {
  if (!has_display(state)) {
    return;
  }
  const char* const title = "input to picture through X: OpenSceneGraph";
  bench::OsgFromImport converter;
  osg::ref_ptr<osg::Node> root = converter.convert(model().scene->get_root());
  osgViewer::Viewer viewer;
  viewer.setCameraManipulator(new osgGA::TrackballManipulator());
  if (!open_osg_window(viewer, root.get(), title)) {
    state.SkipWithError("OpenSceneGraph: no graphics context on this display");
    return;
  }
  for (int k = 0; k < 10; ++k) {
    viewer.frame();
  }
  osg::Camera* camera = viewer.getCamera();
  x_drag(state, title, [&] {
    // Frames until one shows the step: the manipulator has taken the event.
    const osg::Matrixd before = camera->getViewMatrix();
    for (int k = 0; k < 100 && camera->getViewMatrix() == before; ++k) {
      viewer.frame();
    }
  });
  state.counters["samples"] = osg_samples(viewer);
}
#endif

// Frames drawn and CPU time spent over a stretch without input or change, after the window
// settled; the share of one core the stretch cost.
void BM_Idle(benchmark::State& state) {
  if (!has_display(state)) {
    return;
  }
  const std::unique_ptr<OxSgWindowWidget> window = open_window("idle", 30, 0.02);
  const double stretch = smoke ? 0.2 : idle_seconds;
  for (auto _ : state) {
    const std::size_t frames = window->get_window_stats().frames;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
           stretch) {
      window->process_events(1.0 / 60.0);
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec * 1e-6; };
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) +
                       seconds(after.ru_stime) - seconds(before.ru_stime);
    state.counters["frames"] = double(window->get_window_stats().frames - frames);
    state.counters["cpu_share_percent"] = 100.0 * cpu / stretch;
    state.counters["seconds"] = stretch;
  }
}

} // namespace

int main(int argc, char** argv) {
  bench::initialize(argc, argv,
                    {{"--model=", [](const char* v) { model_path = v; }},
                     {"--idle-seconds=", [](const char* v) { idle_seconds = std::atof(v); }},
                     {"--smoke", [](const char*) { smoke = true; }}});
#if defined(VORNOXSG_WINDOW_BENCH_HAVE_OSG)
  osg::setNotifyLevel(osg::FATAL);
#endif
  benchmark::RegisterBenchmark("window_input_to_picture/VORNoxsg", BM_InputToPictureVORNoxsg)
      ->Arg(2)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("window_input_to_picture/VORNoxsg_exact", BM_InputToPictureVORNoxsg)
      ->Arg(1)
      ->Unit(benchmark::kMillisecond);
#if defined(VORNOXSG_WINDOW_BENCH_HAVE_OSG)
  benchmark::RegisterBenchmark("window_input_to_picture/OSG_Viewer_frame", BM_InputToPictureOSG)
      ->Unit(benchmark::kMillisecond);
#endif
  benchmark::RegisterBenchmark("window_input_to_picture_x/VORNoxsg", BM_InputToPictureXVORNoxsg)
      ->Unit(benchmark::kMillisecond);
#if defined(VORNOXSG_WINDOW_BENCH_HAVE_OSG)
  benchmark::RegisterBenchmark("window_input_to_picture_x/OSG_Viewer_frame", BM_InputToPictureXOSG)
      ->Unit(benchmark::kMillisecond);
#endif
  benchmark::RegisterBenchmark("window_idle", BM_Idle)->Iterations(1)->Unit(benchmark::kSecond);
  return bench::run();
}
