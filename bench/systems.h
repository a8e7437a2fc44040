// Benchmark entry points of each system; the peers' exist only where they were found.
#pragma once

#include "bench.h"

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
/// Fills a node with n children in shuffled address order.
void add_child(benchmark::State& state, std::size_t n);
void array_growth(benchmark::State& state, std::size_t n);
void materials(benchmark::State& state, std::size_t n);
void graph_copy(benchmark::State& state, std::size_t n);
void memory(benchmark::State& state, std::size_t n);
} // namespace ours

namespace reference {
void prebuild(std::size_t n);
/// The flat-array limit of the bounding-box work.
void flat_bbox(benchmark::State& state, std::size_t n);
void vector_growth(benchmark::State& state, std::size_t n);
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
} // namespace coinpeer
#endif

} // namespace bench
