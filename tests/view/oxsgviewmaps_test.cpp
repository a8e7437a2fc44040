// The maps of physically based surfaces as the widget draws them, from binary glTF files: a
// normal map turns the light on either half of a quad, an occlusion map darkens what it covers,
// a metallic-roughness map makes one half a metal, an emissive map lights one half.
#include "oxsgoffscreenwidget_i.h"

#include "oxsgimportscene_i.h"

#include "oxsd.h"

#include "glb_writer.h"
#include "scratch_dir.h"
#include "view_pixels.h"
#include "view_widget.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using Pixel = OxSgViewImage::Pixel;

namespace {

class ViewMaps : public oxtest::ScratchTest {
protected:
  /// The bytes of a PNG file of 8 x 8 pixels: `left` on the image's left half, `right` on its
  /// right half.
  std::vector<std::uint8_t> halves(const Pixel& left, const Pixel& right) {
    OxSgViewImage image(8, 8);
    for (unsigned int y = 0; y < 8; ++y) {
      for (unsigned int x = 0; x < 8; ++x) {
        const Pixel& p = x < 4 ? left : right;
        std::copy(&p.r, &p.r + 4, image.get_rgba().begin() + (y * 8 + x) * 4);
      }
    }
    const std::string path = (dir_ / "halves.png").string();
    image.write_png(path);
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>());
  }

  /// The mean of one channel over the quad's left and right halves (a band about their
  /// middles), drawn face-on from the file's own material under the default rig, or under a
  /// directional light from the right where `from_right`.
  struct Halves {
    double left = 0.0;
    double right = 0.0;
  };
  Halves draw(const oxtest::GlbQuad& quad, int channel = 0, bool from_right = false) {
    const auto scene = OxSgImportScene::load(write("quad.glb", oxtest::glb_quad(quad)));
    EXPECT_TRUE(scene->get_warnings().empty())
        << (scene->get_warnings().empty() ? "" : scene->get_warnings()[0]);
    OxSgGraph graph;
    graph.set_background_color(0, OxGcRGBAColor(0, 0, 0, 1, "black"));
    scene->store_materials(graph);
    graph.attach_node_to_viewport(0, scene->get_root());
    OxSdLightSource light;
    light.set_frame(OxSdLightSource::placement_type::world, Ox3dTransform());
    light.set_direction(Ox3dPoint(-1.0, 0.0, -1.0));
    OxSgGraph::light_list_type lights;
    lights.resize(1, false);
    lights[0] = &light;
    if (from_right) {
      graph.attach_lights_to_viewport(0, &lights);
    }
    OxSgViewConfig config = oxview_test::view_config(64, 64);
    config.field_of_view = 1.5707963267948966; // from z = 1.25 the quad fills 80% of the picture
    OxSgOffscreenWidget widget(&graph, 0, config);
    widget.set_camera(Ox3dTransform::translation(0.0, 0.0, 1.25));
    widget.update_view();
    const OxSgViewImage& image = widget.get_image();
    last_ = image;
    Halves h;
    int count = 0;
    for (unsigned int y = 20; y < 44; ++y) {
      for (unsigned int x = 10; x < 26; ++x) {
        const Pixel l = image.get_pixel(x, y);
        const Pixel r = image.get_pixel(63 - x, y);
        h.left += (&l.r)[channel];
        h.right += (&r.r)[channel];
        ++count;
      }
    }
    h.left /= count;
    h.right /= count;
    return h;
  }

  OxSgViewImage last_{1, 1};
};

// Normals tilted towards -x on the left half and +x on the right half: under a light from the
// right the right half is the brighter one, and the other way round when the map is mirrored. A
// normal scale of 0 flattens the map.
TEST_F(ViewMaps, NormalMapTurnsTheLight) {
  const Pixel to_left{54, 128, 230, 255}; // (-0.58, 0, 0.8) in tangent space
  const Pixel to_right{202, 128, 230, 255};
  struct Case {
    const char* what;
    Pixel left, right;
    const char* members;
    int sign; // of right - left
  } cases[] = {{"tilted apart", to_left, to_right, "", 1},
               {"mirrored", to_right, to_left, "", -1},
               {"scale 0", to_left, to_right, R"("scale":0)", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    oxtest::GlbQuad quad;
    quad.normals = true;
    quad.base_rgb = 0.6;
    quad.maps.push_back({"normalTexture", halves(c.left, c.right), c.members});
    const Halves h = draw(quad, 0, true);
    if (c.sign == 0) {
      EXPECT_NEAR(h.left, h.right, 2.0);
    } else {
      EXPECT_GT(c.sign * (h.right - h.left), 80.0) << h.left << " " << h.right;
    }
  }
}

// Occlusion takes the ambient light away where the map is black: by the strength's share of it.
TEST_F(ViewMaps, OcclusionMapDarkensWhatItCovers) {
  const Pixel black{0, 0, 0, 255};
  const Pixel white{255, 255, 255, 255};
  struct Case {
    const char* members;
    double low, high; // of right - left
  } cases[] = {{"", 15.0, 40.0}, {R"("strength":0.5)", 7.0, 20.0}, {R"("strength":0)", -1.0, 1.0}};
  double full = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    oxtest::GlbQuad quad;
    quad.normals = true;
    quad.maps.push_back({"occlusionTexture", halves(black, white), c.members});
    const Halves h = draw(quad);
    EXPECT_GE(h.right - h.left, c.low) << h.left << " " << h.right;
    EXPECT_LE(h.right - h.left, c.high) << h.left << " " << h.right;
    if (full == 0.0) {
      full = h.right - h.left;
    } else if (c.low > 0.0) {
      EXPECT_NEAR(h.right - h.left, full / 2.0, 3.0);
    }
  }
}

// Blue is the metalness and green the roughness: with a metallic factor of 1 the half whose blue
// is 255 is a metal, which keeps no diffuse red; the dielectric half shows its red base color.
// Roughness alone changes the highlight: a smooth half's is brighter and smaller.
TEST_F(ViewMaps, MetallicRoughnessMapMakesAMetal) {
  oxtest::GlbQuad quad;
  quad.normals = true;
  quad.metallic = 1.0;
  quad.maps.push_back(
      {"metallicRoughnessTexture", halves(Pixel{0, 200, 255, 255}, Pixel{0, 200, 0, 255}), ""});
  const Halves red = draw(quad, 0);
  EXPECT_GT(red.right, red.left + 80.0) << red.left << " " << red.right;

  quad.maps[0].image = halves(Pixel{0, 200, 0, 255}, Pixel{0, 200, 255, 255});
  const Halves mirrored = draw(quad, 0);
  EXPECT_GT(mirrored.left, mirrored.right + 80.0) << mirrored.left << " " << mirrored.right;
}

// The emissive map is a factor of the emissive color: on a black base the white half glows.
TEST_F(ViewMaps, EmissiveMapLightsWhatItCovers) {
  oxtest::GlbQuad quad;
  quad.normals = true;
  quad.base_rgb = 0.0;
  quad.material_members = R"("emissiveFactor":[0,1,0])";
  quad.maps.push_back(
      {"emissiveTexture", halves(Pixel{0, 0, 0, 255}, Pixel{255, 255, 255, 255}), ""});
  const Halves green = draw(quad, 1);
  EXPECT_GT(green.right, 240.0);
  EXPECT_LT(green.left, 20.0);
}

} // namespace
