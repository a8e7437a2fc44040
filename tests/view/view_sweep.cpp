// Every model of a directory tree that the io module loads, drawn at 64 x 64 with the
// camera fitted and picked at the centre: no crash, no error of the graphics system. Files the
// module refuses are counted, not failed.
//   view_sweep DIR SHARD COUNT   (the files whose place in the sorted list is SHARD mod COUNT)
#include "oxsgimportscene_i.h"
#include "oxsgoffscreenwidget_i.h"

#include "oxsggraph_i.h"

#include <assimp/Importer.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: view_sweep DIR SHARD COUNT\n");
    return 2;
  }
  const std::size_t shard = std::strtoul(argv[2], nullptr, 10);
  const std::size_t shards = std::strtoul(argv[3], nullptr, 10);
  if (!fs::is_directory(argv[1]) || shards == 0 || shard >= shards) {
    std::fprintf(stderr, "view_sweep: no directory %s, or a wrong shard\n", argv[1]);
    return 2;
  }
  Assimp::Importer formats;
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
    const std::string path = entry.path().string();
    // A header claiming billions of vertices: minutes of allocation before assimp gives up.
    if (entry.is_regular_file() && path.find("OutOfMemory") == std::string::npos &&
        formats.IsExtensionSupported(entry.path().extension().string())) {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  std::size_t drawn = 0, refused = 0, failed = 0;
  for (std::size_t i = shard; i < files.size(); i += shards) {
    std::unique_ptr<OxSgImportScene> scene;
    try {
      scene = OxSgImportScene::load(files[i]);
    } catch (const OxSgImportError&) {
      ++refused;
      continue;
    }
    OxSgGraph graph;
    scene->store_materials(graph);
    graph.attach_node_to_viewport(0, scene->get_root());
    OxSgViewConfig config;
    config.width = 64;
    config.height = 64;
    OxSgOffscreenWidget widget(&graph, 0, config);
    widget.fit_view(0);
    widget.update_view();
    widget.pick(32, 32);
    const OxSgViewStats& stats = widget.get_stats();
    if (stats.gl_errors != 0) {
      ++failed;
      std::printf("GL ERRORS: %s: %zu\n", files[i].c_str(), stats.gl_errors);
    } else {
      ++drawn;
    }
  }
  std::printf("view sweep (shard %zu of %zu): %zu drawn, %zu refused by the import, %zu with GL "
              "errors\n",
              shard + 1, shards, drawn, refused, failed);
  return failed == 0 && drawn > 0 ? 0 : 1;
}
