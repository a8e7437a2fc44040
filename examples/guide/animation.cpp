// Guide: a file's animations. Loads the model named on the command line (the tests pass
// tests/tool/moving_parts.gltf: two triangles, the right one turned by the clip "turn" and a
// camera "Front"), lists its clips and cameras, poses the tree at a time with the player and
// shows what the pose renewed.
#include "example_check.h"

#include "oxsganimationplayer_i.h"
#include "oxsgcore_i.h"
#include "oxsggraph_i.h"
#include "oxsgimportscene_i.h"
#include "oxsgnode_i.h"

#include <cmath>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: guide_animation MODEL\n");
    return 2;
  }
  const std::unique_ptr<OxSgImportScene> scene = OxSgImportScene::load(argv[1]);

  // [clips]
  for (const OxSgAnimationClip& clip : scene->get_animations()) {
    std::printf("clip \"%s\": %.2f s, %zu channels\n", clip.name.c_str(), clip.duration,
                clip.channels.size());
    for (const OxSgNodeChannel& channel : clip.channels) {
      // Each channel is bound to the node it moves, which carries a transformation core.
      std::printf("  moves \"%s\" (%zu rotation keys)\n", channel.node_name.c_str(),
                  channel.rotation.key_count());
    }
  }
  for (const OxSgCamera& camera : scene->get_cameras()) {
    const OxSgCameraPose pose = camera.pose(); // through its node, where the node is now
    std::printf("camera \"%s\" at (%g, %g, %g)\n", camera.name.c_str(), pose.position.get_x(),
                pose.position.get_y(), pose.position.get_z());
  }
  // [clips]
  CHECK(scene->get_animations().size() == 1);
  CHECK(scene->get_cameras().size() == 1);

  // [play]
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, scene->get_root());
  OxSgAnimationPlayer player(scene->get_animations()[0]); // loops by default
  OxSgNode* turning = scene->find_node("Turning");
  const OxSgNode* still = scene->find_node("Still");
  const unsigned int still_seen = still->revision();

  std::size_t changed = player.set_time(1.0); // half the turn: 45 degrees
  std::printf("at 1 s: %zu node changed\n", changed);
  changed = player.set_time(1.0); // the same pose again: nothing renewed
  std::printf("at 1 s again: %zu nodes changed\n", changed);

  graph.compute_bbox(0); // the box of the posed tree
  const Ox3dBBox& box = graph.get_viewport_data(0)->bbox_;
  std::printf("box at 1 s: (%.3f, %.3f) to (%.3f, %.3f)\n", box.get_min().get_x(),
              box.get_min().get_y(), box.get_max().get_x(), box.get_max().get_y());
  // [play]
  CHECK(changed == 0);
  CHECK(still->revision() == still_seen);
  const auto* core = static_cast<const OxSgTransformationCore*>(std::as_const(*turning).get_core());
  CHECK(std::fabs(core->get_transformation().get(1, 0) - std::sqrt(0.5)) < 1e-6);
  CHECK(std::fabs(box.get_max().get_y() - std::sqrt(2.0)) < 1e-6);
  return 0;
}
