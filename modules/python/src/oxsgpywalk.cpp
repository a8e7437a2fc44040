// Python package: the kind of a core and the depth-first walk behind Node.walk().
#include "oxsgpynode.h"

#include "oxsggeometrycore_i.h"

#include <unordered_set>

namespace oxsgpy {

CoreKind core_kind(const OxSgCore* core) {
  if (core == nullptr) {
    return CoreKind::none;
  }
  if (dynamic_cast<const OxSgGeometryCore*>(core) != nullptr) {
    return CoreKind::geometry;
  }
  if (dynamic_cast<const OxSgTransformationCore*>(core) != nullptr) {
    return CoreKind::transformation;
  }
  if (dynamic_cast<const OxSgGroupCore*>(core) != nullptr) {
    return CoreKind::group;
  }
  return CoreKind::other;
}

std::vector<const OxSgNode*> subtree_nodes(const OxSgNode* root, bool include_switched_off,
                                           bool descend_all_kinds) {
  std::vector<const OxSgNode*> out;
  struct Frame {
    const OxSgNode* node;
    OxSgNode::children_type::const_iterator next;
  };
  std::vector<Frame> path;
  std::unordered_set<const OxSgNode*> on_path;
  const auto enter = [&](const OxSgNode* node) {
    if (node == nullptr || on_path.count(node) != 0 ||
        (!include_switched_off && !(node->is_active() && node->is_visible()))) {
      return;
    }
    out.push_back(node);
    const CoreKind kind = core_kind(node->get_core());
    if (descend_all_kinds || (kind != CoreKind::none && kind != CoreKind::other)) {
      path.push_back(Frame{node, node->get_children().begin()});
      on_path.insert(node);
    }
  };
  enter(root);
  while (!path.empty()) {
    Frame& top = path.back();
    if (top.next == top.node->get_children().end()) {
      on_path.erase(top.node);
      path.pop_back();
      continue;
    }
    const OxSgNode* const child = *top.next;
    ++top.next;
    enter(child);
  }
  return out;
}

} // namespace oxsgpy
