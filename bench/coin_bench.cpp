// Benchmarks of the same scenes in Coin3D.
#include "alloc_count.h"
#include "systems.h"
#include "tree.h"

#include <Inventor/SbBox3f.h>
#include <Inventor/SbLinear.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoGroup.h>
#include <Inventor/nodes/SoMatrixTransform.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTranslation.h>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace bench {
namespace coinpeer {

namespace {

/// The tree held by one reference on its root. A group is a separator, a transformation a
/// separator whose first child is the matrix, a leaf a separator with a translation and a unit
/// cube. Every separator has bounding-box caching off.
struct CoinTree {
  SoSeparator* root = nullptr;        // one reference held
  // Position k holds node k of the description, which build() relies on to find parents.
  std::vector<SoSeparator*> internal; // not owned: the root holds them
  std::vector<SoCube*> leaves;        // not owned

  CoinTree() = default;
  CoinTree(const CoinTree&) = delete;
  CoinTree& operator=(const CoinTree&) = delete;
  ~CoinTree() {
    // Releasing the root releases the nodes below it in turn, so the two lists must not be used
    // afterwards.
    if (root != nullptr) {
      root->unref();
    }
  }
};

SoSeparator* separator() {
  SoSeparator* const node = new SoSeparator();
  // With caching on, a repeated action on an unchanged tree could be answered from the root's
  // cache, and the walk would not be measured.
  node->boundingBoxCaching.setValue(SoSeparator::OFF);
  return node;
}

// Makes the nodes in the order of the description and hangs each one below its parent, which must
// already exist. The tree has to be empty at the start, since parents are looked up by position in
// its list.
void build(const TreeDesc& desc, CoinTree& tree) {
  for (std::size_t i = 0; i < desc.n; ++i) {
    SoSeparator* const node = separator();
    switch (desc.kind[i]) {
    case Kind::group:
      tree.internal.push_back(node);
      break;
    case Kind::transformation: {
      // Coin multiplies row vectors from the left, so the elements are taken in that convention
      // and copied row by row, narrowed to float.
      const std::array<double, 16> m = row_vector_matrix(desc.transform_of(i));
      SbMatrix matrix;
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
          matrix[r][c] = static_cast<float>(m[static_cast<std::size_t>(r * 4 + c)]);
        }
      }
      SoMatrixTransform* const transform = new SoMatrixTransform();
      transform->matrix.setValue(matrix);
      // The matrix must be the first child: it applies to the siblings traversed after it, and the
      // separator restores the state so that nothing outside is moved.
      node->addChild(transform);
      tree.internal.push_back(node);
      break;
    }
    case Kind::geometry: {
      const std::array<double, 3>& lo = desc.leaf_min[desc.payload[i]];
      SoTranslation* const translation = new SoTranslation();
      // SoCube is centred on the origin, so the translation goes to the leaf's centre: a minimum
      // of 2 gives 2.5, and the unit cube then spans 2 to 3.
      translation->translation.setValue(static_cast<float>(lo[0] + 0.5),
                                        static_cast<float>(lo[1] + 0.5),
                                        static_cast<float>(lo[2] + 0.5));
      SoCube* const cube = new SoCube();
      cube->width.setValue(1.0f);
      cube->height.setValue(1.0f);
      cube->depth.setValue(1.0f);
      // The translation has to precede the cube, or the cube would stay at the origin.
      node->addChild(translation);
      node->addChild(cube);
      tree.leaves.push_back(cube);
      break;
    }
    }
    if (i == 0) {
      tree.root = node;
      // This is the reference that the destructor gives back; the other nodes get theirs from
      // addChild.
      tree.root->ref();
    } else {
      // With arity 4, nodes 5 to 8 find parent (i - 1) / 4 = 1. This needs the description to put
      // its inner nodes before its leaves, because leaves take no place in the internal list.
      tree.internal[(i - 1) / desc.arity]->addChild(node);
    }
  }
}

void reserve(const TreeDesc& desc, CoinTree& tree) {
  // leaf_min has one entry per leaf, so the rest of the n nodes are groups and transformations.
  tree.internal.reserve(desc.n - desc.leaf_min.size());
  tree.leaves.reserve(desc.leaf_min.size());
}

CoinTree& cached_coin_tree(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<CoinTree>> trees;
  std::unique_ptr<CoinTree>& tree = trees[n];
  // A null entry means that this size has not been built yet. References handed out earlier stay
  // valid, as a map does not move its elements on insertion.
  if (!tree) {
    tree.reset(new CoinTree());
    reserve(cached_tree(n), *tree);
    build(cached_tree(n), *tree);
  }
  return *tree;
}

typedef std::vector<std::unique_ptr<CoinTree>> CoinChains;

CoinChains& cached_coin_chains(std::size_t depth) {
  static std::map<std::size_t, CoinChains> chains;
  CoinChains& entry = chains[depth];
  if (entry.empty()) {
    const TreeDesc& desc = cached_chain(depth);
    // Separate trees of one description, so that a batch of changes goes through distinct nodes.
    for (std::size_t k = 0; k < kChains; ++k) {
      entry.emplace_back(new CoinTree());
      reserve(desc, *entry.back());
      build(desc, *entry.back());
    }
  }
  return entry;
}

/// n empty groups, each with one reference held by the list, made once per size for the
/// benchmarks of one group's children.
const std::vector<SoGroup*>& cached_children(std::size_t n) {
  static std::map<std::size_t, std::vector<SoGroup*>> lists;
  std::vector<SoGroup*>& list = lists[n];
  if (list.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      SoGroup* const child = new SoGroup();
      // Without this reference a child would be deleted as soon as the group it was added to let
      // go of it, leaving a dangling pointer in the list.
      child->ref();
      list.push_back(child);
    }
  }
  return list;
}

/// One reference on a group, given back when the holder goes.
struct GroupHolder {
  GroupHolder()
      : group(new SoGroup()) {
    group->ref();
  }
  GroupHolder(const GroupHolder&) = delete;
  GroupHolder& operator=(const GroupHolder&) = delete;
  ~GroupHolder() { group->unref(); }
  SoGroup* group;
};

// Applies the action to the whole tree and converts its float result. The action can be reused,
// since apply() starts a new box.
Box box_of(SoGetBoundingBoxAction& action, SoNode* root) {
  action.apply(root);
  const SbBox3f box = action.getBoundingBox();
  const SbVec3f& lo = box.getMin();
  const SbVec3f& hi = box.getMax();
  return Box{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
}

} // namespace

void init() {
  // Coin has to be initialised before the first node or action is made.
  SoDB::init();
}

void prebuild(std::size_t n) {
  // The result is dropped: the call is made to fill the cache, so that a later benchmark finds the
  // tree ready.
  cached_coin_tree(n);
}

void prebuild_chains(std::size_t depth) {
  cached_coin_chains(depth);
}

std::string version() {
  return SoDB::getVersion();
}

void bbox_action(benchmark::State& state, std::size_t n) {
  CoinTree& tree = cached_coin_tree(n);
  // The braces matter: with parentheses this line would declare a function.
  SoGetBoundingBoxAction action{SbViewportRegion()};
  // Coin carries a box with a matrix up through each separator and projects it when it merges
  // siblings, so its box of the tree is looser than the tight one; it must still enclose it.
  // (The chains of the renewal benchmark, with one leaf each, check Coin's matrices exactly.)
  if (!encloses(box_of(action, tree.root), cached_exact_box(n), 1e-5)) {
    fail(state, "Coin box does not enclose the reference box");
    return;
  }
  const double ns = run_timed(state, [&] {
    const Box box = box_of(action, tree.root);
    benchmark::DoNotOptimize(box);
  });
  // n counts nodes of the description. Coin walks more of its own: two for a transformation and
  // three for a leaf.
  per_unit(state, "ns_per_node", ns, static_cast<double>(n));
  state.counters["nodes"] = static_cast<double>(n);
}

void renewal(benchmark::State& state, std::size_t depth) {
  const TreeDesc& desc = cached_chain(depth);
  CoinChains& chains = cached_coin_chains(depth);
  SoGetBoundingBoxAction action{SbViewportRegion()};
  // Checking one chain is enough, as all of them are built from the same description.
  if (!same_box(box_of(action, chains.front()->root), exact_box(desc), 1e-5)) {
    fail(state, "Coin box of a chain differs from the reference");
    return;
  }
  const double ns = run_timed(state, [&] {
    for (const std::unique_ptr<CoinTree>& chain : chains) {
      // touch() reports a change without altering a value, and the notification climbs from the
      // leaf through its separators to the root. No box is recomputed here.
      chain->leaves.front()->touch();
    }
  });
  // One iteration makes kChains = 256 changes, so 2,560,000 ns over 10 iterations come out as 1000
  // ns per change.
  per_unit(state, "ns_per_change", ns, static_cast<double>(kChains));
  state.counters["depth"] = static_cast<double>(depth);
}

void memory(benchmark::State& state, std::size_t n) {
  // Builds a fresh tree in each iteration; the cached one would have nothing left to allocate.
  measure_tree_memory<CoinTree>(state, cached_tree(n), n, reserve, build);
}

void add_child(benchmark::State& state, std::size_t n, Order order) {
  const std::vector<SoGroup*> children = in_order(cached_children(n), order);
  std::unique_ptr<GroupHolder> holder;
  bool wrong = false;
  // A new group is made before and dropped after the timed step, so the additions start from an
  // empty child list and the release is not timed.
  const double ns = run_timed(
      state, [&] { holder.reset(new GroupHolder()); },
      [&] {
        for (SoGroup* child : children) {
          holder->group->addChild(child);
        }
      },
      [&] {
        // The group is gone once the loop ends, so the check is made here and a failure in any
        // iteration is remembered.
        wrong = wrong || holder->group->getNumChildren() != static_cast<int>(n);
        holder.reset();
      });
  if (wrong) {
    fail(state, "Coin group has the wrong children");
    return;
  }
  per_unit(state, "ns_per_child", ns, static_cast<double>(n));
  state.counters["children"] = static_cast<double>(n);
}

void remove_child(benchmark::State& state, std::size_t n, Order order) {
  const std::vector<SoGroup*>& made = cached_children(n);
  const std::vector<SoGroup*> children = in_order(made, order);
  // Must not exceed n, as it bounds the index into children below.
  const std::size_t removed = removal_sample(n);
  std::unique_ptr<GroupHolder> holder;
  bool wrong = false;
  const double ns = run_timed(
      state,
      [&] {
        holder.reset(new GroupHolder());
        // Children go in by list order but come out in the requested order, so the order decides
        // where in the group each removal finds its child.
        for (SoGroup* child : made) {
          holder->group->addChild(child);
        }
      },
      [&] {
        for (std::size_t i = 0; i < removed; ++i) {
          // Removal by pointer first searches the group for the child, and that search is part of
          // the measured time.
          holder->group->removeChild(children[i]);
        }
      },
      [&] {
        wrong = wrong || holder->group->getNumChildren() != static_cast<int>(n - removed);
        holder.reset();
      });
  if (wrong) {
    fail(state, "Coin removeChild left the wrong children");
    return;
  }
  // Divided by the number removed, not by n, since the filling of the group is outside the timed
  // step.
  per_unit(state, "ns_per_child", ns, static_cast<double>(removed));
  state.counters["children"] = static_cast<double>(n);
  state.counters["removed"] = static_cast<double>(removed);
}

void children_memory(benchmark::State& state, std::size_t n) {
  // Ordered before measuring, so this copy of the list does not enter the figures.
  const std::vector<SoGroup*> children = in_order(cached_children(n), Order::random);
  // The group itself is made before counting starts; what is counted is what adding the children
  // allocates.
  measure_memory(
      state, n, [] { return std::unique_ptr<GroupHolder>(new GroupHolder()); },
      [&](GroupHolder& holder) {
        for (SoGroup* child : children) {
          holder.group->addChild(child);
        }
      });
}

} // namespace coinpeer
} // namespace bench
