// What a widget remembers of a viewport's trees between frames, and the revision walk that
// keeps it current.
#pragma once

#include "oxsgviewgl.h"
#include "oxsgviewpick.h"

#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"

#include "oxsgoffscreenwidget_i.h"

#include <memory>
#include <unordered_map>
#include <vector>

class OxSgGraph;

/// A geometry object in the graphics system: one per object, shared by the nodes that draw it.
struct OxSgViewMesh {
  OxSgRCHandle<const OxGeObject> object; // held while the mesh exists
  GLuint vao = 0;
  GLuint vbo = 0;
  GLuint ibo = 0;
  GLsizei index_count = 0;
  /// The triangles' edges as lines, made by the first wireframe frame after an upload.
  GLuint edges = 0;
  GLsizei edge_count = 0;
  unsigned int users = 0; // entries that draw it
  bool dirty = false;     // to be uploaded by the running sync
  /// What pick tests, built by the first pick after an upload.
  std::unique_ptr<OxSgViewPickSource> pick;
};

/// How the sync tells the cores apart.
enum class OxSgViewKind { other, geometry, transformation, group };

/// What the widget remembers of a node: the revision it saw, its core's kind and values, the
/// drawn children and the node's box, as the bounding-box walk gives it.
struct OxSgViewEntry {
  const OxSgNode* node = nullptr;
  unsigned int revision = 0;
  bool fresh = true;              // never read yet
  bool busy = false;              // being read: a child link back to it closes a cycle
  unsigned long long stamp = 0;   // the sync that last read it
  const OxSgCore* core = nullptr; // not owned; compared only, never followed
  OxSgViewKind kind = OxSgViewKind::other;
  Ox3dTransform transform;
  Ox3dTransform inverse; // of transform; identity when singular
  bool singular = false;
  /// Held so that a frame never reads a geometry object its caller let go of.
  OxSgRCHandle<const OxGeObject> geometry;
  OxSgViewMesh* mesh = nullptr; // null: no mesh object, drawn as its box
  Ox3dBBox box;
  std::vector<OxSgViewEntry*> children;
  unsigned int parents = 0; // places in the remembered tree that hold it
};

/// The remembered trees of one viewport (main node and GUI node) and the meshes they draw. Points
/// to, but does not own, the graph's nodes; holds a reference to each geometry object it
/// remembers and owns the graphics objects of its meshes. The sync walks down only into nodes
/// whose revision changed since it last read them.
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
  /// the meshes that changed.
  void sync(const OxSgGraph* graph, unsigned int viewport);
  /// Forgets every entry and mesh, giving back their graphics objects and references.
  void forget();

  /// The remembered main node (0) or GUI node (1); null when the viewport shows none.
  const OxSgViewEntry* root(int k) const { return roots_[k]; }
  OxSgViewEntry* root(int k) { return roots_[k]; }

private:
  struct Frame {
    OxSgViewEntry* entry;
    bool renew; // everything below is read again: this node's core was replaced
    OxSgNode::children_type::const_iterator next;
    OxSgNode::children_type::const_iterator end;
    std::vector<OxSgViewEntry*> children;
  };

  OxSgViewMesh* acquire_mesh(const OxGeObject* object);
  void drop_mesh(OxSgViewMesh* mesh);
  void mark_dirty(OxSgViewMesh* mesh);
  OxSgViewEntry* lookup(const OxSgNode* node);
  void release_entry(OxSgViewEntry* e);
  void sweep();
  void set_geometry(OxSgViewEntry* e, const OxGeObject* geometry);
  bool begin(OxSgViewEntry* e, bool& replaced);
  void finish(OxSgViewEntry* e, std::vector<OxSgViewEntry*>& children);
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
};
