// Python package: nodes, cores and geometry objects, and the references that keep them alive.
#pragma once

#include "oxsgpycall.h"
#include "oxsgpytype.h"

#include "oxge.h"
#include "oxsgcore_i.h"
#include "oxsgnode_i.h"

#include <cstddef>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace oxsgpy {

struct NodeRef;

/// A node made from Python. Knows the state of the Python object that owns it, so that a link
/// to it leads back to that object.
class BoundNode final : public OxSgNode {
public:
  explicit BoundNode(OxSgNode* const parent);
  ~BoundNode() override;
  BoundNode(const BoundNode&) = delete;
  BoundNode& operator=(const BoundNode&) = delete;

  NodeRef* ref = nullptr; // not owned: the state owns this node
};

/// A geometry object made from Python (GeometryObject(bbox)); counted, so that tests can tell
/// that the last holder destroyed it.
class BoundGeometry final : public OxGeObject {
public:
  BoundGeometry();
  ~BoundGeometry() override;
  BoundGeometry(const BoundGeometry&) = delete;
  BoundGeometry& operator=(const BoundGeometry&) = delete;
};

/// The Python objects of a node's children-set entries: one reference per entry that leads to a
/// node known to Python. An unsorted list while short, a hash map once long.
class ChildRefs {
public:
  ChildRefs() = default;
  ChildRefs(const ChildRefs&) = delete;
  ChildRefs& operator=(const ChildRefs&) = delete;
  ~ChildRefs();

  bool contains(const OxSgNode* node) const;
  /// Holds the object for the node, which it does not hold yet.
  void add(const OxSgNode* node, py::object object);
  /// The reference held for the node (null when none is), no longer held.
  py::object take(const OxSgNode* node);
  /// Every reference, no longer held.
  std::vector<py::object> take_all();
  /// Calls visit(PyObject*) for every reference held; stops at the first non-zero answer.
  template <class F>
  int visit(F visit) const {
    for (const auto& entry : few_) {
      if (const int r = visit(entry.second)) {
        return r;
      }
    }
    if (many_) {
      for (const auto& entry : *many_) {
        if (const int r = visit(entry.second)) {
          return r;
        }
      }
    }
    return 0;
  }

private:
  static const std::size_t kFew = 16;
  std::vector<std::pair<const OxSgNode*, PyObject*>> few_;               // owned references
  std::unique_ptr<std::unordered_map<const OxSgNode*, PyObject*>> many_; // owned references
};

/// The state of a Python Node object. Owns the node when it was made from Python; a node of an
/// import scene belongs to the scene, which the object keeps alive. Holds one Python reference
/// per link that the node's fields make to another object known to Python (its parent link,
/// its children-set entries, its core), so that what the node points to lives at least as long
/// as the node: the references change with the links, in every operation that changes them.
struct NodeRef {
  NodeRef() = default;
  NodeRef(const NodeRef&) = delete;
  NodeRef& operator=(const NodeRef&) = delete;
  ~NodeRef();

  OxSgNode* node = nullptr;         // never null once made; owned through `owned` or the scene
  std::unique_ptr<BoundNode> owned; // a node made from Python
  py::object scene;                 // the scene that owns the node, for a node of a scene
  PyObject* self = nullptr;         // the Python object, once looked up; not a reference
  py::object parent;                // the object of the parent link, when it is set
  ChildRefs children;               // the objects of the children-set entries
  py::object core;                  // the object of the node's core, once one was made

  int traverse(visitproc visit, void* arg) const;
  /// Drops every reference (the garbage collector breaking a cycle).
  void clear();
};

/// The state of a Python core object. Owns its core until a node takes it; from then on the core
/// belongs to the node, which the object keeps alive, and the object reaches the core through
/// it. When that node destroys the core (replacing it, or being destroyed), the object is told
/// and refuses every further use.
struct CoreRef {
  CoreRef() = default;
  CoreRef(const CoreRef&) = delete;
  CoreRef& operator=(const CoreRef&) = delete;
  virtual ~CoreRef();

  OxSgCore* core = nullptr;        // null once destroyed by its node
  std::unique_ptr<OxSgCore> owned; // the core, until a node takes it
  py::object node;                 // the node that holds the core

  /// The core; throws ValueError once its node has destroyed it.
  OxSgCore* get() const;
  /// The node destroyed the core.
  void destroyed();

  int traverse(visitproc visit, void* arg) const;
  void clear();
};

struct GroupCoreRef final : CoreRef {};
struct TransformationCoreRef final : CoreRef {};
struct GeometryCoreRef final : CoreRef {};

/// One reference to a geometry object, given back by the release protocol when destroyed.
class GeometryReference {
public:
  explicit GeometryReference(OxGeObject* const object);
  ~GeometryReference();
  GeometryReference(const GeometryReference&) = delete;
  GeometryReference& operator=(const GeometryReference&) = delete;

  OxGeObject* get() const { return object_; }

private:
  OxGeObject* object_; // one reference held
};

/// The state of a Python GeometryObject or Mesh: one reference to the geometry object, and for
/// a mesh of an import scene the scene's Python object, which it keeps alive.
struct GeometryRef {
  GeometryRef() = default;
  GeometryRef(const GeometryRef&) = delete;
  GeometryRef& operator=(const GeometryRef&) = delete;
  virtual ~GeometryRef();

  std::unique_ptr<GeometryReference> held; // never null once made
  py::object scene;
};

struct MeshRef final : GeometryRef {};

// Defined with the import scene: the object of a node of a live scene, the scene object that a
// mesh belongs to (None for a mesh of no live scene) and a scene node's name (empty for a node of
// no scene). Without the io part, where there are no scenes, with the references.
py::object scene_node_object(const OxSgNode* node);
py::object scene_of_mesh(const OxGeObject* mesh);
std::string scene_node_name(const NodeRef& node);

/// The Python object of a node; None for null. The node is one made from Python or a node of a
/// live import scene (every node that a link known to Python reaches is).
py::object node_object(const OxSgNode* node);
/// The node of a Node object; null for None. Throws TypeError for anything else.
OxSgNode* node_of(const py::handle& object);
/// The Python object that a NodeRef belongs to.
py::object object_of(NodeRef& ref);
/// The Python object of a geometry object (a Mesh for a mesh), holding a reference of its own;
/// None for null.
py::object geometry_object(OxGeObject* object);

/// The nodes of the subtree under `root` in depth-first pre-order, children in the order of
/// their sets; a child link back to a node on the path is not followed again.
std::vector<const OxSgNode*> subtree_nodes(const OxSgNode* root, bool include_switched_off,
                                           bool descend_all_kinds);

/// Objects of the package alive now, for tests that check that everything is given back.
struct LiveCounts {
  std::size_t nodes = 0;      // nodes made from Python, not yet destroyed
  std::size_t geometries = 0; // geometry objects made from Python, not yet destroyed
  std::size_t graphs = 0;
  std::size_t scenes = 0;
  std::size_t widgets = 0;
  std::size_t wrappers = 0; // Python objects of the package's classes
};
LiveCounts& live_counts();

} // namespace oxsgpy
