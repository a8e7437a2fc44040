// Walks of the scene tree: the kinds of cores, the switches' rule and a depth-first traversal.
#pragma once

#include "ox3d.h"

#include "oxinlinestack.h"

#include "oxsgexport.h"
#include "oxsgnode_i.h"

#include <cstddef>

class OxSgCore;

/// What a node's core makes of it. A class derived from one of the library's cores counts as
/// that core's kind; a core of any other class is `other`, and a node without a core is `none`.
enum class OxSgCoreKind : unsigned char { none, group, transformation, geometry, other };

/// The kind of a core (null gives `none`), decided by run-time type in the order geometry,
/// transformation, group: the decision every walk of the library and its modules uses.
VORNOXSG_EXPORT OxSgCoreKind oxsg_core_kind(const OxSgCore* const core) noexcept;

/// The kind's name: "none", "group", "transformation", "geometry" or "other".
VORNOXSG_EXPORT const char* oxsg_core_kind_name(OxSgCoreKind kind) noexcept;

/// True when the node is active and visible: a node that is not hides itself and its whole
/// subtree from the bounding box and from drawing, whatever the switches below it say.
VORNOXSG_EXPORT bool oxsg_node_shown(const OxSgNode& node) noexcept;

/// Depth-first walk of the subtree under one node, in pre- and post-order: each node it enters
/// gives an `enter` event, then the events of its children in the order of its children set,
/// then a `leave` event. The path is kept on an explicit stack, so a chain of any depth is
/// walked without deep calls; paths up to 64 nodes deep live in the traversal itself, so
/// walking a shallow tree allocates nothing.
///
/// With the default options the walk enters exactly the nodes whose contribution
/// OxSgGraph::compute_bbox weighs: null nodes and nodes that are not shown (oxsg_node_shown;
/// the root's own switches count too) are not entered, so their subtrees are left out; a node
/// of kind `none` or `other` is entered as a leaf, since it contributes nothing and the box
/// leaves its subtree unwalked; and a child link back to a node on the current path closes a
/// cycle: that child is not entered again (the box walk skips it the same way), cycle()
/// answers the first node found so, and the walk goes on. Options::include_switched_off and
/// Options::descend_all_kinds widen the walk for tools that list the whole tree.
///
/// The traversal reads the tree through constant access only, changes no revision and reports
/// nothing to the assertion hook (compute_bbox reports each link it cuts; the traversal counts
/// them, cycles_cut()). The tree must not change while it is walked.
class VORNOXSG_EXPORT OxSgTraversal {
public:
  enum class Event : unsigned char {
    enter, ///< the node's children come next (unless skipped)
    leave  ///< the node's children, if any, are done
  };

  /// What the walk enters besides the nodes that the bounding box weighs.
  struct Options {
    /// Enter nodes that are not active or not visible, and walk their subtrees.
    bool include_switched_off = false;
    /// Walk the children of nodes of kind `none` and `other` too.
    bool descend_all_kinds = false;
  };

  /// A walk from `root` (null allowed: a walk without events) with the default options,
  /// starting from the identity.
  explicit OxSgTraversal(const OxSgNode* const root);
  /// A walk with the given options; world() starts from `start`, the transformation that the
  /// root's parent would contribute.
  OxSgTraversal(const OxSgNode* const root, const Options& options,
                const Ox3dTransform& start = Ox3dTransform());
  ~OxSgTraversal();
  OxSgTraversal(const OxSgTraversal&) = delete;
  OxSgTraversal& operator=(const OxSgTraversal&) = delete;

  /// Moves to the next event; false once the root has been left (or was not entered), and on
  /// every call after that. A path deeper than the traversal's own storage takes memory from
  /// the heap: should that fail, next() throws std::bad_alloc, and a later call goes on from
  /// the same step, so that no event is lost or given twice.
  bool next();

  /// The current event. The accessors below describe the node of the current event, and may
  /// be called only after next() answered true.
  Event event() const { return event_; }
  const OxSgNode* node() const { return frames_.back().node; }
  /// The node's parent on the walked path (not its parent link); null for the root.
  const OxSgNode* parent() const {
    return frames_.size() > 1 ? frames_[frames_.size() - 2].node : nullptr;
  }
  OxSgCoreKind kind() const { return frames_.back().kind; }
  const OxSgCore* core() const { return frames_.back().node->get_core(); }
  /// The transformation from the node's coordinates to those of the walk's start: the start
  /// transformation composed with every transformation core on the path, the node's own
  /// included (a * b applies b first, so the node's own is applied first).
  const Ox3dTransform& world() const { return worlds_[frames_.back().world]; }
  /// 0 for the root, 1 for its children, and so on.
  std::size_t depth() const { return frames_.size() - 1; }

  /// After an enter event: the node's children are not walked, and its leave event comes
  /// next. Does nothing after a leave event.
  void skip_children();

  /// The first node found to be its own ancestor on the path: a child link to it was cut.
  /// Null while no cycle has been met.
  const OxSgNode* cycle() const { return cycle_; }
  /// How many child links the walk has cut so far because they closed a cycle.
  std::size_t cycles_cut() const { return cuts_; }

private:
  /// One node on the path: where its children stand and which world transformation is its.
  struct Frame {
    const OxSgNode* node;
    OxSgNode::children_type::const_iterator next; // the next child to look at
    std::size_t world;                            // index in worlds_
    OxSgCoreKind kind;
  };

  /// The set of the nodes on the path, kept once the path has been deeper than a scan of it
  /// is worth; defined with the traversal's code.
  struct DeepPath;

  /// Paths up to this depth are kept inside the traversal and searched by scanning.
  static const std::size_t kInlineDepth = 64;

  void enter(const OxSgNode* node);
  void leave();
  bool on_path(const OxSgNode* node);

  Options options_;
  const OxSgNode* root_;
  OxInlineStack<Frame, kInlineDepth> frames_;
  // The start and one world per transformation node on the path: the other nodes share the
  // world of the nearest such node above them.
  OxInlineStack<Ox3dTransform, kInlineDepth + 1> worlds_;
  DeepPath* deep_ = nullptr; // null while the path has stayed shallow
  const OxSgNode* cycle_ = nullptr;
  std::size_t cuts_ = 0;
  Event event_ = Event::enter;
  bool leave_pending_ = false; // the current leave event's frame is still on the path
  bool started_ = false;
  bool done_ = false;
};
