// Differential fuzz target of the scene writer: the import fuzzer's random scenes, built into
// trees and then changed in the ways the library allows (switches, cores of another kind or
// none, extra child links that share subtrees or close cycles, geometry objects that are no
// meshes, transformations beyond float or near the identity, normals of no direction, materials
// that are not finite, slots beyond the table), written in a random format with random options
// and, in glTF binary, read back. Checks against a model: whether the write must fail, and for
// glTF the tree read back: its file nodes, the triangles it shows and its box, which
// compute_bbox gives for the tree as the file must hold it.
#include "fuzz_support.h"
#include "random_scene.h"
#include "read_back.h"

#include "oxsgimportbuilder.h"
#include "oxsgimportscene_i.h"
#include "oxsgscenewriter_i.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include "random_tree.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using oxfuzz::Bytes;

/// The formats the target writes, and whether each holds meshes of points.
struct Format {
  const char* id;
  bool points;
};
const Format kFormats[] = {{"glb", true},  {"gltf", true}, {"obj", true},
                           {"ply", true},  {"stl", false}, {"dae", false},
                           {"3mf", false}, {"fbx", true},  {"x3d", true}};

/// A value that a float holds exactly (so that the file holds it as the tree does), or now and
/// then one beyond float's range or one that is not finite.
double value(Bytes& in) {
  const std::uint8_t b = in.byte();
  switch (b % 16) {
  case 0:
    return b >= 128 ? std::numeric_limits<double>::quiet_NaN() : 1e39;
  case 1:
    return double(b >= 128 ? 0.004f : -0.004f); // within 0.01 of the identity's entries
  default:
    return double(float(int(b) - 128) / 16.0f);
  }
}

/// The sum as a float gives it, where both terms are floats.
double float_sum(double a, double b) {
  return double(static_cast<float>(a) + static_cast<float>(b));
}

bool finite_float(double v) {
  return std::isfinite(static_cast<float>(v));
}

/// The scratch file of this process.
std::string scratch(const char* extension) {
  static const std::filesystem::path dir = [] {
    const std::filesystem::path d = std::filesystem::temp_directory_path() /
                                    ("vornoxsg_fuzz_write_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return (dir / (std::string("out.") + extension)).string();
}

/// What the writer must do with the tree.
struct Model {
  const OxSgWriteOptions& options;
  const OxSgGraph& graph;
  bool points;
  bool error = false;
  std::size_t file_nodes = 0;
  std::size_t triangles = 0;
  std::size_t meshes = 0;         // uses of meshes and boxes written
  std::size_t points_dropped = 0; // uses of meshes of points the format cannot hold

  /// Whether the write must fail: a value it cannot write, or nothing left to write but points
  /// the format cannot hold.
  bool fails() const { return error || (meshes == 0 && points_dropped > 0); }

  bool shown(const OxSgNode& node) const {
    return options.include_switched_off || (node.is_active() && node.is_visible());
  }

  void material(unsigned int slot) {
    if (slot >= graph.get_number_of_materials()) {
      return;
    }
    const OxGcRGBAMaterial& m = *graph.get_material(slot);
    for (const OxGcRGBAColor* c :
         {&m.get_diffuse(), &m.get_specular(), &m.get_ambient(), &m.get_emissive()}) {
      error = error || !finite_float(c->get_red()) || !finite_float(c->get_green()) ||
              !finite_float(c->get_blue()) || !finite_float(c->get_alpha());
    }
    error = error || !finite_float(m.get_shininess()) || !finite_float(1 - m.get_transparency());
  }

  /// Walks the node as the writer must; answers whether it becomes a file node.
  bool visit(const OxSgNode* node, bool top, std::vector<const OxSgNode*>& path) {
    if (node == nullptr || !shown(*node)) {
      return false;
    }
    if (std::find(path.begin(), path.end(), node) != path.end()) {
      error = true; // a cycle
      return false;
    }
    const OxSgCore* core = node->get_core();
    const auto* geometry = dynamic_cast<const OxSgGeometryCore*>(core);
    const auto* transformation = dynamic_cast<const OxSgTransformationCore*>(core);
    if (geometry == nullptr && transformation == nullptr &&
        dynamic_cast<const OxSgGroupCore*>(core) == nullptr) {
      return false;
    }
    if (transformation != nullptr) {
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
          error = error || !finite_float(transformation->get_transformation().get(r, c));
        }
      }
    }
    path.push_back(node);
    bool below = false;
    for (const OxSgNode* child : node->get_children()) {
      below = visit(child, false, path) || below;
    }
    path.pop_back();
    if (geometry == nullptr) {
      ++file_nodes;
      return true;
    }
    const OxGeObject* object = geometry->get_geometry();
    if (const auto* mesh = dynamic_cast<const OxSgMeshObject*>(object)) {
      if (mesh->vertex_count() > 0 && (mesh->triangle_count() > 0 || points)) {
        triangles += mesh->triangle_count();
        ++meshes;
        material(mesh->material_);
      } else if (mesh->vertex_count() > 0) {
        ++points_dropped;
      }
    } else if (object != nullptr && !object->bbox_.is_empty() &&
               options.other_geometry == OxSgWriteOptions::OtherGeometry::box) {
      const Ox3dPoint lo = object->bbox_.get_min();
      const Ox3dPoint hi = object->bbox_.get_max();
      for (double v : {lo.get_x(), lo.get_y(), lo.get_z(), hi.get_x(), hi.get_y(), hi.get_z()}) {
        error = error || !finite_float(v);
      }
      triangles += 12;
      ++meshes;
    }
    if (top || below) {
      ++file_nodes;
      return true;
    }
    return false;
  }
};

/// The tree as the glTF file must hold it, for compute_bbox: every node switched on where the
/// options write switched-off nodes (a mesh keeps every vertex, so its box stays), the box of
/// another geometry object empty where it is skipped.
void as_written(OxSgImportScene& scene, const std::vector<OxGeObject*>& others,
                const OxSgWriteOptions& options) {
  for (std::size_t i = 0; i < scene.node_count() && options.include_switched_off; ++i) {
    scene.get_node(i)->make_active();
    scene.get_node(i)->make_visible();
  }
  for (OxGeObject* object : others) {
    if (options.other_geometry == OxSgWriteOptions::OtherGeometry::skip) {
      object->bbox_ = Ox3dBBox();
    }
  }
}

Ox3dBBox viewport_box(OxSgNode* top) {
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, top);
  graph.compute_bbox(0);
  return graph.get_viewport_data(0)->bbox_;
}

void run(Bytes& in) {
  oxfuzz::RandomScene made = oxfuzz::random_scene(in);
  if (made.refused) {
    return;
  }
  oxfuzz::context().operation = "build";
  std::unique_ptr<OxSgImportScene> scene = OxSgImportBuilder::build(*made.scene, "fuzz");
  OxSgGraph graph;
  scene->store_materials(graph);
  if (graph.get_number_of_materials() < 3) {
    graph.reserve_materials(2);
  }

  oxfuzz::context().operation = "changes";
  // The geometry objects that are no meshes, with a reference of the target's own: a later
  // change may take one from its core.
  struct Held {
    std::vector<OxGeObject*> objects;
    ~Held() {
      for (OxGeObject* object : objects) {
        oxsg_release(object);
      }
    }
  } other_objects;
  std::vector<OxGeObject*>& others = other_objects.objects;
  const std::size_t nodes = scene->node_count();
  const unsigned int changes = in.byte() % 8;
  for (unsigned int k = 0; k < changes; ++k) {
    ++oxfuzz::context().step;
    const std::uint8_t op = in.byte();
    OxSgNode* node = scene->get_node(in.byte() % nodes);
    switch (op % 8) {
    case 0:
      if ((op & 8) != 0) {
        node->make_active();
        node->make_visible();
      } else if ((op & 16) != 0) {
        node->make_inactive();
      } else {
        node->make_invisible();
      }
      break;
    case 1: {
      OxSgCore* core = (op & 8) != 0 ? new oxtest::ForeignCore() : nullptr;
      node->set_core(core);
      break;
    }
    case 2:
      // A shared subtree, or a cycle when the child is an ancestor (or the node itself).
      node->add_child(scene->get_node(in.byte() % nodes));
      break;
    case 3: {
      auto* object = new OxGeObject();
      const double lo[3] = {value(in), value(in), value(in)};
      const double size[3] = {std::fabs(value(in)), std::fabs(value(in)), std::fabs(value(in))};
      object->bbox_ = Ox3dBBox(Ox3dPoint(lo[0], lo[1], lo[2]),
                               Ox3dPoint(float_sum(lo[0], size[0]), float_sum(lo[1], size[1]),
                                         float_sum(lo[2], size[2])));
      object->add_ref();
      others.push_back(object);
      auto* core = new OxSgGeometryCore();
      core->set_geometry(object);
      OxSgCore* held = core;
      node->set_core(held);
      break;
    }
    case 4: {
      double rows[3][4];
      for (auto& row : rows) {
        for (double& e : row) {
          e = value(in);
        }
      }
      for (int d = 0; d < 3; ++d) {
        rows[d][d] = float_sum(rows[d][d], 1); // mostly near the identity
      }
      auto* core = new OxSgTransformationCore();
      core->set_transformation(Ox3dTransform(rows));
      OxSgCore* held = core;
      node->set_core(held);
      break;
    }
    case 5:
      if (!scene->get_meshes().empty()) {
        OxSgMeshObject* mesh = scene->get_meshes()[in.byte() % scene->get_meshes().size()];
        mesh->normals_.resize(mesh->positions_.size());
        for (float& n : mesh->normals_) {
          n = static_cast<float>(value(in));
        }
      }
      break;
    case 6: {
      const double c = value(in);
      const OxGcRGBAColor color(c, 0.5, 0.25, 1, "");
      const OxGcRGBAColor black(0, 0, 0, 1, "");
      OxGcRGBAMaterial m(OxString("fuzz"), color, black, black, black, std::fabs(value(in)), 0,
                         OxString(""), OxGcMaterial::TEXTURE_MODULATE, OxString(""), 1, 1, 0,
                         OxString(""), 0, 0, 0);
      graph.set_material(in.byte() % 3, &m);
      break;
    }
    default:
      if (!scene->get_meshes().empty()) {
        scene->get_meshes()[in.byte() % scene->get_meshes().size()]->material_ = in.byte() % 6;
      }
      break;
    }
  }

  oxfuzz::context().operation = "write";
  const std::uint8_t choice = in.byte();
  OxSgWriteOptions options;
  options.include_switched_off = (choice & 1) != 0;
  options.other_geometry = (choice & 2) != 0 ? OxSgWriteOptions::OtherGeometry::skip
                                             : OxSgWriteOptions::OtherGeometry::box;
  options.source = (choice & 4) != 0 ? scene.get() : nullptr;
  options.materials = &graph;
  const std::size_t pick = choice >> 3;
  const Format& format = kFormats[pick < 16 ? 0 : pick % (sizeof kFormats / sizeof kFormats[0])];
  const std::string path = scratch(format.id);

  Model model{options, graph, format.points};
  std::vector<const OxSgNode*> path_nodes;
  model.visit(scene->get_root(), true, path_nodes);
  oxfuzz::ReportLog log;
  bool refused = false;
  std::vector<std::string> not_kept;
  try {
    not_kept = OxSgSceneWriter::write(scene->get_root(), path, options);
  } catch (const OxSgWriteError& e) {
    refused = true;
    OXFUZZ_CHECK(std::string(e.what()).rfind(path + ": ", 0) == 0);
    OXFUZZ_CHECK(!std::filesystem::exists(path));
  }
  OXFUZZ_CHECK(refused == model.fails());
  log.check();
  if (refused) {
    return;
  }
  OXFUZZ_CHECK(std::filesystem::exists(path));
  if (std::string(format.id) == "glb") {
    oxfuzz::context().operation = "read back";
    const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load(path);
    // A node whose matrix shears comes back as two, which the list of what was not kept says.
    const std::size_t shears = oxtest::shear_nodes(*back).size();
    OXFUZZ_CHECK(back->file_node_count() - shears == std::max<std::size_t>(model.file_nodes, 1));
    const std::string split = std::to_string(shears) + (shears == 1 ? " node" : " nodes") +
                              " with a sheared matrix written as two nodes";
    OXFUZZ_CHECK((shears == 0) ==
                 std::none_of(not_kept.begin(), not_kept.end(), [&split](const std::string& line) {
                   return line.rfind(split, 0) == 0;
                 }));
    std::size_t triangles = 0;
    for (std::size_t i = 0; i < back->node_count(); ++i) {
      const auto* core = dynamic_cast<const OxSgGeometryCore*>(back->get_node(i)->get_core());
      if (core != nullptr) {
        triangles += static_cast<const OxSgMeshObject*>(core->get_geometry())->triangle_count();
      }
    }
    OXFUZZ_CHECK(triangles == model.triangles);
    as_written(*scene, others, options);
    // Split, a matrix carries each box through two frames, whose box bounds the same geometry
    // more loosely.
    OXFUZZ_CHECK(shears > 0 || viewport_box(back->get_root()) == viewport_box(scene->get_root()));
  }
  std::filesystem::remove(path);
  log.check();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return oxfuzz::run_one_case(data, size, run);
}
