// Ordered set with unique keys: the large set's blocks, made, split, merged and given back (the
// paths of insertion and erasure that reach beyond one block's buffer, and copying). Included at
// the end of oxstlset_i.h; including this header alone gives the same.
#pragma once

#include "oxstlset_i.h" // the class; when that header includes this one, it is already seen

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

// Keeps a large set as an index of sorted blocks and converts it to and from the small form, a
// single key buffer. Both forms share data_, size_ and capacity_, with kLarge in capacity_ marking
// data_ as an Index. The firsts array repeats the first key of each block and has to follow every
// change there, and a null keys pointer ends the block list. Insertion fills, enlarges or splits
// the block it finds; erasure drops an emptied block, merges a sparse one and goes back to the
// small form at one block. Keys move as raw bytes.
template <class T, class Compare, unsigned int BlockKeys>
inline void OxSTLSet<T, Compare, BlockKeys>::release() {
  if (large()) {
    Index* const ix = index();
    for (unsigned int b = 0; b < ix->count; ++b) {
      free_keys(ix->blocks[b].keys);
    }
    ::operator delete(static_cast<void*>(ix->blocks));
    delete ix;
  } else {
    free_keys(small_keys());
  }
}

// Builds the whole copy before touching data_, so a failed allocation leaves the members as they
// were. The old data_ is overwritten, not freed; the caller must not still need it released.
template <class T, class Compare, unsigned int BlockKeys>
inline void OxSTLSet<T, Compare, BlockKeys>::copy_large(const Index& from) {
  Index* const ix = new Index{nullptr, nullptr, 0, from.count};
  unsigned int made = 0;
  try {
    ix->blocks = allocate_blocks(from.count);
    ix->firsts = firsts_of(ix->blocks, from.count);
    for (; made < from.count; ++made) {
      const Block& source = from.blocks[made];
      T* const keys = allocate_keys(source.size);
      std::memcpy(static_cast<void*>(keys), source.keys, source.size * kKeySize);
      // Capacity is trimmed to the size, so the first insertion into a copied block has to enlarge
      // it or go elsewhere.
      ix->blocks[made] = Block{keys, source.size, source.size};
      ix->firsts[made] = from.firsts[made];
    }
  } catch (...) {
    // made counts only blocks already stored, so exactly those buffers are freed.
    for (unsigned int b = 0; b < made; ++b) {
      free_keys(ix->blocks[b].keys);
    }
    ::operator delete(static_cast<void*>(ix->blocks));
    delete ix;
    throw;
  }
  ix->count = from.count;
  ix->blocks[ix->count].keys = nullptr;
  data_ = ix;
  capacity_ = kLarge;
  size_ = 0;
  for (unsigned int b = 0; b < ix->count; ++b) {
    size_ += ix->blocks[b].size;
  }
}

// The small buffer itself becomes block 0, without copying keys. It must hold at least one key,
// since keys[0] is read, and size_ stays valid because the total does not change.
template <class T, class Compare, unsigned int BlockKeys>
inline void OxSTLSet<T, Compare, BlockKeys>::to_large() {
  Index* const ix = new Index{nullptr, nullptr, 0, 4};
  try {
    ix->blocks = allocate_blocks(ix->capacity);
  } catch (...) {
    delete ix;
    throw;
  }
  ix->firsts = firsts_of(ix->blocks, ix->capacity);
  T* const keys = small_keys();
  ix->blocks[0] = Block{keys, size_, capacity_};
  ix->firsts[0] = keys[0];
  ix->blocks[1].keys = nullptr;
  ix->count = 1;
  data_ = ix;
  capacity_ = kLarge;
}

// Needs exactly one block left. Its buffer is handed back to data_, so only the index around it is
// freed.
template <class T, class Compare, unsigned int BlockKeys>
inline void OxSTLSet<T, Compare, BlockKeys>::to_small() noexcept {
  Index* const ix = index();
  data_ = ix->blocks[0].keys;
  capacity_ = ix->blocks[0].capacity;
  ::operator delete(static_cast<void*>(ix->blocks));
  delete ix;
}

// Returns null while a slot is free. Callers run this before changing anything, so that open_slot
// has nothing left that can throw.
template <class T, class Compare, unsigned int BlockKeys>
inline auto OxSTLSet<T, Compare, BlockKeys>::grown_blocks(const Index& ix) -> Block* {
  return ix.count < ix.capacity ? nullptr : allocate_blocks(ix.capacity * 2);
}

// Makes a gap at position at, which may equal count; the caller must then fill both blocks[at] and
// firsts[at]. With count 4 and at 1, entry 0 stays, entries 1 to 3 move to 2 to 4, and the null
// end mark goes to 5.
template <class T, class Compare, unsigned int BlockKeys>
inline void OxSTLSet<T, Compare, BlockKeys>::open_slot(Index& ix, Block* added, unsigned int at) {
  const unsigned int after = ix.count - at;
  if (added != nullptr) {
    // Must be the same doubled capacity that grown_blocks allocated with, as the position of
    // firsts is worked out from it.
    T* const firsts = firsts_of(added, ix.capacity * 2);
    std::memcpy(static_cast<void*>(added), ix.blocks, at * sizeof(Block));
    std::memcpy(static_cast<void*>(added + at + 1), ix.blocks + at, after * sizeof(Block));
    std::memcpy(static_cast<void*>(firsts), ix.firsts, at * kKeySize);
    std::memcpy(static_cast<void*>(firsts + at + 1), ix.firsts + at, after * kKeySize);
    ::operator delete(static_cast<void*>(ix.blocks));
    ix.blocks = added;
    ix.firsts = firsts;
    ix.capacity *= 2;
  } else {
    std::memmove(static_cast<void*>(ix.blocks + at + 1), ix.blocks + at, after * sizeof(Block));
    std::memmove(static_cast<void*>(ix.firsts + at + 1), ix.firsts + at, after * kKeySize);
  }
  ++ix.count;
  ix.blocks[ix.count].keys = nullptr;
}

// Does not free the keys of the closed block; the caller has to free them or hand them on first.
template <class T, class Compare, unsigned int BlockKeys>
inline void OxSTLSet<T, Compare, BlockKeys>::close_slot(Index& ix, unsigned int at) {
  const unsigned int after = ix.count - at - 1;
  std::memmove(static_cast<void*>(ix.blocks + at), ix.blocks + at + 1, after * sizeof(Block));
  std::memmove(static_cast<void*>(ix.firsts + at), ix.firsts + at + 1, after * kKeySize);
  --ix.count;
  ix.blocks[ix.count].keys = nullptr;
}

template <class T, class Compare, unsigned int BlockKeys>
inline auto OxSTLSet<T, Compare, BlockKeys>::insert_large(const T& key)
    -> std::pair<iterator, bool> {
  Index& ix = *index();
  unsigned int b = block_of(ix, key);
  Block* block = ix.blocks + b;
  prefetch(*block);
  const T* const at = lower_in(block->keys, block->size, key);
  unsigned int pos = static_cast<unsigned int>(at - block->keys);
  // lower_in gives the first key not less than the new one, so if the new one is not less either,
  // the two are equal.
  if (pos != block->size && !Compare()(key, *at)) {
    return std::make_pair(make_iterator(b, pos), false);
  }
  if (block->size < block->capacity) {
    insert_at(block->keys, block->size, pos, key);
    ++block->size;
  } else if (block->capacity < BlockKeys) {
    const unsigned int capacity = std::min(block->capacity + kStep, BlockKeys);
    T* const grown = allocate_keys(capacity);
    // The old buffer is freed only after the copy, and a throw from the allocation above leaves
    // the block intact.
    copy_with(grown, block->keys, block->size, pos, key);
    free_keys(block->keys);
    block->keys = grown;
    block->capacity = capacity;
    ++block->size;
  } else if (pos == block->size && b + 1 < ix.count &&
             ix.blocks[b + 1].size < ix.blocks[b + 1].capacity) {
    // Past the end of a full block: the front of the next one has room.
    ++b;
    block = ix.blocks + b;
    pos = 0;
    insert_at(block->keys, block->size, 0, key);
    ++block->size;
  } else if (pos == block->size || pos == 0) {
    // Past either end of a full block: a block of its own, so that ascending or descending
    // insertions leave full blocks behind them.
    T* const keys = allocate_keys(kStep);
    Block* added = nullptr;
    try {
      added = grown_blocks(ix);
    } catch (...) {
      free_keys(keys);
      throw;
    }
    // With pos 0 the new block takes index b and the full one moves up; otherwise it goes right
    // after the full one.
    if (pos != 0) {
      ++b;
    }
    open_slot(ix, added, b);
    keys[0] = key;
    ix.blocks[b] = Block{keys, 1, kStep};
    // open_slot may have replaced the block array, so the earlier pointer is stale.
    block = ix.blocks + b;
    pos = 0;
  } else {
    split(ix, b, pos, key);
    block = ix.blocks + b;
  }
  // Covers each path that put the key at the front of a block.
  ix.firsts[b] = block->keys[0];
  ++size_;
  return std::make_pair(make_iterator(b, pos), true);
}

// Replaces a full block by two halves and moves b and pos to where the key landed. All three
// allocations come first, so a throw leaves the set unchanged.
template <class T, class Compare, unsigned int BlockKeys>
inline void OxSTLSet<T, Compare, BlockKeys>::split(Index& ix, unsigned int& b, unsigned int& pos,
                                                   const T& key) {
  const Block old = ix.blocks[b];
  // With 7 keys the halves get 3 and 4. A key at pos 3 ends the left half; one at pos 4 goes to
  // the right half at 4 - 3 = 1, behind its first key.
  const unsigned int left_size = old.size / 2;
  const unsigned int right_size = old.size - left_size;
  const unsigned int left_capacity = std::min(left_size + 1 + kStep, BlockKeys);
  const unsigned int right_capacity = std::min(right_size + 1 + kStep, BlockKeys);
  T* const left = allocate_keys(left_capacity);
  T* right = nullptr;
  Block* added = nullptr;
  try {
    right = allocate_keys(right_capacity);
    added = grown_blocks(ix);
  } catch (...) {
    free_keys(right);
    free_keys(left);
    throw;
  }
  Block low{left, left_size, left_capacity};
  Block high{right, right_size, right_capacity};
  // Read now because old.keys is freed before the index entry is written.
  const T high_first = old.keys[left_size];
  // A key between the halves ends the left one, so that no block's first key changes.
  const bool to_left = pos <= left_size;
  if (to_left) {
    copy_with(left, old.keys, left_size, pos, key);
    ++low.size;
    std::memcpy(static_cast<void*>(right), old.keys + left_size, right_size * kKeySize);
  } else {
    std::memcpy(static_cast<void*>(left), old.keys, left_size * kKeySize);
    copy_with(right, old.keys + left_size, right_size, pos - left_size, key);
    ++high.size;
  }
  free_keys(old.keys);
  open_slot(ix, added, b + 1);
  ix.blocks[b] = low;
  ix.blocks[b + 1] = high;
  ix.firsts[b + 1] = high_first;
  if (!to_left) {
    ++b;
    pos -= left_size;
  }
}

template <class T, class Compare, unsigned int BlockKeys>
inline auto OxSTLSet<T, Compare, BlockKeys>::erase_large(const T& key) -> size_type {
  Index& ix = *index();
  const unsigned int b = block_of(ix, key);
  Block& block = ix.blocks[b];
  prefetch(block);
  const T* const at = lower_in(block.keys, block.size, key);
  if (at == block.keys + block.size || Compare()(key, *at)) {
    return 0;
  }
  const unsigned int pos = static_cast<unsigned int>(at - block.keys);
  // The key argument may refer to the erased element itself, so it must not be read from here on.
  std::memmove(static_cast<void*>(block.keys + pos), block.keys + pos + 1,
               (block.size - pos - 1) * kKeySize);
  --block.size;
  --size_;
  if (block.size == 0) {
    free_keys(block.keys);
    close_slot(ix, b);
  } else {
    ix.firsts[b] = block.keys[0];
    if (block.size < kMergeBelow) {
      merge(ix, b);
    }
  }
  if (ix.count == 1) {
    to_small();
  }
  return 1;
}

// Joins block b with a neighbour if the result fits in kMergeInto keys, which must not exceed
// BlockKeys. Reuses a buffer with enough room before allocating one.
template <class T, class Compare, unsigned int BlockKeys>
inline void OxSTLSet<T, Compare, BlockKeys>::merge(Index& ix, unsigned int b) {
  unsigned int low = b;
  // Picks the smaller neighbour, the right one on a tie; the last block can only go left and the
  // first only right.
  if (b + 1 == ix.count || (b != 0 && ix.blocks[b - 1].size < ix.blocks[b + 1].size)) {
    if (b == 0) {
      return; // a single block
    }
    low = b - 1;
  }
  Block& first = ix.blocks[low];
  Block& second = ix.blocks[low + 1];
  const unsigned int size = first.size + second.size;
  if (size > kMergeInto) {
    return;
  }
  if (first.capacity >= size) {
    std::memcpy(static_cast<void*>(first.keys + first.size), second.keys, second.size * kKeySize);
    first.size = size;
    free_keys(second.keys);
    close_slot(ix, low + 1);
  } else if (second.capacity >= size) {
    // The ranges can overlap, hence memmove; it must run before the lower keys are copied into the
    // front.
    std::memmove(static_cast<void*>(second.keys + first.size), second.keys, second.size * kKeySize);
    std::memcpy(static_cast<void*>(second.keys), first.keys, first.size * kKeySize);
    second.size = size;
    // The surviving entry now starts with the lower block's first key, and slot low is about to
    // close.
    ix.firsts[low + 1] = ix.firsts[low];
    free_keys(first.keys);
    close_slot(ix, low);
  } else {
    const unsigned int capacity = std::min(size + kStep, BlockKeys);
    T* keys = nullptr;
    try {
      keys = allocate_keys(capacity);
    } catch (const std::bad_alloc&) {
      // The key is already erased and both blocks are still valid, so running out of memory merely
      // skips the merge.
      return;
    }
    std::memcpy(static_cast<void*>(keys), first.keys, first.size * kKeySize);
    std::memcpy(static_cast<void*>(keys + first.size), second.keys, second.size * kKeySize);
    free_keys(first.keys);
    free_keys(second.keys);
    first.keys = keys;
    first.size = size;
    first.capacity = capacity;
    close_slot(ix, low + 1);
  }
}
