// Frame time of the placed scene (10^4 copies of a model on a grid spaced by the model's size)
// in the offscreen widget at 800 x 600, with every copy in view and with about 1 % of the grid in
// view, with one sample a pixel and one light and with 4 samples and two lights, beside
// OpenSceneGraph drawing the same meshes into a pbuffer of the same size on the same X server
// (DISPLAY; Xvfb with Mesa's llvmpipe, as the widget's EGL context). Every frame on both sides is
// drawn and read back into memory; both cull by view frustum and cull the back faces of one-sided
// surfaces. Times are wall-clock: the driver rasterises on threads of its own.
//   vornoxsg_frame_bench [--models=DIR] [--copies=N] [--smoke] [Google Benchmark flags]
#include "bench_program.h"
#include "placed_copies.h"
#include "view_widget.h"

#include "oxsggraph_i.h"
#include "oxsgimportscene_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgoffscreenwidget_i.h"
#include "oxsgtraversal_i.h"

#include "oxsd.h"

#include <benchmark/benchmark.h>

#ifdef VORNOXSG_FRAME_BENCH_HAVE_OSG
#include "osg_placed.h"

#include <osg/Image>
#include <osg/Light>
#include <osg/Notify>
#include <osgViewer/Viewer>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned int kWidth = 800;
constexpr unsigned int kHeight = 600;
// The 1 % view: the camera nearer the grid by this factor sees a hundredth of the area that the
// fitted camera sees (sqrt(0.01 * 3 / 4), the fitted view being 4/3 of the grid's side wide).
const double kOnePercent = std::sqrt(0.01 * 3.0 / 4.0);

/// Near and far planes as the widget sets them: around the corners of the scene's box.
struct Depths {
  double near_plane = 1.0;
  double far_plane = 10.0;
};

Depths depths_of(const Ox3dBBox& box, const Ox3dTransform& camera) {
  // The camera is a translation here (it looks down -z): a corner's depth is its distance below.
  double nearest = 1e300;
  double farthest = 0.0;
  for (int k = 0; k < 8; ++k) {
    const double z = (k & 1) ? box.get_max().get_z() : box.get_min().get_z();
    const double depth = camera.get(2, 3) - z;
    nearest = std::min(nearest, depth);
    farthest = std::max(farthest, depth);
  }
  Depths d;
  d.far_plane = farthest * 1.02;
  d.near_plane = std::max(nearest * 0.98, d.far_plane * 1e-4);
  return d;
}

/// One model's placed scene, the graph that shows it and the two cameras.
struct Scene {
  std::string name;
  std::unique_ptr<OxSgImportScene> model;
  std::unique_ptr<bench::PlacedCopies> placed;
  OxSgGraph graph;
  std::size_t copies = 0;
  std::size_t model_triangles = 0; // of one copy
  double spacing = 0.0;            // of the grid, along x and y
  Ox3dTransform all_in_view;
  Ox3dTransform one_percent;
  Depths all_depths;
  Depths one_percent_depths;
#ifdef VORNOXSG_FRAME_BENCH_HAVE_OSG
  osg::ref_ptr<osg::Group> osg_root;
#endif
};

std::size_t triangles_below(const OxSgNode* node) {
  std::size_t n = 0;
  for (OxSgTraversal walk(node); walk.next();) {
    if (walk.event() == OxSgTraversal::Event::enter && walk.kind() == OxSgCoreKind::geometry) {
      if (const auto* mesh = dynamic_cast<const OxSgMeshObject*>(
              static_cast<const OxSgGeometryCore*>(walk.core())->get_geometry())) {
        n += mesh->triangle_count();
      }
    }
  }
  return n;
}

/// One and a half times the model's larger extent across the grid (x or y).
double grid_spacing(OxSgNode* model) {
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, model);
  graph.compute_bbox(0);
  const Ox3dBBox box = graph.get_viewport_data(0)->bbox_;
  graph.attach_node_to_viewport(0, nullptr);
  if (box.is_empty()) {
    return bench::kPlacedSpacing;
  }
  const double x = box.get_max().get_x() - box.get_min().get_x();
  const double y = box.get_max().get_y() - box.get_min().get_y();
  return 1.5 * std::max(x, y);
}

/// The fitted camera looking down -z at the whole grid, and the same camera moved towards the
/// grid's centre until it sees a hundredth of the grid's area.
void make_cameras(Scene& scene) {
  OxSgOffscreenWidget widget(&scene.graph, 0, oxview_test::view_config(kWidth, kHeight));
  widget.set_camera(Ox3dTransform());
  widget.fit_view(0);
  scene.all_in_view = widget.get_camera();
  scene.graph.compute_bbox(0);
  const Ox3dBBox& box = scene.graph.get_viewport_data(0)->bbox_;
  const double plane = 0.5 * (box.get_min().get_z() + box.get_max().get_z());
  const Ox3dTransform& fit = scene.all_in_view;
  const double z = plane + (fit.get(2, 3) - plane) * kOnePercent;
  scene.one_percent = Ox3dTransform::translation(fit.get(0, 3), fit.get(1, 3), z);
  scene.all_depths = depths_of(box, scene.all_in_view);
  scene.one_percent_depths = depths_of(box, scene.one_percent);
}

std::size_t covered_pixels(const std::uint8_t* rgba, std::size_t pixels,
                           const std::uint8_t* background) {
  std::size_t n = 0;
  for (std::size_t p = 0; p < pixels; ++p) {
    if (std::memcmp(rgba + 4 * p, background, 3) != 0) {
      ++n;
    }
  }
  return n;
}

/// How a frame is drawn: one sample a pixel and one light at the eye (the frame as it was drawn
/// before multisampling and the rig), or 4 samples a pixel and two lights (the default rig; on
/// OpenSceneGraph's side its headlight and a second light).
struct Picture {
  const char* name;
  unsigned int samples;
  bool rig;
};
const Picture kPictures[] = {{"1_sample_1_light", 1, false}, {"4_samples_2_lights", 4, true}};

void frame_vornoxsg(benchmark::State& state, Scene* scene, bool all, const Picture& picture) {
  OxSgViewConfig config = oxview_test::view_config(kWidth, kHeight);
  config.samples = picture.samples;
  OxSdLightSource headlight; // a default light: at the eye, along the view
  OxSgGraph::light_list_type lights;
  lights.resize(1, false);
  lights[0] = &headlight;
  scene->graph.attach_lights_to_viewport(0, picture.rig ? nullptr : &lights);
  OxSgOffscreenWidget widget(&scene->graph, 0, config);
  widget.set_camera(all ? scene->all_in_view : scene->one_percent);
  widget.update_view(); // the first frame uploads the meshes
  for (auto _ : state) {
    widget.update_view();
    benchmark::DoNotOptimize(widget.get_image().get_rgba().data());
  }
  const OxSgViewStats& stats = widget.get_stats();
  state.counters["draw_calls"] = double(stats.draw_calls);
  state.counters["triangles"] = double(stats.triangles);
  state.counters["copies_drawn"] =
      scene->model_triangles > 0 ? double(stats.triangles) / double(scene->model_triangles) : 0.0;
  state.counters["culled_nodes"] = double(stats.culled_nodes);
  state.counters["gl_errors"] = double(stats.gl_errors);
  const std::uint8_t* rgba = widget.get_image().get_rgba().data();
  state.counters["covered_pixels"] =
      double(covered_pixels(rgba, std::size_t(kWidth) * kHeight, rgba)); // a corner left empty
  if (stats.gl_errors != 0) {
    state.SkipWithError("the graphics system raised errors");
  }
  scene->graph.attach_lights_to_viewport(0, nullptr);
}

#ifdef VORNOXSG_FRAME_BENCH_HAVE_OSG
/// OpenSceneGraph's viewer over a pbuffer of the frame's size, single-threaded, culling by view
/// frustum only (as the widget does: no small-feature culling), reading every frame back into
/// an image attached to the camera.
void frame_osg(benchmark::State& state, Scene* scene, bool all, const Picture& picture) {
  osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits();
  traits->readDISPLAY();
  traits->setUndefinedScreenDetailsToDefaultScreen();
  traits->width = int(kWidth);
  traits->height = int(kHeight);
  traits->pbuffer = true;
  traits->doubleBuffer = false;
  traits->red = traits->green = traits->blue = traits->alpha = 8;
  traits->depth = 24;
  if (picture.samples > 1) {
    traits->sampleBuffers = 1;
    traits->samples = picture.samples;
  }
  osg::ref_ptr<osg::GraphicsContext> context =
      osg::GraphicsContext::createGraphicsContext(traits.get());
  if (!context) {
    state.SkipWithError("OpenSceneGraph: no pbuffer on this display");
    return;
  }
  osg::ref_ptr<osg::Image> image = new osg::Image();
  image->allocateImage(int(kWidth), int(kHeight), 1, GL_RGBA, GL_UNSIGNED_BYTE);
  {
    osgViewer::Viewer viewer;
    osg::Camera* camera = viewer.getCamera();
    camera->setGraphicsContext(context.get());
    camera->setViewport(0, 0, int(kWidth), int(kHeight));
    // The widget's projection: its field of view, near and far planes around the scene's box.
    const Depths& depths = all ? scene->all_depths : scene->one_percent_depths;
    camera->setProjectionMatrixAsPerspective(45.0, double(kWidth) / kHeight, depths.near_plane,
                                             depths.far_plane);
    camera->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    camera->setCullingMode(osg::CullSettings::VIEW_FRUSTUM_CULLING);
    camera->setDrawBuffer(GL_FRONT);
    camera->setReadBuffer(GL_FRONT);
    camera->attach(osg::Camera::COLOR_BUFFER, image.get());
    camera->setClearColor(osg::Vec4(0.25f, 0.5f, 0.75f, 1.0f));
    viewer.setThreadingModel(osgViewer::ViewerBase::SingleThreaded);
    viewer.setCameraManipulator(nullptr);
    osg::ref_ptr<osg::Group> root = new osg::Group();
    root->addChild(scene->osg_root.get());
    if (picture.rig) {
      // A second light beside the viewer's headlight, as the rig's fill beside its key.
      osg::ref_ptr<osg::Light> fill = new osg::Light(1);
      fill->setPosition(osg::Vec4(-0.55f, -0.25f, 0.8f, 0.0f));
      fill->setDiffuse(osg::Vec4(0.5f, 0.5f, 0.5f, 1.0f));
      root->getOrCreateStateSet()->setAttributeAndModes(fill.get(), osg::StateAttribute::ON);
    }
    viewer.setSceneData(root.get());
    viewer.realize();
    camera->setViewMatrix(bench::osg_view_matrix(all ? scene->all_in_view : scene->one_percent));
    for (int k = 0; k < 3; ++k) {
      viewer.frame(); // the first frames compile the buffers
    }
    for (auto _ : state) {
      viewer.frame(); // update, cull, draw, read back
      benchmark::DoNotOptimize(image->data());
    }
    const std::uint8_t* background = image->data(); // a corner the grid leaves empty
    state.counters["covered_pixels"] =
        double(covered_pixels(image->data(), std::size_t(kWidth) * kHeight, background));
  }
  context->releaseContext();
}
#endif

} // namespace

int main(int argc, char** argv) {
  std::string models = "/usr/share/assimp/models";
  std::size_t copies = 10000;
  bool smoke = false;
  bench::initialize(argc, argv,
                    {{"--models=", [&](const char* v) { models = v; }},
                     {"--copies=", [&](const char* v) { copies = std::strtoul(v, nullptr, 10); }},
                     {"--smoke", [&](const char*) { smoke = true; }}});
  if (smoke) {
    copies = 100;
  }
#ifdef VORNOXSG_FRAME_BENCH_HAVE_OSG
  osg::setNotifyLevel(osg::FATAL);
  // OpenSceneGraph's pbuffer needs an X server; the widget needs none.
  const bool with_osg = std::getenv("DISPLAY") != nullptr;
  if (!with_osg) {
    std::fprintf(stderr, "no DISPLAY: OpenSceneGraph's frames left out\n");
  }
#endif

  // The placed scenes of the import benchmark: a model of one mesh, then one of many meshes.
  std::vector<std::unique_ptr<Scene>> scenes;
  for (const char* relative : {"OBJ/WusonOBJ.obj", "OBJ/spider.obj"}) {
    const std::string path = models + "/" + relative;
    if (!std::filesystem::exists(path)) {
      std::fprintf(stderr, "skipped, not found: %s\n", path.c_str());
      continue;
    }
    auto scene = std::make_unique<Scene>();
    scene->name = std::to_string(copies) + "x" + std::filesystem::path(path).filename().string();
    scene->model = OxSgImportScene::load(path);
    scene->model->store_materials(scene->graph);
    // Copies stand a box and a half apart, so that each covers pixels when all are in view: on
    // the import benchmark's fixed grid a small model shrinks below a pixel, and a frame then
    // measures vertices that draw nothing.
    scene->spacing = grid_spacing(scene->model->get_root());
    scene->placed = std::make_unique<bench::PlacedCopies>(*scene->model, copies, scene->spacing);
    scene->graph.attach_node_to_viewport(0, scene->placed->root());
    scene->copies = copies;
    scene->model_triangles = triangles_below(scene->model->get_root());
    make_cameras(*scene);
#ifdef VORNOXSG_FRAME_BENCH_HAVE_OSG
    bench::OsgFromImport converter;
    scene->osg_root = bench::osg_copies(converter.convert(scene->model->get_root()).get(), copies,
                                        scene->spacing);
#endif
    std::fprintf(stderr, "%s: %zu triangles per copy, %zu in the scene, %g apart\n",
                 scene->name.c_str(), scene->model_triangles, scene->model_triangles * copies,
                 scene->spacing);
    scenes.push_back(std::move(scene));
    if (smoke) {
      break;
    }
  }
  if (scenes.empty()) {
    std::fprintf(stderr, "no models under %s\n", models.c_str());
    return 1;
  }
  for (auto& s : scenes) {
    Scene* scene = s.get();
    for (const Picture& picture : kPictures) {
      for (const bool all : {true, false}) {
        const std::string view = std::string(all ? "all_in_view" : "one_percent_in_view") + "/" +
                                 picture.name + "/" + scene->name;
        benchmark::RegisterBenchmark(("frame/VORNoxsg_" + view).c_str(),
                                     [scene, all, &picture](benchmark::State& state) {
                                       frame_vornoxsg(state, scene, all, picture);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
#ifdef VORNOXSG_FRAME_BENCH_HAVE_OSG
        if (!with_osg) {
          continue;
        }
        benchmark::RegisterBenchmark(("frame/OSG_" + view).c_str(),
                                     [scene, all, &picture](benchmark::State& state) {
                                       frame_osg(state, scene, all, picture);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
#endif
      }
    }
  }
  return bench::run();
}
