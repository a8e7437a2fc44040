// The bounding box's rule, node by node: what each kind of core gives its parent's box. The rule
// of OxSgGraph::compute_bbox, and of every viewer that keeps boxes of its own along the tree.
#pragma once

#include "ox3d.h"

#include "oxsgtraversal_i.h"

// Inlined into the walk that calls it, so that the boxes the walk carries stay in registers.
#if defined(__GNUC__)
#define OXSG_BOX_RULE_INLINE inline __attribute__((always_inline))
#else
#define OXSG_BOX_RULE_INLINE inline
#endif

/// Merges into `out` what a shown node (oxsg_node_shown; a node that is not shown gives nothing,
/// and its subtree is not walked) gives its parent's box, from the box of its own children:
///   - group: its children's box;
///   - transformation: its children's box transformed by the core's transformation;
///   - geometry: its geometry object's box together with its children's box;
///   - any other core, and no core: nothing, whatever lies below it (its subtree is not walked).
/// `kind` is an OxSgCoreKind, or a walk's own enumeration with the enumerators geometry,
/// transformation and group (every other value gives nothing). `merge_own(out)` merges the
/// geometry object's box into `out` (nothing where the core holds no object); `transformation()`
/// answers the core's transformation. Each is called only for its kind. `children` is
/// transformed in place.
template <class Kind, class MergeOwn, class Transformation>
OXSG_BOX_RULE_INLINE void oxsg_merge_box_contribution(Kind kind, const MergeOwn& merge_own,
                                                      const Transformation& transformation,
                                                      Ox3dBBox& children, Ox3dBBox& out) {
  switch (kind) {
  case Kind::geometry:
    merge_own(out);
    out.update_bbox(children);
    break;
  case Kind::transformation:
    // An empty box stays empty under any transformation.
    children.apply(transformation());
    out.update_bbox(children);
    break;
  case Kind::group:
    out.update_bbox(children);
    break;
  default:
    break;
  }
}

/// The same rule for a node without children: only a geometry core's own box gives anything.
template <class Kind, class MergeOwn>
OXSG_BOX_RULE_INLINE void oxsg_merge_leaf_box_contribution(Kind kind, const MergeOwn& merge_own,
                                                           Ox3dBBox& out) {
  if (kind == Kind::geometry) {
    merge_own(out);
  }
}
