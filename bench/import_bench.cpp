// Benchmarks of the io module on real models: loading (assimp's parsing alone, the module's
// mapping alone, the whole load), and compute_bbox on each loaded tree and on a scene of placed
// copies, beside OpenSceneGraph's osgDB readers, ComputeBoundsVisitor and getBound() on the same
// files where osgDB reads the format; writing the placed copies to glTF binary (the whole write,
// the mapping alone) beside assimp's own export of the mapped scene and osgDB's .osgb writer.
// Loads are timed on the wall clock: the module parses on a thread of its own, which the CPU
// clock of the calling thread does not see.
//   vornoxsg_import_bench [--smoke] [--models DIR] [Google Benchmark flags]
#include "oxsgimportbuilder.h"
#include "oxsgimportscene_i.h"
#include "oxsgscenewriter_i.h"
#include "oxsgwritemapper.h"

#include "placed_copies.h"

#include "oxsgcore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include "scratch_files.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <benchmark/benchmark.h>

#ifdef VORNOXSG_BENCH_HAVE_OSG
#include <osg/ComputeBoundsVisitor>
#include <osg/NodeVisitor>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include "osg_placed.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const unsigned int kFlags = aiProcess_Triangulate | aiProcess_ValidateDataStructure;

void set_per_node(benchmark::State& state, std::size_t nodes) {
  state.counters["nodes"] = double(nodes);
  state.counters["per_node"] = benchmark::Counter(
      double(nodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bbox_vornoxsg(benchmark::State& state, OxSgNode* root, std::size_t nodes) {
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, root);
  for (auto _ : state) {
    graph.compute_bbox(0);
    benchmark::DoNotOptimize(graph.get_viewport_data(0)->bbox_);
  }
  set_per_node(state, nodes);
}

void set_file_size(benchmark::State& state, const std::string& path) {
  std::error_code ec;
  state.counters["file_bytes"] = double(std::filesystem::file_size(path, ec));
}

/// The traits of a format that keeps the tree and points: the mapping to assimp's scene.
const OxSgWriteTraits kTreeTraits{true, false};

void write_vornoxsg(benchmark::State& state, OxSgNode* root, const std::string& path) {
  for (auto _ : state) {
    OxSgSceneWriter::write(root, path);
  }
  set_file_size(state, path);
}

/// assimp's own export of the scene that the writer maps the tree to.
void export_assimp(benchmark::State& state, const aiScene* scene, const std::string& path) {
  Assimp::Exporter exporter;
  for (auto _ : state) {
    if (exporter.Export(scene, "glb2", path) != aiReturn_SUCCESS) {
      state.SkipWithError(exporter.GetErrorString());
      return;
    }
  }
  set_file_size(state, path);
}

#ifdef VORNOXSG_BENCH_HAVE_OSG
/// Counts every node and drawable a full traversal visits.
class CountVisitor : public osg::NodeVisitor {
public:
  CountVisitor()
      : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
  void apply(osg::Node& node) override {
    ++count;
    traverse(node);
  }
  std::size_t count = 0;
};

/// Marks the bound of every node as stale, so that getBound() computes instead of answering its
/// cache. The drawables keep their boxes, as the library's geometry objects keep theirs: only the
/// walk over the tree is measured, not a pass over the vertices.
class DirtyVisitor : public osg::NodeVisitor {
public:
  DirtyVisitor()
      : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
  void apply(osg::Node& node) override {
    node.dirtyBound();
    traverse(node);
  }
  void apply(osg::Drawable& drawable) override { traverse(drawable); }
};

std::size_t osg_nodes(osg::Node& root) {
  CountVisitor v;
  root.accept(v);
  return v.count;
}

void bbox_osg_visitor(benchmark::State& state, osg::Node* root) {
  for (auto _ : state) {
    osg::ComputeBoundsVisitor v;
    root->accept(v);
    benchmark::DoNotOptimize(v.getBoundingBox());
  }
  set_per_node(state, osg_nodes(*root));
}

void write_osgdb(benchmark::State& state, osg::Node* root, const std::string& path) {
  for (auto _ : state) {
    if (!osgDB::writeNodeFile(*root, path)) {
      state.SkipWithError("osgDB cannot write .osgb");
      return;
    }
  }
  set_file_size(state, path);
}

void bbox_osg_getbound(benchmark::State& state, osg::Node* root) {
  DirtyVisitor dirty;
  for (auto _ : state) {
    state.PauseTiming();
    root->accept(dirty);
    state.ResumeTiming();
    benchmark::DoNotOptimize(root->getBound());
  }
  set_per_node(state, osg_nodes(*root));
}
#endif

std::string short_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

/// Models the osgDB plugins read as well (OBJ and 3DS), largest first; then the largest models
/// of formats only assimp reads.
const char* const kShared[] = {"OBJ/WusonOBJ.obj", "OBJ/regr01.obj", "OBJ/spider.obj",
                               "3DS/fels.3ds", "3DS/test1.3ds"};
const char* const kOnlyAssimp[] = {"IFC/AC14-FZK-Haus.ifc",
                                   "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
                                   "Collada/human.zae"};

struct Loaded {
  std::string path;
  std::unique_ptr<OxSgImportScene> ours;
  std::unique_ptr<Assimp::Importer> importer; // keeps the parsed scene for the mapping alone
  const aiScene* parsed = nullptr;
#ifdef VORNOXSG_BENCH_HAVE_OSG
  osg::ref_ptr<osg::Node> osg;
#endif
};

} // namespace

int main(int argc, char** argv) {
  std::string models = VORNOXSG_TESTMODELS_DIR;
  bool smoke = false;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else if (std::strcmp(argv[i], "--models") == 0 && i + 1 < argc) {
      models = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = int(rest.size());
  benchmark::Initialize(&rest_count, rest.data());

  std::vector<std::unique_ptr<Loaded>> loaded;
  auto add_model = [&](const char* relative, bool with_osg) {
    const std::string path = models + "/" + relative;
    if (!std::filesystem::exists(path)) {
      std::fprintf(stderr, "skipped, not found: %s\n", path.c_str());
      return;
    }
    auto m = std::make_unique<Loaded>();
    m->path = path;
    try {
      m->ours = OxSgImportScene::load(path);
    } catch (const OxSgImportError& e) {
      std::fprintf(stderr, "skipped: %s\n", e.what());
      return;
    }
    m->importer = std::make_unique<Assimp::Importer>();
    m->parsed = m->importer->ReadFile(path, kFlags);
#ifdef VORNOXSG_BENCH_HAVE_OSG
    if (with_osg) {
      m->osg = osgDB::readRefNodeFile(path);
      if (!m->osg) {
        std::fprintf(stderr, "osgDB cannot read %s\n", path.c_str());
      }
    }
#else
    (void)with_osg;
#endif
    loaded.push_back(std::move(m));
  };
  for (const char* m : kShared) {
    add_model(m, true);
    if (smoke) {
      break;
    }
  }
  if (!smoke) {
    for (const char* m : kOnlyAssimp) {
      add_model(m, false);
    }
  }
  if (loaded.empty()) {
    std::fprintf(stderr, "no models under %s\n", models.c_str());
    return 1;
  }

  for (auto& m : loaded) {
    Loaded* model = m.get();
    const std::string name = short_name(model->path);
    benchmark::RegisterBenchmark(("load/assimp_parse/" + name).c_str(),
                                 [model](benchmark::State& state) {
                                   for (auto _ : state) {
                                     Assimp::Importer importer;
                                     benchmark::DoNotOptimize(
                                         importer.ReadFile(model->path, kFlags));
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("load/vornoxsg_map/" + name).c_str(),
                                 [model](benchmark::State& state) {
                                   for (auto _ : state) {
                                     benchmark::DoNotOptimize(
                                         OxSgImportBuilder::build(*model->parsed, model->path));
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("load/vornoxsg_load/" + name).c_str(),
                                 [model](benchmark::State& state) {
                                   for (auto _ : state) {
                                     benchmark::DoNotOptimize(OxSgImportScene::load(model->path));
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#ifdef VORNOXSG_BENCH_HAVE_OSG
    if (model->osg) {
      benchmark::RegisterBenchmark(("load/osgdb/" + name).c_str(),
                                   [model](benchmark::State& state) {
                                     for (auto _ : state) {
                                       benchmark::DoNotOptimize(
                                           osgDB::readRefNodeFile(model->path));
                                     }
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
#endif
    benchmark::RegisterBenchmark(
        ("bbox/vornoxsg_compute_bbox/" + name).c_str(), [model](benchmark::State& state) {
          bbox_vornoxsg(state, model->ours->get_root(), model->ours->node_count());
        });
#ifdef VORNOXSG_BENCH_HAVE_OSG
    if (model->osg) {
      benchmark::RegisterBenchmark(
          ("bbox/osg_ComputeBoundsVisitor/" + name).c_str(),
          [model](benchmark::State& state) { bbox_osg_visitor(state, model->osg.get()); });
      benchmark::RegisterBenchmark(
          ("bbox/osg_getBound/" + name).c_str(),
          [model](benchmark::State& state) { bbox_osg_getbound(state, model->osg.get()); });
    }
#endif
  }

  // Placed copies of the models both sides read: the worst case for the library first (a model
  // of one mesh under two single-child nodes), then models with many meshes.
  const std::size_t copies = smoke ? 100 : 10000;
  std::vector<std::unique_ptr<bench::PlacedCopies>> placed;
  const oxtest::ScratchDir scratch("write_bench"); // where the writing benchmarks put their files
  std::vector<std::unique_ptr<aiScene>> mapped;    // the writer's scenes, for assimp's export
#ifdef VORNOXSG_BENCH_HAVE_OSG
  std::vector<osg::ref_ptr<osg::Group>> osg_placed;
#endif
  for (auto& m : loaded) {
    const bool shared = m.get() == loaded.front().get() || short_name(m->path) == "spider.obj" ||
                        short_name(m->path) == "test1.3ds";
    if (!shared || (smoke && !placed.empty())) {
      continue;
    }
    placed.push_back(std::make_unique<bench::PlacedCopies>(*m->ours, copies));
    bench::PlacedCopies* ours = placed.back().get();
    const std::string name = std::to_string(copies) + "x" + short_name(m->path);
    benchmark::RegisterBenchmark(
        ("placed/vornoxsg_compute_bbox/" + name).c_str(),
        [ours](benchmark::State& state) { bbox_vornoxsg(state, ours->root(), ours->nodes()); })
        ->Unit(benchmark::kMicrosecond);
    // Writing the scene to glTF binary: the whole write (the walk, the file made by tinygltf and
    // put in place), and assimp's own glTF export of the same scene as assimp's scene.
    const std::string glb = scratch.file(name + ".glb");
    benchmark::RegisterBenchmark(
        ("write/vornoxsg_glb/" + name).c_str(),
        [ours, glb](benchmark::State& state) { write_vornoxsg(state, ours->root(), glb); })
        ->Unit(benchmark::kMillisecond);
    mapped.push_back(OxSgWriteMapper::map(ours->root(), OxSgWriteOptions(), kTreeTraits, glb));
    const aiScene* scene = mapped.back().get();
    const std::string assimp_glb = scratch.file(name + ".assimp.glb");
    benchmark::RegisterBenchmark(
        ("write/assimp_export_glb/" + name).c_str(),
        [scene, assimp_glb](benchmark::State& state) { export_assimp(state, scene, assimp_glb); })
        ->Unit(benchmark::kMillisecond);
#ifdef VORNOXSG_BENCH_HAVE_OSG
    if (m->osg) {
      const std::string osgb = scratch.file(name + ".osgb");
      osg_placed.push_back(bench::osg_copies(m->osg.get(), copies));
      osg::Group* root = osg_placed.back().get();
      // Both sides must see the same scene: compare the boxes once before timing.
      OxSgGraph graph;
      graph.attach_node_to_viewport(0, ours->root());
      graph.compute_bbox(0);
      const Ox3dBBox& box = graph.get_viewport_data(0)->bbox_;
      osg::ComputeBoundsVisitor v;
      root->accept(v);
      const osg::BoundingBox& ob = v.getBoundingBox();
      std::fprintf(
          stderr, "%s: VORNoxsg box (%g %g %g)-(%g %g %g), OSG box (%g %g %g)-(%g %g %g)\n",
          name.c_str(), box.get_min().get_x(), box.get_min().get_y(), box.get_min().get_z(),
          box.get_max().get_x(), box.get_max().get_y(), box.get_max().get_z(), ob.xMin(), ob.yMin(),
          ob.zMin(), ob.xMax(), ob.yMax(), ob.zMax());
      benchmark::RegisterBenchmark(
          ("placed/osg_ComputeBoundsVisitor/" + name).c_str(),
          [root](benchmark::State& state) { bbox_osg_visitor(state, root); })
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(
          ("placed/osg_getBound/" + name).c_str(),
          [root](benchmark::State& state) { bbox_osg_getbound(state, root); })
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(
          ("write/osgdb_osgb/" + name).c_str(),
          [root, osgb](benchmark::State& state) { write_osgdb(state, root, osgb); })
          ->Unit(benchmark::kMillisecond);
    }
#endif
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
