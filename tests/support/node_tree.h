// Test support: a tree of nodes built in code, for the tests and the benchmarks.
#pragma once

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"

#include <memory>
#include <vector>

namespace oxtest {

/// Owns the nodes of one tree and links each to its parent both ways (the parent link and the
/// parent's children set), as change tracking needs. The cores it is given pass to the nodes.
struct NodeTree {
  std::vector<std::unique_ptr<OxSgNode>> nodes;

  OxSgNode* add(OxSgNode* parent, OxSgCore* core) {
    nodes.emplace_back(new OxSgNode(parent));
    OxSgNode* node = nodes.back().get();
    node->set_core(core);
    if (parent != nullptr) {
      parent->add_child(node);
    }
    return node;
  }
  OxSgNode* group(OxSgNode* parent = nullptr) { return add(parent, new OxSgGroupCore()); }
  OxSgNode* transform(OxSgNode* parent, const Ox3dTransform& t) {
    auto* core = new OxSgTransformationCore();
    core->set_transformation(t);
    return add(parent, core);
  }
  /// The core takes a reference to the object, which the last holder destroys.
  OxSgNode* geometry(OxSgNode* parent, OxGeObject* object) {
    auto* core = new OxSgGeometryCore();
    core->set_geometry(object);
    return add(parent, core);
  }
};

} // namespace oxtest
