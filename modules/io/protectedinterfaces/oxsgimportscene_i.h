// Import of model files: the scene object that owns an imported tree, its options and its error.
#pragma once

#include "oxgc.h"
#include "oxsd.h"

#include "oxsggraph_i.h"

#include "oxsganimation_i.h"
#include "oxsgerror_i.h"
#include "oxsgioexport.h"
#include "oxsgmeshobject_i.h"
#include "oxsgsurface_i.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class OxSgGraph;
class OxSgNode;

/// The up direction a file records for its model, where its reader reports one (assimp's scene
/// metadata `UpAxis` and `UpAxisSign`; among Debian's assimp 5.2 readers, the FBX reader does).
/// Readers that turn a file's axes themselves (Collada, IFC) report nothing or y.
struct VORNOXSGIO_EXPORT OxSgImportUpAxis {
  bool known = false; ///< false: the file records no up direction
  int axis = 1;       ///< 0, 1 or 2: the x, y or z axis of the file's coordinates
  int sign = 1;       ///< +1 or -1: along the axis or against it
};

/// Whether the files of a path's format are z up by convention and record no up direction of
/// their own: the extensions 3ds, blend, dxf, ifc and ifczip, in any case. A model of such a file
/// is shown z up where the file records nothing (in that axis of the file's own coordinates,
/// which a reader that turns them turns too).
VORNOXSGIO_EXPORT bool oxsg_z_up_by_convention(const std::string& path);

/// The io module's one error channel: every failure of a load throws this. what() names the
/// file first, then what is wrong with it ("model.obj: no such file"). Nothing that the failed
/// load made is left behind.
class VORNOXSGIO_EXPORT OxSgImportError : public OxSgError {
public:
  explicit OxSgImportError(const std::string& message);
  OxSgImportError(const OxSgImportError&) = default;
  OxSgImportError& operator=(const OxSgImportError&) = default;
  ~OxSgImportError() override;
};

/// How a file is loaded.
struct VORNOXSGIO_EXPORT OxSgImportOptions {
  /// Called with the share of the load done so far, from 0 to 1, never decreasing; the last call
  /// passes 1 once the tree is complete. May be empty. The calls during the parse come from the
  /// parser's thread (see OxSgImportScene::load) while the calling thread waits, the last one
  /// from the calling thread; it must not throw.
  std::function<void(double)> progress;
  /// Asked during the parse whenever the parser reports progress (every few hundred kilobytes
  /// of a large file, and between the parser's steps), from the parser's thread; true stops the
  /// load, which throws OxSgImportError ("model.obj: load cancelled") and leaves nothing
  /// behind. May be empty; must not throw.
  std::function<bool()> cancel;
  /// Runs the step that makes the tree's nodes and cores from the parsed file: it must call
  /// `build` once, on the thread it is called on (the parser's), and may let its exception
  /// through. For a caller that guards the library's objects with a lock of its own: the
  /// parse, which makes none of them, runs without it. Empty: the tree is built directly.
  std::function<void(const std::function<void()>& build)> around_build;
};

/// A model file turned into a scene tree. Owns every node and core it made and one reference to
/// each mesh object; destroying the scene destroys the nodes and gives the references back, so a
/// mesh object that a caller still holds a reference to outlives it. Non-copyable.
///
/// The tree: each node of the file becomes a node whose core is a transformation core holding
/// the file node's matrix, or a group core where that matrix is the identity. Each mesh the file
/// node uses becomes a child node with a geometry core; the geometry object is the mesh's
/// OxSgMeshObject, one per file mesh, shared by every node that uses the mesh. Every node is
/// entered in its parent's children and points to its parent; the root has no parent.
///
/// Textures: each material's diffuse texture is looked for where files put it: embedded in the
/// file (assimp's "*N" references, or an embedded image's own file name), else on disk relative
/// to the model's folder, with either path separator; as last resorts, the same path with its
/// parts in another case, then the file name alone in the model's folder. A texture that is not
/// found is no error: the load goes on and get_warnings() says so.
class VORNOXSGIO_EXPORT OxSgImportScene {
public:
  OxSgImportScene(const OxSgImportScene&) = delete;
  OxSgImportScene& operator=(const OxSgImportScene&) = delete;
  ~OxSgImportScene();

  /// Loads the file into a new tree, in the calling process. Throws OxSgImportError for a
  /// missing file, a directory, an empty file, a file that no reader takes or that fails to
  /// parse (assimp's message, or "not enough memory" where a reader's allocation failed), a file
  /// without nodes, a vertex or matrix entry that is not finite, a projective matrix (fourth row
  /// other than 0 0 0 1), a face that names a missing vertex, and a system that refuses the
  /// parser's thread.
  ///
  /// assimp's readers recurse over a file's hierarchy, so the parse runs on a thread of the
  /// module's with a stack of kParseStackBytes, and the load waits for it. The module starts
  /// such a thread at the first load and keeps it idle for later ones (one per load running at
  /// the same time) unless the file was large or deep; kept threads end when the module is
  /// unloaded or the process exits. A crash or an
  /// endless loop of a reader on a damaged file still ends or stops the calling process: a caller
  /// that loads files it does not trust runs the load in a process of its own (as the vornoxsg tool
  /// does).
  static std::unique_ptr<OxSgImportScene> load(const std::string& path,
                                               const OxSgImportOptions& options = {});

  /// Stack of the parser's thread: address space reserved while the thread lives, of which
  /// only what the parse reaches is used. With
  /// Debian's assimp 5.2 it takes a glTF chain of 500,000 nodes and Collada nodes nested 200,000
  /// deep (300,000 overflow it).
  static constexpr std::size_t kParseStackBytes = std::size_t(256) << 20;

  /// The file name extensions that load reads (without the dot, in lower case, sorted): those
  /// of the linked assimp's readers.
  static std::vector<std::string> readable_extensions();

  /// The node made for the file's root node.
  OxSgNode* get_root() { return root_; }
  const OxSgNode* get_root() const { return root_; }

  /// Every node of the tree: one per file node and one per use of a mesh.
  std::size_t node_count() const { return nodes_.size(); }
  /// The number of file nodes, without the mesh nodes below them.
  std::size_t file_node_count() const { return file_node_count_; }

  /// The file's name of a node of this tree: the file node's name, or the mesh's name for a mesh
  /// node; "" for an unnamed node and for a node of another tree.
  const char* get_name(const OxSgNode* node) const;

  /// The nodes in the file's order (depth first, a file node before its mesh nodes and those
  /// before its child nodes), 0 being the root. The children sets order children by address;
  /// this order is the one to show to people.
  OxSgNode* get_node(std::size_t index) { return nodes_[index].get(); }
  const OxSgNode* get_node(std::size_t index) const { return nodes_[index].get(); }
  /// The place of a node of this tree in the file's order; node_count() for any other node.
  std::size_t get_index(const OxSgNode* node) const;

  /// One mesh object per mesh of the file, in the file's order. The scene holds one reference to
  /// each; every geometry core that uses it holds another.
  const std::vector<OxSgMeshObject*>& get_meshes() const { return meshes_; }

  /// The file's materials, in the file's order: slot i is the file's material i.
  const std::vector<OxGcRGBAMaterial>& get_materials() const { return materials_; }

  /// How each material covers its meshes (texture, opacity, sidedness), parallel to
  /// get_materials(); each mesh object shares its material's surface.
  const std::vector<std::shared_ptr<const OxSgSurface>>& get_surfaces() const { return surfaces_; }

  /// Every texture image that the materials use, embedded or on disk, once each, in the order
  /// the materials first use them.
  const std::vector<std::shared_ptr<const OxSgTextureSource>>& get_textures() const {
    return textures_;
  }

  /// What the load found amiss without failing: a texture not found, values it repaired. One
  /// line each, naming the material or mesh; empty for a clean file.
  const std::vector<std::string>& get_warnings() const { return warnings_; }

  /// Every file the load opened for reading, as the reader named it, once each: the model file
  /// first, then what it refers to (a glTF buffer, an OBJ material library, ...). Textures on
  /// disk are in get_textures(). Empty for a scene built from memory.
  const std::vector<std::string>& get_read_files() const { return read_files_; }

  /// The file's animations, in the file's order. Each channel is bound to the node of this tree
  /// that it moves (the first file node of its name); those nodes carry transformation cores,
  /// also where their rest matrix is the identity, so that a player can write them.
  const std::vector<OxSgAnimationClip>& get_animations() const { return animations_; }

  /// The file's cameras, in the file's order, each bound to the node of its name.
  const std::vector<OxSgCamera>& get_cameras() const { return cameras_; }

  /// The first file node of this name, in the file's order; null when there is none.
  OxSgNode* find_node(const std::string& name);

  /// The up direction the file records, if any.
  const OxSgImportUpAxis& get_up_axis() const { return up_axis_; }

  /// The file's directional, point and spot lights, as a light list for a viewport
  /// (OxSgGraph::attach_lights_to_viewport); the scene owns the lights and the list. Each is
  /// placed in the world by the node of its name as the tree holds it at load. Empty for a file
  /// without lights (the widgets then light it with their default rig).
  OxSgGraph::light_list_type& get_lights() { return light_list_; }
  std::size_t light_count() const { return lights_.size(); }

  /// Fills the graph's material table with the file's materials from the first slot the scene's
  /// meshes number (0 unless a call below moved them): the table grows to hold them (slots it
  /// already has keep their place) and that slot plus i receives material i. A file without
  /// materials leaves the table alone.
  void store_materials(OxSgGraph& graph) const;
  /// The same from slot `first` on, so that a second model's materials, or the caller's own, keep
  /// their slots: the scene's meshes are numbered again to match (each mesh's material_ becomes
  /// `first` plus its material's number in the file), and so are later calls of the form above.
  /// Throws std::out_of_range, changing nothing, when the last slot would pass 4294967295.
  void store_materials(OxSgGraph& graph, unsigned int first);
  /// The slot that the file's material 0 takes: 0, or the last `first` given above.
  unsigned int get_first_material_slot() const { return first_material_slot_; }

private:
  friend class OxSgImportBuilder; // builds the tree from the parsed file

  OxSgImportScene();

  std::vector<std::unique_ptr<OxSgNode>> nodes_; // owned: every node of the tree, root first
  std::vector<std::string> names_;               // parallel to nodes_
  std::unordered_map<const OxSgNode*, std::size_t> index_; // place of each node in nodes_
  std::vector<OxSgMeshObject*> meshes_; // one reference held on the scene's account
  std::vector<OxGcRGBAMaterial> materials_;
  unsigned int first_material_slot_ = 0; // what the meshes' material_ numbers add to the file's
  std::vector<std::shared_ptr<const OxSgSurface>> surfaces_; // parallel to materials_
  std::vector<std::shared_ptr<const OxSgTextureSource>> textures_;
  std::vector<std::string> warnings_;
  std::vector<std::string> read_files_;
  OxSgImportUpAxis up_axis_;
  std::vector<std::unique_ptr<OxSdLightSource>> lights_; // owned; light_list_ points to them
  OxSgGraph::light_list_type light_list_;
  std::vector<OxSgAnimationClip> animations_; // channels point into nodes_
  std::vector<OxSgCamera> cameras_;           // point into nodes_
  OxSgNode* root_;                            // one of nodes_
  std::size_t file_node_count_;
};
