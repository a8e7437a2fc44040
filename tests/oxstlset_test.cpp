// Ordered set: order, uniqueness, erasure, copies and failed growth.
#include "oxstlset.h"

#include "alloc_control.h"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <vector>

namespace {

typedef OxSTLSet<int, OxSTL_less<int>> IntSet;

std::vector<int> keys(const IntSet& s) {
  return std::vector<int>(s.begin(), s.end());
}

TEST(OxSTLSet, AgreesWithAnOrderedSetOverMixedInsertionsAndErasures) {
  IntSet set;
  std::set<int> model;
  unsigned int x = 12345;
  for (int step = 0; step < 5000; ++step) {
    x = x * 1103515245u + 12345u;
    const int key = static_cast<int>((x >> 8) % 200u);
    if ((x >> 4) % 3u == 0) {
      EXPECT_EQ(set.erase(key), model.erase(key));
    } else {
      const bool inserted = set.insert(key).second;
      EXPECT_EQ(inserted, model.insert(key).second);
      EXPECT_EQ(*set.find(key), key);
    }
    ASSERT_EQ(set.size(), model.size());
  }
  EXPECT_EQ(keys(set), std::vector<int>(model.begin(), model.end()));
  for (int key = -1; key <= 200; ++key) {
    EXPECT_EQ(set.count(key), model.count(key)) << key;
    EXPECT_EQ(set.find(key) == set.end(), model.find(key) == model.end()) << key;
  }
}

TEST(OxSTLSet, CopiesAreIndependent) {
  IntSet a;
  for (int k : {5, 1, 3}) {
    a.insert(k);
  }
  IntSet b(a);
  b.insert(2);
  a.erase(5);
  EXPECT_EQ(keys(a), (std::vector<int>{1, 3}));
  EXPECT_EQ(keys(b), (std::vector<int>{1, 2, 3, 5}));
  a = b;
  b.clear();
  EXPECT_EQ(keys(a), (std::vector<int>{1, 2, 3, 5}));
  EXPECT_TRUE(b.empty());
  IntSet& alias = a;
  a = alias;
  EXPECT_EQ(keys(a), (std::vector<int>{1, 2, 3, 5}));
}

TEST(OxSTLSet, FailedGrowthLeavesTheSetAsItWas) {
  IntSet set;
  for (int k : {10, 20, 30, 40}) { // capacity 4, full
    set.insert(k);
  }
  const int* const buffer = set.begin();
  const long live = oxtest::live_allocations();
  {
    oxtest::ScopedAllocationFailure fail(1);
    EXPECT_THROW(set.insert(25), std::bad_alloc);
  }
  EXPECT_EQ(oxtest::live_allocations(), live);
  EXPECT_EQ(set.begin(), buffer);
  EXPECT_EQ(keys(set), (std::vector<int>{10, 20, 30, 40}));
  set.insert(25);
  EXPECT_EQ(keys(set), (std::vector<int>{10, 20, 25, 30, 40}));
}

TEST(OxSTLSet, AnEmptySetHoldsNoStorage) {
  const long live = oxtest::live_allocations();
  IntSet set;
  EXPECT_EQ(set.begin(), set.end());
  EXPECT_EQ(oxtest::live_allocations(), live);
  set.insert(1);
  set.clear();
  EXPECT_EQ(oxtest::live_allocations(), live);
}

} // namespace
