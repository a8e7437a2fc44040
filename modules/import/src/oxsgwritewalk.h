// The writer's walk of a scene tree: enter and leave events over the nodes the box walk weighs.
#pragma once

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"

#include <cstddef>
#include <unordered_set>
#include <vector>

/// Depth-first walk over the subtree of a node with an explicit stack: an enter event for each
/// node shown (active and visible, or every node with include_switched_off), its children's
/// events, then its leave event. Nodes of other kinds and without a core are entered as leaves.
/// A child that is already on the path is not entered; cycle() names the first such node.
class OxSgWriteWalk {
public:
  enum class Event { enter, leave };
  enum class Kind { none, group, transformation, geometry, other };

  OxSgWriteWalk(const OxSgNode* top, bool include_switched_off)
      : include_switched_off_(include_switched_off) {
    if (shown(top)) {
      pending_top_ = top;
    }
  }

  bool next() {
    if (pending_top_ != nullptr) {
      push(pending_top_);
      pending_top_ = nullptr;
      return true;
    }
    while (!path_.empty()) {
      Frame& frame = path_.back();
      if (event_ == Event::leave && left_) {
        on_path_.erase(frame.node);
        path_.pop_back();
        left_ = false;
        continue;
      }
      while (frame.next != frame.end) {
        const OxSgNode* child = *frame.next++;
        if (!shown(child)) {
          continue;
        }
        if (on_path_.count(child) != 0) {
          if (cycle_ == nullptr) {
            cycle_ = child;
          }
          continue;
        }
        push(child);
        return true;
      }
      event_ = Event::leave;
      left_ = true;
      return true;
    }
    return false;
  }

  Event event() const { return event_; }
  const OxSgNode* node() const { return path_.back().node; }
  Kind kind() const { return path_.back().kind; }
  const OxSgNode* cycle() const { return cycle_; }

private:
  using Children = OxSTLSet<OxSgNode*, OxSTL_less<OxSgNode*>>;
  struct Frame {
    const OxSgNode* node;
    Kind kind;
    Children::const_iterator next;
    Children::const_iterator end;
  };

  bool shown(const OxSgNode* node) const {
    return node != nullptr && (include_switched_off_ || (node->is_active() && node->is_visible()));
  }

  static Kind kind_of(const OxSgCore* core) {
    if (core == nullptr) {
      return Kind::none;
    }
    if (dynamic_cast<const OxSgGeometryCore*>(core) != nullptr) {
      return Kind::geometry;
    }
    if (dynamic_cast<const OxSgTransformationCore*>(core) != nullptr) {
      return Kind::transformation;
    }
    return dynamic_cast<const OxSgGroupCore*>(core) != nullptr ? Kind::group : Kind::other;
  }

  void push(const OxSgNode* node) {
    const Kind kind = kind_of(node->get_core());
    const Children& children = node->get_children();
    const bool leaf = kind == Kind::none || kind == Kind::other;
    path_.push_back({node, kind, leaf ? children.end() : children.begin(), children.end()});
    on_path_.insert(node);
    event_ = Event::enter;
    left_ = false;
  }

  bool include_switched_off_;
  const OxSgNode* pending_top_ = nullptr;
  std::vector<Frame> path_;
  std::unordered_set<const OxSgNode*> on_path_;
  const OxSgNode* cycle_ = nullptr;
  Event event_ = Event::enter;
  bool left_ = false;
};
