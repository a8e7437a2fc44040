// The revision sequence of a fresh process: absolute values, so this program holds one test only.
#include "oxsgnode_i.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct Expected {
  const char* step;
  unsigned int r;
  unsigned int a; // 0: the node does not exist yet
  unsigned int b;
};

// Each row gives the revisions expected after one step. The rows and the calls below must stay in
// the same order, because the checks pair them by position.
TEST(OxSgNodeRevisionSequence, FreshProcessGivesTheDocumentedRevisions) {
  const std::array<Expected, 12> expected = {{
      {"create R", 1, 0, 0},
      {"create A under R", 2, 2, 0},
      {"R add_child A", 3, 2, 0},
      {"create B under A", 4, 4, 4},
      {"A add_child B", 5, 5, 4},
      {"A make_invisible", 5, 6, 4},
      {"B make_inactive", 5, 6, 7},
      {"B make_active", 5, 8, 8},
      {"A make_visible", 9, 9, 8},
      {"B make_active again", 9, 9, 8},
      {"B get_core", 10, 10, 10},
      {"B get_core const", 10, 10, 10},
  }};

  OxSgNode r;
  std::size_t step = 0;
  // Null stands for a node not created yet and skips its column. Each call moves on one row, so it
  // must be made exactly once per step.
  auto check = [&](const OxSgNode* a, const OxSgNode* b) {
    SCOPED_TRACE(expected[step].step);
    EXPECT_EQ(r.revision(), expected[step].r);
    if (a != nullptr) {
      EXPECT_EQ(a->revision(), expected[step].a);
    }
    if (b != nullptr) {
      EXPECT_EQ(b->revision(), expected[step].b);
    }
    ++step;
  };
  check(nullptr, nullptr);
  OxSgNode a(&r);
  check(&a, nullptr);
  r.add_child(&a);
  check(&a, nullptr);
  OxSgNode b(&a);
  check(&a, &b);
  a.add_child(&b);
  check(&a, &b);
  // Hiding A draws 6 for A alone; R stays at 5.
  a.make_invisible();
  check(&a, &b);
  b.make_inactive();
  check(&a, &b);
  // B draws 8 and passes it to A, but A is still invisible, so it takes the 8 and R stays at 5.
  b.make_active();
  check(&a, &b);
  a.make_visible();
  check(&a, &b);
  b.make_active();
  check(&a, &b);
  // The non-const overload draws 10 and carries it up to R, even though there is no core to
  // return.
  EXPECT_EQ(b.get_core(), nullptr);
  check(&a, &b);
  const OxSgNode& cb = b;
  EXPECT_EQ(cb.get_core(), nullptr);
  check(&a, &b);

  // The counter ends at 11: the next draw hands out 11.
  OxSgNode next;
  EXPECT_EQ(next.revision(), 11u);
}

} // namespace
