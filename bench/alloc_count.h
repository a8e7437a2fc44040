// Benchmark memory figures: a counting global operator new and the heap's own count.
#pragma once

#include <cstddef>

namespace bench {

/// What the heap gained between the construction of a scope and the call of its accessors.
/// The global operator new of the benchmark program counts while one such scope is open.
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

} // namespace bench
