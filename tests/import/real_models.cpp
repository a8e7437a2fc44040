// Every model of a directory tree that assimp reads, mapped by the io module: its box from
// compute_bbox against the independent double-precision computation of scene_maker.h, and the
// box of all its vertices carried to the root inside the library's box. Files assimp cannot read
// are counted, not failed; files the module rejects are counted with the module's message.
//   real_models DIR [SHARD COUNT]   (the files whose place in the sorted list is SHARD mod COUNT)
//   real_models FILE                (that file alone)
#include "model_files.h"
#include "oxsgimportbuilder.h"
#include "oxsgimportscene_i.h"
#include "scene_maker.h"

#include "oxsggraph_i.h"

#include "hook_recorder.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Counts = oxtest::ModelCounts;

std::string box_text(const Ox3dBBox& b) {
  // %.17g gives enough digits to tell any two doubles apart. Six numbers of at most 24 characters
  // and 9 of punctuation make 153, within the 200.
  char text[200];
  const Ox3dPoint lo = b.get_min();
  const Ox3dPoint hi = b.get_max();
  std::snprintf(text, sizeof text, "(%.17g %.17g %.17g)-(%.17g %.17g %.17g)", lo.get_x(),
                lo.get_y(), lo.get_z(), hi.get_x(), hi.get_y(), hi.get_z());
  return text;
}

std::string box_text(const oxtest::RefBox& b) {
  char text[200];
  std::snprintf(text, sizeof text, "(%.17g %.17g %.17g)-(%.17g %.17g %.17g)", b.lo[0], b.lo[1],
                b.lo[2], b.hi[0], b.hi[1], b.hi[2]);
  return text;
}

/// Checks one file; answers false only for a disagreement.
bool check(const std::string& path, Counts& counts) {
  if (oxtest::left_out(path)) {
    ++counts.skipped;
    return true;
  }
  Assimp::Importer importer;
  const aiScene* parsed = OxSgImportBuilder::parse(importer, path);
  if (parsed == nullptr || parsed->mRootNode == nullptr) {
    ++counts.skipped;
    return true;
  }
  ++counts.loaded;
  oxtest::HookRecorder hooks;
  std::unique_ptr<OxSgImportScene> scene;
  try {
    scene = OxSgImportBuilder::build(*parsed, path, fs::path(path).parent_path().string());
  } catch (const OxSgImportError& e) {
    ++counts.rejected;
    std::printf("rejected: %s\n", e.what());
    return true;
  }
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, scene->get_root());
  graph.compute_bbox(0);
  const Ox3dBBox& box = graph.get_viewport_data(0)->bbox_;
  const oxtest::Reference ref = oxtest::reference(*parsed);
  const double tol = oxtest::tolerance(ref);

  std::string fault;
  if (ref.nodes != scene->node_count()) {
    fault = "node count " + std::to_string(scene->node_count()) + ", expected " +
            std::to_string(ref.nodes);
  } else if (box.is_empty() != ref.box.empty()) {
    fault = "box " + box_text(box) + ", expected " + box_text(ref.box);
  } else if (!box.is_empty() && !oxtest::box_near(box, ref.box, tol)) {
    fault = "box " + box_text(box) + ", expected " + box_text(ref.box) + " within " +
            std::to_string(tol);
  } else if (!ref.vertices.empty() && !oxtest::box_holds(box, ref.vertices, tol)) {
    fault = "box " + box_text(box) + " does not hold the vertices " + box_text(ref.vertices);
  } else if (!hooks.reports().empty()) {
    fault = std::to_string(hooks.reports().size()) + " reports to the assertion hook";
  }
  return oxtest::tally(path, fault, counts);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: real_models DIR [SHARD COUNT]\n");
    return 2;
  }
  const fs::path root = argv[1];
  const std::size_t shard = argc == 4 ? std::strtoul(argv[2], nullptr, 10) : 0;
  const std::size_t shards = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 1;
  if (argc == 2 && fs::is_regular_file(root)) {
    Counts counts;
    ++counts.files;
    const bool ok = check(root.string(), counts);
    std::printf("%s: %s\n", root.c_str(),
                counts.agreed     ? "agreed"
                : counts.rejected ? "rejected by the module"
                : counts.skipped  ? "skipped (assimp cannot read it)"
                                  : "DISAGREED");
    return ok ? 0 : 1;
  }
  if (!fs::is_directory(root) || shards == 0 || shard >= shards) {
    std::fprintf(stderr, "real_models: no directory %s, or a wrong shard\n", argv[1]);
    return 2;
  }
  const std::vector<std::string> files = oxtest::model_files(root);

  Counts counts;
  double seconds = 0;
  const bool ok = oxtest::check_shard(files, shard, shards, counts, seconds,
                                      [&](std::size_t i) { return check(files[i], counts); });
  std::printf("real models (shard %zu of %zu): %zu files, %zu loaded by assimp, %zu skipped "
              "(assimp cannot read them), %zu rejected by the module, %zu agreed, %zu "
              "disagreed; %.1f s\n",
              shard + 1, shards, counts.files, counts.loaded, counts.skipped, counts.rejected,
              counts.agreed, counts.disagreed, seconds);
  return oxtest::shard_exit_code(counts, ok);
}
