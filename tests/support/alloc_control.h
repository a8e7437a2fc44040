// Test support: the replaced global operator new of the test, fuzz and benchmark programs. It
// fails on demand, counts, and measures what a scope takes from the heap.
#pragma once

#include <cstddef>

namespace oxtest {

/// Makes the k-th allocation from now (k >= 1) throw std::bad_alloc, and every allocation
/// after it succeed again. k = 0 disarms.
void fail_allocation(std::size_t k);
/// Disarms a pending failure.
void disarm_allocation_failure();
/// True once the armed failure has been thrown.
bool allocation_failure_fired();
/// Allocations made by operator new minus those released by operator delete.
long live_allocations();
/// Allocations made since the process started.
std::size_t total_allocations();

/// Arms a failure at the k-th allocation for its lifetime; disarms when it ends.
class ScopedAllocationFailure {
public:
  explicit ScopedAllocationFailure(std::size_t k) { fail_allocation(k); }
  ~ScopedAllocationFailure() { disarm_allocation_failure(); }
  ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
  ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;

  /// True once the armed failure has been thrown.
  bool fired() const { return allocation_failure_fired(); }
};

/// What the heap gained between the construction of a scope and the call of its accessors, for
/// the memory figures of the benchmarks. Bytes are counted while one such scope is open.
class AllocationScope {
public:
  AllocationScope();
  ~AllocationScope();
  AllocationScope(const AllocationScope&) = delete;
  AllocationScope& operator=(const AllocationScope&) = delete;

  /// Usable bytes of the blocks from operator new that are still held (new minus delete).
  long long live_bytes() const;
  /// Bytes requested from operator new, also for blocks given back since.
  long long requested_bytes() const;
  /// Calls of operator new.
  long long allocations() const;
  /// Growth of the bytes the C heap has in use (malloc included, block headers included).
  long long heap_bytes() const;

private:
  long long heap_at_start_;
};

} // namespace oxtest
