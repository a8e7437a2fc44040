// Light as the widgets draw it: the default rig, a viewport's own lights of every kind, the
// lights a file brings, and physically based materials under them.
#include "oxsgoffscreenwidget_i.h"

#include "oxsgimportscene_i.h"

#include "oxsd.h"

#include "view_pixels.h"
#include "view_scene.h"
#include "view_widget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

namespace {

/// The unit sphere about the origin as a mesh of `rings` by 2 `rings` quads, normals outward,
/// with a physically based surface of that metalness and roughness.
OxSgMeshObject* make_sphere(unsigned int material, double metallic, double roughness) {
  auto* mesh = new OxSgMeshObject();
  const int rings = 32;
  const double pi = 3.14159265358979;
  for (int i = 0; i <= rings; ++i) {
    for (int j = 0; j <= 2 * rings; ++j) {
      const double theta = pi * i / rings;
      const double phi = pi * j / rings;
      const float p[3] = {float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)),
                          float(std::sin(theta) * std::sin(phi))};
      mesh->positions_.insert(mesh->positions_.end(), p, p + 3);
      mesh->normals_.insert(mesh->normals_.end(), p, p + 3);
    }
  }
  const auto at = [](int i, int j) { return std::uint32_t(i * (2 * rings + 1) + j); };
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < 2 * rings; ++j) {
      const std::uint32_t quad[6] = {at(i, j), at(i + 1, j + 1), at(i + 1, j),
                                     at(i, j), at(i, j + 1),     at(i + 1, j + 1)};
      mesh->indices_.insert(mesh->indices_.end(), quad, quad + 6);
    }
  }
  mesh->material_ = material;
  mesh->bbox_ = Ox3dBBox(Ox3dPoint(-1, -1, -1), Ox3dPoint(1, 1, 1));
  auto surface = std::make_shared<OxSgSurface>();
  surface->physically_based_ = true;
  surface->metallic_ = metallic;
  surface->roughness_ = roughness;
  mesh->surface_ = surface;
  return mesh;
}

/// What the default rig's highlight on a sphere of that base color looks like.
struct Highlight {
  int peak = 0;         // the brightest pixel's sum of channels
  Pixel at_peak{};      // that pixel
  std::size_t area = 0; // pixels at least half as bright
};

Highlight highlight_of(double r, double g, double b, double metallic, double roughness) {
  oxview_test::Scene scene;
  scene.graph.set_background_color(0, OxGcRGBAColor(0, 0, 0, 1, "black"));
  scene.set_material(1, oxview_test::flat_material(r, g, b));
  scene.graph.attach_node_to_viewport(0,
                                      scene.geometry(nullptr, make_sphere(1, metallic, roughness)));
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(96, 96));
  widget.set_camera(Ox3dTransform::translation(0.0, 0.0, 3.5));
  widget.update_view();
  const OxSgViewImage& image = widget.get_image();
  Highlight h;
  const auto brightness = [](const Pixel& p) { return int(p.r) + p.g + p.b; };
  for (unsigned int y = 0; y < 96; ++y) {
    for (unsigned int x = 0; x < 96; ++x) {
      const Pixel p = image.get_pixel(x, y);
      if (brightness(p) > h.peak) {
        h.peak = brightness(p);
        h.at_peak = p;
      }
    }
  }
  for (unsigned int y = 0; y < 96; ++y) {
    for (unsigned int x = 0; x < 96; ++x) {
      h.area += 2 * brightness(image.get_pixel(x, y)) >= h.peak;
    }
  }
  return h;
}

} // namespace

// Physically based surfaces: on a black dielectric, where the highlight alone shows, a smooth
// sphere's highlight is brighter and smaller than a rough one's; a metal's highlight takes its
// base color, a dielectric's stays white.
TEST(ViewMaterials, RoughnessAndMetalnessChangeTheHighlightAsPhysicsSays) {
  const Highlight smooth = highlight_of(0, 0, 0, 0.0, 0.15);
  const Highlight rough = highlight_of(0, 0, 0, 0.0, 0.5);
  EXPECT_GT(smooth.peak, rough.peak + 60);
  EXPECT_LT(smooth.area * 2, rough.area);
  EXPECT_GT(smooth.area, 0u);

  // The metal rough enough that its highlight does not clip to white.
  const Highlight metal = highlight_of(0.9, 0.2, 0.1, 1.0, 0.7);
  const Highlight plastic = highlight_of(0.9, 0.2, 0.1, 0.0, 0.3);
  EXPECT_LT(metal.at_peak.g * 2, metal.at_peak.r) << text(metal.at_peak);
  EXPECT_GT(plastic.at_peak.g * 4, plastic.at_peak.r * 3) << text(plastic.at_peak);
}

// glTF's materials, and others that assimp gives metallic or roughness factors, come with
// physically based surfaces; the older formats' keep their Phong colors.
TEST(ViewMaterials, PhysicallyBasedSurfacesFromTheFiles) {
  const std::string models = VORNOXSG_TESTMODELS_DIR;
  const struct {
    const char* file;
    bool physical;
  } cases[] = {{"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", true}, {"OBJ/spider.obj", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (!std::ifstream(models + "/" + c.file)) {
      GTEST_SKIP() << "no " << c.file << " (Debian: assimp-testmodels)";
    }
    const auto scene = OxSgImportScene::load(models + "/" + c.file);
    ASSERT_FALSE(scene->get_surfaces().empty());
    EXPECT_EQ(scene->get_surfaces()[0]->physically_based_, c.physical);
  }
}
