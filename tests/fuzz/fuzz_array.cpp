// Fuzz target: byte-coded operations on a pool of growable arrays of pointers and of strings,
// each checked against a plain model of size, capacity, buffer identity, slot contents and the
// reports that reach the assertion hook.
#include "oxarray_i.h"

#include "oxbase.h"
#include "oxgc.h"

#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using oxfuzz::Bytes;
using oxfuzz::ReportLog;

const char* const kInlinePart = "util/protectedinterfaces/oxarray_i.h";
const char* const kOutOfLinePart = "util/protectedinterfaces/oxarray_t.h";

const unsigned int kPool = 3;                 // arrays per element type
const unsigned int kLargest = 200000;         // ordinary requests stay below this
const unsigned int kHugeRequests = 6;         // requests that must be refused, per input
const std::uint64_t kLargeWork = 250000;      // elements made or copied in large steps, per input
const unsigned int kFullCheckCapacity = 1024; // larger buffers are checked in part

/// The capacity that growing from `capacity` to a size n above it gives: below 64000 requested
/// elements the capacity doubles from its current value (0 becomes 1) until it holds n; from
/// 64000 on it grows by the smallest positive multiple of 4096 that makes it hold n. False when
/// that capacity does not fit in 32 bits.
bool grown_capacity(unsigned int capacity, unsigned int n, unsigned int& result) {
  if (n >= 64000) {
    const std::uint64_t missing = std::uint64_t(n) - capacity;
    const std::uint64_t steps = (missing + 4095) / 4096;
    const std::uint64_t grown = capacity + steps * 4096;
    if (grown > std::numeric_limits<unsigned int>::max()) {
      return false;
    }
    result = static_cast<unsigned int>(grown);
    return true;
  }
  std::uint64_t c = capacity;
  while (c < n) {
    c = c == 0 ? 1 : 2 * c;
  }
  result = static_cast<unsigned int>(c);
  return true;
}

/// What one input may still do: refused requests, and elements made or copied by steps on
/// large arrays, so that every input runs in a few milliseconds.
class Budget {
public:
  bool take_huge() {
    if (huge_ == 0) {
      return false;
    }
    --huge_;
    return true;
  }
  /// Small steps are free; a large one is allowed while the budget lasts. A string costs
  /// several pointers.
  template <class T>
  bool take(std::uint64_t elements) {
    elements *= std::is_class<T>::value ? 3 : 1;
    if (elements < 4096) {
      return true;
    }
    if (elements > large_) {
      return false;
    }
    large_ -= elements;
    return true;
  }

private:
  unsigned int huge_ = kHugeRequests;
  std::uint64_t large_ = kLargeWork;
};

/// Element values of each type, and how the model holds them: the pointer itself, never
/// dereferenced, or the text of a string.
template <class T>
struct Element;

template <>
struct Element<OxGcRGBAColor*> {
  typedef OxGcRGBAColor* Value;
  static Value empty() { return nullptr; }
  static Value pick(std::uint8_t b) {
    static OxGcRGBAColor pointees[7];
    return b % 8 == 7 ? nullptr : &pointees[b % 8];
  }
  static OxGcRGBAColor* make(Value v) { return v; }
  static bool holds(OxGcRGBAColor* const& element, Value v) { return element == v; }
};

template <>
struct Element<OxString> {
  typedef const char* Value;
  static Value empty() { return ""; }
  static Value pick(std::uint8_t b) {
    static const char* const texts[] = {
        "", "a", "bc", "x", "a text long enough to live outside the string object itself"};
    return texts[b % 5];
  }
  static OxString make(Value v) { return OxString(v); }
  static bool holds(const OxString& element, Value v) {
    return std::strcmp(element.c_str(), v) == 0;
  }
};

/// One element type's pool of arrays with a model for each.
template <class T>
class Lane {
public:
  typedef OxArray<T, OxAllocator<T>> Array;
  typedef Element<T> E;
  typedef typename E::Value Value;

  /// What an array should read as: slots.size() is the capacity; every slot from size on holds
  /// the empty value.
  struct Model {
    std::vector<Value> slots;
    unsigned int size = 0;
  };

  explicit Lane(ReportLog& log)
      : log_(log) {
    for (auto& a : arrays_) {
      a.reset(new Array());
    }
  }

  void step(Bytes& in, Budget& budget) {
    const std::uint8_t code = in.byte();
    const unsigned int target = in.byte() % kPool;
    Array& a = *arrays_[target];
    Model& m = models_[target];
    const T* const before = a.data();
    bool new_buffer = false;
    switch ((code & 0x0f) % 9) { // bit 0x10: the preserve flag
    case 0: {
      oxfuzz::context().operation = "resize";
      const unsigned int n = size_request(in, m, budget);
      const bool preserve = (code & 0x10) != 0;
      new_buffer = model_resize(m, n, preserve);
      a.resize(n, preserve);
      break;
    }
    case 1: {
      oxfuzz::context().operation = "reallocate";
      const unsigned int c = capacity_request(in, m, budget);
      const bool preserve = (code & 0x10) != 0;
      if (c >= m.size && !budget.take<T>(c)) {
        break;
      }
      new_buffer = model_reallocate(m, c, preserve);
      a.reallocate(c, preserve);
      break;
    }
    case 2: {
      oxfuzz::context().operation = "assign";
      const unsigned int source = in.byte() % kPool;
      if (!budget.take<T>(models_[source].size)) {
        break;
      }
      const Model from = models_[source];
      new_buffer = model_assign(m, from, source == target);
      a = *arrays_[source];
      check(source);
      break;
    }
    case 3: {
      oxfuzz::context().operation = "copy construction";
      const unsigned int source = in.byte() % kPool;
      if (!budget.take<T>(models_[source].size)) {
        break;
      }
      Model copy;
      model_assign(copy, models_[source], false);
      std::unique_ptr<Array> made(new Array(*arrays_[source]));
      check(source);
      arrays_[target] = std::move(made);
      models_[target] = std::move(copy);
      check(target);
      log_.check();
      oxfuzz::trace(models_[target].size, capacity(models_[target]));
      return;
    }
    case 4: {
      oxfuzz::context().operation = "element write";
      if (m.size != 0) {
        const unsigned int i = index_within(in, m.size);
        const Value v = E::pick(in.byte());
        m.slots[i] = v;
        a[i] = E::make(v);
      }
      break;
    }
    case 5: {
      oxfuzz::context().operation = "element read";
      if (m.size != 0) {
        const unsigned int i = index_within(in, m.size);
        const Array& constant = a;
        OXFUZZ_CHECK(E::holds(constant[i], m.slots[i]));
        OXFUZZ_CHECK(E::holds(a[i], m.slots[i]));
        OXFUZZ_CHECK(&constant[i] == a.data() + i);
      }
      break;
    }
    case 6: {
      oxfuzz::context().operation = "self-assignment";
      Array& same = *arrays_[target];
      a = same;
      break;
    }
    case 7: {
      oxfuzz::context().operation = "refused request";
      // A size whose grown capacity would pass 4294967295; one that still fits would make a
      // buffer of many gigabytes, so such a draw is skipped.
      const unsigned int n = std::numeric_limits<unsigned int>::max() - (in.u16() & 0x1fff);
      unsigned int ignored = 0;
      if (grown_capacity(capacity(m), n, ignored) || !budget.take_huge()) {
        break;
      }
      // Reported once by the out-of-line part; the array stays as it was (checked below).
      a.resize(n, (code & 0x10) != 0);
      log_.expect(kOutOfLinePart);
      break;
    }
    case 8: {
      oxfuzz::context().operation = "access beyond the size";
      // Reported, and neither form reaches a slot: the contents check below sees no change.
      const std::uint8_t b = in.byte();
      const unsigned int i = b % 4 == 3 ? std::numeric_limits<unsigned int>::max() : m.size + b % 4;
      const Array& constant = a;
      static_cast<void>(constant[i]);
      log_.expect(kInlinePart);
      a[i] = E::make(E::pick(in.byte()));
      log_.expect(kInlinePart);
      break;
    }
    }
    if (m.slots.size() == 0) {
      OXFUZZ_CHECK(a.data() == nullptr);
    } else if (!new_buffer) {
      OXFUZZ_CHECK(a.data() == before);
    } else if (before != nullptr) {
      // The new buffer is made while the old one still exists.
      OXFUZZ_CHECK(a.data() != before);
    }
    check(target);
    log_.check();
    oxfuzz::trace(m.size, capacity(m));
  }

  /// Every array agrees with its model in size, capacity and slots: every slot of a small
  /// buffer, and of a large one its edges and every 16th slot.
  void check_all() {
    for (unsigned int i = 0; i < kPool; ++i) {
      check(i, 16);
    }
  }

private:
  static unsigned int capacity(const Model& m) { return static_cast<unsigned int>(m.slots.size()); }

  /// Requested sizes: mostly small, then around the current size and capacity, around the step
  /// threshold and its first steps, and now and then a large one.
  static unsigned int size_request(Bytes& in, const Model& m, Budget& budget) {
    const std::uint8_t kind = in.byte();
    const std::uint8_t b = in.byte();
    std::uint64_t n = 0;
    switch (kind % 12) {
    default:
      n = b % 48;
      break;
    case 3:
      n = m.size + b % 12 >= 4 ? m.size + b % 12 - 4 : 0;
      break;
    case 4:
      n = capacity(m) + b % 12 >= 4 ? capacity(m) + b % 12 - 4 : 0;
      break;
    case 5: {
      static const unsigned int anchors[] = {63999, 64000, 64001, 65535, 65536,
                                             65537, 69631, 69632, 69633, 73728};
      n = anchors[b % 10];
      break;
    }
    case 6:
      // One below, at or one above the capacity plus zero to two steps.
      n = std::uint64_t(capacity(m)) + (b % 3) * 4096 + (b / 3) % 3;
      n = n > 0 ? n - 1 : 0;
      break;
    case 7:
      n = 64000 + (std::uint64_t(b) << 8 | in.byte()) * 2;
      break;
    }
    n = n < kLargest ? n : kLargest;
    if (n > capacity(m) && !budget.take<T>(n)) {
      n = b % 48; // a large buffer beyond the input's budget: ask for a small size instead
    }
    return static_cast<unsigned int>(n);
  }

  /// Capacities for reallocate: below the size (refused), at the size, a little above it, the
  /// current capacity, nothing, or any size request.
  static unsigned int capacity_request(Bytes& in, const Model& m, Budget& budget) {
    const std::uint8_t kind = in.byte();
    switch (kind % 6) {
    case 0:
      return m.size > 0 ? m.size - 1 - (in.byte() % m.size) % 4 : 0;
    case 1:
      return m.size;
    case 2:
      return m.size + in.byte() % 8;
    case 3:
      return capacity(m);
    case 4:
      return 0;
    default:
      return size_request(in, m, budget);
    }
  }

  static unsigned int index_within(Bytes& in, unsigned int size) {
    return size <= 256 ? in.byte() % size : in.u16() % size;
  }

  /// Answers whether the array is to get a new buffer.
  OXFUZZ_UNTRACED bool model_resize(Model& m, unsigned int n, bool preserve) {
    if (n > capacity(m)) {
      unsigned int c = 0;
      OXFUZZ_CHECK(grown_capacity(capacity(m), n, c)); // ordinary requests always fit
      model_reallocate(m, c, preserve);
      m.size = n;
      return true;
    }
    for (unsigned int i = n; i < m.size; ++i) {
      m.slots[i] = E::empty();
    }
    m.size = n;
    return false;
  }

  OXFUZZ_UNTRACED bool model_reallocate(Model& m, unsigned int c, bool preserve) {
    if (c < m.size) {
      log_.expect(kOutOfLinePart);
      return false;
    }
    // The slots are built aside in storage kept from earlier buffers.
    spare_.assign(c, E::empty());
    if (preserve) {
      for (unsigned int i = 0; i < m.size; ++i) {
        spare_[i] = m.slots[i];
      }
    }
    m.slots.swap(spare_);
    return true;
  }

  OXFUZZ_UNTRACED bool model_assign(Model& m, const Model& from, bool same) {
    if (same) {
      return false;
    }
    const bool new_buffer = model_resize(m, from.size, false);
    for (unsigned int i = 0; i < m.size; ++i) {
      m.slots[i] = from.slots[i];
    }
    return new_buffer;
  }

  /// Compares size, capacity and slots. A buffer of up to kFullCheckCapacity slots is compared
  /// whole; a larger one at its start, around its size and at its end, and elsewhere at every
  /// stride-th slot (nowhere else for 0).
  OXFUZZ_UNTRACED void check(unsigned int which, unsigned int stride = 0) {
    const Array& a = *arrays_[which];
    const Model& m = models_[which];
    OXFUZZ_CHECK(a.size() == m.size);
    OXFUZZ_CHECK(a.capacity() == capacity(m));
    OXFUZZ_CHECK((a.data() == nullptr) == (capacity(m) == 0));
    const unsigned int cap = capacity(m);
    if (cap <= kFullCheckCapacity) {
      for (unsigned int i = 0; i < cap; ++i) {
        compare(a, m, i);
      }
      return;
    }
    const unsigned int window = 64;
    for (unsigned int i = 0; i < window; ++i) {
      compare(a, m, i);
    }
    for (unsigned int i = m.size > window ? m.size - window : 0; i < m.size + window && i < cap;
         ++i) {
      compare(a, m, i);
    }
    for (unsigned int i = cap - window; i < cap; ++i) {
      compare(a, m, i);
    }
    for (unsigned int i = 0; stride != 0 && i < cap; i += stride) {
      compare(a, m, i);
    }
  }

  OXFUZZ_UNTRACED static void compare(const Array& a, const Model& m, unsigned int i) {
    OXFUZZ_CHECK(E::holds(a.data()[i], m.slots[i]));
  }

  ReportLog& log_;
  std::unique_ptr<Array> arrays_[kPool];
  Model models_[kPool];
  std::vector<Value> spare_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReportLog log;
  Lane<OxGcRGBAColor*> pointers(log);
  Lane<OxString> strings(log);
  Bytes in(data, size);
  Budget budget;
  oxfuzz::context().step = 0;
  while (!in.empty()) {
    ++oxfuzz::context().step;
    if (in.byte() % 2 == 0) {
      pointers.step(in, budget);
    } else {
      strings.step(in, budget);
    }
  }
  oxfuzz::context().operation = "final check";
  pointers.check_all();
  strings.check_all();
  log.check();
  return 0;
}
