// Fuzz target: byte-coded operations on a pool of ordered sets, with blocks of 8 keys (so that a
// few dozen keys split and merge blocks) and of the default size, each checked against
// std::set: insertion, erasure, lookups, iteration both ways, copies, swaps and failed
// allocations, after which an insertion or copy leaves its set as it was and an erasure still
// happens.
#include "oxstlset_i.h"

#include "alloc_control.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <set>
#include <vector>

namespace {

using oxfuzz::Bytes;

typedef std::uint32_t Key;
typedef std::set<Key> Model;

/// Keys inserted or erased by runs, per input, so that every input runs in milliseconds.
const std::size_t kRunBudget = 300000;
/// Sets up to this size are compared in full after every operation; larger ones now and then.
const std::size_t kFullCheckSize = 600;

/// The global operator new of this program (the test support's) fails on demand and counts
/// what is live.
using FailAt = oxtest::ScopedAllocationFailure;
using oxtest::live_allocations;

template <class Set>
OXFUZZ_UNTRACED void check_same(const Set& set, const Model& model) {
  OXFUZZ_CHECK(set.size() == model.size());
  OXFUZZ_CHECK(set.empty() == model.empty());
  OXFUZZ_CHECK((set.begin() == set.end()) == model.empty());
  typename Set::const_iterator it = set.begin();
  std::size_t seen = 0;
  for (const Key key : model) {
    OXFUZZ_CHECK(it != set.end());
    OXFUZZ_CHECK(*it == key);
    ++it;
    ++seen;
  }
  OXFUZZ_CHECK(it == set.end());
  for (auto back = model.rbegin(); back != model.rend(); ++back) {
    --it;
    OXFUZZ_CHECK(*it == *back);
  }
  OXFUZZ_CHECK(it == set.begin());
  OXFUZZ_CHECK(seen == set.size());
}

template <class Set>
void check_lookup(const Set& set, const Model& model, Key key) {
  const auto expected = model.lower_bound(key);
  const typename Set::const_iterator at = set.lower_bound(key);
  OXFUZZ_CHECK((at == set.end()) == (expected == model.end()));
  if (expected != model.end()) {
    OXFUZZ_CHECK(*at == *expected);
    // The iterator steps on to the next key and back.
    typename Set::const_iterator next = at;
    ++next;
    auto model_next = std::next(expected);
    OXFUZZ_CHECK((next == set.end()) == (model_next == model.end()));
    if (model_next != model.end()) {
      OXFUZZ_CHECK(*next == *model_next);
    }
    --next;
    OXFUZZ_CHECK(next == at);
  }
  OXFUZZ_CHECK(set.count(key) == model.count(key));
  OXFUZZ_CHECK((set.find(key) == set.end()) == (model.count(key) == 0));
  if (model.count(key) != 0) {
    OXFUZZ_CHECK(*set.find(key) == key);
  }
}

/// One set of the pool beside its model.
template <class Set>
struct Slot {
  Set set;
  Model model;
};

/// The pool: three sets of one type, so that copies and swaps go between sets of either size.
template <class Set>
class Pool {
public:
  explicit Pool(std::size_t& budget)
      : budget_(budget) {}

  OXFUZZ_UNTRACED void check(std::size_t s, bool always) {
    Slot<Set>& slot = slots_[s];
    if (always || slot.model.size() <= kFullCheckSize) {
      check_same(slot.set, slot.model);
    } else {
      OXFUZZ_CHECK(slot.set.size() == slot.model.size());
    }
  }

  void step(Bytes& in, std::uint8_t code) {
    const std::size_t s = code % 3;
    const std::size_t other = (code / 3) % 3;
    Slot<Set>& slot = slots_[s];
    switch ((code >> 4) % 11) {
    case 0: {
      oxfuzz::context().operation = "insert";
      const Key key = in.u16();
      const auto got = slot.set.insert(key);
      OXFUZZ_CHECK(got.second == slot.model.insert(key).second);
      OXFUZZ_CHECK(*got.first == key);
      break;
    }
    case 1: {
      oxfuzz::context().operation = "erase";
      const Key key = in.u16();
      OXFUZZ_CHECK(slot.set.erase(key) == slot.model.erase(key));
      break;
    }
    case 2: {
      oxfuzz::context().operation = "lookup";
      check_lookup(slot.set, slot.model, in.u16());
      break;
    }
    case 3:
    case 4: {
      // A run of keys, ascending or descending, inserted or erased: blocks fill, split, empty
      // and merge.
      const bool inserting = (code >> 4) % 11 == 3;
      oxfuzz::context().operation = inserting ? "insert run" : "erase run";
      const Key first = in.u16();
      const std::size_t length = std::size_t(in.byte()) * 8u + 1u;
      const std::size_t stride = in.byte() % 4u + 1u;
      const bool down = (in.byte() & 1u) != 0;
      if (length > budget_) {
        break;
      }
      budget_ -= length;
      run(slot, first, length, stride, down, inserting);
      break;
    }
    case 5: {
      oxfuzz::context().operation = "copy";
      if ((in.byte() & 1u) != 0) {
        slots_[other].set = slot.set;
        slots_[other].model = slot.model;
      } else {
        Set copy(slot.set);
        check_same(copy, slot.model);
      }
      check(other, true);
      break;
    }
    case 6:
      oxfuzz::context().operation = "swap";
      slot.set.swap(slots_[other].set);
      slot.model.swap(slots_[other].model);
      check(other, false);
      break;
    case 7: {
      oxfuzz::context().operation = "insert, an allocation failing";
      const Key key = in.u16();
      const std::size_t k = in.byte() % 4 + 1;
      const long live = live_allocations();
      bool threw = false;
      {
        const FailAt fail(k);
        try {
          slot.set.insert(key);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      }
      if (threw) {
        OXFUZZ_CHECK(live_allocations() == live);
        check(s, true);
      } else {
        slot.model.insert(key);
      }
      break;
    }
    case 8: {
      oxfuzz::context().operation = "erase, an allocation failing";
      const Key key = in.u16();
      const FailAt fail(in.byte() % 2 + 1);
      OXFUZZ_CHECK(slot.set.erase(key) == slot.model.erase(key));
      break;
    }
    case 9: {
      oxfuzz::context().operation = "copy, an allocation failing";
      const std::size_t k = in.byte() % 8 + 1;
      const long live = live_allocations();
      bool threw = false;
      if (&slots_[other] != &slot) {
        const FailAt fail(k);
        try {
          slots_[other].set = slot.set;
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      }
      if (threw) {
        OXFUZZ_CHECK(live_allocations() == live);
      } else {
        slots_[other].model = slot.model;
      }
      check(other, true);
      break;
    }
    default:
      oxfuzz::context().operation = "clear";
      slot.set.clear();
      slot.model.clear();
      break;
    }
    check(s, false);
  }

  OXFUZZ_UNTRACED void finish() {
    for (std::size_t s = 0; s < 3; ++s) {
      oxfuzz::context().operation = "final check";
      check(s, true);
    }
  }

private:
  OXFUZZ_UNTRACED void run(Slot<Set>& slot, Key first, std::size_t length, std::size_t stride,
                           bool down, bool inserting) {
    for (std::size_t i = 0; i < length; ++i) {
      const Key key = static_cast<Key>(down ? first + (length - i) * stride : first + i * stride);
      if (inserting) {
        OXFUZZ_CHECK(slot.set.insert(key).second == slot.model.insert(key).second);
      } else {
        OXFUZZ_CHECK(slot.set.erase(key) == slot.model.erase(key));
      }
    }
  }

  Slot<Set> slots_[3];
  std::size_t& budget_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  oxfuzz::context() = oxfuzz::Context();
  const long live = live_allocations();
  {
    std::size_t budget = kRunBudget;
    Pool<OxSTLSet<Key, OxSTL_less<Key>, 8>> small_blocks(budget);
    Pool<OxSTLSet<Key>> default_blocks(budget);
    while (!in.empty()) {
      ++oxfuzz::context().step;
      const std::uint8_t code = in.byte();
      if ((code & 0x08) != 0) {
        default_blocks.step(in, code);
      } else {
        small_blocks.step(in, code);
      }
      oxfuzz::trace();
    }
    small_blocks.finish();
    default_blocks.finish();
  }
  oxfuzz::context().operation = "end";
  OXFUZZ_CHECK(live_allocations() == live);
  return 0;
}
