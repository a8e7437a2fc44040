// Test support: the replaced global allocation functions.
#include "alloc_control.h"

#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

// Plain integers, constant-initialised: the programs allocate on one thread, nothing here may
// allocate, and allocations made before main are counted too.
std::size_t g_countdown = 0;
// Stays true after the throw and after a disarm; only fail_allocation() resets it, so a test can
// still read it once its scoped failure has ended.
bool g_fired = false;
long g_live = 0;
std::size_t g_total = 0;
// The byte counts of an open AllocationScope.
bool g_scoped = false;
// Signed, because a scope may release blocks that were allocated before it opened, which takes
// this below zero.
long long g_scope_live = 0;
long long g_scope_requested = 0;
long long g_scope_calls = 0;

/// Counts a granted block; the failure, when armed, comes before anything is taken.
void* counted(void* p, std::size_t size) {
  // A null here means that malloc itself ran out. g_fired is left alone, so this can be told from
  // an armed failure.
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  ++g_live;
  ++g_total;
  if (g_scoped) {
    // release() sees no reliable request size, only the pointer, so both sides use the usable size
    // and cancel out for a block.
    g_scope_live += static_cast<long long>(malloc_usable_size(p));
    g_scope_requested += static_cast<long long>(size);
    ++g_scope_calls;
  }
  return p;
}

void fail_when_armed() {
  // With k = 3, two calls lower the count to 2 and 1 and the third reaches 0 and throws. Testing
  // for 0 first keeps a disarmed counter from wrapping round.
  if (g_countdown != 0 && --g_countdown == 0) {
    g_fired = true;
    throw std::bad_alloc();
  }
}

void* allocate(std::size_t size) {
  fail_when_armed();
  // malloc(0) may return null, which counted() would take for exhaustion, so an empty request
  // takes one byte but is still recorded as 0.
  return counted(std::malloc(size != 0 ? size : 1), size);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  fail_when_armed();
  const std::size_t align = static_cast<std::size_t>(alignment);
  // Rounds up to a multiple of the alignment for aligned_alloc: 100 bytes at 64 become 163 / 64 *
  // 64 = 128. A size of 0 stays 0 and is replaced by one alignment unit below.
  const std::size_t rounded = (size + align - 1) / align * align;
  return counted(std::aligned_alloc(align, rounded != 0 ? rounded : align), size);
}

void* allocate_nothrow(std::size_t size) noexcept {
  try {
    // Goes through the throwing path, so nothrow calls use up the countdown too.
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}

void release(void* p) noexcept {
  if (p != nullptr) {
    --g_live;
    if (g_scoped) {
      // Must be read before the free; afterwards the block no longer belongs to us.
      g_scope_live -= static_cast<long long>(malloc_usable_size(p));
    }
    // free() takes blocks from malloc and aligned_alloc alike, so one function serves all forms of
    // delete.
    std::free(p);
  }
}

long long heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  // Large blocks that malloc maps directly are counted in hblkhd, not in uordblks, so both are
  // needed.
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

} // namespace

namespace oxtest {

void fail_allocation(std::size_t k) {
  g_countdown = k;
  g_fired = false;
}

void disarm_allocation_failure() {
  g_countdown = 0;
}

bool allocation_failure_fired() {
  return g_fired;
}

long live_allocations() {
  return g_live;
}

std::size_t total_allocations() {
  return g_total;
}

AllocationScope::AllocationScope() {
  // The counters are shared globals, so opening a scope restarts them from zero.
  g_scope_live = 0;
  g_scope_requested = 0;
  g_scope_calls = 0;
  heap_at_start_ = heap_in_use();
  g_scoped = true;
}

AllocationScope::~AllocationScope() {
  g_scoped = false;
}

long long AllocationScope::live_bytes() const {
  return g_scope_live;
}

long long AllocationScope::requested_bytes() const {
  return g_scope_requested;
}

long long AllocationScope::allocations() const {
  return g_scope_calls;
}

long long AllocationScope::heap_bytes() const {
  // Covers the whole C heap, not just operator new, and is negative when more was freed than
  // taken.
  return heap_in_use() - heap_at_start_;
}

} // namespace oxtest

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
