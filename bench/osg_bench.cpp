// Benchmarks of the same scenes in OpenSceneGraph.
#include "alloc_count.h"
#include "systems.h"
#include "tree.h"

#include <osg/BoundingBox>
#include <osg/BoundingSphere>
#include <osg/ComputeBoundsVisitor>
#include <osg/Geode>
#include <osg/Group>
#include <osg/MatrixTransform>
#include <osg/Shape>
#include <osg/ShapeDrawable>
#include <osg/Version>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace bench {
namespace osgpeer {

namespace {

/// The tree held by its root; groups and transforms listed for dirtying their bounds.
struct OsgTree {
  // The one owning reference: dropping it frees the nodes below, after which the pointers in both
  // lists are dangling.
  osg::ref_ptr<osg::Node> root;
  std::vector<osg::Group*> internal; // not owned: the root holds them
  std::vector<osg::Node*> leaves;    // not owned
};

/// Groups at even depths, matrix transforms at odd depths, a geode with a box drawable at each
/// leaf; the lists must have room for the internal nodes and the leaves.
void build(const TreeDesc& desc, OsgTree& tree) {
  // Nodes are numbered so that a parent comes before its children and the internal nodes come
  // before the leaves. The position of an internal node in `internal` is therefore its own number,
  // which the parent lookup below relies on.
  for (std::size_t i = 0; i < desc.n; ++i) {
    osg::Node* node = nullptr;
    switch (desc.kind[i]) {
    case Kind::group: {
      osg::Group* const group = new osg::Group();
      tree.internal.push_back(group);
      node = group;
      break;
    }
    case Kind::transformation: {
      // OSG multiplies row vectors from the left, with the translation in the last row, so the
      // matrix is requested in that layout.
      const std::array<double, 16> m = row_vector_matrix(desc.transform_of(i));
      osg::MatrixTransform* const transform = new osg::MatrixTransform(osg::Matrixd(m.data()));
      tree.internal.push_back(transform);
      node = transform;
      break;
    }
    case Kind::geometry: {
      // The description stores the lowest corner of a box with edge 1, while osg::Box wants the
      // centre: a corner at (2, 0, -1) gives the centre (2.5, 0.5, -0.5).
      const std::array<double, 3>& lo = desc.leaf_min[desc.payload[i]];
      const osg::Vec3 center(static_cast<float>(lo[0] + 0.5), static_cast<float>(lo[1] + 0.5),
                             static_cast<float>(lo[2] + 0.5));
      osg::Geode* const geode = new osg::Geode();
      geode->addDrawable(new osg::ShapeDrawable(new osg::Box(center, 1.0f)));
      tree.leaves.push_back(geode);
      node = geode;
      break;
    }
    }
    // A new node has a reference count of zero until something holds it. The root is taken by the
    // tree, and each later node by its parent in addChild.
    if (i == 0) {
      tree.root = node;
    } else {
      // With arity 8, node 17 goes under internal node (17 - 1) / 8 = 2.
      tree.internal[(i - 1) / desc.arity]->addChild(node);
    }
  }
}

void reserve(const TreeDesc& desc, OsgTree& tree) {
  // Nodes that are not leaves are internal: 1000 nodes with 875 leaves need room for 125. This is
  // separate from build because measure_tree_memory takes the two as separate steps.
  tree.internal.reserve(desc.n - desc.leaf_min.size());
  tree.leaves.reserve(desc.leaf_min.size());
}

OsgTree& cached_osg_tree(const TreeDesc& desc) {
  // The key is the address of the description, so callers must pass one that stays in place for
  // the whole run, as those from cached_tree and cached_wide are meant to. Benchmarks of the same
  // description share one tree, including the bounds its nodes have cached.
  static std::map<const TreeDesc*, std::unique_ptr<OsgTree>> trees;
  std::unique_ptr<OsgTree>& tree = trees[&desc];
  if (!tree) {
    tree.reset(new OsgTree());
    reserve(desc, *tree);
    build(desc, *tree);
  }
  return *tree;
}

/// n plain nodes held by the list, made once per size for the benchmarks of one group's
/// children.
const std::vector<osg::Node*>& cached_children(std::size_t n) {
  // `owned` keeps the nodes alive and `lists` hands out plain pointers to them, so the two must be
  // filled together and live equally long.
  static std::map<std::size_t, std::vector<osg::ref_ptr<osg::Node>>> owned;
  static std::map<std::size_t, std::vector<osg::Node*>> lists;
  std::vector<osg::Node*>& list = lists[n];
  if (list.empty()) {
    std::vector<osg::ref_ptr<osg::Node>>& nodes = owned[n];
    for (std::size_t i = 0; i < n; ++i) {
      nodes.emplace_back(new osg::Node());
      list.push_back(nodes.back().get());
    }
  }
  return list;
}

std::vector<OsgTree>& cached_osg_chains(std::size_t depth) {
  static std::map<std::size_t, std::vector<OsgTree>> chains;
  std::vector<OsgTree>& entry = chains[depth];
  if (entry.empty()) {
    const TreeDesc& desc = cached_chain(depth);
    // Sized before building, so that no chain moves while it is filled. The chains are equal but
    // separate, as each is built from the same description.
    entry.resize(kChains);
    for (OsgTree& chain : entry) {
      reserve(desc, chain);
      build(desc, chain);
    }
  }
  return entry;
}

Box to_box(const osg::BoundingBox& b) {
  return Box{{b.xMin(), b.yMin(), b.zMin()}, {b.xMax(), b.yMax(), b.zMax()}};
}

// The leaves are left out, so their own bounds stay cached and the next getBound recomputes the
// groups and transforms from them. Since the list runs from the root down, a node's parent is
// already dirty and dirtyBound does not climb further.
void dirty_internal(OsgTree& tree) {
  for (osg::Group* node : tree.internal) {
    node->dirtyBound();
  }
}

} // namespace

void prebuild(std::size_t n) {
  cached_osg_tree(cached_tree(n));
}

void prebuild_wide(std::size_t leaves) {
  cached_osg_tree(cached_wide(leaves));
}

void prebuild_chains(std::size_t depth) {
  cached_osg_chains(depth);
}

std::string version() {
  return osgGetVersion();
}

void tree_get_bound(benchmark::State& state, const TreeDesc& desc) {
  OsgTree& tree = cached_osg_tree(desc);
  // Dirtied first so that the check looks at a freshly computed sphere and not at one left by an
  // earlier benchmark.
  dirty_internal(tree);
  const osg::BoundingSphere& sphere = tree.root->getBound();
  const double center[3] = {sphere.center().x(), sphere.center().y(), sphere.center().z()};
  // The sphere is built around the spheres of the children and is looser than the exact box, so
  // the test is that it encloses the leaves, not that it equals something.
  if (!sphere_encloses_leaves(desc, center, sphere.radius(), 1e-5)) {
    fail(state, "OSG bounding sphere misses the reference box");
    return;
  }
  // The bounds must be dirtied before each timed call: getBound keeps its result, and a second
  // call on a clean tree would only return the stored sphere.
  const double ns = run_timed(
      state, [&] { dirty_internal(tree); },
      [&] {
        const osg::BoundingSphere& sphere = tree.root->getBound();
        benchmark::DoNotOptimize(sphere);
      },
      [] {});
  per_unit(state, "ns_per_node", ns, static_cast<double>(desc.n));
  state.counters["nodes"] = static_cast<double>(desc.n);
}

void tree_compute_bounds_visitor(benchmark::State& state, const TreeDesc& desc) {
  OsgTree& tree = cached_osg_tree(desc);
  {
    // A visitor accumulates the box over what it visits, so the check and each timed run start
    // with a new one.
    osg::ComputeBoundsVisitor visitor;
    tree.root->accept(visitor);
    if (!same_box(to_box(visitor.getBoundingBox()), cached_exact_box(desc), 1e-5)) {
      fail(state, "OSG ComputeBoundsVisitor box differs from the reference");
      return;
    }
  }
  // There is no dirtying step here, because the visitor walks the whole tree again on each run
  // instead of reading a bound kept at the root.
  const double ns = run_timed(state, [&] {
    osg::ComputeBoundsVisitor visitor;
    tree.root->accept(visitor);
    benchmark::DoNotOptimize(visitor.getBoundingBox());
  });
  per_unit(state, "ns_per_node", ns, static_cast<double>(desc.n));
  state.counters["nodes"] = static_cast<double>(desc.n);
}

void get_bound(benchmark::State& state, std::size_t n) {
  tree_get_bound(state, cached_tree(n));
}

void compute_bounds_visitor(benchmark::State& state, std::size_t n) {
  tree_compute_bounds_visitor(state, cached_tree(n));
}

void get_bound_wide(benchmark::State& state, std::size_t leaves) {
  tree_get_bound(state, cached_wide(leaves));
}

void compute_bounds_visitor_wide(benchmark::State& state, std::size_t leaves) {
  tree_compute_bounds_visitor(state, cached_wide(leaves));
}

void add_child(benchmark::State& state, std::size_t n, Order order) {
  // The ordered list is made up front, so arranging it is not part of the timed body.
  const std::vector<osg::Node*> children = in_order(cached_children(n), order);
  osg::ref_ptr<osg::Group> group;
  bool wrong = false;
  const double ns = run_timed(
      state, [&] { group = new osg::Group(); },
      [&] {
        for (osg::Node* child : children) {
          group->addChild(child);
        }
      },
      [&] {
        // The outcome is gathered over the iterations and reported after the run. Releasing the
        // group here, outside the timed body, also removes it from the parent lists of the shared
        // children, so the next iteration finds them without a parent.
        wrong = wrong || group->getNumChildren() != n;
        group = nullptr;
      });
  if (wrong) {
    fail(state, "OSG group has the wrong children");
    return;
  }
  per_unit(state, "ns_per_child", ns, static_cast<double>(n));
  state.counters["children"] = static_cast<double>(n);
}

void remove_child(benchmark::State& state, std::size_t n, Order order) {
  const std::vector<osg::Node*>& made = cached_children(n);
  const std::vector<osg::Node*> children = in_order(made, order);
  // removeChild searches the child list and then closes the gap, so a call can cost time
  // proportional to n. Only the first `removed` entries of the ordered list are taken out, and
  // that number must not exceed n.
  const std::size_t removed = removal_sample(n);
  osg::ref_ptr<osg::Group> group;
  bool wrong = false;
  const double ns = run_timed(
      state,
      [&] {
        group = new osg::Group();
        // Children go in as they were made, whatever the order asked for, so `order` affects the
        // removals alone.
        for (osg::Node* child : made) {
          group->addChild(child);
        }
      },
      [&] {
        for (std::size_t i = 0; i < removed; ++i) {
          group->removeChild(children[i]);
        }
      },
      [&] {
        wrong = wrong || group->getNumChildren() != n - removed;
        group = nullptr;
      });
  if (wrong) {
    fail(state, "OSG removeChild left the wrong children");
    return;
  }
  // The time is divided over the removals made, while the "children" counter gives the size the
  // group started with.
  per_unit(state, "ns_per_child", ns, static_cast<double>(removed));
  state.counters["children"] = static_cast<double>(n);
  state.counters["removed"] = static_cast<double>(removed);
}

void children_memory(benchmark::State& state, std::size_t n) {
  const std::vector<osg::Node*> children = in_order(cached_children(n), Order::random);
  // The first callable makes the empty group and the second fills it. The children already exist
  // by then, so the nodes themselves are not part of the filling.
  measure_memory(
      state, n,
      [] {
        return std::unique_ptr<osg::ref_ptr<osg::Group>>(
            new osg::ref_ptr<osg::Group>(new osg::Group()));
      },
      [&](osg::ref_ptr<osg::Group>& group) {
        for (osg::Node* child : children) {
          group->addChild(child);
        }
      });
}

void renewal(benchmark::State& state, std::size_t depth) {
  const TreeDesc& desc = cached_chain(depth);
  std::vector<OsgTree>& chains = cached_osg_chains(depth);
  osg::ComputeBoundsVisitor visitor;
  // One chain is enough for the check, since the others are built from the same description.
  chains.front().root->accept(visitor);
  if (!same_box(to_box(visitor.getBoundingBox()), exact_box(desc), 1e-5)) {
    fail(state, "OSG box of a chain differs from the reference");
    return;
  }
  const double ns = run_timed(
      state,
      [&] {
        for (OsgTree& chain : chains) {
          // dirtyBound stops at a node that is already dirty. Without this step the second
          // iteration would end at the leaf and never climb the chain.
          chain.root->getBound(); // every ancestor clean again
        }
      },
      [&] {
        for (OsgTree& chain : chains) {
          // Marks the leaf and then its ancestors up to the root, so the cost grows with the
          // depth. Nothing is recomputed until the next getBound.
          chain.leaves.front()->dirtyBound();
        }
      },
      [] {});
  per_unit(state, "ns_per_change", ns, static_cast<double>(kChains));
  state.counters["depth"] = static_cast<double>(depth);
}

void memory(benchmark::State& state, std::size_t n) {
  // Builds a tree of its own rather than using the one from cached_osg_tree, which may already
  // exist. The description is fetched before the measurement starts.
  measure_tree_memory<OsgTree>(state, cached_tree(n), n, reserve, build);
}

} // namespace osgpeer
} // namespace bench
