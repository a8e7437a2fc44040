// Draws a green square made in code through the module's framebuffer view and checks the
// framebuffer: the square in the middle, the background at the corners, the square picked.
#include "framebuffer_view.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgnode_i.h"

#include <cstdio>

// Builds the scene on the stack, renders one frame and tests it by colour and by picking. Each
// failed check prints its finding and adds to failures, so one run reports them all, and the exit
// code is 1 if there were any. The graph is declared after the node and material whose addresses
// it is given, so it is destroyed before them, and the inner block ends the view before the graph.
int main() {
  auto* square = new OxSgMeshObject();
  square->positions_ = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  // Two counterclockwise triangles sharing the diagonal from corner 0 to corner 2, so the square
  // faces +z, where the camera is placed.
  square->indices_ = {0, 1, 2, 0, 2, 3};
  square->compute_bbox();
  OxSgNode node;
  OxSgGeometryCore* shape = new OxSgGeometryCore();
  shape->set_geometry(square);
  OxSgCore* core = shape;
  node.set_core(core);
  const OxGcRGBAColor black(0, 0, 0, 1, "");
  OxGcRGBAMaterial green(OxString("green"), OxGcRGBAColor(0, 1, 0, 1, ""), black, black, black, 1.0,
                         0.0, OxString(), OxGcMaterial::texture_mode_type(0), OxString(), 1.0, 1.0,
                         0.0, OxString(), 0.0, OxGcMaterial::BACKFACE_MIN_,
                         OxGcMaterial::MATERIAL_ID_MIN_);
  OxSgGraph graph;
  graph.reserve_materials(0);
  graph.set_material(0, &green);
  graph.set_background_color(0, OxGcRGBAColor(0, 0, 1, 1, "blue"));
  graph.attach_node_to_viewport(0, &node);

  int failures = 0;
  {
    const unsigned int width = 48;
    const unsigned int height = 32;
    FramebufferView view(&graph, width, height);
    view.widget().set_camera(Ox3dTransform::translation(0, 0, 3));
    view.paint();
    const std::vector<std::uint8_t> rgba = view.pixels();
    auto at = [&](unsigned int x, unsigned int y) {
      // Four bytes per pixel, row by row: the middle (24, 16) starts at byte (16 * 48 + 24) * 4 =
      // 3168.
      return &rgba[(std::size_t(y) * width + x) * 4];
    };
    const std::uint8_t* middle = at(width / 2, height / 2);
    const std::uint8_t* corner = at(0, 0);
    // Compares green with the other channels rather than with an exact value, which leaves room
    // for shading.
    if (!(middle[1] > 100 && middle[1] > 2 * middle[0] && middle[1] > 2 * middle[2])) {
      std::printf("middle pixel %d,%d,%d: not the green square\n", middle[0], middle[1], middle[2]);
      ++failures;
    }
    if (!(corner[2] == 255 && corner[0] == 0 && corner[1] == 0)) {
      std::printf("corner pixel %d,%d,%d: not the blue background\n", corner[0], corner[1],
                  corner[2]);
      ++failures;
    }
    // The square is centred, so (0, 0) is background whether rows count from the top or the
    // bottom.
    if (view.widget().pick(int(width / 2), int(height / 2)) != &node ||
        view.widget().pick(0, 0) != nullptr) {
      std::printf("pick does not answer what the framebuffer shows\n");
      ++failures;
    }
  }
  std::printf("embedded view: %s\n",
              failures == 0 ? "drawn into the module's framebuffer" : "WRONG");
  return failures == 0 ? 0 : 1;
}
