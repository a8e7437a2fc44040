// Tests of the traversal, the core kinds and the switches' rule.
#include "oxsgtraversal_i.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include "alloc_control.h"
#include "hook_recorder.h"
#include "random_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Event = OxSgTraversal::Event;

/// Nodes in one array, so that a node's children are ordered by their index.
class Pool {
public:
  // The nodes start without a core. The array is not resized afterwards, so the node addresses
  // used as child links stay valid as long as the pool lives.
  explicit Pool(std::size_t n)
      : nodes_(new OxSgNode[n]) {}
  /// One node per letter, with the core it names: g group, t transformation, G geometry,
  /// f foreign, . none; then the links, parent first.
  Pool(const std::string& kinds, std::initializer_list<std::pair<std::size_t, std::size_t>> links)
      : Pool(kinds.size()) {
    // The delegated constructor has already made all the nodes, so cores and links can be added in
    // any order, and a link may point back to an earlier node.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      switch (kinds[i]) {
      case 'g':
        give<OxSgGroupCore>(i);
        break;
      case 't':
        give<OxSgTransformationCore>(i);
        break;
      case 'G':
        give<OxSgGeometryCore>(i);
        break;
      case 'f':
        give<oxtest::ForeignCore>(i);
        break;
      default:
        break;
      }
    }
    for (const auto& link : links) {
      nodes_[link.first].add_child(&nodes_[link.second]);
    }
  }
  OxSgNode& operator[](std::size_t i) { return nodes_[i]; }
  // Pointer subtraction is defined only within one array, so the node must belong to this pool;
  // null is not allowed.
  std::size_t index(const OxSgNode* node) const {
    return static_cast<std::size_t>(node - nodes_.get());
  }
  template <class Core>
  Core& give(std::size_t i) {
    // Kept as an OxSgCore pointer, as the node takes it. The cast back to Core below goes through
    // the real type relation and so adjusts the address when that base is not at the start of the
    // object.
    OxSgCore* core = new Core();
    nodes_[i].set_core(core);
    return static_cast<Core&>(*nodes_[i].get_core());
  }

private:
  std::unique_ptr<OxSgNode[]> nodes_;
};

/// The walk as text: "+i" on entering node i, "-i" on leaving it, "^i" on the depth as well.
std::string events(Pool& pool, OxSgTraversal& walk) {
  // Entering node 1 at depth 1 gives "+1@1 " and leaving it gives "-1 "; the depth is written on
  // entry only. Each event ends in a space, so the expected strings do too. The walk belongs to
  // the caller, who can ask it about cycles afterwards.
  std::string out;
  while (walk.next()) {
    out += walk.event() == Event::enter ? "+" : "-";
    out += std::to_string(pool.index(walk.node()));
    out += walk.event() == Event::enter ? "@" + std::to_string(walk.depth()) : "";
    out += " ";
  }
  return out;
}

std::string events(Pool& pool, const OxSgNode* root,
                   const OxSgTraversal::Options& options = OxSgTraversal::Options()) {
  // The walk is gone on return; a test that needs its cycle results makes its own and calls the
  // other overload.
  OxSgTraversal walk(root, options);
  return events(pool, walk);
}

using oxtest::CountedCore;
/// A geometry core whose OxSgCore part is not at its start.
class Padded {
public:
  virtual ~Padded() = default;
  double padding = 0.0;
};
// With Padded as the first base, the transformation part lies further on in the object. Code that
// reused the address without a proper cast would read the padding instead.
class OffsetTransformation : public Padded, public OxSgTransformationCore {};

TEST(OxSgCoreKind, KindsAndNamesByRunTimeType) {
  struct Case {
    std::unique_ptr<OxSgCore> core;
    OxSgCoreKind kind;
    const char* name;
  };
  Case cases[] = {
      {nullptr, OxSgCoreKind::none, "none"},
      {std::make_unique<OxSgGroupCore>(), OxSgCoreKind::group, "group"},
      {std::make_unique<OxSgTransformationCore>(), OxSgCoreKind::transformation, "transformation"},
      {std::make_unique<OxSgGeometryCore>(), OxSgCoreKind::geometry, "geometry"},
      {std::make_unique<CountedCore<OxSgGroupCore>>(), OxSgCoreKind::group, "group"},
      {std::make_unique<CountedCore<OxSgTransformationCore>>(), OxSgCoreKind::transformation,
       "transformation"},
      {std::make_unique<OffsetTransformation>(), OxSgCoreKind::transformation, "transformation"},
      {std::make_unique<CountedCore<OxSgGeometryCore>>(), OxSgCoreKind::geometry, "geometry"},
      {std::make_unique<oxtest::ForeignCore>(), OxSgCoreKind::other, "other"},
  };
  // The CountedCore and OffsetTransformation rows show that a derived core has the kind of its
  // known base, while a core deriving from none of these bases is "other" and a null pointer is
  // "none".
  for (const Case& c : cases) {
    EXPECT_EQ(oxsg_core_kind(c.core.get()), c.kind) << c.name;
    EXPECT_STREQ(oxsg_core_kind_name(oxsg_core_kind(c.core.get())), c.name);
  }
}

TEST(OxSgCoreKind, NodeShownOnlyWhenActiveAndVisible) {
  struct Case {
    bool active;
    bool visible;
  };
  for (const Case c :
       {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    OxSgNode node;
    // A new node is both active and visible, as the first case confirms, so only the switches to
    // be turned off are touched.
    if (!c.active) {
      node.make_inactive();
    }
    if (!c.visible) {
      node.make_invisible();
    }
    EXPECT_EQ(oxsg_node_shown(node), c.active && c.visible) << c.active << c.visible;
  }
}

/// 0 group { 1 transformation { 3 geometry, 4 group }, 2 geometry }
class SmallTree : public ::testing::Test {
protected:
  // Node 2 is linked before node 1, and 4 before 3, yet the walk visits 1 before 2 and 3 before 4.
  // Siblings therefore come in the order of the children set, not in the order they were added.
  SmallTree()
      : pool("gtGGg", {{0, 2}, {0, 1}, {1, 4}, {1, 3}}) {}
  Pool pool;
};

TEST_F(SmallTree, EventsInPreAndPostOrderByChildrenSet) {
  EXPECT_EQ(events(pool, &pool[0]), "+0@0 +1@1 +3@2 -3 +4@2 -4 -1 +2@1 -2 -0 ");
  // Depth counts from the node the walk started at: node 1 is at 0 here, though it was at 1 in the
  // walk from its parent.
  EXPECT_EQ(events(pool, &pool[1]), "+1@0 +3@1 -3 +4@1 -4 -1 ");
  EXPECT_EQ(events(pool, nullptr), "");
}

TEST_F(SmallTree, NextAnswersFalseForeverOnceDone) {
  // Node 4 is a group without children, so its whole walk is one enter and one leave event.
  OxSgTraversal walk(&pool[4]);
  EXPECT_TRUE(walk.next());
  EXPECT_TRUE(walk.next());
  EXPECT_EQ(walk.event(), Event::leave);
  EXPECT_FALSE(walk.next());
  EXPECT_FALSE(walk.next());
}

TEST_F(SmallTree, KindCoreAndParentOfEachEvent) {
  OxSgTraversal walk(&pool[0]);
  std::string seen;
  while (walk.next()) {
    // Checked on leave events as well: core and kind must again describe the node being left, not
    // the child visited last.
    EXPECT_EQ(walk.core(), walk.node()->get_core());
    EXPECT_EQ(walk.kind(), oxsg_core_kind(walk.core()));
    if (walk.event() == Event::enter) {
      seen += oxsg_core_kind_name(walk.kind());
      // The root has no parent and is written with "-"; for example, node 3 under node 1 gives
      // "geometry<1 ".
      seen +=
          "<" + (walk.parent() != nullptr ? std::to_string(pool.index(walk.parent())) : "-") + " ";
    }
  }
  EXPECT_EQ(seen, "group<- transformation<0 geometry<1 group<1 geometry<0 ");
}

TEST_F(SmallTree, SwitchedOffNodesAndTheirSubtreesAreLeftOutUnlessIncluded) {
  OxSgTraversal::Options all;
  all.include_switched_off = true;
  struct Case {
    std::size_t node;
    bool inactive; // else invisible
    const char* shown;
  };
  // Switching off node 1 also removes 3 and 4 below it, whereas switching off node 3 leaves its
  // sibling 4 in the walk. Either switch is enough.
  const Case cases[] = {
      {1, true, "+0@0 +2@1 -2 -0 "},
      {1, false, "+0@0 +2@1 -2 -0 "},
      {3, true, "+0@0 +1@1 +4@2 -4 -1 +2@1 -2 -0 "},
      {0, false, ""}, // the root's own switches count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    if (c.inactive) {
      pool[c.node].make_inactive();
    } else {
      pool[c.node].make_invisible();
    }
    EXPECT_EQ(events(pool, &pool[0]), c.shown);
    EXPECT_EQ(events(pool, &pool[0], all), "+0@0 +1@1 +3@2 -3 +4@2 -4 -1 +2@1 -2 -0 ");
    // The rows share one tree, so both switches are turned back on before the next row.
    pool[c.node].make_active();
    pool[c.node].make_visible();
  }
}

TEST(OxSgTraversal, NodesOfNoKnownKindAreLeavesUnlessAllKindsDescend) {
  // 0 group { 1 none { 3 geometry }, 2 foreign { 4 geometry } }
  Pool pool("g.fGG", {{0, 1}, {0, 2}, {1, 3}, {2, 4}});
  OxSgTraversal::Options all;
  all.descend_all_kinds = true;
  // Nodes 1 and 2 get their own events but 3 and 4 below them do not. The last check shows the
  // same rule for the node the walk starts at.
  EXPECT_EQ(events(pool, &pool[0]), "+0@0 +1@1 -1 +2@1 -2 -0 ");
  EXPECT_EQ(events(pool, &pool[0], all), "+0@0 +1@1 +3@2 -3 -1 +2@1 +4@2 -4 -2 -0 ");
  EXPECT_EQ(events(pool, &pool[1]), "+1@0 -1 ");
}

TEST(OxSgTraversal, NullChildEntriesAreSkipped) {
  Pool pool("g.", {{0, 1}});
  pool[0].add_child(nullptr);
  OxSgTraversal::Options all;
  // With every filter lifted, the null entry can be left out only because it is null.
  all.include_switched_off = true;
  all.descend_all_kinds = true;
  EXPECT_EQ(events(pool, &pool[0], all), "+0@0 +1@1 -1 -0 ");
}

TEST_F(SmallTree, SkipChildrenGoesStraightToTheLeaveEvent) {
  OxSgTraversal walk(&pool[0]);
  std::string out;
  while (walk.next()) {
    const std::size_t i = pool.index(walk.node());
    out += (walk.event() == Event::enter ? "+" : "-") + std::to_string(i) + " ";
    if (i == 1) {
      // On entering node 1 this drops nodes 3 and 4, so "-1" follows at once. The call on leaving
      // must not affect node 2, which comes next.
      walk.skip_children(); // on the enter event, and on the leave event, where it does nothing
    }
  }
  EXPECT_EQ(out, "+0 +1 -1 +2 -2 -0 ");
}

TEST(OxSgTraversal, WorldComposesTheTransformationsOnThePathFromTheStart) {
  // 0 transformation A { 1 group { 2 transformation B (derived) { 3 geometry } } }, 4 foreign
  Pool pool(".g.Gf", {{0, 1}, {0, 4}, {1, 2}, {2, 3}}); // 0 and 2 get theirs below
  const Ox3dTransform a = Ox3dTransform::rotation(0.5, 1.0, 2.0, 3.0);
  const Ox3dTransform b = Ox3dTransform::translation(1.0, 2.0, 3.0);
  const Ox3dTransform start = Ox3dTransform::scaling(2.0, 3.0, 4.0);
  pool.give<OxSgTransformationCore>(0).set_transformation(a);
  pool.give<OffsetTransformation>(2).set_transformation(b);
  // Indexed by node. Each transformation multiplies from the right, so node 2 already includes its
  // own b. The group at 1 passes on what it received, and node 4, a sibling of 1, must not see b.
  const Ox3dTransform expected[] = {start * a, start * a, start * a * b, start * a * b, start * a};
  OxSgTraversal walk(&pool[0], OxSgTraversal::Options(), start);
  std::size_t count = 0;
  while (walk.next()) {
    ++count;
    // Compared on leave events too, which fails if the matrix is not restored after coming back up
    // from a child.
    EXPECT_EQ(walk.world(), expected[pool.index(walk.node())])
        << pool.index(walk.node()) << (walk.event() == Event::enter ? " entered" : " left");
  }
  // Five nodes with two events each; the count guards against a walk that ends early and compares
  // nothing.
  EXPECT_EQ(count, 10u);
  // Starts in the middle of the tree without a start matrix: the transformation above node 2 is
  // not applied, and b alone remains.
  OxSgTraversal identity(&pool[2]);
  ASSERT_TRUE(identity.next());
  EXPECT_EQ(identity.world(), b);
}

TEST(OxSgTraversal, CycleIsCutAndTheFirstOneReported) {
  // 0 group { 1 group { 0, 2 group { 1, 3 geometry } } }: two links close cycles.
  Pool pool("gggG", {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 3}});
  OxSgTraversal walk(&pool[0]);
  EXPECT_EQ(walk.cycle(), nullptr);
  // The links 1 to 0 and 2 to 1 produce no events, since their targets are still open on the
  // current path.
  EXPECT_EQ(events(pool, walk), "+0@0 +1@1 +2@2 +3@3 -3 -2 -1 -0 ");
  // Among the children of node 1, node 0 comes before node 2, so the link back to 0 is met first
  // and stays the one reported.
  EXPECT_EQ(walk.cycle(), &pool[0]);
  EXPECT_EQ(walk.cycles_cut(), 2u);
  // A node reached twice along different paths is no cycle.
  Pool shared("gg.", {{0, 1}, {0, 2}, {1, 2}});
  OxSgTraversal twice(&shared[0]);
  // Node 2 is entered twice, at depth 2 through node 1 and at depth 1 directly. Its first visit
  // was over before the second began, so nothing is cut.
  EXPECT_EQ(events(shared, twice), "+0@0 +1@1 +2@2 -2 -1 +2@1 -2 -0 ");
  EXPECT_EQ(twice.cycle(), nullptr);
}

TEST(OxSgTraversal, MillionDeepChainWithACycleAtItsBottom) {
  // Deep enough that a walk using one call-stack frame per level would be likely to exhaust an
  // ordinary stack.
  const std::size_t n = 1000000;
  Pool pool(n);
  for (std::size_t i = 0; i < n; ++i) {
    pool.give<OxSgGroupCore>(i);
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    pool[i].add_child(&pool[i + 1]);
  }
  pool[n - 1].add_child(&pool[n / 2]);
  OxSgTraversal walk(&pool[0]);
  std::size_t entered = 0;
  std::size_t left = 0;
  std::size_t deepest = 0;
  while (walk.next()) {
    if (walk.event() == Event::enter) {
      // In a simple chain the depth equals the number of nodes entered before, so the check comes
      // ahead of the increment.
      EXPECT_EQ(walk.depth(), entered);
      ++entered;
    } else {
      ++left;
    }
    deepest = std::max(deepest, walk.depth());
  }
  EXPECT_EQ(entered, n);
  EXPECT_EQ(left, n);
  EXPECT_EQ(deepest, n - 1);
  // The last node links back to the middle of the chain; the reported node is the one the link
  // points to, not the one it leaves from.
  EXPECT_EQ(walk.cycle(), &pool[n / 2]);
  EXPECT_EQ(walk.cycles_cut(), 1u);
}

TEST(OxSgTraversal, ShallowWalkAllocatesNothing) {
  // A chain of 60 transformation nodes, each with a geometry leaf; the last links back to the
  // first.
  const std::size_t n = 60;
  // Nodes 0 to 59 form the chain and nodes 60 to 119 are the leaves, so leaf n + i belongs to
  // chain node i.
  Pool pool(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    pool.give<OxSgTransformationCore>(i).set_transformation(
        Ox3dTransform::translation(1.0, 0.0, 0.0));
    pool.give<OxSgGeometryCore>(n + i);
    pool[i].add_child(&pool[n + i]);
    if (i + 1 < n) {
      pool[i].add_child(&pool[i + 1]);
    }
  }
  pool[n - 1].add_child(&pool[0]);
  // Counts allocations made in total, not those still live, so one that is freed again during the
  // walk is also noticed. The inner block brings the walk's construction and destruction into the
  // measurement.
  const std::size_t before = oxtest::total_allocations();
  std::size_t steps = 0;
  {
    OxSgTraversal walk(&pool[0]);
    while (walk.next()) {
      ++steps;
    }
    EXPECT_EQ(walk.cycles_cut(), 1u);
  }
  EXPECT_EQ(oxtest::total_allocations(), before);
  // 120 nodes with two events each make 240, which is 4 * 60; the link back to the first node adds
  // none.
  EXPECT_EQ(steps, 4 * n);
}

TEST(OxSgTraversal, FailedGrowthLosesNoEvent) {
  // More levels than the 60 that the previous test walks without allocating, so the walk has to
  // grow its storage on the way.
  const std::size_t n = 200;
  Pool pool(n);
  for (std::size_t i = 0; i < n; ++i) {
    pool.give<OxSgGroupCore>(i);
    if (i > 0) {
      pool[i - 1].add_child(&pool[i]);
    }
  }
  std::string expected;
  for (std::size_t i = 0; i < n; ++i) {
    expected += "+" + std::to_string(i) + "@" + std::to_string(i) + " ";
  }
  // Comparing before decrementing lets the unsigned index run from 199 down to 0 and stop without
  // wrapping round.
  for (std::size_t i = n; i-- > 0;) {
    expected += "-" + std::to_string(i) + " ";
  }
  // The first allocation of every step fails; the failed step is then taken again.
  OxSgTraversal walk(&pool[0]);
  std::string out;
  std::size_t failures = 0;
  bool retry = false;
  for (;;) {
    bool more = false;
    try {
      // The guard lives only inside the try block, so the string building below is not hit by the
      // failure. Passing 0 on the retry lets the step go through.
      const oxtest::ScopedAllocationFailure fail(retry ? 0 : 1);
      more = walk.next();
    } catch (const std::bad_alloc&) {
      ++failures;
      retry = true;
      // Nothing is appended for a failed step. Its event must come from the retry, or the text
      // would miss an entry or hold one twice.
      continue;
    }
    retry = false;
    if (!more) {
      break;
    }
    out += walk.event() == Event::enter ? "+" : "-";
    out += std::to_string(pool.index(walk.node()));
    out += walk.event() == Event::enter ? "@" + std::to_string(walk.depth()) : "";
    out += " ";
  }
  EXPECT_EQ(out, expected);
  // Without this the test could pass simply because no step ever allocated.
  EXPECT_GT(failures, 0u);
}

/// The box the graph computes and the box built from the traversal's events agree on random
/// trees with shared nodes, cycles, derived and foreign cores and switched-off nodes; so do the
/// cycles the graph reports and those the traversal cuts.
TEST(OxSgTraversal, AgreesWithTheGraphsBoxOnRandomTrees) {
  std::size_t boxes = 0;
  std::size_t cycles = 0;
  for (std::uint32_t seed = 0; seed < 400; ++seed) {
    SCOPED_TRACE(seed);
    const oxtest::RandomTree tree(seed, 4 + seed % 24, seed % 3 != 0);
    // Walks from the first node and from one picked by the seed; the remainder keeps the index in
    // range. Both can be the same node, as for seed 0.
    for (OxSgNode* root : {tree.nodes()[0], tree.nodes()[seed % tree.nodes().size()]}) {
      OxSgGraph graph;
      graph.attach_node_to_viewport(0, root);
      // Must exist before compute_bbox, whose cycle reports are counted below.
      oxtest::HookRecorder hook;
      graph.compute_bbox(0);
      Ox3dBBox expected;
      oxtest::traversal_box(root, expected);
      EXPECT_EQ(graph.get_viewport_data(0)->bbox_, expected);
      OxSgTraversal walk(root);
      // The walk is run to its end because links are cut as they are met; the count is complete
      // only then.
      while (walk.next()) {
      }
      // One report is expected per link cut, so the graph and the traversal must agree on the
      // number of cycles and not just on whether there are any.
      EXPECT_EQ(hook.count("src/oxsggraph.cpp"), walk.cycles_cut());
      // Counts the walks with a non-empty box, out of 400 seeds times two roots, or 800. The
      // minimums at the end keep the comparison from passing on mostly empty or cycle-free trees.
      boxes += expected.is_empty() ? 0 : 1;
      cycles += walk.cycles_cut() != 0 ? 1 : 0;
    }
  }
  // The trees are varied enough to mean something.
  EXPECT_GT(boxes, 200u);
  EXPECT_GT(cycles, 50u);
}

} // namespace
