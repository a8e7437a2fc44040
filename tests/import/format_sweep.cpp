// Every loadable model written in every format the writer offers and read back, checked against
// what the guide's table "What each format keeps" promises: triangles and box always; the tree,
// its node names and matrices where the format keeps the tree; the materials' diffuse colors,
// texture coordinates, vertex colors and textures where the format keeps them. For glTF binary,
// the picture too: `vornoxsg render` of the file written against that of the model, on models
// with textures that draw.
//   format_sweep [--tool VORNOXSG] OUTDIR DIR SHARD COUNT   (files of DIR by place mod COUNT)
//   format_sweep [--tool VORNOXSG] OUTDIR FILE...           (those files)
#include "model_files.h"
#include "read_back.h"

#include "oxsgimportscene_i.h"
#include "oxsgscenewriter_i.h"

#ifdef VORNOXSG_SWEEP_RENDERS
#include "view_pixels.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// A row of the guide's table, with its reservations.
struct Row {
  const char* id;
  bool points; ///< meshes of points (a model of points alone is left out of the others)
  bool tree;   ///< file nodes, mesh nodes and node names
  /// The file node the format adds above the top: none; above a top that COLLADA's exporter
  /// cannot write as the scene itself (one that holds meshes of its own, or has a matrix other
  /// than those it writes as the file's unit and up axis), where the reader adds a root for the
  /// scene; above every top but one like FBX's reader's own root
  /// (named "RootNode", without matrix or meshes), where the writer puts the top below a root,
  /// as the exporter writes only the top's children.
  enum Above { none, unless_scene, unless_root } above;
  /// The vertices carried to the top by their nodes' matrices (the flat formats): the box is that
  /// of the vertices, tighter than the carried boxes of turned meshes.
  bool carried;
  /// The diffuse colors; COLLADA's of untextured models only (a texture takes the color's
  /// place).
  enum Materials { no, yes, untextured } materials;
  /// The vertices whose box the file reads back with: every vertex; those that the primitives
  /// written use (the readers of OBJ and FBX drop the others); those that triangles use (STL's
  /// and COLLADA's, which keep meshes of triangles only); every vertex of the meshes with
  /// triangles (3MF).
  enum Box { all, used, triangles_use, of_triangles } box;
  bool texcoords;
  bool colors;
  bool textures;
  /// The largest number the format holds (FBX's text: 1e19); the writer refuses a model with a
  /// vertex coordinate or matrix entry beyond it. 0: no such bound.
  double largest;
  /// The box's error per level of the tree, in parts of the model's size, where the exporter
  /// writes the matrices as text of six digits (FBX: six significant digits, X3D: six decimals
  /// of unit axes and angles): a node's translation, rotation and scale compound about six
  /// numbers within 5e-6 each. 0: floats, which agree within 1e-5 in all.
  double per_level;
};

const Row kRows[] = {
    {"glb", true, true, Row::none, false, Row::yes, Row::all, true, true, true, 0, 0},
    {"gltf", true, true, Row::none, false, Row::yes, Row::all, true, true, true, 0, 0},
    {"obj", true, false, Row::none, true, Row::yes, Row::used, true, true, true, 0, 0},
    {"ply", false, false, Row::none, true, Row::no, Row::all, false, false, false, 0, 0},
    {"stl", false, false, Row::none, true, Row::no, Row::triangles_use, false, false, false, 0, 0},
    {"dae", false, true, Row::unless_scene, false, Row::untextured, Row::triangles_use, true, false,
     true, 0, 0},
    {"3mf", false, false, Row::none, true, Row::no, Row::of_triangles, false, false, false, 0, 0},
    {"fbx", true, true, Row::unless_root, false, Row::yes, Row::used, true, true, true, 1e19, 3e-5},
    {"x3d", true, false, Row::none, false, Row::yes, Row::all, true, true, false, 0, 3e-5},
};

using oxtest::mesh_of;
using oxtest::viewport_box;

/// Whether the root's core holds a matrix other than the identity.
bool root_moves(const OxSgImportScene& scene) {
  const auto* t = dynamic_cast<const OxSgTransformationCore*>(scene.get_root()->get_core());
  return t != nullptr && !(t->get_transformation() == Ox3dTransform());
}

/// Whether the root's matrix is what COLLADA's exporter writes as the file's unit and up axis: a
/// scaling by one factor, after the identity or the turn that brings a z-up file's coordinates
/// to y up.
bool root_is_unit_and_up(const OxSgImportScene& scene) {
  const auto* t = dynamic_cast<const OxSgTransformationCore*>(scene.get_root()->get_core());
  if (t == nullptr) {
    return true;
  }
  const Ox3dTransform& m = t->get_transformation();
  const double scale =
      std::sqrt(m.get(0, 0) * m.get(0, 0) + m.get(1, 0) * m.get(1, 0) + m.get(2, 0) * m.get(2, 0));
  const double turns[2][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                 {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
  for (const auto& turn : turns) {
    bool same = scale > 0;
    for (int r = 0; r < 3; ++r) {
      same = same && m.get(r, 3) == 0;
      for (int c = 0; c < 3; ++c) {
        same = same && std::fabs(m.get(r, c) / scale - turn[r][c]) <= 1e-6;
      }
    }
    if (same) {
      return true;
    }
  }
  return false;
}

/// Whether the root holds meshes of its own (mesh nodes among its children).
bool root_holds_meshes(const OxSgImportScene& scene) {
  for (std::size_t i = 1; i < scene.node_count(); ++i) {
    const OxSgNode* node = scene.get_node(i);
    if (node->get_parent() == scene.get_root() && mesh_of(node) != nullptr) {
      return true;
    }
  }
  return false;
}

/// What a scene shows, as the table's columns compare it.
struct Shown {
  std::size_t triangles = 0;
  std::size_t primitives = 0;                     // triangles, line segments and points
  bool texcoords = false;                         // a mesh of triangles with texture coordinates
  bool colors = false;                            // a mesh with vertex colors
  std::set<std::tuple<long, long, long>> diffuse; // of the meshes with triangles
  std::set<const OxSgTextureSource*> textures;    // of meshes with texture coordinates
};

long rounded(double value) {
  return std::lround(value * 1000.0);
}

Shown shown(const OxSgImportScene& scene) {
  Shown out;
  for (std::size_t i = 0; i < scene.node_count(); ++i) {
    const OxSgMeshObject* mesh = mesh_of(scene.get_node(i));
    if (mesh == nullptr) {
      continue;
    }
    out.triangles += mesh->triangle_count();
    out.primitives += mesh->triangle_count() + mesh->line_count() + mesh->point_count();
    out.colors = out.colors || !mesh->colors_.empty();
    if (mesh->triangle_count() == 0) {
      continue;
    }
    const bool mapped = !mesh->texcoords_.empty();
    out.texcoords = out.texcoords || mapped;
    const OxSgTextureSource* texture =
        mesh->surface_ != nullptr ? mesh->surface_->texture_.get() : nullptr;
    if (mapped && texture != nullptr) {
      out.textures.insert(texture);
    }
    if (mesh->material_ < scene.get_materials().size()) {
      const OxGcRGBAColor& c = scene.get_materials()[mesh->material_].get_diffuse();
      out.diffuse.emplace(rounded(c.get_red()), rounded(c.get_green()), rounded(c.get_blue()));
    }
  }
  return out;
}

/// Per vertex of the mesh, whether the row's file reads back with it (Row::Box). A mesh with
/// triangles is written as its triangles; the others as their line segments and points, or all
/// their vertices as points when they have none.
std::vector<bool> written_vertices(const OxSgMeshObject& mesh, Row::Box which) {
  const bool triangles = !mesh.indices_.empty();
  const bool used_only = which == Row::used || which == Row::triangles_use;
  if (!triangles && (which == Row::triangles_use || which == Row::of_triangles)) {
    return std::vector<bool>(mesh.vertex_count(), false);
  }
  const bool none =
      mesh.indices_.empty() && mesh.line_indices_.empty() && mesh.point_indices_.empty();
  std::vector<bool> use(mesh.vertex_count(), !used_only || none);
  const auto mark = [&use](const std::vector<std::uint32_t>& list) {
    for (const std::uint32_t v : list) {
      use[v] = true;
    }
  };
  if (triangles) {
    mark(mesh.indices_);
  } else {
    mark(mesh.line_indices_);
    mark(mesh.point_indices_);
  }
  return use;
}

Ox3dBBox box_of(const OxSgMeshObject& mesh, const std::vector<bool>& use,
                const Ox3dTransform& world) {
  Ox3dBBox box;
  for (std::size_t v = 0; v < mesh.vertex_count(); ++v) {
    if (use[v]) {
      const float* p = &mesh.positions_[v * 3];
      const Ox3dPoint q = world.transform_point(Ox3dPoint(p[0], p[1], p[2]));
      box.update_bbox(Ox3dBBox(q, q));
    }
  }
  return box;
}

/// The box of the vertices that `rule` keeps, each carried to the top by its node's matrices.
Ox3dBBox carried_box(const OxSgImportScene& scene, Row::Box rule) {
  Ox3dBBox box;
  std::vector<std::pair<const OxSgNode*, Ox3dTransform>> pending{{scene.get_root(), {}}};
  while (!pending.empty()) {
    const auto [node, above] = pending.back();
    pending.pop_back();
    const auto* t = dynamic_cast<const OxSgTransformationCore*>(node->get_core());
    const Ox3dTransform world = t != nullptr ? above * t->get_transformation() : above;
    for (const OxSgNode* child : node->get_children()) {
      pending.emplace_back(child, world);
    }
    if (const OxSgMeshObject* mesh = mesh_of(node)) {
      box.update_bbox(box_of(*mesh, written_vertices(*mesh, rule), world));
    }
  }
  return box;
}

/// The box that the row's file of the scene reads back with: that of the vertices written,
/// carried to the top by their nodes' matrices where the format carries them, else the
/// viewport's box with each mesh's box that of its vertices written.
Ox3dBBox expected_box(const Row& row, OxSgImportScene& scene) {
  if (row.carried) {
    return carried_box(scene, row.box);
  }
  std::vector<Ox3dBBox> kept;
  for (OxSgMeshObject* mesh : scene.get_meshes()) {
    kept.push_back(mesh->bbox_);
    mesh->bbox_ = box_of(*mesh, written_vertices(*mesh, row.box), {});
  }
  const Ox3dBBox out = viewport_box(scene);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    scene.get_meshes()[i]->bbox_ = kept[i];
  }
  return out;
}

/// The largest size of a vertex coordinate or a matrix entry of the scene.
double largest_number(const OxSgImportScene& scene) {
  double largest = 0;
  for (std::size_t i = 0; i < scene.node_count(); ++i) {
    const OxSgNode* node = scene.get_node(i);
    if (const auto* t = dynamic_cast<const OxSgTransformationCore*>(node->get_core())) {
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
          largest = std::max(largest, std::fabs(t->get_transformation().get(r, c)));
        }
      }
    }
    if (const OxSgMeshObject* mesh = mesh_of(node)) {
      for (const float v : mesh->positions_) {
        largest = std::max(largest, double(std::fabs(v)));
      }
    }
  }
  return largest;
}

/// The file nodes that FBX's exporter adds for the nodes of several meshes: one child per mesh,
/// named as its mesh, holding that mesh alone.
std::size_t fbx_mesh_holders(const OxSgImportScene& scene) {
  std::size_t holders = 0;
  for (std::size_t i = 0; i < scene.node_count(); ++i) {
    std::size_t meshes = 0;
    for (const OxSgNode* child : scene.get_node(i)->get_children()) {
      meshes += mesh_of(child) != nullptr ? 1 : 0;
    }
    holders += meshes >= 2 ? meshes : 0;
  }
  return holders;
}

/// Whether the node is one of the helpers that FBX's reader makes of a node's pivots and offsets
/// ("<node>_$AssimpFbx$_RotationPivot" and the like): its exporter folds them into their node
/// again, and the reader makes those that the values it reads need.
bool fbx_pivot_helper(const OxSgImportScene& scene, const OxSgNode* node) {
  return std::string(scene.get_name(node)).find("_$AssimpFbx$_") != std::string::npos;
}

std::string text(const Ox3dBBox& box) {
  if (box.is_empty()) {
    return "(empty)";
  }
  char out[160];
  std::snprintf(out, sizeof out, "(%g %g %g)-(%g %g %g)", box.get_min().get_x(),
                box.get_min().get_y(), box.get_min().get_z(), box.get_max().get_x(),
                box.get_max().get_y(), box.get_max().get_z());
  return out;
}

/// The boxes agree within `part` of the model's size (and of its distance from the origin).
bool boxes_agree(const Ox3dBBox& a, const Ox3dBBox& b, double part) {
  if (a.is_empty() || b.is_empty()) {
    return a.is_empty() == b.is_empty();
  }
  const double size = std::max({1e-6, b.get_max().get_x() - b.get_min().get_x(),
                                b.get_max().get_y() - b.get_min().get_y(),
                                b.get_max().get_z() - b.get_min().get_z()});
  const double tol =
      part * size +
      part * std::max({std::fabs(b.get_min().get_x()), std::fabs(b.get_max().get_x()),
                       std::fabs(b.get_min().get_y()), std::fabs(b.get_max().get_y()),
                       std::fabs(b.get_min().get_z()), std::fabs(b.get_max().get_z())});
  const Ox3dPoint pa[2] = {a.get_min(), a.get_max()};
  const Ox3dPoint pb[2] = {b.get_min(), b.get_max()};
  for (int k = 0; k < 2; ++k) {
    if (std::fabs(pa[k].get_x() - pb[k].get_x()) > tol ||
        std::fabs(pa[k].get_y() - pb[k].get_y()) > tol ||
        std::fabs(pa[k].get_z() - pb[k].get_z()) > tol) {
      return false;
    }
  }
  return true;
}

#ifdef VORNOXSG_SWEEP_RENDERS
/// The glb file's picture against the model's, both by `vornoxsg render`; "" when they agree
/// or when the model draws nothing.
std::string compare_pictures(const std::string& tool, const std::string& model,
                             const std::string& glb, const fs::path& out_dir) {
  const std::string a = (out_dir / "source.png").string();
  const std::string b = (out_dir / "written.png").string();
  // Both in the file's own coordinates: the model's format may record another up axis, or be z
  // up by convention, while glTF is y up, and the writer keeps the coordinates as they are.
  if (oxtest::run_program({tool, "render", model, "-o", a, "--size", "240x180", "--up", "y"}) !=
      0) {
    return ""; // the renderer's own tests account for models it does not draw
  }
  if (oxtest::run_program({tool, "render", glb, "-o", b, "--size", "240x180", "--up", "y"}) != 0) {
    return "glb: the file written does not render";
  }
  const OxSgViewImage first = OxSgViewImage::read_png(a);
  const OxSgViewImage second = OxSgViewImage::read_png(b);
  const oxview_test::Extent drawn = oxview_test::drawn_extent(first, first.get_pixel(0, 0));
  if (drawn.x1 < 0) {
    return "";
  }
  // glTF holds no ambient color, so lit parts may differ a little; a lost texture, a flipped
  // coordinate or a moved part changes far more.
  const oxview_test::PictureDifference d = oxview_test::compare_pictures(first, second, 48);
  if (d.share > 0.01 || d.mean > 4.0) {
    return "glb: the picture differs (" + std::to_string(d.share * 100) + "% of the pixels, mean " +
           std::to_string(d.mean) + ")";
  }
  return "";
}
#endif

/// What the model read shows, as every format's row compares it.
struct Source {
  std::unique_ptr<OxSgImportScene> scene;
  OxSgGraph graph;
  Shown shown;
  std::set<std::string> names; ///< of the file nodes
  double largest = 0;
  std::size_t depth = 0; ///< levels of file nodes
};

bool is_fbx(const Row& row) {
  return std::strcmp(row.id, "fbx") == 0;
}

/// The file node count and node count of a scene, less the nodes that the row's writer or
/// reader adds or leaves out by rule: the glTF writer's camera views and the children of nodes
/// whose matrix shears, FBX's pivot helpers.
std::pair<std::size_t, std::size_t> counted_nodes(const Row& row, const OxSgImportScene& scene) {
  std::size_t added = oxtest::camera_view_nodes(scene).size() + oxtest::shear_nodes(scene).size();
  for (std::size_t i = 0; is_fbx(row) && i < scene.node_count(); ++i) {
    added += fbx_pivot_helper(scene, scene.get_node(i)) ? 1 : 0;
  }
  return {scene.file_node_count() - added, scene.node_count() - added};
}

/// The node that the row's format adds above the source's top: 1 or 0.
std::size_t added_above(const Row& row, const OxSgImportScene& scene) {
  switch (row.above) {
  case Row::none:
    return 0;
  case Row::unless_scene:
    return root_holds_meshes(scene) || !root_is_unit_and_up(scene) ? 1 : 0;
  case Row::unless_root:
    return std::string(scene.get_name(scene.get_root())) == "RootNode" && !root_moves(scene) &&
                   !root_holds_meshes(scene)
               ? 0
               : 1;
  }
  return 0;
}

/// Writes the model in the row's format and reads it back; "" when the file keeps what the row
/// says.
std::string check_format(const Row& row, const Source& source, const std::string& path,
                         const std::string& tool, const fs::path& folder) {
  const std::string file = (folder / (fs::path(path).stem().string() + "." + row.id)).string();
  OxSgWriteOptions options;
  options.source = source.scene.get();
  options.materials = &source.graph;
  std::vector<std::string> not_kept;
  std::unique_ptr<OxSgImportScene> back;
  const bool too_large = row.largest > 0 && source.largest > row.largest;
  try {
    not_kept = OxSgSceneWriter::write(source.scene->get_root(), file, options);
    if (too_large) {
      return "written, though a number is beyond what the format holds";
    }
    back = OxSgImportScene::load(file);
  } catch (const std::exception& e) {
    const bool refused = std::string(e.what()).find(" is beyond what ") != std::string::npos;
    return too_large && refused ? "" : e.what();
  }
  const Shown& before = source.shown;
  const Shown after = shown(*back);
  if (after.triangles != before.triangles) {
    return std::to_string(after.triangles) + " triangles, expected " +
           std::to_string(before.triangles);
  }
  // A node whose matrix shears comes back as two nodes (glTF holds no shear), through whose two
  // frames the bottom-up box is a looser bound: such a file is held to the box of its vertices.
  const bool split = !oxtest::shear_nodes(*back).empty();
  const Ox3dBBox box =
      split ? carried_box(*source.scene, row.box) : expected_box(row, *source.scene);
  const Ox3dBBox back_box = split ? carried_box(*back, Row::all) : viewport_box(*back);
  // The reader keeps matrices in single precision, so the split's extra frame rounds once more
  // on every level of the tree.
  const double float_part =
      split ? 16.0 * std::numeric_limits<float>::epsilon() * double(source.depth + 1) : 0.0;
  const double part = std::max({1e-5, row.per_level * double(source.depth), float_part});
  if (!boxes_agree(back_box, box, part)) {
    return "the box " + text(back_box) + " differs from " + text(box);
  }
  if (row.tree) {
    const std::size_t added =
        added_above(row, *source.scene) + (is_fbx(row) ? fbx_mesh_holders(*source.scene) : 0);
    const auto [file_nodes, nodes] = counted_nodes(row, *back);
    const auto [file_nodes_before, nodes_before] = counted_nodes(row, *source.scene);
    // Where the format holds no points, the meshes without triangles are left out (and said).
    std::size_t left_out = 0;
    for (std::size_t i = 0; !row.points && i < source.scene->node_count(); ++i) {
      const OxSgMeshObject* mesh = mesh_of(source.scene->get_node(i));
      left_out += mesh != nullptr && mesh->triangle_count() == 0 ? 1 : 0;
    }
    const std::size_t expected = nodes_before + added - left_out;
    if (file_nodes != file_nodes_before + added || nodes != expected) {
      return std::to_string(file_nodes) + " file nodes and " + std::to_string(nodes) +
             " nodes, expected " + std::to_string(file_nodes_before + added) + " and " +
             std::to_string(expected);
    }
    std::set<std::string> names;
    for (const std::string& name : source.names) {
      if (!is_fbx(row) || name.find("_$AssimpFbx$_") == std::string::npos) {
        names.insert(name);
      }
    }
    for (std::size_t i = 0; i < back->node_count(); ++i) {
      names.erase(back->get_name(back->get_node(i)));
    }
    names.erase(""); // an unnamed node is written with a name of its own
    if (!names.empty()) {
      return "node " + *names.begin() + " lost its name";
    }
  }
  const bool colored =
      row.materials == Row::yes || (row.materials == Row::untextured && before.textures.empty());
  if (colored && after.diffuse != before.diffuse) {
    return "the diffuse colors differ";
  }
  if (row.texcoords && after.texcoords != before.texcoords) {
    return "texture coordinates lost or made up";
  }
  if (row.colors && after.colors != before.colors) {
    return "vertex colors lost or made up";
  }
  if (row.textures) {
    std::size_t unwritable = 0;
    for (const std::string& line : not_kept) {
      unwritable += line.rfind("texture ", 0) == 0 ? 1 : 0;
    }
    if (after.textures.size() + unwritable != before.textures.size()) {
      return std::to_string(after.textures.size()) + " textures back, " +
             std::to_string(unwritable) + " not written, of " +
             std::to_string(before.textures.size());
    }
  }
#ifdef VORNOXSG_SWEEP_RENDERS
  // A skinned or animated model is drawn posed, and no writer keeps the pose (the list says
  // so): its picture is not compared.
  const bool moves = std::any_of(not_kept.begin(), not_kept.end(), [](const std::string& l) {
    return l.rfind("the skins of ", 0) == 0 || l.find("animation clip") != std::string::npos;
  });
  if (std::strcmp(row.id, "glb") == 0 && !tool.empty() && !before.textures.empty() && !moves) {
    return compare_pictures(tool, path, file, folder);
  }
#else
  (void)tool;
#endif
  return "";
}

/// Checks one model in every format; answers "" when every format keeps what its row says, or
/// each format's first disagreement.
std::string check(const std::string& path, const std::string& tool, const fs::path& out_dir,
                  std::size_t place, oxtest::ModelCounts& counts) {
  Source source;
  try {
    source.scene = OxSgImportScene::load(path);
  } catch (const OxSgImportError&) {
    ++counts.skipped; // the import tests account for these
    return "";
  }
  ++counts.loaded;
  const OxSgImportScene& scene = *source.scene;
  scene.store_materials(source.graph);
  source.shown = shown(scene);
  source.largest = largest_number(scene);
  for (std::size_t i = 0; i < scene.node_count(); ++i) {
    std::size_t levels = 0;
    for (const OxSgNode* n = scene.get_node(i); n != nullptr; n = n->get_parent()) {
      levels += mesh_of(n) == nullptr ? 1 : 0;
    }
    source.depth = std::max(source.depth, levels);
  }
  for (std::size_t i = 0; i < scene.node_count(); ++i) {
    if (mesh_of(scene.get_node(i)) == nullptr) {
      source.names.insert(scene.get_name(scene.get_node(i)));
    }
  }
  std::string faults;
  for (const Row& row : kRows) {
    if (OxSgSceneWriter::find_format(row.id) == nullptr ||
        (source.shown.triangles == 0 && (!row.points || source.shown.primitives == 0))) {
      continue; // a model of points alone, in a format without points: nothing to write
    }
    const fs::path folder = out_dir / (std::to_string(place) + "_" + row.id);
    fs::create_directories(folder);
    const std::string fault = check_format(row, source, path, tool, folder);
    if (fault.empty()) {
      fs::remove_all(folder);
    } else {
      faults += (faults.empty() ? "" : " | ") + std::string(row.id) + ": " + fault;
    }
  }
  return faults;
}

} // namespace

int main(int argc, char** argv) {
  std::string tool;
  if (argc > 2 && std::strcmp(argv[1], "--tool") == 0) {
    tool = argv[2];
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: format_sweep [--tool VORNOXSG] OUTDIR DIR SHARD COUNT | "
                         "format_sweep [--tool VORNOXSG] OUTDIR FILE...\n");
    return 2;
  }
  const fs::path out_dir = argv[1];
  std::error_code ec;
  fs::remove_all(out_dir, ec);
  fs::create_directories(out_dir, ec);
  std::vector<std::string> files;
  std::size_t shard = 0;
  std::size_t shards = 1;
  if (argc == 5 && fs::is_directory(argv[2])) {
    files = oxtest::model_files(argv[2]);
    shard = std::strtoul(argv[3], nullptr, 10);
    shards = std::strtoul(argv[4], nullptr, 10);
  } else {
    for (int i = 2; i < argc; ++i) {
      if (!fs::is_regular_file(argv[i])) {
        std::printf("skipped (not installed): %s\n", argv[i]);
        continue;
      }
      files.emplace_back(argv[i]);
    }
  }
  oxtest::ModelCounts counts;
  double seconds = 0;
  const bool ok = oxtest::check_shard(files, shard, shards, counts, seconds, [&](std::size_t i) {
    if (oxtest::left_out(files[i])) {
      ++counts.skipped;
      return true;
    }
    const std::size_t skipped = counts.skipped;
    const std::string fault = check(files[i], tool, out_dir, i, counts);
    return counts.skipped > skipped || oxtest::tally(files[i], fault, counts);
  });
  std::printf("every format (shard %zu of %zu): %zu files, %zu loaded, %zu skipped, %zu agreed, "
              "%zu disagreed; %.1f s\n",
              shard + 1, shards, counts.files, counts.loaded, counts.skipped, counts.agreed,
              counts.disagreed, seconds);
  return oxtest::shard_exit_code(counts, ok);
}
