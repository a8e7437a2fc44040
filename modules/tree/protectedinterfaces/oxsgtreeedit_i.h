// Tree edits: both links of a node at once, a subtree out of its tree and out of a graph's
// viewports, and switches that a walk over revisions sees.
#pragma once

#include "oxsgtreeexport.h"

#include <cstddef>

class OxSgGraph;
class OxSgNode;

// Links. A node's parent link and its parent's children set are two links that the node never
// brings into agreement; these calls set both, in an order that leaves no stale entry.
//
// Tearing a subtree down. Before the nodes of a subtree are destroyed: take them out of every
// viewport that shows them (oxsg_detach_from_viewports), take the subtree out of its tree
// (oxsg_unlink_subtree), then destroy the nodes, in any order, since they point only to each
// other. A node destroyed while a record, a children set or a parent link still points to it
// leaves that pointer dangling.

/// Makes `child` a child of `parent` in both links: the child's parent link names `parent`, and
/// the children set of `parent` holds the child. When the child's parent link named another
/// node, that node first erases the child from its children set (when it is there). The child
/// renews (its revision reaching `parent`, and above while the path is active and visible), and
/// so does `parent`.
///
/// Refuses, answering false and changing nothing, a link that would close a cycle: `parent` is
/// the child itself or lies below it by parent links. Answers true otherwise, also when the
/// child was linked there already (both nodes renew all the same).
VORNOXSGTREE_EXPORT bool oxsg_link_child(OxSgNode& parent, OxSgNode& child);

/// Takes the node, with everything below it, out of its tree: the node that its parent link
/// names erases it from its children set (when it is there), then the link is set to null. The
/// links inside the subtree stay as they are. The old parent renews, and so does the node; a
/// node without a parent only renews.
VORNOXSGTREE_EXPORT void oxsg_unlink_subtree(OxSgNode& node);

/// Empties every field of the graph's records, main node or GUI node, that points to the node
/// or to a node below it (through the children sets, nodes switched off and nodes of every kind
/// included). Answers how many fields it emptied. No node is told and no revision changes; the
/// records stay, with their boxes as they were.
VORNOXSGTREE_EXPORT std::size_t oxsg_detach_from_viewports(OxSgGraph& graph, const OxSgNode& node);

// Switches that a revision walk sees. By the node's own rule, switching a node off renews that
// node only: its parent keeps its revision, so a walk that compares revisions from the root (a
// viewer's, the guide's change-finding recipe) never reaches the node and keeps showing it.
// These calls switch the node and, when the switch goes off, renew its parent as well, so that
// the walk reaches the parent, finds the node switched off and leaves it out. Switching a node
// on needs no more: that renewal reaches the parent by itself. Renewing the parent counts as a
// change of the parent: a viewer reads the parent again (and uploads its mesh again, if it has
// one).

/// Sets the visible switch (make_visible or make_invisible); renews the parent when the node is
/// hidden. Does nothing when the switch is as asked.
VORNOXSGTREE_EXPORT void oxsg_set_visible(OxSgNode& node, bool visible);
/// Sets the active switch (make_active or make_inactive); renews the parent when the node is
/// deactivated. Does nothing when the switch is as asked.
VORNOXSGTREE_EXPORT void oxsg_set_active(OxSgNode& node, bool active);
