// Internal: how the library tells the kinds of cores apart, for every walk of the tree.
#pragma once

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsgtraversal_i.h"

#include <typeinfo>

namespace oxsg_detail {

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
