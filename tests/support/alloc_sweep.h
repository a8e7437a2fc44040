// Test support: runs an operation once for each of its allocations, with that allocation failing.
#pragma once

#include "alloc_control.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

namespace oxtest {

/// What a sweep saw.
struct SweepResult {
  std::size_t failed_runs = 0; // runs whose armed allocation failed and reached the caller
  bool completed = false;      // the last run met no failure and finished
};

/// Stands for a state that an operation must leave alone but that has nothing to compare, such
/// as the process around a construction: the sweep then checks for leaks only.
struct NoState {
  bool operator==(const NoState&) const { return true; }
};

namespace sweep_detail {

/// Gives up on operations that allocate more often than any in this library does.
const std::size_t kMaxRuns = 100000;

inline int part_count() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

} // namespace sweep_detail

/// Runs `op(object)` on a fresh `object = setup()` for k = 1, 2, ..., with the k-th allocation
/// that the operation makes failing, until a run completes without meeting its failure. In
/// every run that met its failure, std::bad_alloc must have reached the caller, and then
/// `on_failure(object, before)` judges the object against `before = snapshot(object)` taken
/// just before the operation. The run that completes is handed to `on_success(object, before)`.
/// After every run, with the object destroyed, live_allocations() must be what it was before
/// setup. Setup, snapshots and checks run with no failure armed. Stops at the first run that
/// adds a test failure, so that one fault is not reported a thousand times.
template <class Setup, class Snapshot, class Op, class OnFailure, class OnSuccess>
SweepResult sweep_with(Setup setup, Snapshot snapshot, Op op, OnFailure on_failure,
                       OnSuccess on_success) {
  SweepResult result;
  for (std::size_t k = 1; k <= sweep_detail::kMaxRuns; ++k) {
    SCOPED_TRACE(::testing::Message() << "allocation " << k << " of the operation fails");
    const int parts = sweep_detail::part_count();
    const long live = live_allocations();
    bool threw = false;
    bool fired = false;
    {
      auto object = setup();
      const auto before = snapshot(object);
      {
        const ScopedAllocationFailure failure(k);
        try {
          op(object);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        fired = allocation_failure_fired();
      }
      if (fired) {
        EXPECT_TRUE(threw) << "the failed allocation did not reach the caller";
        if (threw) {
          on_failure(object, before);
        }
      } else {
        EXPECT_FALSE(threw) << "std::bad_alloc without a failed allocation";
        on_success(object, before);
      }
    }
    // Failure messages are stored on the heap: count only while nothing has failed in this run.
    if (sweep_detail::part_count() == parts) {
      EXPECT_EQ(live_allocations(), live) << "allocations leaked by the run";
    }
    if (sweep_detail::part_count() != parts) {
      return result;
    }
    if (!fired) {
      result.completed = true;
      return result;
    }
    ++result.failed_runs;
  }
  ADD_FAILURE() << "the operation never completed";
  return result;
}

/// Sweep with the strong guarantee: after every failed run the object's snapshot equals the one
/// taken before the operation. Snapshots are value types with operator==.
template <class Setup, class Snapshot, class Op, class OnSuccess>
SweepResult sweep(Setup setup, Snapshot snapshot, Op op, OnSuccess on_success) {
  return sweep_with(
      setup, snapshot, op,
      [&snapshot](auto& object, const auto& before) {
        EXPECT_TRUE(snapshot(object) == before) << "the failed operation changed the object";
      },
      on_success);
}

template <class Setup, class Snapshot, class Op>
SweepResult sweep(Setup setup, Snapshot snapshot, Op op) {
  return sweep(setup, snapshot, op, [](auto&, const auto&) {});
}

} // namespace oxtest
