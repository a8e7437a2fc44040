// Skinned meshes in the offscreen widget: drawn posed by their joints, picked where they are
// drawn, and boxed by the player where they are posed.
#include "oxsganimationplayer_i.h"
#include "oxsgoffscreenwidget_i.h"

#include "loaded_model.h"
#include "view_widget.h"

#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kModels = VORNOXSG_TESTMODELS_DIR;

/// The pixels that differ from the top-left corner's (the background), and how many of them
/// the largest 4-connected group holds.
struct Silhouette {
  std::size_t pixels = 0;
  std::size_t largest = 0;
};

Silhouette silhouette_of(const OxSgViewImage& image) {
  const unsigned int w = image.get_width();
  const unsigned int h = image.get_height();
  const OxSgViewImage::Pixel background = image.get_pixel(0, 0);
  std::vector<char> seen(std::size_t(w) * h, 0);
  Silhouette s;
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < seen.size(); ++start) {
    if (seen[start] != 0 ||
        image.get_pixel(unsigned(start % w), unsigned(start / w)) == background) {
      continue;
    }
    std::size_t size = 0;
    stack.assign(1, start);
    seen[start] = 1;
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      ++size;
      const unsigned int x = unsigned(at % w);
      const unsigned int y = unsigned(at / w);
      const std::size_t next[4] = {x > 0 ? at - 1 : at, x + 1 < w ? at + 1 : at,
                                   y > 0 ? at - w : at, y + 1 < h ? at + w : at};
      for (const std::size_t n : next) {
        if (seen[n] == 0 && image.get_pixel(unsigned(n % w), unsigned(n / w)) != background) {
          seen[n] = 1;
          stack.push_back(n);
        }
      }
    }
    s.pixels += size;
    s.largest = std::max(s.largest, size);
  }
  return s;
}

// The character's head, torso and legs are three skinned meshes; drawn unposed, the head floats
// away from the body. Posed by its joints, at rest and in its clip, the figure is one piece.
TEST(ViewSkin, TheCharactersHeadSitsOnItsBody) {
  const std::string path = kModels + "/X/BCN_Epileptic.X";
  if (!std::filesystem::exists(path)) {
    GTEST_SKIP() << path << " not installed";
  }
  oxtest::LoadedModel model(path);
  ASSERT_EQ(model.scene->get_animations().size(), 1u);
  OxSgOffscreenWidget widget(&model.graph, 0, oxview_test::view_config(200, 200));
  widget.set_camera(Ox3dTransform::rotation(0.4, 0, 1, 0));
  widget.fit_view(0);
  OxSgAnimationPlayer player(model.scene->get_animations()[0]);
  for (const double t : {-1.0, 0.6, 1.9}) {
    if (t >= 0) {
      player.set_time(t);
    }
    widget.update_view();
    const Silhouette s = silhouette_of(widget.get_image());
    EXPECT_GT(s.pixels, 1000u) << "at " << t << " s";
    EXPECT_GE(s.largest, s.pixels * 99 / 100) << "at " << t << " s: the figure falls apart";
  }
}

// simple_skin: a strip whose upper half turns 90 degrees to the left at 1 s. A point left of the
// strip at rest is on the strip then, for the picture and the pick; the box the player writes
// is that of the posed vertices.
TEST(ViewSkin, APosedMeshIsPickedAndBoxedWhereItIsDrawn) {
  const std::string path = kModels + "/glTF2/simple_skin/simple_skin.gltf";
  if (!std::filesystem::exists(path)) {
    GTEST_SKIP() << path << " not installed";
  }
  oxtest::LoadedModel model(path);
  OxSgOffscreenWidget widget(&model.graph, 0, oxview_test::view_config(160, 160));
  widget.set_camera(Ox3dTransform::translation(-0.5, 1.0, 6.0));
  const OxSgNode* mesh_node = nullptr;
  for (std::size_t i = 0; i < model.scene->node_count(); ++i) {
    if (dynamic_cast<const OxSgGeometryCore*>(
            static_cast<const OxSgNode*>(model.scene->get_node(i))->get_core()) != nullptr) {
      mesh_node = model.scene->get_node(i);
    }
  }
  ASSERT_NE(mesh_node, nullptr);
  // Inside the quad of the upper vertices posed at 1 s: (-0.5, 0.75), (-0.25, 1.5), (-1, 1.5),
  // (-1, 0.5). At rest the strip covers x from -0.5 to 0.5 only.
  double x = 0;
  double y = 0;
  ASSERT_TRUE(widget.project(Ox3dPoint(-0.75, 1.05, 0), x, y));
  EXPECT_EQ(widget.pick(int(x), int(y)), nullptr);

  OxSgAnimationPlayer player(model.scene->get_animations()[0]);
  player.set_time(1.0);
  EXPECT_EQ(widget.pick(int(x), int(y)), mesh_node);
  widget.update_view();
  const OxSgViewImage::Pixel background = widget.get_image().get_pixel(0, 0);
  EXPECT_NE(widget.get_image().get_pixel(unsigned(x), unsigned(y)), background);
  model.graph.compute_bbox(0);
  const Ox3dBBox& box = model.graph.get_viewport_data(0)->bbox_;
  EXPECT_NEAR(box.get_min().get_x(), -1.0, 1e-5);
  EXPECT_NEAR(box.get_max().get_y(), 1.5, 1e-5);
}

} // namespace
