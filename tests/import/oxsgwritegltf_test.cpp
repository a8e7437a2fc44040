// glTF files of the scene writer, read with tinygltf for their structure and with the import for
// what comes back: shared meshes and accessors, textures embedded or copied beside, the maps of
// physically based surfaces, texture coordinates, colors, lines and points, what the file cannot
// hold, a deep chain, and names and numbers that the JSON text must spell with care.
#include "oxsgscenewriter_i.h"

#include "oxsgimportbuilder.h"
#include "oxsgimportscene_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgskin_i.h"
#include "read_back.h"
#include "scene_maker.h"

#include "oxsggraph_i.h"

#include "node_tree.h"
#include "scratch_dir.h"
#include "test_images.h"

#include <tiny_gltf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

/// A quad of two triangles with texture coordinates and colors, its material in slot 0 and the
/// texture `source` (may be null).
OxSgMeshObject* quad(const char* name, std::shared_ptr<const OxSgTextureSource> source,
                     const std::string& reference = "") {
  auto* mesh = new OxSgMeshObject();
  mesh->name_ = OxString(name);
  mesh->positions_ = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  mesh->indices_ = {0, 1, 2, 0, 2, 3};
  mesh->texcoords_ = {0, 0, 1, 0, 1, 1, 0.25f, 0.75f};
  mesh->colors_ = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0.5f, 1, 1, 1, 1};
  mesh->material_ = 0;
  mesh->bbox_ = Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 0));
  auto surface = std::make_shared<OxSgSurface>();
  surface->texture_reference_ = reference.empty() && source != nullptr ? "t.png" : reference;
  surface->texture_ = std::move(source);
  mesh->surface_ = std::move(surface);
  return mesh;
}

std::shared_ptr<const OxSgTextureSource> on_disk(const std::string& path) {
  auto source = std::make_shared<OxSgTextureSource>();
  source->path_ = path;
  return source;
}

tinygltf::Model read_model(const std::string& path) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string error;
  std::string warning;
  const bool binary = path.size() > 4 && path.compare(path.size() - 4, 4, ".glb") == 0;
  const bool ok = binary ? loader.LoadBinaryFromFile(&model, &error, &warning, path)
                         : loader.LoadASCIIFromFile(&model, &error, &warning, path);
  EXPECT_TRUE(ok) << error;
  return model;
}

/// A quarter turn about z, then a move along y.
aiMatrix4x4 turned() {
  aiMatrix4x4 m(0, -1, 0, 0, 1, 0, 0, 4, 0, 0, 1, 0, 0, 0, 0, 1);
  return m;
}

const OxSgMeshObject* first_mesh(const OxSgImportScene& scene) {
  return scene.get_meshes().empty() ? nullptr : scene.get_meshes()[0];
}

class GltfFiles : public oxtest::ScratchTest {};

// The meshes of a node are the parts of one glTF mesh, which nodes with the same meshes share;
// each mesh object's vertices are written once, whatever meshes use them, and parts "x-0",
// "x-1" of one mesh give it the name "x" back.
TEST_F(GltfFiles, ANodesMeshesAreOneMeshAndEachSourceIsWrittenOnce) {
  using oxtest::make_node;
  const auto file = oxtest::make_scene(
      oxtest::with_children(make_node("root"),
                            {make_node("first", oxtest::translation(0, 1, 0), {0, 1}),
                             make_node("second", oxtest::translation(0, 2, 0), {0, 1}),
                             make_node("alone", oxtest::translation(0, 3, 0), {0}),
                             make_node("twice", turned(), {1, 1})}),
      {oxtest::make_mesh("x-0", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}),
       oxtest::make_mesh("x-1", {2, 0, 0, 3, 0, 0, 2, 1, 0}, {0, 1, 2})});
  const std::unique_ptr<OxSgImportScene> source = OxSgImportBuilder::build(*file, "memory");
  OxSgWriteOptions options;
  options.source = source.get();
  const std::string path = scratch_.file("shared.glb");
  EXPECT_TRUE(OxSgSceneWriter::write(source->get_root(), path, options).empty());

  const tinygltf::Model model = read_model(path);
  const auto node = [&model](const char* name) -> const tinygltf::Node& {
    const auto found = std::find_if(model.nodes.begin(), model.nodes.end(),
                                    [name](const tinygltf::Node& n) { return n.name == name; });
    EXPECT_NE(model.nodes.end(), found) << name;
    return *found;
  };
  ASSERT_EQ(3u, model.meshes.size());
  EXPECT_EQ(node("first").mesh, node("second").mesh);
  const tinygltf::Mesh& pair = model.meshes[std::size_t(node("first").mesh)];
  EXPECT_EQ("x", pair.name);
  const tinygltf::Mesh& alone = model.meshes[std::size_t(node("alone").mesh)];
  EXPECT_EQ("x-0", alone.name);
  const tinygltf::Mesh& twice = model.meshes[std::size_t(node("twice").mesh)];
  ASSERT_EQ(2u, twice.primitives.size());
  EXPECT_EQ(pair.primitives[0].attributes, alone.primitives[0].attributes);
  EXPECT_EQ(pair.primitives[1].attributes, twice.primitives[0].attributes);
  EXPECT_EQ(twice.primitives[0].indices, twice.primitives[1].indices);
  EXPECT_EQ(4u, model.accessors.size()); // two sources: positions and indices each
  // A move alone as a translation, any other matrix whole, column by column; none for the
  // identity.
  EXPECT_EQ(std::vector<double>({0, 2, 0}), node("second").translation);
  EXPECT_TRUE(node("second").matrix.empty());
  EXPECT_EQ(std::vector<double>({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1}),
            node("twice").matrix);
  EXPECT_TRUE(node("root").matrix.empty());
  EXPECT_TRUE(node("root").translation.empty());

  const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load(path);
  EXPECT_EQ(source->node_count(), back->node_count());
}

// Each texture source as the files hold it: PNG bytes as they are, other images converted to
// PNG; embedded in glTF binary, copied beside a glTF file under a name of the output's. What
// comes back is the texture, its coordinates and the vertex colors.
TEST_F(GltfFiles, TexturesAreEmbeddedInGlbAndCopiedBesideGltf) {
  const std::string png_file = write("wood.png", oxtest::png_2x2());
  const std::string bmp_file = write("stone.bmp", oxtest::bmp_2x2());
  const std::string pnm_file = write("leaf.ppm", oxtest::pnm_2x2());
  auto raw = std::make_shared<OxSgTextureSource>();
  raw->embedded_index_ = 0;
  raw->width_ = 2;
  raw->height_ = 2;
  raw->data_ = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const struct {
    const char* name;
    std::shared_ptr<const OxSgTextureSource> source;
    const char* copy; // the name of the image beside a glTF file
    bool same_bytes;  // the source's own bytes
  } cases[] = {
      {"png", on_disk(png_file), "out_wood.png", true},
      {"bmp", on_disk(bmp_file), "out_stone.png", false},
      {"pnm", on_disk(pnm_file), "out_leaf.png", false},
      {"raw", raw, "out_image0.png", false},
  };
  for (const auto& c : cases) {
    for (const char* extension : {".glb", ".gltf"}) {
      SCOPED_TRACE(std::string(c.name) + extension);
      oxtest::NodeTree tree;
      OxSgNode* root = tree.group();
      OxSgMeshObject* mesh = quad("quad", c.source);
      tree.geometry(root, mesh);
      const std::string path = scratch_.file(std::string("out") + extension);
      EXPECT_TRUE(OxSgSceneWriter::write(root, path).empty());

      const tinygltf::Model model = read_model(path);
      ASSERT_EQ(1u, model.images.size());
      const tinygltf::Image& image = model.images[0];
      EXPECT_EQ(2, image.width);
      EXPECT_EQ(2, image.height);
      ASSERT_EQ(16u, image.image.size());
      const std::vector<unsigned char> pixels = {255, 0, 0,   255, 0,   255, 0,   255,
                                                 0,   0, 255, 255, 255, 255, 255, 255};
      EXPECT_EQ(pixels, image.image);
      std::string bytes;
      if (std::strcmp(extension, ".glb") == 0) {
        EXPECT_EQ("image/png", image.mimeType);
        EXPECT_TRUE(image.uri.empty());
        const tinygltf::BufferView& view = model.bufferViews[std::size_t(image.bufferView)];
        bytes.assign(reinterpret_cast<const char*>(model.buffers[0].data.data() + view.byteOffset),
                     view.byteLength);
      } else {
        EXPECT_EQ(c.copy, image.uri);
        bytes = oxtest::read_bytes(scratch_.file(c.copy));
      }
      EXPECT_EQ(0u, bytes.rfind("\x89PNG", 0));
      EXPECT_EQ(c.same_bytes, bytes == oxtest::png_2x2());

      const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load(path);
      const OxSgMeshObject* read = first_mesh(*back);
      ASSERT_NE(nullptr, read);
      ASSERT_NE(nullptr, read->surface_);
      EXPECT_NE(nullptr, read->surface_->texture_);
      EXPECT_TRUE(back->get_warnings().empty());
      ASSERT_EQ(mesh->texcoords_.size(), read->texcoords_.size());
      for (std::size_t i = 0; i < mesh->texcoords_.size(); ++i) {
        EXPECT_NEAR(mesh->texcoords_[i], read->texcoords_[i], 1e-6) << i;
      }
      EXPECT_EQ(mesh->colors_, read->colors_);
    }
  }
}

// A physically based surface keeps its metalness, roughness and maps, in either form of the file:
// the normal map with its scale, the occlusion map with its strength, the metallic-roughness and
// the emissive map, each the image it was. A map of a second texture-coordinate set is listed.
TEST_F(GltfFiles, MapsOfPhysicallyBasedSurfacesAreKept) {
  const std::string png = write("map.png", oxtest::png_2x2());
  for (const char* extension : {".glb", ".gltf"}) {
    SCOPED_TRACE(extension);
    oxtest::NodeTree tree;
    OxSgNode* root = tree.group();
    OxSgMeshObject* mesh = quad("quad", nullptr);
    auto surface = std::make_shared<OxSgSurface>(*mesh->surface_);
    surface->physically_based_ = true;
    surface->metallic_ = 0.75;
    surface->roughness_ = 0.25;
    const auto image = on_disk(png); // one image, as the import gives it to all its maps
    const auto map = [&image](unsigned int set) {
      OxSgSurfaceMap m;
      m.reference_ = "map.png";
      m.texture_ = image;
      m.texcoord_set_ = set;
      return m;
    };
    surface->normal_map_ = map(0);
    surface->normal_scale_ = 0.5;
    surface->occlusion_map_ = map(0);
    surface->occlusion_strength_ = 0.125;
    surface->metallic_roughness_map_ = map(0);
    surface->emissive_map_ = map(1);
    mesh->surface_ = surface;
    tree.geometry(root, mesh);
    const std::string path = scratch_.file(std::string("maps") + extension);
    const std::vector<std::string> not_kept = OxSgSceneWriter::write(root, path);
    ASSERT_EQ(1u, not_kept.size());
    EXPECT_NE(std::string::npos, not_kept[0].find("emissive map \"map.png\" not written: it reads "
                                                  "texture coordinate set 1"))
        << not_kept[0];

    const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load(path);
    const OxSgMeshObject* read = first_mesh(*back);
    ASSERT_NE(nullptr, read);
    const OxSgSurface& got = *read->surface_;
    EXPECT_TRUE(got.physically_based_);
    EXPECT_NEAR(0.75, got.metallic_, 1e-6);
    EXPECT_NEAR(0.25, got.roughness_, 1e-6);
    EXPECT_NEAR(0.5, got.normal_scale_, 1e-6);
    EXPECT_NEAR(0.125, got.occlusion_strength_, 1e-6);
    const OxSgSurfaceMap* kept[] = {&got.normal_map_, &got.occlusion_map_,
                                    &got.metallic_roughness_map_};
    for (const OxSgSurfaceMap* m : kept) {
      ASSERT_TRUE(m->present());
      EXPECT_EQ(kept[0]->texture_, m->texture_); // one image, written once
    }
    EXPECT_FALSE(got.emissive_map_.present());
    EXPECT_EQ(1u, back->get_textures().size());
    EXPECT_TRUE(back->get_warnings().empty());
  }
}

// What the file cannot hold is listed, and the rest is written: a texture the load did not
// find, one that cannot be decoded, one on a mesh without texture coordinates, the second kind
// of primitive of a mesh of two, and a skin.
TEST_F(GltfFiles, WhatTheFileCannotHoldIsListed) {
  const std::string garbage = write("broken.png", "not an image");
  oxtest::NodeTree tree;
  OxSgNode* root = tree.group();
  tree.geometry(root, quad("lost", nullptr, "missing.png"));
  tree.geometry(root, quad("broken", on_disk(garbage)));
  OxSgMeshObject* bare = quad("bare", on_disk(write("wood.png", oxtest::png_2x2())));
  bare->texcoords_.clear();
  bare->material_ = 1;
  tree.geometry(root, bare);
  OxSgMeshObject* mixed = quad("mixed", nullptr);
  mixed->line_indices_ = {0, 1, 1, 2};
  mixed->material_ = 2;
  mixed->skin_ = std::make_shared<OxSgSkin>();
  tree.geometry(root, mixed);

  const std::string path = scratch_.file("partial.glb");
  std::vector<std::string> not_kept = OxSgSceneWriter::write(root, path);
  std::sort(not_kept.begin(), not_kept.end());
  ASSERT_EQ(5u, not_kept.size()) << testing::PrintToString(not_kept);
  const char* expected[] = {
      "material \"default_material\": texture \"missing.png\" not written: the load did not find "
      "it",
      "mesh \"bare\": texture of material \"default_material\" not written: the mesh has no "
      "texture coordinates",
      "mesh \"mixed\": 2 line segments not written",
      "texture \"",
      "the skins of 1 mesh not written",
  };
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(0u, not_kept[i].rfind(expected[i], 0)) << not_kept[i];
  }
  EXPECT_NE(std::string::npos, not_kept[3].find("broken.png\" not written: it cannot be decoded"))
      << not_kept[3];
  const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load(path);
  EXPECT_EQ(4u, back->get_meshes().size());
  EXPECT_TRUE(back->get_textures().empty());
}

// Line segments and points keep their kind and their indices; a mesh of vertices alone is
// written as the points of all of them.
TEST_F(GltfFiles, LinesAndPointsKeepTheirKind) {
  oxtest::NodeTree tree;
  OxSgNode* root = tree.group();
  auto* lines = new OxSgMeshObject();
  lines->name_ = OxString("wire");
  lines->positions_ = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  lines->line_indices_ = {0, 1, 1, 2, 2, 0};
  lines->material_ = 0;
  auto* points = new OxSgMeshObject();
  points->name_ = OxString("dots");
  points->positions_ = {0, 0, 1, 1, 0, 1, 1, 1, 1};
  points->point_indices_ = {2, 0};
  points->material_ = 0;
  auto* cloud = new OxSgMeshObject();
  cloud->name_ = OxString("cloud");
  cloud->positions_ = {0, 0, 2, 1, 0, 2};
  cloud->material_ = 0;
  tree.geometry(tree.transform(root, Ox3dTransform::translation(1, 0, 0)), lines);
  tree.geometry(tree.transform(root, Ox3dTransform::translation(2, 0, 0)), points);
  tree.geometry(tree.transform(root, Ox3dTransform::translation(3, 0, 0)), cloud);
  const std::string path = scratch_.file("kinds.gltf");
  EXPECT_TRUE(OxSgSceneWriter::write(root, path).empty());

  const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load(path);
  ASSERT_EQ(3u, back->get_meshes().size());
  for (const OxSgMeshObject* mesh : back->get_meshes()) {
    const std::string name = mesh->name_.c_str();
    SCOPED_TRACE(name);
    EXPECT_EQ(0u, mesh->triangle_count());
    if (name == "wire") {
      EXPECT_EQ(lines->line_indices_, mesh->line_indices_);
    } else if (name == "dots") {
      EXPECT_EQ(2u, mesh->point_count());
    } else {
      EXPECT_EQ(2u, mesh->point_count());
    }
  }
}

// The walk and the file's nodes need no stack of the chain's depth.
TEST_F(GltfFiles, AChainOfAHundredThousandNodesIsWritten) {
  constexpr std::size_t kDepth = 100000;
  oxtest::NodeTree tree;
  OxSgNode* top = tree.group();
  OxSgNode* node = top;
  // Linked downwards only: the nodes know no parent, so that linking does not walk up the chain.
  for (std::size_t i = 1; i < kDepth; ++i) {
    OxSgNode* below = tree.transform(nullptr, Ox3dTransform::translation(1, 0, 0));
    node->add_child(below);
    node = below;
  }
  OxSgNode* end = tree.geometry(nullptr, quad("end", nullptr));
  node->add_child(end);
  const std::string path = scratch_.file("chain.glb");
  OxSgSceneWriter::write(top, path);

  const tinygltf::Model model = read_model(path);
  ASSERT_EQ(kDepth, model.nodes.size());
  for (std::size_t i = 0; i + 1 < kDepth; ++i) {
    ASSERT_EQ(std::vector<int>{int(i + 1)}, model.nodes[i].children) << i;
  }
  EXPECT_EQ(0, model.nodes.back().mesh);
}

} // namespace

// Names and matrix entries that the JSON text must spell with care come back whole through the
// import: quotes, backslashes, control characters and non-ASCII text as they are, a byte that
// begins no well-formed UTF-8 sequence as the Latin-1 character of its value; every matrix entry
// as the float the file stores, negative zero, subnormals and the largest float included. The files
// stay for the glTF validator (import.gltf_text_valid).
TEST(GltfText, HardNamesAndNumbersComeBackWhole) {
  const struct {
    const char* name;
    const char* back; // as read back
  } names[] = {
      {"quote \" and \\ backslash", "quote \" and \\ backslash"},
      {"tab\tline\nfeed\rform\fbell\x07 end\x1f", "tab\tline\nfeed\rform\fbell\x07 end\x1f"},
      {"slash / and </script> and \x7f", "slash / and </script> and \x7f"},
      {"Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9d\x84\x9e",
       "Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9d\x84\x9e"},
      {"caf\xe9", "caf\xc3\xa9"},                             // Latin-1
      {"lone \x80 and \xff", "lone \xc2\x80 and \xc3\xbf"},   // continuation, never a lead
      {"cut \xe2\x82", "cut \xc3\xa2\xc2\x82"},               // a sequence cut short
      {"long \xc0\xaf", "long \xc3\x80\xc2\xaf"},             // overlong
      {"half \xed\xa0\x80", "half \xc3\xad\xc2\xa0\xc2\x80"}, // a surrogate
  };
  // Placements, as glTF wants them, of hard scales and hard translations.
  const double scales[] = {0.1, 1.0 / 3.0, 123456.789, 1e-7, 65504.0, -2.5, 16777217.0};
  const double moves[] = {-0.0,
                          double(std::numeric_limits<float>::min()),
                          double(std::numeric_limits<float>::denorm_min()),
                          3e-39, // subnormal
                          double(std::numeric_limits<float>::max()),
                          -double(std::numeric_limits<float>::max()),
                          16777217.0, // between two floats
                          -2.5e-12,
                          1e20}; // a whole number beyond 2^53
  oxtest::NodeTree tree;
  OxSgNode* top = tree.group();
  std::map<const OxSgNode*, std::string> named{{top, "top"}};
  std::vector<std::pair<OxSgNode*, Ox3dTransform>> placed;
  for (std::size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    double rows[3][4] = {};
    for (std::size_t r = 0; r < 3; ++r) {
      rows[r][r] = scales[(i + r) % (sizeof scales / sizeof scales[0])];
      rows[r][3] = moves[(i + r) % (sizeof moves / sizeof moves[0])];
    }
    rows[0][1] = -0.0;
    const Ox3dTransform matrix(rows);
    OxSgNode* node = tree.transform(top, matrix);
    tree.geometry(node, quad("q", nullptr));
    named[node] = names[i].name;
    placed.emplace_back(node, matrix);
  }
  OxSgWriteOptions options;
  options.name = [&named](const OxSgNode& node) {
    const auto found = named.find(&node);
    return found != named.end() ? found->second : std::string();
  };
  const std::string dir = VORNOXSG_GLTF_TEXT_FILES;
  std::filesystem::create_directories(dir);
  for (const char* file : {"hard_text.glb", "hard_text.gltf"}) {
    SCOPED_TRACE(file);
    const std::string path = dir + "/" + file;
    OxSgSceneWriter::write(top, path, options);
    const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load(path);
    for (std::size_t i = 0; i < placed.size(); ++i) {
      OxSgNode* node = back->find_node(names[i].back);
      ASSERT_NE(nullptr, node) << "no node named " << names[i].back;
      const auto* core = dynamic_cast<const OxSgTransformationCore*>(node->get_core());
      ASSERT_NE(nullptr, core);
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
          const double want = double(float(placed[i].second.get(r, c)));
          const double got = core->get_transformation().get(r, c);
          EXPECT_EQ(std::signbit(want), std::signbit(got)) << names[i].back << " " << r << c;
          EXPECT_EQ(want, got) << names[i].back << " row " << r << " column " << c;
        }
      }
    }
  }
}

/// The world matrix of each mesh below `top`, by the mesh's name.
std::map<std::string, Ox3dTransform> mesh_worlds(const OxSgNode* top) {
  std::map<std::string, Ox3dTransform> worlds;
  std::vector<std::pair<const OxSgNode*, Ox3dTransform>> pending{{top, Ox3dTransform()}};
  while (!pending.empty()) {
    auto [node, world] = pending.back();
    pending.pop_back();
    if (const auto* t = dynamic_cast<const OxSgTransformationCore*>(node->get_core())) {
      world = world * t->get_transformation();
    }
    if (const OxSgMeshObject* mesh = oxtest::mesh_of(node)) {
      worlds.emplace(mesh->name_.c_str(), world);
    }
    for (const OxSgNode* child : node->get_children()) {
      pending.emplace_back(child, world);
    }
  }
  return worlds;
}

// glTF node matrices must come apart into translation, rotation and scale: a matrix that shears
// is written as two nodes that each do, and the file is valid glTF (the files stay for the glTF
// validator, import.gltf_text_valid). So must a matrix with a column of no length (a scale of zero,
// which hides a part), alone or with a shear in the other columns. Read back, every mesh keeps its
// world matrix, a mirror included, and the list of what was not kept says how the nodes were
// written.
TEST(GltfShear, AShearedMatrixIsWrittenAsTwoNodes) {
  using Rows = double[3][4];
  const Rows shear = {{1, 0, 0, 0}, {0.5, 1, 0, 0}, {0, 0, 1, 0}};
  const Rows mirror = {{1, 0, 0, 0.1}, {0.5, 1, 0, 0}, {0, 0.3, -2, 0}}; // det < 0
  const Rows move = {{1, 0, 0, 4}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  // A turn of 0.6 about z, scaled by 2, 0 and 3: the second column has no length.
  const double c6 = std::cos(0.6);
  const double s6 = std::sin(0.6);
  const Rows zero_scale = {{2 * c6, 0, 0, 1}, {2 * s6, 0, 0, -2}, {0, 0, 3, 0.5}};
  const Rows zero_scales = {{0, 0, 0, 1}, {0, 0, c6, 0}, {0, 0, s6, 0}}; // two columns
  const Rows zeros = {{0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 3}};
  const Rows zero_shear = {{1, 0, 0.5, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}; // and a shear
  const struct {
    const char* file;
    const Rows* top;   // the sheared node, which has mesh "top" where `children`
    const Rows* child; // a child's matrix, null for none; a second child only moves
    std::size_t sheared;
    const char* moved = nullptr;         // a name for the child that only moves
    const char* split = "sheared shear"; // the name of the sheared node's added child
  } cases[] = {
      {"shear", &shear, nullptr, 1},
      {"mirror_shear", &mirror, nullptr, 1},
      {"shear_mesh_children", &shear, &mirror, 2},
      {"shear_below_shear", &mirror, &shear, 2},
      {"zero_scale", &zero_scale, nullptr, 0},
      {"zero_scales", &zero_scales, nullptr, 0},
      {"zero_scale_all", &zeros, nullptr, 0},
      {"zero_scale_shear", &zero_shear, nullptr, 1},
      {"zero_scale_below_shear", &shear, &zero_scale, 1},
      // The added child's name is taken by a node of the tree, which keeps it.
      {"shear_name_taken", &shear, &mirror, 2, "sheared shear", "sheared shear_1"},
  };
  for (const auto& c : cases) {
    oxtest::NodeTree tree;
    OxSgNode* top = tree.group();
    OxSgNode* sheared = tree.transform(top, Ox3dTransform(*c.top));
    std::map<const OxSgNode*, std::string> named{{top, "top"}, {sheared, "sheared"}};
    if (c.child != nullptr) {
      tree.geometry(sheared, quad("on the node", nullptr));
      OxSgNode* child = tree.transform(sheared, Ox3dTransform(*c.child));
      named[child] = "child";
      tree.geometry(child, quad("below a child", nullptr));
      OxSgNode* moved = tree.transform(sheared, Ox3dTransform(move));
      tree.geometry(moved, quad("moved", nullptr));
      if (c.moved != nullptr) {
        named[moved] = c.moved;
      }
    } else {
      tree.geometry(sheared, quad("q", nullptr));
    }
    OxSgWriteOptions options;
    options.name = [&named](const OxSgNode& node) {
      const auto found = named.find(&node);
      return found != named.end() ? found->second : std::string();
    };
    const std::map<std::string, Ox3dTransform> want = mesh_worlds(top);
    const std::string dir = VORNOXSG_GLTF_TEXT_FILES;
    std::filesystem::create_directories(dir);
    for (const char* ext : {".glb", ".gltf"}) {
      const std::string path = dir + "/" + c.file + ext;
      SCOPED_TRACE(path);
      const std::vector<std::string> not_kept = OxSgSceneWriter::write(top, path, options);
      const std::string said = c.sheared == 1
                                   ? "1 node with a sheared matrix written as two nodes"
                                   : std::to_string(c.sheared) +
                                         " nodes with a sheared matrix written as two nodes each";
      EXPECT_EQ(c.sheared > 0, std::find(not_kept.begin(), not_kept.end(), said) != not_kept.end());
      // Every matrix of the file has square columns, none of them of no length; no two nodes have
      // one name.
      std::set<std::string> names;
      for (const tinygltf::Node& node : read_model(path).nodes) {
        EXPECT_TRUE(names.insert(node.name).second) << node.name;
        if (node.matrix.empty()) {
          continue;
        }
        for (int i = 0; i < 3; ++i) {
          double length = 0;
          for (int r = 0; r < 3; ++r) {
            length += node.matrix[std::size_t(i * 4 + r)] * node.matrix[std::size_t(i * 4 + r)];
          }
          EXPECT_LT(1e-12, length) << node.name << " column " << i;
        }
        for (int i = 0; i < 3; ++i) {
          for (int j = i + 1; j < 3; ++j) {
            double dot = 0;
            for (int r = 0; r < 3; ++r) {
              dot += node.matrix[std::size_t(i * 4 + r)] * node.matrix[std::size_t(j * 4 + r)];
            }
            EXPECT_NEAR(0, dot, 1e-9) << node.name << " columns " << i << ", " << j;
          }
        }
      }
      const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load(path);
      const OxSgNode* split = back->find_node(c.split);
      EXPECT_EQ(c.sheared > 0, split != nullptr);
      if (c.moved != nullptr) {
        // The tree's node keeps its name, the added child holds the sheared node's mesh.
        const OxSgNode* moved = back->find_node(c.moved);
        ASSERT_NE(nullptr, moved);
        ASSERT_NE(nullptr, split);
        EXPECT_EQ(split, moved->get_parent());
      }
      const std::map<std::string, Ox3dTransform> got = mesh_worlds(back->get_root());
      ASSERT_EQ(want.size(), got.size());
      for (const auto& [name, world] : want) {
        const auto found = got.find(name);
        ASSERT_NE(got.end(), found) << name;
        double largest = 0;
        for (int r = 0; r < 3; ++r) {
          for (int k = 0; k < 4; ++k) {
            largest = std::max(largest, std::fabs(world.get(r, k)));
          }
        }
        for (int r = 0; r < 3; ++r) {
          for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(world.get(r, k), found->second.get(r, k), 1e-6 * largest)
                << name << " row " << r << " column " << k;
          }
        }
      }
    }
  }
}

/// The first mesh object below `top` that has a skin; null for none.
const OxSgMeshObject* first_skinned(const OxSgNode* top) {
  std::vector<const OxSgNode*> pending{top};
  while (!pending.empty()) {
    const OxSgNode* node = pending.back();
    pending.pop_back();
    if (const OxSgMeshObject* mesh = oxtest::mesh_of(node); mesh != nullptr && mesh->skin_) {
      return mesh;
    }
    pending.insert(pending.end(), node->get_children().begin(), node->get_children().end());
  }
  return nullptr;
}

// A skin's joint whose matrix shears (and is not animated) is the added child, whose world matrix
// is the joint's own; the node that keeps the joint's place lacks the child's rotation. The files
// stay for the glTF validator.
TEST(GltfShear, ASkinJointThatShearsIsTheNodeWithTheWholeMatrix) {
  aiMatrix4x4 sheared;
  sheared.b1 = 0.5f;
  sheared.a4 = 1;
  sheared.c4 = -2;
  aiMesh* mesh = oxtest::make_mesh("skinned", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  mesh->mNumBones = 1;
  mesh->mBones = new aiBone* [1] { new aiBone() };
  aiBone& bone = *mesh->mBones[0];
  bone.mName = aiString("joint");
  bone.mOffsetMatrix = aiMatrix4x4(sheared).Inverse();
  bone.mNumWeights = 3;
  bone.mWeights = new aiVertexWeight[3]{{0, 1.0f}, {1, 1.0f}, {2, 1.0f}};
  const auto file =
      oxtest::make_scene(oxtest::with_children(oxtest::make_node("root"),
                                               {oxtest::make_node("joint", sheared),
                                                oxtest::make_node("body", aiMatrix4x4(), {0})}),
                         {mesh});
  const std::unique_ptr<OxSgImportScene> source = OxSgImportBuilder::build(*file, "memory");
  const OxSgMeshObject* skinned = first_skinned(source->get_root());
  ASSERT_NE(nullptr, skinned);
  ASSERT_EQ(1u, skinned->skin_->joints.size());
  const Ox3dTransform want = oxsg_world_transformation(skinned->skin_->joints[0]);
  OxSgWriteOptions options;
  options.source = source.get();
  const std::string dir = VORNOXSG_GLTF_TEXT_FILES;
  std::filesystem::create_directories(dir);
  for (const char* file_name : {"skin_joint_shears.glb", "skin_joint_shears.gltf"}) {
    const std::string path = dir + "/" + file_name;
    SCOPED_TRACE(path);
    OxSgSceneWriter::write(source->get_root(), path, options);
    const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load(path);
    const OxSgMeshObject* back_skinned = first_skinned(back->get_root());
    ASSERT_NE(nullptr, back_skinned);
    ASSERT_EQ(1u, back_skinned->skin_->joints.size());
    ASSERT_NE(nullptr, back_skinned->skin_->joints[0]);
    const Ox3dTransform got = oxsg_world_transformation(back_skinned->skin_->joints[0]);
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(want.get(r, k), got.get(r, k), 1e-6) << "row " << r << " column " << k;
      }
    }
  }
}

// JSON has no number for NaN or an infinity, and a float none for what lies beyond its range:
// such a matrix entry is refused, naming where it stands, and no file is written.
TEST_F(GltfFiles, EntriesJsonCannotHoldAreRefused) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e39};
  for (const double value : bad) {
    for (const char* file : {"bad.glb", "bad.gltf"}) {
      SCOPED_TRACE(std::string(file) + " " + std::to_string(value));
      oxtest::NodeTree tree;
      double rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
      rows[1][2] = value;
      OxSgNode* top = tree.transform(nullptr, Ox3dTransform(rows));
      tree.geometry(top, quad("q", nullptr));
      try {
        OxSgSceneWriter::write(top, scratch_.file(file));
        ADD_FAILURE() << "written";
      } catch (const OxSgWriteError& e) {
        EXPECT_NE(std::string::npos,
                  std::string(e.what()).find("non-finite entry (row 1, column 2)"))
            << e.what();
      }
      EXPECT_TRUE(scratch_.entries().empty());
    }
  }
}

// A camera's name that is not UTF-8 is written as the nodes' names are, each stray byte as its
// Latin-1 character, and comes back so; the JSON library would refuse the bytes as they stand.
TEST_F(GltfFiles, ACameraNameThatIsNotUtf8IsWrittenAsLatin1) {
  aiNode* root = oxtest::make_node("root");
  const auto file = oxtest::make_scene(
      oxtest::with_children(
          root, {oxtest::make_node("cam\xff"), oxtest::make_node("shape", aiMatrix4x4(), {0})}),
      {oxtest::make_mesh("m", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2})});
  file->mNumCameras = 1;
  file->mCameras = new aiCamera* [1] { new aiCamera() };
  file->mCameras[0]->mName = aiString(std::string("cam\xff"));
  const std::unique_ptr<OxSgImportScene> source = OxSgImportBuilder::build(*file, "memory");
  ASSERT_EQ(1u, source->get_cameras().size());
  OxSgWriteOptions options;
  options.source = source.get();
  const std::string path = scratch_.file("camera.glb");
  OxSgSceneWriter::write(source->get_root(), path, options);
  const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load(path);
  ASSERT_EQ(1u, back->get_cameras().size());
  // Placed off its node's origin frame (assimp's camera looks along +z), the camera sits on a
  // child node named after it.
  EXPECT_EQ("cam\xc3\xbf view", back->get_cameras()[0].name);
}
