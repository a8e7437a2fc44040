// Every loadable model written in every format the writer offers and read back, checked against
// what the guide's table "What each format keeps" promises: triangles and box always; the tree,
// its node names and matrices where the format keeps the tree; the materials' diffuse colors,
// texture coordinates, vertex colors and textures where the format keeps them. For glTF binary,
// the picture too: `vornoxsg render` of the file written against that of the model, on models
// with textures that draw.
//   format_sweep [--tool VORNOXSG] OUTDIR DIR SHARD COUNT   (files of DIR by place mod COUNT)
//   format_sweep [--tool VORNOXSG] OUTDIR FILE...           (those files)
#include "model_files.h"
#include "oxsgimportscene_i.h"
#include "oxsgscenewriter_i.h"

#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#ifdef VORNOXSG_SWEEP_RENDERS
#include "view_pixels.h"
#endif

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// A row of the guide's table, with its reservations.
struct Row {
  const char* id;
  bool points;      ///< meshes of points (a model of points alone is left out of the others)
  bool tree;        ///< file nodes, mesh nodes and node names
  bool root_above;  ///< a file node is added above a root that holds meshes (COLLADA, FBX), and
                    ///< in FBX above a root that moves, whose matrix the exporter would drop
  bool root_matrix; ///< the root's own matrix
  /// The diffuse colors; COLLADA's of untextured models only (a texture takes the color's
  /// place).
  enum Materials { no, yes, untextured } materials;
  bool used_box; ///< the box of the vertices that primitives use (OBJ's reader drops the rest)
  bool texcoords;
  bool colors;
  bool textures;
};

const Row kRows[] = {
    {"glb", true, true, false, true, Row::yes, false, true, true, true},
    {"gltf", true, true, false, true, Row::yes, false, true, true, true},
    {"obj", true, false, false, true, Row::yes, true, true, true, true},
    {"ply", false, false, false, true, Row::no, false, false, false, false},
    {"stl", false, false, false, true, Row::no, false, false, false, false},
    {"dae", false, true, true, true, Row::untextured, false, true, false, true},
    {"3mf", false, false, false, true, Row::no, false, false, false, false},
    {"fbx", true, true, true, true, Row::yes, false, true, true, true},
    {"x3d", true, false, false, true, Row::yes, false, true, true, false},
};

Ox3dBBox viewport_box(const OxSgImportScene& scene) {
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, const_cast<OxSgNode*>(scene.get_root()));
  graph.compute_bbox(0);
  return graph.get_viewport_data(0)->bbox_;
}

const OxSgMeshObject* mesh_of(const OxSgNode* node) {
  const auto* core = dynamic_cast<const OxSgGeometryCore*>(node->get_core());
  return core != nullptr ? dynamic_cast<const OxSgMeshObject*>(core->get_geometry()) : nullptr;
}

/// Whether the root's core holds a matrix other than the identity.
bool root_moves(const OxSgImportScene& scene) {
  const auto* t = dynamic_cast<const OxSgTransformationCore*>(scene.get_root()->get_core());
  return t != nullptr && !(t->get_transformation() == Ox3dTransform());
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

/// The viewport box where every mesh's box is that of the vertices its triangles, line segments
/// and points use (all of them in a mesh without primitives).
Ox3dBBox used_box(OxSgImportScene& scene) {
  std::vector<Ox3dBBox> kept;
  for (OxSgMeshObject* mesh : scene.get_meshes()) {
    kept.push_back(mesh->bbox_);
    std::vector<bool> use(mesh->vertex_count(), mesh->indices_.empty() &&
                                                    mesh->line_indices_.empty() &&
                                                    mesh->point_indices_.empty());
    for (const auto* list : {&mesh->indices_, &mesh->line_indices_, &mesh->point_indices_}) {
      for (const std::uint32_t v : *list) {
        use[v] = true;
      }
    }
    Ox3dBBox box;
    for (std::size_t v = 0; v < mesh->vertex_count(); ++v) {
      if (use[v]) {
        const float* p = &mesh->positions_[v * 3];
        box.update_bbox(Ox3dBBox(Ox3dPoint(p[0], p[1], p[2]), Ox3dPoint(p[0], p[1], p[2])));
      }
    }
    mesh->bbox_ = box;
  }
  const Ox3dBBox out = viewport_box(scene);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    scene.get_meshes()[i]->bbox_ = kept[i];
  }
  return out;
}

/// The boxes agree within a part in 10^5 of the model's size (matrices and vertices are floats).
bool boxes_agree(const Ox3dBBox& a, const Ox3dBBox& b) {
  if (a.is_empty() || b.is_empty()) {
    return a.is_empty() == b.is_empty();
  }
  const double size = std::max({1e-6, b.get_max().get_x() - b.get_min().get_x(),
                                b.get_max().get_y() - b.get_min().get_y(),
                                b.get_max().get_z() - b.get_min().get_z()});
  const double tol =
      1e-5 * size +
      1e-5 * std::max({std::fabs(b.get_min().get_x()), std::fabs(b.get_max().get_x()),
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
bool run(const std::vector<std::string>& args) {
  pid_t child = 0;
  std::vector<char*> argv;
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  int status = 0;
  return ::posix_spawn(&child, args[0].c_str(), nullptr, nullptr, argv.data(), environ) == 0 &&
         ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

#ifdef VORNOXSG_SWEEP_RENDERS
/// The glb file's picture against the model's, both by `vornoxsg render`; "" when they agree
/// or when the model draws nothing.
std::string compare_pictures(const std::string& tool, const std::string& model,
                             const std::string& glb, const fs::path& out_dir) {
  const std::string a = (out_dir / "source.png").string();
  const std::string b = (out_dir / "written.png").string();
  // Both in the file's own coordinates: the model's format may record another up axis, or be z
  // up by convention, while glTF is y up, and the writer keeps the coordinates as they are.
  if (!run({tool, "render", model, "-o", a, "--size", "240x180", "--up", "y"})) {
    return ""; // the renderer's own tests account for models it does not draw
  }
  if (!run({tool, "render", glb, "-o", b, "--size", "240x180", "--up", "y"})) {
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

/// Checks one model in every format; answers "" when every format keeps what its row says.
std::string check(const std::string& path, const std::string& tool, const fs::path& out_dir,
                  std::size_t place, oxtest::ModelCounts& counts) {
  std::unique_ptr<OxSgImportScene> scene;
  try {
    scene = OxSgImportScene::load(path);
  } catch (const OxSgImportError&) {
    ++counts.skipped; // the import tests account for these
    return "";
  }
  ++counts.loaded;
  OxSgGraph graph;
  scene->store_materials(graph);
  const Shown before = shown(*scene);
  const Ox3dBBox box = viewport_box(*scene);
  const Ox3dBBox used = used_box(*scene);
  std::set<std::string> names;
  for (std::size_t i = 0; i < scene->node_count(); ++i) {
    if (mesh_of(scene->get_node(i)) == nullptr) {
      names.insert(scene->get_name(scene->get_node(i)));
    }
  }
  for (const Row& row : kRows) {
    if (OxSgSceneWriter::find_format(row.id) == nullptr ||
        (before.triangles == 0 && (!row.points || before.primitives == 0))) {
      continue; // a model of points alone, in a format without points: nothing to write
    }
    const std::string who = std::string(row.id) + ": ";
    const fs::path folder = out_dir / (std::to_string(place) + "_" + row.id);
    fs::create_directories(folder);
    const std::string file = (folder / (fs::path(path).stem().string() + "." + row.id)).string();
    OxSgWriteOptions options;
    options.source = scene.get();
    options.materials = &graph;
    std::vector<std::string> not_kept;
    std::unique_ptr<OxSgImportScene> back;
    try {
      not_kept = OxSgSceneWriter::write(scene->get_root(), file, options);
      back = OxSgImportScene::load(file);
    } catch (const std::exception& e) {
      return who + e.what();
    }
    const Shown after = shown(*back);
    if (after.triangles != before.triangles) {
      return who + std::to_string(after.triangles) + " triangles, expected " +
             std::to_string(before.triangles);
    }
    if ((row.root_matrix || !root_moves(*scene)) &&
        !boxes_agree(viewport_box(*back), row.used_box ? used : box)) {
      return who + "the box differs";
    }
    if (row.tree) {
      const bool above =
          root_holds_meshes(*scene) || (std::string(row.id) == "fbx" && root_moves(*scene));
      const std::size_t added = row.root_above && above ? 1 : 0;
      if (back->file_node_count() != scene->file_node_count() + added ||
          back->node_count() != scene->node_count() + added) {
        return who + std::to_string(back->file_node_count()) + " file nodes and " +
               std::to_string(back->node_count()) + " nodes, expected " +
               std::to_string(scene->file_node_count()) + " and " +
               std::to_string(scene->node_count());
      }
      for (std::size_t i = 0; i < back->node_count(); ++i) {
        names.erase(back->get_name(back->get_node(i)));
      }
      names.erase(""); // an unnamed node is written with a name of its own
      if (!names.empty()) {
        return who + "node " + *names.begin() + " lost its name";
      }
    }
    const bool colored =
        row.materials == Row::yes || (row.materials == Row::untextured && before.textures.empty());
    if (colored && after.diffuse != before.diffuse) {
      return who + "the diffuse colors differ";
    }
    if (row.texcoords && after.texcoords != before.texcoords) {
      return who + "texture coordinates lost or made up";
    }
    if (row.colors && after.colors != before.colors) {
      return who + "vertex colors lost or made up";
    }
    if (row.textures) {
      std::size_t unwritable = 0;
      for (const std::string& line : not_kept) {
        unwritable += line.rfind("texture ", 0) == 0 ? 1 : 0;
      }
      if (after.textures.size() + unwritable != before.textures.size()) {
        return who + std::to_string(after.textures.size()) + " textures back, " +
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
      const std::string fault = compare_pictures(tool, path, file, folder);
      if (!fault.empty()) {
        return fault;
      }
    }
#endif
    fs::remove_all(folder);
  }
  return "";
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
