// Writing scene trees to model files: the checks of the destination, the lines about what the
// format does not keep, the export through assimp on a stack its depth sizes, and the rename of
// the finished files onto their paths. The formats themselves are in oxsgwriteformats.cpp.
#include "oxsgscenewriter_i.h"

#include "oxsgwritefiles.h"
#include "oxsgwriteformats.h"
#include "oxsgwritegltf.h"
#include "oxsgwriteimages.h"
#include "oxsgwritemapper.h"
#include "oxsgwritetree.h"
#include "read/oxsgparsethreads.h"

#include "oxsgimportscene_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgsurface_i.h"

#include "oxsggraph_i.h"

#include <assimp/Exporter.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

OxSgWriteError::OxSgWriteError(const std::string& message)
    : OxSgError(message) {}

// Out of line: the error's type information lives in the module, once per process.
OxSgWriteError::~OxSgWriteError() = default;

namespace {

OxSgWriteError failure(const std::string& label, const std::string& what) {
  return OxSgWriteError(label + ": " + what);
}

/// How deep a tree each of assimp's exporters takes. The exporters, the copy of the scene that
/// the exporter makes and the destructor of assimp's nodes recurse once or more per level of the
/// tree: the export runs on a stack sized by the tree's depth, at `stack_per_level` bytes a level
/// (twice what Debian's assimp 5.2 was measured to use on chains of 10^5 nodes), up to
/// kMaxWriteStack. The COLLADA and X3D exporters indent each level, so that their files grow
/// with the square of the depth (300 MB of spaces for a chain of 10^4 nodes): they take at most
/// `max_depth` levels. The glTF writer walks the tree with a stack of its own.
struct DepthRule {
  const char* id;
  std::size_t stack_per_level;
  std::size_t max_depth; // 0: as deep as the stack allows
};
constexpr DepthRule kDepthRules[] = {
    {"obj", 300, 0}, {"ply", 600, 0},  {"stl", 600, 0},      {"dae", 1000, 10000},
    {"3mf", 600, 0}, {"fbx", 3200, 0}, {"x3d", 1200, 10000},
};
constexpr std::size_t kMaxWriteStack = std::size_t(1) << 30;
/// Room on the writer's stack for what does not grow with the depth.
constexpr std::size_t kWriteStackBase = std::size_t(32) << 20;

const DepthRule& depth_rule(const OxSgWriteFormatEntry& entry) {
  for (const DepthRule& rule : kDepthRules) {
    if (std::string(rule.id) == entry.format.id) {
      return rule;
    }
  }
  return kDepthRules[0];
}

/// The number of levels of file nodes in the collected tree (2 for a flat format: the top and
/// the uses of meshes below it).
std::size_t depth_of(const OxSgWriteTree& tree, const OxSgWriteTraits& traits) {
  if (tree.root == OxSgWriteTree::kNone) {
    return 0;
  }
  if (traits.flat) {
    return 2;
  }
  std::size_t deepest = 0;
  std::vector<std::pair<std::uint32_t, std::size_t>> pending{{tree.root, 1}};
  while (!pending.empty()) {
    const auto [index, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    const OxSgWriteTree::Node& node = tree.nodes[index];
    for (std::uint32_t k = 0; k < node.child_count; ++k) {
      pending.emplace_back(tree.child_links[node.first_child + k], depth + 1);
    }
  }
  return deepest;
}

/// The stack that assimp's export of a tree of that depth needs; throws where the format takes
/// no such depth.
std::size_t export_stack(std::size_t depth, const OxSgWriteFormatEntry& format,
                         const std::string& label) {
  const DepthRule& rule = depth_rule(format);
  const std::size_t most = rule.max_depth != 0
                               ? rule.max_depth
                               : (kMaxWriteStack - kWriteStackBase) / rule.stack_per_level;
  if (depth > most) {
    throw failure(
        label, "the tree is " + std::to_string(depth) + " levels deep; " + format.traits.name +
                   " is written " + std::to_string(most) + " levels deep at most" +
                   (rule.max_depth != 0 ? " (its exporter indents each level: the file would grow "
                                          "with the square of the depth)"
                                        : " (its exporter recurses once per level)"));
  }
  return std::max(OxSgImportScene::kParseStackBytes,
                  kWriteStackBase + depth * rule.stack_per_level);
}

/// The file that the path names through its links; refuses, before any work, a destination
/// that no rename can reach or that is no regular file. Companions go beside that file.
std::string check_destination(const std::string& path, const std::string& label) {
  namespace fs = std::filesystem;
  if (path.empty()) {
    throw failure(label, "no path given");
  }
  std::string reason;
  std::string target = oxsg_write_target(path, reason);
  if (target.empty()) {
    throw failure(label, reason);
  }
  std::error_code ec;
  const fs::path directory = fs::path(target).parent_path();
  if (!directory.empty() && !fs::is_directory(directory, ec)) {
    throw failure(label, "cannot be written: no directory " + directory.string());
  }
  return target;
}

/// The files the source's load read (the model, its companions, its textures on disk): a write
/// never replaces them.
std::vector<std::string> read_files(const OxSgWriteOptions& options) {
  if (options.source == nullptr) {
    return {};
  }
  std::vector<std::string> files = options.source->get_read_files();
  for (const auto& texture : options.source->get_textures()) {
    if (texture != nullptr && !texture->path_.empty()) {
      files.push_back(texture->path_);
    }
  }
  return files;
}

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

/// The line of the meshes without triangles that the format could not hold; throws when the
/// format would hold nothing of the tree.
void say_points_left_out(const OxSgWriteTree& tree, const OxSgWriteFormatEntry& format,
                         const std::string& label, std::vector<std::string>& not_kept) {
  if (tree.points_left_out == 0) {
    return;
  }
  const std::string kinds =
      tree.lines_left_out == tree.points_left_out
          ? count(tree.points_left_out, "mesh of lines", "meshes of lines")
      : tree.lines_left_out == 0
          ? count(tree.points_left_out, "mesh of points", "meshes of points")
          : count(tree.points_left_out, "mesh of lines or points", "meshes of lines or points");
  const std::string line = std::string(format.traits.name) + " keeps triangles only: " + kinds +
                           " (" + count(tree.vertices_left_out, "vertex", "vertices") +
                           ") not written";
  if (tree.sources.empty()) {
    throw failure(label, line + ", and nothing else is left to write");
  }
  not_kept.push_back(line);
}

/// The lines of the line segments and points that assimp's formats get no place for: those
/// beside a mesh's triangles, and the segments of a mesh of lines, whose vertices are written as
/// points.
void say_primitives_lost(const OxSgWriteTree& tree, const OxSgWriteFormatEntry& format,
                         std::vector<std::string>& not_kept) {
  const std::string name = format.traits.name;
  if (tree.mixed_meshes > 0) {
    not_kept.push_back(
        name + " writes a mesh with triangles as its triangles alone: " +
        count(tree.mixed_primitives, "line segment or point", "line segments and points") + " of " +
        count(tree.mixed_meshes, "mesh", "meshes") + " not written");
  }
  if (tree.line_meshes > 0) {
    not_kept.push_back(name + " writes a mesh of lines as its vertices: the line segments of " +
                       count(tree.line_meshes, "mesh", "meshes") + " not written");
  }
}

/// Hands assimp's export progress on to the caller's callback, scaled to the export's share of
/// the write and never decreasing. Owned by the exporter, which destroys it.
class ProgressRelay : public Assimp::ProgressHandler {
public:
  ProgressRelay(const std::function<void(double)>& callback, double from, double to)
      : callback_(callback)
      , from_(from)
      , to_(to)
      , last_(from) {}

  bool Update(float) override { return true; }
  void UpdateFileWrite(int step, int steps) override {
    if (steps > 0 && step >= 0 && step <= steps) {
      const double share = from_ + (to_ - from_) * double(step) / double(steps);
      if (share > last_) {
        last_ = share;
        callback_(share);
      }
    }
  }

private:
  const std::function<void(double)>& callback_;
  double from_;
  double to_;
  double last_;
};

/// The share of a write that the mapping takes, for the progress reports.
constexpr double kMapShare = 0.3;

/// FBX's text exporter writes every number with six decimals and no exponent: from 1e20 on the
/// reader takes the number for 0, from 1e24 on the exporter fails ("failed to convert double to
/// string"). Refuses a tree with a vertex coordinate or a matrix entry that large, naming it.
void check_fbx_range(const OxSgWriteTree& tree, const std::string& label) {
  constexpr double kLargest = 1e19;
  const auto refuse = [&label](const std::string& what, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    throw failure(label, what + " " + text +
                             " is beyond what FBX's text holds (numbers of at "
                             "most 1e19 in size)");
  };
  for (const OxSgWriteTree::Node& node : tree.nodes) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) {
        if (std::fabs(node.matrix[r][c]) > kLargest) {
          refuse("node \"" + node.name + "\": a matrix entry of", node.matrix[r][c]);
        }
      }
    }
  }
  for (const OxSgWriteTree::MeshSource& source : tree.sources) {
    if (source.mesh == nullptr) {
      for (const Ox3dPoint& corner : {source.box.get_min(), source.box.get_max()}) {
        for (const double v : {corner.get_x(), corner.get_y(), corner.get_z()}) {
          if (std::fabs(v) > kLargest) {
            refuse("a box with a corner coordinate of", v);
          }
        }
      }
      continue;
    }
    for (const float v : source.mesh->positions_) {
      if (std::fabs(v) > kLargest) {
        refuse("mesh \"" + std::string(source.mesh->name_.c_str()) + "\": a vertex coordinate of",
               v);
      }
    }
  }
}

/// Makes assimp's scene of the collected tree and has assimp's exporter write it into the staged
/// files, on a stack that the tree's depth sizes.
void export_through_assimp(const OxSgWriteTree& tree, const std::string& path,
                           const OxSgWriteOptions& options, const OxSgWriteFormatEntry& format,
                           const std::string& label, OxSgStagedFiles& files,
                           std::vector<std::string>& not_kept) {
  const std::size_t stack = export_stack(depth_of(tree, format.traits), format, label);
  const auto work = [&] {
    OxSgTextureFiles textures(path);
    const std::unique_ptr<aiScene> scene =
        oxsg_build_scene(tree, options, format.traits, label, &textures, not_kept);
    textures.write(files, label);
    if (options.progress) {
      options.progress(kMapShare);
    }
    Assimp::Exporter exporter;
    std::string destination = path;
    exporter.SetIOHandler(new OxSgStagingIOSystem(files));
    if (!format.opens_through_assimp) {
      destination = files.stage(path);
      if (destination.empty()) {
        throw failure(label, files.error());
      }
    }
    if (options.progress) {
      exporter.SetProgressHandler(new ProgressRelay(options.progress, kMapShare, 0.95));
    }
    if (exporter.Export(scene.get(), format.exporter, destination) != aiReturn_SUCCESS) {
      // A file the exporter could not open says more than the exporter's own message.
      const std::string reason =
          !files.error().empty() ? files.error() : std::string(exporter.GetErrorString());
      throw failure(label, reason.empty() ? std::string("the exporter failed") : reason);
    }
    if (!files.holds(path)) {
      throw failure(label, "the exporter wrote no file");
    }
  };
  if (!oxsg_run_on_parse_thread(stack, work, stack > OxSgImportScene::kParseStackBytes)) {
    throw failure(label, "cannot start the writer's thread");
  }
}

/// What no writer keeps of a loaded scene: the skins of its meshes (written in their pose at
/// rest) and its animations.
void say_motion_left_out(const OxSgWriteTree& tree, const OxSgWriteOptions& options,
                         std::vector<std::string>& not_kept) {
  std::size_t skinned = 0;
  for (const OxSgWriteTree::MeshSource& source : tree.sources) {
    skinned += source.mesh != nullptr && source.mesh->skin_ != nullptr ? 1 : 0;
  }
  if (skinned > 0) {
    not_kept.push_back("the skins of " + std::to_string(skinned) +
                       (skinned == 1 ? " mesh" : " meshes") +
                       " not written: the vertices are written as the file holds them, unposed");
  }
  const std::size_t clips = options.source != nullptr ? options.source->get_animations().size() : 0;
  if (clips > 0) {
    not_kept.push_back(std::to_string(clips) +
                       (clips == 1 ? " animation clip" : " animation clips") + " not written");
  }
}

} // namespace

std::vector<std::string> OxSgSceneWriter::write(const OxSgNode* top, const std::string& path,
                                                const OxSgWriteOptions& options) {
  const std::string label = path.empty() ? std::string("(empty path)") : path;
  const std::string target = check_destination(path, label);
  const OxSgWriteFormatEntry& format = oxsg_choose_write_format(path, options, label);
  if (top == nullptr) {
    throw failure(label, "no top node given");
  }
  if (options.progress) {
    options.progress(0.0);
  }
  std::vector<std::string> not_kept;
  // The files are written beside the file that the path names through its links, and never
  // over one that the source was read from.
  OxSgStagedFiles files(target, read_files(options));
  const OxSgWriteTree tree = oxsg_collect_tree(top, options, format.traits, label);
  say_points_left_out(tree, format, label, not_kept);
  if (format.writer == OxSgWriteFormatEntry::Writer::assimp) {
    say_primitives_lost(tree, format, not_kept);
  }
  if (std::string(format.format.id) == "fbx") {
    check_fbx_range(tree, label);
  }
  say_motion_left_out(tree, options, not_kept);
  if (tree.empty_left_out > 0) {
    not_kept.push_back(std::string(format.traits.name) + " keeps no nodes without meshes: " +
                       count(tree.empty_left_out, "node", "nodes") + " not written");
  }
  if (format.writer != OxSgWriteFormatEntry::Writer::assimp) {
    if (options.progress) {
      options.progress(kMapShare);
    }
    oxsg_write_gltf(tree, options, format.writer == OxSgWriteFormatEntry::Writer::glb, target,
                    files, label, not_kept);
  } else {
    export_through_assimp(tree, target, options, format, label, files, not_kept);
  }
  if (!files.commit(target)) {
    throw failure(label, files.error());
  }
  if (options.progress) {
    options.progress(1.0);
  }
  return not_kept;
}

std::vector<std::string> OxSgSceneWriter::write(const OxSgGraph& graph, unsigned int viewport,
                                                const std::string& path,
                                                const OxSgWriteOptions& options) {
  const OxSgGraph::GraphViewportData* record = graph.get_viewport_data(viewport);
  if (record == nullptr || record->node_ == nullptr) {
    const std::string label = path.empty() ? std::string("(empty path)") : path;
    throw failure(label, "viewport " + std::to_string(viewport) + " has no main node");
  }
  OxSgWriteOptions with_materials = options;
  with_materials.materials = &graph;
  return write(record->node_, path, with_materials);
}
