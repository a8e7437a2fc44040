// Python package: nodes, cores and geometry objects.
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

// Defined with the import scene: the object of a node of a live scene, and the scene object
// that a mesh belongs to (None for a mesh of no live scene).
py::object scene_node_object(const OxSgNode* node);
py::object scene_of_mesh(const OxGeObject* mesh);
std::string scene_node_name(const NodeRef& node);

#if !defined(VORNOXSG_PYTHON_IO)
// Without the io part there are no scenes: every node the package reaches was made from Python.
py::object scene_node_object(const OxSgNode*) {
  throw std::logic_error("vornoxsg: a link leads to a node that no object of the package holds");
}
py::object scene_of_mesh(const OxGeObject*) {
  return py::object();
}
std::string scene_node_name(const NodeRef&) {
  return std::string();
}
#endif

LiveCounts& live_counts() {
  static LiveCounts counts;
  return counts;
}

BoundNode::BoundNode(OxSgNode* const parent)
    : OxSgNode(parent) {
  ++live_counts().nodes;
}

BoundNode::~BoundNode() {
  --live_counts().nodes;
}

BoundGeometry::BoundGeometry() {
  ++live_counts().geometries;
}

BoundGeometry::~BoundGeometry() {
  --live_counts().geometries;
}

// Children references.

ChildRefs::~ChildRefs() {
  for (py::object& object : take_all()) {
    Call::release(std::move(object));
  }
}

bool ChildRefs::contains(const OxSgNode* node) const {
  if (many_) {
    return many_->count(node) != 0;
  }
  for (const auto& entry : few_) {
    if (entry.first == node) {
      return true;
    }
  }
  return false;
}

void ChildRefs::add(const OxSgNode* node, py::object object) {
  if (!many_ && few_.size() < kFew) {
    few_.emplace_back(node, nullptr);
    few_.back().second = object.release().ptr();
    return;
  }
  if (!many_) {
    auto map = std::make_unique<std::unordered_map<const OxSgNode*, PyObject*>>();
    map->reserve(2 * kFew);
    map->insert(few_.begin(), few_.end());
    many_ = std::move(map);
    few_.clear();
    few_.shrink_to_fit();
  }
  (*many_)[node] = nullptr;
  (*many_)[node] = object.release().ptr();
}

py::object ChildRefs::take(const OxSgNode* node) {
  if (many_) {
    const auto found = many_->find(node);
    if (found == many_->end()) {
      return py::object();
    }
    py::object object = py::reinterpret_steal<py::object>(found->second);
    many_->erase(found);
    return object;
  }
  for (std::size_t i = 0; i < few_.size(); ++i) {
    if (few_[i].first == node) {
      py::object object = py::reinterpret_steal<py::object>(few_[i].second);
      few_[i] = few_.back();
      few_.pop_back();
      return object;
    }
  }
  return py::object();
}

std::vector<py::object> ChildRefs::take_all() {
  std::vector<py::object> all;
  all.reserve(few_.size() + (many_ ? many_->size() : 0));
  for (const auto& entry : few_) {
    all.push_back(py::reinterpret_steal<py::object>(entry.second));
  }
  few_.clear();
  if (many_) {
    for (const auto& entry : *many_) {
      all.push_back(py::reinterpret_steal<py::object>(entry.second));
    }
    many_.reset();
  }
  return all;
}

// Node state.

NodeRef::~NodeRef() {
  if (core) {
    // The node's core goes with the node, or with the scene the object no longer holds.
    CoreRef* c = nullptr;
    try {
      c = state_of<CoreRef>(core.ptr());
    } catch (const std::exception&) {
      c = nullptr; // not a core object: nothing to tell
    }
    if (c != nullptr) {
      c->destroyed();
    }
  }
  if (owned) {
    owned->ref = nullptr;
    Call::dispose(std::move(owned));
  }
  clear();
  --live_counts().wrappers;
}

int NodeRef::traverse(visitproc visit, void* arg) const {
  Py_VISIT(parent.ptr());
  Py_VISIT(core.ptr());
  Py_VISIT(scene.ptr());
  return children.visit([&](PyObject* child) -> int {
    Py_VISIT(child);
    return 0;
  });
}

void NodeRef::clear() {
  Call::release(std::move(parent));
  for (py::object& child : children.take_all()) {
    Call::release(std::move(child));
  }
  Call::release(std::move(core));
  Call::release(std::move(scene));
}

py::object object_of(NodeRef& ref) {
  if (ref.self != nullptr) {
    return py::reinterpret_borrow<py::object>(ref.self);
  }
  // The state exists only inside its object, which is registered: the cast finds it.
  py::object object = py::cast(&ref, py::return_value_policy::reference);
  ref.self = object.ptr();
  return object;
}

py::object node_object(const OxSgNode* node) {
  if (node == nullptr) {
    return py::none();
  }
  if (typeid(*node) == typeid(BoundNode)) {
    if (NodeRef* const ref = static_cast<const BoundNode*>(node)->ref) {
      return object_of(*ref);
    }
  }
  return scene_node_object(node);
}

OxSgNode* node_of(const py::handle& object) {
  NodeRef* const ref = optional_arg<NodeRef>(object, "a Node");
  return ref != nullptr ? ref->node : nullptr;
}

// Core state.

CoreRef::~CoreRef() {
  if (owned) {
    Call::dispose(std::move(owned));
  }
  Call::release(std::move(node));
  --live_counts().wrappers;
}

OxSgCore* CoreRef::get() const {
  if (core == nullptr) {
    throw py::value_error("the core was destroyed by the node that held it (the node took "
                          "another core, or was destroyed)");
  }
  return core;
}

void CoreRef::destroyed() {
  core = nullptr;
  Call::release(std::move(node));
}

int CoreRef::traverse(visitproc visit, void* arg) const {
  Py_VISIT(node.ptr());
  return 0;
}

void CoreRef::clear() {
  Call::release(std::move(node));
}

// Geometry state.

GeometryReference::GeometryReference(OxGeObject* const object)
    : object_(object) {
  object_->add_ref();
}

GeometryReference::~GeometryReference() {
  oxsg_release(object_);
}

GeometryRef::~GeometryRef() {
  Call::dispose(std::move(held));
  Call::release(std::move(scene));
  --live_counts().wrappers;
}

py::object geometry_object(OxGeObject* object) {
  if (object == nullptr) {
    return py::none();
  }
  if (dynamic_cast<OxSgMeshObject*>(object) != nullptr) {
    auto ref = std::make_unique<MeshRef>();
    ++live_counts().wrappers;
    ref->held = std::make_unique<GeometryReference>(object);
    ref->scene = scene_of_mesh(object);
    return py::cast(std::move(ref));
  }
  auto ref = std::make_unique<GeometryRef>();
  ++live_counts().wrappers;
  ref->held = std::make_unique<GeometryReference>(object);
  return py::cast(std::move(ref));
}

namespace {

// The object of a core that a node holds, made when Python first asks for it.
py::object attached_core_object(OxSgCore* core, NodeRef& node) {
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
  ref->core = core;
  ref->node = object_of(node);
  return py::cast(std::move(ref));
}

template <class Ref, class Core>
std::unique_ptr<Ref> free_core(Core* core) {
  auto ref = std::make_unique<Ref>();
  ++live_counts().wrappers;
  ref->owned.reset(core);
  ref->core = core;
  return ref;
}

OxSgTransformationCore& transformation(const TransformationCoreRef& ref) {
  return *static_cast<OxSgTransformationCore*>(ref.get());
}

OxSgGeometryCore& geometry(const GeometryCoreRef& ref) {
  return *static_cast<OxSgGeometryCore*>(ref.get());
}

// Node operations.

/// "Node(GroupCore, 3 children).add_child(None)", for a failed check's message.
std::string node_call(NodeRef& self, const char* method, const py::handle& arg) {
  return py::repr(object_of(self)).cast<std::string>() + "." + method + "(" +
         py::repr(arg).cast<std::string>() + ")";
}

void add_child(NodeRef& self, const Typed<types::OptionalNode>& child_arg) {
  NodeRef* const child = optional_arg<NodeRef>(child_arg, "a Node");
  Call call;
  OxSgNode* const c = child != nullptr ? child->node : nullptr;
  self.node->add_child(c);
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
    Call::release(self.children.take(c));
  }
  call.finish([&] { return node_call(self, "remove_child", child_arg); });
}

void set_parent(NodeRef& self, const Typed<types::OptionalNode>& parent_arg) {
  NodeRef* const parent = optional_arg<NodeRef>(parent_arg, "a Node");
  Call call;
  self.node->set_parent(parent != nullptr ? parent->node : nullptr);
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
    given = core->get();
    incoming = py::reinterpret_borrow<py::object>(core_arg);
    if (core->node && core->node.ptr() != object_of(self).ptr()) {
      throw py::value_error("the core belongs to another node: a core has one node");
    }
  }
  OxSgCore* handed = given;
  self.node->set_core(handed); // destroys the core held before, unless it is the same
  if (core != nullptr && !core->node) {
    static_cast<void>(core->owned.release()); // the node owns it now
    core->node = object_of(self);
  }
  if (self.core && self.core.ptr() != incoming.ptr()) {
    state_of<CoreRef>(self.core.ptr())->destroyed();
    Call::release(std::move(self.core));
  }
  self.core = std::move(incoming);
  call.finish();
}

Typed<types::OptionalCore> get_core(NodeRef& self, bool renew) {
  Call call;
  const OxSgNode& reader = *self.node;
  OxSgCore* const core = renew ? self.node->get_core() : const_cast<OxSgCore*>(reader.get_core());
  py::object result = py::none();
  if (core != nullptr) {
    if (self.core) {
      CoreRef* const known = state_of<CoreRef>(self.core.ptr());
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
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i++), node_object(child).release().ptr());
  }
  call.finish();
  return out;
}

Typed<types::NodeIterator> walk(NodeRef& self, bool include_switched_off, bool descend_all_kinds) {
  Call call;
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
  case OxSgCoreKind::none:
  case OxSgCoreKind::other:
    break;
  }
  return "Core";
}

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
             ref->owned->ref = ref.get();
             ref->node = ref->owned.get();
             if (parent != nullptr) {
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
            const py::list children = get_children(self);
            const auto size = static_cast<py::ssize_t>(children.size());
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
        const std::string name = scene_node_name(self);
        if (!name.empty()) {
          out += py::repr(text_of(name)).cast<std::string>() + ", ";
        }
        out += core_kind_name(self.node->get_core());
        const std::size_t n = self.node->get_children().size();
        return out + ", " + std::to_string(n) + (n == 1 ? " child)" : " children)");
      });

  const py::class_<CoreRef> core(
      m, "Core", py::metaclass(package_metaclass()), collected_type<CoreRef>(),
      "A node's core; the base of GroupCore, TransformationCore and GeometryCore.");
  py::class_<GroupCoreRef, CoreRef>(m, "GroupCore", py::is_final(),
                                    py::metaclass(package_metaclass()), collected_type<CoreRef>(),
                                    "A core that only groups its node's children.")
      .def(py::init([] { return free_core<GroupCoreRef>(new OxSgGroupCore()); }),
           "A group core, owned by the object until a node takes it.")
      .def("__repr__", [](const CoreRef& self) {
        return std::string(self.core != nullptr ? "GroupCore()" : "<GroupCore, destroyed>");
      });
  py::class_<TransformationCoreRef, CoreRef>(m, "TransformationCore", py::is_final(),
                                             py::metaclass(package_metaclass()),
                                             collected_type<CoreRef>(),
                                             "A core that applies a transformation to its node's "
                                             "subtree.")
      .def(py::init([](const Ox3dTransform& t) {
             auto ref = free_core<TransformationCoreRef>(new OxSgTransformationCore());
             static_cast<OxSgTransformationCore*>(ref->core)->set_transformation(t);
             return ref;
           }),
           py::arg("transformation") = Ox3dTransform(),
           "A transformation core holding the transformation, owned by the object until a node "
           "takes it.")
      .def(
          "get_transformation",
          [](const TransformationCoreRef& self) {
            Call call;
            return transformation(self).get_transformation();
          },
          "The transformation the core applies to its subtree.")
      .def(
          "set_transformation",
          [](const TransformationCoreRef& self, const Ox3dTransform& t) {
            Call call;
            transformation(self).set_transformation(t);
          },
          py::arg("transformation"),
          "Replaces the transformation. Renews nothing: renew the node (get_core()) for a widget "
          "to draw the change.")
      .def("__repr__", [](const TransformationCoreRef& self) -> std::string {
        if (self.core == nullptr) {
          return "<TransformationCore, destroyed>";
        }
        Call call;
        return "TransformationCore(" +
               py::repr(py::cast(transformation(self).get_transformation())).cast<std::string>() +
               ")";
      });
  py::class_<GeometryCoreRef, CoreRef>(m, "GeometryCore", py::is_final(),
                                       py::metaclass(package_metaclass()),
                                       collected_type<CoreRef>(),
                                       "A core that shows a geometry object (a GeometryObject's "
                                       "box, or a Mesh) and holds a reference to it.")
      .def(py::init([] { return free_core<GeometryCoreRef>(new OxSgGeometryCore()); }),
           "A geometry core without geometry, owned by the object until a node takes it.")
      .def(
          "set_geometry",
          [](const GeometryCoreRef& self, const Typed<types::OptionalGeometry>& object_arg) {
            const GeometryRef* const object =
                optional_arg<GeometryRef>(object_arg, "a GeometryObject");
            Call call;
            geometry(self).set_geometry(object != nullptr ? object->held->get() : nullptr);
            call.finish();
          },
          py::arg("geometry").none(true),
          "Holds a reference to the geometry object (a GeometryObject or a Mesh; None for none), "
          "giving back the one held before.")
      .def(
          "get_geometry",
          [](const GeometryCoreRef& self) -> Typed<types::OptionalGeometry> {
            Call call;
            py::object object = geometry_object(geometry(self).get_geometry());
            call.finish();
            return object;
          },
          "The geometry object (a Mesh for a mesh), or None.")
      .def("__repr__", [](const GeometryCoreRef& self) -> std::string {
        if (self.core == nullptr) {
          return "<GeometryCore, destroyed>";
        }
        Call call;
        const OxGeObject* const object = geometry(self).get_geometry();
        return object == nullptr ? "<GeometryCore, no geometry>"
               : dynamic_cast<const OxSgMeshObject*>(object) != nullptr
                   ? "<GeometryCore, a Mesh>"
                   : "<GeometryCore, a GeometryObject>";
      });

  py::class_<GeometryRef>(m, "GeometryObject", py::metaclass(package_metaclass()), package_type(),
                          "A reference-counted piece of geometry with its own bounding box.")
      .def(py::init([](const Ox3dBBox& box) {
             Call call;
             auto ref = std::make_unique<GeometryRef>();
             ++live_counts().wrappers;
             BoundGeometry* const object = new BoundGeometry();
             object->bbox_ = box;
             ref->held = std::make_unique<GeometryReference>(object);
             return ref;
           }),
           py::arg("bbox") = Ox3dBBox(), "A geometry object with this box, drawn as its wireframe.")
      .def_property(
          "bbox",
          [](const GeometryRef& self) {
            Call call;
            return ReadOnlyBBox(self.held->get()->bbox_);
          },
          [](const GeometryRef& self, const Ox3dBBox& box) {
            Call call;
            self.held->get()->bbox_ = box;
          },
          "The object's own box: reading gives a read-only copy (ReadOnlyBBox), assigning a box "
          "replaces it.")
      .def(
          "__eq__",
          [](const GeometryRef& self, const Typed<types::Any>& other) {
            return py::isinstance<GeometryRef>(other) &&
                   other.cast<const GeometryRef&>().held->get() == self.held->get();
          },
          "Equal when both objects refer to the same geometry object.")
      .def("__hash__",
           [](const GeometryRef& self) { return std::hash<const void*>()(self.held->get()); })
      .def("__repr__", [](const GeometryRef& self) {
        Call call;
        return "<GeometryObject, bbox " +
               py::repr(py::cast(Ox3dBBox(self.held->get()->bbox_))).cast<std::string>() + ">";
      });
}

} // namespace oxsgpy
