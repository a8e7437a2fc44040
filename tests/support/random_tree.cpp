// Test support: random trees and their boxes from the traversal.
#include "random_tree.h"

#include "oxsggeometrycore_i.h"
#include "oxsgtraversal_i.h"

#include <random>

namespace oxtest {

// Handing out a reference lets callers change the one shared counter as well as read it.
int& live_cores() {
  static int n = 0;
  return n;
}

// The remainder makes every index valid. The table is built on the first call and lives until the
// program ends, so the reference stays usable.
const Ox3dTransform& sample_transform(unsigned int i) {
  static const Ox3dTransform all[kSampleTransforms] = {
      Ox3dTransform(),
      Ox3dTransform::translation(1.0, -2.0, 3.5),
      Ox3dTransform::scaling(2.0, 0.5, -1.0),
      Ox3dTransform::rotation(0.7, 0.0, 0.0, 1.0),
      Ox3dTransform::rotation(1.3, 1.0, 2.0, -0.5),
      Ox3dTransform::rotation(0.4, 1.0, 0.0, 0.0) * Ox3dTransform::translation(0.25, 3.0, -1.0)};
  return all[i % kSampleTransforms];
}

Ox3dBBox sample_box(unsigned int i) {
  // The samples include a box shrunk to a single point (case 1) and a default-constructed one
  // (case 2).
  switch (i % kSampleBoxes) {
  case 0:
    return Ox3dBBox(Ox3dPoint(-1.0, -2.0, -3.0), Ox3dPoint(1.0, 2.0, 3.0));
  case 1:
    return Ox3dBBox(Ox3dPoint(5.0, 5.0, 5.0), Ox3dPoint(5.0, 5.0, 5.0));
  case 2:
    return Ox3dBBox();
  default:
    return Ox3dBBox(Ox3dPoint(0.1, -7.5, 2.0), Ox3dPoint(3.25, -1.0, 2.5));
  }
}

namespace {

/// A transformation core, of the library's class or a derived one, holding a sample.
OxSgCore* transformation_core(bool derived, unsigned int sample) {
  OxSgTransformationCore* const core =
      derived ? new CountedCore<OxSgTransformationCore>() : new OxSgTransformationCore();
  core->set_transformation(sample_transform(sample));
  return core;
}

} // namespace

// The tree follows from the seed through the order of the draws: adding, removing or moving one
// changes everything drawn after it.
RandomTree::RandomTree(std::uint32_t seed, unsigned int nodes, bool cycles) {
  std::mt19937 random(seed);
  // Gives 0 to n - 1; n must not be 0.
  const auto below = [&random](unsigned int n) { return static_cast<unsigned int>(random() % n); };
  for (unsigned int i = 0; i < kSampleBoxes; ++i) {
    OxGeObject* const g = new OxGeObject();
    g->bbox_ = sample_box(i);
    // The tree's own reference keeps each object alive however many cores share it, even none; the
    // destructor gives it back.
    g->add_ref();
    geometries_.push_back(g);
  }
  // The whole pool exists before any link is made, since links point to nodes later in it.
  for (unsigned int i = 0; i < nodes; ++i) {
    nodes_.push_back(new OxSgNode());
  }
  for (unsigned int i = 0; i < nodes; ++i) {
    OxSgNode* const node = nodes_[i];
    OxSgCore* core = nullptr;
    // Of ten values, 0 and 1 give a group, 2 to 4 a transformation, 5 to 7 a geometry, 8 a foreign
    // core and 9 no core.
    const unsigned int kind = below(10);
    if (kind <= 1) {
      core = kind == 0 ? new OxSgGroupCore() : new CountedCore<OxSgGroupCore>();
    } else if (kind <= 4) {
      core = transformation_core(kind == 4, below(kSampleTransforms));
    } else if (kind <= 7) {
      OxSgGeometryCore* const geometry =
          kind == 7 ? new CountedCore<OxSgGeometryCore>() : new OxSgGeometryCore();
      // The one extra value stands for a geometry core without an object.
      const unsigned int object = below(kSampleBoxes + 1);
      geometry->set_geometry(object < kSampleBoxes ? geometries_[object] : nullptr);
      core = geometry;
    } else if (kind == 8) {
      core = new ForeignCore();
    }
    if (core != nullptr) {
      node->set_core(core);
    }
    if (below(12) == 0) {
      node->make_inactive();
    }
    if (below(12) == 0) {
      node->make_invisible();
    }
    // Links mostly go down the pool, which makes a tree with shared nodes; links up close
    // cycles.
    const unsigned int links = below(4);
    for (unsigned int l = 0; l < links; ++l) {
      if (below(20) == 0) {
        node->add_child(nullptr);
        continue;
      }
      // Without cycles the second draw is skipped, so one seed gives different trees for the two
      // settings.
      const bool up = cycles && below(8) == 0;
      if (up) {
        // The range 0 to i includes the node itself, so a node can become its own child.
        node->add_child(nodes_[below(i + 1)]);
      } else if (i + 1 < nodes) {
        // With 10 nodes and i = 7 this picks 8 or 9. The last node has nothing after it and gets
        // no such link.
        node->add_child(nodes_[i + 1 + below(nodes - i - 1)]);
      }
    }
  }
}

RandomTree::~RandomTree() {
  // Goes through the pool, not the links, so a shared node is deleted once and cycles do no harm.
  for (OxSgNode* node : nodes_) {
    delete node;
  }
  for (OxGeObject* g : geometries_) {
    oxsg_release(g);
  }
}

// The result is merged into `out`, which is not cleared first.
void traversal_box(const OxSgNode* root, Ox3dBBox& out) {
  OxSgTraversal walk(root);
  std::vector<Ox3dBBox> children; // the box of the children of each node on the path
  while (walk.next()) {
    if (walk.event() == OxSgTraversal::Event::enter) {
      children.emplace_back();
      continue;
    }
    // Copied before the pop destroys it. After the pop the back is the parent's box, or `out`
    // takes over at the root.
    Ox3dBBox below = children.back();
    children.pop_back();
    Ox3dBBox& into = children.empty() ? out : children.back();
    switch (walk.kind()) {
    case OxSgCoreKind::geometry: {
      const OxGeObject* const g =
          dynamic_cast<const OxSgGeometryCore&>(*walk.core()).get_geometry();
      if (g != nullptr) {
        into.update_bbox(g->bbox_);
      }
      into.update_bbox(below);
      break;
    }
    case OxSgCoreKind::transformation:
      // Applied on leaving the node, when its children's box is complete, so nested
      // transformations act from the innermost outwards.
      below.apply(dynamic_cast<const OxSgTransformationCore&>(*walk.core()).get_transformation());
      into.update_bbox(below);
      break;
    case OxSgCoreKind::group:
      into.update_bbox(below);
      break;
    case OxSgCoreKind::none:
    // The children's box is dropped here, so nothing below such a node reaches the result.
    case OxSgCoreKind::other:
      break;
    }
  }
}

} // namespace oxtest
