// What the widget draws of a surface: textures (built in code and embedded in a binary glTF
// file), vertex colors, translucency in either order of the nodes, one- and two-sided faces,
// points and lines, meshes of each kind in one frame; and which nodes a frame draws at all: culling
// and instancing.
#include "oxsgoffscreenwidget_i.h"

#include "oxsgimportscene_i.h"

#include "glb_writer.h"
#include "scratch_dir.h"
#include "view_image_files.h"
#include "view_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using oxview_test::flat_material;
using oxview_test::make_cube;
using oxview_test::Scene;

namespace {

using Pixel = OxSgViewImage::Pixel;

const Pixel kBlack{0, 0, 0, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kBlue{0, 0, 255, 255};
const Pixel kWhite{255, 255, 255, 255};

testing::AssertionResult near(const Pixel& want, const Pixel& got, int tolerance) {
  if (std::abs(want.r - got.r) <= tolerance && std::abs(want.g - got.g) <= tolerance &&
      std::abs(want.b - got.b) <= tolerance && std::abs(want.a - got.a) <= tolerance) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "got " << int(got.r) << "," << int(got.g) << "," << int(got.b) << "," << int(got.a)
         << ", want " << int(want.r) << "," << int(want.g) << "," << int(want.b) << ","
         << int(want.a) << " within " << tolerance;
}

OxSgViewConfig square(unsigned int side) {
  OxSgViewConfig config;
  config.width = side;
  config.height = side;
  config.field_of_view = 2.0 * std::atan(1.0); // 90 degrees: at distance d the view spans 2d
  return config;
}

/// The quad [-1, 1]^2 at height z facing +z, texture coordinates with v up from the image's
/// bottom row, normals along +z.
OxSgMeshObject* make_quad(double z = 0.0) {
  auto* mesh = new OxSgMeshObject();
  const float h = static_cast<float>(z);
  mesh->positions_ = {-1, -1, h, 1, -1, h, 1, 1, h, -1, 1, h};
  mesh->normals_ = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  mesh->texcoords_ = {0, 0, 1, 0, 1, 1, 0, 1};
  mesh->texcoord_sets_ = 1;
  mesh->indices_ = {0, 1, 2, 0, 2, 3};
  mesh->bbox_ = Ox3dBBox(Ox3dPoint(-1, -1, z), Ox3dPoint(1, 1, z));
  return mesh;
}

/// The checker's texels, top row first: red, green over blue, white.
const Pixel kChecker[4] = {kRed, kGreen, kBlue, kWhite};

std::shared_ptr<OxSgSurface> checker_surface() {
  auto texture = std::make_shared<OxSgTextureSource>();
  texture->embedded_index_ = 0;
  texture->width_ = 2;
  texture->height_ = 2;
  for (const Pixel& p : kChecker) {
    texture->data_.insert(texture->data_.end(), {p.r, p.g, p.b, p.a});
  }
  auto surface = std::make_shared<OxSgSurface>();
  surface->texture_ = texture;
  return surface;
}

// At distance 64 / 30 the quad spans 30 of 64 pixels, from 17 to 47: the centres of pixels 24
// and 39 sample the texels' centres (u = 0.25 and 0.75), where filtering gives each texel as
// it is. Each quadrant of the picture then shows its texel exactly (within `tolerance`).
void expect_checker(OxSgGraph& graph, const char* what, int tolerance = 1) {
  SCOPED_TRACE(what);
  OxSgOffscreenWidget widget(&graph, 0, square(64));
  widget.set_camera(Ox3dTransform::translation(0, 0, 64.0 / 30.0));
  widget.update_view();
  const OxSgViewImage& image = widget.get_image();
  const unsigned int at[2] = {24, 39};
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    EXPECT_TRUE(near(kChecker[q], image.get_pixel(at[q % 2], at[q / 2]), tolerance));
  }
  EXPECT_TRUE(near(kBlack, image.get_pixel(3, 3), 0));
  EXPECT_EQ(1u, widget.get_stats().mesh_textures);
}

TEST(ViewTextures, CheckerQuadShowsEachTexelInItsQuadrant) {
  Scene scene;
  scene.set_material(0, flat_material(1, 1, 1));
  OxSgMeshObject* quad = make_quad();
  quad->surface_ = checker_surface();
  scene.graph.attach_node_to_viewport(0, scene.geometry(nullptr, quad));
  expect_checker(scene.graph, "raw texels");
}

using ViewFiles = oxtest::ScratchTest;

/// The checker at 4 x 4 texels, each quadrant 2 x 2 of one color (runs for run-length packets):
/// the pixel centres that expect_checker reads sample between two texels of one quadrant.
OxSgViewImage checker_image() {
  OxSgViewImage image(4, 4);
  for (unsigned int y = 0; y < 4; ++y) {
    for (unsigned int x = 0; x < 4; ++x) {
      const Pixel& p = kChecker[(y / 2) * 2 + x / 2];
      std::copy(&p.r, &p.r + 4, image.get_rgba().begin() + (y * 4 + x) * 4);
    }
  }
  return image;
}

// The checker as an image file of every format the textures of meshes take, on disk and as the
// bytes of a file embedded in a model: each quadrant shows its texel exactly. One frame draws
// them all, a quad in each 64-pixel tile of a 3 x 2 grid: at distance 6.4 the view spans 12.8
// units over 192 pixels, so each quad lies in its tile as the single quad of expect_checker does.
TEST_F(ViewFiles, CheckerInEveryImageFormat) {
  const OxSgViewImage image = checker_image();
  const std::string png = (dir_ / "checker4.png").string();
  image.write_png(png);
  auto text = [](const oxview_test::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
  };
  using oxview_test::TgaLayout;
  const struct {
    const char* what;
    std::string path; // empty: embedded
    oxview_test::Bytes embedded;
  } cases[] = {
      {"PNG file", png, {}},
      {"TGA file",
       write("checker.tga", text(oxview_test::tga_bytes(image, TgaLayout::bottom_up))),
       {}},
      {"run-length TGA file",
       write("checker_rle.tga", text(oxview_test::tga_bytes(image, TgaLayout::rle))),
       {}},
      {"BMP file", write("checker.bmp", text(oxview_test::bmp_bytes(image))), {}},
      {"embedded TGA", "", oxview_test::tga_bytes(image, TgaLayout::top_down)},
      {"embedded BMP", "", oxview_test::bmp_bytes(image, true)},
  };
  Scene scene;
  scene.set_material(0, flat_material(1, 1, 1));
  OxSgNode* root = scene.group();
  for (int i = 0; i < 6; ++i) {
    auto texture = std::make_shared<OxSgTextureSource>();
    texture->path_ = cases[i].path;
    if (cases[i].path.empty()) {
      texture->embedded_index_ = i;
      texture->data_ = cases[i].embedded;
    }
    auto surface = std::make_shared<OxSgSurface>();
    surface->texture_ = texture;
    OxSgMeshObject* quad = make_quad();
    quad->surface_ = surface;
    const double x = (i % 3 - 1) * 64.0 / 15.0;
    const double y = (1 - i / 3) * 64.0 / 15.0;
    scene.geometry(scene.transform(root, Ox3dTransform::translation(x, y, 0)), quad);
  }
  scene.graph.attach_node_to_viewport(0, root);
  OxSgOffscreenWidget widget(&scene.graph, 0, square(192));
  widget.set_camera(Ox3dTransform::translation(0, 0, 6.4));
  widget.update_view();
  const OxSgViewImage& picture = widget.get_image();
  const unsigned int at[2] = {24, 39};
  for (unsigned int i = 0; i < 6; ++i) {
    SCOPED_TRACE(cases[i].what);
    const unsigned int left = (i % 3) * 64;
    const unsigned int top = (i / 3) * 64;
    for (int q = 0; q < 4; ++q) {
      SCOPED_TRACE(q);
      EXPECT_TRUE(near(kChecker[q], picture.get_pixel(left + at[q % 2], top + at[q / 2]), 1));
    }
    EXPECT_TRUE(near(kBlack, picture.get_pixel(left + 3, top + 3), 0));
  }
  EXPECT_EQ(6u, widget.get_stats().mesh_textures);
}

// The same checker as a PNG image inside a binary glTF file, through the io module.
TEST_F(ViewFiles, CheckerEmbeddedInBinaryGltf) {
  OxSgViewImage checker(2, 2);
  for (int i = 0; i < 4; ++i) {
    std::copy(&kChecker[i].r, &kChecker[i].r + 4, checker.get_rgba().begin() + i * 4);
  }
  const std::string png = (dir_ / "checker.png").string();
  checker.write_png(png);
  std::ifstream file(png, std::ios::binary);
  oxtest::GlbQuad quad;
  quad.image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  const auto scene = OxSgImportScene::load(write("checker.glb", oxtest::glb_quad(quad)));
  ASSERT_TRUE(scene->get_warnings().empty());
  OxSgGraph graph;
  // The file's own material, with the light's other terms black so that the texels show as they
  // are: the texture comes from the mesh's surface, the colors from the table.
  graph.reserve_materials(0);
  OxGcRGBAMaterial flat = flat_material(1, 1, 1);
  graph.set_material(0, &flat);
  graph.attach_node_to_viewport(0, scene->get_root());
  // glTF's material is physically based: a matte dielectric gives about 2% of the light facing
  // it to its specular reflection, not to its base color.
  expect_checker(graph, "binary glTF", 6);
}

// A triangle whose corners are red, green and blue: each corner shows its own color, the
// centroid the mean of the three.
/// The checker quad drawn as the 64 x 64 checker test sees it; the widget's stats and picture.
struct Drawn {
  std::size_t vertices_sent;
  std::vector<std::uint8_t> rgba;
};
Drawn draw_checker_quad(OxSgMeshObject* quad) {
  Scene scene;
  scene.set_material(0, flat_material(1, 1, 1));
  quad->surface_ = checker_surface();
  scene.graph.attach_node_to_viewport(0, scene.geometry(nullptr, quad));
  OxSgOffscreenWidget widget(&scene.graph, 0, square(64));
  widget.set_camera(Ox3dTransform::translation(0, 0, 64.0 / 30.0));
  widget.update_view();
  return Drawn{widget.get_stats().vertex_uploads, widget.get_image().get_rgba()};
}

// Files such as OBJ give each corner of each face its own vertex. The widget sends a corner
// once when every value of it agrees, bit for bit, and the picture stays the same; corners that
// differ in any value stay apart.
TEST(ViewSharedVertices, CornersGivenTwiceAreSentOnceAndDrawTheSame) {
  const Drawn reference = draw_checker_quad(make_quad());
  EXPECT_EQ(4u, reference.vertices_sent);
  struct Case {
    const char* what;
    float repeated_u; // texture coordinate u of the second copy of corner 0 (0 in the first)
    std::size_t sent;
  };
  const Case cases[] = {{"repeated corners agree", 0.0f, 4}, {"one differs in u", 0.5f, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OxSgMeshObject* quad = make_quad();
    // Two triangles of three vertices each, so that corners 0 and 2 stand twice.
    const std::uint32_t order[6] = {0, 1, 2, 0, 2, 3};
    std::vector<float> positions, normals, texcoords;
    for (std::uint32_t v : order) {
      positions.insert(positions.end(), &quad->positions_[v * 3], &quad->positions_[v * 3] + 3);
      normals.insert(normals.end(), &quad->normals_[v * 3], &quad->normals_[v * 3] + 3);
      texcoords.insert(texcoords.end(), &quad->texcoords_[v * 2], &quad->texcoords_[v * 2] + 2);
    }
    texcoords[3 * 2] = c.repeated_u;
    quad->positions_ = positions;
    quad->normals_ = normals;
    quad->texcoords_ = texcoords;
    quad->indices_ = {0, 1, 2, 3, 4, 5};
    const Drawn drawn = draw_checker_quad(quad);
    EXPECT_EQ(c.sent, drawn.vertices_sent);
    if (c.sent == 4) {
      EXPECT_TRUE(reference.rgba == drawn.rgba);
    } else {
      EXPECT_FALSE(reference.rgba == drawn.rgba); // the second triangle's texture is shifted
    }
  }
}

TEST(ViewVertexColors, CornersShowTheirColors) {
  Scene scene;
  scene.set_material(0, flat_material(0.5, 0.5, 0.5)); // replaced by the vertex colors
  auto* triangle = new OxSgMeshObject();
  triangle->positions_ = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  triangle->normals_ = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  triangle->colors_ = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
  triangle->indices_ = {0, 1, 2};
  triangle->bbox_ = Ox3dBBox(Ox3dPoint(-1, -1, 0), Ox3dPoint(1, 1, 0));
  scene.graph.attach_node_to_viewport(0, scene.geometry(nullptr, triangle));
  OxSgOffscreenWidget widget(&scene.graph, 0, square(128));
  widget.set_camera(Ox3dTransform::translation(0, 0, 1.25));
  widget.update_view();
  const double corners[3][2] = {{-0.96, -0.98}, {0.96, -0.98}, {0, 0.94}};
  const Pixel colors[3] = {kRed, kGreen, kBlue};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    double x = 0, y = 0;
    ASSERT_TRUE(widget.project(Ox3dPoint(corners[k][0], corners[k][1], 0), x, y));
    EXPECT_TRUE(near(colors[k], widget.get_image().get_pixel(unsigned(x), unsigned(y)), 12));
  }
  double x = 0, y = 0;
  ASSERT_TRUE(widget.project(Ox3dPoint(0, -1.0 / 3.0, 0), x, y));
  EXPECT_TRUE(
      near(Pixel{85, 85, 85, 255}, widget.get_image().get_pixel(unsigned(x), unsigned(y)), 2));
}

/// Two quads facing the eye: a red opaque one behind (z = -1) and a blue one at half opacity in
/// front (z = 0), or the reverse order of creation, which decides the order of the nodes.
struct LayeredScene : Scene {
  explicit LayeredScene(bool translucent_first, double front_transparency, double back_opacity) {
    OxGcRGBAMaterial back = flat_material(1, 0, 0);
    back = OxGcRGBAMaterial(OxString("back"), back.get_diffuse(), back.get_specular(),
                            back.get_ambient(), back.get_emissive(), 1.0, 1.0 - back_opacity,
                            OxString(), OxGcMaterial::TEXTURE_MODULATE, OxString(), 1, 1, 0,
                            OxString(), 0, 0, 0);
    OxGcRGBAMaterial front = flat_material(0, 0, 1);
    front = OxGcRGBAMaterial(OxString("front"), front.get_diffuse(), front.get_specular(),
                             front.get_ambient(), front.get_emissive(), 1.0, front_transparency,
                             OxString(), OxGcMaterial::TEXTURE_MODULATE, OxString(), 1, 1, 0,
                             OxString(), 0, 0, 0);
    set_material(0, back);
    set_material(1, front);
    root = group(nullptr);
    OxSgMeshObject* far_quad = make_quad(-1.0);
    OxSgMeshObject* near_quad = make_quad(0.0);
    near_quad->material_ = 1;
    if (translucent_first) {
      geometry(root, near_quad);
      geometry(root, far_quad);
    } else {
      geometry(root, far_quad);
      geometry(root, near_quad);
    }
    graph.attach_node_to_viewport(0, root);
  }
  OxSgNode* root;
};

Pixel centre_of(OxSgGraph& graph) {
  OxSgOffscreenWidget widget(&graph, 0, square(32));
  widget.set_camera(Ox3dTransform::translation(0, 0, 3));
  widget.update_view();
  return widget.get_image().get_pixel(16, 16);
}

// Translucent surfaces are blended after the opaque ones and back to front, without writing
// depth, whatever the order of the nodes.
TEST(ViewTranslucency, BlendedOverWhatLiesBehindInEitherOrder) {
  for (bool translucent_first : {false, true}) {
    SCOPED_TRACE(translucent_first);
    LayeredScene half(translucent_first, 0.5, 1.0);
    EXPECT_TRUE(near(Pixel{128, 0, 128, 255}, centre_of(half.graph), 2));
    LayeredScene opaque(translucent_first, 0.0, 1.0);
    EXPECT_TRUE(near(kBlue, centre_of(opaque.graph), 0));
    // Both translucent: blue at half over red at half over opaque black; drawn the other way
    // round it would be red over blue, (128, 0, 64).
    LayeredScene both(translucent_first, 0.5, 0.5);
    EXPECT_TRUE(near(Pixel{64, 0, 128, 255}, centre_of(both.graph), 2));
  }
}

// A one-sided surface shows its front only; a two-sided one shows from behind too.
TEST(ViewSides, OneSidedShowsItsFrontTwoSidedBoth) {
  for (bool two_sided : {false, true}) {
    SCOPED_TRACE(two_sided);
    Scene scene;
    scene.set_material(0, flat_material(0, 1, 0));
    OxSgMeshObject* quad = make_quad();
    auto surface = std::make_shared<OxSgSurface>();
    surface->two_sided_ = two_sided;
    quad->surface_ = surface;
    scene.graph.attach_node_to_viewport(0, scene.geometry(nullptr, quad));
    OxSgOffscreenWidget widget(&scene.graph, 0, square(32));
    const double pi = std::acos(-1.0);
    // The camera behind the quad, looking at its back along +z.
    widget.set_camera(Ox3dTransform::translation(0, 0, -3) * Ox3dTransform::rotation(pi, 0, 1, 0));
    widget.update_view();
    EXPECT_TRUE(near(two_sided ? kGreen : kBlack, widget.get_image().get_pixel(16, 16), 0));
    widget.set_camera(Ox3dTransform::translation(0, 0, 3));
    widget.update_view();
    EXPECT_TRUE(near(kGreen, widget.get_image().get_pixel(16, 16), 0));
  }
}

// Three points and one line segment in their material's color, unlit; nothing between them.
TEST(ViewPointsAndLines, DrawnInTheirMaterialsColor) {
  Scene scene;
  scene.set_material(0, flat_material(1, 1, 0));
  auto* mesh = new OxSgMeshObject();
  mesh->positions_ = {-0.5, 0.5, 0, 0, 0.5, 0, 0.5, 0.5, 0, -0.5, -0.5, 0, 0.5, -0.5, 0};
  mesh->point_indices_ = {0, 1, 2};
  mesh->line_indices_ = {3, 4};
  mesh->bbox_ = Ox3dBBox(Ox3dPoint(-0.5, -0.5, 0), Ox3dPoint(0.5, 0.5, 0));
  OxSgNode* node = scene.geometry(nullptr, mesh);
  scene.graph.attach_node_to_viewport(0, node);
  // One sample a pixel: the pixel under a drawn point or line shows it whole.
  OxSgViewConfig config = square(64);
  config.samples = 1;
  OxSgOffscreenWidget widget(&scene.graph, 0, config);
  widget.set_camera(Ox3dTransform::translation(0, 0, 1));
  widget.update_view();
  const Pixel yellow{255, 255, 0, 255};
  const OxSgViewImage& image = widget.get_image();
  for (double x : {-0.5, 0.0, 0.5}) {
    SCOPED_TRACE(x);
    double px = 0, py = 0;
    ASSERT_TRUE(widget.project(Ox3dPoint(x, 0.5, 0), px, py));
    EXPECT_TRUE(near(yellow, image.get_pixel(unsigned(px), unsigned(py)), 0));
    ASSERT_TRUE(widget.project(Ox3dPoint(x * 0.9, -0.5, 0), px, py));
    EXPECT_TRUE(near(yellow, image.get_pixel(unsigned(px), unsigned(py)), 0));
  }
  double px = 0, py = 0;
  ASSERT_TRUE(widget.project(Ox3dPoint(0, 0, 0), px, py));
  EXPECT_TRUE(near(kBlack, image.get_pixel(unsigned(px), unsigned(py)), 0));
  // Picked within a few pixels of a point or of the line, and not between them.
  EXPECT_EQ(nullptr, widget.pick(int(px), int(py)));
  EXPECT_EQ(nullptr, widget.pick(2, 2));
  const Ox3dPoint drawn[] = {Ox3dPoint(-0.5, 0.5, 0), Ox3dPoint(0.5, 0.5, 0),
                             Ox3dPoint(0.1, -0.5, 0)};
  for (const Ox3dPoint& p : drawn) {
    ASSERT_TRUE(widget.project(p, px, py));
    EXPECT_EQ(node, widget.pick(int(px) + 2, int(py)));
    EXPECT_EQ(nullptr, widget.pick(int(px), int(py) + 6));
  }
  EXPECT_EQ(2u, widget.get_stats().draw_calls); // the lines, then the points
}

// A node far outside the view is left out, and drawn again once the camera turns to it.
TEST(ViewCulling, NodeOutsideTheViewIsLeftOutUntilTheCameraTurns) {
  Scene scene;
  scene.set_material(1, flat_material(1, 0, 0));
  OxSgNode* root = scene.group(nullptr);
  OxSgMeshObject* cube = make_cube(1);
  scene.geometry(root, cube);
  OxSgNode* far_away = scene.transform(root, Ox3dTransform::translation(1000, 0, 0));
  scene.geometry(far_away, cube);
  scene.graph.attach_node_to_viewport(0, root);
  OxSgOffscreenWidget widget(&scene.graph, 0, square(32));
  widget.set_camera(Ox3dTransform::translation(0, 0, 3));
  widget.update_view();
  EXPECT_EQ(1u, widget.get_stats().culled_nodes);
  EXPECT_EQ(1u, widget.get_stats().draw_calls);
  EXPECT_TRUE(near(kRed, widget.get_image().get_pixel(16, 16), 0));

  widget.set_camera(Ox3dTransform::translation(1000, 0, 3));
  widget.update_view();
  EXPECT_EQ(1u, widget.get_stats().culled_nodes); // now the cube at the origin
  EXPECT_EQ(1u, widget.get_stats().draw_calls);
  EXPECT_TRUE(near(kRed, widget.get_image().get_pixel(16, 16), 0));
  widget.set_camera(Ox3dTransform::translation(500, 0, 2000));
  widget.update_view();
  EXPECT_EQ(0u, widget.get_stats().culled_nodes);
  EXPECT_EQ(1u, widget.get_stats().draw_calls); // both copies of the cube in one call
}

// Nodes that show one mesh are drawn by one instanced call, each copy where its node puts it.
TEST(ViewInstancing, OneCallForManyCopies) {
  Scene scene;
  scene.set_material(1, flat_material(0, 0, 1));
  OxSgNode* root = scene.group(nullptr);
  OxSgMeshObject* cube = make_cube(1, 0.4);
  std::vector<Ox3dPoint> places;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      places.emplace_back(i * 2.0 - 4.0, j * 2.0 - 4.0, 0.0);
      scene.geometry(scene.transform(root, Ox3dTransform::translation(places.back().get_x(),
                                                                      places.back().get_y(), 0)),
                     cube);
    }
  }
  scene.graph.attach_node_to_viewport(0, root);
  OxSgOffscreenWidget widget(&scene.graph, 0, square(96));
  widget.set_camera(Ox3dTransform::translation(0, 0, 7));
  widget.update_view();
  EXPECT_EQ(1u, widget.get_stats().draw_calls);
  for (const Ox3dPoint& p : places) {
    double x = 0, y = 0;
    ASSERT_TRUE(widget.project(Ox3dPoint(p.get_x(), p.get_y(), 0.4), x, y));
    EXPECT_TRUE(near(kBlue, widget.get_image().get_pixel(unsigned(x), unsigned(y)), 0));
  }
}

// A textured, a vertex-colored and a plain quad in one frame, then the plain one selected: each
// kind of mesh keeps its own colors while the frame goes from one to the next, and only the
// selected one takes the highlight.
TEST(ViewSurfaceKinds, TexturedColoredAndPlainMeshesInOneFrame) {
  Scene scene;
  scene.set_material(0, flat_material(1, 1, 1));
  scene.set_material(1, flat_material(1, 0, 0));
  OxSgNode* root = scene.group(nullptr);
  OxSgMeshObject* textured = make_quad();
  textured->surface_ = checker_surface();
  OxSgMeshObject* colored = make_quad();
  colored->texcoords_.clear();
  colored->colors_ = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  OxSgMeshObject* plain = make_quad();
  plain->material_ = 1;
  scene.geometry(scene.transform(root, Ox3dTransform::translation(-2.5, 0, 0)), textured);
  scene.geometry(scene.transform(root, Ox3dTransform::translation(0, 0, 0)), colored);
  OxSgNode* plain_node =
      scene.geometry(scene.transform(root, Ox3dTransform::translation(2.5, 0, 0)), plain);
  scene.graph.attach_node_to_viewport(0, root);
  OxSgOffscreenWidget widget(&scene.graph, 0, square(96));
  widget.set_camera(Ox3dTransform::translation(0, 0, 4));
  const auto pixel_at = [&widget](double x, double y) {
    double px = 0, py = 0;
    EXPECT_TRUE(widget.project(Ox3dPoint(x, y, 0), px, py));
    return widget.get_image().get_pixel(unsigned(px), unsigned(py));
  };
  for (const bool selected : {false, true, false}) {
    SCOPED_TRACE(selected ? "plain quad selected" : "nothing selected");
    widget.set_selection(selected ? plain_node : nullptr);
    widget.update_view();
    EXPECT_EQ(3u, widget.get_stats().draw_calls);
    const double at[4][2] = {{-0.5, 0.5}, {0.5, 0.5}, {-0.5, -0.5}, {0.5, -0.5}};
    for (int q = 0; q < 4; ++q) {
      SCOPED_TRACE(q);
      EXPECT_TRUE(near(kChecker[q], pixel_at(-2.5 + at[q][0], at[q][1]), 24));
    }
    EXPECT_TRUE(near(kGreen, pixel_at(0, 0), 0));
    const Pixel red = pixel_at(2.5, 0);
    if (selected) {
      EXPECT_FALSE(near(kRed, red, 24)) << "the selected quad shows no highlight";
      EXPECT_GT(red.g, 24) << "the highlight is yellow";
    } else {
      EXPECT_TRUE(near(kRed, red, 0));
    }
  }
}

} // namespace
