// Python package: the references that keep nodes, cores and geometry objects alive. A Python
// object's state (NodeRef, CoreRef, GeometryRef) holds one Python reference per link its object
// makes to another object known to Python; the lookups from a library object back to its Python
// object (object_of, node_object, geometry_object) live here too.
#include "oxsgpynode.h"

#include "oxsggeometrycore_i.h"
#include "oxsgmeshobject_i.h"

#include <stdexcept>
#include <utility>

namespace oxsgpy {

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

} // namespace oxsgpy
