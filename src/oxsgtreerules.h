// Internal: the rules of the tree that every walk of the library follows: the kinds of cores,
// the switches and the watch for cycles.
#pragma once

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsgtraversal_i.h"

#include <cstddef>
#include <typeinfo>

namespace oxsg_detail {

/// The switches' rule: a node that is not both active and visible hides itself and its subtree
/// from the box, and keeps a renewed revision from travelling further up. Inline, for the walks.
inline bool node_shown(const OxSgNode& node) noexcept {
  return node.is_active() && node.is_visible();
}

/// Cycles. Nothing keeps the children sets from linking a node below itself, nor the parent
/// links from looping; every walk ends all the same. A walk down cuts each link to a child that
/// is already on its path (the child is not entered again, the walk goes on); the upward walk of
/// revisions stops once it meets a node again. Each cut is reported to the assertion hook by the
/// library's own walks; the traversal counts them instead.
///
/// Walks that check nothing on ordinary paths, the bounding box's and the revisions', start
/// watching once a path is this long: ordinary trees end long before it, and a cycle makes
/// every path grow past it.
constexpr std::size_t kCycleWatchDepth = 4096;

/// Whether those walks watch at all. A build that measures what the watch costs defines
/// VORNOXSG_NO_CYCLE_WATCH; the library as shipped always watches.
#if defined(VORNOXSG_NO_CYCLE_WATCH)
constexpr bool cycle_watch = false;
#else
constexpr bool cycle_watch = true;
#endif

/// A core's kind, and whether its class is exactly one of the library's cores.
struct CoreKindMatch {
  OxSgCoreKind kind;
  bool exact;
};

/// The one decision of a core's kind by run-time type: an exact match first (by the address of
/// the type information, unique for the exported classes; should it not be, the casts still
/// decide), then the derived classes, in the order geometry, transformation, group. Any other
/// class is of kind other. The bounding-box walk calls it for every inner node, so it is inline.
inline CoreKindMatch match_core_kind(const OxSgCore& core) noexcept {
  const std::type_info* const type = &typeid(core);
  if (type == &typeid(OxSgGeometryCore)) {
    return {OxSgCoreKind::geometry, true};
  }
  if (type == &typeid(OxSgTransformationCore)) {
    return {OxSgCoreKind::transformation, true};
  }
  if (type == &typeid(OxSgGroupCore)) {
    return {OxSgCoreKind::group, true};
  }
  if (dynamic_cast<const OxSgGeometryCore*>(&core) != nullptr) {
    return {OxSgCoreKind::geometry, false};
  }
  if (dynamic_cast<const OxSgTransformationCore*>(&core) != nullptr) {
    return {OxSgCoreKind::transformation, false};
  }
  if (dynamic_cast<const OxSgGroupCore*>(&core) != nullptr) {
    return {OxSgCoreKind::group, false};
  }
  return {OxSgCoreKind::other, false};
}

/// The core as the kind that match_core_kind found. An exact match casts statically; a derived
/// class casts dynamically, because a core with several bases may hold its OxSgCore part in
/// another base than the kind's, and a static cast would then point into the wrong subobject.
template <class Kind>
const Kind& core_as(const OxSgCore& core, bool exact) {
  return exact ? static_cast<const Kind&>(core) : dynamic_cast<const Kind&>(core);
}

} // namespace oxsg_detail
