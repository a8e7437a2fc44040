// Test support: a replaceable global operator new that fails on demand and counts.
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
};

} // namespace oxtest
