// Writing scene trees to model files: the writer, its options, its formats and its error.
#pragma once

#include "oxsgerror_i.h"
#include "oxsgioexport.h"

#include <functional>
#include <string>
#include <vector>

class OxSgGraph;
class OxSgImportScene;
class OxSgNode;

/// The writer's one error channel: every failure of a write throws this. what() names the file
/// first, then what is wrong ("out.glb: node \"arm\": transformation has a non-finite entry").
/// A failed write leaves the path as it was: nothing half-written is ever at the path.
class VORNOXSGIO_EXPORT OxSgWriteError : public OxSgError {
public:
  explicit OxSgWriteError(const std::string& message);
  OxSgWriteError(const OxSgWriteError&) = default;
  OxSgWriteError& operator=(const OxSgWriteError&) = default;
  ~OxSgWriteError() override;
};

/// A file format the writer offers.
struct VORNOXSGIO_EXPORT OxSgWriteFormat {
  const char* id;          ///< what OxSgWriteOptions::format takes: "glb", "obj", ...
  const char* extension;   ///< the file name's extension that selects it, without the dot
  const char* description; ///< one line for people
};

/// How a tree is written.
struct VORNOXSGIO_EXPORT OxSgWriteOptions {
  /// The format's id (OxSgSceneWriter::formats()); empty: the one whose extension the path has.
  std::string format;

  /// Write inactive and invisible nodes, and their subtrees, too. Left out by default, so that
  /// the file shows what a view of the tree shows.
  bool include_switched_off = false;

  /// What becomes of a geometry object that is not an OxSgMeshObject: its box as a closed
  /// mesh of twelve triangles (the default: the box walk counts it), or nothing.
  enum class OtherGeometry { box, skip };
  OtherGeometry other_geometry = OtherGeometry::box;

  /// The graph whose material table gives each mesh its material (the mesh's slot; the default
  /// material where the slot is empty or beyond the table). Null: every mesh is written with
  /// the default material.
  const OxSgGraph* materials = nullptr;

  /// The import scene the tree came from, or null. Its nodes keep the file's names, and their
  /// children and meshes are written in the file's order, so that writing the same tree twice
  /// gives the same bytes.
  const OxSgImportScene* source = nullptr;

  /// Names the nodes that `source` does not name (every node, without a source). May be empty.
  /// Nodes left without a name are written as "node"; names that repeat get a suffix ("_1",
  /// "_2", ...) so that every node's name is unique in the file.
  std::function<std::string(const OxSgNode&)> name;

  /// Called with the share of the write done so far, from 0 to 1, never decreasing; the last
  /// call passes 1 once the file is in place. May be empty; must not throw.
  std::function<void(double)> progress;
};

/// Writes a scene tree to a model file: glTF 2.0 through tinygltf, the other formats through
/// assimp's exporters.
///
/// The tree under the top node is walked as the bounding box walks it: a transformation core
/// becomes a file node with its matrix, a group core a file node with the identity; a node with
/// any other core, or none, is left out with its subtree; inactive and invisible nodes are left
/// out unless the options ask for them. A geometry node becomes a mesh of the file node above
/// it (a geometry node at the top, or with children written below it, becomes a file node of
/// its own holding its mesh). Each mesh object is written once, however many nodes show it,
/// and every node that shows it refers to it where the format can share meshes; meshes without
/// triangles are written as points where the format holds points. A subtree reached along
/// several paths is written once along each.
///
/// Textures: a mesh object's surface names the image of its material's diffuse texture. glTF
/// binary embeds it (a PNG or JPEG image as its bytes are, any other converted to PNG); glTF
/// JSON copies it beside the file, named after the file ("model_wood.png"), and refers to it by
/// that relative name. Texture coordinates (the first set) and vertex colors (the first set)
/// are written with the vertices.
///
/// Each file (the main one, and the companions some formats write beside it: glTF's .bin and
/// images, OBJ's .mtl) is written as a temporary file without a name in its directory, put on
/// disk and given its name when the whole write is complete, so that a write ended early, by an
/// error, a signal or a crash, leaves no file behind and the file it would have replaced as it
/// was. (On a file system that has no files without a name, the temporary file has a hidden name
/// beside the path instead, which only an ended process can leave behind.) A path that is a
/// symbolic link is followed, a dangling one too: the file it names is written, and the
/// companions go beside that file. A file replaced keeps its permissions. Only regular files are
/// written: a path that names a directory, a FIFO, a device or a socket is refused, and so is
/// every file that the source's load read (options.source: the model file, its companions and
/// its textures), so that no write harms its input.
///
/// assimp's exporters recurse once or more per level of the tree, as its readers do: their
/// export runs on a thread of the module whose stack the tree's depth sizes (at least
/// OxSgImportScene::kParseStackBytes, at most 1 GiB of address space), and the write waits for
/// it; the progress callback is then called from that thread. A tree deeper than the format
/// takes (COLLADA and X3D: 10,000 levels; FBX: about 330,000) is refused, naming its depth; glTF
/// takes any depth.
class VORNOXSGIO_EXPORT OxSgSceneWriter {
public:
  /// The formats this build offers, in a fixed order (those the linked assimp exports).
  static const std::vector<OxSgWriteFormat>& formats();
  /// The format of that id, or null.
  static const OxSgWriteFormat* find_format(const std::string& id);
  /// The format that the path's extension selects (in any case), or null.
  static const OxSgWriteFormat* format_of(const std::string& path);

  /// Writes the tree below `top` and answers what the file does not hold of it, one line for
  /// people each ("mesh \"wire\": 12 line segments not written ..."; a texture that the load
  /// did not find or that cannot be decoded); empty when the file holds everything.
  /// Throws OxSgWriteError for a null top node, an unknown format or a path without a known
  /// extension, a path that cannot be written (missing directory, no permission, a directory, a
  /// file of another kind than a regular one, a file the source was read from), a cycle in the
  /// tree (a node that is its own descendant), a non-finite value (a matrix entry, a vertex, a
  /// normal, a box or a material value), a mesh whose triangles name a missing vertex or whose
  /// arrays do not fit together, a tree of which the format would hold nothing (meshes of points
  /// only, for a format of triangles: "STL keeps triangles only: ..."), a tree deeper than the
  /// format takes, and for a failure of assimp's exporter.
  static std::vector<std::string> write(const OxSgNode* top, const std::string& path,
                                        const OxSgWriteOptions& options = {});

  /// Writes the main node of the viewport with the graph's materials (options.materials is
  /// ignored). Throws OxSgWriteError as above, and for a viewport without a main node.
  static std::vector<std::string> write(const OxSgGraph& graph, unsigned int viewport,
                                        const std::string& path,
                                        const OxSgWriteOptions& options = {});
};
