// The import scene (what a load gives: nodes, names, meshes, materials and what else the file
// holds) and the load of a model file: the checks of the path, assimp's reader on the parse
// thread with the caller's progress and cancel, the extensions assimp reads.
#include "oxsgimportscene_i.h"

#include "oxsgimportanimation.h"
#include "oxsgimportbuilder.h"
#include "oxsgimportparts.h"
#include "oxsgparsethreads.h"

#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <utility>

OxSgImportError::OxSgImportError(const std::string& message)
    : OxSgError(message) {}

// Out of line: the error's type information lives in the module, once per process.
OxSgImportError::~OxSgImportError() = default;

namespace {

using oxsg_import::failure;

/// assimp's file access for a reader, noting every file that it opens for reading, so that a
/// later write can keep its hands off them.
class ReadRecorder : public Assimp::DefaultIOSystem {
public:
  Assimp::IOStream* Open(const char* file, const char* mode) override {
    Assimp::IOStream* const stream = DefaultIOSystem::Open(file, mode);
    if (stream != nullptr && std::find(files_.begin(), files_.end(), file) == files_.end()) {
      files_.emplace_back(file);
    }
    return stream;
  }

  const std::vector<std::string>& files() const { return files_; }

private:
  std::vector<std::string> files_;
};

/// Hands assimp's progress on to the caller's callback, scaled to the parsing share of the load
/// and never decreasing. Owned by the importer, which destroys it.
/// Asks whether to stop, too: assimp's readers go on after Update answers false, so the relay
/// throws instead, which the reader's frame catches and turns into a failed parse.
class ProgressRelay : public Assimp::ProgressHandler {
public:
  explicit ProgressRelay(const OxSgImportOptions& options)
      : options_(options) {}

  bool Update(float percentage) override {
    if (options_.cancel && options_.cancel()) {
      throw Cancelled();
    }
    if (options_.progress && percentage >= 0 && percentage <= 1) {
      const double share = kParseShare * percentage;
      if (share > last_) {
        last_ = share;
        options_.progress(share);
      }
    }
    return true;
  }

  static constexpr double kParseShare = 0.95;

  /// Thrown through the reader when the caller asked to stop.
  struct Cancelled : std::runtime_error {
    Cancelled()
        : std::runtime_error("load cancelled") {}
  };

private:
  const OxSgImportOptions& options_;
  double last_ = 0.0;
};

} // namespace

bool oxsg_z_up_by_convention(const std::string& path) {
  static const char* const z_up[] = {"3ds", "blend", "dxf", "ifc", "ifczip"};
  const std::string name = std::filesystem::path(path).filename().string();
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) {
    return false;
  }
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return std::find(std::begin(z_up), std::end(z_up), extension) != std::end(z_up);
}

OxSgImportScene::OxSgImportScene()
    : root_(nullptr)
    , file_node_count_(0) {}

OxSgImportScene::~OxSgImportScene() {
  // The nodes first: their geometry cores give back their references to the meshes, then the
  // scene gives back its own, and the last one destroys each mesh.
  nodes_.clear();
  for (OxSgMeshObject* mesh : meshes_) {
    oxsg_release(mesh);
  }
}

const char* OxSgImportScene::get_name(const OxSgNode* node) const {
  const std::size_t index = get_index(node);
  return index < names_.size() ? names_[index].c_str() : "";
}

OxSgNode* OxSgImportScene::find_node(const std::string& name) {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    // Mesh nodes carry their mesh's name and a geometry core; file nodes never do.
    if (names_[i] == name &&
        dynamic_cast<const OxSgGeometryCore*>(nodes_[i]->get_core()) == nullptr) {
      return nodes_[i].get();
    }
  }
  return nullptr;
}

std::size_t OxSgImportScene::get_index(const OxSgNode* node) const {
  const auto found = index_.find(node);
  return found != index_.end() ? found->second : nodes_.size();
}

void OxSgImportScene::store_materials(OxSgGraph& graph) const {
  if (materials_.empty()) {
    return;
  }
  const unsigned int count = static_cast<unsigned int>(materials_.size());
  const unsigned int first = first_material_slot_; // checked when it was set
  const unsigned int last = first + (count - 1);
  if (graph.get_number_of_materials() <= last) {
    graph.reserve_materials(last);
  }
  for (unsigned int i = 0; i < count; ++i) {
    OxGcRGBAMaterial copy = materials_[i];
    graph.set_material(first + i, &copy);
  }
}

void OxSgImportScene::store_materials(OxSgGraph& graph, unsigned int first) {
  const std::size_t count = materials_.size();
  if (count > 0 && first > 4294967295u - (count - 1)) {
    throw std::out_of_range("store_materials: " + std::to_string(count) + " materials from slot " +
                            std::to_string(first) + " pass the last slot, 4294967295");
  }
  // A mesh whose number names no material of the file (none, or one beyond them) keeps it: it
  // reads the default material wherever it is.
  for (OxSgMeshObject* mesh : meshes_) {
    const unsigned int in_file = mesh->material_ - first_material_slot_;
    if (mesh->material_ >= first_material_slot_ && in_file < count) {
      mesh->material_ = first + in_file;
    }
  }
  first_material_slot_ = first;
  store_materials(graph);
}

std::unique_ptr<OxSgImportScene> OxSgImportScene::load(const std::string& path,
                                                       const OxSgImportOptions& options) {
  namespace fs = std::filesystem;
  const std::string label = path.empty() ? std::string("(empty path)") : path;
  std::error_code ec;
  const fs::file_status status = path.empty() ? fs::file_status() : fs::status(path, ec);
  if (!path.empty() && ec && ec != std::errc::no_such_file_or_directory) {
    throw failure(label, "cannot be read: " + ec.message());
  }
  if (path.empty() || !fs::exists(status)) {
    throw failure(label, "no such file");
  }
  if (fs::is_directory(status)) {
    throw failure(label, "is a directory, not a model file");
  }
  if (!fs::is_regular_file(status)) {
    throw failure(label, "not a regular file");
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    throw failure(label, "cannot be read: " + ec.message());
  }
  if (size == 0) {
    throw failure(label, "empty file");
  }

  // assimp's readers, its post-processing and the destructor of its scene recurse once or more
  // per level of the file's hierarchy: the whole parse, the mapping and the release of assimp's
  // scene happen on the large stack.
  std::unique_ptr<OxSgImportScene> scene;
  auto work = [&] {
    Assimp::Importer importer;
    auto* reads = new ReadRecorder(); // owned by the importer
    importer.SetIOHandler(reads);
    if (options.progress || options.cancel) {
      importer.SetProgressHandler(new ProgressRelay(options));
    }
    const aiScene* parsed = nullptr;
    try {
      parsed = OxSgImportBuilder::parse(importer, path);
    } catch (const ProgressRelay::Cancelled&) {
      parsed = nullptr; // a step outside the readers' own handlers was stopped
    }
    if (options.cancel && options.cancel()) {
      throw failure(label, "load cancelled");
    }
    if (parsed == nullptr) {
      const std::string reason = importer.GetErrorString();
      // assimp catches a failed allocation of its reader and hands back the exception's text.
      if (reason.find("bad_alloc") != std::string::npos) {
        throw failure(label, "cannot be read: not enough memory for what the file asks");
      }
      throw failure(label, "cannot be read: " + reason);
    }
    const std::string folder = fs::path(path).parent_path().string();
    auto build = [&] {
      scene = OxSgImportBuilder::build(*parsed, label, folder);
      scene->read_files_ = reads->files();
      if (!scene->animations_.empty() || !scene->cameras_.empty()) {
        oxsg_import::apply_gltf_details(path, scene->animations_, scene->cameras_,
                                        scene->warnings_);
      }
    };
    if (options.around_build) {
      options.around_build(build);
    } else {
      build();
    }
  };
  // From this size on a parse takes milliseconds, against the fraction of one that a new
  // thread costs, and the thread it ran on ends to give its memory back.
  constexpr std::uintmax_t kLargeFileBytes = std::uintmax_t(1) << 20;
  if (!oxsg_run_on_parse_thread(kParseStackBytes, work, size >= kLargeFileBytes)) {
    throw failure(label, "cannot start the parser's thread");
  }
  if (options.progress) {
    options.progress(1.0);
  }
  return scene;
}

std::vector<std::string> OxSgImportScene::readable_extensions() {
  Assimp::Importer importer;
  aiString list; // "*.3ds;*.obj;..."
  importer.GetExtensionList(list);
  std::vector<std::string> out;
  const std::string text = list.C_Str();
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(';', start);
    end = end == std::string::npos ? text.size() : end;
    std::string item = text.substr(start, end - start);
    if (item.compare(0, 2, "*.") == 0) {
      item.erase(0, 2);
    }
    std::transform(item.begin(), item.end(), item.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!item.empty()) {
      out.push_back(item);
    }
    start = end + 1;
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}
