// The placed scene of the import and frame benchmarks: copies of a loaded tree on a grid, each
// under a transformation node of its own, all sharing the tree as instancing shares it.
#pragma once

#include "oxsgcore_i.h"
#include "oxsgimportscene_i.h"
#include "oxsgnode_i.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace bench {

/// Copies stand on a grid of this many columns, by default this far apart along x and y.
constexpr std::size_t kPlacedColumns = 100;
constexpr double kPlacedSpacing = 300.0;

/// Where copy `i` stands: its column along x, its row along y.
inline Ox3dTransform placed_translation(std::size_t i, double spacing = kPlacedSpacing) {
  return Ox3dTransform::translation(double(i % kPlacedColumns) * spacing,
                                    double(i / kPlacedColumns) * spacing, 0.0);
}

/// A scene of `copies` placed copies of a loaded tree: a group root over one transformation node
/// per copy, each holding the tree's root as its child (shared, as instancing shares it). Owns
/// its nodes; the loaded scene must outlive it.
class PlacedCopies {
public:
  PlacedCopies(OxSgImportScene& model, std::size_t copies, double spacing = kPlacedSpacing) {
    root_ = std::make_unique<OxSgNode>();
    OxSgCore* group = new OxSgGroupCore();
    root_->set_core(group);
    for (std::size_t i = 0; i < copies; ++i) {
      auto place = std::make_unique<OxSgNode>(root_.get());
      auto* core = new OxSgTransformationCore();
      core->set_transformation(placed_translation(i, spacing));
      OxSgCore* held = core;
      place->set_core(held);
      place->add_child(model.get_root());
      root_->add_child(place.get());
      places_.push_back(std::move(place));
    }
    nodes_ = 1 + copies * (1 + model.node_count());
  }
  OxSgNode* root() { return root_.get(); }
  std::size_t nodes() const { return nodes_; }

private:
  std::unique_ptr<OxSgNode> root_;
  std::vector<std::unique_ptr<OxSgNode>> places_;
  std::size_t nodes_;
};

} // namespace bench
