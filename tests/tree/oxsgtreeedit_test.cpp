// Tree edits: links both ways, subtrees out of their trees and out of viewports, switches that a
// revision walk sees.
#include "oxsgtreeedit_i.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include "hook_recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

/// root <- a <- b, and c beside a under root, linked both ways by the calls under test.
struct Tree {
  OxSgNode root;
  OxSgNode a;
  OxSgNode b;
  OxSgNode c;
  Tree() {
    EXPECT_TRUE(oxsg_link_child(root, a));
    EXPECT_TRUE(oxsg_link_child(a, b));
    EXPECT_TRUE(oxsg_link_child(root, c));
  }
};

bool holds(const OxSgNode& parent, const OxSgNode& child) {
  return parent.get_children().count(const_cast<OxSgNode*>(&child)) == 1;
}

TEST(TreeLink, LinksBothWaysAndRenewsUpToTheRoot) {
  oxtest::HookRecorder hook;
  Tree t;
  EXPECT_EQ(t.b.get_parent(), &t.a);
  EXPECT_TRUE(holds(t.a, t.b));
  EXPECT_EQ(t.a.get_children().size(), 1u);
  const unsigned int before = t.root.revision();
  OxSgNode d;
  EXPECT_TRUE(oxsg_link_child(t.b, d));
  EXPECT_EQ(t.root.revision(), t.b.revision()); // the renewal of b reached the root
  EXPECT_NE(t.root.revision(), before);
  EXPECT_TRUE(hook.reports().empty());
  oxsg_unlink_subtree(d);
}

// Moving a child leaves no entry in the set of the parent it had; linking it where it is keeps
// one entry; a parent link whose parent never held the child is left without a report.
TEST(TreeLink, MovingAChildLeavesNoStaleEntry) {
  oxtest::HookRecorder hook;
  Tree t;
  EXPECT_TRUE(oxsg_link_child(t.c, t.b));
  EXPECT_EQ(t.b.get_parent(), &t.c);
  EXPECT_TRUE(holds(t.c, t.b));
  EXPECT_TRUE(t.a.get_children().empty());
  EXPECT_TRUE(oxsg_link_child(t.c, t.b));
  EXPECT_EQ(t.c.get_children().size(), 1u);

  OxSgNode stray(&t.a); // a parent link alone: a's set does not hold it
  EXPECT_TRUE(oxsg_link_child(t.c, stray));
  EXPECT_TRUE(holds(t.c, stray));
  EXPECT_TRUE(hook.reports().empty());
  oxsg_unlink_subtree(stray);
}

TEST(TreeLink, RefusesALinkThatClosesACycleAndChangesNothing) {
  Tree t;
  struct Case {
    OxSgNode* parent;
    OxSgNode* child;
  };
  for (const Case& k : {Case{&t.b, &t.a}, Case{&t.b, &t.root}, Case{&t.a, &t.a}}) {
    const std::vector<unsigned int> before = {t.root.revision(), t.a.revision(), t.b.revision()};
    const OxSgNode* const parent_before = k.child->get_parent();
    EXPECT_FALSE(oxsg_link_child(*k.parent, *k.child));
    EXPECT_EQ(k.child->get_parent(), parent_before);
    EXPECT_FALSE(holds(*k.parent, *k.child));
    EXPECT_EQ((std::vector<unsigned int>{t.root.revision(), t.a.revision(), t.b.revision()}),
              before);
  }
}

TEST(TreeUnlink, TakesTheSubtreeOutAndKeepsItsInsideLinks) {
  oxtest::HookRecorder hook;
  Tree t;
  const unsigned int root_before = t.root.revision();
  oxsg_unlink_subtree(t.a);
  EXPECT_EQ(t.a.get_parent(), nullptr);
  EXPECT_FALSE(holds(t.root, t.a));
  EXPECT_TRUE(holds(t.root, t.c));
  EXPECT_EQ(t.b.get_parent(), &t.a); // inside the subtree nothing changed
  EXPECT_TRUE(holds(t.a, t.b));
  EXPECT_NE(t.root.revision(), root_before); // the old parent renewed: a walk sees a gone
  const unsigned int a_before = t.a.revision();
  oxsg_unlink_subtree(t.a); // no parent: it only renews
  EXPECT_NE(t.a.revision(), a_before);
  EXPECT_TRUE(hook.reports().empty());
}

TEST(TreeDetach, EmptiesEveryFieldThatShowsTheSubtreeAndNothingElse) {
  Tree t;
  OxSgNode other;
  t.b.make_invisible(); // switched-off nodes count as part of the subtree
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, &t.a);
  graph.attach_gui_node_to_viewport(0, &t.b);
  graph.attach_node_to_viewport(4294967295u, &t.b);
  graph.attach_node_to_viewport(3, &t.root);
  graph.attach_gui_node_to_viewport(3, &other);
  graph.compute_bbox(3);
  const std::vector<unsigned int> revisions = {t.root.revision(), t.a.revision(), t.b.revision()};

  EXPECT_EQ(oxsg_detach_from_viewports(graph, t.a), 3u);
  EXPECT_EQ(graph.get_viewport_data(0)->node_, nullptr);
  EXPECT_EQ(graph.get_viewport_data(0)->gui_node_, nullptr);
  EXPECT_EQ(graph.get_viewport_data(4294967295u)->node_, nullptr);
  EXPECT_EQ(graph.get_viewport_data(3)->node_, &t.root); // the root is above the subtree
  EXPECT_EQ(graph.get_viewport_data(3)->gui_node_, &other);
  EXPECT_EQ((std::vector<unsigned int>{t.root.revision(), t.a.revision(), t.b.revision()}),
            revisions);
  EXPECT_EQ(oxsg_detach_from_viewports(graph, t.a), 0u);
}

// The order the header gives, on a subtree that a graph shows: once it is done the subtree's
// nodes can go, and neither a renewal below the old parent nor a box walk reaches them (the
// sanitizers and valgrind would see a read of a destroyed node).
TEST(TreeTeardown, ASubtreeTakenOutCanBeDestroyed) {
  OxSgNode root;
  OxSgCore* core = new OxSgGroupCore();
  root.set_core(core);
  auto branch = std::make_unique<OxSgNode>();
  auto leaf = std::make_unique<OxSgNode>();
  core = new OxSgGroupCore();
  branch->set_core(core);
  OxSgGeometryCore* shape = new OxSgGeometryCore();
  OxGeObject* geometry = new OxGeObject();
  geometry->bbox_ = Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 1));
  shape->set_geometry(geometry);
  core = shape;
  leaf->set_core(core);
  ASSERT_TRUE(oxsg_link_child(root, *branch));
  ASSERT_TRUE(oxsg_link_child(*branch, *leaf));
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, &root);
  graph.attach_node_to_viewport(1, leaf.get());

  EXPECT_EQ(oxsg_detach_from_viewports(graph, *branch), 1u);
  oxsg_unlink_subtree(*branch);
  leaf.reset();
  branch.reset();

  OxSgNode late;
  ASSERT_TRUE(oxsg_link_child(root, late));
  graph.compute_bbox(0);
  graph.compute_bbox(1);
  EXPECT_TRUE(graph.get_viewport_data(0)->bbox_.is_empty());
  EXPECT_TRUE(graph.get_viewport_data(1)->bbox_.is_empty());
  oxsg_unlink_subtree(late);
}

// A bare switch renews the node alone; the helpers renew the parent too when the switch goes
// off, so the root's revision tells a walk from above that something is no longer shown.
TEST(TreeSwitch, SwitchingOffRenewsTheParentAndSwitchingOnReachesItAnyway) {
  struct Case {
    void (*set)(OxSgNode&, bool);
    bool (OxSgNode::*get)() const;
  };
  for (const Case& k : {Case{&oxsg_set_visible, &OxSgNode::is_visible},
                        Case{&oxsg_set_active, &OxSgNode::is_active}}) {
    Tree t;
    const unsigned int before = t.root.revision();
    k.set(t.b, false);
    EXPECT_FALSE((t.b.*k.get)());
    EXPECT_EQ(t.root.revision(), t.a.revision()); // a renewed, and the root received it
    EXPECT_NE(t.root.revision(), before);
    EXPECT_NE(t.a.revision(), t.b.revision());

    const unsigned int off = t.root.revision();
    const unsigned int b_off = t.b.revision();
    k.set(t.b, false); // as asked already: nothing is drawn
    EXPECT_EQ(t.root.revision(), off);
    EXPECT_EQ(t.b.revision(), b_off);

    k.set(t.b, true);
    EXPECT_TRUE((t.b.*k.get)());
    EXPECT_EQ(t.root.revision(), t.b.revision());
    EXPECT_NE(t.root.revision(), off);

    OxSgNode lone;
    k.set(lone, false); // no parent to renew
    EXPECT_FALSE((lone.*k.get)());
  }
}

} // namespace
