// Benchmark scene: the deterministic description every system builds its tree from.
#pragma once

#include "ox3d.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

enum class Kind : std::uint8_t { group, transformation, geometry };

/// A complete tree of the given arity with exactly n nodes in breadth-first order: node i has the
/// children arity * i + 1 .. arity * i + arity that are below n. Nodes at even depths hold group
/// cores, nodes at odd depths transformation cores, and every leaf a geometry core with a unit box
/// of its own at a distinct position. Arity 1 gives a chain whose last node is the leaf.
struct TreeDesc {
  std::size_t n = 0;
  std::size_t arity = 8;
  std::vector<Kind> kind;
  /// Index into transforms for a transformation node, into leaf_min for a geometry node.
  std::vector<std::uint32_t> payload;
  /// Translations of a few units; every third one is also rotated about a random axis.
  std::vector<Ox3dTransform> transforms;
  /// Minimum corner of each leaf's unit box.
  std::vector<std::array<double, 3>> leaf_min;

  std::size_t first_child(std::size_t i) const { return arity * i + 1; }
  std::size_t child_end(std::size_t i) const {
    const std::size_t end = arity * i + arity + 1;
    return end < n ? end : n;
  }
  bool is_leaf(std::size_t i) const { return first_child(i) >= n; }
  const Ox3dTransform& transform_of(std::size_t i) const { return transforms[payload[i]]; }
  Ox3dBBox leaf_box(std::size_t i) const;
};

/// The same description for the same arguments on every run and every machine.
TreeDesc make_tree(std::size_t n, std::size_t arity = 8, std::uint64_t seed = 0x5eedULL);

/// Row-major 4x4 matrix for libraries that multiply row vectors (v' = v * M): the translation
/// is in the last row.
std::array<double, 16> row_vector_matrix(const Ox3dTransform& t);

/// The flat-array form of the tree: each leaf box beside its accumulated matrix.
struct FlatLeaf {
  double m[12]; // row-major 3x4, applied to column vectors
  double center[3];
  double half[3];
};
std::vector<FlatLeaf> make_flat(const TreeDesc& desc);

/// Lower and upper corner of a box, for results of every system.
struct Box {
  double lo[3];
  double hi[3];
};

/// The machine's limit: every leaf box transformed by its own matrix with the center/extent
/// method and merged.
Box flat_bbox(const std::vector<FlatLeaf>& leaves);

/// The tight box of the tree: each leaf box under its accumulated matrix.
Box exact_box(const TreeDesc& desc);
/// The box by VORNoxsg's rule: at each transformation node the union box of its children is
/// transformed (Ox3dBBox::apply) and merged upwards.
Ox3dBBox nested_box(const TreeDesc& desc);

Box to_box(const Ox3dBBox& b);
/// Whether the corners agree within tol relative to the size of the box.
bool same_box(const Box& a, const Box& b, double tol);
/// Whether outer encloses inner within tol relative to the size of inner.
bool encloses(const Box& outer, const Box& inner, double tol);

/// Whether every transformed corner of every leaf box lies in the sphere, within tol relative to
/// its radius. (The corners of the tree's axis-aligned box need not.)
bool sphere_encloses_leaves(const TreeDesc& desc, const double center[3], double radius,
                            double tol);

/// The numbers 0 .. n - 1 in an order shuffled by the seed, the same on every run.
std::vector<std::size_t> shuffled(std::size_t n, std::uint64_t seed = 0x5eedULL);

/// Descriptions and reference boxes made once per size and kept for the whole run.
const TreeDesc& cached_tree(std::size_t n);
const TreeDesc& cached_chain(std::size_t depth);
const Box& cached_exact_box(std::size_t n);
/// The wide tree: one group root whose children are `leaves` geometry leaves.
const TreeDesc& cached_wide(std::size_t leaves);
/// The tight box of a cached description (of cached_tree, cached_chain or cached_wide).
const Box& cached_exact_box(const TreeDesc& desc);

/// Orders in which children go into one node, or out of it: by ascending or descending
/// address, or shuffled.
enum class Order { ascending, descending, random };
const char* order_name(Order order);

/// The objects in the given order of their addresses (shuffled the same way on every run).
template <class P>
std::vector<P*> in_order(std::vector<P*> objects, Order order) {
  std::sort(objects.begin(), objects.end(), std::less<P*>());
  if (order == Order::descending) {
    std::reverse(objects.begin(), objects.end());
  } else if (order == Order::random) {
    const std::vector<std::size_t> permutation = shuffled(objects.size());
    std::vector<P*> out;
    out.reserve(objects.size());
    for (std::size_t i : permutation) {
      out.push_back(objects[i]);
    }
    return out;
  }
  return objects;
}

/// How many children the peers remove from a node of n in one timed iteration: all of a small
/// node, fewer of a large one, as each removal searches the children one by one. The figure is
/// then the cost per removal while the node is (nearly) full.
inline std::size_t removal_sample(std::size_t n) {
  const std::size_t budget = 20000000 / n;
  const std::size_t sample = budget < 20 ? 20 : budget;
  return sample < n ? sample : n;
}

/// Counts a failed consistency check; the benchmark program exits non-zero when any failed.
void note_failure();
int failures();

} // namespace bench
