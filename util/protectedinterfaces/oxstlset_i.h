// Ordered set with unique keys: one sorted buffer while small, sorted blocks under an index
// once large. The class and its inline paths; the large set's blocks are managed in
// oxstlset_t.h, included at the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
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
/// (pointers, numbers).
///
/// A small set keeps its keys in one sorted buffer that grows by doubling, so iterating it reads
/// contiguous memory. Once the buffer holds BlockKeys keys (2 KiB of them by default), the set
/// turns into a sequence of sorted blocks of at most BlockKeys keys each, found through an
/// index of the blocks' first keys: a lookup is a binary search of the index and one of a
/// block, an insertion or erasure moves at most one block's keys (plus, when a block splits,
/// merges or goes, one entry per block of the index), and iteration reads each block
/// contiguously. A block keeps at most BlockKeys / 8 free slots after growing, so a large set
/// takes little more than its keys; a block that falls under a quarter of BlockKeys is merged
/// with a neighbour when the two fit in three quarters of a block.
///
/// Iteration is ascending. Inserting or erasing invalidates iterators. Insertion gives the
/// strong guarantee: when storage cannot be had, std::bad_alloc leaves the set as it was.
/// Erasure never throws; a merge that cannot get storage is left out. The set takes 16 bytes
/// and allocates nothing while it is empty.
template <class T, class Compare = OxSTL_less<T>, unsigned int BlockKeys = 2048 / sizeof(T)>
class OxSTLSet {
  static_assert(std::is_trivially_copyable<T>::value, "OxSTLSet holds plain values only");
  static_assert(BlockKeys >= 8, "a block holds at least 8 keys");

  /// One block of a large set: a sorted, never empty buffer of keys.
  struct Block {
    T* keys;
    unsigned int size;
    unsigned int capacity;
  };

  /// The blocks of a large set in key order, and their first keys in an array of their own, so
  /// that a search of the index reads keys only, several to a cache line, and touches neither
  /// the blocks' records nor their buffers. Both arrays share one allocation. The slot after
  /// the last block is a sentinel whose keys pointer is null, so that an iterator can tell the
  /// last block without the index.
  struct Index {
    Block* blocks;
    T* firsts;
    unsigned int count;
    unsigned int capacity; // slots for blocks, not counting the sentinel
  };
  static_assert(alignof(T) <= alignof(Block), "the first keys follow the blocks' records");

public:
  typedef T key_type;
  typedef T value_type;
  typedef Compare key_compare;
  typedef Compare value_compare;
  typedef std::size_t size_type;
  typedef std::ptrdiff_t difference_type;
  typedef const T& reference;
  typedef const T& const_reference;

  /// Bidirectional iterator over the keys, ascending. Within a block it steps through the
  /// buffer; at a block's end it moves to the next block.
  class const_iterator {
  public:
    typedef std::bidirectional_iterator_tag iterator_category;
    typedef T value_type;
    typedef std::ptrdiff_t difference_type;
    typedef const T* pointer;
    typedef const T& reference;

    const_iterator() = default;

    const T& operator*() const { return *at_; }
    const T* operator->() const { return at_; }

    const_iterator& operator++() {
      if (++at_ == stop_) {
        next_block();
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    const_iterator& operator--() {
      if (block_ != nullptr && at_ == nullptr) { // the end of a large set
        at_ = stop_;
      } else if (block_ != nullptr && at_ == block_->keys) {
        --block_;
        stop_ = block_->keys + block_->size;
        at_ = stop_;
      }
      --at_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator old = *this;
      --*this;
      return old;
    }

    /// For walks that read a run of keys at a time: the keys from this position up to
    /// run_end() lie next to each other in memory, and next_run() moves to the first key after
    /// them (or to the end).
    const T* position() const { return at_; }
    const T* run_end() const { return stop_; }
    void next_run() {
      at_ = stop_;
      next_block();
    }

    // The position alone identifies a key: the end of a large set is a null position, no
    // key's, and the end of a small set is past its only buffer.
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }
    bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

  private:
    friend class OxSTLSet;

    const_iterator(const T* at, const T* stop, const Block* block)
        : at_(at)
        , stop_(stop)
        , block_(block) {}

    void next_block() {
      if (block_ == nullptr) {
        return; // a small set's end
      }
      if (block_[1].keys == nullptr) {
        at_ = nullptr; // past the last block: the end, which stays on the last block for --
        return;
      }
      ++block_;
      at_ = block_->keys;
      stop_ = at_ + block_->size;
    }

    const T* at_ = nullptr;
    const T* stop_ = nullptr;      // the end of the current buffer
    const Block* block_ = nullptr; // the current block of a large set, null for a small one
  };
  typedef const_iterator iterator;

  OxSTLSet() = default;

  OxSTLSet(const OxSTLSet& other) {
    if (other.large()) {
      copy_large(*other.index());
    } else if (other.size_ != 0) {
      T* const keys = allocate_keys(other.size_);
      std::memcpy(static_cast<void*>(keys), other.small_keys(), other.size_ * kKeySize);
      data_ = keys;
      size_ = other.size_;
      capacity_ = other.size_;
    }
  }
  OxSTLSet& operator=(const OxSTLSet& other) {
    if (this != &other) {
      OxSTLSet copy(other);
      swap(copy);
    }
    return *this;
  }
  ~OxSTLSet() { release(); }

  const_iterator begin() const {
    if (large()) {
      const Block* const first = index()->blocks;
      return const_iterator(first->keys, first->keys + first->size, first);
    }
    return const_iterator(small_keys(), small_keys() + size_, nullptr);
  }
  const_iterator end() const {
    if (large()) {
      const Index& ix = *index();
      const Block* const last = ix.blocks + ix.count - 1;
      return const_iterator(nullptr, last->keys + last->size, last);
    }
    const T* const stop = small_keys() + size_;
    return const_iterator(stop, stop, nullptr);
  }
  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const_iterator lower_bound(const T& key) const {
    if (!large()) {
      const T* const keys = small_keys();
      const T* const stop = keys + size_;
      return const_iterator(lower_in(keys, size_, key), stop, nullptr);
    }
    const Index& ix = *index();
    const unsigned int b = block_of(ix, key);
    const Block& block = ix.blocks[b];
    const T* const at = lower_in(block.keys, block.size, key);
    return make_iterator(b, static_cast<unsigned int>(at - block.keys));
  }

  const_iterator find(const T& key) const {
    const_iterator it = lower_bound(key);
    return (it != end() && !Compare()(key, *it)) ? it : end();
  }

  size_type count(const T& key) const { return find(key) != end() ? 1 : 0; }

  /// Inserts the key unless an equal key is present; answers where it stands and whether it
  /// was inserted.
  std::pair<iterator, bool> insert(const T& key) {
    if (size_ == kMaxSize) {
      throw std::bad_alloc(); // the count would not fit
    }
    if (large()) {
      return insert_large(key);
    }
    T* const keys = small_keys();
    const T* const at = lower_in(keys, size_, key);
    const unsigned int pos = static_cast<unsigned int>(at - keys);
    if (pos != size_ && !Compare()(key, *at)) {
      return std::make_pair(make_small_iterator(pos), false);
    }
    if (size_ < capacity_) {
      insert_at(keys, size_, pos, key);
    } else if (capacity_ < BlockKeys) {
      const unsigned int capacity = capacity_ == 0 ? 1u : std::min(capacity_ * 2u, BlockKeys);
      T* const grown = allocate_keys(capacity);
      copy_with(grown, keys, size_, pos, key);
      ::operator delete(static_cast<void*>(keys));
      data_ = grown;
      capacity_ = capacity;
    } else {
      // A full buffer of BlockKeys keys becomes the first block of a large set.
      to_large();
      try {
        return insert_large(key);
      } catch (...) {
        to_small(); // the large set still has its one block, the old buffer
        throw;
      }
    }
    ++size_;
    return std::make_pair(make_small_iterator(pos), true);
  }

  /// Erases the key if present; answers how many keys were erased (0 or 1).
  size_type erase(const T& key) {
    if (large()) {
      return erase_large(key);
    }
    T* const keys = small_keys();
    const T* const at = lower_in(keys, size_, key);
    if (at == keys + size_ || Compare()(key, *at)) {
      return 0;
    }
    const unsigned int pos = static_cast<unsigned int>(at - keys);
    std::memmove(static_cast<void*>(keys + pos), keys + pos + 1, (size_ - pos - 1) * kKeySize);
    --size_;
    return 1;
  }

  /// Empties the set and gives its storage back.
  void clear() {
    release();
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

  void swap(OxSTLSet& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  /// How many blocks hold the keys: 1 for a small non-empty set, 0 for an empty one. For tests
  /// and measurements of the layout.
  size_type block_count() const { return large() ? index()->count : (size_ != 0 ? 1 : 0); }

private:
  // The keys are usually pointers: their own size is meant.
  static constexpr std::size_t kKeySize = sizeof(T); // NOLINT(bugprone-sizeof-expression)
  /// capacity_ of a large set, whose data_ is its Index.
  static constexpr unsigned int kLarge = ~0u;
  static constexpr unsigned int kMaxSize = 0x7fffffffu;
  /// Free slots a block gets when it grows or is made; a block's capacity stays at most this
  /// much above its size after growing.
  static constexpr unsigned int kStep = BlockKeys / 8;
  /// A block under this size is merged with a neighbour when the two fit in kMergeInto.
  static constexpr unsigned int kMergeBelow = BlockKeys / 4;
  static constexpr unsigned int kMergeInto = BlockKeys - BlockKeys / 4;

  static T* allocate_keys(std::size_t count) {
    return static_cast<T*>(::operator new(count* kKeySize));
  }
  static void free_keys(T* keys) { ::operator delete(static_cast<void*>(keys)); }

  /// The blocks array of an index with room for `capacity` blocks and the sentinel, followed
  /// by room for `capacity` first keys (firsts_of).
  static Block* allocate_blocks(unsigned int capacity) {
    return static_cast<Block*>(::operator new((std::size_t(capacity) + 1) * sizeof(Block) +
                                              std::size_t(capacity) * kKeySize));
  }
  static T* firsts_of(Block* blocks, unsigned int capacity) {
    return reinterpret_cast<T*>(blocks + capacity + 1);
  }

  /// Writes keys[0, size) with key inserted at pos into `to`, which has room for size + 1.
  static void copy_with(T* to, const T* keys, unsigned int size, unsigned int pos, const T& key) {
    if (pos != 0) {
      std::memcpy(static_cast<void*>(to), keys, pos * kKeySize);
    }
    to[pos] = key;
    if (size != pos) {
      std::memcpy(static_cast<void*>(to + pos + 1), keys + pos, (size - pos) * kKeySize);
    }
  }

  static void insert_at(T* keys, unsigned int size, unsigned int pos, const T& key) {
    std::memmove(static_cast<void*>(keys + pos + 1), keys + pos, (size - pos) * kKeySize);
    keys[pos] = key;
  }

  bool large() const { return capacity_ == kLarge; }
  T* small_keys() const { return static_cast<T*>(data_); }
  Index* index() const { return static_cast<Index*>(data_); }

  const_iterator make_small_iterator(unsigned int pos) const {
    const T* const keys = small_keys();
    return const_iterator(keys + pos, keys + size_, nullptr);
  }

  /// The iterator at key `pos` of block b of a large set; pos may be the block's size, which
  /// means the first key of the next block, or the end.
  const_iterator make_iterator(unsigned int b, unsigned int pos) const {
    const Index& ix = *index();
    if (pos == ix.blocks[b].size) {
      if (b + 1 == ix.count) {
        return end();
      }
      ++b;
      pos = 0;
    }
    const Block& block = ix.blocks[b];
    return const_iterator(block.keys + pos, block.keys + block.size, &block);
  }

  /// The block that holds the key or would take it: the last whose first key is not greater,
  /// or the first block for a key below every other.
  static unsigned int block_of(const Index& ix, const T& key) {
    // Blocks [0, b + n) hold the answer's successor; halving without branches, as the
    // outcome of each comparison is a coin toss for keys in no particular order.
    const T* const firsts = ix.firsts;
    unsigned int b = 0;
    unsigned int n = ix.count;
    while (n > 1) {
      const unsigned int half = n / 2;
      b += Compare()(key, firsts[b + half]) ? 0u : half;
      n -= half;
    }
    return b;
  }

  /// Asks the cache for the whole of a block before it is searched: the search and the moves
  /// after it read most of the block, and its lines then arrive together instead of one
  /// search step after the other.
  static void prefetch(const Block& block) {
#if defined(__GNUC__)
    const char* const bytes = reinterpret_cast<const char*>(block.keys);
    const std::size_t length = block.size * kKeySize;
    for (std::size_t offset = 0; offset < length; offset += 64) {
      __builtin_prefetch(bytes + offset);
    }
#else
    (void)block;
#endif
  }

  /// The first position in keys[0, size) whose key is not less than `key`, found by halving
  /// without branches.
  static const T* lower_in(const T* keys, unsigned int size, const T& key) {
    if (size == 0) {
      return keys;
    }
    while (size > 1) {
      const unsigned int half = size / 2;
      keys += Compare()(keys[half - 1], key) ? half : 0u;
      size -= half;
    }
    return keys + (Compare()(*keys, key) ? 1 : 0);
  }

  /// Gives back every buffer, and the index of a large set.
  void release();

  /// Makes this empty set a copy of the large set's blocks, each block as tight as its keys.
  void copy_large(const Index& from);

  /// Turns the full small buffer into the one block of a new index.
  void to_large();

  /// Turns a large set of one block back into a small set holding that block's buffer.
  void to_small() noexcept;

  /// When the index has no free slot, a blocks array twice as large for it; otherwise null.
  /// Taken before anything changes, so that a failure leaves the set as it was.
  static Block* grown_blocks(const Index& ix);

  /// Puts `added` (null or from grown_blocks) in place and opens slot `at` for a new block;
  /// the caller fills the slot and its first key. Throws nothing.
  static void open_slot(Index& ix, Block* added, unsigned int at);

  /// Closes slot `at` of the index, whose block is gone. Throws nothing.
  static void close_slot(Index& ix, unsigned int at);

  /// insert of a large set.
  std::pair<iterator, bool> insert_large(const T& key);

  /// Splits the full block b into two new halves, each with room to grow, and inserts the key
  /// at pos into the half it falls in; b and pos then tell where it stands.
  static void split(Index& ix, unsigned int& b, unsigned int& pos, const T& key);

  /// erase of a large set.
  size_type erase_large(const T& key);

  /// Merges the small block b with its smaller neighbour when both fit in kMergeInto keys: into
  /// whichever buffer has room, or into a new one. Without storage the blocks stay as they are.
  static void merge(Index& ix, unsigned int b);

  void* data_ = nullptr;      // the small set's keys, or the large set's Index
  unsigned int size_ = 0;     // keys in the set
  unsigned int capacity_ = 0; // slots of the small buffer, or kLarge
};

#include "oxstlset_t.h"
