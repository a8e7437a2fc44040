// What a frame draws of one remembered tree: the walk that leaves out subtrees outside the view
// volume, gathers the nodes that show one mesh into instanced batches, and puts the translucent
// ones in order back to front.
#pragma once

#include "oxsgviewfrustum.h"

#include "ox3d.h"
#include "oxgc.h"

#include "oxsgtraversal_i.h"

#include <cstddef>
#include <functional>
#include <vector>

class OxGeObject;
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

/// The draws of one tree, kept from frame to frame. Built from the remembered tree, they are
/// brought up to date in place while only transformations moved (update): each moved copy's
/// matrices written where they lie, and nothing batched, sorted or allocated again. Points to,
/// but does not own, the entries, meshes and materials it lists; they must outlive the frame.
class OxSgViewDrawList {
public:
  /// Whether a mesh in a material lets what lies behind it show through.
  using Translucency = std::function<bool(const OxSgViewMesh&, const OxGcRGBAMaterial&)>;

  /// What the draws are made for: the tree below `root`, seen by a camera whose world-to-eye
  /// transformation is `view` and whose view volume is `frustum` (world coordinates), with
  /// `selection` highlighted; meshes take the material of their slot in the graph's table, or
  /// `fallback`. `sync` and `layout` are the sync's count and layout (OxSgViewSync) that the
  /// tree was last synced with.
  struct Inputs {
    const OxSgViewEntry* root = nullptr;
    const OxSgGraph* graph = nullptr;
    Ox3dTransform view;
    OxSgFrustum frustum = {};
    const OxSgNode* selection = nullptr;
    const OxGcRGBAMaterial* fallback = nullptr;
    unsigned long long sync = 0;
    unsigned long long layout = 0;
  };

  /// Lists what the tree draws: subtrees whose box lies outside the view volume are left out
  /// and counted. The draws are built again unless the last list had the same tree, camera,
  /// selection, materials and layout, left nothing out, and what changed since is the
  /// transformations, boxes or meshes of nodes that keep their children, cores' kinds, meshes,
  /// materials, windings, switches and place in the view, none of them translucent; then only
  /// the draws below a moved transformation, or of a node the sync read, are written again (the
  /// instances from `changed_first` to `changed_end`). Answers whether the list was built.
  bool update(const Inputs& in, const Translucency& is_translucent);
  /// Forgets the draws: the next update builds them.
  void clear();

  /// Every instance: the opaque batches' first, grouped, then the translucent ones.
  std::vector<OxSgViewInstance> instances;
  /// The opaque batches, one per mesh, material and winding.
  std::vector<OxSgViewBatch> opaque;
  /// The translucent copies, one batch each, the farthest box centre first.
  std::vector<OxSgViewBatch> translucent;
  /// The subtrees left out, counted by their top node.
  std::size_t culled = 0;
  /// The instances the last update wrote in place (empty when it built the list or wrote none).
  std::size_t changed_first = 0;
  std::size_t changed_end = 0;
  /// The draws the last update wrote in place.
  std::size_t rewritten = 0;

private:
  static constexpr std::size_t kNone = ~std::size_t(0);

  struct Draw {
    OxSgViewBatch batch;
    OxSgViewInstance instance;
    double depth;     // of the box centre along the view; larger is farther
    std::size_t path; // its record in path_
  };
  struct Item {
    const OxSgViewEntry* entry;
    Ox3dTransform world; // of the entry's parent frame
    OxSgFrustum frustum; // in the entry's parent frame
    bool highlighted;
    std::size_t parent; // the parent's record in path_
  };
  /// One place of the tree that the last build came by, in the order of its walk (each subtree
  /// a run of records), with what the draws made there depended on.
  struct Record {
    const OxSgViewEntry* entry;
    std::size_t parent;                         // kNone for the root
    std::size_t end;                            // one past the last record of its subtree
    std::size_t instance = kNone;               // its draw's instance, if it draws
    OxSgCoreKind kind;                          // of its entry, when built
    const OxGeObject* geometry;                 // of its entry, when built
    const OxSgViewMesh* mesh;                   // of its entry, when built
    const OxGcRGBAMaterial* material = nullptr; // of its draw
    bool shown;                                 // its switches, when built
    bool open = false;        // its children were walked (neither empty, culled nor off)
    bool mirrored = false;    // of its draw
    bool translucent = false; // of its draw
    bool skinned = false;     // of its draw's mesh
  };
  /// One open record on the path of the running update: where its subtree ends, the world of its
  /// children's frame (in worlds_), and whether that moved.
  struct Open {
    std::size_t end;
    std::size_t world;
    bool moved;
  };

  void build(const Inputs& in, const Translucency& is_translucent);
  bool refresh(const Inputs& in, const Translucency& is_translucent);
  bool same_children(std::size_t at) const;
  /// Writes the draw of `r`'s entry for a parent frame at `world`; false where its draw would
  /// now differ in more than its matrices.
  bool rewrite(Record& r, const Ox3dTransform& world, const Translucency& is_translucent);
  /// The material a mesh draws with, and whether its copies are mirrored by `model_view`.
  const OxGcRGBAMaterial* material_of(const OxSgViewEntry& e) const;
  void write_instance(const OxSgViewEntry& e, const Ox3dTransform& world, OxSgViewInstance& out,
                      bool& mirrored) const;

  std::vector<Draw> draws_;
  std::vector<Item> stack_;
  std::vector<Record> path_;
  std::vector<Open> open_;
  std::vector<Ox3dTransform> worlds_; // of the open transformation records, the root's first
  Inputs built_;                      // what the last build was made for
  unsigned int materials_ = 0;
  unsigned int material_revision_ = 0;
  bool valid_ = false;  // the draws are those of built_
  bool inside_ = false; // the running update's tree lies wholly within the view volume
};
