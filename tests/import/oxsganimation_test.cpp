// Animations, cameras and skins of loaded files, and the player that poses them: the poses at
// chosen times against matrices worked out by hand from the files' keys.
#include "oxsganimation_i.h"
#include "oxsganimationplayer_i.h"
#include "oxsgimportscene_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgscenewriter_i.h"

#include "oxsgcore_i.h"
#include "oxsggraph_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

const std::string kModels = VORNOXSG_TESTMODELS_DIR;
const std::string kEachInterpolation = VORNOXSG_EACH_INTERPOLATION_FIXTURE;
constexpr double kPi = 3.14159265358979323846;

bool have(const std::string& path) {
  return std::filesystem::exists(path);
}

const Ox3dTransform& transformation_of(const OxSgNode* node) {
  const auto* core = dynamic_cast<const OxSgTransformationCore*>(node->get_core());
  EXPECT_NE(core, nullptr);
  static const Ox3dTransform identity;
  return core != nullptr ? core->get_transformation() : identity;
}

void expect_near(const Ox3dTransform& actual, const Ox3dTransform& expected, double tolerance,
                 const std::string& what) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(actual.get(r, c), expected.get(r, c), tolerance)
          << what << ": row " << r << " column " << c;
    }
  }
}

Ox3dTransform rows(const double (&m)[3][4]) {
  return Ox3dTransform(m);
}

const OxSgNodeChannel* channel_of(const OxSgAnimationClip& clip, const std::string& node) {
  for (const OxSgNodeChannel& channel : clip.channels) {
    if (channel.node_name == node) {
      return &channel;
    }
  }
  return nullptr;
}

// The hand-written file: node T translated in steps (keys 0, 1, 2 s), node R turned about z by
// a spherical-linear path from 0 to 90 degrees (0 to 2 s), node S scaled along x by a cubic
// spline from 1 to 3 with an out-tangent of 1 per second at the first key (0 to 2 s). Times
// outside the keys hold the end keys, as glTF says.
TEST(AnimationImport, GltfPosesMatchHandComputedMatricesForEachInterpolation) {
  auto scene = OxSgImportScene::load(kEachInterpolation);
  ASSERT_EQ(scene->get_animations().size(), 1u);
  const OxSgAnimationClip& clip = scene->get_animations()[0];
  EXPECT_EQ(clip.name, "each interpolation");
  EXPECT_DOUBLE_EQ(clip.duration, 2.0);
  ASSERT_EQ(clip.channels.size(), 3u);
  EXPECT_EQ(channel_of(clip, "T")->translation.interpolation, OxSgInterpolation::step);
  EXPECT_EQ(channel_of(clip, "R")->rotation.interpolation, OxSgInterpolation::linear);
  EXPECT_EQ(channel_of(clip, "S")->scale.interpolation, OxSgInterpolation::cubic_spline);

  // Hermite weights at u = 1/4 and 1/2 of the 2 s segment, times 2 s for the tangent's term.
  const double s_quarter = 0.84375 * 1 + 0.140625 * 2 * 1 + 0.15625 * 3;
  const double s_half = 0.5 * 1 + 0.125 * 2 * 1 + 0.5 * 3;
  struct Row {
    double time;
    double t[3];
    double degrees;
    double sx;
  };
  const Row table[] = {
      {0.0, {0, 0, 0}, 0.0, 1.0},     {0.5, {0, 0, 0}, 22.5, s_quarter},
      {1.0, {1, 2, 3}, 45.0, s_half}, {1.999, {1, 2, 3}, 89.955, 3.0},
      {2.0, {4, 5, 6}, 90.0, 3.0},    {7.5, {4, 5, 6}, 90.0, 3.0},
  };
  OxSgAnimationPlayer player(clip, OxSgAnimationPlayer::Mode::clamp);
  OxSgNode* const t = scene->find_node("T");
  OxSgNode* const r = scene->find_node("R");
  OxSgNode* const s = scene->find_node("S");
  for (const Row& row : table) {
    // Clamped past the end, so 7.5 s shows the last keys; the channels hold them beyond too.
    player.set_time(row.time);
    const std::string at = "at " + std::to_string(row.time) + " s";
    expect_near(transformation_of(t), Ox3dTransform::translation(row.t[0], row.t[1], row.t[2]),
                1e-9, "T " + at);
    expect_near(transformation_of(r), Ox3dTransform::rotation(row.degrees * kPi / 180, 0, 0, 1),
                1e-6, "R " + at);
    if (row.time != 1.999) {
      expect_near(transformation_of(s),
                  Ox3dTransform::translation(0, 0, 5) * Ox3dTransform::scaling(row.sx, 1, 1), 1e-6,
                  "S " + at);
    }
  }
  // The channels themselves hold the end keys outside them.
  expect_near(channel_of(clip, "T")->sample(-1.0), Ox3dTransform(), 1e-12, "T before the keys");
  expect_near(channel_of(clip, "T")->sample(9.0), Ox3dTransform::translation(4, 5, 6), 1e-12,
              "T after the keys");
}

// Collada's matrix keys, which assimp takes apart into translation, rotation and scale keys: at
// a key's time the pose is the file's matrix; half-way through the last segment the translation
// is half-way from x = 1 to x = 2; before the first key (0.0417 s), assimp's default state
// gives the node's rest matrix.
TEST(AnimationImport, ColladaNestedAnimationPosesMatchTheFilesMatrices) {
  const std::string path = kModels + "/Collada/box_nested_animation.dae";
  if (!have(path)) {
    GTEST_SKIP() << path << " not installed";
  }
  auto scene = OxSgImportScene::load(path);
  ASSERT_EQ(scene->get_animations().size(), 1u);
  const OxSgAnimationClip& clip = scene->get_animations()[0];
  EXPECT_NEAR(clip.duration, 1.666667, 1e-6);
  ASSERT_EQ(clip.channels.size(), 1u);
  const OxSgNodeChannel& channel = clip.channels[0];
  ASSERT_NE(channel.node, nullptr);
  EXPECT_EQ(channel.before, OxSgOutsideKeys::rest);

  const Ox3dTransform key_at_1s = rows({{0.8517552, 0.3390183, 0.3994742, 1},
                                        {8.0922e-8, 0.7624427, -0.6470557, -1},
                                        {-0.5239399, 0.5511332, 0.6494145, 0}});
  const Ox3dTransform last_key = Ox3dTransform::translation(2, -1, 0);
  const Ox3dTransform rest = rows({{0.7886751, -0.5773503, -0.211325, 0},
                                   {0.2113248, 0.5773503, -0.7886751, 0},
                                   {0.5773503, 0.5773503, 0.5773502, 0}});
  OxSgAnimationPlayer player(clip, OxSgAnimationPlayer::Mode::clamp);
  player.set_time(1.0);
  expect_near(transformation_of(channel.node), key_at_1s, 2e-6, "the key at 1 s");
  player.set_time(5.0);
  expect_near(transformation_of(channel.node), last_key, 2e-6, "clamped to the last key");
  player.set_time(0.0);
  expect_near(transformation_of(channel.node), rest, 2e-6, "before the first key");
  player.set_time((1.625 + 1.666667) / 2);
  EXPECT_NEAR(transformation_of(channel.node).get(0, 3), 1.5, 1e-5);
  EXPECT_NEAR(transformation_of(channel.node).get(1, 3), -1.0, 1e-6);
}

// simple_skin: joints 1 (at y = 1) and 2 (below it, turned about z by the clip), both with the
// inverse bind matrix translation(-0.5, -1, 0). glTF's formula for a vertex:
// sum of weight * world(joint) * inverse bind * vertex.
TEST(AnimationImport, SkinnedVerticesFollowTheReferenceFormula) {
  const std::string path = kModels + "/glTF2/simple_skin/simple_skin.gltf";
  if (!have(path)) {
    GTEST_SKIP() << path << " not installed";
  }
  auto scene = OxSgImportScene::load(path);
  ASSERT_EQ(scene->get_meshes().size(), 1u);
  const OxSgMeshObject& mesh = *scene->get_meshes()[0];
  ASSERT_NE(mesh.skin_, nullptr);
  const OxSgSkin& skin = *mesh.skin_;
  ASSERT_EQ(skin.joints.size(), 2u);
  EXPECT_EQ(skin.folded_vertices, 0u);
  const Ox3dTransform inverse_bind = Ox3dTransform::translation(-0.5, -1, 0);
  for (const Ox3dTransform& m : skin.inverse_bind) {
    expect_near(m, inverse_bind, 1e-6, "inverse bind matrix");
  }
  ASSERT_EQ(scene->get_animations().size(), 1u);
  OxSgAnimationPlayer player(scene->get_animations()[0]);
  // 1 s is a key: rotation (0, 0, 0.707, 0.707), 90 degrees about z.
  player.set_time(1.0);
  const Ox3dTransform joint0 = Ox3dTransform::translation(0, 1, 0);
  const Ox3dTransform joint1 = joint0 * Ox3dTransform::rotation(kPi / 2, 0, 0, 1);
  const OxSgNode* mesh_node = nullptr;
  for (std::size_t i = 0; i < scene->node_count(); ++i) {
    const auto* core = dynamic_cast<const OxSgGeometryCore*>(scene->get_node(i)->get_core());
    if (core != nullptr) {
      mesh_node = scene->get_node(i);
    }
  }
  ASSERT_NE(mesh_node, nullptr);
  std::vector<float> posed;
  oxsg_pose_skin(mesh, mesh_node, posed);
  ASSERT_EQ(posed.size(), mesh.positions_.size());
  // Which joint is which follows the weights: vertex 0 hangs on the first joint alone.
  for (std::size_t v = 0; v < mesh.vertex_count(); ++v) {
    const Ox3dPoint p(mesh.positions_[v * 3], mesh.positions_[v * 3 + 1],
                      mesh.positions_[v * 3 + 2]);
    double expected[3] = {0, 0, 0};
    for (unsigned int i = 0; i < OxSgSkin::kWeightsPerVertex; ++i) {
      const float w = skin.vertex_weights[v * 4 + i];
      const std::string& joint = skin.joint_names[skin.vertex_joints[v * 4 + i]];
      const Ox3dTransform& world = joint == skin.joint_names[0] ? joint0 : joint1;
      const Ox3dPoint q = (world * inverse_bind).transform_point(p);
      expected[0] += w * q.get_x();
      expected[1] += w * q.get_y();
      expected[2] += w * q.get_z();
    }
    EXPECT_NEAR(posed[v * 3], expected[0], 1e-3) << "vertex " << v;
    EXPECT_NEAR(posed[v * 3 + 1], expected[1], 1e-3) << "vertex " << v;
    EXPECT_NEAR(posed[v * 3 + 2], expected[2], 1e-3) << "vertex " << v;
  }
  // Worked out by hand: the top corner (1, 2, 0) on the second joint alone, and (0, 1, 0)
  // half on each.
  EXPECT_NEAR(posed[9 * 3], -1.0, 1e-3);
  EXPECT_NEAR(posed[9 * 3 + 1], 1.5, 1e-3);
  EXPECT_NEAR(posed[4 * 3], -0.25, 1e-3);
  EXPECT_NEAR(posed[4 * 3 + 1], 0.75, 1e-3);
}

// cameras.dae: "Camera" stands at x = 10 turned to look down -x, with a horizontal field of
// view of 49.13434 degrees and planes at 0.1 and 100. The file is z-up, and the reader turns
// it y-up at the root, so the node's up (the file's y) comes out as -z.
TEST(AnimationImport, CamerasComeWithTheirNodesPlacement) {
  const std::string path = kModels + "/Collada/cameras.dae";
  if (!have(path)) {
    GTEST_SKIP() << path << " not installed";
  }
  auto scene = OxSgImportScene::load(path);
  ASSERT_EQ(scene->get_cameras().size(), 3u);
  const OxSgCamera& camera = scene->get_cameras()[0];
  EXPECT_EQ(camera.name, "Camera");
  ASSERT_NE(camera.node, nullptr);
  EXPECT_NEAR(camera.horizontal_fov, 49.13434 * kPi / 180, 1e-5);
  EXPECT_NEAR(camera.near_plane, 0.1, 1e-6);
  EXPECT_NEAR(camera.far_plane, 100.0, 1e-4);
  const OxSgCameraPose pose = camera.pose();
  EXPECT_NEAR(pose.position.get_x(), 10.0, 1e-5);
  EXPECT_NEAR(pose.position.get_y(), 0.0, 1e-5);
  EXPECT_NEAR(pose.direction.get_x(), -1.0, 1e-5);
  EXPECT_NEAR(pose.up.get_z(), -1.0, 1e-5);
}

// The player renews a node's revision where its value changed and nowhere else: a still
// channel, and a time that gives the same pose, draw no revision.
TEST(AnimationPlayer, RenewsOnlyTheNodesWhoseTransformationChanged) {
  auto scene = OxSgImportScene::load(kEachInterpolation);
  OxSgAnimationPlayer player(scene->get_animations()[0]);
  OxSgNode* const t = scene->find_node("T");
  OxSgNode* const r = scene->find_node("R");
  player.set_time(0.25);
  const unsigned int t_before = t->revision();
  const unsigned int r_before = r->revision();
  // 0.25 to 0.75 s: T stays on its first step, R and S move.
  EXPECT_EQ(player.set_time(0.75), 2u);
  EXPECT_EQ(t->revision(), t_before);
  EXPECT_NE(r->revision(), r_before);
  const unsigned int root = scene->get_root()->revision();
  EXPECT_EQ(player.set_time(0.75), 0u);
  EXPECT_EQ(scene->get_root()->revision(), root);
}

// rest() gives the nodes their rest transformations again, renewing only those that moved.
TEST(AnimationPlayer, RestPutsTheNodesBack) {
  auto scene = OxSgImportScene::load(kEachInterpolation);
  OxSgAnimationPlayer player(scene->get_animations()[0]);
  player.set_time(1.5);
  EXPECT_EQ(player.rest(), 3u);
  expect_near(transformation_of(scene->find_node("T")), Ox3dTransform(), 1e-12, "T at rest");
  expect_near(transformation_of(scene->find_node("S")), Ox3dTransform::translation(0, 0, 5), 1e-12,
              "S at rest");
  EXPECT_EQ(player.rest(), 0u);
}

TEST(AnimationPlayer, ModesMapTimesIntoTheClip) {
  OxSgAnimationClip clip;
  clip.duration = 2.0;
  using Mode = OxSgAnimationPlayer::Mode;
  const struct {
    Mode mode;
    double seconds;
    double expected;
  } table[] = {
      {Mode::loop, 0.5, 0.5},      {Mode::loop, 2.5, 0.5},       {Mode::loop, -0.5, 1.5},
      {Mode::clamp, 2.5, 2.0},     {Mode::clamp, -1.0, 0.0},     {Mode::ping_pong, 2.5, 1.5},
      {Mode::ping_pong, 4.5, 0.5}, {Mode::ping_pong, -0.5, 0.5}, {Mode::loop, NAN, 0.0},
  };
  for (const auto& row : table) {
    OxSgAnimationPlayer player(clip, row.mode);
    EXPECT_DOUBLE_EQ(player.clip_time(row.seconds), row.expected)
        << "mode " << int(row.mode) << " at " << row.seconds;
  }
}

// Two clips at once, each on its own node: each player writes its own nodes only.
TEST(AnimationPlayer, SeveralClipsDriveTheirOwnNodes) {
  auto scene = OxSgImportScene::load(kEachInterpolation);
  OxSgAnimationClip only_t = scene->get_animations()[0];
  OxSgAnimationClip only_r = only_t;
  only_t.channels = {*channel_of(only_t, "T")};
  only_r.channels = {*channel_of(only_r, "R")};
  OxSgAnimationPlayer a(only_t);
  OxSgAnimationPlayer b(only_r);
  a.set_time(1.5);
  b.set_time(1.0);
  expect_near(transformation_of(scene->find_node("T")), Ox3dTransform::translation(1, 2, 3), 1e-9,
              "T at 1.5 s");
  expect_near(transformation_of(scene->find_node("R")), Ox3dTransform::rotation(kPi / 4, 0, 0, 1),
              1e-6, "R at 1 s");
}

// Written as glTF (binary and text) and read back, a file keeps its clips (names, durations),
// the poses of its nodes and skinned meshes at sampled times (the scene's box, which the player
// keeps for skinned meshes, and each channel's node in the root's coordinates) and its cameras.
// The written files stay for the glTF validator (import.animation_gltf_valid).
TEST(AnimationExport, GltfKeepsClipsPosesSkinsAndCameras) {
  const std::string dir = VORNOXSG_ANIMATION_FILES;
  std::filesystem::create_directories(dir);
  const struct {
    std::string path;
    const char* out;
  } files[] = {
      {kEachInterpolation, "each_interpolation.glb"},
      {kModels + "/Collada/box_nested_animation.dae", "box_nested_animation.gltf"},
      {kModels + "/glTF2/simple_skin/simple_skin.gltf", "simple_skin.glb"},
      {kModels + "/X/BCN_Epileptic.X", "BCN_Epileptic.glb"},
      {kModels + "/Collada/cameras.dae", "cameras.glb"},
  };
  auto box_of = [](OxSgImportScene& scene) {
    OxSgGraph graph;
    graph.attach_node_to_viewport(0, scene.get_root());
    graph.compute_bbox(0);
    return graph.get_viewport_data(0)->bbox_;
  };
  for (const auto& file : files) {
    if (!have(file.path)) {
      continue;
    }
    SCOPED_TRACE(file.path);
    auto scene = OxSgImportScene::load(file.path);
    OxSgWriteOptions options;
    options.source = scene.get();
    const std::string out = dir + "/" + file.out;
    OxSgSceneWriter::write(scene->get_root(), out, options);
    auto back = OxSgImportScene::load(out);
    ASSERT_EQ(back->get_animations().size(), scene->get_animations().size());
    for (std::size_t a = 0; a < scene->get_animations().size(); ++a) {
      const OxSgAnimationClip& clip = scene->get_animations()[a];
      const OxSgAnimationClip& read = back->get_animations()[a];
      EXPECT_EQ(read.name, clip.name);
      EXPECT_NEAR(read.duration, clip.duration, 1e-5);
      OxSgAnimationPlayer original(clip, OxSgAnimationPlayer::Mode::clamp);
      OxSgAnimationPlayer again(read, OxSgAnimationPlayer::Mode::clamp);
      // Within the keys: outside them glTF holds the end keys, which some formats do not.
      for (const double share : {0.3, 0.55, 0.9}) {
        const double t = clip.duration * share;
        original.set_time(t);
        again.set_time(t);
        const std::string at = "at " + std::to_string(t) + " s";
        for (const OxSgNodeChannel& channel : clip.channels) {
          const OxSgNode* node = back->find_node(channel.node_name);
          ASSERT_NE(node, nullptr) << channel.node_name;
          expect_near(oxsg_world_transformation(node), oxsg_world_transformation(channel.node),
                      1e-4, channel.node_name + " " + at);
        }
        const Ox3dBBox a_box = box_of(*scene);
        const Ox3dBBox b_box = box_of(*back);
        EXPECT_NEAR(b_box.get_min().get_x(), a_box.get_min().get_x(), 1e-4) << at;
        EXPECT_NEAR(b_box.get_min().get_y(), a_box.get_min().get_y(), 1e-4) << at;
        EXPECT_NEAR(b_box.get_max().get_z(), a_box.get_max().get_z(), 1e-4) << at;
      }
    }
    std::size_t skins = 0;
    std::size_t skins_back = 0;
    for (const OxSgMeshObject* mesh : scene->get_meshes()) {
      skins += mesh->skin_ != nullptr ? 1 : 0;
    }
    for (const OxSgMeshObject* mesh : back->get_meshes()) {
      skins_back += mesh->skin_ != nullptr ? 1 : 0;
    }
    EXPECT_EQ(skins_back, skins);
    ASSERT_EQ(back->get_cameras().size(), scene->get_cameras().size());
    for (std::size_t c = 0; c < scene->get_cameras().size(); ++c) {
      const OxSgCameraPose a_pose = scene->get_cameras()[c].pose();
      const OxSgCameraPose b_pose = back->get_cameras()[c].pose();
      EXPECT_EQ(back->get_cameras()[c].name, scene->get_cameras()[c].name);
      EXPECT_NEAR(b_pose.position.get_x(), a_pose.position.get_x(), 1e-4);
      EXPECT_NEAR(b_pose.position.get_z(), a_pose.position.get_z(), 1e-4);
      EXPECT_NEAR(b_pose.direction.get_x(), a_pose.direction.get_x(), 1e-4);
      EXPECT_NEAR(b_pose.up.get_z(), a_pose.up.get_z(), 1e-4);
    }
  }
}

} // namespace
