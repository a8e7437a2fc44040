// Mesh objects made by the io module: primitives of every kind, point clouds, the first
// texture-coordinate and color sets, and what the loader makes of point and line files.
#include "oxsgimportbuilder.h"
#include "oxsgimportscene_i.h"
#include "scene_maker.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Indices = std::vector<std::uint32_t>;
using Faces = std::vector<std::vector<unsigned int>>;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

/// The scene of one mesh, used by the root.
std::unique_ptr<OxSgImportScene> build_one(aiMesh* mesh) {
  const auto in = oxtest::make_scene(oxtest::make_node("root", aiMatrix4x4(), {0}), {mesh});
  return OxSgImportBuilder::build(*in, "memory");
}

// Each face goes by its number of indices; a polygon becomes a fan; a mesh without faces is a
// cloud of all its vertices.
TEST(MeshPrimitives, FacesSortByTheirNumberOfIndices) {
  const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const struct {
    const char* what;
    Faces faces;
    OxSgPrimitiveKind kind;
    Indices points, lines, triangles;
  } cases[] = {
      {"no faces", {}, OxSgPrimitiveKind::points, {0, 1, 2, 3}, {}, {}},
      {"points", {{3}, {1}}, OxSgPrimitiveKind::points, {3, 1}, {}, {}},
      {"lines", {{0, 1}, {1, 2}}, OxSgPrimitiveKind::lines, {}, {0, 1, 1, 2}, {}},
      {"lines and a point", {{2}, {0, 3}}, OxSgPrimitiveKind::lines, {2}, {0, 3}, {}},
      {"quad as a fan", {{0, 1, 2, 3}}, OxSgPrimitiveKind::triangles, {}, {}, {0, 1, 2, 0, 2, 3}},
      {"all kinds, an empty face",
       {{0, 1, 2}, {}, {3}, {2, 3}},
       OxSgPrimitiveKind::triangles,
       {3},
       {2, 3},
       {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto scene = build_one(oxtest::make_mesh_faces("m", square, c.faces));
    const OxSgMeshObject& mesh = *scene->get_meshes().at(0);
    EXPECT_EQ(c.kind, mesh.primitive_kind());
    EXPECT_EQ(c.points, mesh.point_indices_);
    EXPECT_EQ(c.lines, mesh.line_indices_);
    EXPECT_EQ(c.triangles, mesh.indices_);
    EXPECT_EQ(c.points.size(), mesh.point_count());
    EXPECT_EQ(c.lines.size() / 2, mesh.line_count());
    EXPECT_EQ(c.triangles.size() / 3, mesh.triangle_count());
    EXPECT_EQ(4u, mesh.vertex_count());
  }
  EXPECT_EQ(OxSgPrimitiveKind::triangles, OxSgMeshObject().primitive_kind());
}

// The box of a mesh's positions: every vertex counts, referenced by a primitive or not; a vertex
// with a NaN coordinate does not, an infinite one stretches the box; no vertex, no box.
// compute_bbox stores it, replacing whatever box the mesh held.
TEST(MeshBox, PositionsBoxCoversEveryVertexWithAPosition) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    std::vector<float> positions;
    Ox3dBBox box;
  } cases[] = {
      {"no vertex", {}, Ox3dBBox()},
      {"one vertex", {1, 2, 3}, Ox3dBBox(Ox3dPoint(1, 2, 3), Ox3dPoint(1, 2, 3))},
      {"spread",
       {1, -2, 3, -4, 5, 0, 2, 0, -6},
       Ox3dBBox(Ox3dPoint(-4, -2, -6), Ox3dPoint(2, 5, 3))},
      {"a NaN vertex first",
       {kNaN, 9, 9, 1, 1, 1, 0, 2, 0},
       Ox3dBBox(Ox3dPoint(0, 1, 0), Ox3dPoint(1, 2, 1))},
      {"NaN only", {0, kNaN, 0}, Ox3dBBox()},
      {"infinite", {0, 0, 0, kInf, 1, 0}, Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(inf, 1, 0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OxSgMeshObject mesh;
    mesh.positions_ = c.positions;
    EXPECT_EQ(c.box, mesh.positions_bbox());
    mesh.bbox_ = Ox3dBBox(Ox3dPoint(-100, -100, -100), Ox3dPoint(100, 100, 100));
    mesh.compute_bbox();
    EXPECT_EQ(c.box, mesh.bbox_);
  }
}

// Scanners write NaN where they measured nothing: a point cloud leaves those points out, with
// its other vertices renumbered and their colors kept with them; a mesh with lines or
// triangles still refuses such a vertex.
TEST(MeshPrimitives, PointCloudLeavesOutPointsWithoutPosition) {
  const std::vector<float> xyz = {0, 0, 0, kNaN, 0, 0, 2, 2, 2, 0, kInf, 0, 1, 0, 3};
  for (const Faces& faces : {Faces{}, Faces{{4}, {1}, {2}}}) {
    SCOPED_TRACE(faces.size());
    aiMesh* in = oxtest::make_mesh_faces("scan", xyz, faces);
    in->mColors[0] = new aiColor4D[5];
    for (unsigned int v = 0; v < 5; ++v) {
      in->mColors[0][v] = aiColor4D(0.25f * float(v), 0, 0, 1);
    }
    const auto scene = build_one(in);
    const OxSgMeshObject& mesh = *scene->get_meshes().at(0);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 2, 2, 2, 1, 0, 3}), mesh.positions_);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 1, 0.5f, 0, 0, 1, 1, 0, 0, 1}), mesh.colors_);
    EXPECT_EQ(faces.empty() ? (Indices{0, 1, 2}) : (Indices{2, 1}), mesh.point_indices_);
    EXPECT_EQ(Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(2, 2, 3)), mesh.bbox_);
    ASSERT_EQ(1u, scene->get_warnings().size());
    EXPECT_EQ("mesh 0 \"scan\": 2 points without a finite position left out",
              scene->get_warnings()[0]);
  }
  const auto in = oxtest::make_scene(oxtest::make_node("root", aiMatrix4x4(), {0}),
                                     {oxtest::make_mesh_faces("wire", xyz, {{0, 1}})});
  EXPECT_THROW(OxSgImportBuilder::build(*in, "memory"), OxSgImportError);
}

// The first set that is there of each channel: assimp may leave gaps before it. Texture
// coordinates keep u and v; colors stay within [0, 1]; values that are not finite become 0.
TEST(MeshChannels, FirstTextureCoordinateSetAndColorSetAreKept) {
  aiMesh* in = oxtest::make_mesh("m", {0, 0, 0, 1, 0, 0}, {});
  in->mTextureCoords[1] = new aiVector3D[2]{aiVector3D(0.5f, 0.25f, 9), aiVector3D(kNaN, 1, 0)};
  in->mTextureCoords[3] = new aiVector3D[2]{aiVector3D(7, 7, 7), aiVector3D(7, 7, 7)};
  in->mNumUVComponents[1] = 2;
  in->mNumUVComponents[3] = 2;
  in->mColors[2] = new aiColor4D[2]{aiColor4D(1.5f, -0.5f, 0.5f, 1), aiColor4D(0, kInf, 1, 0.5f)};
  const auto scene = build_one(in);
  const OxSgMeshObject& mesh = *scene->get_meshes().at(0);
  EXPECT_EQ(2u, mesh.texcoord_sets_);
  EXPECT_EQ((std::vector<float>{0.5f, 0.25f, 0, 1}), mesh.texcoords_);
  EXPECT_EQ((std::vector<float>{1, 0, 0.5f, 1, 0, 0, 1, 0.5f}), mesh.colors_);
  ASSERT_EQ(1u, scene->get_warnings().size());
  EXPECT_EQ("mesh 0 \"m\": 2 texture coordinates or color components not finite, drawn as 0",
            scene->get_warnings()[0]);

  const auto plain = build_one(oxtest::make_mesh("plain", {0, 0, 0}, {}));
  const OxSgMeshObject& bare = *plain->get_meshes().at(0);
  EXPECT_EQ(0u, bare.texcoord_sets_);
  EXPECT_TRUE(bare.texcoords_.empty());
  EXPECT_TRUE(bare.colors_.empty());
  EXPECT_EQ(nullptr, bare.surface_);
  EXPECT_TRUE(plain->get_warnings().empty());
}

// A set of -1 at every vertex, as some readers fill a set they found no colors for, would draw
// the mesh fully transparent once clamped: it is left out. One real alpha keeps the set.
TEST(MeshChannels, ColorSetWithoutColorsIsLeftOut) {
  aiMesh* in = oxtest::make_mesh("m", {0, 0, 0, 1, 0, 0}, {});
  in->mColors[0] = new aiColor4D[2]{aiColor4D(-1, -1, -1, -1), aiColor4D(-1, -1, -1, -1)};
  const auto scene = build_one(in);
  EXPECT_TRUE(scene->get_meshes().at(0)->colors_.empty());
  ASSERT_EQ(1u, scene->get_warnings().size());
  EXPECT_NE(std::string::npos, scene->get_warnings()[0].find("holds no colors"));

  aiMesh* partly = oxtest::make_mesh("p", {0, 0, 0, 1, 0, 0}, {});
  partly->mColors[0] = new aiColor4D[2]{aiColor4D(-1, -1, -1, -1), aiColor4D(1, 0, 0, 0.5f)};
  const auto kept = build_one(partly);
  EXPECT_EQ((std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0.5f}), kept->get_meshes().at(0)->colors_);
  EXPECT_TRUE(kept->get_warnings().empty());
}

using MeshFiles = oxtest::ScratchTest;

// Files of points or lines load: assimp's validation would refuse a mesh without faces.
TEST_F(MeshFiles, PointAndLineFilesLoad) {
  const struct {
    const char* name;
    const char* text;
    OxSgPrimitiveKind kind;
    std::size_t points, lines;
  } cases[] = {
      {"cloud.obj", "v 0 0 0\nv 1 0 0\nv 0 2 0\n", OxSgPrimitiveKind::points, 3, 0},
      {"points.obj", "v 0 0 0\nv 1 0 0\nv 0 2 0\np 1 3\n", OxSgPrimitiveKind::points, 2, 0},
      {"lines.obj", "v 0 0 0\nv 1 0 0\nv 0 2 0\nl 1 2 3\n", OxSgPrimitiveKind::lines, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scene = OxSgImportScene::load(write(c.name, c.text));
    ASSERT_EQ(1u, scene->get_meshes().size());
    const OxSgMeshObject& mesh = *scene->get_meshes()[0];
    EXPECT_EQ(c.kind, mesh.primitive_kind());
    EXPECT_EQ(c.points, mesh.point_count());
    EXPECT_EQ(c.lines, mesh.line_count());
    EXPECT_EQ(0u, mesh.triangle_count());
  }
}

const std::string kModels = VORNOXSG_TESTMODELS_DIR;

std::unique_ptr<OxSgImportScene> load_model(const std::string& relative) {
  const std::string path = kModels + "/" + relative;
  if (!std::ifstream(path)) {
    return nullptr;
  }
  return OxSgImportScene::load(path);
}

TEST(MeshModels, PointCloudsAndLineSetsLoad) {
  const struct {
    const char* file;
    OxSgPrimitiveKind kind;
    std::size_t primitives; // points or lines; 0: at least one
  } cases[] = {
      {"OBJ/point_cloud.obj", OxSgPrimitiveKind::points, 3},
      {"PLY/pond.0.ply", OxSgPrimitiveKind::points, 0},
      {"OBJ/testline.obj", OxSgPrimitiveKind::lines, 18},
      {"OBJ/testpoints.obj", OxSgPrimitiveKind::points, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto scene = load_model(c.file);
    if (scene == nullptr) {
      GTEST_SKIP() << "no " << c.file << " (Debian: assimp-testmodels)";
    }
    ASSERT_EQ(1u, scene->get_meshes().size());
    const OxSgMeshObject& mesh = *scene->get_meshes()[0];
    EXPECT_EQ(c.kind, mesh.primitive_kind());
    const std::size_t count =
        c.kind == OxSgPrimitiveKind::points ? mesh.point_count() : mesh.line_count();
    if (c.primitives > 0) {
      EXPECT_EQ(c.primitives, count);
    } else {
      EXPECT_GT(count, 0u);
    }
    EXPECT_FALSE(mesh.bbox_.is_empty());
  }
}

// Every vertex the loader makes has the color that the file gives the vertex at its position.
TEST(MeshModels, VertexColorsFollowTheirVertices) {
  const auto scene = load_model("OBJ/cube_with_vertexcolors.obj");
  if (scene == nullptr) {
    GTEST_SKIP() << "no cube_with_vertexcolors.obj (Debian: assimp-testmodels)";
  }
  std::map<std::vector<float>, std::vector<float>> color_at;
  std::ifstream file(kModels + "/OBJ/cube_with_vertexcolors.obj");
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::string tag;
    std::vector<float> p(3), c(3);
    if (words >> tag && tag == "v" && words >> p[0] >> p[1] >> p[2] >> c[0] >> c[1] >> c[2]) {
      c.push_back(1.0f);
      color_at[p] = c;
    }
  }
  ASSERT_EQ(8u, color_at.size());
  const OxSgMeshObject& mesh = *scene->get_meshes().at(0);
  ASSERT_EQ(mesh.vertex_count() * 4, mesh.colors_.size());
  for (std::size_t v = 0; v < mesh.vertex_count(); ++v) {
    const std::vector<float> p(&mesh.positions_[v * 3], &mesh.positions_[v * 3 + 3]);
    const std::vector<float> c(&mesh.colors_[v * 4], &mesh.colors_[v * 4 + 4]);
    ASSERT_EQ(1u, color_at.count(p)) << v;
    EXPECT_EQ(color_at[p], c) << v;
  }
}

} // namespace
