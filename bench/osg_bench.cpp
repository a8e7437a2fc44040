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
  osg::ref_ptr<osg::Node> root;
  std::vector<osg::Group*> internal; // not owned: the root holds them
  std::vector<osg::Node*> leaves;    // not owned
};

/// Groups at even depths, matrix transforms at odd depths, a geode with a box drawable at each
/// leaf; the lists must have room for the internal nodes and the leaves.
void build(const TreeDesc& desc, OsgTree& tree) {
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
      const std::array<double, 16> m = row_vector_matrix(desc.transform_of(i));
      osg::MatrixTransform* const transform = new osg::MatrixTransform(osg::Matrixd(m.data()));
      tree.internal.push_back(transform);
      node = transform;
      break;
    }
    case Kind::geometry: {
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
    if (i == 0) {
      tree.root = node;
    } else {
      tree.internal[(i - 1) / desc.arity]->addChild(node);
    }
  }
}

void reserve(const TreeDesc& desc, OsgTree& tree) {
  tree.internal.reserve(desc.n - desc.leaf_min.size());
  tree.leaves.reserve(desc.leaf_min.size());
}

OsgTree& cached_osg_tree(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<OsgTree>> trees;
  std::unique_ptr<OsgTree>& tree = trees[n];
  if (!tree) {
    tree.reset(new OsgTree());
    reserve(cached_tree(n), *tree);
    build(cached_tree(n), *tree);
  }
  return *tree;
}

std::vector<OsgTree>& cached_osg_chains(std::size_t depth) {
  static std::map<std::size_t, std::vector<OsgTree>> chains;
  std::vector<OsgTree>& entry = chains[depth];
  if (entry.empty()) {
    const TreeDesc& desc = cached_chain(depth);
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

void dirty_internal(OsgTree& tree) {
  for (osg::Group* node : tree.internal) {
    node->dirtyBound();
  }
}

} // namespace

void prebuild(std::size_t n) {
  cached_osg_tree(n);
}

void prebuild_chains(std::size_t depth) {
  cached_osg_chains(depth);
}

std::string version() {
  return osgGetVersion();
}

void get_bound(benchmark::State& state, std::size_t n) {
  OsgTree& tree = cached_osg_tree(n);
  dirty_internal(tree);
  const osg::BoundingSphere& sphere = tree.root->getBound();
  const double center[3] = {sphere.center().x(), sphere.center().y(), sphere.center().z()};
  if (!sphere_encloses_leaves(cached_tree(n), center, sphere.radius(), 1e-5)) {
    fail(state, "OSG bounding sphere misses the reference box");
    return;
  }
  const double ns = run_timed(
      state, [&] { dirty_internal(tree); },
      [&] {
        const osg::BoundingSphere& sphere = tree.root->getBound();
        benchmark::DoNotOptimize(sphere);
      },
      [] {});
  per_unit(state, "ns_per_node", ns, static_cast<double>(n));
  state.counters["nodes"] = static_cast<double>(n);
}

void compute_bounds_visitor(benchmark::State& state, std::size_t n) {
  OsgTree& tree = cached_osg_tree(n);
  {
    osg::ComputeBoundsVisitor visitor;
    tree.root->accept(visitor);
    if (!same_box(to_box(visitor.getBoundingBox()), cached_exact_box(n), 1e-5)) {
      fail(state, "OSG ComputeBoundsVisitor box differs from the reference");
      return;
    }
  }
  const double ns = run_timed(state, [&] {
    osg::ComputeBoundsVisitor visitor;
    tree.root->accept(visitor);
    benchmark::DoNotOptimize(visitor.getBoundingBox());
  });
  per_unit(state, "ns_per_node", ns, static_cast<double>(n));
  state.counters["nodes"] = static_cast<double>(n);
}

void renewal(benchmark::State& state, std::size_t depth) {
  const TreeDesc& desc = cached_chain(depth);
  std::vector<OsgTree>& chains = cached_osg_chains(depth);
  osg::ComputeBoundsVisitor visitor;
  chains.front().root->accept(visitor);
  if (!same_box(to_box(visitor.getBoundingBox()), exact_box(desc), 1e-5)) {
    fail(state, "OSG box of a chain differs from the reference");
    return;
  }
  const double ns = run_timed(
      state,
      [&] {
        for (OsgTree& chain : chains) {
          chain.root->getBound(); // every ancestor clean again
        }
      },
      [&] {
        for (OsgTree& chain : chains) {
          chain.leaves.front()->dirtyBound();
        }
      },
      [] {});
  per_unit(state, "ns_per_change", ns, static_cast<double>(kChains));
  state.counters["depth"] = static_cast<double>(depth);
}

void memory(benchmark::State& state, std::size_t n) {
  const TreeDesc& desc = cached_tree(n);
  measure_memory(
      state, n,
      [&] {
        std::unique_ptr<OsgTree> tree(new OsgTree());
        reserve(desc, *tree); // the benchmark's own lists are not counted
        return tree;
      },
      [&](OsgTree& tree) { build(desc, tree); });
}

} // namespace osgpeer
} // namespace bench
