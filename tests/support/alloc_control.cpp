// Test support: a replaceable global operator new that fails on demand and counts.
#include "alloc_control.h"

#include <cstdlib>
#include <new>

namespace {

// Plain integers: the tests run on one thread, and nothing here may allocate.
std::size_t g_countdown = 0;
bool g_fired = false;
long g_live = 0;
std::size_t g_total = 0;

void* allocate(std::size_t size) {
  if (g_countdown != 0 && --g_countdown == 0) {
    g_fired = true;
    throw std::bad_alloc();
  }
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  ++g_live;
  ++g_total;
  return p;
}

void release(void* p) noexcept {
  if (p != nullptr) {
    --g_live;
    std::free(p);
  }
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

} // namespace oxtest

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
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
