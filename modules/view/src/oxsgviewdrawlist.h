// What a frame draws of one remembered tree: the walk that leaves out subtrees outside the view
// volume, gathers the nodes that show one mesh into instanced batches, and puts the translucent
// ones in order back to front.
#pragma once

#include "oxsgviewfrustum.h"

#include "ox3d.h"
#include "oxgc.h"

#include <cstddef>
#include <functional>
#include <vector>

class OxSgGraph;
class OxSgNode;
struct OxSgViewEntry;
struct OxSgViewMesh;

/// One drawn copy of a mesh or of a wireframe box, as the shaders read it per instance: the
/// model-view matrix (column-major), the normal matrix (column-major) and the highlight.
struct OxSgViewInstance {
  float model_view[16];
  float normal[9];
  float highlight; // 0, or the share of the highlight color
};

/// Copies drawn with one call: one mesh (null for a wireframe box), one material, one winding.
struct OxSgViewBatch {
  const OxSgViewMesh* mesh = nullptr;
  const OxGcRGBAMaterial* material = nullptr;
  bool mirrored = false; // the copies' transformations turn the faces' winding
  /// The node that draws a skinned mesh, whose joints pose it: such a copy is a batch of its
  /// own, its palette being its node's. Null for every other mesh.
  const OxSgNode* skin_node = nullptr;
  std::size_t first = 0; // the batch's instances in OxSgViewDrawList::instances
  std::size_t count = 0;
};

/// The draws of one tree for one frame. Points to, but does not own, the meshes and materials
/// it lists; they must outlive the frame.
class OxSgViewDrawList {
public:
  /// Whether a mesh in a material lets what lies behind it show through.
  using Translucency = std::function<bool(const OxSgViewMesh&, const OxGcRGBAMaterial&)>;

  /// Lists what the tree below `root` draws for a camera whose world-to-eye transformation is
  /// `view` and whose view volume is `frustum` (world coordinates). Subtrees whose box lies
  /// outside the volume are left out and counted. Meshes take the material of their slot in the
  /// graph's table, or `fallback`.
  void build(const OxSgViewEntry* root, const OxSgGraph& graph, const Ox3dTransform& view,
             const OxSgFrustum& frustum, const OxSgNode* selection,
             const OxGcRGBAMaterial* fallback, const Translucency& is_translucent);

  /// Every instance: the opaque batches' first, grouped, then the translucent ones.
  std::vector<OxSgViewInstance> instances;
  /// The opaque batches, one per mesh, material and winding.
  std::vector<OxSgViewBatch> opaque;
  /// The translucent copies, one batch each, the farthest box centre first.
  std::vector<OxSgViewBatch> translucent;
  /// The subtrees left out, counted by their top node.
  std::size_t culled = 0;

private:
  struct Draw {
    OxSgViewBatch batch;
    OxSgViewInstance instance;
    double depth; // of the box centre along the view; larger is farther
  };
  struct Item {
    const OxSgViewEntry* entry;
    Ox3dTransform world; // of the entry's parent frame
    OxSgFrustum frustum; // in the entry's parent frame
    bool highlighted;
  };

  std::vector<Draw> draws_;
  std::vector<Item> stack_;
};
