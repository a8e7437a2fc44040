// Benchmark scene: generation, flat form and reference boxes.
#include "tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace bench {

namespace {

/// Small deterministic generator (splitmix64): the same numbers with every standard library.
class Random {
public:
  explicit Random(std::uint64_t seed)
      : state_(seed) {}

  // The state advances by an odd constant modulo 2^64, so it takes every 64-bit value before it
  // repeats. The shifts and multiplications only scramble a copy and never feed back into the
  // state.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  /// Uniform in [lo, hi).
  double uniform(double lo, double hi) {
    // Dropping 11 bits leaves 53, as many as a double holds exactly, and the factor is 2^-53. The
    // largest unit is thus 1 - 2^-53, never 1.
    const double unit = static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
    return lo + (hi - lo) * unit;
  }

private:
  std::uint64_t state_;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

/// Accumulated matrix above each internal node's children: the product of the transformations
/// from the root down to and including the node.
std::vector<Ox3dTransform> accumulated(const TreeDesc& desc) {
  std::vector<Ox3dTransform> world;
  // In breadth-first order the internal nodes come before all leaves, so the loop can stop at the
  // first leaf and an entry's index in world equals its node's index. With n = 10 and arity 8,
  // nodes 0 and 1 are internal, node 2 would need child 17, and world gets two entries.
  for (std::size_t i = 0; i < desc.n && !desc.is_leaf(i); ++i) {
    // Taken by value, because push_back below may move the vector's elements. The parent's entry
    // exists already, as its index is lower.
    const Ox3dTransform above = i == 0 ? Ox3dTransform() : world[(i - 1) / desc.arity];
    world.push_back(desc.kind[i] == Kind::transformation ? above * desc.transform_of(i) : above);
  }
  return world;
}

// Returns a reference into world, which must outlive its use. Leaf 0 occurs only in a tree of one
// node; it has no parent entry, so a static identity stands in.
const Ox3dTransform& world_above(const TreeDesc& desc, const std::vector<Ox3dTransform>& world,
                                 std::size_t leaf) {
  static const Ox3dTransform identity;
  return leaf == 0 ? identity : world[(leaf - 1) / desc.arity];
}

} // namespace

Ox3dBBox TreeDesc::leaf_box(std::size_t i) const {
  // Valid for geometry nodes only: the payload of a transformation node counts in transforms, not
  // in leaf_min.
  const std::array<double, 3>& lo = leaf_min[payload[i]];
  return Ox3dBBox(Ox3dPoint(lo[0], lo[1], lo[2]), Ox3dPoint(lo[0] + 1.0, lo[1] + 1.0, lo[2] + 1.0));
}

TreeDesc make_tree(std::size_t n, std::size_t arity, std::uint64_t seed) {
  TreeDesc desc;
  desc.n = n;
  desc.arity = arity;
  desc.kind.resize(n);
  desc.payload.resize(n);
  std::vector<unsigned char> depth(n, 0);
  Random random(seed);
  for (std::size_t i = 0; i < n; ++i) {
    // The depth wraps to 0 after 255 in long chains, which does no harm: only its parity is used,
    // and 256 is even.
    depth[i] = i == 0 ? 0 : static_cast<unsigned char>(depth[(i - 1) / arity] + 1);
    // Tested before the depth, so a node without children becomes geometry at even and odd depths
    // alike, and a tree of one node is a single leaf.
    if (desc.is_leaf(i)) {
      // Leaves on a 128 x 128 grid, two units apart, layer above layer.
      const std::size_t j = desc.leaf_min.size();
      desc.kind[i] = Kind::geometry;
      desc.payload[i] = static_cast<std::uint32_t>(j);
      // Leaf 16385, for example, gets column 1, row 0 and layer 1, so its corner is (2, 0, 2).
      // Unit boxes two apart leave a gap of one before any transformation.
      desc.leaf_min.push_back({2.0 * static_cast<double>(j % 128),
                               2.0 * static_cast<double>((j / 128) % 128),
                               2.0 * static_cast<double>(j / 16384)});
    } else if (depth[i] % 2 == 0) {
      desc.kind[i] = Kind::group;
    } else {
      const std::size_t t = desc.transforms.size();
      Ox3dTransform transform = Ox3dTransform::translation(
          random.uniform(-4.0, 4.0), random.uniform(-4.0, 4.0), random.uniform(-4.0, 4.0));
      // Counts transformations, not nodes: numbers 0, 3, 6 and so on are rotated. The rotation
      // stands on the right, so it acts on the children before the translation does.
      if (t % 3 == 0) {
        const double angle = random.uniform(0.0, 6.283185307179586);
        const double ax = random.uniform(-1.0, 1.0);
        const double ay = random.uniform(-1.0, 1.0);
        const double az = random.uniform(-1.0, 1.0);
        transform = transform * Ox3dTransform::rotation(angle, ax, ay, az);
      }
      desc.kind[i] = Kind::transformation;
      desc.payload[i] = static_cast<std::uint32_t>(t);
      desc.transforms.push_back(transform);
    }
  }
  return desc;
}

std::array<double, 16> row_vector_matrix(const Ox3dTransform& t) {
  std::array<double, 16> m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Element (r, c) goes to index c * 4 + r, which transposes: the x translation, t.get(0, 3),
      // lands at index 12. Indices 3, 7 and 11 keep their initial zero.
      m[static_cast<std::size_t>(c * 4 + r)] = t.get(r, c);
    }
  }
  m[15] = 1.0;
  return m;
}

std::vector<FlatLeaf> make_flat(const TreeDesc& desc) {
  const std::vector<Ox3dTransform> world = accumulated(desc);
  std::vector<FlatLeaf> leaves;
  leaves.reserve(desc.leaf_min.size());
  for (std::size_t i = 0; i < desc.n; ++i) {
    if (desc.kind[i] != Kind::geometry) {
      continue;
    }
    const Ox3dTransform& m = world_above(desc, world, i);
    FlatLeaf leaf{};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) {
        leaf.m[r * 4 + c] = m.get(r, c);
      }
    }
    const std::array<double, 3>& lo = desc.leaf_min[desc.payload[i]];
    for (std::size_t a = 0; a < 3; ++a) {
      leaf.center[a] = lo[a] + 0.5;
      leaf.half[a] = 0.5;
    }
    leaves.push_back(leaf);
  }
  return leaves;
}

Box flat_bbox(const std::vector<FlatLeaf>& leaves) {
  // The inverted infinite box is the neutral start of the merge: the first leaf replaces every
  // bound, and without leaves it is returned as it is.
  Box box{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
  for (const FlatLeaf& leaf : leaves) {
    for (int r = 0; r < 3; ++r) {
      const double* row = leaf.m + r * 4;
      const double center =
          row[0] * leaf.center[0] + row[1] * leaf.center[1] + row[2] * leaf.center[2] + row[3];
      // Absolute values give the reach of the farthest corner along this axis without visiting all
      // eight. For a turn of 45 degrees about z, the x extent is 0.7071 * 0.5 + 0.7071 * 0.5 =
      // 0.7071.
      const double extent = std::fabs(row[0]) * leaf.half[0] + std::fabs(row[1]) * leaf.half[1] +
                            std::fabs(row[2]) * leaf.half[2];
      const double lo = center - extent;
      const double hi = center + extent;
      box.lo[r] = lo < box.lo[r] ? lo : box.lo[r];
      box.hi[r] = hi > box.hi[r] ? hi : box.hi[r];
    }
  }
  return box;
}

Box exact_box(const TreeDesc& desc) {
  const std::vector<Ox3dTransform> world = accumulated(desc);
  Ox3dBBox box;
  for (std::size_t i = 0; i < desc.n; ++i) {
    if (desc.kind[i] == Kind::geometry) {
      Ox3dBBox leaf = desc.leaf_box(i);
      // Each leaf box goes through the whole product at once and is boxed a single time.
      // nested_box boxes again at every transformation, so rotations can make its result larger
      // than this one.
      box.update_bbox(leaf.apply(world_above(desc, world, i)));
    }
  }
  return to_box(box);
}

bool sphere_encloses_leaves(const TreeDesc& desc, const double center[3], double radius,
                            double tol) {
  const std::vector<Ox3dTransform> world = accumulated(desc);
  // The added tol leaves slack even at radius 0. With radius 100 and tol 1e-6 the limit is
  // 100.000101.
  const double limit = radius * (1.0 + tol) + tol;
  for (std::size_t i = 0; i < desc.n; ++i) {
    if (desc.kind[i] != Kind::geometry) {
      continue;
    }
    const Ox3dTransform& m = world_above(desc, world, i);
    const std::array<double, 3>& lo = desc.leaf_min[desc.payload[i]];
    // The three bits of corner choose the upper side along x, y and z: corner 5 is upper in x and
    // z, lower in y.
    for (int corner = 0; corner < 8; ++corner) {
      const Ox3dPoint p = m.transform_point(Ox3dPoint(lo[0] + ((corner & 1) ? 1.0 : 0.0),
                                                      lo[1] + ((corner & 2) ? 1.0 : 0.0),
                                                      lo[2] + ((corner & 4) ? 1.0 : 0.0)));
      const double dx = p.get_x() - center[0];
      const double dy = p.get_y() - center[1];
      const double dz = p.get_z() - center[2];
      if (std::sqrt(dx * dx + dy * dy + dz * dz) > limit) {
        return false;
      }
    }
  }
  return true;
}

Ox3dBBox nested_box(const TreeDesc& desc) {
  // Children have higher indices than their parent: one pass from the back finishes every
  // child before its parent.
  std::vector<Ox3dBBox> below(desc.n);
  // The test comes before the decrement, so the unsigned k runs from n - 1 to 0 without wrapping
  // below zero, and n = 0 skips the loop.
  for (std::size_t k = desc.n; k-- > 0;) {
    Ox3dBBox own;
    if (desc.kind[k] == Kind::geometry) {
      own = desc.leaf_box(k);
    } else {
      for (std::size_t c = desc.first_child(k); c < desc.child_end(k); ++c) {
        own.update_bbox(below[c]);
      }
      if (desc.kind[k] == Kind::transformation && !own.is_empty()) {
        own.apply(desc.transform_of(k));
      }
    }
    below[k] = own;
  }
  return desc.n == 0 ? Ox3dBBox() : below[0];
}

Box to_box(const Ox3dBBox& b) {
  const Ox3dPoint lo = b.get_min();
  const Ox3dPoint hi = b.get_max();
  return Box{{lo.get_x(), lo.get_y(), lo.get_z()}, {hi.get_x(), hi.get_y(), hi.get_z()}};
}

namespace {

double size_of(const Box& b) {
  double size = 0.0;
  for (int a = 0; a < 3; ++a) {
    size = std::max(size, b.hi[a] - b.lo[a]);
  }
  return size;
}

} // namespace

bool same_box(const Box& a, const Box& b, double tol) {
  // Scaled by the longest edge of b, so b is the reference box. Below one unit the slack stays at
  // tol; an edge of 500 with tol 1e-9 allows 5e-7.
  const double slack = tol * std::max(1.0, size_of(b));
  for (int i = 0; i < 3; ++i) {
    // Written as a negated <= so that a NaN coordinate counts as a difference; a plain > would let
    // it pass.
    if (!(std::fabs(a.lo[i] - b.lo[i]) <= slack && std::fabs(a.hi[i] - b.hi[i]) <= slack)) {
      return false;
    }
  }
  return true;
}

bool encloses(const Box& outer, const Box& inner, double tol) {
  const double slack = tol * std::max(1.0, size_of(inner));
  for (int i = 0; i < 3; ++i) {
    if (!(outer.lo[i] <= inner.lo[i] + slack && outer.hi[i] >= inner.hi[i] - slack)) {
      return false;
    }
  }
  return true;
}

std::vector<std::size_t> shuffled(std::size_t n, std::uint64_t seed) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = i;
  }
  Random random(seed);
  // Fisher-Yates from the back: position i - 1 swaps with one of 0 .. i - 1, itself included. It
  // draws from Random because std::shuffle may give another order with another standard library.
  for (std::size_t i = n; i > 1; --i) {
    std::swap(order[i - 1], order[static_cast<std::size_t>(random.next() % i)]);
  }
  return order;
}

// Map elements stay in place when others are added, so the returned reference holds for the whole
// run; cached_exact_box relies on that.
const TreeDesc& cached_tree(std::size_t n) {
  static std::map<std::size_t, TreeDesc> trees;
  auto it = trees.find(n);
  if (it == trees.end()) {
    it = trees.emplace(n, make_tree(n)).first;
  }
  return it->second;
}

const TreeDesc& cached_chain(std::size_t depth) {
  static std::map<std::size_t, TreeDesc> chains;
  auto it = chains.find(depth);
  if (it == chains.end()) {
    // A chain of depth 3 has four nodes: group, transformation, group and the geometry leaf.
    it = chains.emplace(depth, make_tree(depth + 1, 1)).first;
  }
  return it->second;
}

const TreeDesc& cached_wide(std::size_t leaves) {
  static std::map<std::size_t, TreeDesc> trees;
  auto it = trees.find(leaves);
  if (it == trees.end()) {
    // With the arity equal to the number of leaves, node 0 takes all the others as children, and
    // node 1 would start its own at leaves + 1, which is past the end.
    it = trees.emplace(leaves, make_tree(leaves + 1, leaves)).first;
  }
  return it->second;
}

// The address is the key, so the description must stay alive and unchanged; another one later
// placed at the same address would get the old box.
const Box& cached_exact_box(const TreeDesc& desc) {
  static std::map<const TreeDesc*, Box> boxes;
  auto it = boxes.find(&desc);
  if (it == boxes.end()) {
    it = boxes.emplace(&desc, exact_box(desc)).first;
  }
  return it->second;
}

const char* order_name(Order order) {
  switch (order) {
  case Order::ascending:
    return "ascending";
  case Order::descending:
    return "descending";
  case Order::random:
    break;
  }
  return "random";
}

const Box& cached_exact_box(std::size_t n) {
  static std::map<std::size_t, Box> boxes;
  auto it = boxes.find(n);
  if (it == boxes.end()) {
    it = boxes.emplace(n, exact_box(cached_tree(n))).first;
  }
  return it->second;
}

namespace {
int failure_count = 0;
} // namespace

void note_failure() {
  ++failure_count;
}

int failures() {
  return failure_count;
}

} // namespace bench
