// Scene writer: the mapping of trees to assimp scenes, the files of every format read back,
// errors, and what a failed write leaves behind.
#include "oxsgscenewriter_i.h"

#include "oxsgimportbuilder.h"
#include "oxsgimportscene_i.h"
#include "oxsgwritemapper.h"
#include "scene_maker.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include "hook_recorder.h"
#include "node_tree.h"
#include "random_tree.h"
#include "scratch_dir.h"
#include "test_images.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

/// A tree built in code, with nodes of a core of a foreign kind and nodes without a core.
struct Tree : oxtest::NodeTree {
  OxSgNode* other(OxSgNode* parent) { return add(parent, new oxtest::ForeignCore()); }
  OxSgNode* bare(OxSgNode* parent) { return add(parent, nullptr); }
};

/// A triangle at x offset `dx`, with normals along z, using a material slot.
OxSgMeshObject* triangle(const char* name, float dx = 0, unsigned int material = 0) {
  auto* mesh = new OxSgMeshObject();
  mesh->name_ = OxString(name);
  mesh->positions_ = {dx, 0, 0, dx + 1, 0, 0, dx, 1, 0};
  mesh->normals_ = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  mesh->indices_ = {0, 1, 2};
  mesh->material_ = material;
  mesh->bbox_ = Ox3dBBox(Ox3dPoint(dx, 0, 0), Ox3dPoint(dx + 1, 1, 0));
  return mesh;
}

/// A mesh of four points and no triangles.
OxSgMeshObject* points(const char* name, unsigned int material = 0) {
  auto* mesh = new OxSgMeshObject();
  mesh->name_ = OxString(name);
  mesh->positions_ = {0, 0, 5, 1, 0, 5, 0, 1, 5, 1, 1, 6};
  mesh->material_ = material;
  mesh->bbox_ = Ox3dBBox(Ox3dPoint(0, 0, 5), Ox3dPoint(1, 1, 6));
  return mesh;
}

OxSgWriteTraits plain() {
  return OxSgWriteTraits{true, false};
}

std::unique_ptr<aiScene> map(const OxSgNode* top, const OxSgWriteOptions& options = {},
                             const OxSgWriteTraits& traits = plain()) {
  return OxSgWriteMapper::map(top, options, traits, "memory");
}

const aiNode* child(const aiNode* node, const char* name) {
  for (unsigned int k = 0; k < node->mNumChildren; ++k) {
    if (std::strcmp(node->mChildren[k]->mName.C_Str(), name) == 0) {
      return node->mChildren[k];
    }
  }
  return nullptr;
}

std::vector<std::string> preorder_names(const aiNode* node) {
  std::vector<std::string> names{node->mName.C_Str()};
  for (unsigned int k = 0; k < node->mNumChildren; ++k) {
    const std::vector<std::string> below = preorder_names(node->mChildren[k]);
    names.insert(names.end(), below.begin(), below.end());
  }
  return names;
}

std::vector<unsigned int> meshes_of(const aiNode* node) {
  return std::vector<unsigned int>(node->mMeshes, node->mMeshes + node->mNumMeshes);
}

std::string material_name(const aiScene& scene, unsigned int mesh) {
  aiString name;
  scene.mMaterials[scene.mMeshes[mesh]->mMaterialIndex]->Get(AI_MATKEY_NAME, name);
  return name.C_Str();
}

OxGcRGBAMaterial material(const char* name, double red, double green, double blue) {
  const OxGcRGBAColor black(0, 0, 0, 1, "");
  return OxGcRGBAMaterial(OxString(name), OxGcRGBAColor(red, green, blue, 1, ""), black, black,
                          black, 10, 0, OxString(""), OxGcMaterial::TEXTURE_MODULATE, OxString(""),
                          1, 1, 0, OxString(""), 0, 0, 0);
}

Ox3dBBox viewport_box(const OxSgNode* top) {
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, const_cast<OxSgNode*>(top));
  graph.compute_bbox(0);
  return graph.get_viewport_data(0)->bbox_;
}

// The kinds of cores: transformation and group cores become file nodes, geometry leaves the
// meshes of the node above, other kinds and nodes without a core are left out with their
// subtrees, and a mesh object used twice is one mesh of the file.
TEST(WriteMapping, CoresBecomeNodesAndMeshesAndOtherKindsAreLeftOut) {
  oxtest::HookRecorder hooks;
  Tree tree;
  OxSgNode* root = tree.group();
  OxSgMeshObject* shared = triangle("tri");
  tree.geometry(root, shared);
  OxSgNode* arm = tree.transform(root, Ox3dTransform::translation(1, 2, 3));
  tree.geometry(arm, shared);
  tree.geometry(tree.other(root), triangle("hidden by another kind"));
  tree.geometry(tree.bare(root), triangle("hidden by no core"));
  OxSgWriteOptions options;
  options.name = [arm](const OxSgNode& node) { return &node == arm ? "arm" : "root"; };

  const std::unique_ptr<aiScene> scene = map(root, options);
  const aiNode* top = scene->mRootNode;
  EXPECT_STREQ("root", top->mName.C_Str());
  EXPECT_TRUE(top->mTransformation.IsIdentity());
  ASSERT_EQ(1u, top->mNumChildren);
  const aiNode* written_arm = child(top, "arm");
  ASSERT_NE(nullptr, written_arm);
  EXPECT_EQ(1.0f, written_arm->mTransformation.a4);
  EXPECT_EQ(2.0f, written_arm->mTransformation.b4);
  EXPECT_EQ(3.0f, written_arm->mTransformation.c4);
  EXPECT_EQ(0u, written_arm->mNumChildren);
  ASSERT_EQ(1u, scene->mNumMeshes);
  EXPECT_EQ(std::vector<unsigned int>{0}, meshes_of(top));
  EXPECT_EQ(std::vector<unsigned int>{0}, meshes_of(written_arm));
  EXPECT_EQ(3u, scene->mMeshes[0]->mNumVertices);
  EXPECT_EQ(1u, scene->mMeshes[0]->mNumFaces);
  EXPECT_STREQ("tri", scene->mMeshes[0]->mName.C_Str());
  EXPECT_TRUE(hooks.reports().empty());
}

TEST(WriteMapping, SwitchedOffNodesAreLeftOutUnlessAskedFor) {
  Tree tree;
  OxSgNode* root = tree.group();
  OxSgNode* hidden = tree.transform(root, Ox3dTransform::translation(5, 0, 0));
  tree.geometry(hidden, triangle("under an invisible node"));
  hidden->make_invisible();
  tree.geometry(root, triangle("inactive"))->make_inactive();

  const std::unique_ptr<aiScene> shown = map(root);
  EXPECT_EQ(0u, shown->mRootNode->mNumChildren);
  EXPECT_EQ(0u, shown->mRootNode->mNumMeshes);
  EXPECT_EQ(0u, shown->mNumMeshes);

  OxSgWriteOptions options;
  options.include_switched_off = true;
  const std::unique_ptr<aiScene> all = map(root, options);
  EXPECT_EQ(1u, all->mRootNode->mNumChildren);
  EXPECT_EQ(1u, all->mRootNode->mNumMeshes);
  EXPECT_EQ(2u, all->mNumMeshes);

  root->make_inactive(); // the top's own switches count too: an empty scene
  const std::unique_ptr<aiScene> none = map(root);
  EXPECT_EQ(0u, none->mRootNode->mNumChildren);
  EXPECT_EQ(0u, none->mNumMeshes);
  EXPECT_EQ(1u, none->mNumMaterials);
}

// A geometry node holds its mesh in a file node of its own where it cannot give it to a node
// above: at the top, and when file nodes are written below it.
TEST(WriteMapping, GeometryAtTheTopOrAboveFileNodesGetsANodeOfItsOwn) {
  Tree tree;
  OxSgNode* top = tree.geometry(nullptr, triangle("top"));
  OxSgNode* below = tree.transform(top, Ox3dTransform::translation(0, 0, 1));
  tree.geometry(below, triangle("below"));
  tree.geometry(top, triangle("beside")); // a geometry child: one more mesh of the same node

  const std::unique_ptr<aiScene> scene = map(top);
  const aiNode* root = scene->mRootNode;
  EXPECT_TRUE(root->mTransformation.IsIdentity());
  EXPECT_EQ(2u, root->mNumMeshes);
  ASSERT_EQ(1u, root->mNumChildren);
  EXPECT_EQ(1u, root->mChildren[0]->mNumMeshes);
  EXPECT_EQ(0.0f, root->mChildren[0]->mTransformation.a4);
  EXPECT_EQ(1.0f, root->mChildren[0]->mTransformation.c4);
  EXPECT_EQ(3u, scene->mNumMeshes);
}

// A geometry object that is no mesh becomes its box: a closed mesh facing outwards (its signed
// volume is the box's), or nothing.
TEST(WriteMapping, OtherGeometryBecomesItsBoxOrNothing) {
  Tree tree;
  OxSgNode* root = tree.group();
  auto* object = new OxGeObject();
  object->bbox_ = Ox3dBBox(Ox3dPoint(1, 2, 3), Ox3dPoint(4, 6, 8));
  tree.geometry(root, object);
  tree.geometry(root, new OxGeObject()); // an empty box: nothing to write

  const std::unique_ptr<aiScene> scene = map(root);
  ASSERT_EQ(1u, scene->mNumMeshes);
  const aiMesh& box = *scene->mMeshes[0];
  EXPECT_EQ(8u, box.mNumVertices);
  EXPECT_EQ(12u, box.mNumFaces);
  double volume = 0;
  aiVector3D lo = box.mVertices[0];
  aiVector3D hi = box.mVertices[0];
  for (unsigned int f = 0; f < box.mNumFaces; ++f) {
    const aiVector3D& a = box.mVertices[box.mFaces[f].mIndices[0]];
    const aiVector3D& b = box.mVertices[box.mFaces[f].mIndices[1]];
    const aiVector3D& c = box.mVertices[box.mFaces[f].mIndices[2]];
    volume += double(a * (b ^ c)) / 6.0;
  }
  for (unsigned int v = 0; v < 8; ++v) {
    lo = aiVector3D(std::min(lo.x, box.mVertices[v].x), std::min(lo.y, box.mVertices[v].y),
                    std::min(lo.z, box.mVertices[v].z));
    hi = aiVector3D(std::max(hi.x, box.mVertices[v].x), std::max(hi.y, box.mVertices[v].y),
                    std::max(hi.z, box.mVertices[v].z));
  }
  EXPECT_EQ(aiVector3D(1, 2, 3), lo);
  EXPECT_EQ(aiVector3D(4, 6, 8), hi);
  EXPECT_NEAR(3.0 * 4.0 * 5.0, volume, 1e-9);

  OxSgWriteOptions skip;
  skip.other_geometry = OxSgWriteOptions::OtherGeometry::skip;
  EXPECT_EQ(0u, map(root, skip)->mNumMeshes);
}

// The file's materials: those used, in the order of first use; an empty slot, a slot beyond
// the table and a graph without a table all give the default material, once.
TEST(WriteMapping, MaterialsComeFromTheTableInTheOrderOfFirstUse) {
  oxtest::HookRecorder hooks;
  OxSgGraph graph;
  graph.reserve_materials(2);
  OxGcRGBAMaterial unused = material("unused", 0, 0, 0);
  OxGcRGBAMaterial red = material("red", 1, 0, 0);
  graph.set_material(0, &unused);
  graph.set_material(1, &red);
  Tree tree;
  OxSgNode* root = tree.group();
  const unsigned int slots[] = {2, 1, 7, 1}; // empty, red, beyond the table, red
  for (unsigned int k = 0; k < 4; ++k) {
    tree.geometry(tree.transform(root, Ox3dTransform::translation(k, 0, 0)),
                  triangle("t", 0, slots[k]));
  }
  OxSgWriteOptions options;
  options.materials = &graph;
  const std::unique_ptr<aiScene> scene = map(root, options);
  ASSERT_EQ(4u, scene->mNumMeshes);
  ASSERT_EQ(2u, scene->mNumMaterials);
  // Siblings of a tree without a source come in the order of the children sets: the meshes'
  // slots are found by their x offset.
  EXPECT_EQ(0u, scene->mMeshes[0]->mMaterialIndex); // numbered by first use
  std::vector<std::string> names(4);
  const aiNode* top = scene->mRootNode;
  for (unsigned int c = 0; c < top->mNumChildren; ++c) {
    const auto k = static_cast<unsigned int>(top->mChildren[c]->mTransformation.a4);
    names.at(k) = material_name(*scene, top->mChildren[c]->mMeshes[0]);
  }
  EXPECT_EQ((std::vector<std::string>{"default_material", "red", "default_material", "red"}),
            names);
  for (unsigned int m = 0; m < 2; ++m) {
    aiString name;
    aiColor4D diffuse;
    scene->mMaterials[m]->Get(AI_MATKEY_NAME, name);
    scene->mMaterials[m]->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
    if (std::strcmp(name.C_Str(), "red") == 0) {
      EXPECT_EQ(aiColor4D(1, 0, 0, 1), diffuse);
    }
  }

  const std::unique_ptr<aiScene> without = map(root);
  EXPECT_EQ(1u, without->mNumMaterials);
  EXPECT_EQ("default_material", material_name(*without, 3));
  EXPECT_TRUE(hooks.reports().empty());
}

TEST(WriteMapping, NamesAreUniqueAndUtf8) {
  Tree tree;
  OxSgNode* root = tree.group();
  OxSgNode* a = tree.group(root);
  OxSgNode* b = tree.group(root);
  OxSgNode* c = tree.group(b);
  OxSgNode* d = tree.group(b);
  OxSgWriteOptions options;
  options.name = [&](const OxSgNode& n) -> std::string {
    if (&n == root) {
      return "part";
    }
    if (&n == c) {
      return "B\xf6"
             "den"; // Latin-1
    }
    return &n == d ? "" : "part";
  };
  (void)a;
  const std::vector<std::string> names = preorder_names(map(root, options)->mRootNode);
  ASSERT_EQ(5u, names.size());
  std::vector<std::string> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ((std::vector<std::string>{"B\xc3\xb6"
                                      "den",
                                      "node", "part", "part_1", "part_2"}),
            sorted);
  EXPECT_EQ("part", names[0]);

  const struct {
    const char* in;
    const char* out;
  } texts[] = {
      {"plain", "plain"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},   // UTF-8 stays
      {"\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},           // Latin-1 becomes UTF-8
      {"x\xc3", "x\xc3\x83"},                       // a sequence cut short
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"}, // a surrogate is no character
      {"\xf0\x9f\x99\x82", "\xf0\x9f\x99\x82"},     // four bytes
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},             // an overlong form
  };
  for (const auto& t : texts) {
    Tree one;
    OxSgWriteOptions named;
    named.name = [&t](const OxSgNode&) { return t.in; };
    EXPECT_STREQ(t.out, map(one.group(), named)->mRootNode->mName.C_Str()) << t.in;
  }
}

// Normals are written as unit vectors that normalising again leaves as they are, so that the
// second write of a file read back gives the same bytes; a mesh with a normal of no direction
// is written without normals.
TEST(WriteMapping, NormalsAreUnitVectorsThatStayPut) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-3, 3);
  auto* mesh = new OxSgMeshObject();
  const std::size_t count = 30000;
  for (std::size_t v = 0; v < count; ++v) {
    for (int k = 0; k < 3; ++k) {
      mesh->positions_.push_back(float(v));
      mesh->normals_.push_back(coordinate(random));
    }
  }
  mesh->bbox_ = Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(count - 1, count - 1, count - 1));
  Tree tree;
  OxSgNode* root = tree.group();
  tree.geometry(root, mesh);
  const std::unique_ptr<aiScene> first = map(root);
  ASSERT_NE(nullptr, first->mMeshes[0]->mNormals);
  // The written normals as a mesh of their own, written again.
  auto* again = new OxSgMeshObject();
  again->positions_ = mesh->positions_;
  again->bbox_ = mesh->bbox_;
  for (std::size_t v = 0; v < count; ++v) {
    const aiVector3D& n = first->mMeshes[0]->mNormals[v];
    again->normals_.insert(again->normals_.end(), {n.x, n.y, n.z});
    const float square = n.x * n.x + n.y * n.y + n.z * n.z;
    ASSERT_EQ(1.0f, std::sqrt(square)) << v; // as readers and exporters compute it
    const float* in = &mesh->normals_[v * 3];
    const double cosine =
        (double(in[0]) * n.x + double(in[1]) * n.y + double(in[2]) * n.z) /
        std::sqrt(double(in[0]) * in[0] + double(in[1]) * in[1] + double(in[2]) * in[2]);
    ASSERT_NEAR(1.0, cosine, 1e-6) << v;
  }
  OxSgNode* second_root = tree.group();
  tree.geometry(second_root, again);
  const std::unique_ptr<aiScene> second = map(second_root);
  EXPECT_EQ(0, std::memcmp(first->mMeshes[0]->mNormals, second->mMeshes[0]->mNormals,
                           count * sizeof(aiVector3D)));

  Tree other;
  OxSgNode* top = other.group();
  OxSgMeshObject* flat = triangle("flat");
  flat->normals_[5] = 0; // the second normal has no direction
  other.geometry(top, flat);
  other.geometry(top, triangle("good"));
  const std::unique_ptr<aiScene> scene = map(top);
  ASSERT_EQ(2u, scene->mNumMeshes);
  const bool flat_first = std::strcmp(scene->mMeshes[0]->mName.C_Str(), "flat") == 0;
  const aiMesh& without = *scene->mMeshes[flat_first ? 0 : 1];
  const aiMesh& with = *scene->mMeshes[flat_first ? 1 : 0];
  EXPECT_EQ(nullptr, without.mNormals);
  ASSERT_NE(nullptr, with.mNormals);
  EXPECT_EQ(aiVector3D(0, 0, 1), with.mNormals[2]);
}

// Where the exporter keeps only the top node's children (3MF), each use of a mesh is a child
// of its own, its vertices carried to the top.
TEST(WriteMapping, FlatFormatsCarryEachUseOfAMeshToTheTop) {
  Tree tree;
  OxSgNode* root = tree.group();
  OxSgMeshObject* shared = triangle("tri");
  tree.geometry(root, shared);
  tree.geometry(tree.transform(root, Ox3dTransform::translation(10, 0, 0) *
                                         Ox3dTransform::rotation(std::acos(-1.0) / 2, 1, 0, 0) *
                                         Ox3dTransform::scaling(2, 2, -2)),
                shared);
  const std::unique_ptr<aiScene> scene = map(root, {}, OxSgWriteTraits{false, true});
  ASSERT_EQ(2u, scene->mRootNode->mNumChildren);
  ASSERT_EQ(2u, scene->mNumMeshes);
  EXPECT_EQ(aiVector3D(1, 0, 0), scene->mMeshes[0]->mVertices[1]);
  EXPECT_EQ(aiVector3D(12, 0, 0), scene->mMeshes[1]->mVertices[1]);
  // The normal goes by the inverse transpose: z, mirrored by the scaling, then turned to y.
  ASSERT_NE(nullptr, scene->mMeshes[1]->mNormals);
  const aiVector3D n = scene->mMeshes[1]->mNormals[1];
  EXPECT_NEAR(0, n.x, 1e-6);
  EXPECT_NEAR(1, n.y, 1e-6);
  EXPECT_NEAR(0, n.z, 1e-6);
  for (unsigned int k = 0; k < 2; ++k) {
    EXPECT_TRUE(scene->mRootNode->mChildren[k]->mTransformation.IsIdentity());
    EXPECT_EQ(1u, scene->mRootNode->mChildren[k]->mNumMeshes);
  }
}

/// A scratch directory of the test.
class WriteFiles : public ::testing::Test {
protected:
  /// Writes a loaded scene as the tool converts it, with its names, sharing and materials, to
  /// the scratch file `name`; answers the file's path.
  std::string write_loaded(const OxSgImportScene& scene, const std::string& name) {
    OxSgGraph graph;
    scene.store_materials(graph);
    OxSgWriteOptions options;
    options.source = &scene;
    options.materials = &graph;
    std::string path = scratch_.file(name);
    OxSgSceneWriter::write(scene.get_root(), path, options);
    return path;
  }

  oxtest::ScratchDir scratch_{std::string("write_") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

std::string write_error(const OxSgNode* top, const std::string& path,
                        const OxSgWriteOptions& options = {}) {
  try {
    OxSgSceneWriter::write(top, path, options);
  } catch (const OxSgWriteError& e) {
    return e.what();
  }
  return "";
}

// Every failure throws the writer's error, which names the path first and then the fault, and
// leaves nothing in the directory: no file at the path, no temporary file beside it.
TEST_F(WriteFiles, FailuresThrowOneErrorAndLeaveNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Tree tree;
  OxSgNode* good = tree.group();
  tree.geometry(good, triangle("t"));
  OxSgNode* cycle = tree.group();
  OxSgNode* inner = tree.group(cycle);
  inner->add_child(cycle); // cycle -> inner -> cycle
  OxSgNode* matrix = tree.transform(nullptr, Ox3dTransform::translation(1e300, 0, 0));
  OxSgNode* vertex = tree.group();
  OxSgMeshObject* bad_vertex = triangle("bad vertex");
  bad_vertex->positions_[4] = inf;
  tree.geometry(vertex, bad_vertex);
  OxSgNode* index = tree.group();
  OxSgMeshObject* bad_index = triangle("bad index");
  bad_index->indices_[2] = 5;
  tree.geometry(index, bad_index);
  OxSgNode* arrays = tree.group();
  OxSgMeshObject* bad_arrays = triangle("bad arrays");
  bad_arrays->normals_.pop_back();
  tree.geometry(arrays, bad_arrays);
  OxSgNode* far = tree.group();
  OxSgMeshObject* far_mesh = triangle("far");
  far_mesh->positions_[3] =
      1e20f; // FBX's reader takes it for 0, and from 1e24 on its exporter fails
  tree.geometry(far, far_mesh);
  OxSgNode* box = tree.group();
  auto* infinite = new OxGeObject();
  infinite->bbox_ = Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(inf, 1, 1));
  tree.geometry(box, infinite);
  OxGcRGBAMaterial not_finite = material("glow", nan, 0, 0);
  OxSgGraph graph;
  graph.reserve_materials(0);
  graph.set_material(0, &not_finite);
  OxSgWriteOptions with_graph;
  with_graph.materials = &graph;
  OxSgWriteOptions unknown;
  unknown.format = "qqq";

  const struct {
    const OxSgNode* top;
    std::string path;
    OxSgWriteOptions options;
    const char* fault;
  } cases[] = {
      {good, scratch_.file("a.glb"), unknown, "unknown format \"qqq\" (known: glb, gltf, obj"},
      {good, scratch_.file("a.qqq"), {}, "no format for the extension \".qqq\""},
      {good, scratch_.file("a"), {}, "no extension"},
      {good, "", {}, "no path given"},
      {good, scratch_.file("missing/a.glb"), {}, "cannot be written: no directory"},
      {good, scratch_.path().string(), {}, "is a directory"},
      {nullptr, scratch_.file("a.glb"), {}, "no top node given"},
      {cycle, scratch_.file("a.glb"), {}, "the tree has a cycle"},
      {matrix,
       scratch_.file("a.obj"),
       {},
       "transformation has a non-finite entry (row 0, column 3)"},
      {vertex, scratch_.file("a.ply"), {}, "mesh \"bad vertex\": vertex 1 is not finite"},
      {index, scratch_.file("a.glb"), {}, "triangle 0 names vertex 5 of 3"},
      {arrays, scratch_.file("a.glb"), {}, "do not fit together"},
      {box, scratch_.file("a.glb"), {}, "the geometry object's box is not finite"},
      {far,
       scratch_.file("a.fbx"),
       {},
       "mesh \"far\": a vertex coordinate of 1e+20 is beyond what FBX's text holds"},
      {good, scratch_.file("a.gltf"), with_graph,
       "material slot 0 \"glow\": diffuse color is not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const std::string message = write_error(c.top, c.path, c.options);
    const std::string label = c.path.empty() ? "(empty path)" : c.path;
    EXPECT_EQ(0u, message.rfind(label + ": ", 0)) << message;
    EXPECT_NE(std::string::npos, message.find(c.fault)) << message;
    EXPECT_TRUE(scratch_.entries().empty());
  }

  OxSgGraph empty;
  try {
    OxSgSceneWriter::write(empty, 3, scratch_.file("a.glb"));
    ADD_FAILURE() << "a viewport without a record was written";
  } catch (const OxSgWriteError& e) {
    EXPECT_STREQ((scratch_.file("a.glb") + ": viewport 3 has no main node").c_str(), e.what());
  }
}

TEST_F(WriteFiles, AnUnwritableDirectoryIsAnError) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "the superuser writes into any directory";
  }
  const std::string locked = scratch_.file("locked");
  ASSERT_EQ(0, ::mkdir(locked.c_str(), 0500));
  Tree tree;
  const std::string message = write_error(tree.group(), locked + "/a.glb");
  ::chmod(locked.c_str(), 0700);
  EXPECT_NE(std::string::npos, message.find(": cannot be written: Permission denied")) << message;
}

// A write replaces the file whole; a failed one leaves the old file as it was. Companion files
// carry their final names, and the main file refers to them by those names. A symbolic link at
// the path is followed.
TEST_F(WriteFiles, AWriteReplacesTheFileWholeAndAFailedOneLeavesIt) {
  Tree tree;
  OxSgNode* root = tree.group();
  tree.geometry(root, triangle("t"));
  OxSgNode* cycle = tree.group();
  cycle->add_child(cycle);
  const std::string gltf = scratch_.write("scene.gltf", "old contents");
  EXPECT_NE("", write_error(cycle, gltf));
  EXPECT_EQ("old contents", oxtest::read_bytes(gltf));
  EXPECT_EQ(std::vector<std::string>{"scene.gltf"}, scratch_.entries());

  OxSgSceneWriter::write(root, gltf);
  OxSgSceneWriter::write(root, scratch_.file("scene.obj"));
  EXPECT_EQ((std::vector<std::string>{"scene.bin", "scene.gltf", "scene.mtl", "scene.obj"}),
            scratch_.entries()); // and no temporary file
  EXPECT_NE(std::string::npos, oxtest::read_bytes(gltf).find("\"uri\": \"scene.bin\""));
  EXPECT_NE(std::string::npos,
            oxtest::read_bytes(scratch_.file("scene.obj")).find("mtllib scene.mtl"));
  EXPECT_EQ(2u, OxSgImportScene::load(gltf)->node_count()); // the root and its mesh

  // A link is followed: the link stays, the file it names is replaced and keeps its mode.
  const std::string kept = scratch_.write("kept.glb", "old contents");
  ASSERT_EQ(0, ::chmod(kept.c_str(), 0640));
  const std::string link = scratch_.file("link.glb");
  ASSERT_EQ(0, ::symlink("kept.glb", link.c_str()));
  OxSgSceneWriter::write(root, link);
  struct stat info {};
  ASSERT_EQ(0, ::lstat(link.c_str(), &info));
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(0, ::stat(kept.c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777u);
  EXPECT_EQ(2u, OxSgImportScene::load(kept)->node_count());
}

// Only regular files are written: a FIFO, also behind a link, is refused and stays a FIFO. A
// dangling link is followed, and the companions go beside the file it names.
TEST_F(WriteFiles, OnlyRegularFilesAreWrittenAndDanglingLinksAreFollowed) {
  Tree tree;
  OxSgNode* root = tree.group();
  tree.geometry(root, triangle("t"));
  const std::string fifo = scratch_.file("pipe.glb");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string to_fifo = scratch_.file("to_pipe.obj");
  ASSERT_EQ(0, ::symlink("pipe.glb", to_fifo.c_str()));
  for (const std::string& path : {fifo, to_fifo}) {
    EXPECT_NE(std::string::npos, write_error(root, path).find(": is a FIFO, not a regular file"));
    struct stat info {};
    ASSERT_EQ(0, ::stat(path.c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
  }
  // Links that lead back to themselves are refused, not followed for ever.
  ASSERT_EQ(0, ::symlink("loop_b.glb", scratch_.file("loop_a.glb").c_str()));
  ASSERT_EQ(0, ::symlink("loop_a.glb", scratch_.file("loop_b.glb").c_str()));
  EXPECT_NE(std::string::npos, write_error(root, scratch_.file("loop_a.glb"))
                                   .find(": cannot follow the link: too many levels"));

  ASSERT_EQ(0, ::mkdir(scratch_.file("store").c_str(), 0700));
  const std::string link = scratch_.file("model.gltf");
  ASSERT_EQ(0, ::symlink("store/model.gltf", link.c_str()));
  OxSgSceneWriter::write(root, link);
  struct stat info {};
  ASSERT_EQ(0, ::lstat(link.c_str(), &info));
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(2u, OxSgImportScene::load(scratch_.file("store/model.gltf"))->node_count());
  EXPECT_EQ((std::vector<std::string>{"loop_a.glb", "loop_b.glb", "model.gltf", "pipe.glb", "store",
                                      "to_pipe.obj"}),
            scratch_.entries());
}

// No file that the source's load read is written: neither a companion (the buffer of the input
// as the output's buffer) nor the main file; the input still loads.
TEST_F(WriteFiles, FilesTheSourceWasReadFromAreNeverWritten) {
  const std::unique_ptr<OxSgImportScene> first = OxSgImportScene::load(VORNOXSG_SHELF_FIXTURE);
  const std::string input = write_loaded(*first, "a.gltf");
  ASSERT_EQ(0, std::rename(scratch_.file("a.bin").c_str(), scratch_.file("b.bin").c_str()));
  std::string text = oxtest::read_bytes(input);
  text.replace(text.find("\"a.bin\""), 7, "\"b.bin\"");
  scratch_.write("a.gltf", text);
  const std::unique_ptr<OxSgImportScene> scene = OxSgImportScene::load(input);
  EXPECT_EQ((std::vector<std::string>{input, scratch_.file("b.bin")}), scene->get_read_files());
  OxSgWriteOptions options;
  options.source = scene.get();
  const std::string bytes = oxtest::read_bytes(scratch_.file("b.bin"));
  const struct {
    const char* name;
    const char* fault;
  } cases[] = {
      {"b.gltf", ": cannot write "},
      {"b.bin", ": is a file the model was read from: never written over"},
      {"a.gltf", ": is a file the model was read from: never written over"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = write_error(scene->get_root(), scratch_.file(c.name), [&] {
      OxSgWriteOptions o = options;
      o.format = "gltf";
      return o;
    }());
    EXPECT_NE(std::string::npos, message.find(c.fault)) << message;
    EXPECT_NE(std::string::npos, message.find("read from")) << message;
  }
  EXPECT_EQ(bytes, oxtest::read_bytes(scratch_.file("b.bin")));
  EXPECT_EQ((std::vector<std::string>{"a.gltf", "b.bin"}), scratch_.entries());
  EXPECT_EQ(scene->node_count(), OxSgImportScene::load(input)->node_count());
}

// What a format cannot hold comes back as lines; a tree of which it would hold nothing is
// refused.
TEST_F(WriteFiles, WhatAFormatCannotHoldIsAnsweredAndNothingToWriteIsRefused) {
  Tree tree;
  OxSgNode* mixed = tree.group();
  tree.geometry(mixed, triangle("t"));
  tree.geometry(tree.group(mixed), points("p"));
  OxSgNode* only_points = tree.group();
  tree.geometry(only_points, points("p"));
  const std::vector<std::string> none;
  const std::vector<std::string> dropped{"STL keeps triangles only: 1 mesh of points (4 "
                                         "vertices) not written"};
  EXPECT_EQ(none, OxSgSceneWriter::write(mixed, scratch_.file("mixed.obj")));
  EXPECT_EQ(dropped, OxSgSceneWriter::write(mixed, scratch_.file("mixed.stl")));
  for (const char* format : {"stl", "3mf"}) {
    SCOPED_TRACE(format);
    const std::string path = scratch_.file(std::string("points.") + format);
    const std::string message = write_error(only_points, path);
    EXPECT_NE(std::string::npos, message.find("keeps triangles only: 1 mesh of points")) << message;
    EXPECT_NE(std::string::npos, message.find("nothing else is left to write")) << message;
  }
  EXPECT_EQ((std::vector<std::string>{"mixed.mtl", "mixed.obj", "mixed.stl"}), scratch_.entries());
}

/// The triangles that a loaded scene shows, over every use of every mesh.
std::size_t shown_triangles(const OxSgImportScene& scene) {
  std::size_t triangles = 0;
  for (std::size_t i = 0; i < scene.node_count(); ++i) {
    const auto* core = dynamic_cast<const OxSgGeometryCore*>(scene.get_node(i)->get_core());
    const auto* mesh =
        core != nullptr ? dynamic_cast<const OxSgMeshObject*>(core->get_geometry()) : nullptr;
    triangles += mesh != nullptr ? mesh->triangle_count() : 0;
  }
  return triangles;
}

// What assimp's exporters lose unless the writer steps in, in every format: the meshes after two
// nodes without meshes (X3D's reader dropped them), the top's matrix (FBX's exporter dropped it),
// and meshes of points, which COLLADA's reader took for triangles of their vertices. Each file
// reads back with the triangles and the box of the tree.
TEST_F(WriteFiles, EveryFormatKeepsTheTrianglesAndTheBox) {
  Tree tree;
  OxSgNode* top = tree.transform(nullptr, Ox3dTransform::scaling(10, 10, 10));
  OxSgNode* moved = tree.transform(top, Ox3dTransform::translation(0, 0, 2));
  tree.geometry(moved, triangle("first"));
  // A light and a camera of the source: placed nodes without meshes.
  tree.transform(top, Ox3dTransform::translation(4, 1, 5));
  tree.transform(top, Ox3dTransform::translation(7, -6, 5));
  OxSgNode* after = tree.transform(top, Ox3dTransform::translation(0, 0, 2));
  tree.geometry(tree.group(after), triangle("second", 3));
  tree.geometry(tree.group(top), points("cloud"));
  const Ox3dBBox triangles_box(Ox3dPoint(0, 0, 20), Ox3dPoint(40, 10, 20));
  for (const OxSgWriteFormat& format : OxSgSceneWriter::formats()) {
    SCOPED_TRACE(format.id);
    const std::string path = scratch_.file(std::string("kept.") + format.extension);
    const std::vector<std::string> not_kept = OxSgSceneWriter::write(top, path);
    const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load(path);
    EXPECT_EQ(2u, shown_triangles(*back));
    const Ox3dBBox box = viewport_box(back->get_root());
    bool points_lost = false;
    for (const std::string& line : not_kept) {
      points_lost = points_lost || line.find("keeps triangles only: 1 mesh of points") == 0 ||
                    line.find(" keeps triangles only: 1 mesh of points") != std::string::npos;
    }
    // Where the points are kept, their corner (10, 10, 60) joins the triangles' box.
    const Ox3dBBox expected =
        points_lost ? triangles_box : Ox3dBBox(Ox3dPoint(0, 0, 20), Ox3dPoint(40, 10, 60));
    for (int corner = 0; corner < 2; ++corner) {
      const Ox3dPoint a = corner == 0 ? box.get_min() : box.get_max();
      const Ox3dPoint b = corner == 0 ? expected.get_min() : expected.get_max();
      EXPECT_NEAR(b.get_x(), a.get_x(), 1e-4);
      EXPECT_NEAR(b.get_y(), a.get_y(), 1e-4);
      EXPECT_NEAR(b.get_z(), a.get_z(), 1e-4);
    }
  }
}

// Two materials of one name, or both without a name: every format that keeps materials reads
// both back, each on its mesh.
TEST_F(WriteFiles, MaterialsOfOneNameStayApart) {
  for (const char* name : {"paint", ""}) {
    SCOPED_TRACE(std::string("named \"") + name + "\"");
    OxSgGraph graph;
    graph.reserve_materials(2);
    OxGcRGBAMaterial red = material(name, 1, 0, 0);
    OxGcRGBAMaterial blue = material(name, 0, 0, 1);
    graph.set_material(0, &red);
    graph.set_material(1, &blue);
    Tree tree;
    OxSgNode* top = tree.group();
    tree.geometry(top, triangle("left", 0, 0));
    tree.geometry(top, triangle("right", 2, 1));
    OxSgWriteOptions options;
    options.materials = &graph;
    for (const char* id : {"glb", "gltf", "obj", "dae", "fbx", "x3d"}) {
      SCOPED_TRACE(id);
      if (OxSgSceneWriter::find_format(id) == nullptr) {
        continue;
      }
      const std::string path = scratch_.file(std::string("paint.") + id);
      OxSgSceneWriter::write(top, path, options);
      const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load(path);
      std::set<std::pair<float, float>> colors; // of the mesh at x offset (0 or 2): red, blue
      for (const OxSgMeshObject* mesh : back->get_meshes()) {
        ASSERT_LT(mesh->material_, back->get_materials().size());
        const OxGcRGBAColor& c = back->get_materials()[mesh->material_].get_diffuse();
        colors.emplace(mesh->bbox_.get_min().get_x(), float(c.get_red() - c.get_blue()));
      }
      EXPECT_EQ((std::set<std::pair<float, float>>{{0.f, 1.f}, {2.f, -1.f}}), colors);
    }
  }
}

// Matrices within assimp's tolerance of the identity (0.01 an entry), on the top and below it,
// which FBX's and X3D's exporters took for the identity, and STL's left out when it carried the
// vertices: the files read back with the moved box. Not PLY, whose exporter carries them so too,
// but whose file of meshes carried by the writer does not read back where one holds points.
TEST_F(WriteFiles, EveryFormatKeepsMatricesNearTheIdentity) {
  for (const bool on_top : {true, false}) {
    SCOPED_TRACE(on_top ? "on the top" : "below the top");
    Tree tree;
    const Ox3dTransform near = Ox3dTransform::translation(0.004, 0, 0.008);
    OxSgNode* top = on_top ? tree.transform(nullptr, near) : tree.group(nullptr);
    OxSgNode* moved = on_top ? top : tree.transform(top, near);
    tree.geometry(tree.group(moved), triangle("t"));
    for (const OxSgWriteFormat& format : OxSgSceneWriter::formats()) {
      SCOPED_TRACE(format.id);
      if (std::string(format.id) == "ply") {
        continue;
      }
      const std::string path = scratch_.file(std::string("near.") + format.extension);
      OxSgSceneWriter::write(top, path);
      const Ox3dBBox box = viewport_box(OxSgImportScene::load(path)->get_root());
      EXPECT_NEAR(0.004, box.get_min().get_x(), 1e-6);
      EXPECT_NEAR(1.004, box.get_max().get_x(), 1e-6);
      EXPECT_NEAR(0.008, box.get_min().get_z(), 1e-6);
    }
  }
}

// Line segments and points that a format has no place for are said: those beside a mesh's
// triangles, and in assimp's formats the segments of a mesh of lines where the format writes its
// vertices as points (where it keeps no points, the mesh is left out and said).
TEST_F(WriteFiles, LineSegmentsAndPointsThatAreNotWrittenAreSaid) {
  Tree tree;
  OxSgNode* top = tree.group();
  OxSgMeshObject* mixed = triangle("mixed");
  mixed->line_indices_ = {0, 1};
  mixed->point_indices_ = {2};
  tree.geometry(top, mixed);
  OxSgMeshObject* lines = points("lines");
  lines->line_indices_ = {0, 1, 2, 3};
  tree.geometry(top, lines);
  const std::string beside = " writes a mesh with triangles as its triangles alone: 2 line "
                             "segments and points of 1 mesh not written";
  const std::string as_points = " writes a mesh of lines as its vertices: the line segments of 1 "
                                "mesh not written";
  for (const OxSgWriteFormat& format : OxSgSceneWriter::formats()) {
    SCOPED_TRACE(format.id);
    const std::vector<std::string> not_kept =
        OxSgSceneWriter::write(top, scratch_.file(std::string("lines.") + format.extension));
    const auto said = [&not_kept](const std::string& end) {
      return std::any_of(not_kept.begin(), not_kept.end(), [&end](const std::string& line) {
        return line.size() >= end.size() &&
               line.compare(line.size() - end.size(), end.size(), end) == 0;
      });
    };
    const bool gltf = std::string(format.id) == "glb" || std::string(format.id) == "gltf";
    EXPECT_EQ(!gltf, said(beside));
    // glTF says it in its own words: a part of a glTF mesh holds one kind of primitive.
    EXPECT_EQ(gltf, said("mesh \"mixed\": 1 line segments and 1 points not written (a glTF mesh "
                         "part holds one kind of primitive)"));
    const bool holds_points = !gltf && OxSgSceneWriter::find_format(format.id) != nullptr &&
                              std::string(format.id) != "stl" && std::string(format.id) != "dae" &&
                              std::string(format.id) != "3mf";
    EXPECT_EQ(holds_points, said(as_points));
  }
}

// Names with the characters that XML and FBX's text strings reserve: every format that keeps
// names reads them back as they were, the top's name too, whether the top moves or not (FBX's
// exporter writes only the top's children), and the others still write files that load.
TEST_F(WriteFiles, NamesWithQuotesAndMarkupReadBackAsTheyWere) {
  const std::vector<std::string> names{"<3DSRoot>", "a\"b<c&d'e>", "tri & \"x\""};
  const char* const keep_names[] = {"glb", "gltf", "dae", "fbx"};
  for (const bool top_moves : {true, false}) {
    SCOPED_TRACE(top_moves ? "the top moves" : "the top does not move");
    Tree tree;
    OxSgNode* top = top_moves ? tree.transform(nullptr, Ox3dTransform::translation(1, 0, 0))
                              : tree.group(nullptr);
    OxSgNode* middle = tree.group(top);
    OxSgNode* leaf = tree.group(middle);
    tree.geometry(leaf, triangle("t"));
    const OxSgNode* const named[] = {top, middle, leaf};
    OxSgWriteOptions options;
    options.name = [&](const OxSgNode& node) {
      for (std::size_t i = 0; i < 3; ++i) {
        if (&node == named[i]) {
          return names[i];
        }
      }
      return std::string();
    };
    for (const OxSgWriteFormat& format : OxSgSceneWriter::formats()) {
      SCOPED_TRACE(format.id);
      const std::string path = scratch_.file(std::string("names.") + format.extension);
      OxSgSceneWriter::write(top, path, options);
      const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load(path);
      EXPECT_EQ(1u, shown_triangles(*back));
      if (std::find_if(std::begin(keep_names), std::end(keep_names), [&](const char* id) {
            return format.id == std::string(id);
          }) == std::end(keep_names)) {
        continue;
      }
      std::vector<std::string> read;
      for (std::size_t i = 0; i < back->node_count(); ++i) {
        read.emplace_back(back->get_name(back->get_node(i)));
      }
      for (const std::string& name : names) {
        EXPECT_NE(read.end(), std::find(read.begin(), read.end(), name)) << name;
      }
    }
  }
}

TEST_F(WriteFiles, ProgressRisesToOne) {
  Tree tree;
  OxSgNode* root = tree.group();
  tree.geometry(root, triangle("t"));
  std::vector<double> shares;
  OxSgWriteOptions options;
  options.progress = [&shares](double share) { shares.push_back(share); };
  OxSgSceneWriter::write(root, scratch_.file("p.glb"), options);
  ASSERT_GE(shares.size(), 3u);
  EXPECT_EQ(0.0, shares.front());
  EXPECT_EQ(1.0, shares.back());
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
}

/// What a file of a format gives back of the sample scene.
struct Kept {
  bool tree;      ///< every transformation, each at a node of its own
  bool shared;    ///< one mesh for the mesh object that two nodes show
  bool names;     ///< the names of the transformation nodes
  bool materials; ///< each mesh's diffuse color
  bool normals;   ///< the normals
  bool points;    ///< the mesh of points, as a mesh of its own
  bool texcoords; ///< the texture coordinates of the triangle
  bool colors;    ///< its vertex colors
  bool texture;   ///< its material's diffuse texture, found beside the file
};

/// The sample: a mesh with normals, texture coordinates, vertex colors and a texture shown by two
/// nodes (one of them rotated, the other moved by less than 0.01), a mesh of points under a third
/// node, two materials (orange, green).
class Sample {
public:
  explicit Sample(const std::string& image) {
    root_ = tree_.group();
    OxSgMeshObject* shared = triangle("tri", 0, 0);
    shared->texcoords_ = {0, 0, 1, 0, 0.25f, 0.75f};
    shared->colors_ = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0.5f};
    auto texture = std::make_shared<OxSgTextureSource>();
    texture->path_ = image;
    auto surface = std::make_shared<OxSgSurface>();
    surface->texture_reference_ = image;
    surface->texture_ = texture;
    shared->surface_ = surface;
    const Ox3dTransform moves[3] = {
        Ox3dTransform::translation(1, 2, 3) * Ox3dTransform::rotation(0.5, 0, 0, 1),
        Ox3dTransform::translation(0.005, 0, 0), Ox3dTransform::translation(0, -1, 0)};
    for (int k = 0; k < 3; ++k) {
      moves_[k] = moves[k];
      nodes_[k] = tree_.transform(root_, moves[k]);
      tree_.geometry(nodes_[k], k < 2 ? shared : points("cloud", 1));
    }
    graph_.reserve_materials(1);
    OxGcRGBAMaterial orange = material("orange", 1, 0.5, 0);
    OxGcRGBAMaterial green = material("green", 0, 1, 0);
    graph_.set_material(0, &orange);
    graph_.set_material(1, &green);
    options_.materials = &graph_;
    options_.name = [this](const OxSgNode& n) -> std::string {
      for (int k = 0; k < 3; ++k) {
        if (&n == nodes_[k]) {
          return kNames[k];
        }
      }
      return "root";
    };
  }

  const OxSgNode* root() const { return root_; }
  const OxSgWriteOptions& options() const { return options_; }

  /// What the scene read back keeps of this one.
  Kept compare(const OxSgImportScene& back) const {
    Kept k{};
    int moves = 0;
    int names = 0;
    std::vector<const OxGeObject*> shown;
    for (std::size_t i = 0; i < back.node_count(); ++i) {
      const OxSgNode* node = back.get_node(i);
      if (const auto* t = dynamic_cast<const OxSgTransformationCore*>(node->get_core())) {
        for (int m = 0; m < 3; ++m) {
          moves += near(t->get_transformation(), moves_[m]) ? 1 : 0;
          names += std::strcmp(back.get_name(node), kNames[m]) == 0 ? 1 : 0;
        }
      }
      if (const auto* g = dynamic_cast<const OxSgGeometryCore*>(node->get_core())) {
        shown.push_back(g->get_geometry());
      }
    }
    k.tree = moves == 3;
    k.names = names == 3;
    std::size_t triangle_meshes = 0;
    k.materials = !back.get_meshes().empty();
    k.normals = true;
    for (const OxSgMeshObject* mesh : back.get_meshes()) {
      const bool triangles = mesh->triangle_count() > 0;
      triangle_meshes += triangles ? 1 : 0;
      k.points = k.points || (!triangles && mesh->vertex_count() == 4);
      const OxGcRGBAColor none(-1, -1, -1, 1, "");
      const OxGcRGBAColor& c = mesh->material_ < back.get_materials().size()
                                   ? back.get_materials()[mesh->material_].get_diffuse()
                                   : none;
      k.materials = k.materials && c.get_red() == (triangles ? 1 : 0) &&
                    c.get_green() == (triangles ? 0.5 : 1) && c.get_blue() == 0;
      if (triangles) {
        k.normals = k.normals && mesh->normals_.size() == mesh->positions_.size();
        for (std::size_t i = 0; k.normals && i < mesh->indices_.size(); ++i) {
          const float* n = &mesh->normals_[mesh->indices_[i] * 3];
          k.normals =
              std::fabs(n[0]) < 1e-6 && std::fabs(n[1]) < 1e-6 && std::fabs(n[2] - 1) < 1e-6;
        }
        k.shared = mesh->triangle_count() == 1 && std::count(shown.begin(), shown.end(), mesh) == 2;
        k.texcoords = kept_values(mesh, mesh->texcoords_, {0, 0, 1, 0, 0.25f, 0.75f}, 2);
        k.colors = kept_values(mesh, mesh->colors_, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0.5f}, 4);
        const OxSgTextureSource* texture =
            mesh->surface_ != nullptr ? mesh->surface_->texture_.get() : nullptr;
        k.texture =
            texture != nullptr &&
            (texture->is_embedded() ? std::string(texture->data_.begin(), texture->data_.end())
                                    : oxtest::read_bytes(texture->path_)) == oxtest::png_2x2();
      }
    }
    k.shared = k.shared && triangle_meshes == 1;
    return k;
  }

private:
  /// Whether the mesh's values per vertex are the sample's, vertex by vertex (matched by
  /// position: formats may reorder or split vertices).
  static bool kept_values(const OxSgMeshObject* mesh, const std::vector<float>& values,
                          const std::vector<float>& expected, std::size_t per) {
    if (values.size() != mesh->vertex_count() * per || values.empty()) {
      return false;
    }
    const float corners[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (std::size_t v = 0; v < mesh->vertex_count(); ++v) {
      const float* p = &mesh->positions_[v * 3];
      for (std::size_t c = 0; c < 3; ++c) {
        if (std::fabs(p[0] - corners[c][0]) < 1e-6 && std::fabs(p[1] - corners[c][1]) < 1e-6) {
          for (std::size_t k = 0; k < per; ++k) {
            if (std::fabs(values[v * per + k] - expected[c * per + k]) > 1e-3) {
              return false;
            }
          }
        }
      }
    }
    return true;
  }

  static bool near(const Ox3dTransform& a, const Ox3dTransform& b) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) {
        if (std::fabs(a.get(r, c) - b.get(r, c)) > 1e-6) {
          return false;
        }
      }
    }
    return true;
  }

  static constexpr const char* kNames[3] = {"arm", "hand", "cloud"};
  Tree tree_;
  OxSgNode* root_;
  OxSgNode* nodes_[3];
  Ox3dTransform moves_[3];
  OxSgGraph graph_;
  OxSgWriteOptions options_;
};

// What each format keeps: the table of the guide's section "Saving a scene".
TEST_F(WriteFiles, EveryFormatKeepsWhatTheGuideSays) {
  const struct {
    const char* format;
    Kept kept;
  } table[] = {
      // tree, shared, names, materials, normals, points, texcoords, colors, texture
      {"glb", {true, true, true, true, true, true, true, true, true}},
      {"gltf", {true, true, true, true, true, true, true, true, true}},
      {"obj", {false, false, false, true, true, true, true, true, true}},
      {"ply", {false, false, false, false, true, false, false, false, false}},
      {"stl", {false, false, false, false, true, false, false, false, false}},
      {"dae", {true, true, true, false, true, false, true, false, true}}, // texture for color
      {"3mf", {false, false, false, false, false, false, false, false, false}},
      {"fbx", {true, true, true, true, true, true, true, true, true}},
      {"x3d", {false, false, true, true, true, true, true, true, false}}, // names: moved nodes
  };
  const Sample sample(scratch_.write("wood.png", oxtest::png_2x2()));
  std::vector<std::string> tested;
  for (const auto& row : table) {
    SCOPED_TRACE(row.format);
    if (OxSgSceneWriter::find_format(row.format) == nullptr) {
      continue; // this build's assimp does not export it
    }
    tested.push_back(row.format);
    const std::string path = scratch_.file(std::string("sample.") + row.format);
    const std::vector<std::string> not_kept =
        OxSgSceneWriter::write(sample.root(), path, sample.options());
    const Kept k = sample.compare(*OxSgImportScene::load(path));
    // What the format loses of the surfaces is said.
    EXPECT_EQ(!(row.kept.texcoords && row.kept.colors && row.kept.texture), !not_kept.empty());
    if (std::string(row.format) == "stl") {
      EXPECT_EQ((std::vector<std::string>{
                    "STL keeps triangles only: 1 mesh of points (4 vertices) not written",
                    "STL keeps no textures or their coordinates and no vertex colors: 1 texture, "
                    "1 mesh's texture coordinates, 1 mesh's vertex colors not written"}),
                not_kept);
    }
    EXPECT_EQ(row.kept.tree, k.tree);
    EXPECT_EQ(row.kept.shared, k.shared);
    EXPECT_EQ(row.kept.names, k.names);
    EXPECT_EQ(row.kept.materials, k.materials);
    EXPECT_EQ(row.kept.normals, k.normals);
    EXPECT_EQ(row.kept.points, k.points);
    EXPECT_EQ(row.kept.texcoords, k.texcoords);
    EXPECT_EQ(row.kept.colors, k.colors);
    EXPECT_EQ(row.kept.texture, k.texture);
  }
  std::vector<std::string> offered;
  for (const OxSgWriteFormat& f : OxSgSceneWriter::formats()) {
    offered.push_back(f.id);
  }
  EXPECT_EQ(offered, tested); // every format offered is in the table
}

// The fixture through glTF binary: the same tree, names, sharing and box, and the file of the
// tree read back is the same file.
TEST_F(WriteFiles, GlbOfALoadedTreeLoadsAsTheSameTreeAndWritesTheSameBytes) {
  const std::unique_ptr<OxSgImportScene> scene = OxSgImportScene::load(VORNOXSG_SHELF_FIXTURE);
  const std::string first = write_loaded(*scene, "first.glb");
  const std::unique_ptr<OxSgImportScene> back = OxSgImportScene::load(first);
  ASSERT_EQ(scene->node_count(), back->node_count());
  for (std::size_t i = 0; i < scene->node_count(); ++i) {
    EXPECT_STREQ(scene->get_name(scene->get_node(i)), back->get_name(back->get_node(i)));
  }
  EXPECT_EQ(2u, back->get_meshes().size());
  EXPECT_EQ(viewport_box(scene->get_root()), viewport_box(back->get_root()));
  const std::string second = write_loaded(*back, "second.glb");
  EXPECT_EQ(oxtest::read_bytes(first), oxtest::read_bytes(second));
}

// Matrices within 0.01 of the identity survive glTF, and a scene without meshes makes a valid
// file (no empty buffer list).
TEST_F(WriteFiles, GltfKeepsMatricesNearTheIdentityAndWritesEmptyScenes) {
  Tree tree;
  OxSgNode* root = tree.group();
  tree.geometry(tree.transform(root, Ox3dTransform::translation(0.004, 0, 0)), triangle("t"));
  for (const char* name : {"near.glb", "near.gltf"}) {
    OxSgSceneWriter::write(root, scratch_.file(name));
    const Ox3dBBox box = viewport_box(OxSgImportScene::load(scratch_.file(name))->get_root());
    EXPECT_EQ(0.004f, float(box.get_min().get_x())) << name;
  }
  Tree empty;
  OxSgSceneWriter::write(empty.group(), scratch_.file("empty.gltf"));
  const std::string json = oxtest::read_bytes(scratch_.file("empty.gltf"));
  EXPECT_EQ(std::string::npos, json.find("\"buffers\"")) << json;
  const std::vector<std::string> files = scratch_.entries();
  EXPECT_EQ(files.end(), std::find(files.begin(), files.end(), "empty.bin"));
  EXPECT_EQ(1u, OxSgImportScene::load(scratch_.file("empty.gltf"))->node_count());
}

// The guide's benchmark model, glTF to tree to glTF: the second write gives the bytes of the
// first.
TEST_F(WriteFiles, CylinderEngineIsByteStableOnTheSecondWrite) {
  const std::string model = std::string(VORNOXSG_TESTMODELS_DIR) +
                            "/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
  if (!std::ifstream(model)) {
    GTEST_SKIP() << "not installed: " << model;
  }
  std::string previous;
  std::string source = model;
  for (int round = 0; round < 2; ++round) {
    source =
        write_loaded(*OxSgImportScene::load(source), "engine" + std::to_string(round) + ".glb");
    if (round == 1) {
      EXPECT_EQ(previous.size(), oxtest::read_bytes(source).size());
      EXPECT_TRUE(previous == oxtest::read_bytes(source));
    }
    previous = oxtest::read_bytes(source);
  }
}

} // namespace
