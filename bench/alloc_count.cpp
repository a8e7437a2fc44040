// Benchmark memory figures: the replaced global allocation functions of the benchmark program.
#include "alloc_count.h"

#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

// The benchmarks run on one thread.
bool counting = false;
// Sum of the usable sizes of blocks granted minus those freed while counting is on. It is signed
// because a block allocated before the scope and freed inside it takes the sum below zero.
long long live = 0;
long long requested = 0;
long long calls = 0;

/// Counts one allocation of `size` bytes, granted as block `p`, while counting is on.
void record(void* p, std::size_t size) {
  if (counting) {
    // The usable size can exceed the request. Taking it from the block lets release() subtract the
    // same figure without a stored size.
    live += static_cast<long long>(malloc_usable_size(p));
    requested += static_cast<long long>(size);
    ++calls;
  }
}

void* allocate(std::size_t size) {
  // malloc(0) may answer null, which the next test would take for a failure, so a zero request
  // asks for one byte; requested still grows by 0.
  void* const p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  record(p, size);
  return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  const std::size_t align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 give 163 / 64 * 64 = 128.
  // Size 0 rounds to 0, so one whole alignment unit is asked for instead.
  const std::size_t rounded = (size + align - 1) / align * align;
  void* const p = std::aligned_alloc(align, rounded == 0 ? align : rounded);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  record(p, size);
  return p;
}

void release(void* p) noexcept {
  // The size has to be read before free(), after which the block may not be examined.
  if (p != nullptr && counting) {
    live -= static_cast<long long>(malloc_usable_size(p));
  }
  // free() takes blocks of malloc and aligned_alloc alike, so the plain and aligned deletes share
  // this function.
  std::free(p);
}

long long heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  // Bytes in use in the arenas plus those in blocks mapped directly with mmap, which uordblks
  // leaves out.
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

} // namespace

namespace bench {

AllocationScope::AllocationScope() {
  // The totals are shared by the whole program, so a second scope opened inside a running one
  // would wipe the first one's figures.
  live = 0;
  requested = 0;
  calls = 0;
  heap_at_start_ = heap_in_use();
  counting = true;
}

AllocationScope::~AllocationScope() {
  counting = false;
}

long long AllocationScope::live_bytes() const {
  return live;
}

long long AllocationScope::requested_bytes() const {
  return requested;
}

long long AllocationScope::allocations() const {
  return calls;
}

long long AllocationScope::heap_bytes() const {
  // Unlike the other figures, this one includes blocks taken straight from malloc, and it is
  // negative when more was freed than allocated.
  return heap_in_use() - heap_at_start_;
}

} // namespace bench

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    // An exception leaving this noexcept function would end the program, so bad_alloc becomes the
    // null that nothrow callers test for.
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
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
