// Benchmark entry points of each system; the peers' exist only where they were found.
#pragma once

#include "bench.h"
#include "tree.h"

#include <cstddef>
#include <string>

namespace bench {

namespace ours {
/// Builds the scene of that size ahead of the benchmarks, so that every tree lies in memory
/// of its own in the order of the sizes, whatever order the benchmarks then run in.
void prebuild(std::size_t n);
void prebuild_chains(std::size_t depth);
void compute_bbox(benchmark::State& state, std::size_t n);
/// set_parent on the leaf of each chain: one renewal that walks up every ancestor.
void renewal(benchmark::State& state, std::size_t depth);
void prebuild_wide(std::size_t leaves);
/// compute_bbox of the wide tree: one root over that many geometry leaves.
void compute_bbox_wide(benchmark::State& state, std::size_t leaves);
/// Fills a node with n children in the given order of their addresses.
void add_child(benchmark::State& state, std::size_t n, Order order);
/// Empties a node of n children in the given order, one remove_child each.
void remove_child(benchmark::State& state, std::size_t n, Order order);
/// Bytes that a node's children set holds per child, for n children.
void children_memory(benchmark::State& state, std::size_t n);
void array_growth(benchmark::State& state, std::size_t n);
void materials(benchmark::State& state, std::size_t n);
void graph_copy(benchmark::State& state, std::size_t n);
void memory(benchmark::State& state, std::size_t n);
/// compute_bbox of the 8-ary tree of n nodes (wide: of one root over n leaves), `calls` times
/// and untimed, for counters of instructions and cache misses; answers false when the box is
/// wrong.
bool repeat_compute_bbox(std::size_t n, bool wide, std::size_t calls);
} // namespace ours

namespace reference {
void prebuild(std::size_t n);
/// The flat-array limit of the bounding-box work.
void flat_bbox(benchmark::State& state, std::size_t n);
void vector_growth(benchmark::State& state, std::size_t n);
void prebuild_wide(std::size_t leaves);
void flat_bbox_wide(benchmark::State& state, std::size_t leaves);
/// std::set of node pointers: insertions and erasures in the given order.
void set_insert(benchmark::State& state, std::size_t n, Order order);
void set_erase(benchmark::State& state, std::size_t n, Order order);
/// An empty timed step: what reading the clock around a measured step adds to it.
void timer_overhead(benchmark::State& state, std::size_t);
/// The flat-array limit of the same tree, `calls` times and untimed, as repeat_compute_bbox.
bool repeat_flat_bbox(std::size_t n, bool wide, std::size_t calls);
} // namespace reference

#ifdef VORNOXSG_BENCH_HAVE_OSG
namespace osgpeer {
void prebuild(std::size_t n);
void prebuild_chains(std::size_t depth);
std::string version();
/// getBound() on the root after dirtyBound() of every group and transform.
void get_bound(benchmark::State& state, std::size_t n);
void compute_bounds_visitor(benchmark::State& state, std::size_t n);
/// dirtyBound() on the leaf of each chain, all ancestors clean.
void renewal(benchmark::State& state, std::size_t depth);
void memory(benchmark::State& state, std::size_t n);
void prebuild_wide(std::size_t leaves);
void get_bound_wide(benchmark::State& state, std::size_t leaves);
void compute_bounds_visitor_wide(benchmark::State& state, std::size_t leaves);
/// addChild of n children into one group, in the given order.
void add_child(benchmark::State& state, std::size_t n, Order order);
/// removeChild from a group of n children: the first removal_sample(n) of the order.
void remove_child(benchmark::State& state, std::size_t n, Order order);
void children_memory(benchmark::State& state, std::size_t n);
} // namespace osgpeer
#endif

#ifdef VORNOXSG_BENCH_HAVE_COIN
namespace coinpeer {
void prebuild(std::size_t n);
void prebuild_chains(std::size_t depth);
void init();
std::string version();
/// SoGetBoundingBoxAction with bounding-box caching off on every separator.
void bbox_action(benchmark::State& state, std::size_t n);
/// touch() on the leaf shape of each chain.
void renewal(benchmark::State& state, std::size_t depth);
void memory(benchmark::State& state, std::size_t n);
/// addChild of n children into one SoGroup, in the given order.
void add_child(benchmark::State& state, std::size_t n, Order order);
/// removeChild from an SoGroup of n children: the first removal_sample(n) of the order.
void remove_child(benchmark::State& state, std::size_t n, Order order);
void children_memory(benchmark::State& state, std::size_t n);
} // namespace coinpeer
#endif

} // namespace bench
