// Scene node: tree links, core ownership, switches and revision tracking.
#pragma once

#include "oxbase.h"
#include "oxstlset_i.h"

#include "oxsgexport.h"

#include <cstdint>

class OxSgCore;

/// Element of the scene tree. Owns its core; points to, but does not own, its parent and its
/// children. The parent link and the children set are separate links that the node never
/// brings into agreement: the caller sets both where it needs them to agree.
///
/// Revisions. Every change of a node (the operations documented as "renews") draws a fresh
/// revision from the process-wide counter, which starts at 1, stores it in the node and writes
/// it into the ancestors: a value goes on from a node to its parent only while that node is
/// active and visible. A node's own switches therefore never keep a value from the node; they
/// decide only whether it travels further up. The value is stored without comparing it with the
/// one it replaces. A cycle of parent links is reported once and ends the upward walk.
///
/// Checks report to kvt_assertion_handler with "src/oxsgnode.cpp" and their line, then carry on.
class VORNOXSG_EXPORT OxSgNode {
public:
  typedef OxSTLSet<OxSgNode*, OxSTL_less<OxSgNode*>> children_type;

  /// A node without a parent, as the constructor below makes it. Not explicit, so that `= {}`
  /// and arrays initialised from braces work under every compiler.
  OxSgNode();
  /// A new node is active and visible, has no core and no children, and draws a revision that
  /// a non-null parent receives too. The node is not entered in the parent's children.
  explicit OxSgNode(OxSgNode* const parent);
  /// Destroys the core; leaves the parent, the children and every other node untouched.
  virtual ~OxSgNode();

  /// Writes nothing.
  virtual void debug(OxJournal& journal, OxDebug level, bool recursive, int indent) const;
  /// Answers a default-constructed result.
  virtual OxResult check_validity();

  /// Inserts the child (a null child is reported and inserted all the same, as the first
  /// entry); renews, also when the child was already there. The child's parent link is untouched.
  void add_child(OxSgNode* const child);
  /// Erases the child if present (a null child, or a node without children, is reported first);
  /// renews, also when nothing was erased. The child is neither destroyed nor told.
  void remove_child(OxSgNode* const child);
  /// The node's own children set, ascending by address.
  const children_type& get_children() const { return children_; }

  /// Sets the parent link (null allowed) and renews; no children set changes.
  void set_parent(OxSgNode* const parent);
  OxSgNode* get_parent() { return parent_; }
  const OxSgNode* get_parent() const { return parent_; }

  /// Takes over the caller's core and nulls the caller's pointer, destroying the core held
  /// before; renews. Handed the core it already holds, the node keeps it (nothing is destroyed)
  /// and still nulls the caller's pointer and renews.
  void set_core(OxSgCore*& core);
  /// Renews, then answers the core: reaching the core of a non-constant node counts as a change.
  OxSgCore* get_core();
  /// Answers the core; changes nothing.
  const OxSgCore* get_core() const { return core_; }

  /// Switches on; renews only if the switch was off.
  void make_active();
  /// Switches on; renews only if the switch was off.
  void make_visible();
  /// Switches off; renews only if the switch was on. The new revision stays with this node.
  void make_inactive();
  /// Switches off; renews only if the switch was on. The new revision stays with this node.
  void make_invisible();
  bool is_active() const { return active_; }
  bool is_visible() const { return visible_; }

  /// The last revision this node drew or received from a descendant.
  unsigned int revision() const { return revision_; }
  /// How many times set_core gave this node another core than the one it held, modulo 65536
  /// (0 for a new node). A new core may lie at the address of one destroyed before it; a caller
  /// that remembers this count beside the core's address tells the two apart, unless the core
  /// was replaced a multiple of 65536 times in between.
  unsigned int core_replacements() const { return core_replacements_; }

protected:
  /// Stores the value in this node and walks it up while the path runs through active and
  /// visible nodes; the first node that has no parent or is switched off receives it and ends
  /// the walk.
  void set_revision(unsigned int revision);

private:
#if defined(VORNOXSG_NODE_COPY_PROBE)
  // Only the library's own node tests define the macro, to reach the private copy operations;
  // without it the class has no friend that other code could define.
  friend class OxSgNodeCopyProbe;
#endif

  /// Reports and builds an unlinked node: no parent, no children, no core, active and visible,
  /// revision 0. Draws nothing from the counter.
  OxSgNode(const OxSgNode& other);
  /// Reports, copies nothing and answers this node.
  OxSgNode& operator=(const OxSgNode& other);

  /// Draws a revision into this node and hands it to the parent when this node is active and
  /// visible. The last step of every operation that renews.
  void inc_revision();

  OxSgNode* parent_;       // not owned
  children_type children_; // the nodes are not owned
  OxSgCore* core_;         // owned: destroyed on replacement and in the destructor
  bool active_;
  bool visible_;
  std::uint16_t core_replacements_; // wraps at 65536; fills the space before revision_
  unsigned int revision_;

  static unsigned int current_revision_; // next revision to hand out; constant-initialised to 1
};
