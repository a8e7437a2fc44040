// Internal: the rules of the tree that every walk of the library follows: the kinds of cores,
// the switches and the watch for cycles.
#pragma once

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsgtraversal_i.h"

#include <cstddef>
#include <typeinfo>

// Inlined before the caller is optimised, so that the walk's code comes out as if the decision
// were written in it.
#if defined(__GNUC__)
#define OXSG_DECIDE_INLINE inline __attribute__((always_inline))
#else
#define OXSG_DECIDE_INLINE inline
#endif

namespace oxsg_detail {

/// The switches' rule: a node that is not both active and visible hides itself and its subtree
/// from the box, and keeps a renewed revision from travelling further up. Inline, for the walks.
OXSG_DECIDE_INLINE bool node_shown(const OxSgNode& node) noexcept {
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

/// The one decision of a core's kind by run-time type: an exact match first (by the address of
/// the type information, unique for the exported classes; should it not be, the casts still
/// decide), then the derived classes, in the order geometry, transformation, group. Any other
/// class is of kind other. `exact` tells whether the class is exactly one of the library's.
///
/// The bounding-box walk decides this for every node it reaches, so the decision is always
/// inlined and writes into the caller's variables, as the walk's own code would; it answers in the
/// caller's enumeration (OxSgCoreKind, or the walk's own, whose order its branches are tuned for):
/// any enumeration with these four kinds will do.
template <class Kind>
OXSG_DECIDE_INLINE void match_core_kind(const OxSgCore& core, Kind& kind, bool& exact) noexcept {
  const std::type_info* const type = &typeid(core);
  exact = true;
  if (type == &typeid(OxSgGeometryCore)) {
    kind = Kind::geometry;
  } else if (type == &typeid(OxSgTransformationCore)) {
    kind = Kind::transformation;
  } else if (type == &typeid(OxSgGroupCore)) {
    kind = Kind::group;
  } else {
    exact = false;
    if (dynamic_cast<const OxSgGeometryCore*>(&core) != nullptr) {
      kind = Kind::geometry;
    } else if (dynamic_cast<const OxSgTransformationCore*>(&core) != nullptr) {
      kind = Kind::transformation;
    } else if (dynamic_cast<const OxSgGroupCore*>(&core) != nullptr) {
      kind = Kind::group;
    } else {
      kind = Kind::other;
    }
  }
}

/// The core as the kind that match_core_kind found. An exact match casts statically; a derived
/// class casts dynamically, because a core with several bases may hold its OxSgCore part in
/// another base than the kind's, and a static cast would then point into the wrong subobject.
template <class Kind>
const Kind& core_as(const OxSgCore& core, bool exact) {
  return exact ? static_cast<const Kind&>(core) : dynamic_cast<const Kind&>(core);
}

} // namespace oxsg_detail
