// Light as the widgets draw it: the default rig, a viewport's own lights of every kind, and the
// lights a file brings.
#include "oxsgoffscreenwidget_i.h"

#include "oxsgimportscene_i.h"

#include "oxsd.h"

#include "view_pixels.h"
#include "view_scene.h"
#include "view_widget.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using oxview_test::CubeScene;
using oxview_test::Pixel;
using oxview_test::text;
using oxview_test::view_config;

namespace {

/// The red channel at the centre of the unit cube's +z face, seen face-on from three units away
/// (the cube's material is (0.8, 0.2, 0.1), every other color black), lit by `lights` (none: the
/// default rig).
int face_red(const std::vector<OxSdLightSource>& lights, bool default_lights = false) {
  CubeScene scene{Ox3dTransform()};
  OxSgGraph::light_list_type list;
  list.resize(static_cast<unsigned int>(lights.size()), false);
  for (std::size_t i = 0; i < lights.size(); ++i) {
    list[static_cast<unsigned int>(i)] = const_cast<OxSdLightSource*>(&lights[i]);
  }
  if (!lights.empty()) {
    scene.graph.attach_lights_to_viewport(0, &list);
  }
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(32, 32));
  widget.set_default_lights(default_lights);
  widget.set_camera(Ox3dTransform::translation(0.0, 0.0, 3.0));
  widget.update_view();
  return widget.get_image().get_pixel(16, 16).r;
}

OxSdLightSource world_light(OxSdLightSource::kind_type kind, const Ox3dPoint& position,
                            const Ox3dPoint& direction) {
  OxSdLightSource light;
  light.set_kind(kind);
  light.set_frame(OxSdLightSource::placement_type::world,
                  Ox3dTransform::translation(position.get_x(), position.get_y(), position.get_z()));
  light.set_direction(direction);
  return light;
}

} // namespace

// The default rig gives a face that faces the eye exactly its diffuse color, and the faces
// turned away less: the key light from above and to the right, the fill from the lower left.
// A cube seen from above and from the right shows three faces, each in a shade of its own.
TEST(ViewLights, DefaultRigShowsShape) {
  CubeScene scene(Ox3dTransform::rotation(0.4, 1.0, 0.0, 0.0) *
                  Ox3dTransform::rotation(-0.5, 0.0, 1.0, 0.0));
  OxSgViewConfig config = view_config(64, 64);
  config.samples = 1; // each pixel one face's
  OxSgOffscreenWidget widget(&scene.graph, 0, config);
  widget.set_camera(Ox3dTransform::translation(0.0, 0.0, 3.0));
  widget.update_view();
  std::map<int, int> pixels_of_red;
  for (unsigned int y = 0; y < 64; ++y) {
    for (unsigned int x = 0; x < 64; ++x) {
      const Pixel p = widget.get_image().get_pixel(x, y);
      if (p.r != 26) { // not the background
        ++pixels_of_red[p.r];
      }
    }
  }
  int faces = 0;
  for (const auto& shade : pixels_of_red) {
    faces += shade.second >= 20;
  }
  EXPECT_EQ(faces, 3);
  EXPECT_EQ(face_red({}), 204);
}

// A viewport's own lights replace the rig, each kind by its physics: a headlight (the default
// light) shows the face at its diffuse color and a little ambient light; a light from behind
// the cube leaves only the ambient; a point light gives less the farther it is (inverse
// square); a spot lights the face inside its cone only; a range cuts a point light off;
// set_default_lights brings the rig back.
TEST(ViewLights, ViewportLightsByTheirKind) {
  using Kind = OxSdLightSource::kind_type;
  const int headlight = face_red({OxSdLightSource()});
  EXPECT_NEAR(headlight, 214, 2); // 0.8 x (1 + 0.05)

  const int behind = face_red({world_light(Kind::directional, Ox3dPoint(), Ox3dPoint(0, 0, 1))});
  EXPECT_NEAR(behind, 10, 2); // the ambient light alone

  std::vector<OxSdLightSource> near_point{world_light(Kind::point, Ox3dPoint(0, 0, 2), {})};
  std::vector<OxSdLightSource> far_point{world_light(Kind::point, Ox3dPoint(0, 0, 4), {})};
  for (auto* lights : {&near_point, &far_point}) {
    (*lights)[0].set_attenuation(0.0, 0.0, 1.0);
    (*lights)[0].set_intensity(2.0);
  }
  const int near_red = face_red(near_point); // 1.5 away: 2 / 2.25 of light
  const int far_red = face_red(far_point);   // 3.5 away: 2 / 12.25
  EXPECT_NEAR(near_red, 0.8 * (2.0 / 2.25 + 0.05) * 255, 3);
  EXPECT_NEAR(far_red, 0.8 * (2.0 / 12.25 + 0.05) * 255, 3);
  far_point[0].set_range(3.0);
  EXPECT_NEAR(face_red(far_point), behind, 1);

  OxSdLightSource spot = world_light(Kind::spot, Ox3dPoint(0, 0, 2), Ox3dPoint(0, 0, -1));
  spot.set_cone(0.2, 0.3);
  const int spot_on = face_red({spot});
  spot.set_direction(Ox3dPoint(0, 1, -1)); // 45 degrees off: the face lies outside its cone
  const int spot_off = face_red({spot});
  EXPECT_NEAR(spot_on, 214, 2);
  EXPECT_NEAR(spot_off, behind, 1);

  EXPECT_EQ(face_red({world_light(Kind::directional, Ox3dPoint(), Ox3dPoint(0, 0, 1))}, true), 204);
}

// A file's lights come with its scene, placed by their nodes: the lamp of Blender's default
// scene is a point light where its node puts it.
TEST(ViewLights, FileLightsArePlacedByTheirNodes) {
  const std::string path = std::string(VORNOXSG_TESTMODELS_DIR) + "/BLEND/BlenderDefault_250.blend";
  if (!std::ifstream(path)) {
    GTEST_SKIP() << "no BlenderDefault_250.blend (Debian: assimp-testmodels)";
  }
  const auto scene = OxSgImportScene::load(path);
  ASSERT_EQ(scene->light_count(), 1u);
  const OxSdLightSource& lamp = *scene->get_lights()[0];
  EXPECT_EQ(lamp.get_kind(), OxSdLightSource::kind_type::point);
  EXPECT_EQ(lamp.get_placement(), OxSdLightSource::placement_type::world);
  const Ox3dPoint at = lamp.get_frame().transform_point(lamp.get_position());
  EXPECT_GT(at.get_z(), 3.0) << at.get_x() << " " << at.get_y() << " " << at.get_z();
  EXPECT_GT(lamp.get_intensity(), 0.0);
}
