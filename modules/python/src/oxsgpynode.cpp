// Python package: nodes, cores and geometry objects.
#include "oxsgpynode.h"
#include "oxsgpybind.h"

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

#if !defined(VORNOXSG_PYTHON_IO)
// Without the io part there are no scenes: every node the package reaches was made from Python.
py::object scene_node_object(const OxSgNode*) {
  throw std::logic_error("vornoxsg: a link leads to a node that no object of the package holds");
}
py::object scene_of_mesh(const OxGeObject*) {
  return py::object();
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

void add_child(NodeRef& self, const py::handle& child_arg) {
  NodeRef* const child = optional_arg<NodeRef>(child_arg, "a Node");
  Call call;
  OxSgNode* const c = child != nullptr ? child->node : nullptr;
  self.node->add_child(c);
  if (c != nullptr && !self.children.contains(c)) {
    self.children.add(c, object_of(*child));
  }
  call.finish();
}

void remove_child(NodeRef& self, const py::handle& child_arg) {
  NodeRef* const child = optional_arg<NodeRef>(child_arg, "a Node");
  Call call;
  OxSgNode* const c = child != nullptr ? child->node : nullptr;
  self.node->remove_child(c);
  if (c != nullptr) {
    Call::release(self.children.take(c));
  }
  call.finish();
}

void set_parent(NodeRef& self, const py::handle& parent_arg) {
  NodeRef* const parent = optional_arg<NodeRef>(parent_arg, "a Node");
  Call call;
  self.node->set_parent(parent != nullptr ? parent->node : nullptr);
  py::object old = std::move(self.parent);
  if (parent != nullptr) {
    self.parent = object_of(*parent);
  }
  Call::release(std::move(old));
  call.finish();
}

void set_core(NodeRef& self, const py::handle& core_arg) {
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

py::object get_core(NodeRef& self, bool renew) {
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

py::list get_children(NodeRef& self) {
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

py::iterator walk(NodeRef& self, bool include_switched_off, bool descend_all_kinds) {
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
                      "Element of the scene tree; see the guide's chapter \"Python\".")
      .def(py::init([](const py::handle& parent_arg) {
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
           py::arg("parent") = py::none())
      .def("add_child", &add_child, py::arg("child").none(true))
      .def("remove_child", &remove_child, py::arg("child").none(true))
      .def("get_children", &get_children)
      .def("set_parent", &set_parent, py::arg("parent").none(true))
      .def("get_parent",
           [](NodeRef& self) {
             Call call;
             py::object parent = node_object(self.node->get_parent());
             call.finish();
             return parent;
           })
      .def("set_core", &set_core, py::arg("core").none(true))
      .def("get_core", &get_core, py::arg("renew") = true)
      .def("make_active", &switch_node<&OxSgNode::make_active>)
      .def("make_inactive", &switch_node<&OxSgNode::make_inactive>)
      .def("make_visible", &switch_node<&OxSgNode::make_visible>)
      .def("make_invisible", &switch_node<&OxSgNode::make_invisible>)
      .def("is_active",
           [](NodeRef& self) {
             Call call;
             return self.node->is_active();
           })
      .def("is_visible",
           [](NodeRef& self) {
             Call call;
             return self.node->is_visible();
           })
      .def("revision",
           [](NodeRef& self) {
             Call call;
             return self.node->revision();
           })
      .def("walk", &walk, py::arg("include_switched_off") = true,
           py::arg("descend_all_kinds") = true)
      .def("__repr__", [](NodeRef& self) {
        Call call;
        return "<vornoxsg.Node revision " + std::to_string(self.node->revision()) + ", " +
               std::to_string(self.node->get_children().size()) + " children>";
      });

  const py::class_<CoreRef> core(
      m, "Core", py::metaclass(package_metaclass()), collected_type<CoreRef>(),
      "A node's core; the base of GroupCore, TransformationCore and GeometryCore.");
  py::class_<GroupCoreRef, CoreRef>(m, "GroupCore", py::is_final(),
                                    py::metaclass(package_metaclass()), collected_type<CoreRef>())
      .def(py::init([] { return free_core<GroupCoreRef>(new OxSgGroupCore()); }));
  py::class_<TransformationCoreRef, CoreRef>(m, "TransformationCore", py::is_final(),
                                             py::metaclass(package_metaclass()),
                                             collected_type<CoreRef>())
      .def(py::init([](const Ox3dTransform& t) {
             auto ref = free_core<TransformationCoreRef>(new OxSgTransformationCore());
             static_cast<OxSgTransformationCore*>(ref->core)->set_transformation(t);
             return ref;
           }),
           py::arg("transformation") = Ox3dTransform())
      .def("get_transformation",
           [](const TransformationCoreRef& self) {
             Call call;
             return transformation(self).get_transformation();
           })
      .def(
          "set_transformation",
          [](const TransformationCoreRef& self, const Ox3dTransform& t) {
            Call call;
            transformation(self).set_transformation(t);
          },
          py::arg("transformation"));
  py::class_<GeometryCoreRef, CoreRef>(m, "GeometryCore", py::is_final(),
                                       py::metaclass(package_metaclass()),
                                       collected_type<CoreRef>())
      .def(py::init([] { return free_core<GeometryCoreRef>(new OxSgGeometryCore()); }))
      .def(
          "set_geometry",
          [](const GeometryCoreRef& self, const py::handle& object_arg) {
            const GeometryRef* const object =
                optional_arg<GeometryRef>(object_arg, "a GeometryObject");
            Call call;
            geometry(self).set_geometry(object != nullptr ? object->held->get() : nullptr);
            call.finish();
          },
          py::arg("geometry").none(true))
      .def("get_geometry", [](const GeometryCoreRef& self) {
        Call call;
        py::object object = geometry_object(geometry(self).get_geometry());
        call.finish();
        return object;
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
           py::arg("bbox") = Ox3dBBox())
      .def_property(
          "bbox",
          [](const GeometryRef& self) {
            Call call;
            return self.held->get()->bbox_;
          },
          [](const GeometryRef& self, const Ox3dBBox& box) {
            Call call;
            self.held->get()->bbox_ = box;
          })
      .def("__eq__",
           [](const GeometryRef& self, const py::object& other) {
             return py::isinstance<GeometryRef>(other) &&
                    other.cast<const GeometryRef&>().held->get() == self.held->get();
           })
      .def("__hash__",
           [](const GeometryRef& self) { return std::hash<const void*>()(self.held->get()); });
}

} // namespace oxsgpy
