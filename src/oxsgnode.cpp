// Scene node.
#include "oxsgnode_i.h"

#include "oxsgcore_i.h"
#include "oxsgdiagnostics.h"
#include "oxsgtreerules.h"

namespace {

void report(int line) {
  oxsg_detail::report("src/oxsgnode.cpp", line);
}

} // namespace

unsigned int OxSgNode::current_revision_ = 1;

OxSgNode::OxSgNode()
    : OxSgNode(nullptr) {}

OxSgNode::OxSgNode(OxSgNode* const parent)
    : parent_(parent)
    , core_(nullptr)
    , active_(true)
    , visible_(true)
    , core_replacements_(0)
    , revision_(current_revision_++) {
  if (parent_ != nullptr) {
    parent_->set_revision(revision_);
  }
}

OxSgNode::OxSgNode(const OxSgNode&)
    : parent_(nullptr)
    , core_(nullptr)
    , active_(true)
    , visible_(true)
    , core_replacements_(0)
    , revision_(0) {
  // check node.copied: a node was copied; the copy is an unlinked node without a core
  report(__LINE__);
}

// Copies nothing, so self-assignment needs no test; it reports like any other assignment.
OxSgNode& OxSgNode::operator=(const OxSgNode&) { // NOLINT(bugprone-unhandled-self-assignment)
  // check node.assigned: a node was assigned to; nothing is copied
  report(__LINE__);
  return *this;
}

OxSgNode::~OxSgNode() {
  parent_ = nullptr;
  if (core_ != nullptr) {
    delete core_;
    core_ = nullptr;
  }
}

void OxSgNode::debug(OxJournal& journal, OxDebug level, bool recursive, int indent) const {
  oxsg_detail::debug_nothing(journal, level, recursive, indent);
}

OxResult OxSgNode::check_validity() {
  return oxsg_detail::valid_result();
}

void OxSgNode::add_child(OxSgNode* const child) {
  if (child == nullptr) {
    // check add_child.null: the child is null; it is inserted all the same, as the first entry
    report(__LINE__);
  }
  children_.insert(child);
  inc_revision();
}

void OxSgNode::remove_child(OxSgNode* const child) {
  // One report at most, each case at its own line: a null child, else a node without children.
  if (child == nullptr) {
    // check remove_child.null: the child is null; a null entry, if there is one, is erased
    report(__LINE__);
  } else if (children_.empty()) {
    // check remove_child.childless: the node has no children; nothing is erased
    report(__LINE__);
  }
  children_.erase(child);
  inc_revision();
}

void OxSgNode::set_parent(OxSgNode* const parent) {
  parent_ = parent;
  inc_revision();
}

void OxSgNode::set_core(OxSgCore*& core) {
  if (core != core_) {
    delete core_;
    core_ = core;
    ++core_replacements_;
  }
  core = nullptr;
  inc_revision();
}

OxSgCore* OxSgNode::get_core() {
  inc_revision();
  return core_;
}

void OxSgNode::make_active() {
  if (!active_) {
    active_ = true;
    inc_revision();
  }
}

void OxSgNode::make_visible() {
  if (!visible_) {
    visible_ = true;
    inc_revision();
  }
}

void OxSgNode::make_inactive() {
  if (active_) {
    active_ = false;
    inc_revision();
  }
}

void OxSgNode::make_invisible() {
  if (visible_) {
    visible_ = false;
    inc_revision();
  }
}

void OxSgNode::inc_revision() {
  revision_ = current_revision_++;
  if (parent_ != nullptr && oxsg_detail::node_shown(*this)) {
    parent_->set_revision(revision_);
  }
}

void OxSgNode::set_revision(unsigned int revision) {
  revision_ = revision;
  OxSgNode* node = this;
  // Ordinary paths end long before this many steps and pay nothing for the cycle check below.
  for (unsigned int steps = oxsg_detail::kCycleWatchDepth; !oxsg_detail::cycle_watch || steps != 0;
       --steps) {
    if (node->parent_ == nullptr || !oxsg_detail::node_shown(*node)) {
      return;
    }
    node = node->parent_;
    node->revision_ = revision;
  }
  // A path this long is either very deep or a cycle of parent links. Brent's check rides along
  // from here: `mark` moves to the current node whenever the step count reaches the next power
  // of two, and on a cycle the walk comes back to the mark once the power exceeds the cycle's
  // length. Every node on the cycle holds the value by then.
  const OxSgNode* mark = node;
  unsigned long steps = 0;
  unsigned long power = 1;
  while (node->parent_ != nullptr && oxsg_detail::node_shown(*node)) {
    node = node->parent_;
    if (node == mark) {
      // check set_revision.cycle: the parent links form a cycle; the upward walk stops there
      report(__LINE__);
      return;
    }
    node->revision_ = revision;
    if (++steps == power) {
      mark = node;
      power <<= 1;
      steps = 0;
    }
  }
}
