// Tree edits.
#include "oxsgtreeedit_i.h"

#include "oxsggraph_i.h"
#include "oxsgnode_i.h"
#include "oxsgtraversal_i.h"

#include <algorithm>
#include <vector>

namespace {

/// True when `node` is `ancestor` or lies below it by parent links. A cycle of parent links
/// above `node` that does not pass `ancestor` ends the walk (the two-speed walk meets itself).
bool at_or_below(const OxSgNode* node, const OxSgNode* ancestor) {
  const OxSgNode* slow = node;
  while (node != nullptr) {
    if (node == ancestor) {
      return true;
    }
    node = node->get_parent();
    if (node == nullptr) {
      return false;
    }
    if (node == ancestor) {
      return true;
    }
    node = node->get_parent();
    slow = slow->get_parent();
    if (node == slow) {
      return false;
    }
  }
  return false;
}

/// Erases the node from the children set of the node its parent link names, when it is there:
/// remove_child on a set without the node would renew that node for nothing.
void leave_parent(OxSgNode& node) {
  OxSgNode* const parent = node.get_parent();
  if (parent != nullptr && parent->get_children().count(&node) != 0) {
    parent->remove_child(&node);
  }
}

/// Renews the node's parent, so that a walk over revisions from above reaches it.
void renew_parent(OxSgNode& node) {
  if (OxSgNode* const parent = node.get_parent()) {
    static_cast<void>(parent->get_core()); // the non-constant get_core renews
  }
}

} // namespace

bool oxsg_link_child(OxSgNode& parent, OxSgNode& child) {
  if (at_or_below(&parent, &child)) {
    return false;
  }
  if (child.get_parent() != &parent) {
    leave_parent(child);
  }
  child.set_parent(&parent);
  parent.add_child(&child);
  return true;
}

void oxsg_unlink_subtree(OxSgNode& node) {
  leave_parent(node);
  node.set_parent(nullptr);
}

std::size_t oxsg_detach_from_viewports(OxSgGraph& graph, const OxSgNode& node) {
  // The nodes that the records show, then those of them found in the subtree.
  std::vector<const OxSgNode*> shown;
  for (const auto& entry : graph.get_viewports()) {
    for (const OxSgNode* n : {entry.second.node_, entry.second.gui_node_}) {
      if (n != nullptr) {
        shown.push_back(n);
      }
    }
  }
  std::sort(shown.begin(), shown.end());
  shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
  std::vector<const OxSgNode*> inside;
  if (!shown.empty()) {
    OxSgTraversal::Options everything;
    everything.include_switched_off = true;
    everything.descend_all_kinds = true;
    OxSgTraversal walk(&node, everything);
    while (inside.size() < shown.size() && walk.next()) {
      if (walk.event() == OxSgTraversal::Event::enter &&
          std::binary_search(shown.begin(), shown.end(), walk.node())) {
        inside.push_back(walk.node());
      }
    }
  }
  std::sort(inside.begin(), inside.end());
  const auto is_inside = [&inside](const OxSgNode* n) {
    return n != nullptr && std::binary_search(inside.begin(), inside.end(), n);
  };
  // The indexes first: emptying a field goes through the graph, not through the map read.
  std::vector<unsigned int> main_fields;
  std::vector<unsigned int> gui_fields;
  for (const auto& entry : graph.get_viewports()) {
    if (is_inside(entry.second.node_)) {
      main_fields.push_back(entry.first);
    }
    if (is_inside(entry.second.gui_node_)) {
      gui_fields.push_back(entry.first);
    }
  }
  for (const unsigned int viewport : main_fields) {
    graph.attach_node_to_viewport(viewport, nullptr);
  }
  for (const unsigned int viewport : gui_fields) {
    graph.attach_gui_node_to_viewport(viewport, nullptr);
  }
  return main_fields.size() + gui_fields.size();
}

void oxsg_set_visible(OxSgNode& node, bool visible) {
  if (node.is_visible() == visible) {
    return;
  }
  if (visible) {
    node.make_visible();
    return;
  }
  node.make_invisible();
  renew_parent(node);
}

void oxsg_set_active(OxSgNode& node, bool active) {
  if (node.is_active() == active) {
    return;
  }
  if (active) {
    node.make_active();
    return;
  }
  node.make_inactive();
  renew_parent(node);
}
