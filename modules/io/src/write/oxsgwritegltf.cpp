// The writer's glTF 2.0 files: the node array held flat and written as text by the writer itself
// (the part that grows with the tree), tinygltf's model and serialisation for the rest (meshes,
// accessors, materials, images, animations, skins and cameras), and the binary container.
#include "oxsgwritegltf.h"

#include "oxsgwritegltfmaterials.h"
#include "oxsgwritegltfmeshes.h"
#include "oxsgwritegltfmotion.h"
#include "oxsgwritegltfnodes.h"

#include "oxsgwritecontent.h"
#include "oxsgwritefiles.h"
#include "oxsgwriteimages.h"

#include "oxsgmeshobject_i.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

OxSgWriteError failure(const std::string& label, const std::string& what) {
  return OxSgWriteError(label + ": " + what);
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

/// The accessors of one mesh source's vertices and primitive, written once and shared by every
/// glTF mesh that uses the source.
struct SourcePrimitive {
  tinygltf::Primitive primitive; // without its material
  bool written = false;          // false: a source without anything to draw
  /// The mesh object whose skin the primitive's joints and weights follow; null for none.
  const OxSgMeshObject* skinned = nullptr;
};

/// Appends a little-endian 32-bit word.
void put_word(std::string& out, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) {
    out += static_cast<char>((word >> shift) & 0xffu);
  }
}

/// Collects the file's nodes, meshes and materials from the collected tree and writes the file.
class GltfBuilder {
public:
  GltfBuilder(const OxSgWriteTree& tree, const OxSgWriteOptions& options, bool binary,
              const std::string& path, OxSgStagedFiles& files, const std::string& label,
              std::vector<std::string>& not_kept)
      : tree_(tree)
      , options_(options)
      , binary_(binary)
      , path_(path)
      , files_(files)
      , label_(label)
      , not_kept_(not_kept)
      , materials_(model_, options, binary, path, label, not_kept) {
    sources_.resize(tree.sources.size());
  }

  void run() {
    model_.asset.version = "2.0";
    model_.asset.generator = "VORNoxsg";
    model_.buffers.emplace_back();
    if (options_.source != nullptr) {
      // The source scene's clips, skins and cameras, for the nodes written.
      for (const OxSgWriteTree::Node& n : tree_.nodes) {
        written_.insert(n.node);
      }
      motion_ =
          std::make_unique<OxSgGltfMotion>(model_, nodes_, *options_.source, written_, not_kept_);
    }
    OxSgUniqueNames names(tree_.nodes);
    build_nodes(names);
    if (motion_ != nullptr) {
      motion_->finish(node_index_, skinned_);
    }
    // After the tree's own names, which keep theirs, and once animation has said which nodes stay
    // whole.
    nodes_.name_split_children([&names](const std::string& name) { return names.take(name); });
    if (const std::size_t sheared = nodes_.sheared(); sheared > 0) {
      // glTF's node matrices come apart into translation, rotation and scale; a shear takes two.
      not_kept_.push_back(sheared == 1 ? "1 node with a sheared matrix written as two nodes"
                                       : std::to_string(sheared) +
                                             " nodes with a sheared matrix written as two nodes "
                                             "each");
    }
    tinygltf::Scene scene;
    scene.nodes.push_back(0);
    model_.scenes.push_back(std::move(scene));
    model_.defaultScene = 0;
    if (options_.progress) {
      options_.progress(0.8);
    }
    if (materials_.uses_specular()) {
      model_.extensionsUsed.push_back("KHR_materials_pbrSpecularGlossiness");
    }
    write();
  }

private:
  /// The nodes in pre-order, each parent before its children, from an explicit stack.
  void build_nodes(OxSgUniqueNames& names) {
    if (tree_.root == OxSgWriteTree::kNone) {
      nodes_.add("node", nullptr, -1, 0);
      return;
    }
    nodes_.reserve(tree_.nodes.size());
    struct Pending {
      std::uint32_t index; // the tree node
      int parent;          // its glTF parent, -1 for the root
      std::uint32_t k;     // its place among the parent's children
    };
    std::vector<Pending> pending{{tree_.root, -1, 0}};
    while (!pending.empty()) {
      const Pending p = pending.back();
      pending.pop_back();
      const OxSgWriteTree::Node& o = tree_.nodes[p.index];
      const int mesh = mesh_of(o);
      const int at = nodes_.add(names.take(o.name), &o.matrix, mesh, o.child_count);
      if (motion_ != nullptr) {
        node_index_[o.node] = at;
        const auto skin = mesh_skin_.find(mesh);
        if (skin != mesh_skin_.end()) {
          skinned_.emplace_back(at, skin->second);
        }
      }
      if (p.parent >= 0) {
        nodes_.set_child(p.parent, p.k, at);
      }
      // Last child first on the stack, so that the children come in their order.
      for (std::uint32_t k = o.child_count; k-- > 0;) {
        pending.push_back({tree_.child_links[o.first_child + k], at, k});
      }
    }
  }

  /// The glTF mesh of a file node's meshes, or -1; nodes with the same meshes share one.
  int mesh_of(const OxSgWriteTree::Node& o) {
    if (o.mesh_count == 1) {
      // The usual case, looked up before a key is made.
      const std::uint32_t source = tree_.mesh_links[o.first_mesh];
      const auto known = single_.find(source);
      if (known != single_.end()) {
        return known->second;
      }
    }
    std::vector<std::uint32_t> key;
    for (std::uint32_t k = 0; k < o.mesh_count; ++k) {
      const std::uint32_t source = tree_.mesh_links[o.first_mesh + k];
      if (primitive_of(source) != nullptr) {
        key.push_back(source);
      }
    }
    if (key.empty()) {
      return -1;
    }
    if (key.size() == 1) {
      const auto known = single_.find(key[0]);
      if (known != single_.end()) {
        return known->second;
      }
    } else {
      const auto known = groups_.find(key);
      if (known != groups_.end()) {
        return known->second;
      }
    }
    tinygltf::Mesh mesh;
    std::vector<std::string> parts;
    const OxSgMeshObject* skinned = nullptr;
    for (const std::uint32_t source : key) {
      tinygltf::Primitive primitive = sources_[source].primitive;
      primitive.material = materials_.material_of(tree_.sources[source]);
      const OxSgMeshObject* skin = sources_[source].skinned;
      if (skin != nullptr && skinned != nullptr && skin != skinned) {
        // A glTF node has one skin: the mesh's first part keeps it, the others are drawn at rest.
        primitive.attributes.erase("JOINTS_0");
        primitive.attributes.erase("WEIGHTS_0");
        not_kept_.push_back("mesh " + quoted(skin->name_.c_str()) +
                            ": its skin (a node of the file draws it beside another skinned mesh)");
      } else if (skin != nullptr) {
        skinned = skin;
      }
      mesh.primitives.push_back(std::move(primitive));
      parts.push_back(mesh_name(source));
    }
    mesh.name = oxsg_utf8(group_name(parts));
    const int index = static_cast<int>(model_.meshes.size());
    model_.meshes.push_back(std::move(mesh));
    if (skinned != nullptr) {
      mesh_skin_.emplace(index, skinned);
    }
    if (key.size() == 1) {
      single_.emplace(key[0], index);
    } else {
      groups_.emplace(std::move(key), index);
    }
    return index;
  }

  std::string mesh_name(std::uint32_t source) const {
    const OxSgWriteTree::MeshSource& s = tree_.sources[source];
    return s.mesh != nullptr ? std::string(s.mesh->name_.c_str()) : std::string("box");
  }

  /// A mesh of several parts takes the name of its first; readers give the parts of a mesh
  /// named "x" the names "x-0", "x-1", ..., so such parts give their mesh back its name.
  static std::string group_name(const std::vector<std::string>& parts) {
    const std::string& first = parts[0];
    const std::size_t dash = first.rfind('-');
    if (parts.size() == 1 || dash == std::string::npos ||
        first.compare(dash, std::string::npos, "-0") != 0) {
      return first;
    }
    std::string base = first.substr(0, dash);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (parts[i] != base + "-" + std::to_string(i)) {
        return first;
      }
    }
    return base;
  }

  /// The source's primitive, its accessors written the first time; null for nothing to draw.
  const tinygltf::Primitive* primitive_of(std::uint32_t source) {
    SourcePrimitive& p = sources_[source];
    if (!p.written) {
      const OxSgWriteTree::MeshSource& s = tree_.sources[source];
      p.written = true;
      if (s.mesh != nullptr) {
        oxsg_gltf_fill_mesh(model_, p.primitive, *s.mesh, not_kept_);
        if (motion_ != nullptr && !p.primitive.attributes.empty() &&
            motion_->add_skin_attributes(p.primitive, *s.mesh)) {
          p.skinned = s.mesh;
        }
      } else {
        oxsg_gltf_fill_box(model_, p.primitive, s.box);
      }
    }
    return p.primitive.attributes.empty() ? nullptr : &p.primitive;
  }

  /// Writes the file's JSON to `out`: the buffer's entry (`uri` for a JSON file's .bin, "" in
  /// a binary file) and the nodes written here, then the members of tinygltf's serialisation of
  /// the rest. The text goes out in pieces, never held whole.
  void write_json(std::ofstream& out, std::size_t buffer_size, const std::string& uri) {
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(nullptr, nullptr); // images are bytes or names already
    std::ostringstream rest;
    writer.WriteGltfSceneToStream(&model_, rest, !binary_, false);
    const std::string members = rest.str();
    const std::size_t brace = members.find('{');
    if (brace == std::string::npos) {
      throw failure(label_, "the glTF serialiser wrote no object");
    }
    const char* const next = binary_ ? "," : ",\n  ";
    std::string text = binary_ ? "{" : "{\n  ";
    if (buffer_size > 0) {
      // In a JSON file, spelt as tinygltf spells its own members.
      text += binary_ ? "\"buffers\":[{\"byteLength\":"
                      : "\"buffers\": [\n    {\n      \"byteLength\": ";
      text += std::to_string(buffer_size);
      if (!uri.empty()) {
        text += binary_ ? ",\"uri\":" : ",\n      \"uri\": ";
        oxsg_append_json_string(text, uri);
      }
      text += binary_ ? "}]" : "\n    }\n  ]";
      text += next;
    }
    const auto spill = [&out, &text] {
      if (text.size() >= kSpill) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        text.clear();
      }
    };
    if (!nodes_.write_json(text, !binary_, spill)) {
      throw failure(label_, "a node's matrix is not finite: JSON holds no such number");
    }
    text += next;
    // tinygltf's object always holds the asset, so a member follows the comma.
    const std::size_t first = members.find_first_not_of(" \n", brace + 1);
    text.append(members, first, std::string::npos);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  void write() {
    // The buffer goes to the binary chunk or its own file: tinygltf serialises the model
    // without it, and the entry is written with the nodes.
    std::vector<unsigned char> data;
    data.swap(model_.buffers[0].data);
    model_.buffers.clear();
    const std::string temporary = files_.stage(path_);
    if (temporary.empty()) {
      throw failure(label_, files_.error());
    }
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (binary_) {
      write_binary(out, data);
    } else {
      std::string uri;
      if (!data.empty()) {
        uri = oxsg_companion_stem(path_) + ".bin";
        const std::string bin_file = (std::filesystem::path(path_).parent_path() / uri).string();
        const std::string staged = files_.stage(bin_file);
        std::ofstream bin;
        if (!staged.empty()) {
          bin.open(staged, std::ios::binary | std::ios::trunc);
          bin.write(reinterpret_cast<const char*>(data.data()),
                    static_cast<std::streamsize>(data.size()));
          bin.close();
        }
        if (staged.empty() || bin.fail()) {
          throw failure(label_, "cannot write " + bin_file + ": " +
                                    (files_.error().empty() ? "write error" : files_.error()));
        }
      }
      write_json(out, data.size(), uri);
    }
    out.close();
    if (out.fail()) {
      throw failure(label_, "cannot be written: write error");
    }
    if (!binary_) {
      materials_.write_images(files_);
    }
  }

  /// glTF binary: a header, the JSON chunk padded with spaces, the binary chunk (where there is
  /// data) padded with zeros. The lengths go into the header once the JSON is out.
  void write_binary(std::ofstream& out, const std::vector<unsigned char>& data) {
    const std::string room(20, '\0'); // the header and the JSON chunk's head
    out.write(room.data(), static_cast<std::streamsize>(room.size()));
    write_json(out, data.size(), "");
    const std::streamoff end = out.tellp();
    if (end < 20) {
      throw failure(label_, "cannot be written: write error");
    }
    const auto json = static_cast<std::size_t>(end) - 20;
    const std::size_t json_padded = (json + 3) / 4 * 4;
    out.write("   ", static_cast<std::streamsize>(json_padded - json));
    const std::size_t padded = (data.size() + 3) / 4 * 4;
    const std::size_t total = 12 + 8 + json_padded + (data.empty() ? 0 : 8 + padded);
    if (total > 0xffffffffu) {
      throw failure(label_, "cannot be written: glTF binary files hold at most 4 GiB");
    }
    if (!data.empty()) {
      std::string chunk;
      put_word(chunk, static_cast<std::uint32_t>(padded));
      put_word(chunk, 0x004e4942u); // "BIN\0"
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      out.write(reinterpret_cast<const char*>(data.data()),
                static_cast<std::streamsize>(data.size()));
      const char zeros[3] = {0, 0, 0};
      out.write(zeros, static_cast<std::streamsize>(padded - data.size()));
    }
    std::string head;
    put_word(head, 0x46546c67u); // "glTF"
    put_word(head, 2);
    put_word(head, static_cast<std::uint32_t>(total));
    put_word(head, static_cast<std::uint32_t>(json_padded));
    put_word(head, 0x4e4f534au); // "JSON"
    out.seekp(0);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
  }

  /// How much text the JSON writer holds before it writes it out.
  static constexpr std::size_t kSpill = std::size_t(1) << 20;

  const OxSgWriteTree& tree_;
  const OxSgWriteOptions& options_;
  const bool binary_;
  const std::string& path_;
  OxSgStagedFiles& files_;
  const std::string& label_;
  std::vector<std::string>& not_kept_;

  tinygltf::Model model_; // everything but the nodes
  OxSgGltfNodes nodes_;
  OxSgGltfMaterials materials_;
  std::vector<SourcePrimitive> sources_;
  std::unordered_map<std::uint32_t, int> single_; // a mesh of one source, by the source
  std::map<std::vector<std::uint32_t>, int> groups_;
  // The source scene's movement, where the options name a source.
  std::unique_ptr<OxSgGltfMotion> motion_;
  std::unordered_set<const OxSgNode*> written_;                // the written tree's nodes
  std::unordered_map<const OxSgNode*, int> node_index_;        // each written node's glTF node
  std::unordered_map<int, const OxSgMeshObject*> mesh_skin_;   // glTF meshes with a skin
  std::vector<std::pair<int, const OxSgMeshObject*>> skinned_; // nodes that draw them
};

} // namespace

void oxsg_write_gltf(const OxSgWriteTree& tree, const OxSgWriteOptions& options, bool binary,
                     const std::string& path, OxSgStagedFiles& files, const std::string& label,
                     std::vector<std::string>& not_kept) {
  GltfBuilder(tree, options, binary, path, files, label, not_kept).run();
}
