// Every model of a directory tree that the import module loads, written by the scene writer and
// loaded again. To glTF binary the tree must come back as it was: the same file nodes and mesh
// nodes in the same places, the same meshes with the same sharing, each with its primitives, its
// vertices, texture coordinates and colors and its material slot, and the viewport box within
// the import tests' tolerance. To OBJ and PLY, which carry every mesh to the root: the box of
// the vertices and the number of triangles. The glTF files stay in OUTDIR for the validator.
//   round_trip DIR SHARD COUNT OUTDIR   (the files whose place in the sorted list is SHARD mod
//   COUNT) round_trip FILE OUTDIR              (that file alone)
#include "model_files.h"
#include "read_back.h"
#include "oxsgimportbuilder.h"
#include "oxsgimportscene_i.h"
#include "oxsgscenewriter_i.h"
#include "scene_maker.h"

#include "hook_recorder.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Counts = oxtest::ModelCounts;

using oxtest::mesh_of;
using oxtest::viewport_box;

using Position = std::tuple<float, float, float>;
/// Distinct positions, sorted (a sorted vector: the meshes of real models are large).
using Positions = std::vector<Position>;

Positions distinct(Positions p) {
  std::sort(p.begin(), p.end());
  p.erase(std::unique(p.begin(), p.end()), p.end());
  return p;
}

Positions positions(const OxSgMeshObject& mesh) {
  Positions out;
  out.reserve(mesh.vertex_count());
  for (std::size_t v = 0; v < mesh.vertex_count(); ++v) {
    out.emplace_back(mesh.positions_[v * 3], mesh.positions_[v * 3 + 1],
                     mesh.positions_[v * 3 + 2]);
  }
  return distinct(std::move(out));
}

/// The mesh read back against the mesh written: the same triangles, lines and points, the same
/// vertices, and texture coordinates and colors where the mesh has them. No vertex is moved,
/// dropped or made up. "" when they agree.
std::string compare_meshes(const OxSgMeshObject& x, const OxSgMeshObject& y) {
  if (y.triangle_count() != x.triangle_count()) {
    return std::to_string(y.triangle_count()) + " triangles, expected " +
           std::to_string(x.triangle_count());
  }
  if (x.triangle_count() == 0 && (y.line_count() != x.line_count() ||
                                  (x.line_count() == 0 && y.point_count() != x.point_count()))) {
    return std::to_string(y.line_count()) + " line segments and " +
           std::to_string(y.point_count()) + " points, expected " + std::to_string(x.line_count()) +
           " and " + std::to_string(x.point_count());
  }
  const Positions all = positions(x);
  const Positions back = positions(y);
  if (y.vertex_count() != x.vertex_count() || all != back) {
    return std::to_string(y.vertex_count()) + " vertices at " + std::to_string(back.size()) +
           " positions, expected " + std::to_string(x.vertex_count()) + " at " +
           std::to_string(all.size());
  }
  if (x.texcoords_.empty() != y.texcoords_.empty() || x.colors_.empty() != y.colors_.empty()) {
    return "texture coordinates or colors lost or made up";
  }
  for (std::size_t i = 0; i < x.texcoords_.size(); ++i) {
    if (std::fabs(x.texcoords_[i] - y.texcoords_[i]) > 1e-5f * (1 + std::fabs(x.texcoords_[i]))) {
      return "texture coordinate " + std::to_string(i / 2) + " moved";
    }
  }
  for (std::size_t i = 0; i < x.colors_.size(); ++i) {
    if (std::fabs(x.colors_[i] - y.colors_[i]) > 1e-6f) {
      return "vertex color " + std::to_string(i / 4) + " changed";
    }
  }
  return "";
}

/// The diffuse color of the material a slot of the graph reads as (the default beyond the
/// table), as a file stores it.
Position diffuse(const OxGcRGBAMaterial& material) {
  const OxGcRGBAColor& c = material.get_diffuse();
  return Position(float(c.get_red()), float(c.get_green()), float(c.get_blue()));
}

Position slot_diffuse(const OxSgGraph& graph, unsigned int slot) {
  if (slot < graph.get_number_of_materials()) {
    return diffuse(*graph.get_material(slot));
  }
  OxSgGraph fresh;
  fresh.reserve_materials(0);
  return diffuse(*fresh.get_material(0));
}

std::size_t triangles_shown(const OxSgImportScene& scene) {
  std::size_t triangles = 0;
  for (std::size_t i = 0; i < scene.node_count(); ++i) {
    if (const OxSgMeshObject* mesh = mesh_of(scene.get_node(i))) {
      triangles += mesh->triangle_count();
    }
  }
  return triangles;
}

/// The box of every vertex carried to the root by its node's composed matrix. A tree whose
/// sheared matrices the glTF writer split in two keeps it, where its bottom-up box, carried
/// through two frames, is a looser bound.
Ox3dBBox vertex_box(const OxSgImportScene& scene) {
  double lo[3] = {INFINITY, INFINITY, INFINITY};
  double hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  std::vector<std::pair<const OxSgNode*, Ox3dTransform>> pending{{scene.get_root(), {}}};
  while (!pending.empty()) {
    auto [node, world] = pending.back();
    pending.pop_back();
    if (const auto* t = dynamic_cast<const OxSgTransformationCore*>(node->get_core())) {
      world = world * t->get_transformation();
    }
    if (const OxSgMeshObject* mesh = mesh_of(node)) {
      for (std::size_t i = 0; i + 2 < mesh->positions_.size(); i += 3) {
        const Ox3dPoint p = world.transform_point(
            Ox3dPoint(mesh->positions_[i], mesh->positions_[i + 1], mesh->positions_[i + 2]));
        const double c[3] = {p.get_x(), p.get_y(), p.get_z()};
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], c[k]);
          hi[k] = std::max(hi[k], c[k]);
        }
      }
    }
    for (const OxSgNode* child : node->get_children()) {
      pending.emplace_back(child, world);
    }
  }
  return Ox3dBBox(Ox3dPoint(lo[0], lo[1], lo[2]), Ox3dPoint(hi[0], hi[1], hi[2]));
}

/// The tree read back against the tree written, node by node in the file's order; "" when
/// they agree. Readers number the materials they keep afresh (and may rename them), so a
/// material slot compares by the diffuse color of the material it gives, and the slots must
/// correspond one to one for every mesh.
std::string compare_trees(const OxSgImportScene& a, const OxSgGraph& materials,
                          const OxSgImportScene& b) {
  // The nodes the writer added for cameras placed off their nodes' origins ("<camera> view",
  // leaves that carry a camera) and below nodes whose matrix shears ("<node> shear") are left
  // out of the comparison.
  std::vector<const OxSgNode*> nodes;
  std::unordered_map<const OxSgNode*, std::size_t> place;
  std::unordered_set<const OxSgNode*> added = oxtest::camera_view_nodes(b);
  const std::unordered_set<const OxSgNode*> shears = oxtest::shear_nodes(b);
  added.insert(shears.begin(), shears.end());
  for (std::size_t i = 0; i < b.node_count(); ++i) {
    if (added.count(b.get_node(i)) == 0) {
      place.emplace(b.get_node(i), nodes.size());
      nodes.push_back(b.get_node(i));
    }
  }
  const std::size_t b_file_nodes = b.file_node_count() - added.size();
  if (a.file_node_count() != b_file_nodes || a.node_count() != nodes.size()) {
    return std::to_string(b_file_nodes) + " file nodes and " +
           std::to_string(nodes.size() - b_file_nodes) + " mesh nodes, expected " +
           std::to_string(a.file_node_count()) + " and " +
           std::to_string(a.node_count() - a.file_node_count());
  }
  std::unordered_map<const OxSgMeshObject*, const OxSgMeshObject*> forward;
  std::unordered_map<const OxSgMeshObject*, const OxSgMeshObject*> backward;
  std::unordered_map<unsigned int, unsigned int> slots;
  for (std::size_t i = 0; i < a.node_count(); ++i) {
    const OxSgNode* x = a.get_node(i);
    const OxSgNode* y = nodes[i];
    const std::string where = "node " + std::to_string(i) + " \"" + a.get_name(x) + "\": ";
    const std::size_t px = x->get_parent() != nullptr ? a.get_index(x->get_parent()) : 0;
    const OxSgNode* y_parent = oxtest::kept_parent(y, shears);
    const std::size_t py = y_parent != nullptr ? place.at(y_parent) : 0;
    if (px != py) {
      return where + "parent " + std::to_string(py) + ", expected " + std::to_string(px);
    }
    const OxSgMeshObject* mx = mesh_of(x);
    const OxSgMeshObject* my = mesh_of(y);
    if ((mx == nullptr) != (my == nullptr)) {
      return where + (mx != nullptr ? "lost its mesh" : "gained a mesh");
    }
    if (mx == nullptr) {
      continue;
    }
    // Sharing: a mesh object maps to one mesh object, and no two to the same.
    const auto f = forward.emplace(mx, my).first;
    const auto r = backward.emplace(my, mx).first;
    if (f->second != my || r->second != mx) {
      return where + "mesh sharing differs";
    }
    const std::string mesh_fault = compare_meshes(*mx, *my);
    if (!mesh_fault.empty()) {
      return where + mesh_fault;
    }
    const auto slot = slots.emplace(mx->material_, my->material_).first;
    if (slot->second != my->material_) {
      return where + "material slot " + std::to_string(my->material_) + ", expected " +
             std::to_string(slot->second) + " as for the other meshes of slot " +
             std::to_string(mx->material_);
    }
    if (my->material_ >= b.get_materials().size() ||
        diffuse(b.get_materials()[my->material_]) != slot_diffuse(materials, mx->material_)) {
      return where + "the material of slot " + std::to_string(my->material_) +
             " has another diffuse color than slot " + std::to_string(mx->material_);
    }
  }
  return "";
}

/// The error of a box whose vertices a format carried to the root in single precision (assimp
/// composes the matrices and transforms the vertices in float): per level of the hierarchy,
/// three products and three sums each within half a unit in the last place of float at the
/// amplitude, so 16 units of float per level leave the same factor of two to spare as the
/// double-precision tolerance does.
double flat_tolerance(const oxtest::Reference& ref) {
  const double eps = std::numeric_limits<float>::epsilon();
  return 16.0 * eps * double(ref.depth + 1) *
         std::max(ref.amplitude, double(std::numeric_limits<float>::min()));
}

struct Written {
  std::unique_ptr<OxSgImportScene> scene;
  std::string error;
};

Written write_and_load(const OxSgImportScene& scene, const OxSgGraph& graph,
                       const std::string& path) {
  Written out;
  OxSgWriteOptions options;
  options.source = &scene;
  options.materials = &graph;
  try {
    OxSgSceneWriter::write(scene.get_root(), path, options);
    out.scene = OxSgImportScene::load(path);
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

std::string flat_fault(const char* format, const Written& w, const oxtest::Reference& ref,
                       std::size_t triangles) {
  if (!w.error.empty()) {
    return std::string(format) + ": " + w.error;
  }
  const Ox3dBBox box = viewport_box(*w.scene);
  const std::size_t got = triangles_shown(*w.scene);
  if (got != triangles) {
    return std::string(format) + ": " + std::to_string(got) + " triangles, expected " +
           std::to_string(triangles);
  }
  if (box.is_empty() != ref.vertices.empty() ||
      (!box.is_empty() && !oxtest::box_near(box, ref.vertices, flat_tolerance(ref)))) {
    return std::string(format) + ": the box is not the box of the vertices";
  }
  return "";
}

/// Writes the file with `vornoxsg convert` and loads what it wrote.
Written convert_and_load(const std::string& tool, const std::string& input,
                         const std::string& path) {
  Written out;
  const int status = oxtest::run_program({tool, "convert", input, path});
  if (status != 0) {
    out.error = "vornoxsg convert failed (status " + std::to_string(status) + ")";
    return out;
  }
  try {
    out.scene = OxSgImportScene::load(path);
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

/// Checks one file; answers false only for a disagreement.
bool check(const std::string& path, const fs::path& out_dir, const std::string& tool,
           std::size_t place, Counts& counts) {
  if (oxtest::left_out(path)) {
    ++counts.skipped;
    return true;
  }
  Assimp::Importer importer;
  const aiScene* parsed =
      importer.ReadFile(path, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
  std::unique_ptr<OxSgImportScene> scene;
  if (parsed != nullptr && parsed->mRootNode != nullptr) {
    try {
      scene = OxSgImportBuilder::build(*parsed, path);
    } catch (const OxSgImportError&) {
      // The import tests account for these.
    }
  }
  if (scene == nullptr) {
    ++counts.skipped;
    return true;
  }
  ++counts.loaded;
  oxtest::HookRecorder hooks;
  OxSgGraph graph;
  scene->store_materials(graph);
  const oxtest::Reference ref = oxtest::reference(*parsed);
  // OBJ's reader drops the vertices that no triangle uses: its box is that of the others. glTF
  // and PLY keep every vertex.
  const oxtest::Reference kept = oxtest::reference(*parsed, oxtest::Vertices::used);
  const std::string stem =
      std::to_string(place) + "_" + fs::path(path).filename().replace_extension().string();

  std::string fault;
  const std::string glb_path = (out_dir / (stem + ".glb")).string();
  const Written glb = tool.empty() ? write_and_load(*scene, graph, glb_path)
                                   : convert_and_load(tool, path, glb_path);
  if (!glb.error.empty()) {
    fault = "glb: " + glb.error;
  } else {
    fault = compare_trees(*scene, graph, *glb.scene);
    const bool split = !oxtest::shear_nodes(*glb.scene).empty();
    const oxtest::RefBox& used = split ? ref.vertices : ref.box;
    const Ox3dBBox back = split ? vertex_box(*glb.scene) : viewport_box(*glb.scene);
    // Nodes that a clip moves are written as translation, rotation and scale, which assimp's
    // reader composes again in single precision.
    const double tol =
        scene->get_animations().empty() ? oxtest::tolerance(ref) : flat_tolerance(ref);
    if (fault.empty() && (back.is_empty() != used.empty() ||
                          (!back.is_empty() && !oxtest::box_near(back, used, tol)))) {
      fault = "the box differs";
    }
    if (!fault.empty()) {
      fault = "glb: " + fault;
    }
  }
  const std::size_t triangles = triangles_shown(*scene);
  for (const auto& [format, expected] :
       {std::make_pair("obj", &kept), std::make_pair("ply", &ref)}) {
    if (!fault.empty() || expected->vertices.empty()) {
      break; // a file without vertices is no model for these formats' readers
    }
    const fs::path file = out_dir / (stem + "." + format);
    fault = flat_fault(format, write_and_load(*scene, graph, file.string()), *expected, triangles);
    fs::remove(file);
    fs::remove(fs::path(file).replace_extension(".mtl"));
  }
  if (fault.empty() && !hooks.reports().empty()) {
    fault = std::to_string(hooks.reports().size()) + " reports to the assertion hook";
  }
  return oxtest::tally(path, fault, counts);
}

} // namespace

int main(int argc, char** argv) {
  std::string tool;
  if (argc > 2 && std::strcmp(argv[1], "--tool") == 0) {
    tool = argv[2];
    argc -= 2;
    argv += 2;
  }
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: round_trip [--tool VORNOXSG] DIR SHARD COUNT OUTDIR | "
                         "round_trip [--tool VORNOXSG] FILE OUTDIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path out_dir = argv[argc - 1];
  const std::size_t shard = argc == 5 ? std::strtoul(argv[2], nullptr, 10) : 0;
  const std::size_t shards = argc == 5 ? std::strtoul(argv[3], nullptr, 10) : 1;
  std::error_code ec;
  fs::remove_all(out_dir, ec);
  fs::create_directories(out_dir, ec);
  if (ec) {
    std::fprintf(stderr, "round_trip: cannot make %s: %s\n", out_dir.c_str(), ec.message().c_str());
    return 2;
  }
  std::vector<std::string> files;
  if (argc == 3 && fs::is_regular_file(root)) {
    files.push_back(root.string());
  } else if (fs::is_directory(root) && shards > 0 && shard < shards) {
    files = oxtest::model_files(root);
  } else {
    std::fprintf(stderr, "round_trip: no directory %s, or a wrong shard\n", argv[1]);
    return 2;
  }

  Counts counts;
  double seconds = 0;
  const bool ok = oxtest::check_shard(files, shard, shards, counts, seconds, [&](std::size_t i) {
    return check(files[i], out_dir, tool, i, counts);
  });
  std::printf("round trips (shard %zu of %zu): %zu files, %zu loaded, %zu skipped (not loaded), "
              "%zu agreed, %zu disagreed; %.1f s\n",
              shard + 1, shards, counts.files, counts.loaded, counts.skipped, counts.agreed,
              counts.disagreed, seconds);
  return oxtest::shard_exit_code(counts, ok);
}
