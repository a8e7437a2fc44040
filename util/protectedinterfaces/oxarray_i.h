// Growable array: its allocator, the class and the inline element access.
#pragma once

#include "oxbase.h"

#include <cstddef>
#include <limits>
#include <new>

namespace oxarray_detail {

/// Whether count elements of element_size bytes make a byte count that fits in std::size_t, so
/// that no wrapped size ever reaches operator new.
inline bool byte_count_fits(unsigned int count, std::size_t element_size) {
  return element_size == 0 || count <= std::numeric_limits<std::size_t>::max() / element_size;
}

} // namespace oxarray_detail

/// Stateless allocator of OxArray: takes raw storage from the global operator new, gives it
/// back to the global operator delete, and constructs and destroys single elements in place.
/// It owns nothing; the array owns the storage it obtains.
template <class T>
class OxAllocator {
public:
  /// Uninitialised storage for count elements; whatever operator new throws when there is no
  /// memory, and std::bad_array_new_length (a std::bad_alloc) when the byte count does not fit,
  /// as for an array new expression. OxArray checks the byte count before it asks.
  T* allocate(unsigned int count) const {
    // T is often a pointer type: the size of the pointer is meant.
    const std::size_t element_size = sizeof(T); // NOLINT(bugprone-sizeof-expression)
    if (!oxarray_detail::byte_count_fits(count, element_size)) {
      throw std::bad_array_new_length();
    }
    const std::size_t bytes = element_size * count;
    return static_cast<T*>(::operator new(bytes));
  }
  /// Gives back storage from allocate; the elements in it must have been destroyed.
  void deallocate(T* storage) const { ::operator delete(static_cast<void*>(storage)); }

  /// Copy-constructs value into the unconstructed slot.
  void construct(T* slot, const T& value) const { ::new (static_cast<void*>(slot)) T(value); }
  /// Runs the element's destructor; the slot is left unconstructed.
  void destroy(T* slot) const { slot->~T(); }
};

/// Growable array: one contiguous buffer of capacity() slots, of which the first size() are
/// in use; every other slot holds T(). It owns the buffer and the elements in it; for pointer
/// elements it owns the pointer values only and never destroys what they point to.
/// Growth doubles the capacity below 64000 requested elements and steps by 4096 from there.
template <class T, class A = OxAllocator<T>>
class OxArray {
public:
  OxArray()
      : allocator_()
      , data_(nullptr)
      , capacity_(0)
      , size_(0) {}
  /// Starts empty and assigns from the source; being inside the constructor, the assignment
  /// reaches this template's own resize, never an override.
  OxArray(const OxArray& source)
      : OxArray() {
    *this = source;
  }
  /// Element-wise copy through resize (a virtual call) with preserve false; the capacity
  /// never shrinks. Assigning the array to itself changes nothing.
  OxArray& operator=(const OxArray& source);
  /// Destroys every slot and releases the buffer; pointees of pointer elements are left alone.
  virtual ~OxArray();

  /// Sets the size. Beyond the capacity the buffer grows by the growth policy through
  /// reallocate (a virtual call) and preserve says whether the elements in use survive;
  /// below the size the leaving slots are reset to T(). Never reduces the capacity.
  /// A request whose grown capacity exceeds 32 bits is reported and changes nothing, and so is
  /// one that the reallocation refuses (the size changes only once the capacity holds it).
  virtual void resize(unsigned int new_size, bool preserve);
  /// Replaces the buffer by a new one of the given capacity, also when it equals the old one;
  /// with preserve the elements in use are copied, otherwise every slot reads T() afterwards.
  /// A capacity below the size, or one whose byte count does not fit in std::size_t, is
  /// reported and changes nothing. The new buffer is filled
  /// before anything changes: when obtaining or filling it throws, the array stays as it
  /// was and the exception reaches the caller.
  virtual void reallocate(unsigned int new_capacity, bool preserve);

  unsigned int size() const { return size_; }
  unsigned int capacity() const { return capacity_; }
  /// The buffer; null when the array has none.
  const T* data() const { return data_; }

  /// Exchanges buffers, capacities and sizes with the other array; never throws. Lets a caller
  /// build a result aside and commit it without a chance of failure.
  void swap(OxArray& other) noexcept {
    T* const data = data_;
    const unsigned int capacity = capacity_;
    const unsigned int size = size_;
    data_ = other.data_;
    capacity_ = other.capacity_;
    size_ = other.size_;
    other.data_ = data;
    other.capacity_ = capacity;
    other.size_ = size;
  }

  /// The element at index. An index at or beyond the size is reported and yields a shared,
  /// read-only T() instead of any slot, so no access leaves the buffer.
  const T& operator[](unsigned int index) const {
    if (index >= size_) {
      // check array.index_read: an index at or beyond the size; a shared T() answers
      kvt_report("util/protectedinterfaces/oxarray_i.h", __LINE__);
      return read_sink();
    }
    return data_[index];
  }
  /// The element at index. An index at or beyond the size is reported and yields a shared
  /// sink reset to T(): writes through it reach no slot, and the unused slots keep T().
  T& operator[](unsigned int index) {
    if (index >= size_) {
      // check array.index_write: an index at or beyond the size; a sink reset to T() answers
      kvt_report("util/protectedinterfaces/oxarray_i.h", __LINE__);
      return write_sink();
    }
    return data_[index];
  }

private:
  static constexpr unsigned int STEP_THRESHOLD_ = 64000; // requested sizes from here grow by steps
  static constexpr unsigned int STEP_ = 4096;            // elements per step; a power of two

  /// Gives `grown` the capacity that the growth policy gives for a requested size above the
  /// capacity; false when that capacity does not fit in 32 bits.
  bool grown_capacity(unsigned int new_size, unsigned int& grown) const;
  /// Resets slots first to last - 1 to copies of empty. A copy that threw would leave a
  /// destroyed slot behind, so a throwing copy of T() ends the program instead.
  void reset_slots(unsigned int first, unsigned int last, const T& empty) noexcept;
  /// Destroys the first count slots of buffer, then releases it.
  void release(T* buffer, unsigned int count) noexcept;

  /// Answers of out-of-range accesses. Function-local statics, made (behind the compiler's
  /// first-use guard) at the first faulty access only: the array has no field to spare and the
  /// library runs nothing at load time. Shared by all arrays of the type; only accesses that
  /// were reported as faults touch them.
  static const T& read_sink() {
    static const T sink = T();
    return sink;
  }
  static T& write_sink() {
    static T sink = T();
    sink = T();
    return sink;
  }

  A allocator_;           // stateless
  T* data_;               // owned: capacity_ constructed slots; null when capacity_ is 0
  unsigned int capacity_; // slots in data_
  unsigned int size_;     // slots in use, from the start of data_; never above capacity_
};

#include "oxarray_t.h"
