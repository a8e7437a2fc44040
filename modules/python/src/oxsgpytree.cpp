// Python package: the tree module's edits, with the references that follow the links they change.
#include "oxsgpybind.h"
#include "oxsgpycall.h"
#include "oxsgpygraph.h"
#include "oxsgpynode.h"
#include "oxsgpytype.h"

#include "oxsgtreeedit_i.h"

namespace oxsgpy {

namespace {

// optional_arg answers null for None, which these edits cannot take, so None becomes a TypeError
// here. The result refers to the state inside the argument's Python object and is valid while that
// object lives.
NodeRef& required_node(const py::handle& arg) {
  NodeRef* const node = optional_arg<NodeRef>(arg, "a Node");
  if (node == nullptr) {
    throw ArgumentTypeError(arg, "a Node");
  }
  return *node;
}

/// The state of the node's Python object; null for a null node.
NodeRef* ref_of(const OxSgNode* node) {
  return node != nullptr ? &node_object(node).cast<NodeRef&>() : nullptr;
}

/// Lets go of the reference for a children-set entry that the library erased.
void forget_child(NodeRef* parent, const OxSgNode* child) {
  // After a relink to the same parent the entry is still in the set and the reference stays.
  // Otherwise take() removes it, or gives an empty object if none was held.
  if (parent != nullptr && parent->node->get_children().count(const_cast<OxSgNode*>(child)) == 0) {
    Call::release(parent->children.take(child));
  }
}

/// Makes the reference of the node's parent link follow the link.
void follow_parent(NodeRef& node) {
  // Moving leaves node.parent empty, which is already right for a node without a parent. `old`
  // keeps the former parent alive until the new reference is in place.
  py::object old = std::move(node.parent);
  if (const OxSgNode* const parent = node.node->get_parent()) {
    node.parent = node_object(parent);
  }
  Call::release(std::move(old));
}

bool link_child(const Typed<types::Node>& parent_arg, const Typed<types::Node>& child_arg) {
  NodeRef& parent = required_node(parent_arg);
  NodeRef& child = required_node(child_arg);
  Call call;
  // The old parent has to be read before the edit, which overwrites the link.
  NodeRef* const old = ref_of(child.node->get_parent());
  const bool linked = oxsg_link_child(*parent.node, *child.node);
  if (linked) {
    forget_child(old, child.node);
    follow_parent(child);
    // ChildRefs::add does not look for an existing entry, so linking a child to the parent it
    // already has would hold a second reference for one link.
    if (!parent.children.contains(child.node)) {
      parent.children.add(child.node, object_of(child));
    }
  }
  call.finish();
  return linked;
}

void unlink_subtree(const Typed<types::Node>& node_arg) {
  NodeRef& node = required_node(node_arg);
  Call call;
  NodeRef* const old = ref_of(node.node->get_parent());
  oxsg_unlink_subtree(*node.node);
  // As in link_child, the old parent was read before the edit; by now the node's parent link is
  // null, so follow_parent leaves it without a parent reference.
  forget_child(old, node.node);
  follow_parent(node);
  call.finish();
}

std::size_t detach_from_viewports(GraphRef& graph, const Typed<types::Node>& node_arg) {
  NodeRef& node = required_node(node_arg);
  Call call;
  const std::size_t emptied = oxsg_detach_from_viewports(*graph.graph, *node.node);
  // The library answers just a count, so each attached entry is compared with its record again,
  // and a reference goes where its field is now null. The main node and the GUI node are settled
  // separately.
  for (auto& held : graph.attached) {
    const OxSgGraph::GraphViewportData* const record = graph.graph->get_viewport_data(held.first);
    if (record->node_ == nullptr) {
      Call::release(std::move(held.second.node));
    }
    if (record->gui_node_ == nullptr) {
      Call::release(std::move(held.second.gui_node));
    }
  }
  call.finish();
  return emptied;
}

// The library function is a template argument, so each switch gets a plain function of its own to
// bind. No link changes here, hence no reference has to follow.
template <void (*Switch)(OxSgNode&, bool)>
void switch_node(const Typed<types::Node>& node_arg, bool on) {
  NodeRef& node = required_node(node_arg);
  Call call;
  Switch(*node.node, on);
  call.finish();
}

} // namespace

void bind_tree(py::module_& m) {
  m.def("link_child", &link_child, py::arg("parent"), py::arg("child"),
        "Makes child a child of parent in both links (leaving the children of the parent it had); "
        "False, and nothing changed, for a link that would close a cycle.");
  m.def("unlink_subtree", &unlink_subtree, py::arg("node"),
        "Takes the node, with its subtree, out of its parent's children and nulls its parent "
        "link.");
  m.def("detach_from_viewports", &detach_from_viewports, py::arg("graph"), py::arg("node"),
        "Empties every main-node and GUI-node field of the graph that shows the node or a node "
        "below it; answers how many.");
  m.def("set_visible", &switch_node<&oxsg_set_visible>, py::arg("node"), py::arg("visible"),
        "Sets the visible switch; hiding renews the parent too, so a revision walk sees it.");
  m.def("set_active", &switch_node<&oxsg_set_active>, py::arg("node"), py::arg("active"),
        "Sets the active switch; deactivating renews the parent too, so a revision walk sees it.");
}

} // namespace oxsgpy
