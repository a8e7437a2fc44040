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
#include <cstring>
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

/// Groups and transformations in five levels of ten, nine geometry leaves below each node of
/// the last level: 1 + 10 + 100 + 1000 + 10000 + 90000 = 101111 nodes (with --smoke, three
/// levels: 1 + 10 + 100 + 900 = 1011). The leaves share 16 meshes. Parent links and children
/// sets agree, as change tracking needs.
struct BigScene {
  OxSgGraph graph;
  std::vector<std::unique_ptr<OxSgNode>> nodes;
  std::vector<OxSgNode*> leaves;
  OxSgNode* root = nullptr;

  OxSgNode* add(OxSgNode* parent, OxSgCore* core) {
    nodes.emplace_back(new OxSgNode(parent));
    OxSgNode* node = nodes.back().get();
    node->set_core(core);
    if (parent != nullptr) {
      parent->add_child(node);
    }
    return node;
  }

  BigScene() {
    std::vector<OxSgMeshObject*> meshes;
    for (int i = 0; i < 16; ++i) {
      meshes.push_back(cube());
    }
    root = add(nullptr, new OxSgGroupCore());
    std::vector<OxSgNode*> level{root};
    const int levels = smoke ? 2 : 4;
    for (int depth = 0; depth < levels; ++depth) {
      std::vector<OxSgNode*> next;
      for (OxSgNode* parent : level) {
        for (int i = 0; i < 10; ++i) {
          OxSgCore* core = nullptr;
          if (depth % 2 == 0) {
            auto* t = new OxSgTransformationCore();
            t->set_transformation(Ox3dTransform::translation(i - 4.5, 0.0, 0.0) *
                                  Ox3dTransform::scaling(0.1, 0.1, 0.1));
            core = t;
          } else {
            core = new OxSgGroupCore();
          }
          next.push_back(add(parent, core));
        }
      }
      level.swap(next);
    }
    for (OxSgNode* parent : level) {
      for (int i = 0; i < 9; ++i) {
        auto* g = new OxSgGeometryCore();
        g->set_geometry(meshes[leaves.size() % meshes.size()]);
        leaves.push_back(add(parent, g));
      }
    }
    graph.attach_node_to_viewport(0, root);
  }
};

OxSgViewConfig small_image() {
  OxSgViewConfig config;
  config.width = 64;
  config.height = 64;
  return config;
}

// One leaf renewed, then the frame's preparation: the revision walk visits the leaf's path and
// the children of the nodes on it, and uploads the leaf's mesh.
void BM_SyncOneChangedLeaf(benchmark::State& state) {
  BigScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, small_image());
  widget.sync();
  std::size_t next = 0;
  std::size_t visited = 0;
  std::size_t uploads = 0;
  for (auto _ : state) {
    scene.leaves[next]->get_core();
    next = (next + 7919) % scene.leaves.size();
    widget.sync();
    visited += widget.get_stats().nodes_visited;
    uploads += widget.get_stats().mesh_uploads;
  }
  state.counters["nodes"] = double(scene.nodes.size());
  state.counters["visited_per_sync"] = double(visited) / double(state.iterations());
  state.counters["uploads_per_sync"] = double(uploads) / double(state.iterations());
}

// The full re-sync that revisions save: the root's core replaced, so every node is read again
// and every mesh uploaded again, with the remembered entries reused.
void BM_SyncFullResync(benchmark::State& state) {
  BigScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, small_image());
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
  OxSgOffscreenWidget widget(&scene.graph, 0, small_image());
  for (auto _ : state) {
    widget.invalidate();
    widget.sync();
  }
  state.counters["nodes"] = double(scene.nodes.size());
}

// Nothing changed: the walk stops at the root.
void BM_SyncNothingChanged(benchmark::State& state) {
  BigScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, small_image());
  widget.sync();
  for (auto _ : state) {
    widget.sync();
  }
}

/// One group node with 10^5 geometry leaves (10^3 with --smoke) sharing 16 meshes: the widest
/// node a sync meets in the benchmarks.
struct WideScene {
  OxSgGraph graph;
  std::vector<std::unique_ptr<OxSgNode>> nodes;
  OxSgNode* root = nullptr;

  WideScene() {
    std::vector<OxSgMeshObject*> meshes;
    for (int i = 0; i < 16; ++i) {
      meshes.push_back(cube());
    }
    nodes.emplace_back(new OxSgNode());
    root = nodes.back().get();
    OxSgCore* group = new OxSgGroupCore();
    root->set_core(group);
    const std::size_t count = smoke ? 1000 : 100000;
    for (std::size_t i = 0; i < count; ++i) {
      nodes.emplace_back(new OxSgNode(root));
      OxSgNode* leaf = nodes.back().get();
      auto* g = new OxSgGeometryCore();
      g->set_geometry(meshes[i % meshes.size()]);
      OxSgCore* core = g;
      leaf->set_core(core);
      root->add_child(leaf);
    }
    graph.attach_node_to_viewport(0, root);
  }
};

// One leaf of the wide node renewed, then the frame's preparation: the root and the leaf are
// read, the leaf's mesh uploaded, and every other child costs a comparison of revisions.
void BM_SyncWideNodeOneChangedLeaf(benchmark::State& state) {
  WideScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, small_image());
  widget.sync();
  std::size_t next = 1;
  std::size_t visited = 0;
  for (auto _ : state) {
    scene.nodes[next]->get_core();
    next = next % (scene.nodes.size() - 1) + 1;
    widget.sync();
    visited += widget.get_stats().nodes_visited;
  }
  state.counters["children"] = double(scene.nodes.size() - 1);
  state.counters["visited_per_sync"] = double(visited) / double(state.iterations());
}

/// The real model in a graph, a 640x480 widget with the tool's camera fitted, and the rays of
/// the pixels, every fourth in each direction, where the frame shows the model: each ray hits
/// it, so a pick is more than a test against the root's box.
struct PickScene {
  std::unique_ptr<OxSgImportScene> scene;
  OxSgGraph graph;
  std::unique_ptr<OxSgOffscreenWidget> widget;
  struct Ray {
    int x, y;
    double o[3], d[3];
  };
  std::vector<Ray> rays;

  PickScene() {
    scene = OxSgImportScene::load(model_path);
    scene->store_materials(graph);
    graph.attach_node_to_viewport(0, scene->get_root());
    graph.set_background_color(0, OxGcRGBAColor(1, 1, 1, 1, "white"));
    OxSgViewConfig config;
    config.width = 640;
    config.height = 480;
    widget.reset(new OxSgOffscreenWidget(&graph, 0, config));
    widget->set_camera(Ox3dTransform::rotation(0.55, 0.0, 1.0, 0.0) *
                       Ox3dTransform::rotation(-0.4, 1.0, 0.0, 0.0));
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
  // noRotation: the file's own axes, as the import module keeps them (the plugin would turn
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
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--model=", 8) == 0) {
      model_path = argv[i] + 8;
    } else if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
#if defined(VORNOXSG_VIEW_BENCH_HAVE_OSG)
  // osgDB's OBJ reader warns about every face it turns; the figures need none of it.
  osg::setNotifyLevel(osg::FATAL);
#endif
  int rest_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_argc, rest.data());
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
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
