// Links the installed io module by its former name, import: writes a one-triangle model, loads
// it and checks the box.
#include "oxsggraph_i.h"
#include "oxsgimportscene_i.h"

#include <cstdio>
#include <fstream>
#include <string>

// Success runs through the catch block: once the box matches, loading a missing path must throw,
// and only a message with the expected text leads to status 0.
int main(int argc, char** argv) {
  const std::string path = std::string(argc > 1 ? argv[1] : ".") + "/consumer_triangle.obj";
  // The unnamed stream closes at the end of this statement, so the file is written out before load
  // reads it.
  std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 0 2 3\nf 1 2 3\n";
  try {
    const auto scene = OxSgImportScene::load(path);
    OxSgGraph graph;
    graph.attach_node_to_viewport(0, scene->get_root());
    graph.compute_bbox(0);
    // The vertices span 0 to 1 in x, 0 to 2 in y and 0 to 3 in z.
    if (graph.get_viewport_data(0)->bbox_ != Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 2, 3))) {
      std::fprintf(stderr, "unexpected bounding box\n");
      return 1;
    }
    OxSgImportScene::load(path + ".missing");
    std::fprintf(stderr, "a missing file loaded\n");
    return 1;
  } catch (const OxSgImportError& e) {
    if (std::string(e.what()).find("no such file") == std::string::npos) {
      std::fprintf(stderr, "unexpected error: %s\n", e.what());
      return 1;
    }
  }
  std::printf("import consumer: loaded, box right, missing file reported\n");
  return 0;
}
