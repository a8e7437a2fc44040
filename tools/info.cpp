// vornoxsg info: figures of a model's tree, its box and what loading and the box cost, the
// materials' textures and what the load found amiss.
#include "animation_support.h"
#include "commands.h"
#include "tool_support.h"

#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"
#include "oxsgsurface_i.h"
#include "oxsgtraversal_i.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// What measure finds out about a scene, handed to print_json or print_text. widest is null only
// until the walk enters its first node; both printers use it without a test.
struct Figures {
  std::size_t depth = 0;
  const OxSgNode* widest = nullptr;
  std::size_t widest_children = 0;
  std::size_t shared_meshes = 0;
  std::size_t vertices = 0;
  std::size_t triangles = 0;
  Ox3dBBox box;
  double bbox_seconds = 0.0;
};

// Takes one walk over the tree for depth, widest node and mesh uses, one pass over the mesh list
// for the totals, and then times the box. The nodes are only pointed to, so the result must not
// outlive the scene.
Figures measure(const OxSgImportScene& scene) {
  Figures f;
  // How many entered nodes carry each geometry, keyed by its address; a value above 1 marks a
  // shared mesh.
  std::unordered_map<const OxGeObject*, std::size_t> uses;
  // The whole tree, as the file has it: switched-off nodes and every kind of core included.
  OxSgTraversal::Options everything;
  everything.include_switched_off = true;
  everything.descend_all_kinds = true;
  OxSgTraversal walk(scene.get_root(), everything);
  while (walk.next()) {
    // The walk reports other events besides entering a node; counting those too would inflate the
    // uses of a mesh.
    if (walk.event() != OxSgTraversal::Event::enter) {
      continue;
    }
    const OxSgNode* const node = walk.node();
    // Depth is counted in levels, so a node at walk depth 0 makes it 1.
    f.depth = std::max(f.depth, walk.depth() + 1);
    const std::size_t children = node->get_children().size();
    // The null test comes first, so the first node is taken even with no children, and get_index
    // is never asked about a null widest. Among nodes with equally many children the lowest index
    // wins, which makes the answer independent of the walk's order.
    if (f.widest == nullptr || children > f.widest_children ||
        (children == f.widest_children && scene.get_index(node) < scene.get_index(f.widest))) {
      f.widest = node;
      f.widest_children = children;
    }
    if (walk.kind() == OxSgCoreKind::geometry) {
      // The kind test above is what makes this downcast valid. A geometry seen for the first time
      // starts from 0.
      ++uses[static_cast<const OxSgGeometryCore*>(walk.core())->get_geometry()];
    }
  }
  // The totals come from the mesh list, not the walk, so a mesh of 100 triangles under three nodes
  // adds 100, not 300, and adds 1 to shared_meshes.
  for (const OxSgMeshObject* mesh : scene.get_meshes()) {
    f.vertices += mesh->vertex_count();
    f.triangles += mesh->triangle_count();
    const auto found = uses.find(mesh);
    // A mesh that no entered node carries has no entry in the map; it still counts in the totals
    // above.
    if (found != uses.end() && found->second > 1) {
      ++f.shared_meshes;
    }
  }

  // The box as a viewer would ask for it; timed over enough runs to read a small tree's cost.
  OxSgGraph graph;
  // Viewport 0 ties the steps together: the root is attached to it, compute_bbox works on it, and
  // the box is read back from it. The cast is there because the scene arrives const.
  graph.attach_node_to_viewport(0, const_cast<OxSgNode*>(scene.get_root()));
  using clock = std::chrono::steady_clock;
  // The clock starts after the root is attached, so only the compute_bbox calls are timed.
  const clock::time_point start = clock::now();
  std::size_t runs = 0;
  double elapsed = 0.0;
  // Runs at least once, so the division below never meets 0, and stops at 20 ms or 1000 runs,
  // whichever comes first. A box that takes 3 ms is computed 7 times (21 ms); one that takes 5 us
  // stops at 1000 runs, after about 5 ms.
  do {
    graph.compute_bbox(0);
    ++runs;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < 0.02 && runs < 1000);
  f.bbox_seconds = elapsed / double(runs);
  f.box = graph.get_viewport_data(0)->bbox_;
  return f;
}

/// Where a material's texture comes from, in words: the file found on disk, the embedded image
/// (its format and size), or "missing" when the load found nothing under the reference.
std::string texture_text(const OxSgTextureSource* source) {
  // Null has to be handled first, as everything below reads through source.
  if (source == nullptr) {
    return "missing";
  }
  if (!source->is_embedded()) {
    return source->path_;
  }
  std::string text = "embedded image " + std::to_string(source->embedded_index_) + " (";
  // Raw images are described by their size in texels, as in "embedded image 2 (64x32 texels)";
  // others by format and byte count, with "compressed" standing in for an empty format.
  if (source->is_raw()) {
    text += std::to_string(source->width_) + "x" + std::to_string(source->height_) + " texels)";
  } else {
    text += (source->format_.empty() ? std::string("compressed") : source->format_) + ", " +
            vornoxsg_tool::count(source->data_.size(), "byte", "bytes") + ")";
  }
  return text;
}

/// The materials with a texture reference, in the file's order.
std::vector<std::size_t> textured_materials(const OxSgImportScene& scene) {
  // Picks by the reference, not by the loaded texture, so materials whose texture is missing are
  // listed too. The indices serve for get_surfaces() and get_materials() alike, which relies on
  // both lists having the same order.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < scene.get_surfaces().size(); ++i) {
    if (!scene.get_surfaces()[i]->texture_reference_.empty()) {
      out.push_back(i);
    }
  }
  return out;
}

/// The "textures" and "warnings" members of the JSON object, the object's last.
void print_textures_json(const OxSgImportScene& scene) {
  using vornoxsg_tool::json_string;
  const std::vector<std::size_t> textured = textured_materials(scene);
  std::printf("  \"textures\": [");
  for (std::size_t k = 0; k < textured.size(); ++k) {
    const std::size_t i = textured[k];
    const OxSgSurface& surface = *scene.get_surfaces()[i];
    const OxSgTextureSource* source = surface.texture_.get();
    // Leaves the object open; each branch below adds the members that fit its kind of source and
    // closes the brace.
    std::printf("%s\n    {\"material\": %zu, \"name\": %s, \"reference\": %s, ", k == 0 ? "" : ",",
                i, json_string(scene.get_materials()[i].get_name().c_str()).c_str(),
                json_string(surface.texture_reference_).c_str());
    // The same order of cases as in texture_text: null, file, raw, compressed. Here an empty
    // format is written as it is, without the word "compressed".
    if (source == nullptr) {
      std::printf("\"source\": \"missing\"}");
    } else if (!source->is_embedded()) {
      std::printf("\"source\": \"file\", \"path\": %s}", json_string(source->path_).c_str());
    } else if (source->is_raw()) {
      std::printf("\"source\": \"embedded\", \"embedded_index\": %d, \"width\": %u, "
                  "\"height\": %u}",
                  source->embedded_index_, source->width_, source->height_);
    } else {
      std::printf("\"source\": \"embedded\", \"embedded_index\": %d, \"format\": %s, "
                  "\"bytes\": %zu}",
                  source->embedded_index_, json_string(source->format_).c_str(),
                  source->data_.size());
    }
  }
  // Ends the textures array and opens the warnings one; the bracket gets a line of its own only
  // when there were elements.
  std::printf("%s],\n  \"warnings\": [", textured.empty() ? "" : "\n  ");
  const std::vector<std::string>& warnings = scene.get_warnings();
  for (std::size_t k = 0; k < warnings.size(); ++k) {
    std::printf("%s\n    %s", k == 0 ? "" : ",", json_string(warnings[k]).c_str());
  }
  // No comma after the bracket, because print_json closes the object right after this call.
  std::printf("%s]\n", warnings.empty() ? "" : "\n  ");
}

/// The textures and warnings as lines of text, after the figures.
void print_textures_text(const OxSgImportScene& scene) {
  using vornoxsg_tool::count;
  using vornoxsg_tool::json_string;
  const std::vector<std::size_t> textured = textured_materials(scene);
  std::size_t embedded = 0;
  std::size_t missing = 0;
  for (const std::size_t i : textured) {
    const OxSgTextureSource* source = scene.get_surfaces()[i]->texture_.get();
    // The two counts never overlap, and what remains are files on disk: of 5 textured materials
    // with 2 embedded and 1 missing, 2 come from files.
    missing += source == nullptr ? 1 : 0;
    embedded += source != nullptr && source->is_embedded() ? 1 : 0;
  }
  if (textured.empty()) {
    std::printf("textures:      none\n");
  } else {
    std::printf(
        "textures:      %s (%zu embedded, %zu missing)\n",
        count(textured.size(), "material with a texture", "materials with a texture").c_str(),
        embedded, missing);
  }
  for (const std::size_t i : textured) {
    const OxSgSurface& surface = *scene.get_surfaces()[i];
    std::printf("  material %zu %s: %s -> %s\n", i,
                json_string(scene.get_materials()[i].get_name().c_str()).c_str(),
                json_string(surface.texture_reference_).c_str(),
                texture_text(surface.texture_.get()).c_str());
  }
  const std::vector<std::string>& warnings = scene.get_warnings();
  if (warnings.empty()) {
    std::printf("warnings:      none\n");
  } else {
    std::printf("warnings:      %zu\n", warnings.size());
  }
  // Warnings are printed raw here, whereas the JSON passes them through json_string.
  for (const std::string& warning : warnings) {
    std::printf("  %s\n", warning.c_str());
  }
}

// Prints one object in pieces, so the order of the calls at the end matters: print_animations_json
// leaves a trailing comma, and print_textures_json supplies the last members, without one.
void print_json(const char* path, const OxSgImportScene& scene, const Figures& f,
                double load_seconds) {
  using vornoxsg_tool::json_string;
  const std::size_t nodes = scene.node_count();
  std::printf("{\n  \"file\": %s,\n", json_string(path).c_str());
  // Mesh nodes are the nodes that are not file nodes: 12 nodes with 9 from the file leave 3.
  std::printf("  \"nodes\": %zu,\n  \"file_nodes\": %zu,\n  \"mesh_nodes\": %zu,\n", nodes,
              scene.file_node_count(), nodes - scene.file_node_count());
  std::printf("  \"depth\": %zu,\n", f.depth);
  std::printf("  \"widest_node\": {\"index\": %zu, \"name\": %s, \"children\": %zu},\n",
              scene.get_index(f.widest), json_string(scene.get_name(f.widest)).c_str(),
              f.widest_children);
  std::printf("  \"meshes\": %zu,\n  \"shared_meshes\": %zu,\n", scene.get_meshes().size(),
              f.shared_meshes);
  std::printf("  \"vertices\": %zu,\n  \"triangles\": %zu,\n  \"materials\": %zu,\n", f.vertices,
              f.triangles, scene.get_materials().size());
  // An empty box has no corners worth printing, so the member is null rather than left out and
  // readers find the same keys every time.
  if (f.box.is_empty()) {
    std::printf("  \"box\": null,\n");
  } else {
    // 17 significant digits are enough to read a double back unchanged; the text output makes do
    // with 9.
    std::printf("  \"box\": {\"min\": %s, \"max\": %s},\n",
                vornoxsg_tool::point_json(f.box.get_min(), 17).c_str(),
                vornoxsg_tool::point_json(f.box.get_max(), 17).c_str());
  }
  const OxSgImportUpAxis& up = scene.get_up_axis();
  // up_axis is what the scene itself records, null if unknown, while up_axis_shown below is the
  // axis model_up settles on, together with its source.
  if (up.known) {
    std::printf("  \"up_axis\": \"%s\",\n", vornoxsg_tool::axis_name(up.axis, up.sign).c_str());
  } else {
    std::printf("  \"up_axis\": null,\n");
  }
  const vornoxsg_tool::ModelUp shown = vornoxsg_tool::model_up(scene, path);
  std::printf("  \"up_axis_shown\": {\"axis\": \"%s\", \"source\": \"%s\"},\n",
              vornoxsg_tool::axis_name(shown.axis, shown.sign).c_str(),
              vornoxsg_tool::up_source_key(shown));
  std::printf("  \"load_seconds\": %.9g,\n  \"bbox_seconds\": %.9g,\n", load_seconds,
              f.bbox_seconds);
  // Seconds to nanoseconds, shared among all nodes: 0.00012 s for 400 nodes gives 300.
  std::printf("  \"bbox_ns_per_node\": %.6g,\n", f.bbox_seconds * 1e9 / double(nodes));
  vornoxsg_tool::print_animations_json(scene);
  print_textures_json(scene);
  std::printf("}\n");
}

// The same figures for reading: times are in milliseconds, and the only up axis shown is
// model_up's choice, with its source in words.
void print_text(const char* path, const OxSgImportScene& scene, const Figures& f,
                double load_seconds) {
  using vornoxsg_tool::count;
  const std::size_t nodes = scene.node_count();
  std::printf("file:          %s\n", path);
  std::printf("nodes:         %zu (%s, %s)\n", nodes,
              count(scene.file_node_count(), "file node", "file nodes").c_str(),
              count(nodes - scene.file_node_count(), "mesh node", "mesh nodes").c_str());
  std::printf("depth:         %zu\n", f.depth);
  std::printf("widest node:   %s (%s)\n", vornoxsg_tool::shown_name(scene, f.widest).c_str(),
              count(f.widest_children, "child", "children").c_str());
  std::printf("meshes:        %zu (%zu shared by several nodes)\n", scene.get_meshes().size(),
              f.shared_meshes);
  std::printf("vertices:      %zu\ntriangles:     %zu\nmaterials:     %zu\n", f.vertices,
              f.triangles, scene.get_materials().size());
  if (f.box.is_empty()) {
    std::printf("box:           empty\n");
  } else {
    std::printf("box:           min %s max %s\n",
                vornoxsg_tool::point_text(f.box.get_min(), 9).c_str(),
                vornoxsg_tool::point_text(f.box.get_max(), 9).c_str());
  }
  const vornoxsg_tool::ModelUp up = vornoxsg_tool::model_up(scene, path);
  std::printf("up axis:       %s (%s)\n", vornoxsg_tool::axis_name(up.axis, up.sign).c_str(),
              vornoxsg_tool::up_source_text(up).c_str());
  std::printf("load:          %.3f ms\n", load_seconds * 1e3);
  std::printf("compute_bbox:  %.3f ms (%.1f ns per node)\n", f.bbox_seconds * 1e3,
              f.bbox_seconds * 1e9 / double(nodes));
  vornoxsg_tool::print_animations_text(scene);
  print_textures_text(scene);
}

} // namespace

// Arguments may come in any order. Load options are tried first, then --json; the first argument
// without a leading dash is the path, and a second one or an unknown option goes to
// unexpected_argument. A file whose name starts with a dash has to be given as "./-name".
int run_info(int argc, char** argv) {
  const char* path = nullptr;
  bool json = false;
  vornoxsg_tool::LoadLimits limits = vornoxsg_tool::default_load_limits();
  for (int i = 0; i < argc; ++i) {
    if (vornoxsg_tool::take_load_option(argc, argv, i, limits)) {
      continue;
    }
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (path == nullptr && argv[i][0] != '-') {
      path = argv[i];
    } else {
      vornoxsg_tool::unexpected_argument(argv[i]);
    }
  }
  if (path == nullptr) {
    throw vornoxsg_tool::ArgumentError("FILE: missing (the model file to look at)");
  }
  // Loading and measuring both come before any printing, so an exception from either leaves no
  // half-written report on stdout. The lambda's 0 is the exit code for success.
  return vornoxsg_tool::run_guarded("info", limits, [&] {
    double load_seconds = 0.0;
    const auto scene = vornoxsg_tool::load_scene(path, load_seconds);
    const Figures f = measure(*scene);
    if (json) {
      print_json(path, *scene, f, load_seconds);
    } else {
      print_text(path, *scene, f, load_seconds);
    }
    return 0;
  });
}
