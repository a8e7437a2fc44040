// Benchmark program: registers every system's benchmarks, size by size, so that the systems
// alternate within one run; --smoke keeps the smallest size of each group only.
#include "systems.h"
#include "tree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

// main fills this with positional brace lists, so the order of the fields is part of the contract.
// Swapping two fields of the same type would still compile and would quietly give a group the
// wrong sizes.
struct Sizes {
  std::vector<std::size_t> tree_nodes;
  std::vector<std::size_t> depths;
  std::vector<std::size_t> children; // of one node
  // A field that is one number rather than a list belongs to groups registered at a single size.
  std::size_t array_elements;
  std::size_t materials;
  std::size_t memory_nodes;
  std::vector<std::size_t> small_trees;
  std::vector<std::size_t> wide_leaves;
  std::size_t memory_children;
};

// With manual time the library takes each iteration's duration from what the body reports, so a
// body has to set it itself. With `once`, the iteration count is fixed at one, which keeps the
// library from rerunning the body to fill its minimum time, and the explicit repetition count
// takes precedence over the one given on the command line.
void add_function(const std::string& name, const std::function<void(benchmark::State&)>& body,
                  bool once) {
  benchmark::internal::Benchmark* const b = benchmark::RegisterBenchmark(name.c_str(), body);
  b->UseManualTime()->Unit(benchmark::kMicrosecond);
  if (once) {
    b->Iterations(1)->Repetitions(1);
  }
}

void add(const std::string& name, bench::BenchmarkFunction function, std::size_t size,
         bool once = false) {
  // The function pointer and the size are captured by value because the body runs long after this
  // call has returned.
  add_function(
      name, [function, size](benchmark::State& state) { function(state, size); }, once);
}

typedef void (*OrderedFunction)(benchmark::State& state, std::size_t size, bench::Order order);

/// Registers the benchmark of one node's children as group_<order>/system/size.
void add_ordered(const char* group, const char* system, OrderedFunction function, std::size_t size,
                 bench::Order order) {
  // The order goes into the group part of the name, before the first slash, so a filter can pick
  // one order for all systems. The parts come out as add_child_<order>/OSG/1000.
  const std::string name = std::string(group) + "_" + bench::order_name(order) + "/" + system +
                           "/" + std::to_string(size);
  add_function(
      name, [function, size, order](benchmark::State& state) { function(state, size, order); },
      false);
}

// Joins the parts with slashes: "compute_bbox", "OSG_getBound" and 1000 give
// compute_bbox/OSG_getBound/1000.
std::string sized(const char* group, const char* system, std::size_t size) {
  return std::string(group) + "/" + system + "/" + std::to_string(size);
}

typedef void (*Prebuild)(std::size_t size);

/// What each system builds ahead of the benchmarks, one entry per kind of scene: the 8-ary
/// trees, the small trees, the wide trees and the chains; null where it has no such benchmark.
struct Prebuilders {
  Prebuild tree;
  Prebuild small_tree;
  Prebuild wide;
  Prebuild chains;
};

// Entries are positional and follow the fields of Prebuilders. Where small trees are built, they
// share the function of the 8-ary trees, as the two kinds differ here by size alone. A null has to
// match register_all: Coin has no small or wide benchmark there, and the reference has no renewal.
const Prebuilders kPrebuilders[] = {
    {bench::ours::prebuild, bench::ours::prebuild, bench::ours::prebuild_wide,
     bench::ours::prebuild_chains},
#ifdef VORNOXSG_BENCH_HAVE_OSG
    {bench::osgpeer::prebuild, bench::osgpeer::prebuild, bench::osgpeer::prebuild_wide,
     bench::osgpeer::prebuild_chains},
#endif
#ifdef VORNOXSG_BENCH_HAVE_COIN
    {bench::coinpeer::prebuild, nullptr, nullptr, bench::coinpeer::prebuild_chains},
#endif
    {bench::reference::prebuild, bench::reference::prebuild, bench::reference::prebuild_wide,
     nullptr},
};

/// Builds the scenes of one kind, size by size and, after `first(size)`, system by system.
template <class First>
void prebuild_each(const std::vector<std::size_t>& sizes, Prebuild Prebuilders::*kind,
                   First first) {
  for (std::size_t n : sizes) {
    // Runs once per size, ahead of the systems, so that what it caches is already there when they
    // build.
    first(n);
    for (const Prebuilders& system : kPrebuilders) {
      // `kind` selects one column of the table, so the same loop serves the four kinds of scene.
      if (system.*kind != nullptr) {
        (system.*kind)(n);
      }
    }
  }
}

/// Builds every scene before the first benchmark, size by size and system by system, the
/// reference boxes of each size first.
void prebuild_all(const Sizes& sizes) {
  using bench::cached_exact_box;
  prebuild_each(sizes.tree_nodes, &Prebuilders::tree, [](std::size_t n) { cached_exact_box(n); });
  prebuild_each(sizes.small_trees, &Prebuilders::small_tree,
                [](std::size_t n) { cached_exact_box(n); });
  // A wide tree is described by its leaf count, so its reference box is looked up through the
  // description instead of through a node count.
  prebuild_each(sizes.wide_leaves, &Prebuilders::wide,
                [](std::size_t leaves) { cached_exact_box(bench::cached_wide(leaves)); });
  // The chains have no step of their own before the systems, hence the empty callable.
  prebuild_each(sizes.depths, &Prebuilders::chains, [](std::size_t) {});
}

// The library runs benchmarks in the order they were registered unless told otherwise, so the
// nesting of these loops sets the run order: for one size the systems follow each other directly.
// A benchmark added here for a new kind of scene also needs its entry in kPrebuilders, or its
// scene is first built when the benchmark runs.
void register_all(const Sizes& sizes) {
  using namespace bench;
  using bench::Order;
  for (std::size_t n : sizes.tree_nodes) {
    add(sized("compute_bbox", "VORNoxsg", n), ours::compute_bbox, n);
#ifdef VORNOXSG_BENCH_HAVE_OSG
    add(sized("compute_bbox", "OSG_getBound", n), osgpeer::get_bound, n);
    add(sized("compute_bbox", "OSG_ComputeBoundsVisitor", n), osgpeer::compute_bounds_visitor, n);
#endif
#ifdef VORNOXSG_BENCH_HAVE_COIN
    add(sized("compute_bbox", "Coin_GetBoundingBoxAction", n), coinpeer::bbox_action, n);
#endif
    add(sized("compute_bbox", "flat_array_limit", n), reference::flat_bbox, n);
  }
  for (std::size_t depth : sizes.depths) {
    add(sized("renewal", "VORNoxsg_set_parent", depth), ours::renewal, depth);
#ifdef VORNOXSG_BENCH_HAVE_OSG
    add(sized("renewal", "OSG_dirtyBound", depth), osgpeer::renewal, depth);
#endif
#ifdef VORNOXSG_BENCH_HAVE_COIN
    add(sized("renewal", "Coin_touch", depth), coinpeer::renewal, depth);
#endif
  }
  // The same functions as in compute_bbox, under a group name of their own so that the small sizes
  // can be filtered and read apart.
  for (std::size_t n : sizes.small_trees) {
    add(sized("compute_bbox_small", "VORNoxsg", n), ours::compute_bbox, n);
#ifdef VORNOXSG_BENCH_HAVE_OSG
    add(sized("compute_bbox_small", "OSG_getBound", n), osgpeer::get_bound, n);
#endif
    add(sized("compute_bbox_small", "flat_array_limit", n), reference::flat_bbox, n);
  }
  add(sized("timer", "empty_body", 1), reference::timer_overhead, 1);
  for (std::size_t leaves : sizes.wide_leaves) {
    add(sized("compute_bbox_wide", "VORNoxsg", leaves), ours::compute_bbox_wide, leaves);
#ifdef VORNOXSG_BENCH_HAVE_OSG
    add(sized("compute_bbox_wide", "OSG_getBound", leaves), osgpeer::get_bound_wide, leaves);
    add(sized("compute_bbox_wide", "OSG_ComputeBoundsVisitor", leaves),
        osgpeer::compute_bounds_visitor_wide, leaves);
#endif
    add(sized("compute_bbox_wide", "flat_array_limit", leaves), reference::flat_bbox_wide, leaves);
  }
  // The order is the outer loop, so the sizes of one order stay together, and within a size adding
  // and removing alternate system by system.
  for (const Order order : {Order::ascending, Order::descending, Order::random}) {
    for (std::size_t n : sizes.children) {
      add_ordered("add_child", "VORNoxsg", ours::add_child, n, order);
      add_ordered("remove_child", "VORNoxsg", ours::remove_child, n, order);
#ifdef VORNOXSG_BENCH_HAVE_OSG
      add_ordered("add_child", "OSG", osgpeer::add_child, n, order);
      add_ordered("remove_child", "OSG", osgpeer::remove_child, n, order);
#endif
#ifdef VORNOXSG_BENCH_HAVE_COIN
      add_ordered("add_child", "Coin", coinpeer::add_child, n, order);
      add_ordered("remove_child", "Coin", coinpeer::remove_child, n, order);
#endif
      add_ordered("add_child", "std_set", reference::set_insert, n, order);
      add_ordered("remove_child", "std_set", reference::set_erase, n, order);
    }
  }
  // Memory benchmarks pass true for `once`: they run for a single iteration and a single
  // repetition.
  add(sized("children_memory", "VORNoxsg", sizes.memory_children), ours::children_memory,
      sizes.memory_children, true);
#ifdef VORNOXSG_BENCH_HAVE_OSG
  add(sized("children_memory", "OSG", sizes.memory_children), osgpeer::children_memory,
      sizes.memory_children, true);
#endif
#ifdef VORNOXSG_BENCH_HAVE_COIN
  add(sized("children_memory", "Coin", sizes.memory_children), coinpeer::children_memory,
      sizes.memory_children, true);
#endif
  add(sized("array_growth", "OxArray", sizes.array_elements), ours::array_growth,
      sizes.array_elements);
  add(sized("array_growth", "std_vector", sizes.array_elements), reference::vector_growth,
      sizes.array_elements);
  add(sized("materials", "VORNoxsg", sizes.materials), ours::materials, sizes.materials);
  add(sized("graph_copy", "VORNoxsg", sizes.materials), ours::graph_copy, sizes.materials);
  add(sized("memory", "VORNoxsg", sizes.memory_nodes), ours::memory, sizes.memory_nodes, true);
#ifdef VORNOXSG_BENCH_HAVE_OSG
  add(sized("memory", "OSG", sizes.memory_nodes), osgpeer::memory, sizes.memory_nodes, true);
#endif
#ifdef VORNOXSG_BENCH_HAVE_COIN
  add(sized("memory", "Coin", sizes.memory_nodes), coinpeer::memory, sizes.memory_nodes, true);
#endif
}

// Clang also defines __GNUC__, so it has to be tested first or it would be reported as GCC.
std::string compiler() {
#if defined(__clang__)
  return std::string("Clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("GCC ") + __VERSION__;
#else
  return "unknown";
#endif
}

/// --walk-counts=SIZE[,wide][,CALLS]: builds one tree, then runs compute_bbox on it CALLS times
/// (default 20) and the flat-array limit as often, without timing. Run under a counting tool
/// (bench/walk-counts), which divides each function's counts by the calls and nodes.
int walk_counts(const char* request) {
  // strtoul stops at the first comma, and text that does not start with a number gives 0, which is
  // refused below.
  std::size_t n = std::strtoul(request, nullptr, 10);
  const bool wide = std::strstr(request, ",wide") != nullptr;
  const char* const last = std::strrchr(request, ',');
  // The last comma introduces the call count only when a digit follows it. "5000,wide,50" gives 50
  // calls, while in "5000,wide" the last comma is followed by 'w', so the default of 20 holds.
  const std::size_t calls = last != nullptr && last[1] >= '0' && last[1] <= '9'
                                ? std::strtoul(last + 1, nullptr, 10)
                                : 20;
  if (n == 0 || calls == 0) {
    std::fprintf(stderr, "--walk-counts wants SIZE[,wide][,CALLS], not %s\n", request);
    return 2;
  }
  // Both walks run before either result is looked at, so a wrong box in the first does not leave
  // the second out of the counts.
  const bool ours_ok = bench::ours::repeat_compute_bbox(n, wide, calls);
  const bool flat_ok = bench::reference::repeat_flat_bbox(n, wide, calls);
  // For a wide tree n counts the leaves, and the root adds one node: 5000 leaves are printed as
  // 5001 nodes. Otherwise n is already the node count.
  std::printf("nodes %zu wide %d calls %zu\n", wide ? n + 1 : n, wide ? 1 : 0, calls);
  if (!ours_ok || !flat_ok) {
    std::fprintf(stderr, "a box differs from the reference\n");
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  // Freed memory stays with the process: otherwise whether a benchmark's buffers come back from
  // the system with fresh page faults depends on what ran before it.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  // The top of the heap is handed back to the system only once more than 1 GiB of it lies free.
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  bool smoke = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // 14 is the length of "--walk-counts=", so the pointer passed on starts at the size. Returning
    // from here skips the setup of the benchmark library and of the peer systems.
    if (std::strncmp(argv[i], "--walk-counts=", 14) == 0) {
      return walk_counts(argv[i] + 14);
    }
    // Taken out of the arguments because the benchmark library would otherwise report it as
    // unrecognized. The loop starts at 0, so the program name stays in front, where the library
    // expects it.
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  // Counted before the null is appended: like argv, the array ends in a null pointer that is not
  // part of the count.
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);

  Sizes sizes;
  if (smoke) {
    sizes = Sizes{{1000}, {5}, {1000}, 10000, 1000, 1000, {10}, {1000}, 1000};
  } else {
    sizes = Sizes{{1000, 10000, 100000, 1000000},
                  {5, 20, 100},
                  {1000, 10000, 100000, 1000000},
                  1000000,
                  100000,
                  1000000,
                  {10, 100, 1000},
                  {10000, 100000, 1000000},
                  1000000};
  }

#ifdef VORNOXSG_BENCH_HAVE_COIN
  // Comes before version() and before any Coin scene is built or registered.
  bench::coinpeer::init();
  benchmark::AddCustomContext("coin_version", bench::coinpeer::version());
#endif
#ifdef VORNOXSG_BENCH_HAVE_OSG
  benchmark::AddCustomContext("osg_version", bench::osgpeer::version());
#endif
  benchmark::AddCustomContext("compiler", compiler());
  benchmark::AddCustomContext("build_flags", VORNOXSG_BENCH_FLAGS);
  benchmark::AddCustomContext("smoke", smoke ? "yes" : "no");

  // Initialize removes the flags it knows from the arguments and lowers count to match, so
  // whatever remains beyond the program name is an error.
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
    return 2;
  }
  // A run of chosen benchmarks builds only their scenes, when they first need them.
  const std::string filter = benchmark::GetBenchmarkFilter();
  // The filter can be read only after Initialize has parsed it. These three spellings select
  // everything; another pattern that happens to match everything still leaves the scenes to be
  // built on first use.
  if (filter.empty() || filter == "." || filter == "all") {
    prebuild_all(sizes);
  }
  register_all(sizes);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A failed check inside a benchmark does not stop the run; it shows up here as exit status 1.
  return bench::failures() == 0 ? 0 : 1;
}
