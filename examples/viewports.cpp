// Several viewports: two viewports share one main tree and each has a GUI node of its own, with
// light lists, an environment, a variant and a background color; the graph's material and color
// tables with their fallbacks. Prints each record and table lookup and checks them.
#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include "example_check.h"
#include "example_scene.h"

#include <cstdio>
#include <map>
#include <string>

namespace {

int reports = 0;
const char* reported_file = "";

void count_report(const char* file, int) {
  reported_file = file;
  ++reports;
}

/// ", reported by <file>" when the hook was called since `before` reports, else "".
std::string reported_since(int before) {
  return reports != before ? std::string(", reported by ") + reported_file : std::string();
}

std::map<const OxSgNode*, std::string> names;

const char* name_of(const OxSgNode* node) {
  return node == nullptr ? "none" : names[node].c_str();
}

using example::named_material;

/// example::make_shape, with the name the printout gives the node.
void make_shape(OxSgNode& node, const char* name, const Ox3dPoint& lo, const Ox3dPoint& hi) {
  names[&node] = name;
  example::make_shape(node, lo, hi);
}

std::string box_text(const Ox3dBBox& box) {
  if (box.is_empty()) {
    return "empty";
  }
  char text[128];
  const Ox3dPoint lo = box.get_min();
  const Ox3dPoint hi = box.get_max();
  std::snprintf(text, sizeof text, "(%g, %g, %g) .. (%g, %g, %g)", lo.get_x(), lo.get_y(),
                lo.get_z(), hi.get_x(), hi.get_y(), hi.get_z());
  return text;
}

unsigned int count(const OxSgGraph::light_list_type* lights) {
  return lights == nullptr ? 0 : lights->size();
}

void show(const OxSgGraph& graph, unsigned int viewport) {
  const OxSgGraph::GraphViewportData* record = graph.get_viewport_data(viewport);
  if (record == nullptr) {
    std::printf("viewport %u: no record\n", viewport);
    return;
  }
  const OxGcRGBAColor& bg = record->background_color_;
  std::printf("viewport %u: main %s, gui %s, lights %u + gui %u, environment %s, variant %s, "
              "background (%g, %g, %g)\n  box %s\n",
              viewport, name_of(record->node_), name_of(record->gui_node_), count(record->lights_),
              count(record->gui_lights_), record->environment_ != nullptr ? "yes" : "no",
              record->variant_ != nullptr ? "yes" : "no", bg.get_red(), bg.get_green(),
              bg.get_blue(), box_text(record->bbox_).c_str());
}

} // namespace

int main() {
  kvt_assertion_handler = count_report;

  // The main tree: a cube at the origin and a second cube moved by (4, 0, 0).
  OxSgNode model;
  names[&model] = "model";
  OxSgCore* core = new OxSgGroupCore();
  model.set_core(core);
  OxSgNode cube(&model);
  make_shape(cube, "cube", Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 1));
  OxSgNode moved(&model);
  names[&moved] = "moved";
  OxSgTransformationCore* move = new OxSgTransformationCore();
  move->set_transformation(Ox3dTransform::translation(4, 0, 0));
  core = move;
  moved.set_core(core);
  OxSgNode cube2(&moved);
  make_shape(cube2, "cube2", Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 1));
  model.add_child(&cube);
  model.add_child(&moved);
  moved.add_child(&cube2);

  // One GUI node per viewport: a flat overlay and a compass.
  OxSgNode overlay;
  make_shape(overlay, "overlay", Ox3dPoint(0, 0, 0), Ox3dPoint(2, 1.5, 0));
  OxSgNode compass;
  make_shape(compass, "compass", Ox3dPoint(-1, -1, 0), Ox3dPoint(1, 1, 0));

  // What the records point to; the caller owns all of it and keeps it alive.
  OxSdLightSource sun;
  OxSdLightSource fill;
  OxSdLightSource rim;
  OxSdLightSource gui_light;
  OxSgGraph::light_list_type scene_lights;
  scene_lights.resize(2, false);
  scene_lights[0] = &sun;
  scene_lights[1] = &fill;
  OxSgGraph::light_list_type gui_lights;
  gui_lights.resize(1, false);
  gui_lights[0] = &gui_light;
  OxSdEnvironment fog;
  OxDaGaVariantProperty night;

  // [viewports]
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, &model);
  graph.attach_gui_node_to_viewport(0, &overlay);
  graph.attach_lights_to_viewport(0, &scene_lights); // held by pointer, not copied
  graph.attach_gui_lights_to_viewport(0, &gui_lights);
  graph.attach_environment_to_viewport(0, &fog);
  graph.set_background_color(0, OxGcRGBAColor(0.1, 0.1, 0.1, 1.0, "dark"));

  graph.attach_node_to_viewport(1, &model); // one tree, two viewports
  graph.attach_gui_node_to_viewport(1, &compass);
  graph.attach_lights_to_viewport(1, &scene_lights);
  graph.attach_variant_to_viewport(1, &night);
  graph.set_background_color(1, OxGcRGBAColor(1.0, 1.0, 1.0, 1.0, "white"));

  scene_lights.resize(3, true); // the caller's list: both records see the change
  scene_lights[2] = &rim;
  CHECK(graph.get_viewport_data(1)->lights_->size() == 3);

  graph.compute_bbox(0); // main node and GUI node of viewport 0
  graph.compute_bbox(1);
  CHECK(graph.get_viewport_data(0)->bbox_ == Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(5, 1.5, 1)));
  CHECK(graph.get_viewport_data(1)->bbox_ == Ox3dBBox(Ox3dPoint(-1, -1, 0), Ox3dPoint(5, 1, 1)));
  CHECK(graph.get_viewport_data(2) == nullptr); // never touched: no record
  // [viewports]
  show(graph, 0);
  show(graph, 1);
  show(graph, 2);
  CHECK(graph.get_viewport_data(0)->background_color_.get_name() == OxString("dark"));
  CHECK(graph.get_viewport_data(0)->variant_ == nullptr);
  CHECK(graph.get_viewport_data(1)->environment_ == nullptr);
  CHECK(graph.get_viewport_data(1)->gui_lights_ == nullptr);

  // Hiding the compass changes viewport 1's box at the next computation only.
  compass.make_invisible();
  CHECK(graph.get_viewport_data(1)->bbox_ == Ox3dBBox(Ox3dPoint(-1, -1, 0), Ox3dPoint(5, 1, 1)));
  graph.compute_bbox(1);
  std::printf("compass hidden, viewport 1 recomputed:\n");
  show(graph, 1);
  CHECK(graph.get_viewport_data(1)->bbox_ == Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(5, 1, 1)));
  CHECK(graph.get_viewport_data(0)->bbox_ == Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(5, 1.5, 1)));
  CHECK(reports == 0);

  // The graph's tables: two materials and an empty slot; one color and an empty slot.
  graph.reserve_materials(2);
  OxGcRGBAMaterial steel = named_material("steel", 0.6, 0.6, 0.65);
  OxGcRGBAMaterial rubber = named_material("rubber", 0.1, 0.1, 0.1);
  graph.set_material(0, &steel);
  graph.set_material(1, &rubber);
  graph.reserve_colors(1);
  OxGcRGBAColor highlight(1.0, 0.8, 0.0, 1.0, "highlight");
  graph.set_color(0, &highlight);
  std::printf("materials: %u slots, material revision %u\n", graph.get_number_of_materials(),
              graph.get_material_revision());
  const char* const expected_materials[] = {"steel", "rubber", "default_material",
                                            "default_material"};
  for (unsigned int i = 0; i < 4; ++i) {
    const int before = reports;
    const OxGcRGBAMaterial* material = graph.get_material(i);
    std::printf("  material %u: %s%s\n", i, material->get_name().c_str(),
                reported_since(before).c_str());
    CHECK(material->get_name() == OxString(expected_materials[i]));
  }
  CHECK(reports == 1); // index 3 is beyond the table; the empty slot 2 is not reported
  for (unsigned int i = 0; i < 3; ++i) {
    const int before = reports;
    const OxGcRGBAColor* color = graph.get_color(i);
    if (color == nullptr) {
      std::printf("  color %u: null (empty slot)%s\n", i, reported_since(before).c_str());
    } else {
      std::printf("  color %u: \"%s\" (%g, %g, %g, %g)%s\n", i, color->get_name().c_str(),
                  color->get_red(), color->get_green(), color->get_blue(), color->get_alpha(),
                  reported_since(before).c_str());
    }
  }
  CHECK(reports == 3); // the empty color slot 1 and index 2, beyond the table
  CHECK(*graph.get_color(0) == highlight);
  CHECK(graph.get_color(1) == nullptr);                                // empty slot: reported
  CHECK(*graph.get_color(2) == OxGcRGBAColor(0.0, 1.0, 0.0, 1.0, "")); // the default color
  CHECK(reports == 5);
  CHECK(graph.get_material_revision() == 2);

  kvt_assertion_handler = nullptr;
  std::printf("viewports: %s\n", example::status() == 0 ? "as expected" : "UNEXPECTED");
  return example::status();
}
