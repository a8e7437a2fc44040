// Walks of the scene tree.
#include "oxsgtraversal_i.h"

#include "oxsgcore_i.h"
#include "oxsgtreerules.h"

#include <unordered_set>

OxSgCoreKind oxsg_core_kind(const OxSgCore* const core) noexcept {
  if (core == nullptr) {
    return OxSgCoreKind::none;
  }
  OxSgCoreKind kind = OxSgCoreKind::other;
  bool exact = false;
  oxsg_detail::match_core_kind(*core, kind, exact);
  return kind;
}

const char* oxsg_core_kind_name(OxSgCoreKind kind) noexcept {
  switch (kind) {
  case OxSgCoreKind::none:
    return "none";
  case OxSgCoreKind::group:
    return "group";
  case OxSgCoreKind::transformation:
    return "transformation";
  case OxSgCoreKind::geometry:
    return "geometry";
  case OxSgCoreKind::other:
    break;
  }
  return "other";
}

bool oxsg_node_shown(const OxSgNode& node) noexcept {
  return oxsg_detail::node_shown(node);
}

/// The nodes on the path, for a path that has been deeper than kInlineDepth: from then on every
/// node that is entered or left goes in or out of the set, whatever the depth.
struct OxSgTraversal::DeepPath {
  std::unordered_set<const OxSgNode*> nodes;
};

OxSgTraversal::OxSgTraversal(const OxSgNode* const root)
    : OxSgTraversal(root, Options()) {}

OxSgTraversal::OxSgTraversal(const OxSgNode* const root, const Options& options,
                             const Ox3dTransform& start)
    : options_(options)
    , root_(root) {
  worlds_.push(start);
}

OxSgTraversal::~OxSgTraversal() {
  delete deep_;
}

bool OxSgTraversal::next() {
  if (done_) {
    return false;
  }
  if (!started_) {
    started_ = true;
    if (root_ == nullptr || (!options_.include_switched_off && !oxsg_node_shown(*root_))) {
      done_ = true;
      return false;
    }
    enter(root_);
    return true;
  }
  if (leave_pending_) {
    leave();
    leave_pending_ = false;
    if (frames_.empty()) {
      done_ = true;
      return false;
    }
  }
  const std::size_t top = frames_.size() - 1;
  const OxSgNode::children_type::const_iterator end = frames_[top].node->get_children().end();
  while (frames_[top].next != end) {
    const OxSgNode* const child = *frames_[top].next;
    if (child == nullptr || (!options_.include_switched_off && !oxsg_node_shown(*child))) {
      ++frames_[top].next;
      continue;
    }
    if (on_path(child)) {
      // The child is its own ancestor: entering it would walk the cycle without end.
      ++frames_[top].next;
      if (cycle_ == nullptr) {
        cycle_ = child;
      }
      ++cuts_;
      continue;
    }
    // The parent moves on only once the child is entered: after a failure to get storage, the
    // next call tries the same child again.
    enter(child);
    ++frames_[top].next;
    return true;
  }
  event_ = Event::leave;
  leave_pending_ = true;
  return true;
}

void OxSgTraversal::skip_children() {
  if (!done_ && started_ && !leave_pending_) {
    frames_.back().next = frames_.back().node->get_children().end();
  }
}

void OxSgTraversal::enter(const OxSgNode* node) {
  const OxSgCore* const core = node->get_core();
  Frame frame;
  frame.node = node;
  frame.kind = OxSgCoreKind::none;
  bool exact = true;
  if (core != nullptr) {
    oxsg_detail::match_core_kind(*core, frame.kind, exact);
  }
  const bool descends = options_.descend_all_kinds ||
                        (frame.kind != OxSgCoreKind::none && frame.kind != OxSgCoreKind::other);
  frame.next = descends ? node->get_children().begin() : node->get_children().end();
  // Storage is taken before anything changes, so that a failure leaves the walk as it was.
  if (frame.kind == OxSgCoreKind::transformation) {
    const Ox3dTransform& own =
        oxsg_detail::core_as<OxSgTransformationCore>(*core, exact).get_transformation();
    worlds_.push(worlds_.back() * own);
  }
  frame.world = worlds_.size() - 1;
  try {
    if (deep_ != nullptr) {
      deep_->nodes.insert(node);
    }
    frames_.push(frame);
  } catch (...) {
    if (deep_ != nullptr) {
      deep_->nodes.erase(node);
    }
    if (frame.kind == OxSgCoreKind::transformation) {
      worlds_.pop();
    }
    throw;
  }
  event_ = Event::enter;
}

void OxSgTraversal::leave() {
  const Frame& top = frames_.back();
  if (deep_ != nullptr) {
    deep_->nodes.erase(top.node);
  }
  if (top.kind == OxSgCoreKind::transformation) {
    worlds_.pop();
  }
  frames_.pop();
}

bool OxSgTraversal::on_path(const OxSgNode* node) {
  if (deep_ == nullptr) {
    if (frames_.size() < kInlineDepth) {
      for (std::size_t i = 0; i < frames_.size(); ++i) {
        if (frames_[i].node == node) {
          return true;
        }
      }
      return false;
    }
    // From here on the path is looked up in a set rather than scanned.
    DeepPath* const deep = new DeepPath;
    try {
      for (std::size_t i = 0; i < frames_.size(); ++i) {
        deep->nodes.insert(frames_[i].node);
      }
    } catch (...) {
      delete deep;
      throw;
    }
    deep_ = deep;
  }
  return deep_->nodes.count(node) != 0;
}
