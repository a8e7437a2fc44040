// Test support: the cores, transformations and boxes of random trees, a maker of such trees, and
// their bounding box computed from the traversal's events.
#pragma once

#include "oxsgcore_i.h"
#include "oxsgnode_i.h"

#include "ox3d.h"
#include "oxge.h"

#include <cstdint>
#include <vector>

namespace oxtest {

/// Cores of the counted classes below alive in the process.
int& live_cores();

/// A core of one of the library's kinds, derived, so that a kind test must accept derived
/// classes; counts its lifetime.
template <class Base>
class CountedCore : public Base {
public:
  CountedCore()
      : Base() {
    ++live_cores();
  }
  CountedCore(const CountedCore&) = delete;
  CountedCore& operator=(const CountedCore&) = delete;
  ~CountedCore() override { --live_cores(); }
};

/// A core of a class the library does not know: its node contributes nothing to a box.
class ForeignCore : public OxSgCore {
public:
  ForeignCore() { ++live_cores(); }
  ForeignCore(const ForeignCore&) = delete;
  ForeignCore& operator=(const ForeignCore&) = delete;
  ~ForeignCore() override { --live_cores(); }
  void debug(OxJournal&, OxDebug, bool, int) const override {}
  OxResult check_validity() override { return OxResult(); }
};

/// Transformations of the samples: the identity, a translation, a mirroring scale, rotations.
const unsigned int kSampleTransforms = 6;
const Ox3dTransform& sample_transform(unsigned int i);

/// Boxes of the sample geometry objects: a box, a point box, the empty box, another box.
const unsigned int kSampleBoxes = 4;
Ox3dBBox sample_box(unsigned int i);

/// A pool of nodes linked at random, drawn from a seed: cores of every kind (none, the three
/// library cores and classes derived from them, a foreign core), switches off here and there,
/// null child entries, nodes shared by several parents and, when asked for, cycles through the
/// children sets. Owns its nodes and holds one reference to each geometry object.
class RandomTree {
public:
  RandomTree(std::uint32_t seed, unsigned int nodes, bool cycles);
  ~RandomTree();
  RandomTree(const RandomTree&) = delete;
  RandomTree& operator=(const RandomTree&) = delete;

  /// Node 0 is the root of most links; any node may serve as one.
  const std::vector<OxSgNode*>& nodes() const { return nodes_; }

private:
  std::vector<OxSgNode*> nodes_;
  std::vector<OxGeObject*> geometries_;
};

/// Adds to `out` the box of the subtree under `root` by the bounding box's rules, computed from
/// the events of a traversal with the default options: what the graph's own walk must agree with.
void traversal_box(const OxSgNode* root, Ox3dBBox& out);

} // namespace oxtest
