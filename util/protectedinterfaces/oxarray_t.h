// Growable array: the out-of-line slow paths (resize, reallocate, assignment, destruction).
// Included at the end of oxarray_i.h; including this header alone gives the same.
#pragma once

#include "oxarray_i.h" // the class; when that header includes this one, it is already seen

#include <cstddef>
#include <cstdint>
#include <limits>

template <class T, class A>
OxArray<T, A>& OxArray<T, A>::operator=(const OxArray& source) {
  if (&source == this) {
    return *this;
  }
  resize(source.size_, false);
  for (unsigned int i = 0; i < size_; ++i) {
    (*this)[i] = source[i];
  }
  return *this;
}

template <class T, class A>
OxArray<T, A>::~OxArray() {
  release(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
  size_ = 0;
}

template <class T, class A>
void OxArray<T, A>::resize(unsigned int new_size, bool preserve) {
  if (new_size > capacity_) {
    unsigned int grown = 0;
    if (!grown_capacity(new_size, grown)) {
      // check array.resize_capacity: the grown capacity would pass 32 bits; nothing changes
      kvt_report("util/protectedinterfaces/oxarray_t.h", __LINE__);
      return;
    }
    reallocate(grown, preserve);
    // Only once the new buffer is in place: a failed or refused reallocation leaves the old
    // size (a refusal was reported by the reallocation).
    if (capacity_ >= new_size) {
      size_ = new_size;
    }
    return;
  }
  if (new_size < size_) {
    const T empty = T();
    reset_slots(new_size, size_, empty);
  }
  size_ = new_size;
}

template <class T, class A>
void OxArray<T, A>::reallocate(unsigned int new_capacity, bool preserve) {
  if (new_capacity < size_) {
    // check array.reallocate_below_size: the capacity asked is below the size; nothing changes
    kvt_report("util/protectedinterfaces/oxarray_t.h", __LINE__);
    return;
  }
  // T is often a pointer type: the size of the pointer is meant.
  const std::size_t element_size = sizeof(T); // NOLINT(bugprone-sizeof-expression)
  if (!oxarray_detail::byte_count_fits(new_capacity, element_size)) {
    // check array.reallocate_bytes: the buffer's byte count would not fit; nothing changes
    kvt_report("util/protectedinterfaces/oxarray_t.h", __LINE__);
    return;
  }
  const T empty = T();
  T* const buffer = new_capacity > 0 ? allocator_.allocate(new_capacity) : nullptr;
  unsigned int built = 0;
  try {
    if (preserve) {
      for (; built < size_; ++built) {
        allocator_.construct(buffer + built, data_[built]);
      }
    }
    for (; built < new_capacity; ++built) {
      allocator_.construct(buffer + built, empty);
    }
  } catch (...) {
    // The old buffer is untouched; only the partly filled new one goes.
    release(buffer, built);
    throw;
  }
  release(data_, capacity_);
  data_ = buffer;
  capacity_ = new_capacity;
}

template <class T, class A>
bool OxArray<T, A>::grown_capacity(unsigned int new_size, unsigned int& grown) const {
  if (new_size >= STEP_THRESHOLD_) {
    // The smallest positive multiple of STEP_ that brings the capacity to new_size, worked
    // out in 64 bits so that a result beyond 32 bits is seen instead of wrapping.
    const std::uint64_t shortfall = std::uint64_t(new_size) - capacity_ - 1;
    const std::uint64_t stepped = capacity_ + (shortfall & ~std::uint64_t(STEP_ - 1)) + STEP_;
    if (stepped > std::numeric_limits<unsigned int>::max()) {
      return false;
    }
    grown = static_cast<unsigned int>(stepped);
    return true;
  }
  // Doubling from the current capacity; below the threshold it cannot overflow.
  grown = capacity_;
  while (grown < new_size) {
    grown = grown != 0 ? 2 * grown : 1;
  }
  return true;
}

template <class T, class A>
void OxArray<T, A>::reset_slots(unsigned int first, unsigned int last, const T& empty) noexcept {
  for (unsigned int i = first; i < last; ++i) {
    allocator_.destroy(data_ + i);
    allocator_.construct(data_ + i, empty);
  }
}

template <class T, class A>
void OxArray<T, A>::release(T* buffer, unsigned int count) noexcept {
  if (buffer == nullptr) {
    return;
  }
  for (unsigned int i = 0; i < count; ++i) {
    allocator_.destroy(buffer + i);
  }
  allocator_.deallocate(buffer);
}
