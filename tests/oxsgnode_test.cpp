// Scene node: revisions and their upward walk, switches, links, core ownership, reports.
#include "oxsgcore_i.h"
#include "oxsgnode_i.h"

#include "alloc_control.h"
#include "hook_recorder.h"
#include "node_revisions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Reaches the node's private copy operations, which outside code cannot call.
class OxSgNodeCopyProbe {
public:
  // The new expression stays inside this class because the copy constructor is private;
  // std::make_unique would call it from outside and not compile.
  static std::unique_ptr<OxSgNode> copy(const OxSgNode& n) {
    return std::unique_ptr<OxSgNode>(new OxSgNode(n));
  }
  static OxSgNode& assign(OxSgNode& to, const OxSgNode& from) { return to = from; }
};

namespace {

// Passed to HookRecorder::count to pick out the reports raised from this source, so it has to
// match the path those reports carry.
const char* const kNodeSource = "src/oxsgnode.cpp";

/// Revision the next draw hands out, learnt by drawing one.
unsigned int next_draw() {
  // The probe uses up a number itself. If it draws 41, the result is 42; a second call with
  // nothing drawn in between draws 42 and returns 43. Hence the tests expect fresh + 1 when the
  // code between two calls drew nothing, and one more for each draw it made.
  OxSgNode probe;
  return probe.revision() + 1;
}

/// A group core that counts its destructions.
class CountingCore : public OxSgGroupCore {
public:
  explicit CountingCore(int* destroyed)
      : destroyed_(destroyed) {}
  // Writes through a pointer the core does not own, so the counter must outlive the core. The
  // tests declare the counter before the node that holds the core, because locals are destroyed in
  // reverse order.
  ~CountingCore() override { ++*destroyed_; }

private:
  int* destroyed_;
};

/// A chain root <- n1 <- n2 <- n3 linked both ways, as a caller builds a tree.
class Chain {
public:
  Chain() {
    for (int i = 0; i < 4; ++i) {
      // The constructor argument sets only the upward link. The raw parent pointers stay valid
      // while the vector grows, because growth moves the unique_ptrs and not the nodes they own.
      nodes_.emplace_back(new OxSgNode(i == 0 ? nullptr : nodes_.back().get()));
      if (i > 0) {
        // The downward link needs its own call, since creating a node under a parent does not
        // enter it in the parent's children.
        nodes_[i - 1]->add_child(nodes_[i].get());
      }
    }
  }
  OxSgNode& at(int i) { return *nodes_[i]; }
  std::vector<unsigned int> revisions() const { return oxtest::revisions_of(nodes_); }

private:
  std::vector<std::unique_ptr<OxSgNode>> nodes_;
};

// A node that is inactive or invisible still receives a revision coming from below but does not
// pass it on. With node 2 off and a change at node 3, nodes 3 and 2 get the new number while 1 and
// 0 keep theirs, so highest_reached is 2.
TEST(OxSgNodeChain, RenewalTravelsUpOnlyThroughActiveVisibleNodes) {
  struct Case {
    const char* name;
    int off;             // node switched off before the change (-1: none)
    bool hide;           // switched off by make_invisible, else by make_inactive
    int changed;         // node that renews
    int highest_reached; // topmost node (lowest index) that receives the new revision
  };
  const Case cases[] = {
      {"all on, change at leaf", -1, false, 3, 0},
      {"invisible parent stops above it", 2, true, 3, 2},
      {"inactive parent stops above it", 2, false, 3, 2},
      {"invisible grandparent receives, root does not", 1, true, 3, 1},
      {"changed node invisible keeps it", 3, true, 3, 3},
      {"changed node inactive keeps it", 3, false, 3, 3},
      {"switch off at root changes nothing above", 0, true, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain;
    if (c.off >= 0) {
      if (c.hide) {
        chain.at(c.off).make_invisible();
      } else {
        chain.at(c.off).make_inactive();
      }
    }
    // Taken after the switch, because switching a node off renews that node too and would
    // otherwise show up as part of the change under test.
    const std::vector<unsigned int> before = chain.revisions();
    // The probe inside draws first, so fresh is the very number the following set_parent will
    // draw. One number is shared by all nodes the walk reaches, which is why a single value can be
    // compared with each of them.
    const unsigned int fresh = next_draw();
    chain.at(c.changed).set_parent(chain.at(c.changed).get_parent()); // a renewing no-op change
    const std::vector<unsigned int> after = chain.revisions();
    for (int i = 0; i < 4; ++i) {
      const bool receives = i >= c.highest_reached && i <= c.changed;
      EXPECT_EQ(after[i], receives ? fresh : before[i]) << "node " << i;
    }
  }
}

// The walk goes by the state after the switch. Hiding node 2 renews it when it is already
// invisible, so node 1 is not reached; showing it renews it when it is visible again, so the same
// number climbs to the root. Node 3 keeps its revision because renewal never goes down to
// children.
TEST(OxSgNodeChain, HidingRenewsOnlyTheNodeAndShowingCarriesUp) {
  Chain chain;
  auto at = [&](int i) -> OxSgNode& { return chain.at(i); };
  auto revisions = [&] { return chain.revisions(); };
  const std::vector<unsigned int> before = revisions();
  at(2).make_invisible();
  EXPECT_EQ(revisions()[1], before[1]);
  EXPECT_GT(at(2).revision(), before[2]);

  at(2).make_visible();
  const unsigned int shown = at(2).revision();
  EXPECT_EQ(at(1).revision(), shown);
  EXPECT_EQ(at(0).revision(), shown);
  EXPECT_EQ(at(3).revision(), before[3]);
}

TEST(OxSgNodeChain, SwitchCallsThatChangeNothingDrawNothing) {
  Chain chain;
  auto at = [&](int i) -> OxSgNode& { return chain.at(i); };
  auto revisions = [&] { return chain.revisions(); };
  // Both calls ask for the state a new node already has, so they must return before drawing a
  // number or starting a walk.
  const std::vector<std::function<void(OxSgNode&)>> calls = {
      [](OxSgNode& n) { n.make_active(); },
      [](OxSgNode& n) { n.make_visible(); },
  };
  for (const auto& call : calls) {
    const std::vector<unsigned int> before = revisions();
    const unsigned int fresh = next_draw();
    call(at(2));
    EXPECT_EQ(revisions(), before);
    EXPECT_EQ(next_draw(), fresh + 1); // only the probe drew
  }
  at(2).make_inactive();
  // Taken after the first make_inactive, whose draw is real and must not be counted below.
  const unsigned int fresh = next_draw();
  at(2).make_inactive();
  // The two switches are independent: a node that is already inactive still changes, and renews,
  // when it becomes invisible. That call draws fresh, the last probe draws fresh + 1, and
  // next_draw returns fresh + 2.
  at(2).make_invisible();
  at(2).make_invisible();
  EXPECT_EQ(next_draw(), fresh + 2); // the probe, then make_invisible once
  EXPECT_FALSE(at(2).is_active());
  EXPECT_FALSE(at(2).is_visible());
}

TEST(OxSgNode, NodesInitialisedFromBracesHaveNoParentAndFreshRevisions) {
  OxSgNode nodes[2] = {}; // the default constructor is not explicit
  OxSgNode single = {};
  // Array elements are initialised in index order, and each construction draws exactly one number,
  // so the two revisions are neighbours.
  EXPECT_EQ(nodes[1].revision(), nodes[0].revision() + 1);
  // If single drew 7, the probe draws 8 and next_draw returns 9, so the subtraction gives 7 back.
  // It holds only while single made the latest draw.
  EXPECT_EQ(single.revision(), next_draw() - 2);
  for (const OxSgNode* n : {&nodes[0], &nodes[1], &single}) {
    EXPECT_EQ(n->get_parent(), nullptr);
    EXPECT_TRUE(n->is_active());
    EXPECT_TRUE(n->is_visible());
    EXPECT_TRUE(n->get_children().empty());
  }
}

TEST(OxSgNode, CreationUnderAParentRenewsItButLeavesItsChildrenAlone) {
  OxSgNode parent;
  // The constructor draws one number and carries it up to the parent, so both nodes end with the
  // same revision. The parent's children set is left to the caller, who has to call add_child as
  // below.
  OxSgNode child(&parent);
  EXPECT_EQ(parent.revision(), child.revision());
  EXPECT_EQ(child.revision(), next_draw() - 2);
  EXPECT_TRUE(parent.get_children().empty());
  EXPECT_EQ(child.get_parent(), &parent);
  EXPECT_TRUE(child.is_active());
  EXPECT_TRUE(child.is_visible());
  EXPECT_EQ(child.get_core(), nullptr);

  parent.add_child(&child);
  ASSERT_EQ(parent.get_children().size(), 1u);
  EXPECT_EQ(*parent.get_children().begin(), &child);
}

TEST(OxSgNode, ChildrenAreUniqueAndIterateByAscendingAddress) {
  std::vector<std::unique_ptr<OxSgNode>> kids;
  for (int i = 0; i < 16; ++i) {
    kids.emplace_back(new OxSgNode());
  }
  OxSgNode parent;
  // Odd indices go in from 15 down to 1, then even ones from 0 up to 14, so the insertion order
  // cannot be mistaken for the order the set keeps.
  for (int i = 15; i >= 0; i -= 2) {
    parent.add_child(kids[i].get());
  }
  for (int i = 0; i < 16; i += 2) {
    parent.add_child(kids[i].get());
  }
  const unsigned int before = parent.revision();
  parent.add_child(kids[3].get()); // already present: one entry, still renews
  EXPECT_NE(parent.revision(), before);

  std::vector<OxSgNode*> expected;
  for (const auto& k : kids) {
    expected.push_back(k.get());
  }
  // std::less gives a total order over pointers to unrelated objects, which the built-in < does
  // not promise. The set is expected to iterate in this same order.
  std::sort(expected.begin(), expected.end(), std::less<OxSgNode*>());
  const std::vector<OxSgNode*> seen(parent.get_children().begin(), parent.get_children().end());
  EXPECT_EQ(seen, expected);
  for (const auto& k : kids) {
    EXPECT_EQ(k->get_parent(), nullptr); // add_child never touches the child's link
  }
}

TEST(OxSgNode, NullChildIsReportedInsertedFirstAndRemovedByNull) {
  oxtest::HookRecorder hook;
  OxSgNode parent;
  OxSgNode child;
  parent.add_child(&child);
  EXPECT_TRUE(hook.reports().empty());

  // A null child is reported but not refused: it becomes an entry of the set and sorts before the
  // real child. Code that iterates over children must therefore be ready to meet null.
  parent.add_child(nullptr);
  ASSERT_EQ(hook.count(kNodeSource), 1u);
  const int add_line = hook.reports()[0].second;
  ASSERT_EQ(parent.get_children().size(), 2u);
  EXPECT_EQ(*parent.get_children().begin(), nullptr);

  const unsigned int before = parent.revision();
  // Null is matched like another key, so the entry goes away and the real child stays. The report
  // comes from a different source line than the one in add_child, which tells the two apart.
  parent.remove_child(nullptr);
  ASSERT_EQ(hook.count(kNodeSource), 2u);
  EXPECT_NE(hook.reports()[1].second, add_line);
  EXPECT_NE(parent.revision(), before);
  ASSERT_EQ(parent.get_children().size(), 1u);
  EXPECT_EQ(*parent.get_children().begin(), &child);
}

TEST(OxSgNode, RemoveChildRenewsAndReportsOnlyAnEmptySet) {
  oxtest::HookRecorder hook;
  OxSgNode parent;
  OxSgNode child;
  OxSgNode stranger;
  parent.add_child(&child);

  unsigned int before = parent.revision();
  parent.remove_child(&stranger); // not a child: unchanged, renewed, not reported
  EXPECT_EQ(parent.get_children().size(), 1u);
  EXPECT_NE(parent.revision(), before);
  EXPECT_TRUE(hook.reports().empty());

  // Taking out the last child is not reported; what counts is whether the set was empty before the
  // call, as it is in the next step.
  parent.remove_child(&child);
  EXPECT_TRUE(parent.get_children().empty());
  EXPECT_TRUE(hook.reports().empty());

  before = parent.revision();
  parent.remove_child(&child); // empty set: reported, renewed
  EXPECT_EQ(hook.count(kNodeSource), 1u);
  EXPECT_NE(parent.revision(), before);
}

TEST(OxSgNode, SetParentRenewsTheNewParentOnlyAndTouchesNoChildrenSet) {
  OxSgNode old_parent;
  OxSgNode new_parent;
  OxSgNode n(&old_parent);
  old_parent.add_child(&n);
  const unsigned int old_rev = old_parent.revision();
  const unsigned int new_rev = new_parent.revision();

  // The new link is in place before the renewal walks, so with a null parent the walk ends at n
  // and the parent it left learns nothing of the change.
  n.set_parent(nullptr);
  EXPECT_EQ(old_parent.revision(), old_rev);
  EXPECT_EQ(new_parent.revision(), new_rev);
  EXPECT_EQ(n.get_parent(), nullptr);

  n.set_parent(&new_parent);
  EXPECT_EQ(new_parent.revision(), n.revision());
  EXPECT_EQ(old_parent.revision(), old_rev);
  // The old parent still lists n and the new one does not. Moving a node completely takes
  // remove_child on the old parent and add_child on the new one besides set_parent.
  EXPECT_EQ(old_parent.get_children().size(), 1u);
  EXPECT_TRUE(new_parent.get_children().empty());

  const unsigned int before = n.revision();
  n.set_parent(&new_parent); // the same parent still renews
  EXPECT_NE(n.revision(), before);
  EXPECT_EQ(new_parent.revision(), n.revision());
}

TEST(OxSgNode, SetCoreTakesOwnershipAndDestroysTheOldCoreOnce) {
  int first = 0;
  int second = 0;
  {
    OxSgNode n;
    OxSgCore* core = new CountingCore(&first);
    // Keeps the address for the later comparison, since set_core takes the caller's pointer by
    // reference and sets it to null as it takes ownership.
    OxSgCore* const held = core;
    const unsigned int before = n.revision();
    n.set_core(core);
    EXPECT_EQ(core, nullptr);
    EXPECT_NE(n.revision(), before);
    // The const reference selects the constant get_core; the non-constant one would renew the node
    // as a side effect.
    const OxSgNode& cn = n;
    EXPECT_EQ(cn.get_core(), held);

    core = new CountingCore(&second);
    n.set_core(core);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    // Null is an accepted argument: it destroys the held core and leaves the node without one.
    core = nullptr;
    n.set_core(core);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(cn.get_core(), nullptr);

    core = new CountingCore(&first);
    n.set_core(core);
  }
  EXPECT_EQ(first, 2); // the node's destructor destroyed the last core
  EXPECT_EQ(second, 1);
}

TEST(OxSgNode, SetCoreWithTheHeldCoreKeepsItAndNullsTheCallersPointer) {
  int destroyed = 0;
  OxSgNode n;
  OxSgCore* core = new CountingCore(&destroyed);
  OxSgCore* const held = core;
  n.set_core(core);
  OxSgCore* again = held;
  const unsigned int before = n.revision();
  // The core must be compared with the held one before anything is deleted, or the node would
  // destroy the core it is about to keep. The node renews even though its core stays the same.
  n.set_core(again);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(again, nullptr);
  EXPECT_NE(n.revision(), before);
  EXPECT_EQ(static_cast<const OxSgNode&>(n).get_core(), held);
}

TEST(OxSgNode, NonConstantGetCoreRenewsConstantDoesNot) {
  OxSgNode parent;
  OxSgNode n(&parent);
  OxSgCore* core = new OxSgTransformationCore();
  n.set_core(core);
  const unsigned int before = n.revision();
  const OxSgNode& cn = n;
  const OxSgCore* c = cn.get_core();
  EXPECT_EQ(n.revision(), before);

  // The renewal happens when the pointer is handed out, and it walks up to the parent like other
  // changes.
  auto* t = dynamic_cast<OxSgTransformationCore*>(n.get_core());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t, c);
  EXPECT_NE(n.revision(), before);
  EXPECT_EQ(parent.revision(), n.revision());

  // Changing the core itself renews nothing.
  const unsigned int after = n.revision();
  // A caller that keeps t and changes the core later gives the node no new revision; it has to
  // call the non-constant get_core again to mark the change.
  t->set_transformation(Ox3dTransform::translation(1.0, 2.0, 3.0));
  EXPECT_EQ(n.revision(), after);
}

TEST(OxSgNode, DestructionDestroysTheCoreOnceAndTouchesNoOtherNode) {
  int destroyed = 0;
  OxSgNode parent;
  OxSgNode child;
  auto* n = new OxSgNode(&parent);
  parent.add_child(n);
  n->add_child(&child);
  child.set_parent(n);
  OxSgCore* core = new CountingCore(&destroyed);
  n->set_core(core);
  // Both revisions are read after the last linking call, so any difference after the delete could
  // come only from the destructor.
  const unsigned int parent_rev = parent.revision();
  const unsigned int child_rev = child.revision();

  delete n;
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(parent.revision(), parent_rev);
  EXPECT_EQ(parent.get_children().size(), 1u); // the caller unlinks; the node does not
  EXPECT_EQ(child.revision(), child_rev);
  EXPECT_EQ(child.get_parent(), n); // dangling by the caller's choice; only compared
  // Must come before anything else renews child: a renewal follows the parent link and would read
  // the deleted node.
  child.set_parent(nullptr);
  parent.remove_child(n);
}

TEST(OxSgNode, PrivateCopyOperationsReportEveryTimeAndCopyNothing) {
  oxtest::HookRecorder hook;
  OxSgNode parent;
  // The source is given a parent, a child and a core, so that a copy taking over any one of them
  // would show. A core pointer shared by two nodes would also be deleted twice.
  OxSgNode source(&parent);
  OxSgNode kid;
  source.add_child(&kid);
  OxSgCore* core = new OxSgGroupCore();
  source.set_core(core);
  const unsigned int fresh = next_draw();

  for (int i = 1; i <= 2; ++i) {
    std::unique_ptr<OxSgNode> copy = OxSgNodeCopyProbe::copy(source);
    EXPECT_EQ(hook.count(kNodeSource), static_cast<std::size_t>(i));
    EXPECT_EQ(copy->get_parent(), nullptr);
    EXPECT_TRUE(copy->get_children().empty());
    EXPECT_EQ(static_cast<const OxSgNode&>(*copy).get_core(), nullptr);
    EXPECT_TRUE(copy->is_active());
    EXPECT_TRUE(copy->is_visible());
    EXPECT_EQ(copy->revision(), 0u);
  }
  EXPECT_EQ(next_draw(), fresh + 1); // the copies drew nothing

  OxSgNode target;
  const unsigned int target_rev = target.revision();
  EXPECT_EQ(&OxSgNodeCopyProbe::assign(target, source), &target);
  EXPECT_EQ(hook.count(kNodeSource), 3u);
  EXPECT_TRUE(target.get_children().empty());
  EXPECT_EQ(target.revision(), target_rev);
  // Report 0 comes from the copy constructor and report 2 from the assignment, each from its own
  // line.
  EXPECT_NE(hook.reports()[0].second, hook.reports()[2].second);
}

TEST(OxSgNode, CycleOfParentLinksIsReportedOnceAndEndsTheWalk) {
  for (int length : {1, 2, 3, 7, 100}) {
    SCOPED_TRACE(length);
    oxtest::HookRecorder hook;
    std::vector<std::unique_ptr<OxSgNode>> ring;
    for (int i = 0; i < length; ++i) {
      ring.emplace_back(new OxSgNode());
    }
    OxSgNode below(ring[0].get());
    for (int i = 0; i < length; ++i) {
      // For length 3 the links run 0 to 1, 1 to 2 and 2 to 0; for length 1 the node becomes its
      // own parent.
      ring[i]->set_parent(ring[(i + 1) % length].get()); // the last link closes the ring
    }
    // Closing the ring renews a node and so walks the cycle already; its report is dropped here so
    // that the count below covers only below's own walk.
    hook.clear();
    // Hiding stops the walk at below, outside the ring, and so reports nothing. It is needed
    // because make_visible on a visible node would not walk at all.
    below.make_invisible();
    below.make_visible(); // walks into the ring
    EXPECT_EQ(hook.count(kNodeSource), 1u);
    for (const auto& n : ring) {
      EXPECT_EQ(n->revision(), below.revision());
    }
  }
}

TEST(OxSgNode, FailedChildInsertionLeavesTheNodeAsItWas) {
  OxSgNode parent;
  OxSgNode first;
  OxSgNode second;
  parent.add_child(&first);
  const unsigned int rev = parent.revision();
  const unsigned int fresh = next_draw();
  const long live = oxtest::live_allocations();
  {
    oxtest::ScopedAllocationFailure fail(1);
    // Holds only if the set insertion runs before the revision is drawn. In the other order the
    // failed call would use up a number, and the last check would see fresh + 2.
    EXPECT_THROW(parent.add_child(&second), std::bad_alloc);
  }
  EXPECT_EQ(oxtest::live_allocations(), live);
  EXPECT_EQ(parent.revision(), rev);
  ASSERT_EQ(parent.get_children().size(), 1u);
  EXPECT_EQ(*parent.get_children().begin(), &first);
  EXPECT_EQ(next_draw(), fresh + 1); // no revision was drawn by the failed call
}

TEST(OxSgNode, MillionDeepChainRenewsAtTheLeafAndDestroys) {
  // Linked from the leaf upwards, so that every renewal while building walks one step only.
  const int depth = 1000000;
  std::vector<std::unique_ptr<OxSgNode>> chain;
  chain.reserve(depth);
  for (int i = 0; i < depth; ++i) {
    chain.emplace_back(new OxSgNode());
  }
  // Linking from the root down would make each set_parent walk back to the root, about depth
  // squared over 2, or 5e11 steps in all.
  for (int i = depth - 1; i > 0; --i) {
    chain[i - 1]->add_child(chain[i].get());
    chain[i]->set_parent(chain[i - 1].get());
  }
  chain.back()->make_invisible();
  // This one walk visits all million nodes. At such a depth a walk that called itself for each
  // parent could run out of stack, and so could destructors that destroyed children in turn.
  chain.back()->make_visible();
  EXPECT_EQ(chain.front()->revision(), chain.back()->revision());
  EXPECT_EQ(chain[depth / 2]->revision(), chain.back()->revision());
  chain.clear();
}

TEST(OxSgNode, DiagnosticsWriteNothingAndAnswerTheDefaultResult) {
  OxSgNode n;
  OxJournal journal;
  n.debug(journal, OxDebug(), true, 4);
  EXPECT_TRUE(journal.is_empty());
  EXPECT_EQ(n.check_validity(), OxResult());
}

// Each set_core that gives the node another core counts, whatever address the new core has;
// handing the node the core it holds, or null to a node without a core, replaces nothing.
TEST(OxSgNode, CoreReplacementsCountEveryOtherCore) {
  OxSgNode n;
  EXPECT_EQ(n.core_replacements(), 0u);
  OxSgCore* first = new OxSgGroupCore();
  n.set_core(first);
  EXPECT_EQ(n.core_replacements(), 1u);
  // The first of these cores is freed when the third takes over from the second or earlier, so the
  // third may get its address. The count goes from 1 to 3 regardless, which comparing addresses
  // over time could not guarantee.
  for (int i = 0; i < 2; ++i) {
    OxSgCore* next = new OxSgGroupCore();
    n.set_core(next);
  }
  EXPECT_EQ(n.core_replacements(), 3u);
  // The pointer has to be fetched again because set_core nulled first. This call renews the node
  // but replaces no core, so the count stays at 3.
  OxSgCore* same = n.get_core();
  n.set_core(same);
  EXPECT_EQ(n.core_replacements(), 3u);
  OxSgNode empty;
  OxSgCore* none = nullptr;
  empty.set_core(none);
  EXPECT_EQ(empty.core_replacements(), 0u);
}

} // namespace
