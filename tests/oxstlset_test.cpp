// Ordered set: order, uniqueness, erasure, copies, the change from one buffer to blocks and
// back, and failed allocations.
#include "oxstlset_i.h"

#include "alloc_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <set>
#include <vector>

namespace {

typedef OxSTLSet<int, OxSTL_less<int>> IntSet;
/// Blocks of 8 keys: a few dozen keys take the set through splits, merges and the change
/// between one buffer and blocks.
typedef OxSTLSet<int, OxSTL_less<int>, 8> SmallBlockSet;

template <class Set>
std::vector<int> keys(const Set& s) {
  return std::vector<int>(s.begin(), s.end());
}

template <class Set>
std::vector<int> keys_backwards(const Set& s) {
  std::vector<int> out;
  // Starts at end() and steps back before reading, so it also tests that end() can be decremented
  // and that steps cross block borders. An empty set never enters the loop.
  for (typename Set::const_iterator it = s.end(); it != s.begin();) {
    out.push_back(*--it);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

/// Checks every query of the set against the model, for keys around the model's range.
template <class Set>
void expect_agrees(const Set& set, const std::set<int>& model, int lo, int hi) {
  const std::vector<int> expected(model.begin(), model.end());
  // A failed ASSERT returns from this helper only; the calling test goes on with its next
  // statement.
  ASSERT_EQ(set.size(), model.size());
  ASSERT_EQ(set.empty(), model.empty());
  ASSERT_EQ(keys(set), expected);
  ASSERT_EQ(keys_backwards(set), expected);
  // Callers pass a lo below the smallest key and a hi above the largest, so lower_bound is also
  // tried before the first key and past the last, where it must give end().
  for (int key = lo; key <= hi; ++key) {
    const auto model_at = model.lower_bound(key);
    const auto at = set.lower_bound(key);
    ASSERT_EQ(at == set.end(), model_at == model.end()) << key;
    if (at != set.end()) {
      ASSERT_EQ(*at, *model_at) << key;
      // Comparing the key alone would miss an iterator whose position in the sequence is wrong;
      // the distance from begin() checks that too.
      ASSERT_EQ(std::distance(set.begin(), at), std::distance(model.begin(), model_at)) << key;
    }
    ASSERT_EQ(set.count(key), model.count(key)) << key;
    ASSERT_EQ(set.find(key) == set.end(), model.count(key) == 0) << key;
  }
}

/// Keys in ascending, descending or shuffled order.
std::vector<int> ordered(int n, int order) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    // Only even keys are produced, 0 to 2(n - 1), so every odd key is a gap that lookups can miss
    // and tests can insert.
    out.push_back(2 * i);
  }
  if (order == 1) {
    std::reverse(out.begin(), out.end());
  } else if (order == 2) {
    // The fixed seed makes the shuffle the same in each run. Each pass swaps the last open place
    // with one at or before it; the shift drops the low bits of the generator, which repeat after
    // short periods.
    unsigned int x = 777;
    for (std::size_t i = out.size(); i > 1; --i) {
      x = x * 1103515245u + 12345u;
      std::swap(out[i - 1], out[(x >> 8) % i]);
    }
  }
  return out;
}

TEST(OxSTLSet, AgreesWithAnOrderedSetOverMixedInsertionsAndErasures) {
  IntSet set;
  SmallBlockSet blocks;
  std::set<int> model;
  unsigned int x = 12345;
  for (int step = 0; step < 20000; ++step) {
    x = x * 1103515245u + 12345u;
    // Phases that grow and shrink the set, so that it changes form both ways several times.
    const bool growing = (step / 2500) % 2 == 0;
    const int key = static_cast<int>((x >> 8) % 1500u);
    if ((x >> 4) % 3u == (growing ? 0u : 1u) || (!growing && (x >> 6) % 2u == 0)) {
      const std::size_t erased = model.erase(key);
      ASSERT_EQ(set.erase(key), erased);
      ASSERT_EQ(blocks.erase(key), erased);
    } else {
      const bool inserted = model.insert(key).second;
      const auto in_set = set.insert(key);
      const auto in_blocks = blocks.insert(key);
      ASSERT_EQ(in_set.second, inserted);
      ASSERT_EQ(in_blocks.second, inserted);
      ASSERT_EQ(*in_set.first, key);
      ASSERT_EQ(*in_blocks.first, key);
    }
    ASSERT_EQ(set.size(), model.size());
    ASSERT_EQ(blocks.size(), model.size());
    // The full comparison looks up 1502 keys in each set, so it runs only every 500 steps; the
    // sizes are compared on each step.
    if (step % 500 == 0) {
      expect_agrees(set, model, -1, 1500);
      expect_agrees(blocks, model, -1, 1500);
    }
  }
  expect_agrees(set, model, -1, 1500);
  expect_agrees(blocks, model, -1, 1500);
}

TEST(OxSTLSet, FillsAndEmptiesInEveryOrder) {
  const char* const names[] = {"ascending", "descending", "shuffled"};
  for (int order = 0; order < 3; ++order) {
    for (int erase_order = 0; erase_order < 3; ++erase_order) {
      SCOPED_TRACE(std::string("insert ") + names[order] + ", erase " + names[erase_order]);
      SmallBlockSet set;
      std::set<int> model;
      for (int key : ordered(300, order)) {
        set.insert(key);
        model.insert(key);
      }
      expect_agrees(set, model, -1, 600);
      // 300 / 8 is 37 in integer division, so 37 full blocks hold 296 keys and one more holds the
      // last 4. Splitting each full block in half would leave about twice as many. A shuffled fill
      // has no such fixed count.
      if (order != 2) {
        // Ascending and descending fills leave full blocks behind them.
        EXPECT_EQ(set.block_count(), 300u / 8 + 1);
      }
      for (int key : ordered(300, erase_order)) {
        ASSERT_EQ(set.erase(key), 1u);
        model.erase(key);
        // Checks at 296, 259 and so on down to 37, and once more at 0, when the set is empty.
        if (model.size() % 37 == 0) {
          expect_agrees(set, model, -1, 600);
        }
      }
      EXPECT_TRUE(set.empty());
      EXPECT_EQ(set.begin(), set.end());
      EXPECT_EQ(set.block_count(), 0u);
    }
  }
}

TEST(OxSTLSet, ALargeSetThatShrinksBecomesOneBufferAgain) {
  IntSet set;
  for (int key : ordered(5000, 2)) {
    set.insert(key);
  }
  EXPECT_GT(set.block_count(), 5u);
  // Erases the 4980 keys from 0 to 9958 and leaves the 20 from 9960 to 9998, whose first and last
  // lie 19 places apart in one buffer.
  for (int key = 0; key < 2 * 5000 - 40; key += 2) {
    set.erase(key);
  }
  EXPECT_EQ(set.block_count(), 1u);
  // One buffer: the keys lie next to each other.
  EXPECT_EQ(&*std::prev(set.end()) - &*set.begin(), 19);
  EXPECT_EQ(set.size(), 20u);
}

TEST(OxSTLSet, CopiesAndSwapsAreIndependent) {
  // With blocks of 8 keys, 3 keys stay in one buffer and 200 need several blocks, so both forms
  // are copied and swapped.
  for (int n : {3, 200}) {
    SCOPED_TRACE(n);
    SmallBlockSet a;
    std::set<int> model_a;
    for (int key : ordered(n, 2)) {
      a.insert(key);
      model_a.insert(key);
    }
    SmallBlockSet b(a);
    std::set<int> model_b = model_a;
    b.insert(1);
    model_b.insert(1);
    a.erase(0);
    model_a.erase(0);
    expect_agrees(a, model_a, -1, 2 * n);
    expect_agrees(b, model_b, -1, 2 * n);
    a = b;
    // Clearing the source right after the assignment shows that a has keys of its own and does not
    // share b's storage.
    b.clear();
    expect_agrees(a, model_b, -1, 2 * n);
    EXPECT_TRUE(b.empty());
    SmallBlockSet& alias = a;
    // Self-assignment must keep the keys, so the set cannot drop its own storage before it has
    // copied from the other side.
    a = alias;
    expect_agrees(a, model_b, -1, 2 * n);
    SmallBlockSet c;
    c.insert(-5);
    // For n = 200 the swap exchanges a one-key set with one in blocks, so the form has to travel
    // with the keys.
    c.swap(a);
    expect_agrees(c, model_b, -1, 2 * n);
    EXPECT_EQ(keys(a), std::vector<int>{-5});
  }
}

TEST(OxSTLSet, FailedGrowthLeavesTheSetAsItWas) {
  IntSet set;
  for (int k : {10, 20, 30, 40}) { // capacity 4, full
    set.insert(k);
  }
  // The address of the first key stands for the buffer: if it is unchanged after the failure, the
  // set still uses its old storage.
  const int* const buffer = &*set.begin();
  const long live = oxtest::live_allocations();
  {
    oxtest::ScopedAllocationFailure fail(1);
    // 25 belongs in the middle, so keys have to move to make room. The larger buffer must be
    // obtained before any of them moves, or the failure would leave the set half changed.
    EXPECT_THROW(set.insert(25), std::bad_alloc);
  }
  EXPECT_EQ(oxtest::live_allocations(), live);
  EXPECT_EQ(&*set.begin(), buffer);
  EXPECT_EQ(keys(set), (std::vector<int>{10, 20, 30, 40}));
  set.insert(25);
  EXPECT_EQ(keys(set), (std::vector<int>{10, 20, 25, 30, 40}));
}

/// Every insertion and erasure of a fill and an emptying, each run once for each allocation
/// it makes with that allocation failing: a failed insertion leaves the set as it was and
/// leaks nothing; an erasure never fails, even when the merge it attempts cannot get storage.
TEST(OxSTLSet, FailedAllocationsInSplitsAndMergesLeaveAValidSet) {
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE(order);
    SmallBlockSet set;
    std::set<int> model;
    const std::vector<int> fill = ordered(120, order);
    const std::vector<int> empty = ordered(120, (order + 1) % 3);
    std::vector<std::pair<bool, int>> steps;
    for (int key : fill) {
      steps.emplace_back(true, key);
    }
    for (int key : empty) {
      steps.emplace_back(false, key);
    }
    std::size_t failed = 0;
    for (const auto& step : steps) {
      // If an insertion allocates twice, k = 1 and k = 2 make it throw, and k = 3 does not fire
      // and ends the loop. An erasure whose merge allocates once completes at k = 1 and ends at k
      // = 2.
      for (std::size_t k = 1;; ++k) {
        const long live = oxtest::live_allocations();
        // Each attempt works on a copy made before the failure is armed, so the copy's own
        // allocations are not counted and set stays untouched until the step is really applied.
        SmallBlockSet trial(set);
        const long trial_live = oxtest::live_allocations();
        bool threw = false;
        bool fired = false;
        {
          oxtest::ScopedAllocationFailure fail(k);
          try {
            if (step.first) {
              trial.insert(step.second);
            } else {
              EXPECT_EQ(trial.erase(step.second), 1u);
            }
          } catch (const std::bad_alloc&) {
            threw = true;
          }
          fired = oxtest::allocation_failure_fired();
        }
        if (threw) {
          ++failed;
          ASSERT_TRUE(step.first) << "an erasure threw";
          ASSERT_EQ(oxtest::live_allocations(), trial_live) << "a failed insertion leaked";
          expect_agrees(trial, model, -1, 240);
          continue;
        }
        std::set<int> expected = model;
        if (step.first) {
          expected.insert(step.second);
        } else {
          expected.erase(step.second);
        }
        expect_agrees(trial, expected, -1, 240);
        if (!fired) {
          break;
        }
        // The failure fell on a merge that was left out: the set stays correct.
        trial.clear();
        ASSERT_GE(oxtest::live_allocations(), live - 1);
      }
      if (step.first) {
        set.insert(step.second);
        model.insert(step.second);
      } else {
        set.erase(step.second);
        model.erase(step.second);
      }
    }
    // Guards against an empty pass: if the failures never fired, all checks above would hold
    // without testing anything.
    EXPECT_GT(failed, 100u);
  }
}

TEST(OxSTLSet, AnEmptySetHoldsNoStorageAndTakesSixteenBytes) {
  // Two words make 16 bytes only where a pointer takes 8, so this does not compile for 32-bit
  // targets.
  static_assert(sizeof(OxSTLSet<void*>) == 16, "a set takes two words");
  const long live = oxtest::live_allocations();
  IntSet set;
  EXPECT_EQ(set.begin(), set.end());
  EXPECT_EQ(set.find(3), set.end());
  EXPECT_EQ(set.erase(3), 0u);
  EXPECT_EQ(oxtest::live_allocations(), live);
  set.insert(1);
  // clear() gives the storage back instead of keeping it for reuse; the count returns to that of a
  // set never filled, here from one key and below from 3000.
  set.clear();
  EXPECT_EQ(oxtest::live_allocations(), live);
  for (int key : ordered(3000, 2)) {
    set.insert(key);
  }
  set.clear();
  EXPECT_EQ(oxtest::live_allocations(), live);
}

} // namespace
