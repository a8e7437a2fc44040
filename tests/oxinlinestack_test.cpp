// Inline-storage stack: entries past the inline ones, an argument taken from the stack itself
// while it grows, and a failed growth.
#include "oxinlinestack.h"

#include "alloc_control.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

namespace {

struct Entry {
  Entry(std::size_t v, std::size_t w)
      : value(v)
      , weight(w) {}
  std::size_t value;
  std::size_t weight;
};

typedef OxInlineStack<Entry, 4> Stack;

void expect_entries(const Stack& stack, std::size_t count) {
  ASSERT_EQ(stack.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(stack[i].value, i);
    EXPECT_EQ(stack[i].weight, 10 * i);
  }
}

TEST(InlineStack, KeepsEveryEntryAcrossGrowthAndGivesThemBackInOrder) {
  Stack stack;
  EXPECT_TRUE(stack.empty());
  for (std::size_t i = 0; i < 40; ++i) {
    stack.emplace(i, 10 * i);
  }
  expect_entries(stack, 40);
  for (std::size_t i = 40; i-- > 0;) {
    EXPECT_EQ(stack.back().value, i);
    stack.pop();
  }
  EXPECT_TRUE(stack.empty());
  stack.push(Entry(7, 70)); // the storage taken from the heap serves again
  stack.clear();
  EXPECT_TRUE(stack.empty());
}

TEST(InlineStack, CopiesAnEntryOfItsOwnWhileItGrows) {
  // Every push at a full stack moves the entries; the argument points into the old storage.
  for (std::size_t full : {4u, 8u, 16u}) {
    Stack stack;
    for (std::size_t i = 0; i < full; ++i) {
      stack.emplace(i, 10 * i);
    }
    stack.push(stack.back());
    ASSERT_EQ(stack.size(), full + 1);
    EXPECT_EQ(stack.back().value, full - 1);
    EXPECT_EQ(stack.back().weight, 10 * (full - 1));
    stack.pop();
    expect_entries(stack, full);
  }
}

TEST(InlineStack, FailedGrowthLeavesTheStackAsItWas) {
  for (std::size_t full : {4u, 8u}) {
    Stack stack;
    for (std::size_t i = 0; i < full; ++i) {
      stack.emplace(i, 10 * i);
    }
    {
      const oxtest::ScopedAllocationFailure failure(1);
      EXPECT_THROW(stack.emplace(full, 10 * full), std::bad_alloc);
      EXPECT_TRUE(failure.fired());
    }
    expect_entries(stack, full);
    stack.emplace(full, 10 * full); // and it grows once storage is there
    expect_entries(stack, full + 1);
  }
}

} // namespace
