// The io module: loading files, mapping assimp scenes to trees, errors, ownership, materials.
#include "oxsgimportscene_i.h"
#include "oxsgscenewriter_i.h"

#include "oxsgimportbuilder.h"
#include "scene_maker.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include "hook_recorder.h"
#include "scratch_dir.h"

#include <assimp/material.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

/// The files of a test, in a scratch directory.
using ImportFiles = oxtest::ScratchTest;

/// Calls the load and answers the message of the error it throws ("" when it throws none).
std::string load_error(const std::string& path) {
  try {
    // Only the module's own error is caught. An exception of another type leaves the helper and
    // fails the calling test, so it cannot pass for a properly reported fault.
    OxSgImportScene::load(path);
  } catch (const OxSgImportError& e) {
    return e.what();
  }
  return "";
}

// The counterpart of load_error for a scene made in memory. The label "memory" stands where a
// file's path would, so the expected messages begin with "memory: "; a scene that is accepted
// gives "".
std::string build_error(const aiScene& scene) {
  try {
    OxSgImportBuilder::build(scene, "memory");
  } catch (const OxSgImportError& e) {
    return e.what();
  }
  return "";
}

// Hangs the tree under viewport 0 of a graph of its own and lets the graph combine the boxes, so
// node transformations count. The box is returned by value because the graph ends with the
// function.
Ox3dBBox viewport_box(OxSgNode* root) {
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, root);
  graph.compute_bbox(0);
  return graph.get_viewport_data(0)->bbox_;
}

// The lowest corner comes first, then the highest. The tests use whole coordinates, which float
// and double both hold exactly, so no rounding enters the comparisons.
Ox3dBBox box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return Ox3dBBox(Ox3dPoint(x0, y0, z0), Ox3dPoint(x1, y1, z1));
}

// OBJ counts vertices from 1 and through the whole file, so the second face is 4 5 6 and not 1 2 3
// again. The two boxes together span -1 -1 -3 to 1 2 5.
const char* const kTwoObjects = "o first\n"
                                "v 0 0 0\nv 1 0 0\nv 0 2 0\n"
                                "f 1 2 3\n"
                                "o second\n"
                                "v -1 -1 -3\nv 0 -1 -3\nv 0 0 5\n"
                                "f 4 5 6\n";

// Every bad file ends in the module's error, which names the file first and then the fault.
TEST_F(ImportFiles, BadFilesThrowTheModulesErrorNamingFileAndFault) {
  // Binary STL whose header promises 100 triangles and holds one.
  std::string truncated_stl(80, 'x');
  // The count follows the 80-byte header in little-endian order, and one 50-byte record follows
  // the count: 134 bytes, where 100 triangles need 5084. The explicit length 4 matters, since a
  // plain literal would end at its first zero byte.
  truncated_stl += std::string("\x64\x00\x00\x00", 4) + std::string(50, '\0');
  const struct {
    std::string path;
    const char* fault;
  } cases[] = {
      {(dir_ / "missing.obj").string(), "no such file"},
      {"", "no such file"},
      {dir_.string(), "is a directory"},
      {write("empty.obj", ""), "empty file"},
      {write("truncated.stl", truncated_stl), "cannot be read"},
      {write("unknown.qqq", "nothing a reader knows\n"), "cannot be read"},
      {write("nan.obj", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), "is not finite"},
      {write("inf.obj", "v 0 0 0\nv inf 0 0\nv 0 1 0\nf 1 2 3\n"), "is not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string message = load_error(c.path);
    const std::string label = c.path.empty() ? "(empty path)" : c.path;
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    // The fault may stand anywhere in the message.
    EXPECT_EQ(0u, message.rfind(label + ": ", 0)) << message;
    EXPECT_NE(std::string::npos, message.find(c.fault)) << message;
  }
}

TEST_F(ImportFiles, ObjFileBecomesNamedMeshNodesWithTheVertexBox) {
  oxtest::HookRecorder hooks;
  const std::string path = write("two.obj", kTwoObjects);
  std::vector<double> progress;
  OxSgImportOptions options;
  options.progress = [&progress](double share) { progress.push_back(share); };
  const auto scene = OxSgImportScene::load(path, options);

  ASSERT_EQ(2u, scene->get_meshes().size());
  // Each use of a mesh adds a geometry node to the nodes that come from the file. Both meshes are
  // used once here, hence two more.
  EXPECT_EQ(scene->node_count(), scene->file_node_count() + 2);
  std::vector<std::string> mesh_names;
  for (std::size_t i = 0; i < scene->node_count(); ++i) {
    const OxSgNode* node = scene->get_node(i);
    // Index and node must lead back to each other for every node of the scene.
    EXPECT_EQ(i, scene->get_index(node));
    if (dynamic_cast<const OxSgGeometryCore*>(node->get_core()) != nullptr) {
      mesh_names.push_back(scene->get_name(node));
    }
  }
  // The names come in index order, so this also fixes the order of the geometry nodes: that of the
  // objects in the file.
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), mesh_names);
  EXPECT_EQ(box(-1, -1, -3, 1, 2, 5), viewport_box(scene->get_root()));
  const OxSgMeshObject& first = *scene->get_meshes()[0];
  EXPECT_EQ(3u, first.vertex_count());
  // The file's 1 2 3 become indices from 0.
  EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2}), first.indices_);
  EXPECT_EQ(box(0, 0, 0, 1, 2, 0), first.bbox_);

  // Has to stop the test when nothing was reported, because back() on an empty vector is
  // undefined.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(1.0, progress.back());
  for (std::size_t i = 1; i < progress.size(); ++i) {
    // Equal neighbours are allowed: progress may stand still but not fall.
    EXPECT_LE(progress[i - 1], progress[i]);
  }
  EXPECT_TRUE(hooks.reports().empty());
}

// The parse threads are kept between loads: loads running at the same time each get a thread of
// their own, a failed load leaves its thread fit for the next one, and a child of fork(), which
// inherits none of the parent's threads, still loads (it would wait forever on a kept one).
TEST_F(ImportFiles, LoadsSideBySideAfterAFailureAndInAForkedChild) {
  const std::string good = write("two.obj", kTwoObjects);
  const std::string bad = write("nan.obj", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_NE(std::string::npos, load_error(bad).find("is not finite"));
  ASSERT_EQ("", load_error(good));

  const int kThreads = 4;
  std::vector<std::size_t> meshes(kThreads, 0);
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // Every other thread alternates with a failing load, so failures and successes overlap.
        if (t % 2 == 1 && load_error(bad).find("is not finite") == std::string::npos) {
          errors[t] = "the bad file loaded";
        }
        meshes[t] += OxSgImportScene::load(good)->get_meshes().size();
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(10u, meshes[t]) << t;
    EXPECT_EQ("", errors[t]) << t;
  }

  // The child ends through exit(), which joins the thread its load kept, as any process's end
  // does; nothing buffered may be written twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    bool loaded = false;
    try {
      loaded = OxSgImportScene::load(good)->get_meshes().size() == 2;
    } catch (...) {
    }
    std::exit(loaded ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The mapping of a hierarchy: transformation cores where the matrix is not the identity, group
// cores where it is, one shared geometry object per mesh, parents and children linked.
TEST(ImportMapping, HierarchyWithSharedMeshAndTransforms) {
  // Two vertices and one degenerate triangle that names vertex 1 twice are enough, as the test
  // looks only at structure and boxes.
  aiMesh* cube = oxtest::make_mesh("cube", {0, 0, 0, 1, 1, 1}, {0, 1, 1});
  aiNode* left = oxtest::make_node("left", oxtest::translation(10, 0, 0), {0});
  aiNode* right = oxtest::make_node("right", oxtest::translation(0, -5, 0), {0});
  aiNode* root = oxtest::with_children(oxtest::make_node("root"), {left, right});
  const auto in = oxtest::make_scene(root, {cube});

  oxtest::HookRecorder hooks;
  auto scene = OxSgImportBuilder::build(*in, "memory");
  // Three nodes of the file, and one geometry node for each of the two uses of the cube: 3 + 2 =
  // 5.
  EXPECT_EQ(5u, scene->node_count());
  EXPECT_EQ(3u, scene->file_node_count());
  OxSgNode* top = scene->get_root();
  EXPECT_EQ(nullptr, top->get_parent());
  EXPECT_NE(nullptr, dynamic_cast<const OxSgGroupCore*>(top->get_core()));
  EXPECT_EQ(std::string("root"), scene->get_name(top));
  EXPECT_EQ(2u, top->get_children().size());

  OxSgMeshObject* mesh = scene->get_meshes().at(0);
  EXPECT_EQ(3, mesh->n_refs()); // the scene's and one per geometry core
  for (OxSgNode* child : top->get_children()) {
    EXPECT_EQ(top, child->get_parent());
    const auto* core = dynamic_cast<const OxSgTransformationCore*>(child->get_core());
    ASSERT_NE(nullptr, core);
    ASSERT_EQ(1u, child->get_children().size());
    const OxSgNode* mesh_node = *child->get_children().begin();
    EXPECT_EQ(child, mesh_node->get_parent());
    const auto* geometry = dynamic_cast<const OxSgGeometryCore*>(mesh_node->get_core());
    ASSERT_NE(nullptr, geometry);
    // Comparing the pointers shows that both nodes share one object; equal copies would fail here.
    EXPECT_EQ(mesh, geometry->get_geometry());
    EXPECT_EQ(std::string("cube"), scene->get_name(mesh_node));
  }
  // The left cube spans 10 0 0 to 11 1 1 and the right one 0 -5 0 to 1 -4 1; the result encloses
  // both.
  EXPECT_EQ(box(0, -5, 0, 11, 1, 1), viewport_box(top));

  // A node outside the scene gets an empty name, not a null pointer, and the node count as its
  // index, which is one past the last valid one.
  OxSgNode stranger;
  EXPECT_STREQ("", scene->get_name(&stranger));
  EXPECT_EQ(scene->node_count(), scene->get_index(&stranger));
  EXPECT_TRUE(hooks.reports().empty());
}

// A caller's reference keeps a mesh alive after the scene has gone; the scene's own go back.
TEST(ImportMapping, MeshHeldByCallerOutlivesTheScene) {
  const auto in = oxtest::make_scene(oxtest::make_node("root", aiMatrix4x4(), {0}),
                                     {oxtest::make_mesh("m", {1, 2, 3})});
  auto scene = OxSgImportBuilder::build(*in, "memory");
  OxSgMeshObject* mesh = scene->get_meshes().at(0);
  // Must come before the reset, which gives back the scene's reference and the geometry core's.
  // The count goes from 2 to 3 here and then down to 1.
  mesh->add_ref();
  scene.reset();
  EXPECT_EQ(1, mesh->n_refs());
  EXPECT_EQ(box(1, 2, 3, 1, 2, 3), mesh->bbox_);
  // Dropping the last reference does not free the object, so the delete has to follow.
  mesh->remove_ref();
  delete mesh;
}

// Defects of a scene found after part of the tree was built: the error names the node or mesh,
// and everything made so far is destroyed (the sanitizer and valgrind runs check that).
TEST(ImportMapping, DefectsNameTheNodeOrMesh) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  aiMatrix4x4 projective;
  // d3 is the third entry of the fourth row, so the message shows that row as 0 0 0.5 1.
  projective.d3 = 0.5f;
  aiMatrix4x4 not_finite = oxtest::translation(nan, 0, 0);
  aiMatrix4x4 infinite_scale;
  infinite_scale.b2 = inf;
  struct Case {
    const char* what;
    std::unique_ptr<aiScene> scene;
    const char* expected;
  };
  // A case owns its scene through a unique_ptr and can only be moved. The entries are therefore
  // pushed one by one; an initializer list would have to copy them.
  std::vector<Case> cases;
  cases.push_back({"no root", oxtest::make_scene(nullptr, {}), "memory: the file has no nodes"});
  cases.push_back(
      {"projective",
       oxtest::make_scene(oxtest::with_children(oxtest::make_node("top"),
                                                {oxtest::make_node("persp", projective)}),
                          {}),
       "memory: node \"persp\": projective transformation matrix (fourth row 0 0 0.5 "
       "1, not 0 0 0 1)"});
  cases.push_back({"NaN matrix", oxtest::make_scene(oxtest::make_node("bad", not_finite), {}),
                   "memory: node \"bad\": transformation matrix has a non-finite entry"});
  // A node without a name is identified by its number, which is 0 for the root.
  cases.push_back({"inf matrix", oxtest::make_scene(oxtest::make_node("", infinite_scale), {}),
                   "memory: node number 0 (unnamed): transformation matrix has a non-finite "
                   "entry"});
  cases.push_back({"NaN vertex",
                   oxtest::make_scene(oxtest::make_node("r", aiMatrix4x4(), {0}),
                                      {oxtest::make_mesh("hull", {0, 0, 0, 0, nan, 0}, {0, 1, 1})}),
                   "memory: mesh 0 \"hull\": vertex 1 is not finite"});
  // With a single mesh only index 0 is valid, so 1 is the smallest index that must be refused.
  cases.push_back({"mesh index",
                   oxtest::make_scene(oxtest::make_node("r", aiMatrix4x4(), {1}),
                                      {oxtest::make_mesh("only", {0, 0, 0})}),
                   "memory: node \"r\": uses mesh 1 of 1"});
  // No node uses this mesh, yet its faces are still checked. It has two vertices, so index 2 is
  // just out of range.
  cases.push_back({"face index",
                   oxtest::make_scene(oxtest::make_node("r"),
                                      {oxtest::make_mesh("tri", {0, 0, 0, 1, 0, 0}, {0, 1, 2})}),
                   "memory: mesh 0 \"tri\": face 0 names vertex 2 of 2"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole text is compared. A scene accepted by mistake gives "" and fails as well.
    EXPECT_EQ(c.expected, build_error(*c.scene));
  }
}

// Float rounding noise in the fourth row keeps the node affine (the top rows are the whole
// transformation); a larger entry there is projective and refused.
TEST(ImportMapping, FourthRowNoiseIsAffineAndMoreIsProjective) {
  // The deviation is measured from 0 in columns 0 to 2 and from 1 in column 3. The cases place the
  // limit between 9e-7, still accepted, and 2e-6, refused.
  const struct {
    int column;
    float value;
    bool accepted;
  } cases[] = {
      {0, 1e-7f, true},  {2, -9e-7f, true},  {3, 1.0f + 5e-7f, true},
      {1, 2e-6f, false}, {3, 0.999f, false}, {2, 0.5f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + " " + std::to_string(c.value));
    // The shift by 5 carries the point 1 2 3 to 6 2 3, so an accepted matrix must also keep its
    // top rows unchanged by the noise below them.
    aiMatrix4x4 m = oxtest::translation(5, 0, 0);
    m[3][c.column] = c.value;
    const auto in = oxtest::make_scene(oxtest::make_node("placed", m, {0}),
                                       {oxtest::make_mesh("point", {1, 2, 3})});
    if (c.accepted) {
      const auto scene = OxSgImportBuilder::build(*in, "memory");
      EXPECT_EQ(box(6, 2, 3, 6, 2, 3), viewport_box(scene->get_root()));
    } else {
      // The second call only supplies the failure text; it runs when the expectation fails.
      EXPECT_NE(std::string::npos, build_error(*in).find("projective")) << build_error(*in);
    }
  }
}

// A mesh without vertices still becomes a mesh object, but its box is empty and not a point at the
// origin. The holder's shift by 1 1 1 must not turn that empty box into a real one.
TEST(ImportMapping, EmptyMeshAndMeshlessNodesContributeNothing) {
  aiNode* holder = oxtest::make_node("holder", oxtest::translation(1, 1, 1), {0});
  aiNode* root = oxtest::with_children(oxtest::make_node("root"), {holder});
  const auto in = oxtest::make_scene(root, {oxtest::make_mesh("nothing", {})});
  auto scene = OxSgImportBuilder::build(*in, "memory");
  EXPECT_TRUE(scene->get_meshes().at(0)->bbox_.is_empty());
  EXPECT_TRUE(viewport_box(scene->get_root()).is_empty());
}

TEST(ImportMapping, MaterialsFillTheGraphsTableInFileOrder) {
  const auto in = oxtest::make_scene(oxtest::make_node("root"), {});
  in->mNumMaterials = 2;
  // The aiScene destructor deletes each material and then the array, so both must come from new.
  in->mMaterials = new aiMaterial*[2];
  for (unsigned int i = 0; i < 2; ++i) {
    in->mMaterials[i] = new aiMaterial();
    const aiString name("material" + std::to_string(i));
    in->mMaterials[i]->AddProperty(&name, AI_MATKEY_NAME);
    // The values differ by slot, so swapped materials would show: red 0.25 and shininess 8 for the
    // first, 0.5 and 16 for the second. Float holds them exactly, so they compare equal as
    // doubles.
    const aiColor4D diffuse(0.25f * float(i + 1), 0.5f, 0.75f, 1.0f);
    in->mMaterials[i]->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    const float shininess = 8.0f * float(i + 1);
    in->mMaterials[i]->AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
  }
  const auto scene = OxSgImportBuilder::build(*in, "memory");

  oxtest::HookRecorder hooks;
  OxSgGraph graph;
  scene->store_materials(graph);
  scene->store_materials(graph); // a second time: the table already has the slots
  ASSERT_EQ(2u, graph.get_number_of_materials());
  for (unsigned int i = 0; i < 2; ++i) {
    const OxGcRGBAMaterial* m = graph.get_material(i);
    EXPECT_STREQ(("material" + std::to_string(i)).c_str(), m->get_name().c_str());
    EXPECT_DOUBLE_EQ(0.25 * (i + 1), m->get_diffuse().get_red());
    EXPECT_DOUBLE_EQ(8.0 * (i + 1), m->get_shininess());
    // No opacity was set on the materials, which must come out as fully opaque.
    EXPECT_DOUBLE_EQ(0.0, m->get_transparency());
  }
  EXPECT_TRUE(hooks.reports().empty());
}

// A scene of two meshes, one on each of its two materials ("<prefix>0", "<prefix>1").
std::unique_ptr<OxSgImportScene> two_materials(const std::string& prefix) {
  aiMesh* first = oxtest::make_mesh("a", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  aiMesh* second = oxtest::make_mesh("b", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  first->mMaterialIndex = 1;
  second->mMaterialIndex = 0;
  const auto in =
      oxtest::make_scene(oxtest::make_node("root", aiMatrix4x4(), {0, 1}), {first, second});
  in->mNumMaterials = 2;
  in->mMaterials = new aiMaterial*[2];
  for (unsigned int i = 0; i < 2; ++i) {
    in->mMaterials[i] = new aiMaterial();
    const aiString name(prefix + std::to_string(i));
    in->mMaterials[i]->AddProperty(&name, AI_MATKEY_NAME);
  }
  return OxSgImportBuilder::build(*in, "memory");
}

std::vector<unsigned int> slots_of(const OxSgImportScene& scene) {
  std::vector<unsigned int> slots;
  for (const OxSgMeshObject* mesh : scene.get_meshes()) {
    slots.push_back(mesh->material_);
  }
  return slots;
}

// A second model's materials from a slot of its own: the first model's slots stay, and the
// second's meshes are numbered to name its own materials; storing again, or from another slot,
// follows the meshes' numbers.
TEST(ImportMapping, MaterialsFromAFirstSlotRenumberTheMeshes) {
  const auto car = two_materials("car");
  const auto house = two_materials("house");
  oxtest::HookRecorder hooks;
  OxSgGraph graph;
  car->store_materials(graph, 0);
  house->store_materials(graph, 2);
  ASSERT_EQ(graph.get_number_of_materials(), 4u);
  const char* const names[] = {"car0", "car1", "house0", "house1"};
  for (unsigned int i = 0; i < 4; ++i) {
    EXPECT_STREQ(graph.get_material(i)->get_name().c_str(), names[i]);
  }
  EXPECT_EQ(slots_of(*car), (std::vector<unsigned int>{1, 0}));
  EXPECT_EQ(slots_of(*house), (std::vector<unsigned int>{3, 2}));
  EXPECT_EQ(house->get_first_material_slot(), 2u);

  house->store_materials(graph); // again where the meshes say: the car's slots stay
  EXPECT_STREQ(graph.get_material(0)->get_name().c_str(), "car0");
  house->store_materials(graph, 7);
  EXPECT_EQ(slots_of(*house), (std::vector<unsigned int>{8, 7}));
  EXPECT_STREQ(graph.get_material(8)->get_name().c_str(), "house1");
  EXPECT_TRUE(hooks.reports().empty());

  // Two materials from the last slot would pass it: refused, and nothing changes.
  EXPECT_THROW(house->store_materials(graph, 4294967295u), std::out_of_range);
  EXPECT_EQ(slots_of(*house), (std::vector<unsigned int>{8, 7}));
  EXPECT_EQ(graph.get_number_of_materials(), 9u);
}

// The up direction that a reader records in the scene's metadata; anything malformed counts as
// none, and a missing sign as +1.
TEST(ImportMapping, UpAxisFromTheScenesMetadata) {
  // The expected values are known, axis and sign. Whatever is malformed falls back to unknown with
  // axis 1 and sign 1; a bad sign thus discards a valid axis too, as "sign 2" shows.
  const struct {
    const char* what;
    int axis;        // -1: no UpAxis entry
    int sign;        // 0: no UpAxisSign entry
    bool wrong_type; // UpAxis stored as a string
    OxSgImportUpAxis expected;
  } cases[] = {
      {"none", -1, 0, false, {false, 1, 1}},       {"z up", 2, 1, false, {true, 2, 1}},
      {"minus x", 0, -1, false, {true, 0, -1}},    {"y without a sign", 1, 0, false, {true, 1, 1}},
      {"axis 3", 3, 1, false, {false, 1, 1}},      {"sign 2", 2, 2, false, {false, 1, 1}},
      {"axis as text", 2, 1, true, {false, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto in = oxtest::make_scene(oxtest::make_node("root"), {});
    if (c.axis >= 0) {
      // Set fills a slot by its index, so there must be room for the sign in slot 1 exactly when a
      // sign is given.
      in->mMetaData = aiMetadata::Alloc(c.sign != 0 ? 2 : 1);
      if (c.wrong_type) {
        in->mMetaData->Set(0, "UpAxis", aiString(std::to_string(c.axis)));
      } else {
        // The C++ type of the argument decides the type stored in the entry, hence the explicit
        // 32-bit integer; the text case above stores a string under the same key.
        in->mMetaData->Set(0, "UpAxis", std::int32_t(c.axis));
      }
      if (c.sign != 0) {
        in->mMetaData->Set(1, "UpAxisSign", std::int32_t(c.sign));
      }
    }
    // The built scene is a temporary that ends with this statement, so the direction is kept as a
    // copy.
    const OxSgImportUpAxis up = OxSgImportBuilder::build(*in, "memory")->get_up_axis();
    EXPECT_EQ(c.expected.known, up.known);
    EXPECT_EQ(c.expected.axis, up.axis);
    EXPECT_EQ(c.expected.sign, up.sign);
  }
}

} // namespace

// A caller of several modules catches their failures as the modules' common error, with the
// module's own message.
TEST(ModuleErrors, LoadAndWriteFailuresAreTheCommonError) {
  const std::string missing = "/nonexistent/missing.obj";
  try {
    OxSgImportScene::load(missing);
    ADD_FAILURE() << "a missing file loaded";
  } catch (const OxSgError& e) {
    EXPECT_NE(dynamic_cast<const OxSgImportError*>(&e), nullptr);
    EXPECT_EQ(std::string(e.what()).rfind(missing + ": ", 0), 0u) << e.what();
  }
  try {
    OxSgSceneWriter::write(nullptr, "/nonexistent/out.glb");
    ADD_FAILURE() << "a null tree was written";
  } catch (const OxSgError& e) {
    EXPECT_NE(dynamic_cast<const OxSgWriteError*>(&e), nullptr);
  }
}
