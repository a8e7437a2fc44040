// Ordered set with unique keys, kept as one sorted contiguous buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

/// Ordering predicate of OxSTLSet; pointers are ordered by address (a total order, also for
/// pointers into different objects).
template <class T>
struct OxSTL_less {
  bool operator()(const T& a, const T& b) const { return std::less<T>()(a, b); }
};

/// Ordered set with unique keys and the standard set interface. The keys live in one sorted
/// buffer, so iteration (ascending) touches contiguous memory; lookups take O(log n)
/// comparisons and an insertion or erasure moves the keys behind it. Inserting or erasing
/// invalidates iterators. Insertion gives the strong guarantee: when storage cannot be had,
/// std::bad_alloc leaves the set as it was.
template <class T, class Compare = OxSTL_less<T>>
class OxSTLSet {
public:
  typedef T key_type;
  typedef T value_type;
  typedef std::size_t size_type;
  typedef const T* const_iterator;
  typedef const T* iterator;

  const_iterator begin() const { return keys_.data(); }
  const_iterator end() const { return keys_.data() + keys_.size(); }
  size_type size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }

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
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(pos), key);
    return std::make_pair(begin() + pos, true);
  }

  /// Erases the key if present; answers how many keys were erased (0 or 1).
  size_type erase(const T& key) {
    const_iterator it = find(key);
    if (it == end()) {
      return 0;
    }
    keys_.erase(keys_.begin() + (it - begin()));
    return 1;
  }

  void clear() { keys_.clear(); }

private:
  std::vector<T> keys_;
};
