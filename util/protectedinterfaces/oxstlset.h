// Ordered set with unique keys, kept as one sorted contiguous buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

/// Ordering predicate of OxSTLSet; pointers are ordered by address (a total order, also for
/// pointers into different objects).
template <class T>
struct OxSTL_less {
  bool operator()(const T& a, const T& b) const { return std::less<T>()(a, b); }
};

/// Ordered set with unique keys and the standard set interface, for keys that are plain values
/// (pointers, numbers). The keys live in one sorted buffer, so iteration (ascending) reads
/// contiguous memory; lookups take O(log n) comparisons; an insertion or erasure moves the keys
/// behind it, and the buffer grows by doubling. Inserting or erasing invalidates iterators.
/// Insertion gives the strong guarantee: when storage cannot be had, std::bad_alloc leaves the
/// set as it was. The set takes 16 bytes and allocates nothing while it is empty.
template <class T, class Compare = OxSTL_less<T>>
class OxSTLSet {
  static_assert(std::is_trivially_copyable<T>::value, "OxSTLSet holds plain values only");

public:
  typedef T key_type;
  typedef T value_type;
  typedef std::size_t size_type;
  typedef const T* const_iterator;
  typedef const T* iterator;

  OxSTLSet() = default;
  OxSTLSet(const OxSTLSet& other)
      : keys_(nullptr)
      , size_(0)
      , capacity_(0) {
    if (other.size_ != 0) {
      keys_ = allocate(other.size_);
      capacity_ = other.size_;
      size_ = other.size_;
      std::memcpy(static_cast<void*>(keys_), other.keys_, size_ * kKeySize);
    }
  }
  OxSTLSet& operator=(const OxSTLSet& other) {
    if (this != &other) {
      OxSTLSet copy(other);
      swap(copy);
    }
    return *this;
  }
  ~OxSTLSet() { ::operator delete(static_cast<void*>(keys_)); }

  const_iterator begin() const { return keys_; }
  const_iterator end() const { return keys_ + size_; }
  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const_iterator lower_bound(const T& key) const {
    return std::lower_bound(begin(), end(), key, Compare());
  }

  const_iterator find(const T& key) const {
    const_iterator it = lower_bound(key);
    return (it != end() && !Compare()(key, *it)) ? it : end();
  }

  size_type count(const T& key) const { return find(key) != end() ? 1 : 0; }

  /// Inserts the key unless an equal key is present; answers where it stands and whether it
  /// was inserted.
  std::pair<iterator, bool> insert(const T& key) {
    const_iterator it = lower_bound(key);
    if (it != end() && !Compare()(key, *it)) {
      return std::make_pair(it, false);
    }
    const std::size_t pos = static_cast<std::size_t>(it - begin());
    if (size_ == capacity_) {
      grow_and_insert(pos, key);
    } else {
      std::memmove(static_cast<void*>(keys_ + pos + 1), keys_ + pos, (size_ - pos) * kKeySize);
      keys_[pos] = key;
    }
    ++size_;
    return std::make_pair(begin() + pos, true);
  }

  /// Erases the key if present; answers how many keys were erased (0 or 1).
  size_type erase(const T& key) {
    const_iterator it = find(key);
    if (it == end()) {
      return 0;
    }
    const std::size_t pos = static_cast<std::size_t>(it - begin());
    std::memmove(static_cast<void*>(keys_ + pos), keys_ + pos + 1, (size_ - pos - 1) * kKeySize);
    --size_;
    return 1;
  }

  /// Empties the set and gives its storage back.
  void clear() {
    ::operator delete(static_cast<void*>(keys_));
    keys_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

  void swap(OxSTLSet& other) noexcept {
    std::swap(keys_, other.keys_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

private:
  // The keys are usually pointers: their own size is meant.
  static constexpr std::size_t kKeySize = sizeof(T); // NOLINT(bugprone-sizeof-expression)

  static T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count* kKeySize)); }

  /// Moves the keys into a buffer twice as large with the key at pos; the old buffer goes only
  /// once the new one is complete.
  void grow_and_insert(std::size_t pos, const T& key) {
    if (capacity_ > 0x7fffffffu) {
      throw std::bad_alloc();
    }
    const unsigned int capacity = capacity_ == 0 ? 1u : capacity_ * 2u;
    T* const keys = allocate(capacity);
    if (pos != 0) {
      std::memcpy(static_cast<void*>(keys), keys_, pos * kKeySize);
    }
    keys[pos] = key;
    if (size_ != pos) {
      std::memcpy(static_cast<void*>(keys + pos + 1), keys_ + pos, (size_ - pos) * kKeySize);
    }
    ::operator delete(static_cast<void*>(keys_));
    keys_ = keys;
    capacity_ = capacity;
  }

  T* keys_ = nullptr;
  unsigned int size_ = 0;
  unsigned int capacity_ = 0;
};
