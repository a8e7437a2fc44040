// Benchmarks of the view module: frame preparation by revisions against a full re-sync in a
// scene of about 10^5 nodes and below one node of 10^5 children, and pick per call on a real
// model beside OpenSceneGraph's LineSegmentIntersector on the same file.
//   vornoxsg_view_bench [--model=FILE] [--smoke] [Google Benchmark flags]
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgimportscene_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgnode_i.h"
#include "oxsgoffscreenwidget_i.h"

#include "bench_program.h"
#include "loaded_model.h"
#include "node_tree.h"
#include "view_widget.h"

#include <benchmark/benchmark.h>

#if defined(VORNOXSG_VIEW_BENCH_HAVE_OSG)
#include <osg/KdTree>
#include <osg/Node>
#include <osg/Notify>
#include <osgDB/Options>
#include <osgDB/ReadFile>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>
#endif

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string model_path = "/usr/share/assimp/models/OBJ/spider.obj";
bool smoke = false;

OxSgMeshObject* cube() {
  auto* mesh = new OxSgMeshObject();
  for (int k = 0; k < 8; ++k) {
    mesh->positions_.push_back((k & 1) ? 0.4f : -0.4f);
    mesh->positions_.push_back((k & 2) ? 0.4f : -0.4f);
    mesh->positions_.push_back((k & 4) ? 0.4f : -0.4f);
  }
  mesh->indices_ = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                    2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  mesh->bbox_ = Ox3dBBox(Ox3dPoint(-0.4, -0.4, -0.4), Ox3dPoint(0.4, 0.4, 0.4));
  return mesh;
}

/// The 16 meshes that the leaves of a scene share, each held by the leaves that use it.
std::vector<OxSgMeshObject*> cubes() {
  std::vector<OxSgMeshObject*> meshes;
  for (int i = 0; i < 16; ++i) {
    meshes.push_back(cube());
  }
  return meshes;
}

/// Groups and transformations in five levels of ten, nine geometry leaves below each node of
/// the last level: 1 + 10 + 100 + 1000 + 10000 + 90000 = 101111 nodes (with --smoke, three
/// levels: 1 + 10 + 100 + 900 = 1011). The leaves share 16 meshes. Parent links and children
/// sets agree, as change tracking needs.
struct BigScene : oxtest::NodeTree {
  OxSgGraph graph;
  std::vector<OxSgNode*> leaves;
  OxSgNode* root = nullptr;

  BigScene() {
    const std::vector<OxSgMeshObject*> meshes = cubes();
    root = group();
    std::vector<OxSgNode*> level{root};
    const int levels = smoke ? 2 : 4;
    for (int depth = 0; depth < levels; ++depth) {
      std::vector<OxSgNode*> next;
      for (OxSgNode* parent : level) {
        for (int i = 0; i < 10; ++i) {
          next.push_back(depth % 2 == 0
                             ? transform(parent, Ox3dTransform::translation(i - 4.5, 0.0, 0.0) *
                                                     Ox3dTransform::scaling(0.1, 0.1, 0.1))
                             : group(parent));
        }
      }
      level.swap(next);
    }
    for (OxSgNode* parent : level) {
      for (int i = 0; i < 9; ++i) {
        leaves.push_back(geometry(parent, meshes[leaves.size() % meshes.size()]));
      }
    }
    graph.attach_node_to_viewport(0, root);
  }
};

/// Nodes visited and meshes uploaded per sync, on average over a benchmark's iterations.
struct PerSync {
  double visited;
  double uploads;
};

/// The measured loop of the benchmarks of one changed leaf: after a first sync, each iteration
/// renews a leaf (`stride` leaves on from the last one, cycling) and prepares the frame.
PerSync sync_changed_leaves(benchmark::State& state, const std::vector<OxSgNode*>& leaves,
                            OxSgOffscreenWidget& widget, std::size_t stride) {
  widget.sync();
  std::size_t next = 0;
  std::size_t visited = 0;
  std::size_t uploads = 0;
  for (auto _ : state) {
    leaves[next]->get_core();
    next = (next + stride) % leaves.size();
    widget.sync();
    visited += widget.get_stats().nodes_visited;
    uploads += widget.get_stats().mesh_uploads;
  }
  const double syncs = double(state.iterations());
  return PerSync{double(visited) / syncs, double(uploads) / syncs};
}

// One leaf renewed, then the frame's preparation: the revision walk visits the leaf's path and
// the children of the nodes on it, and uploads the leaf's mesh.
void BM_SyncOneChangedLeaf(benchmark::State& state) {
  BigScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, oxview_test::view_config(64, 64));
  const PerSync per_sync = sync_changed_leaves(state, scene.leaves, widget, 7919);
  state.counters["nodes"] = double(scene.nodes.size());
  state.counters["visited_per_sync"] = per_sync.visited;
  state.counters["uploads_per_sync"] = per_sync.uploads;
}

// The full re-sync that revisions save: the root's core replaced, so every node is read again
// and every mesh uploaded again, with the remembered entries reused.
void BM_SyncFullResync(benchmark::State& state) {
  BigScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, oxview_test::view_config(64, 64));
  widget.sync();
  std::size_t visited = 0;
  for (auto _ : state) {
    OxSgCore* core = new OxSgGroupCore();
    scene.root->set_core(core);
    widget.sync();
    visited += widget.get_stats().nodes_visited;
  }
  state.counters["nodes"] = double(scene.nodes.size());
  state.counters["visited_per_sync"] = double(visited) / double(state.iterations());
}

// A re-sync from nothing: everything forgotten, every entry made again.
void BM_SyncFromScratch(benchmark::State& state) {
  BigScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, oxview_test::view_config(64, 64));
  for (auto _ : state) {
    widget.invalidate();
    widget.sync();
  }
  state.counters["nodes"] = double(scene.nodes.size());
}

// Nothing changed: the walk stops at the root.
void BM_SyncNothingChanged(benchmark::State& state) {
  BigScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, oxview_test::view_config(64, 64));
  widget.sync();
  for (auto _ : state) {
    widget.sync();
  }
}

/// One group node with 10^5 geometry leaves (10^3 with --smoke) sharing 16 meshes: the widest
/// node a sync meets in the benchmarks.
struct WideScene : oxtest::NodeTree {
  OxSgGraph graph;
  std::vector<OxSgNode*> leaves;
  OxSgNode* root = nullptr;

  WideScene() {
    const std::vector<OxSgMeshObject*> meshes = cubes();
    root = group();
    const std::size_t count = smoke ? 1000 : 100000;
    for (std::size_t i = 0; i < count; ++i) {
      leaves.push_back(geometry(root, meshes[i % meshes.size()]));
    }
    graph.attach_node_to_viewport(0, root);
  }
};

// One leaf of the wide node renewed, then the frame's preparation: the root and the leaf are
// read, the leaf's mesh uploaded, and every other child costs a comparison of revisions.
void BM_SyncWideNodeOneChangedLeaf(benchmark::State& state) {
  WideScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, oxview_test::view_config(64, 64));
  const PerSync per_sync = sync_changed_leaves(state, scene.leaves, widget, 1);
  state.counters["children"] = double(scene.leaves.size());
  state.counters["visited_per_sync"] = per_sync.visited;
}

/// The real model in a graph, a 640x480 widget with the tool's camera fitted, and the rays of
/// the pixels, every fourth in each direction, where the frame shows the model: each ray hits
/// it, so a pick is more than a test against the root's box.
struct PickScene {
  oxtest::LoadedModel model{model_path};
  std::unique_ptr<OxSgOffscreenWidget> widget;
  struct Ray {
    int x, y;
    double o[3], d[3];
  };
  std::vector<Ray> rays;

  PickScene() {
    model.graph.set_background_color(0, OxGcRGBAColor(1, 1, 1, 1, "white"));
    const OxSgViewConfig config = oxview_test::view_config(640, 480);
    widget.reset(new OxSgOffscreenWidget(&model.graph, 0, config));
    widget->set_camera(bench::start_orientation());
    widget->fit_view(0);
    // The widget's own ray: from the eye through the pixel's centre, the camera looking down -z.
    const Ox3dTransform& c = widget->get_camera();
    const double f = 1.0 / std::tan(config.field_of_view / 2.0);
    const double aspect = 640.0 / 480.0;
    widget->update_view();
    const OxSgViewImage& image = widget->get_image();
    const OxSgViewImage::Pixel white{255, 255, 255, 255};
    for (int py = 0; py < 480; py += 4) {
      for (int px = 0; px < 640; px += 4) {
        if (image.get_pixel(px, py) == white) {
          continue;
        }
        Ray r{px, py, {}, {}};
        const double eye[3] = {((r.x + 0.5) / 640.0 * 2.0 - 1.0) * aspect / f,
                               (1.0 - (r.y + 0.5) / 480.0 * 2.0) / f, -1.0};
        for (int k = 0; k < 3; ++k) {
          r.o[k] = c.get(k, 3);
          r.d[k] = c.get(k, 0) * eye[0] + c.get(k, 1) * eye[1] + c.get(k, 2) * eye[2];
        }
        rays.push_back(r);
      }
    }
  }
};

// The scene, or null after marking the benchmark skipped (the model missing or unreadable).
std::unique_ptr<PickScene> pick_scene(benchmark::State& state) {
  try {
    return std::unique_ptr<PickScene>(new PickScene());
  } catch (const std::runtime_error& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

void BM_PickVORNoxsg(benchmark::State& state) {
  const std::unique_ptr<PickScene> scene = pick_scene(state);
  if (!scene) {
    return;
  }
  PickScene& p = *scene;
  std::size_t hits = 0;
  for (const auto& r : p.rays) { // the first pick builds the meshes' hierarchies
    hits += p.widget->pick(r.x, r.y) != nullptr;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const auto& r = p.rays[next];
    next = (next + 1) % p.rays.size();
    benchmark::DoNotOptimize(p.widget->pick(r.x, r.y));
  }
  state.counters["hit_rays"] = double(hits);
  state.counters["rays"] = double(p.rays.size());
}

#if defined(VORNOXSG_VIEW_BENCH_HAVE_OSG)
// The same rays through OpenSceneGraph's intersector on the file as osgDB reads it, nearest hit
// only; `kd_tree` builds its k-d trees first.
void osg_pick(benchmark::State& state, bool kd_tree) {
  const std::unique_ptr<PickScene> scene = pick_scene(state);
  if (!scene) {
    return;
  }
  PickScene& p = *scene;
  // noRotation: the file's own axes, as the io module keeps them (the plugin would turn
  // a y-up file z-up), so that both answer the same rays.
  osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(model_path, new osgDB::Options("noRotation"));
  if (!node) {
    state.SkipWithError("osgDB cannot read the model");
    return;
  }
  if (kd_tree) {
    osg::ref_ptr<osg::KdTreeBuilder> builder = new osg::KdTreeBuilder();
    node->accept(*builder);
  }
  const double reach = 1e6;
  auto cast = [&](const PickScene::Ray& r) {
    const osg::Vec3d start(r.o[0], r.o[1], r.o[2]);
    const osg::Vec3d end = start + osg::Vec3d(r.d[0], r.d[1], r.d[2]) * reach;
    osg::ref_ptr<osgUtil::LineSegmentIntersector> intersector =
        new osgUtil::LineSegmentIntersector(start, end);
    intersector->setIntersectionLimit(osgUtil::Intersector::LIMIT_NEAREST);
    osgUtil::IntersectionVisitor visitor(intersector.get());
    node->accept(visitor);
    return intersector->containsIntersections();
  };
  std::size_t hits = 0;
  for (const auto& r : p.rays) {
    hits += cast(r);
  }
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cast(p.rays[next]));
    next = (next + 1) % p.rays.size();
  }
  state.counters["hit_rays"] = double(hits);
  state.counters["rays"] = double(p.rays.size());
}

void BM_PickOSG(benchmark::State& state) {
  osg_pick(state, false);
}
void BM_PickOSG_KdTree(benchmark::State& state) {
  osg_pick(state, true);
}
#endif

} // namespace

int main(int argc, char** argv) {
  bench::initialize(argc, argv,
                    {{"--model=", [](const char* v) { model_path = v; }},
                     {"--smoke", [](const char*) { smoke = true; }}});
#if defined(VORNOXSG_VIEW_BENCH_HAVE_OSG)
  // osgDB's OBJ reader warns about every face it turns; the figures need none of it.
  osg::setNotifyLevel(osg::FATAL);
#endif
  benchmark::RegisterBenchmark("view_sync/one_changed_leaf", BM_SyncOneChangedLeaf);
  benchmark::RegisterBenchmark("view_sync/full_resync", BM_SyncFullResync);
  benchmark::RegisterBenchmark("view_sync/from_scratch", BM_SyncFromScratch);
  benchmark::RegisterBenchmark("view_sync/nothing_changed", BM_SyncNothingChanged);
  benchmark::RegisterBenchmark("view_sync/wide_node_one_changed_leaf",
                               BM_SyncWideNodeOneChangedLeaf);
  benchmark::RegisterBenchmark("view_pick/VORNoxsg", BM_PickVORNoxsg);
#if defined(VORNOXSG_VIEW_BENCH_HAVE_OSG)
  benchmark::RegisterBenchmark("view_pick/OSG_LineSegmentIntersector", BM_PickOSG);
  benchmark::RegisterBenchmark("view_pick/OSG_LineSegmentIntersector_KdTree", BM_PickOSG_KdTree);
#endif
  return bench::run();
}
