// Surfaces of imported materials: texture references resolved as real files write them,
// embedded images kept as the file holds them, opacity and sidedness, the maps of physically
// based and older materials, missing textures as warnings.
#include "oxsgimportbuilder.h"
#include "oxsgimportscene_i.h"
#include "scene_maker.h"

#include "glb_writer.h"
#include "scratch_dir.h"

#include <assimp/material.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// The surface of the material named `name`; fails the test when there is none.
const OxSgSurface& surface_named(const OxSgImportScene& scene, const char* name) {
  for (std::size_t i = 0; i < scene.get_materials().size(); ++i) {
    if (std::strcmp(scene.get_materials()[i].get_name().c_str(), name) == 0) {
      return *scene.get_surfaces().at(i);
    }
  }
  ADD_FAILURE() << "no material " << name;
  static const OxSgSurface none;
  return none;
}

std::string normal_path(const fs::path& path) {
  return fs::path(path).lexically_normal().string();
}

using TextureFiles = oxtest::ScratchTest;

// Texture files found where a modelling tool on any system would have put them; two references
// to one file share one source; a texture nowhere to be found is a warning.
TEST_F(TextureFiles, ReferencesResolveAsFilesWriteThem) {
  write("tex/a.png", "not decoded by the import");
  write("c.jpg", "neither is this");
  const std::string mtl = "newmtl backslash\nmap_Kd .\\tex\\a.png\n"
                          "newmtl upper\nmap_Kd TEX/A.PNG\n"
                          "newmtl model_relative\nmap_Kd //tex/a.png\n"
                          "newmtl elsewhere\nmap_Kd C:\\Users\\someone\\maps\\c.jpg\n"
                          "newmtl missing\nd 0.25\nmap_Kd missing.png\n"
                          "newmtl plain\nKd 1 0 0\n";
  write("model.mtl", mtl);
  std::string obj = "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n";
  for (const char* name :
       {"backslash", "upper", "model_relative", "elsewhere", "missing", "plain"}) {
    obj += std::string("usemtl ") + name + "\nf 1/1 2/1 3/1\n";
  }
  // Loaded from another working directory: relative references start at the model's folder.
  const fs::path cwd = fs::current_path();
  fs::current_path(fs::temp_directory_path());
  const auto scene = OxSgImportScene::load(write("model.obj", obj));
  fs::current_path(cwd);

  const std::string a = normal_path(dir_ / "tex/a.png");
  for (const char* name : {"backslash", "upper", "model_relative"}) {
    SCOPED_TRACE(name);
    const OxSgSurface& s = surface_named(*scene, name);
    ASSERT_NE(nullptr, s.texture_);
    EXPECT_EQ(a, s.texture_->path_);
    EXPECT_FALSE(s.texture_->is_embedded());
  }
  EXPECT_EQ(surface_named(*scene, "backslash").texture_, surface_named(*scene, "upper").texture_);
  const OxSgSurface& elsewhere = surface_named(*scene, "elsewhere");
  ASSERT_NE(nullptr, elsewhere.texture_);
  EXPECT_EQ(normal_path(dir_ / "c.jpg"), elsewhere.texture_->path_);

  const OxSgSurface& missing = surface_named(*scene, "missing");
  EXPECT_EQ(nullptr, missing.texture_);
  EXPECT_EQ("missing.png", missing.texture_reference_);
  EXPECT_DOUBLE_EQ(0.25, missing.opacity_);
  const OxSgSurface& plain = surface_named(*scene, "plain");
  EXPECT_EQ("", plain.texture_reference_);
  EXPECT_EQ(nullptr, plain.texture_);
  EXPECT_DOUBLE_EQ(1.0, plain.opacity_);

  ASSERT_EQ(2u, scene->get_textures().size());
  EXPECT_EQ(a, scene->get_textures()[0]->path_);
  ASSERT_EQ(1u, scene->get_warnings().size());
  EXPECT_NE(std::string::npos,
            scene->get_warnings()[0].find("\"missing\": texture \"missing.png\" not found"))
      << scene->get_warnings()[0];
  for (const OxSgMeshObject* mesh : scene->get_meshes()) {
    EXPECT_EQ(scene->get_surfaces().at(mesh->material_), mesh->surface_);
  }
}

/// An embedded image as assimp holds it: the bytes of a compressed file (height 0), or texels.
aiTexture* compressed_image(const std::vector<std::uint8_t>& bytes, const char* hint,
                            const char* file_name) {
  auto* texture = new aiTexture();
  texture->mWidth = static_cast<unsigned int>(bytes.size());
  texture->mHeight = 0;
  texture->pcData = new aiTexel[(bytes.size() + 3) / 4];
  std::memcpy(texture->pcData, bytes.data(), bytes.size());
  std::strncpy(texture->achFormatHint, hint, sizeof texture->achFormatHint - 1);
  texture->mFilename = aiString(file_name);
  return texture;
}

aiMaterial* material(const char* name, const char* texture, int two_sided, float opacity) {
  auto* m = new aiMaterial();
  const aiString n(name);
  m->AddProperty(&n, AI_MATKEY_NAME);
  const aiString t(texture);
  m->AddProperty(&t, AI_MATKEY_TEXTURE_DIFFUSE(0));
  m->AddProperty(&two_sided, 1, AI_MATKEY_TWOSIDED);
  m->AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
  return m;
}

// Images embedded in the file: by number ("*N") or by their own file name, compressed bytes as
// they are, texels as red, green, blue, alpha; each image one source however often it is named.
TEST(TextureEmbedded, ImagesAreKeptAsTheFileHoldsThem) {
  const auto in = oxtest::make_scene(oxtest::make_node("root", aiMatrix4x4(), {0}),
                                     {oxtest::make_mesh("m", {0, 0, 0}, {})});
  in->mMeshes[0]->mMaterialIndex = 1;
  in->mNumTextures = 2;
  in->mTextures = new aiTexture*[2];
  in->mTextures[0] = compressed_image({0x89, 'P', 'N', 'G', 1, 2, 3}, "PNG", "maps\\Skin.png");
  in->mTextures[1] = new aiTexture();
  in->mTextures[1]->mWidth = 2;
  in->mTextures[1]->mHeight = 1;
  in->mTextures[1]->pcData = new aiTexel[2];
  in->mTextures[1]->pcData[0].r = 10; // aiTexel's fields, whatever their order in memory
  in->mTextures[1]->pcData[0].g = 20;
  in->mTextures[1]->pcData[0].b = 30;
  in->mTextures[1]->pcData[0].a = 40;
  in->mTextures[1]->pcData[1].r = 50;
  in->mTextures[1]->pcData[1].g = 60;
  in->mTextures[1]->pcData[1].b = 70;
  in->mTextures[1]->pcData[1].a = 80;
  const struct {
    const char* name;
    const char* reference;
    int two_sided;
    float opacity;
  } materials[] = {{"by number", "*0", 1, 0.5f},
                   {"raw", "*1", 0, 1.0f},
                   {"by name", "skin.PNG", 0, 2.0f},
                   {"beyond", "*7", 0, -1.0f},
                   {"not a number", "*x", 0, 1.0f}};
  in->mNumMaterials = 5;
  in->mMaterials = new aiMaterial*[5];
  for (unsigned int i = 0; i < 5; ++i) {
    const auto& m = materials[i];
    in->mMaterials[i] = material(m.name, m.reference, m.two_sided, m.opacity);
  }
  const auto scene = OxSgImportBuilder::build(*in, "memory");

  const OxSgSurface& by_number = surface_named(*scene, "by number");
  ASSERT_NE(nullptr, by_number.texture_);
  EXPECT_TRUE(by_number.texture_->is_embedded());
  EXPECT_FALSE(by_number.texture_->is_raw());
  EXPECT_EQ(0, by_number.texture_->embedded_index_);
  EXPECT_EQ("png", by_number.texture_->format_);
  EXPECT_EQ((std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3}), by_number.texture_->data_);
  EXPECT_TRUE(by_number.two_sided_);
  EXPECT_DOUBLE_EQ(0.5, by_number.opacity_);
  EXPECT_EQ(by_number.texture_, surface_named(*scene, "by name").texture_);
  EXPECT_DOUBLE_EQ(1.0, surface_named(*scene, "by name").opacity_);
  EXPECT_DOUBLE_EQ(0.0, surface_named(*scene, "beyond").opacity_);

  const OxSgSurface& raw = surface_named(*scene, "raw");
  ASSERT_NE(nullptr, raw.texture_);
  EXPECT_TRUE(raw.texture_->is_raw());
  EXPECT_EQ(2u, raw.texture_->width_);
  EXPECT_EQ(1u, raw.texture_->height_);
  EXPECT_EQ((std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 80}), raw.texture_->data_);
  EXPECT_FALSE(raw.two_sided_);
  EXPECT_EQ(scene->get_surfaces()[1], scene->get_meshes()[0]->surface_);

  EXPECT_EQ(2u, scene->get_textures().size());
  EXPECT_EQ(nullptr, surface_named(*scene, "beyond").texture_);
  EXPECT_EQ(nullptr, surface_named(*scene, "not a number").texture_);
  EXPECT_EQ(
      (std::vector<std::string>{"material 3 \"beyond\": texture \"*7\" names embedded image 7 of 2",
                                "material 4 \"not a number\": texture \"*x\" not found"}),
      scene->get_warnings());
}

// A binary glTF file with its image inside: the image's bytes, its texture coordinates with v
// counted up from the image's bottom row, opacity from the base color and sidedness.
TEST_F(TextureFiles, ImageEmbeddedInBinaryGltf) {
  oxtest::GlbQuad quad;
  quad.image = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 42};
  quad.double_sided = true;
  quad.base_alpha = 0.5;
  quad.alpha_mode = "BLEND";
  const auto scene = OxSgImportScene::load(write("quad.glb", oxtest::glb_quad(quad)));
  ASSERT_EQ(1u, scene->get_meshes().size());
  const OxSgMeshObject& mesh = *scene->get_meshes()[0];
  ASSERT_NE(nullptr, mesh.surface_);
  const OxSgSurface& surface = *mesh.surface_;
  ASSERT_NE(nullptr, surface.texture_);
  EXPECT_TRUE(surface.texture_->is_embedded());
  EXPECT_EQ(quad.image, surface.texture_->data_);
  EXPECT_TRUE(surface.two_sided_);
  EXPECT_DOUBLE_EQ(0.5, surface.opacity_);
  EXPECT_EQ(1u, mesh.texcoord_sets_);
  // The file's corners (-1, -1), (1, -1), (1, 1), (-1, 1) at the image's bottom-left,
  // bottom-right, top-right and top-left.
  ASSERT_EQ(12u, mesh.positions_.size());
  for (std::size_t v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    EXPECT_FLOAT_EQ(mesh.positions_[v * 3] > 0 ? 1.0f : 0.0f, mesh.texcoords_.at(v * 2));
    EXPECT_FLOAT_EQ(mesh.positions_[v * 3 + 1] > 0 ? 1.0f : 0.0f, mesh.texcoords_.at(v * 2 + 1));
  }
  EXPECT_TRUE(scene->get_warnings().empty());
}

// The maps of a glTF material, each its own embedded image: the normal map with its scale, the
// occlusion map with its strength, the metallic-roughness and the emissive map. A map laid on by
// a second set of texture coordinates, which meshes do not keep, is a warning.
TEST_F(TextureFiles, MapsOfBinaryGltf) {
  const auto image = [](std::uint8_t tag) {
    return std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', tag};
  };
  oxtest::GlbQuad quad;
  quad.maps = {{"normalTexture", image(1), R"("scale":0.5)"},
               {"occlusionTexture", image(2), R"("strength":0.25)"},
               {"metallicRoughnessTexture", image(3), ""},
               {"emissiveTexture", image(4), R"("texCoord":1)"}};
  const auto scene = OxSgImportScene::load(write("maps.glb", oxtest::glb_quad(quad)));
  const OxSgSurface& surface = surface_named(*scene, "skin");
  ASSERT_TRUE(surface.physically_based_);
  const struct {
    const char* what;
    const OxSgSurfaceMap& map;
    std::uint8_t tag;
    unsigned int set;
  } maps[] = {{"normal", surface.normal_map_, 1, 0},
              {"occlusion", surface.occlusion_map_, 2, 0},
              {"metallic-roughness", surface.metallic_roughness_map_, 3, 0},
              {"emissive", surface.emissive_map_, 4, 1}};
  for (const auto& m : maps) {
    SCOPED_TRACE(m.what);
    ASSERT_TRUE(m.map.present());
    EXPECT_EQ(image(m.tag), m.map.texture_->data_);
    EXPECT_EQ(m.set, m.map.texcoord_set_);
  }
  EXPECT_DOUBLE_EQ(0.5, surface.normal_scale_);
  EXPECT_DOUBLE_EQ(0.25, surface.occlusion_strength_);
  EXPECT_EQ(nullptr, surface.texture_);
  ASSERT_EQ(1u, scene->get_warnings().size());
  EXPECT_NE(std::string::npos, scene->get_warnings()[0].find("emissive map"));
  EXPECT_NE(std::string::npos, scene->get_warnings()[0].find("texture coordinate set 1"));
}

// An older format's material: its normal map ("norm") counts, while its emissive map stands for
// baked light of a Phong material, which the Phong path does not draw; a missing map is a warning.
TEST_F(TextureFiles, NormalMapOfAnObjMaterial) {
  write("n.png", "not decoded by the import");
  write("e.png", "neither is this");
  write("model.mtl", "newmtl bumpy\nKd 1 1 1\nnorm n.png\nmap_Ke e.png\n"
                     "newmtl lost\nnorm gone.png\n");
  write("model.obj", "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n"
                     "usemtl bumpy\nf 1/1 2/1 3/1\nusemtl lost\nf 1/1 3/1 2/1\n");
  const auto scene = OxSgImportScene::load((dir_ / "model.obj").string());
  const OxSgSurface& bumpy = surface_named(*scene, "bumpy");
  EXPECT_FALSE(bumpy.physically_based_);
  ASSERT_TRUE(bumpy.normal_map_.present());
  EXPECT_EQ(normal_path(dir_ / "n.png"), bumpy.normal_map_.texture_->path_);
  EXPECT_FALSE(bumpy.emissive_map_.present());
  EXPECT_FALSE(surface_named(*scene, "lost").normal_map_.present());
  ASSERT_EQ(1u, scene->get_warnings().size());
  EXPECT_NE(std::string::npos, scene->get_warnings()[0].find("normal map \"gone.png\" not found"))
      << scene->get_warnings()[0];
}

// The texture types of assimp's FBX reader for physically based materials: NORMAL_CAMERA,
// AMBIENT_OCCLUSION and EMISSION_COLOR, each an embedded image of its own. The light map of a
// Phong material is no occlusion map.
TEST(TextureEmbedded, MapsOfOtherReadersTextureTypes) {
  const auto in = oxtest::make_scene(oxtest::make_node("root", aiMatrix4x4(), {0}),
                                     {oxtest::make_mesh("m", {0, 0, 0}, {})});
  in->mNumTextures = 3;
  in->mTextures = new aiTexture*[3];
  for (unsigned int i = 0; i < 3; ++i) {
    in->mTextures[i] = compressed_image({0x89, 'P', 'N', 'G', std::uint8_t(i)}, "png", "");
  }
  in->mNumMaterials = 2;
  in->mMaterials = new aiMaterial*[2];
  const aiTextureType types[] = {aiTextureType_NORMAL_CAMERA, aiTextureType_AMBIENT_OCCLUSION,
                                 aiTextureType_EMISSION_COLOR};
  for (unsigned int m = 0; m < 2; ++m) {
    auto* out = new aiMaterial();
    const aiString name(m == 0 ? "physical" : "phong");
    out->AddProperty(&name, AI_MATKEY_NAME);
    if (m == 0) {
      const float metallic = 0.5f;
      out->AddProperty(&metallic, 1, AI_MATKEY_METALLIC_FACTOR);
    }
    for (unsigned int i = 0; i < 3; ++i) {
      const aiString reference(("*" + std::to_string(i)).c_str());
      out->AddProperty(&reference,
                       AI_MATKEY_TEXTURE(m == 0 ? types[i] : aiTextureType_LIGHTMAP, 0));
    }
    in->mMaterials[m] = out;
  }
  const auto scene = OxSgImportBuilder::build(*in, "memory");
  const OxSgSurface& physical = surface_named(*scene, "physical");
  const OxSgSurfaceMap* maps[] = {&physical.normal_map_, &physical.occlusion_map_,
                                  &physical.emissive_map_};
  for (unsigned int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(maps[i]->present());
    EXPECT_EQ(int(i), maps[i]->texture_->embedded_index_);
  }
  EXPECT_FALSE(surface_named(*scene, "phong").occlusion_map_.present());
  EXPECT_TRUE(scene->get_warnings().empty());
}

const std::string kModels = VORNOXSG_TESTMODELS_DIR;

// A test model's maps resolve to the images beside it: normal maps, a metallic-roughness map and
// an emissive map, each as assimp's glTF reader gives them.
TEST(TextureModels, ClearCoatMapsResolve) {
  const std::string path = kModels + "/glTF2/ClearCoat-glTF/ClearCoatTest.gltf";
  if (!std::ifstream(path)) {
    GTEST_SKIP() << "no ClearCoatTest.gltf (Debian: assimp-testmodels)";
  }
  const auto scene = OxSgImportScene::load(path);
  const auto file = [](const OxSgSurfaceMap& map) {
    return map.present() ? fs::path(map.texture_->path_).filename().string() : std::string();
  };
  EXPECT_EQ("RibsNormal.png", file(surface_named(*scene, "BaseNorm_Base").normal_map_));
  EXPECT_EQ("RoughnessStripes.png",
            file(surface_named(*scene, "RoughVariations_Coating").metallic_roughness_map_));
  EXPECT_EQ("ClearCoatLabels.png", file(surface_named(*scene, "LabelMaterial").emissive_map_));
  EXPECT_EQ("", file(surface_named(*scene, "Simple_Base").normal_map_));
  EXPECT_TRUE(scene->get_warnings().empty());
}

// The spider's material library names its textures with Windows separators (".\\x.jpg"); each
// resolves to the image beside the model, and every mesh carries texture coordinates.
TEST(TextureModels, SpiderTexturesResolve) {
  const std::string path = kModels + "/OBJ/spider.obj";
  if (!std::ifstream(path)) {
    GTEST_SKIP() << "no spider.obj (Debian: assimp-testmodels)";
  }
  const auto scene = OxSgImportScene::load(path);
  EXPECT_TRUE(scene->get_warnings().empty());
  ASSERT_EQ(5u, scene->get_textures().size());
  for (const auto& texture : scene->get_textures()) {
    EXPECT_TRUE(fs::is_regular_file(texture->path_)) << texture->path_;
  }
  EXPECT_EQ(normal_path(kModels + "/OBJ/wal67ar_small.jpg"),
            surface_named(*scene, "Skin").texture_->path_);
  for (const OxSgMeshObject* mesh : scene->get_meshes()) {
    SCOPED_TRACE(mesh->name_.c_str());
    ASSERT_NE(nullptr, mesh->surface_);
    EXPECT_NE(nullptr, mesh->surface_->texture_);
    EXPECT_EQ(mesh->vertex_count() * 2, mesh->texcoords_.size());
  }
}

TEST(TextureModels, BoxTexturedGlbCarriesItsImage) {
  const std::string path = kModels + "/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb";
  if (!std::ifstream(path)) {
    GTEST_SKIP() << "no BoxTextured.glb (Debian: assimp-testmodels)";
  }
  const auto scene = OxSgImportScene::load(path);
  ASSERT_EQ(1u, scene->get_textures().size());
  const OxSgTextureSource& image = *scene->get_textures()[0];
  EXPECT_TRUE(image.is_embedded());
  EXPECT_EQ("png", image.format_);
  ASSERT_GT(image.data_.size(), 8u);
  EXPECT_EQ(0, std::memcmp(image.data_.data(), "\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(&image, scene->get_meshes().at(0)->surface_->texture_.get());
  EXPECT_TRUE(scene->get_warnings().empty());
}

} // namespace
