// Benchmarks of VORNoxsg itself and of the plain references beside it (flat array, std::vector).
#include "alloc_count.h"
#include "systems.h"
#include "tree.h"

#include "oxarray_i.h"
#include "oxgc.h"
#include "oxge.h"
#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace bench {

// SkipWithError only marks the benchmark as failed and does not leave the calling function, so
// callers return right after this call. note_failure records the failure apart from that
// benchmark's state.
void fail(benchmark::State& state, const std::string& what) {
  note_failure();
  state.SkipWithError(what.c_str());
}

namespace {

/// A scene tree of the library, attached to viewport 0 of its graph. The tree owns its nodes
/// (the library's nodes do not own their children) and destroys them with itself.
struct OxTree {
  // Breadth-first order with the root at index 0, so the parent of node i is at (i - 1) / arity.
  // The destructor's body deletes these before the graph member is destroyed.
  std::vector<OxSgNode*> nodes;
  OxSgGraph graph;

  OxTree() = default;
  // A copy would hold the same raw pointers and delete every node a second time.
  OxTree(const OxTree&) = delete;
  OxTree& operator=(const OxTree&) = delete;
  ~OxTree() {
    for (OxSgNode* node : nodes) {
      delete node;
    }
  }
};

// Makes a new core for node i, which the caller must hand to a node. A geometry leaves the switch
// and is made below it.
OxSgCore* make_core(const TreeDesc& desc, std::size_t i) {
  switch (desc.kind[i]) {
  case Kind::group:
    return new OxSgGroupCore();
  case Kind::transformation: {
    OxSgTransformationCore* const core = new OxSgTransformationCore();
    core->set_transformation(desc.transform_of(i));
    return core;
  }
  case Kind::geometry:
    break;
  }
  OxSgGeometryCore* const core = new OxSgGeometryCore();
  OxGeObject* const geometry = new OxGeObject();
  // Only the box is written here; no vertices or faces are added, so a leaf stays small and its
  // box is exactly what the description gives.
  geometry->bbox_ = desc.leaf_box(i);
  core->set_geometry(geometry); // the core now holds the only reference
  return core;
}

/// Nodes in breadth-first order, each entered in its parent's children as it is made. The tree
/// sets no parent links: the box walk does not read them, and a node without a parent renews in
/// constant time, so the build stays linear.
void build(const TreeDesc& desc, OxTree& tree) {
  for (std::size_t i = 0; i < desc.n; ++i) {
    OxSgNode* const node = new OxSgNode();
    OxSgCore* core = make_core(desc, i);
    node->set_core(core);
    tree.nodes.push_back(node);
    // The root has no parent, and 0 - 1 would wrap to a huge index. For the others the parent's
    // index is smaller than i, so it has already been made: with arity 4, nodes 5 to 8 all give (i
    // - 1) / 4 = 1.
    if (i != 0) {
      tree.nodes[(i - 1) / desc.arity]->add_child(node);
    }
  }
  // An empty description attaches a null root instead of reading nodes[0] of an empty vector.
  tree.graph.attach_node_to_viewport(0, tree.nodes.empty() ? nullptr : tree.nodes[0]);
}

// Builds the tree on the first request and returns the same one afterwards. The key is the address
// of the description, not its content, so the description must stay alive and in place. Benchmarks
// share the tree and must leave it as they found it.
OxTree& cached_ox_tree(const TreeDesc& desc) {
  static std::map<const TreeDesc*, std::unique_ptr<OxTree>> trees;
  std::unique_ptr<OxTree>& tree = trees[&desc];
  if (!tree) {
    tree.reset(new OxTree());
    tree->nodes.reserve(desc.n);
    build(desc, *tree);
  }
  return *tree;
}

/// kChains chains of depth + 1 nodes, the leaf at the given depth. Children sets and parent links
/// agree; the links are set from the leaf upwards, so that every set_parent walks one step.
struct OxChains {
  std::vector<OxTree> chains;
  // The vector makes its kChains trees in place and must not grow later, because an OxTree can be
  // neither copied nor moved. The parent links below assume that node i hangs under node i - 1,
  // which build() gives for an arity of 1.
  explicit OxChains(std::size_t depth)
      : chains(kChains) {
    const TreeDesc& desc = cached_chain(depth);
    for (OxTree& chain : chains) {
      chain.nodes.reserve(desc.n);
      build(desc, chain);
      // Counts from n - 1 down to 1, for n = 4 through 3, 2, 1, and leaves out the root. When node
      // i gets its parent, node i - 1 has no parent yet, so the renewal ends there. From the root
      // downwards each link would walk all the links above it, and the build would become
      // quadratic in the depth.
      for (std::size_t i = desc.n; i-- > 1;) {
        chain.nodes[i]->set_parent(chain.nodes[i - 1]);
      }
    }
  }
};

OxChains& cached_ox_chains(std::size_t depth) {
  static std::map<std::size_t, std::unique_ptr<OxChains>> chains;
  std::unique_ptr<OxChains>& entry = chains[depth];
  if (!entry) {
    entry.reset(new OxChains(depth));
  }
  return *entry;
}

// The returned reference stays valid when other descriptions are added later, since a std::map
// does not move its values. A description that yields no leaves is computed anew on each call.
const std::vector<FlatLeaf>& cached_flat(const TreeDesc& desc) {
  static std::map<const TreeDesc*, std::vector<FlatLeaf>> flats;
  std::vector<FlatLeaf>& leaves = flats[&desc];
  if (leaves.empty()) {
    leaves = make_flat(desc);
  }
  return leaves;
}

// Checks the box once before timing, so a wrong result is reported as a failure and never as a
// time. This first walk also means that the timed calls run on a tree that has been walked before.
// The box of the whole tree is computed per call, and the time is then given per node.
void compute_tree_bbox(benchmark::State& state, const TreeDesc& desc) {
  OxTree& tree = cached_ox_tree(desc);
  tree.graph.compute_bbox(0);
  const Ox3dBBox box = tree.graph.get_viewport_data(0)->bbox_;
  // The library's rule gives the nested box (up to rounding), and that encloses the tight box.
  if (!same_box(to_box(box), to_box(nested_box(desc)), 1e-12) ||
      !encloses(to_box(box), cached_exact_box(desc), 1e-12)) {
    fail(state, "VORNoxsg box differs from the reference");
    return;
  }
  const double ns = run_timed(state, [&] {
    tree.graph.compute_bbox(0);
    benchmark::DoNotOptimize(tree.graph.get_viewport_data(0)->bbox_);
  });
  per_unit(state, "ns_per_node", ns, static_cast<double>(desc.n));
  state.counters["nodes"] = static_cast<double>(desc.n);
}

// The flat array is held to the exact box, whereas the tree is held to the nested one, which may
// be larger. The time is divided by all nodes of the tree, not by the leaves visited, so that it
// can be set beside the tree's figure.
void flat_tree_bbox(benchmark::State& state, const TreeDesc& desc) {
  const std::vector<FlatLeaf>& leaves = cached_flat(desc);
  if (!same_box(bench::flat_bbox(leaves), cached_exact_box(desc), 1e-12)) {
    fail(state, "flat-array box differs from the reference");
    return;
  }
  const double ns = run_timed(state, [&] {
    Box box = bench::flat_bbox(leaves);
    benchmark::DoNotOptimize(box);
  });
  per_unit(state, "ns_per_node", ns, static_cast<double>(desc.n));
  state.counters["nodes"] = static_cast<double>(desc.n);
  // Only leaves are stored but the bytes are spread over all nodes: 75 leaves in a tree of 100
  // nodes give 0.75 * sizeof(FlatLeaf).
  state.counters["array_bytes_per_node"] =
      static_cast<double>(leaves.size() * sizeof(FlatLeaf)) / static_cast<double>(desc.n);
}

/// n nodes without cores, made once per size for the benchmarks of one node's children.
const std::vector<OxSgNode*>& cached_children(std::size_t n) {
  // Owns the nodes for the rest of the program, while lists hands out plain pointers to them.
  // Parents in the benchmarks come and go without destroying these children.
  static std::map<std::size_t, std::vector<std::unique_ptr<OxSgNode>>> owned;
  static std::map<std::size_t, std::vector<OxSgNode*>> lists;
  std::vector<OxSgNode*>& list = lists[n];
  if (list.empty()) {
    std::vector<std::unique_ptr<OxSgNode>>& nodes = owned[n];
    for (std::size_t i = 0; i < n; ++i) {
      nodes.emplace_back(new OxSgNode());
      list.push_back(nodes.back().get());
    }
  }
  return list;
}

/// Whether the node's children are exactly these nodes, which are in ascending order.
bool holds_exactly(const OxSgNode& parent, const std::vector<OxSgNode*>& sorted) {
  const OxSgNode::children_type& set = parent.get_children();
  // The sizes are compared first because std::equal takes its length from the first range alone
  // and would read past the end of a shorter sorted list.
  return set.size() == sorted.size() && std::equal(set.begin(), set.end(), sorted.begin());
}

OxGcRGBAColor rgba(double r, double g, double b) {
  return OxGcRGBAColor(r, g, b, 1.0, "");
}

// The shade repeats every 256 values: i = 255 gives 1.0 and i = 256 gives 0.0 again. The 32.0 is
// the shininess that materials() expects when it reads the entries back, so both places must
// change together.
OxGcRGBAMaterial make_material(unsigned int i) {
  const double shade = static_cast<double>(i % 256) / 255.0;
  return OxGcRGBAMaterial(OxString("bench_material"), rgba(shade, 0.5, 0.5), rgba(1.0, 1.0, 1.0),
                          rgba(0.1, 0.1, 0.1), rgba(0.0, 0.0, 0.0), 32.0, 0.0, OxString(),
                          OxGcMaterial::TEXTURE_MODULATE, OxString(), 1.0, 1.0, 0.0, OxString(),
                          0.0, OxGcMaterial::BACKFACE_MIN_, i);
}

/// A graph whose material slots 0 .. n - 1 all hold an entry.
void fill_materials(OxSgGraph& graph, const OxGcRGBAMaterial& material, unsigned int n) {
  // The call takes the highest slot index, not a count. n must be at least 1, since 0 - 1 wraps to
  // the largest unsigned value.
  graph.reserve_materials(n - 1);
  for (unsigned int i = 0; i < n; ++i) {
    // Every slot is given the same material. The cast is needed because set_material takes a
    // pointer to non-const.
    graph.set_material(i, const_cast<OxGcRGBAMaterial*>(&material));
  }
}

} // namespace

namespace ours {

// Leaves the tree in the cache, so a later compute_bbox() of the same size finds it ready and does
// not build it.
void prebuild(std::size_t n) {
  cached_ox_tree(cached_tree(n));
}

void prebuild_chains(std::size_t depth) {
  cached_ox_chains(depth);
}

void compute_bbox(benchmark::State& state, std::size_t n) {
  compute_tree_bbox(state, cached_tree(n));
}

void prebuild_wide(std::size_t leaves) {
  cached_ox_tree(cached_wide(leaves));
}

void compute_bbox_wide(benchmark::State& state, std::size_t leaves) {
  compute_tree_bbox(state, cached_wide(leaves));
}

// Times set_parent on the leaf of each chain with the parent it already has. The structure stays
// the same from pass to pass, and what is timed is the renewal running from the leaf up to the
// root. One pass makes kChains such changes, hence the division at the end.
void renewal(benchmark::State& state, std::size_t depth) {
  OxChains& chains = cached_ox_chains(depth);
  std::vector<OxSgNode*> leaves;
  std::vector<OxSgNode*> parents;
  for (OxTree& chain : chains.chains) {
    leaves.push_back(chain.nodes.back());
    // The second node from the end is the leaf's parent. This needs chains of at least two nodes,
    // so a depth of at least 1.
    parents.push_back(chain.nodes[chain.nodes.size() - 2]);
  }
  OxTree& first = chains.chains.front();
  // Checking one chain's box is enough here, as all chains are built from the same description.
  first.graph.compute_bbox(0);
  if (!same_box(to_box(first.graph.get_viewport_data(0)->bbox_),
                to_box(nested_box(cached_chain(depth))), 1e-12)) {
    fail(state, "VORNoxsg box of a chain differs from the reference");
    return;
  }
  const double ns = run_timed(state, [&] {
    for (std::size_t k = 0; k < kChains; ++k) {
      leaves[k]->set_parent(parents[k]);
    }
  });
  // Proves that the timed calls did their work: a root whose revision differs from its leaf's was
  // not reached by the last renewal.
  for (std::size_t k = 0; k < kChains; ++k) {
    if (chains.chains[k].nodes[0]->revision() != leaves[k]->revision()) {
      fail(state, "the leaf's revision did not reach the root");
      return;
    }
  }
  per_unit(state, "ns_per_change", ns, static_cast<double>(kChains));
  state.counters["depth"] = static_cast<double>(depth);
}

// Each round fills a fresh parent with the same n nodes. Making the parent, checking it and
// destroying it happen in the untimed steps before and after the fill. A failed check is kept in a
// flag and reported once the run is over.
void add_child(benchmark::State& state, std::size_t n, Order order) {
  const std::vector<OxSgNode*> children = in_order(cached_children(n), order);
  // The children set iterates in ascending order whatever the order of insertion, so the check
  // needs a sorted list of its own.
  const std::vector<OxSgNode*> sorted = in_order(children, Order::ascending);
  std::unique_ptr<OxSgNode> parent;
  bool wrong = false;
  const double ns = run_timed(
      state, [&] { parent.reset(new OxSgNode()); },
      [&] {
        for (OxSgNode* child : children) {
          parent->add_child(child);
        }
      },
      [&] {
        wrong = wrong || !holds_exactly(*parent, sorted);
        parent.reset();
      });
  if (wrong) {
    fail(state, "add_child left the wrong children");
    return;
  }
  per_unit(state, "ns_per_child", ns, static_cast<double>(n));
  per_unit(state, "ms_per_fill", ns * 1e-6, 1.0);
  state.counters["children"] = static_cast<double>(n);
}

// The parent is always filled in the order the nodes were made, outside the timed step, so the
// given order affects only the removals.
void remove_child(benchmark::State& state, std::size_t n, Order order) {
  const std::vector<OxSgNode*>& made = cached_children(n);
  const std::vector<OxSgNode*> children = in_order(made, order);
  std::unique_ptr<OxSgNode> parent;
  bool wrong = false;
  const double ns = run_timed(
      state,
      [&] {
        parent.reset(new OxSgNode());
        for (OxSgNode* child : made) {
          parent->add_child(child);
        }
      },
      [&] {
        for (OxSgNode* child : children) {
          parent->remove_child(child);
        }
      },
      [&] {
        wrong = wrong || !parent->get_children().empty();
        parent.reset();
      });
  if (wrong) {
    fail(state, "remove_child left children behind");
    return;
  }
  per_unit(state, "ns_per_child", ns, static_cast<double>(n));
  state.counters["children"] = static_cast<double>(n);
  state.counters["removed"] = static_cast<double>(n);
}

// The child nodes exist before the measurement, and the empty parent comes from the first
// callable. What the second one allocates is therefore the cost of holding n children, without the
// children themselves.
void children_memory(benchmark::State& state, std::size_t n) {
  const std::vector<OxSgNode*> children = in_order(cached_children(n), Order::random);
  bool wrong = false;
  measure_memory(
      state, n, [] { return std::unique_ptr<OxSgNode>(new OxSgNode()); },
      [&](OxSgNode& parent) {
        for (OxSgNode* child : children) {
          parent.add_child(child);
        }
        wrong = wrong || parent.get_children().size() != n;
      });
  if (wrong) {
    fail(state, "add_child left the wrong children");
  }
}

// Grows the array by one element per resize, the counterpart of push_back in vector_growth(). All
// elements point to one local material, so no materials are made in the loop. n must be at least
// 1, as the check reads the element at size() - 1.
void array_growth(benchmark::State& state, std::size_t n) {
  typedef OxArray<OxGcRGBAMaterial*, OxAllocator<OxGcRGBAMaterial*>> Array;
  OxGcRGBAMaterial material = make_material(1);
  OxGcRGBAMaterial* const value = &material;
  std::unique_ptr<Array> array;
  bool wrong = false;
  const double ns = run_timed(
      state, [&] { array.reset(new Array()); },
      [&] {
        for (unsigned int i = 0; i < n; ++i) {
          array->resize(i + 1, true);
          (*array)[i] = value;
        }
        benchmark::DoNotOptimize(array->data());
      },
      [&] {
        wrong = wrong || array->size() != n || (*array)[array->size() - 1] != value;
        array.reset();
      });
  if (wrong) {
    fail(state, "OxArray grew wrong");
    return;
  }
  per_unit(state, "ns_per_element", ns, static_cast<double>(n));
}

// Times filling a new graph and reading every entry back, both in one step.
void materials(benchmark::State& state, std::size_t n) {
  const OxGcRGBAMaterial material = make_material(7);
  const unsigned int count = static_cast<unsigned int>(n);
  std::unique_ptr<OxSgGraph> graph;
  double sum = 0.0;
  const double ns = run_timed(
      state, [&] { graph.reset(new OxSgGraph()); },
      [&] {
        fill_materials(*graph, material, count);
        for (unsigned int i = 0; i < count; ++i) {
          sum += graph->get_material(i)->get_shininess();
        }
        benchmark::DoNotOptimize(sum);
      },
      [&] { graph.reset(); });
  // The sum runs over all iterations, so 1000 materials in 50 iterations must give 32 * 1000 * 50
  // = 1,600,000. Comparing doubles exactly works because such whole numbers are added without
  // rounding.
  if (sum != 32.0 * static_cast<double>(n) * static_cast<double>(state.iterations())) {
    fail(state, "materials read back wrong");
    return;
  }
  per_unit(state, "ns_per_material", ns, static_cast<double>(n));
}

// The source is filled once and only the copy constructor is timed; checking and destroying the
// copy are not.
void graph_copy(benchmark::State& state, std::size_t n) {
  const OxGcRGBAMaterial material = make_material(7);
  OxSgGraph source;
  fill_materials(source, material, static_cast<unsigned int>(n));
  std::unique_ptr<OxSgGraph> copy;
  bool wrong = false;
  const double ns = run_timed(
      state, [] {}, [&] { copy.reset(new OxSgGraph(source)); },
      [&] {
        const unsigned int last = static_cast<unsigned int>(n - 1);
        // The count is tested first, so the last index is known to exist before it is read. The
        // copy must then hold a material of its own, at another address than the source's but
        // equal in value.
        wrong = wrong || copy->get_number_of_materials() != n ||
                copy->get_material(last) == source.get_material(last) ||
                *copy->get_material(last) != material;
        copy.reset();
      });
  if (wrong) {
    fail(state, "the copy's materials are wrong");
    return;
  }
  per_unit(state, "ns_per_material", ns, static_cast<double>(n));
  per_unit(state, "ms_per_copy", ns * 1e-6, 1.0);
}

void memory(benchmark::State& state, std::size_t n) {
  const TreeDesc& desc = cached_tree(n);
  measure_memory(
      state, n,
      [&] {
        std::unique_ptr<OxTree> tree(new OxTree());
        tree->nodes.reserve(n); // the benchmark's own lists are not counted
        return tree;
      },
      [&](OxTree& tree) { build(desc, tree); });
}

// Does the plain calls without a benchmark state or timing and tells whether the box left after
// them is right. With calls = 0 it judges whatever box the cached tree already holds.
bool repeat_compute_bbox(std::size_t n, bool wide, std::size_t calls) {
  const TreeDesc& desc = wide ? cached_wide(n) : cached_tree(n);
  OxTree& tree = cached_ox_tree(desc);
  for (std::size_t i = 0; i < calls; ++i) {
    tree.graph.compute_bbox(0);
    benchmark::DoNotOptimize(tree.graph.get_viewport_data(0)->bbox_);
  }
  return same_box(to_box(tree.graph.get_viewport_data(0)->bbox_), to_box(nested_box(desc)), 1e-12);
}

} // namespace ours

namespace reference {

// ClobberMemory is only a barrier for the compiler and does no work, so the figure is the cost of
// the timing itself. The size is unnamed because nothing here depends on it.
void timer_overhead(benchmark::State& state, std::size_t) {
  const double ns = run_timed(state, [] { benchmark::ClobberMemory(); });
  per_unit(state, "ns_per_call", ns, 1.0);
}

bool repeat_flat_bbox(std::size_t n, bool wide, std::size_t calls) {
  const TreeDesc& desc = wide ? cached_wide(n) : cached_tree(n);
  const std::vector<FlatLeaf>& leaves = cached_flat(desc);
  Box box{};
  for (std::size_t i = 0; i < calls; ++i) {
    // The qualifier picks the function over the leaves; flat_bbox in this namespace is the
    // benchmark around it.
    box = bench::flat_bbox(leaves);
    benchmark::DoNotOptimize(box);
  }
  return same_box(box, cached_exact_box(desc), 1e-12);
}

void prebuild(std::size_t n) {
  cached_flat(cached_tree(n));
}

void flat_bbox(benchmark::State& state, std::size_t n) {
  flat_tree_bbox(state, cached_tree(n));
}

void prebuild_wide(std::size_t leaves) {
  cached_flat(cached_wide(leaves));
}

void flat_bbox_wide(benchmark::State& state, std::size_t leaves) {
  flat_tree_bbox(state, cached_wide(leaves));
}

// Uses the same nodes in the same order as ours::add_child(), so the two times per child can be
// compared directly. The nodes are distinct, so a complete set has exactly n keys.
void set_insert(benchmark::State& state, std::size_t n, Order order) {
  const std::vector<OxSgNode*> children = in_order(cached_children(n), order);
  std::unique_ptr<std::set<OxSgNode*>> set;
  bool wrong = false;
  const double ns = run_timed(
      state, [&] { set.reset(new std::set<OxSgNode*>()); },
      [&] {
        for (OxSgNode* child : children) {
          set->insert(child);
        }
      },
      [&] {
        wrong = wrong || set->size() != n;
        set.reset();
      });
  if (wrong) {
    fail(state, "std::set holds the wrong keys");
    return;
  }
  per_unit(state, "ns_per_child", ns, static_cast<double>(n));
  state.counters["children"] = static_cast<double>(n);
}

void set_erase(benchmark::State& state, std::size_t n, Order order) {
  const std::vector<OxSgNode*>& made = cached_children(n);
  const std::vector<OxSgNode*> children = in_order(made, order);
  std::unique_ptr<std::set<OxSgNode*>> set;
  bool wrong = false;
  // The set is built from the whole list before timing starts, and only the erasures in the given
  // order are timed, as in ours::remove_child().
  const double ns = run_timed(
      state, [&] { set.reset(new std::set<OxSgNode*>(made.begin(), made.end())); },
      [&] {
        for (OxSgNode* child : children) {
          set->erase(child);
        }
      },
      [&] {
        wrong = wrong || !set->empty();
        set.reset();
      });
  if (wrong) {
    fail(state, "std::set kept keys");
    return;
  }
  per_unit(state, "ns_per_child", ns, static_cast<double>(n));
  state.counters["children"] = static_cast<double>(n);
  state.counters["removed"] = static_cast<double>(n);
}

// Nothing is reserved, so the time includes the vector's reallocations as it grows. Passing data()
// to DoNotOptimize keeps the stores from being dropped as unused.
void vector_growth(benchmark::State& state, std::size_t n) {
  OxGcRGBAMaterial material = make_material(1);
  OxGcRGBAMaterial* const value = &material;
  std::unique_ptr<std::vector<OxGcRGBAMaterial*>> array;
  const double ns = run_timed(
      state, [&] { array.reset(new std::vector<OxGcRGBAMaterial*>()); },
      [&] {
        for (std::size_t i = 0; i < n; ++i) {
          array->push_back(value);
        }
        benchmark::DoNotOptimize(array->data());
      },
      [&] { array.reset(); });
  per_unit(state, "ns_per_element", ns, static_cast<double>(n));
}

} // namespace reference

} // namespace bench
