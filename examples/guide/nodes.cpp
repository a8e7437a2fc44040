// Guide, "Nodes and cores" and "Ownership": a small tree, core ownership, the release protocol of
// shared geometry, and taking a node out of a tree. The regions between `// [name]` markers are
// copied into docs/guide.md.
#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggeometrycoreprimitive_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"
#include "oxsgtreeedit_i.h"

#include "example_check.h"

namespace {

int destroyed_cores = 0;
int destroyed_geometries = 0;
int destroyed_primitives = 0;

/// A group core that counts its destruction.
class TracedGroupCore : public OxSgGroupCore {
public:
  ~TracedGroupCore() override { ++destroyed_cores; }
};

/// A primitive that counts its destruction.
class TracedPrimitive : public OxDaGaPrimitive {
public:
  ~TracedPrimitive() override { ++destroyed_primitives; }
};

/// A geometry object that counts its destruction.
class TracedGeometry : public OxGeObject {
public:
  ~TracedGeometry() override { ++destroyed_geometries; }
};

void build_tree() {
  // [build_tree]
  OxSgNode root; // the caller creates, and later destroys, its nodes
  OxSgCore* core = new OxSgGroupCore();
  root.set_core(core);    // the node owns the core now...
  CHECK(core == nullptr); // ...and the caller's pointer is null

  OxSgNode child(&root);              // sets the child's parent link, nothing else
  CHECK(root.get_children().empty()); // the children set is a link of its own
  root.add_child(&child);             // now a walk down from root reaches child
  CHECK(root.get_children().count(&child) == 1);
  CHECK(child.get_parent() == &root);
  // [build_tree]

  // [core_kind]
  const OxSgNode& reader = root; // read through a constant node: changes nothing
  const OxSgCore* kind = reader.get_core();
  CHECK(dynamic_cast<const OxSgGroupCore*>(kind) != nullptr);
  CHECK(dynamic_cast<const OxSgGeometryCore*>(kind) == nullptr);
  // [core_kind]
  root.remove_child(&child);
}

void replace_core() {
  // [replace_core]
  OxSgNode node;
  OxSgCore* first = new TracedGroupCore();
  node.set_core(first);
  OxSgCore* second = new OxSgTransformationCore();
  node.set_core(second); // destroys the core held before
  CHECK(destroyed_cores == 1);
  // [replace_core]
}

void release_protocol() {
  // [release_protocol]
  OxGeObject* geometry = new TracedGeometry(); // count 0: nobody holds it yet
  geometry->add_ref();                         // the caller holds a reference of its own

  OxSgGeometryCore* shape = new OxSgGeometryCore();
  shape->set_geometry(geometry);                         // the core holds one reference
  OxSgGeometryCore* twin = new OxSgGeometryCore(*shape); // a copy shares: one more
  CHECK(geometry->n_refs() == 3);

  delete twin; // each core gives its reference back...
  delete shape;
  CHECK(geometry->n_refs() == 1); // ...and leaves the object to the other holders
  CHECK(destroyed_geometries == 0);

  geometry->remove_ref();        // the release protocol: remove_ref, then ask n_refs;
  if (geometry->n_refs() == 0) { // the holder that sees 0 destroys the object
    delete geometry;
  }
  CHECK(destroyed_geometries == 1);
  // [release_protocol]
}

void shared_primitive() {
  // [shared_primitive]
  OxSgGeometryCorePrimitive* holder = new OxSgGeometryCorePrimitive(new TracedPrimitive());
  OxSgGeometryCore* left = new OxSgGeometryCore();
  left->set_primitive(holder); // the holder owns the primitive; the cores share it
  OxSgGeometryCore* right = new OxSgGeometryCore();
  right->set_primitive(holder);
  CHECK(holder->n_refs() == 2);
  CHECK(left->get_primitive() == right->get_primitive());

  OxSgNode a;
  OxSgNode b;
  OxSgCore* core = left;
  a.set_core(core); // the nodes own the cores; when the second node goes,
  core = right;     // its core gives back the last reference, and the
  b.set_core(core); // holder is destroyed together with its primitive
  // [shared_primitive]
}

void teardown() {
  // [teardown]
  OxSgGraph graph;
  OxSgNode root;
  OxSgNode* branch = new OxSgNode(&root);
  root.add_child(branch);
  OxSgNode leaf(branch);
  branch->add_child(&leaf);
  graph.attach_node_to_viewport(0, branch);

  // Nothing in the library undoes a link: before `branch` goes, the caller takes it out.
  root.remove_child(branch);               // out of its parent's children
  graph.attach_node_to_viewport(0, &root); // no viewport points to it any more
  leaf.set_parent(nullptr);                // its child no longer points to it
  delete branch;                           // destroys its core (none here), nothing else
  CHECK(root.get_children().empty());
  CHECK(graph.get_viewport_data(0)->node_ == &root);
  // [teardown]
}

void tree_module() {
  // [tree_module]
  OxSgGraph graph;
  OxSgNode root;
  OxSgNode* branch = new OxSgNode();
  OxSgNode* leaf = new OxSgNode();
  CHECK(oxsg_link_child(root, *branch)); // the parent link and the children set at once
  CHECK(oxsg_link_child(*branch, *leaf));
  CHECK(!oxsg_link_child(*leaf, root)); // a link that closes a cycle is refused
  graph.attach_node_to_viewport(0, &root);
  graph.attach_node_to_viewport(1, branch);
  graph.attach_gui_node_to_viewport(1, leaf);

  // Before the subtree under `branch` goes: out of every viewport, then out of its tree.
  CHECK(oxsg_detach_from_viewports(graph, *branch) == 2);
  oxsg_unlink_subtree(*branch);
  delete leaf; // the subtree's nodes point only to each other now
  delete branch;
  CHECK(root.get_children().empty());
  CHECK(graph.get_viewport_data(0)->node_ == &root);
  CHECK(graph.get_viewport_data(1)->node_ == nullptr);
  // [tree_module]
}

} // namespace

int main() {
  build_tree();
  replace_core();
  CHECK(destroyed_cores == 1);
  release_protocol();
  shared_primitive();
  CHECK(destroyed_primitives == 1);
  teardown();
  tree_module();
  return example::finish("nodes and cores");
}
