// Stack with inline storage for its first entries, for the library's walks of the scene tree.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

/// A stack whose first N entries live inside the object itself, so that a walk of a shallow tree
/// allocates nothing; deeper entries move to the heap, which doubles as it grows. Entries are
/// trivially copyable and move by copying their bytes. Growing gives the strong guarantee: when
/// storage cannot be had, std::bad_alloc leaves the stack as it was.
template <class T, std::size_t N>
class OxInlineStack {
  static_assert(std::is_trivially_copyable<T>::value, "entries move by copying their bytes");
  static_assert(N > 0, "a stack keeps at least one entry inline");

public:
  OxInlineStack() = default;
  OxInlineStack(const OxInlineStack&) = delete;
  OxInlineStack& operator=(const OxInlineStack&) = delete;
  ~OxInlineStack() { ::operator delete(static_cast<void*>(heap_)); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  /// Adds a copy of the entry.
  void push(const T& value) { emplace(value); }
  /// Builds an entry in place from the arguments, which may refer to an entry of the stack.
  template <class... Args>
  void emplace(Args&&... args) {
    if (size_ == capacity_) {
      grow_with(std::forward<Args>(args)...);
    } else {
      new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    }
    ++size_;
  }
  void pop() { --size_; }
  /// Empties the stack; storage taken from the heap is kept for the entries to come.
  void clear() { size_ = 0; }

private:
  /// Moves the entries to storage twice as large, the new entry built there before the old
  /// storage goes.
  template <class... Args>
  void grow_with(Args&&... args) {
    const std::size_t capacity = capacity_ * 2;
    T* const data = static_cast<T*>(::operator new(capacity * sizeof(T)));
    try {
      new (static_cast<void*>(data + size_)) T(std::forward<Args>(args)...);
    } catch (...) {
      ::operator delete(static_cast<void*>(data));
      throw;
    }
    std::memcpy(static_cast<void*>(data), static_cast<const void*>(data_), size_ * sizeof(T));
    ::operator delete(static_cast<void*>(heap_));
    heap_ = data;
    data_ = data;
    capacity_ = capacity;
  }

  alignas(T) unsigned char local_[N * sizeof(T)];
  T* heap_ = nullptr; // the entries once they outgrow local_
  T* data_ = reinterpret_cast<T*>(local_);
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
};
