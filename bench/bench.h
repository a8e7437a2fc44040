// Benchmark helpers shared by the systems: timing of the measured step and the per-unit counters.
#pragma once

#include "alloc_count.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace bench {

/// Runs prepare, body and finish once per iteration and reports the time of body alone as the
/// iteration's time (the benchmark uses manual time). Answers the summed time in nanoseconds.
template <class Prepare, class Body, class Finish>
double run_timed(benchmark::State& state, Prepare prepare, Body body, Finish finish) {
  double total = 0.0;
  for (auto _ : state) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    body();
    const auto stop = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(stop - start).count();
    state.SetIterationTime(seconds);
    total += seconds * 1e9;
    finish();
  }
  return total;
}

template <class Body>
double run_timed(benchmark::State& state, Body body) {
  return run_timed(
      state, [] {}, body, [] {});
}

/// Sets the counter to nanoseconds per unit, for `units` units done in each iteration.
inline void per_unit(benchmark::State& state, const char* name, double total_ns, double units) {
  const double iterations = static_cast<double>(state.iterations());
  state.counters[name] = iterations > 0.0 ? total_ns / (iterations * units) : 0.0;
}

/// Builds a tree once per iteration with the allocations counted, and reports per node: the bytes
/// still held from operator new, the bytes requested from it, the growth of the C heap, the calls
/// of operator new and the build time. make() gives an empty holder whose own bookkeeping is
/// not counted; build(holder) fills it.
template <class Make, class Build>
void measure_memory(benchmark::State& state, std::size_t n, Make make, Build build) {
  const double nodes = static_cast<double>(n);
  for (auto _ : state) {
    auto tree = make();
    const auto start = std::chrono::steady_clock::now();
    AllocationScope scope;
    build(*tree);
    const auto stop = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count();
    state.SetIterationTime(ns * 1e-9);
    state.counters["bytes_per_node"] = static_cast<double>(scope.live_bytes()) / nodes;
    state.counters["requested_per_node"] = static_cast<double>(scope.requested_bytes()) / nodes;
    state.counters["heap_per_node"] = static_cast<double>(scope.heap_bytes()) / nodes;
    state.counters["allocations_per_node"] = static_cast<double>(scope.allocations()) / nodes;
    state.counters["build_ns_per_node"] = ns / nodes;
  }
}

/// measure_memory of the tree that build(desc, tree) makes in a new Tree, once
/// reserve(desc, tree) has sized the benchmark's own lists, which are not counted.
template <class Tree, class Desc, class Reserve, class Build>
void measure_tree_memory(benchmark::State& state, const Desc& desc, std::size_t n, Reserve reserve,
                         Build build) {
  measure_memory(
      state, n,
      [&] {
        std::unique_ptr<Tree> tree(new Tree());
        reserve(desc, *tree);
        return tree;
      },
      [&](Tree& tree) { build(desc, tree); });
}

/// Reports a failed consistency check: the benchmark is skipped and the program fails.
void fail(benchmark::State& state, const std::string& what);

/// Every benchmark takes one size argument.
typedef void (*BenchmarkFunction)(benchmark::State& state, std::size_t size);

/// Number of independent chains changed in one timed batch of the renewal benchmarks.
const std::size_t kChains = 256;

} // namespace bench
