// Python package: the Node class, its operations on the links (children set, parent link,
// core) and their references, its switches and its walk.
#include "oxsgpynode.h"
#include "oxsgpybind.h"
#include "oxsgpytext.h"
#include "oxsgpyvalues.h"

#include "oxsggeometrycore_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgtraversal_i.h"

#include <typeinfo>
#include <stdexcept>
#include <utility>

namespace oxsgpy {

namespace {

// The object of a core that a node holds, made when Python first asks for it.
py::object attached_core_object(OxSgCore* core, NodeRef& node) {
  // The static type stays CoreRef, but the object built decides the Python class: pybind11 looks
  // at the dynamic type of a polymorphic pointer, so a GroupCoreRef reaches Python as its own
  // class. The kinds `none` and `other` get the plain CoreRef.
  std::unique_ptr<CoreRef> ref;
  switch (oxsg_core_kind(core)) {
  case OxSgCoreKind::group:
    ref = std::make_unique<GroupCoreRef>();
    break;
  case OxSgCoreKind::transformation:
    ref = std::make_unique<TransformationCoreRef>();
    break;
  case OxSgCoreKind::geometry:
    ref = std::make_unique<GeometryCoreRef>();
    break;
  case OxSgCoreKind::none:
  case OxSgCoreKind::other:
    ref = std::make_unique<CoreRef>();
    break;
  }
  ++live_counts().wrappers;
  // `owned` stays empty because the node already owns the core; filling it would delete the core
  // twice. The reference to the node keeps that owner alive and marks the core as taken for
  // set_core. With the node's `core` field it forms a cycle, which is left to the garbage
  // collector.
  ref->core = core;
  ref->node = object_of(node);
  return py::cast(std::move(ref));
}

// Node operations.

/// "Node(GroupCore, 3 children).add_child(None)", for a failed check's message.
std::string node_call(NodeRef& self, const char* method, const py::handle& arg) {
  // Callers wrap this in a lambda given to finish, so the two reprs are built only if finish runs
  // it.
  return py::repr(object_of(self)).cast<std::string>() + "." + method + "(" +
         py::repr(arg).cast<std::string>() + ")";
}

void add_child(NodeRef& self, const Typed<types::OptionalNode>& child_arg) {
  NodeRef* const child = optional_arg<NodeRef>(child_arg, "a Node");
  Call call;
  OxSgNode* const c = child != nullptr ? child->node : nullptr;
  self.node->add_child(c);
  // ChildRefs::add expects a node it does not hold yet, so adding the same child twice leaves one
  // reference. A null child has no object to keep alive. The reference stops a child made from
  // Python from being destroyed while the set still points to it.
  if (c != nullptr && !self.children.contains(c)) {
    self.children.add(c, object_of(*child));
  }
  call.finish([&] { return node_call(self, "add_child", child_arg); });
}

void remove_child(NodeRef& self, const Typed<types::OptionalNode>& child_arg) {
  NodeRef* const child = optional_arg<NodeRef>(child_arg, "a Node");
  Call call;
  OxSgNode* const c = child != nullptr ? child->node : nullptr;
  self.node->remove_child(c);
  if (c != nullptr) {
    // The set entry goes before the reference, so no entry is left whose object is not held.
    // take() gives a null object when nothing was held for the node.
    Call::release(self.children.take(c));
  }
  call.finish([&] { return node_call(self, "remove_child", child_arg); });
}

void set_parent(NodeRef& self, const Typed<types::OptionalNode>& parent_arg) {
  NodeRef* const parent = optional_arg<NodeRef>(parent_arg, "a Node");
  Call call;
  self.node->set_parent(parent != nullptr ? parent->node : nullptr);
  // The old reference is moved out rather than dropped, so the field holds the new parent before
  // the old one, perhaps with its last reference, is given up. The move leaves the field null, as
  // None requires. Setting the same parent again takes the new reference before the old one goes.
  py::object old = std::move(self.parent);
  if (parent != nullptr) {
    self.parent = object_of(*parent);
  }
  Call::release(std::move(old));
  call.finish([&] { return node_call(self, "set_parent", parent_arg); });
}

void set_core(NodeRef& self, const Typed<types::OptionalCore>& core_arg) {
  CoreRef* const core = optional_arg<CoreRef>(core_arg, "a Core");
  Call call;
  py::object incoming;
  OxSgCore* given = nullptr;
  if (core != nullptr) {
    // get() throws ValueError for a core whose node has destroyed it, and the check below refuses
    // one held by another node. Both come before the library call, so a refused core leaves the
    // node unchanged.
    given = core->get();
    incoming = py::reinterpret_borrow<py::object>(core_arg);
    if (core->node && core->node.ptr() != object_of(self).ptr()) {
      throw py::value_error("the core belongs to another node: a core has one node");
    }
  }
  OxSgCore* handed = given;
  self.node->set_core(handed); // destroys the core held before, unless it is the same
  // From set_core on the node deletes the core, so the unique_ptr must let go or the core would be
  // deleted twice. A core that this node already had skips this step, since its `node` is set.
  if (core != nullptr && !core->node) {
    static_cast<void>(core->owned.release()); // the node owns it now
    core->node = object_of(self);
  }
  // Python code may still hold the object of the replaced core, so it is told before its reference
  // goes. Setting the same core again is left out by the comparison. With None, `incoming` is
  // null: the old object is told and the field ends up empty.
  if (self.core && self.core.ptr() != incoming.ptr()) {
    state_of<CoreRef>(self.core.ptr())->destroyed();
    Call::release(std::move(self.core));
  }
  self.core = std::move(incoming);
  call.finish();
}

// Answers with the object in `self.core` as long as it stands for the node's present core, so
// repeated calls return the same Python object and `is` comparisons hold.
Typed<types::OptionalCore> get_core(NodeRef& self, bool renew) {
  Call call;
  const OxSgNode& reader = *self.node;
  // The non-const overload renews; the const one, reached through `reader`, does not. The
  // const_cast only takes off the const that this second path adds.
  OxSgCore* const core = renew ? self.node->get_core() : const_cast<OxSgCore*>(reader.get_core());
  py::object result = py::none();
  if (core != nullptr) {
    if (self.core) {
      CoreRef* const known = state_of<CoreRef>(self.core.ptr());
      // A mismatch means the core was replaced without this object being told. It is then marked
      // as destroyed, and a new object is made below for the present core.
      if (known->core == core) {
        result = self.core;
      } else {
        known->destroyed();
        Call::release(std::move(self.core));
      }
    }
    if (!self.core) {
      self.core = attached_core_object(core, self);
      result = self.core;
    }
  }
  call.finish();
  return result;
}

Typed<types::NodeList> get_children(NodeRef& self) {
  Call call;
  const OxSgNode::children_type& children = self.node->get_children();
  py::list out(children.size());
  std::size_t i = 0;
  for (const OxSgNode* child : children) {
    // PyList_SET_ITEM takes over a reference, hence release(), and the slots start empty, so each
    // must be filled. The list is a snapshot: adding or removing children while looping over it
    // does not disturb the loop.
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i++), node_object(child).release().ptr());
  }
  call.finish();
  return out;
}

Typed<types::NodeIterator> walk(NodeRef& self, bool include_switched_off, bool descend_all_kinds) {
  Call call;
  // The whole subtree is gathered before the iterator is returned. Changes to the tree during the
  // loop therefore neither show up in it nor break it, and the list keeps the nodes' objects alive
  // meanwhile.
  const std::vector<const OxSgNode*> nodes =
      subtree_nodes(self.node, include_switched_off, descend_all_kinds);
  py::list out(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), node_object(nodes[i]).release().ptr());
  }
  call.finish();
  return py::iter(out);
}

/// The name of the class of a core, for reprs.
const char* core_kind_name(const OxSgCore* core) {
  if (core == nullptr) {
    return "no core";
  }
  switch (oxsg_core_kind(core)) {
  case OxSgCoreKind::group:
    return "GroupCore";
  case OxSgCoreKind::transformation:
    return "TransformationCore";
  case OxSgCoreKind::geometry:
    return "GeometryCore";
  // These kinds share the name of the plain class that attached_core_object gives them; keep the
  // two switches in step.
  case OxSgCoreKind::none:
  case OxSgCoreKind::other:
    break;
  }
  return "Core";
}

// With the member function as a template argument, each switch becomes a plain function of its own
// that can be bound by address.
template <void (OxSgNode::*Switch)()>
void switch_node(NodeRef& self) {
  Call call;
  (self.node->*Switch)();
  call.finish();
}

} // namespace

void bind_nodes(py::module_& m) {
  py::class_<NodeRef>(m, "Node", py::is_final(), py::metaclass(package_metaclass()),
                      collected_type<NodeRef>(),
                      "Element of the scene tree: a core, a parent link and a children set, which "
                      "the node never brings into agreement (set both where they should agree). "
                      "Changes draw revisions that travel up the parent links. len(), iteration "
                      "and [i] go over the children set. See the guide's chapter \"Python\" "
                      "for what keeps a node alive.")
      .def(py::init([](const Typed<types::OptionalNode>& parent_arg) {
             NodeRef* const parent = optional_arg<NodeRef>(parent_arg, "a Node");
             Call call;
             auto ref = std::make_unique<NodeRef>();
             ++live_counts().wrappers;
             ref->owned = std::make_unique<BoundNode>(parent != nullptr ? parent->node : nullptr);
             // The way back from the C++ node to its Python state, for links that lead to this
             // node. The address stays good because the NodeRef is handed over by pointer and is
             // never copied or moved.
             ref->owned->ref = ref.get();
             ref->node = ref->owned.get();
             if (parent != nullptr) {
               // Only the parent link's reference is taken. The parent holds none to this node, so
               // the new node can disappear while its parent lives on, unless add_child is called.
               ref->parent = object_of(*parent);
             }
             call.finish();
             return ref;
           }),
           py::arg("parent") = py::none(),
           "A new node is active and visible, has no core and no children, and draws a revision "
           "that a parent receives too. The node is not entered in the parent's children.")
      .def("add_child", &add_child, py::arg("child").none(true),
           "Inserts the child (None is reported and inserted all the same, as the first entry); "
           "renews, also when the child was already there. The child's parent link is "
           "untouched.")
      .def("remove_child", &remove_child, py::arg("child").none(true),
           "Erases the child if present (None, or a node without children, is reported first); "
           "renews, also when nothing was erased. The child is neither destroyed nor told.")
      .def("get_children", &get_children,
           "The node's children set, in its order (by address in memory); None for a null "
           "entry.")
      .def("set_parent", &set_parent, py::arg("parent").none(true),
           "Sets the parent link (None allowed) and renews; no children set changes.")
      .def(
          "get_parent",
          [](NodeRef& self) -> Typed<types::OptionalNode> {
            Call call;
            py::object parent = node_object(self.node->get_parent());
            call.finish();
            return parent;
          },
          "The parent link; None for none.")
      .def("set_core", &set_core, py::arg("core").none(true),
           "Takes the core, destroying the core held before (whose object raises ValueError from "
           "then on); renews. A core already held by another node is refused (ValueError).")
      .def("get_core", &get_core, py::arg("renew") = true,
           "The core; with renew (the default, C++'s non-constant call) it renews first, since "
           "reaching the core of a node counts as a change; renew=False changes nothing.")
      .def("make_active", &switch_node<&OxSgNode::make_active>,
           "Switches on; renews only if the switch was off.")
      .def("make_inactive", &switch_node<&OxSgNode::make_inactive>,
           "Switches off; renews only if the switch was on. The new revision stays with this "
           "node.")
      .def("make_visible", &switch_node<&OxSgNode::make_visible>,
           "Switches on; renews only if the switch was off.")
      .def("make_invisible", &switch_node<&OxSgNode::make_invisible>,
           "Switches off; renews only if the switch was on. The new revision stays with this "
           "node.")
      .def(
          "is_active",
          [](NodeRef& self) {
            Call call;
            return self.node->is_active();
          },
          "Whether the active switch is on.")
      .def(
          "is_visible",
          [](NodeRef& self) {
            Call call;
            return self.node->is_visible();
          },
          "Whether the visible switch is on.")
      .def(
          "revision",
          [](NodeRef& self) {
            Call call;
            return self.node->revision();
          },
          "The last revision this node drew or received from a descendant.")
      .def("walk", &walk, py::arg("include_switched_off") = true,
           py::arg("descend_all_kinds") = true,
           "The subtree in depth-first pre-order, children in the order of their sets, without "
           "recursion (any depth); a child link back to a node on the path is not followed "
           "again. Without include_switched_off, inactive and invisible nodes and their "
           "subtrees are left out; without descend_all_kinds, so are the children of nodes whose "
           "core is not a group or transformation core.")
      .def(
          "__len__",
          [](NodeRef& self) {
            Call call;
            return self.node->get_children().size();
          },
          "The number of entries of the children set.")
      .def(
          "__bool__", [](const NodeRef&) { return true; },
          "Always true: a node without children is still a node (`if parent:` tells a node "
          "from None).")
      .def(
          "__iter__",
          [](NodeRef& self) -> Typed<types::ChildIterator> { return py::iter(get_children(self)); },
          "The children, in the order of the children set (as get_children()).")
      .def(
          "__getitem__",
          [](NodeRef& self, py::ssize_t index) -> Typed<types::OptionalNode> {
            // Each access builds the whole list of children, so a loop over indices costs the
            // square of their number; iterating over the node builds it once.
            const py::list children = get_children(self);
            const auto size = static_cast<py::ssize_t>(children.size());
            // With 3 children, -3 to 2 are valid: -1 becomes -1 + 3 = 2, while 3 and -4 throw
            // IndexError.
            if (index < -size || index >= size) {
              throw py::index_error("child " + std::to_string(index) + " of a node with " +
                                    std::to_string(size) + " children");
            }
            return py::object(children[index < 0 ? index + size : index]);
          },
          py::arg("index"), "Child `index` of the children set (negative from the end).")
      .def("__repr__", [](NodeRef& self) {
        Call call;
        std::string out = "Node(";
        // The name is empty for a node of no scene, which then prints as Node(GroupCore, 3
        // children); a named one prints as Node('wheel', GroupCore, 1 child).
        const std::string name = scene_node_name(self);
        if (!name.empty()) {
          out += py::repr(text_of(name)).cast<std::string>() + ", ";
        }
        out += core_kind_name(self.node->get_core());
        const std::size_t n = self.node->get_children().size();
        return out + ", " + std::to_string(n) + (n == 1 ? " child)" : " children)");
      });
}

} // namespace oxsgpy
