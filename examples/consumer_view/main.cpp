// Links the installed view module: draws one triangle offscreen, checks a pixel of it and of the
// background, picks it, and writes the picture.
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgnode_i.h"
#include "oxsgoffscreenwidget_i.h"

#include <cstdio>
#include <string>

// Sends one mesh through node, graph and offscreen widget, then tests the result by color and by
// picking; a view error or a failed test ends with status 1.
int main(int argc, char** argv) {
  OxSgGraph graph;
  auto* triangle = new OxSgMeshObject();
  triangle->positions_ = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  triangle->indices_ = {0, 1, 2};
  // The box is set by hand and has to match positions_: x and y run from -1 to 1, z stays 0.
  triangle->bbox_ = Ox3dBBox(Ox3dPoint(-1, -1, 0), Ox3dPoint(1, 1, 0));
  auto* core = new OxSgGeometryCore();
  core->set_geometry(triangle);
  OxSgNode node;
  OxSgCore* given = core;
  node.set_core(given);
  graph.attach_node_to_viewport(0, &node);
  graph.set_background_color(0, OxGcRGBAColor(1, 1, 1, 1, "white"));
  try {
    OxSgOffscreenWidget widget(&graph, 0);
    widget.fit_view(0);
    widget.update_view();
    const OxSgViewImage& image = widget.get_image();
    // The white background reads 255 in each channel at the corner; the second pixel must differ
    // from it, and picking there must return this very node.
    if (image.get_pixel(0, 0) != OxSgViewImage::Pixel{255, 255, 255, 255} ||
        image.get_pixel(128, 160) == image.get_pixel(0, 0) || widget.pick(128, 160) != &node) {
      std::fprintf(stderr, "the triangle is not where it belongs\n");
      return 1;
    }
    image.write_png(std::string(argc > 1 ? argv[1] : ".") + "/consumer_view.png");
  } catch (const OxSgViewError& e) {
    std::fprintf(stderr, "view: %s\n", e.what());
    return 1;
  }
  std::printf("view consumer: drawn, picked, written\n");
  return 0;
}
