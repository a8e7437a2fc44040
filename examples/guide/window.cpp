// Guide, "A window": a triangle in a window of its own, its camera fitted, clicks answered, and
// a change of the graph drawn at the window's next look at the revisions. Without a display it
// says so and ends. The regions between `// [name]` markers are copied into docs/guide.md.
#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgnode_i.h"
#include "oxsgwindowwidget_i.h"

#include "example_check.h"
#include "example_scene.h"

#include <cstdio>
#include <memory>

int main() {
  OxSgMeshObject* triangle = new OxSgMeshObject(); // reference counted: the core shares it
  triangle->positions_ = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  triangle->indices_ = {0, 1, 2};
  triangle->bbox_ = Ox3dBBox(Ox3dPoint(-1, -1, 0), Ox3dPoint(1, 1, 0));
  OxSgNode root;
  OxSgCore* group = new OxSgGroupCore();
  root.set_core(group);
  OxSgNode leaf(&root);
  example::give_geometry(leaf, triangle);
  root.add_child(&leaf);
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, &root);

  // [window_open]
  std::unique_ptr<OxSgWindowWidget> window;
  try {
    OxSgWindowConfig config; // 800 x 600 unless asked otherwise
    config.title = "a triangle";
    window.reset(new OxSgWindowWidget(&graph, 0, config));
  } catch (const OxSgViewError& e) {
    std::printf("%s\n", e.what()); // "view: no display: ..." without an X server
    return 0;
  }
  window->get_controller().start(); // fitted; f and Home come back to this view
  window->set_pick_handler([](const OxSgNode* node, int x, int y) {
    std::printf("(%d, %d): %s\n", x, y, node != nullptr ? "the triangle" : "background");
  });
  // [window_open]

  // [window_loop]
  // run() is this loop until q, Escape or the desktop closes the window. A program that changes
  // its graph between events writes the loop itself: the window sees the new revision within
  // 1/60 s and draws one frame.
  std::size_t frames = 0;
  while (window->process_events(1.0 / 60) && frames < 3) {
    if (window->get_window_stats().frames > frames) {
      frames = window->get_window_stats().frames;
      triangle->positions_[7] += 0.25f; // the tip moves up
      leaf.get_core();                  // renews the leaf: the next check draws a frame
    }
  }
  CHECK(frames == 3);
  std::printf("%zu frames, the last one uploaded %zu mesh\n", frames,
              window->get_window_stats().mesh_uploads);
  // [window_loop]
  return example::status();
}
