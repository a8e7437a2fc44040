// What a widget remembers of a viewport's trees between frames, and the revision walk that
// keeps it current.
#pragma once

#include "oxsgviewgl.h"

#include "oxsggeometrycore_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgnode_i.h"
#include "oxsgtraversal_i.h"

#include "oxsgviewtypes_i.h"

#include <memory>
#include <unordered_map>
#include <vector>

class OxSgGraph;
class OxSgMeshObject;
class OxSgViewPickSource;

/// A geometry object in the graphics system: one per object, shared by the nodes that draw it.
struct OxSgViewMesh {
  OxSgRCHandle<const OxGeObject> object; // held while the mesh exists
  /// The mesh object's box, or the box of its positions when that is empty (a mesh made in code
  /// without one): taken when the mesh is marked for upload, what culling and picking go by.
  Ox3dBBox box;
  GLuint vao = 0;
  GLuint vbo = 0;
  GLuint ibo = 0;
  GLsizei index_count = 0; // triangle indices, first in the index buffer
  GLsizei line_first = 0;  // line indices follow the triangles'
  GLsizei line_count = 0;
  GLsizei point_first = 0; // point indices come last
  GLsizei point_count = 0;
  bool texcoords = false;          // every vertex has texture coordinates
  bool vertex_colors = false;      // the colors of the vertices replace the diffuse color
  bool translucent_colors = false; // some vertex color's alpha is below 1
  /// The vertices carry joints and weights, and the shader poses them by the palette of the
  /// node that draws the mesh (the mesh object's skin_).
  bool skinned = false;
  /// The surface the mesh had when it was uploaded: its texture and sidedness.
  std::shared_ptr<const OxSgSurface> surface;
  /// The triangles' edges as lines, made by the first wireframe frame after an upload (a cache
  /// of the drawing, which may fill it in a mesh it otherwise only reads).
  mutable GLuint edges = 0;
  mutable GLsizei edge_count = 0;
  unsigned int users = 0; // entries that draw it
  bool dirty = false;     // to be uploaded by the running sync
  /// What pick tests, built by the picker's first pick after an upload and dropped by the
  /// upload: shared, so that the sync gives it back without knowing the picker's types.
  std::shared_ptr<const OxSgViewPickSource> pick;
};

struct OxSgViewEntry;

/// What the widget keeps of a transformation core: the transformation. Its inverse is left to
/// the pick, which needs it only on the nodes its ray reaches, so that a sync of many moved
/// nodes pays for no inversions.
struct OxSgViewTransform {
  Ox3dTransform transform;
};

/// One drawn child in its parent's remembered list: the node, its entry, and the revision the
/// child had when it was last read below this parent, so that telling an unchanged child needs
/// nothing but this record and the node.
struct OxSgViewChild {
  const OxSgNode* node;
  OxSgViewEntry* entry;
  unsigned int revision;
  bool read; // false until the child's entry has been read once
};

/// What the widget remembers of a node: the revision it saw, its core's kind and values, the
/// drawn children (in the order of the node's children set) and the node's box, as the
/// bounding-box walk gives it.
struct OxSgViewEntry {
  const OxSgNode* node = nullptr;
  unsigned int revision = 0;
  bool fresh = true;                  // never read yet
  unsigned long long stamp = 0;       // the sync that last read it
  unsigned long long moved = 0;       // the sync that last found its transformation changed
  const OxSgCore* core = nullptr;     // not owned; compared only, never followed
  unsigned int core_replacements = 0; // the node's count when the core was read
  OxSgCoreKind kind = OxSgCoreKind::none;
  /// Of a transformation node: its transformation, held apart so that the many entries of
  /// other nodes stay small.
  std::unique_ptr<OxSgViewTransform> transformation;
  /// Held so that a frame never reads a geometry object its caller let go of.
  OxSgRCHandle<const OxGeObject> geometry;
  OxSgViewMesh* mesh = nullptr; // null: no mesh object, drawn as its box
  Ox3dBBox box;
  bool loose = false; // the node or one below it draws points or lines
  Ox3dBBox below;     // the children's boxes together, before the node's own core acts
  bool loose_below = false;
  std::vector<OxSgViewChild> children;
  unsigned int parents = 0; // places in the remembered tree that hold it
};

/// Whether the entry's node is shown by its switches as they are now. A bare switch renews the
/// node alone, so the sync, which enters only what changed below the roots, does not come by a
/// node switched off since it was read; the frame's walks (drawing and picking) pass every entry
/// they draw and read its switches there, leaving a switched-off node and its subtree out.
inline bool oxsg_view_shown(const OxSgViewEntry& e) {
  return e.node->is_active() && e.node->is_visible();
}

/// Whether a mesh object is drawn as a point at every vertex: it has vertices and no primitives
/// (a cloud of points made without point indices).
bool oxsg_view_points_only(const OxSgMeshObject& mesh);
/// Whether a mesh object is drawn posed by its skin: one with weights for every vertex and no
/// more joints than the shader's palette holds (kOxSgViewMaxJoints); others are drawn at rest.
bool oxsg_view_skinned(const OxSgMeshObject& mesh);
/// The joints a skinned mesh may have: the palette is an array of that many matrices.
constexpr std::size_t kOxSgViewMaxJoints = 64;
/// Where the shaders read a skinned vertex's joints, and its weights at the next location.
constexpr unsigned int kJointsLocation = 12;
/// Whether a mesh object draws points or lines, which pick finds within a few pixels.
bool oxsg_view_draws_loose(const OxSgMeshObject& mesh);

/// The remembered trees of one viewport (main node and GUI node) and the meshes they draw. Points
/// to, but does not own, the graph's nodes; holds a reference to each geometry object it
/// remembers and owns the graphics objects of its meshes.
///
/// The sync walks the trees with OxSgTraversal, so that the switches, the kinds of cores and the
/// cutting of cycles are the library's own rules. It enters a node's children only when the
/// node's revision changed since it was read (or its core was replaced, which renews everything
/// below); a child whose revision did not change is found in its parent's remembered list by
/// walking both in the children set's order, costs one comparison of revisions, and its subtree
/// is skipped (OxSgTraversal::skip_children).
class OxSgViewSync {
public:
  OxSgViewSync(OxSgViewGl& gl, OxSgViewStats& stats)
      : gl_(gl)
      , stats_(stats) {}
  OxSgViewSync(const OxSgViewSync&) = delete;
  OxSgViewSync& operator=(const OxSgViewSync&) = delete;
  /// Gives back the geometry references; the meshes' graphics objects must be gone already
  /// (forget), or go with their context.
  ~OxSgViewSync();

  /// Brings the remembered trees up to date with the viewport's main and GUI nodes, and uploads
  /// the meshes that changed. Throws std::bad_alloc when memory runs out for what it remembers,
  /// OxSgViewError when the context cannot be made current; either way it has then forgotten
  /// everything, as after forget().
  void sync(const OxSgGraph* graph, unsigned int viewport);
  /// Forgets every entry and mesh, giving back their graphics objects and references.
  void forget();

  /// The remembered main node (0) or GUI node (1); null when the viewport shows none.
  const OxSgViewEntry* root(int k) const { return roots_[k]; }
  OxSgViewEntry* root(int k) { return roots_[k]; }

  /// The number of the last sync: the entries it read hold it as their stamp.
  unsigned long long count() const { return sync_count_; }
  /// Grows whenever an entry is made or erased (forget included): while it stays, every entry
  /// lies where it lay, and what points to entries (the draw records) may trust its pointers.
  unsigned long long layout() const { return layout_; }

private:
  /// The node at one depth of the running walk that is being read: its entry, its remembered
  /// children (walked beside the node's children set) and the children found so far.
  struct Level {
    OxSgViewEntry* entry = nullptr;
    bool read = false;  // false: the node was unchanged and its subtree skipped
    bool renew = false; // everything below is read again: a core above was replaced
    std::vector<OxSgViewChild> old;
    std::size_t cursor = 0; // the first of `old` not yet matched
    std::vector<OxSgViewChild> children;
    // The children's boxes are merged again from all of them only when one left or shrank;
    // otherwise the remembered union grows by what the new and the read children bring.
    bool merge_all = false;
    Ox3dBBox added;
    bool added_loose = false;
  };

  OxSgViewMesh* acquire_mesh(const OxGeObject* object);
  void drop_mesh(OxSgViewMesh* mesh);
  void mark_dirty(OxSgViewMesh* mesh);
  OxSgViewEntry* lookup(const OxSgNode* node);
  OxSgViewChild& adopt(Level& parent, const OxSgNode* child);
  void release_entry(OxSgViewEntry* e);
  void sweep();
  void set_geometry(OxSgViewEntry* e, const OxGeObject* geometry);
  bool begin(OxSgViewEntry* e, OxSgCoreKind kind, const OxSgCore* core);
  void finish(std::size_t depth);
  void walk(const OxSgGraph* graph, unsigned int viewport);
  OxSgViewEntry* visit(const OxSgNode* root);
  void upload(OxSgViewMesh* mesh);

  OxSgViewGl& gl_;
  OxSgViewStats& stats_;
  std::unordered_map<const OxSgNode*, OxSgViewEntry> entries_;
  std::unordered_map<const OxGeObject*, OxSgViewMesh> meshes_;
  std::vector<const OxGeObject*> dirty_;         // meshes the running sync marked for upload
  std::vector<const OxSgNode*> orphans_;         // entries that lost their last holder
  OxSgViewEntry* roots_[2] = {nullptr, nullptr}; // main node, GUI node
  unsigned long long sync_count_ = 0;
  unsigned long long layout_ = 0;
  std::vector<Level> levels_; // one per depth of the running walk, kept between syncs
};
