// Test support: a model file loaded into a graph, as the tool shows it.
#pragma once

#include "oxsggraph_i.h"
#include "oxsgimportscene_i.h"

#include <memory>
#include <string>

namespace oxtest {

/// A model file's tree attached to viewport 0 of a graph whose material table holds the file's
/// materials. Owns the scene; the graph goes first, so that it never points to freed nodes.
struct LoadedModel {
  std::unique_ptr<OxSgImportScene> scene;
  OxSgGraph graph;

  /// Throws OxSgImportError where the file cannot be loaded.
  explicit LoadedModel(const std::string& path)
      : scene(OxSgImportScene::load(path)) {
    scene->store_materials(graph);
    graph.attach_node_to_viewport(0, scene->get_root());
  }
};

} // namespace oxtest
