// Tests of the offscreen widget at its edges: memory that runs out, hostile textures, singular
// transformations and point clouds, deep boxes, replaced cores and wide nodes.
#include "oxsgoffscreenwidget_i.h"

#include "alloc_control.h"
#include "view_png.h"
#include "view_scene.h"
#include "view_widget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using oxview_test::CubeScene;
using oxview_test::flat_material;
using oxview_test::make_cube;
using oxview_test::mesh_of;
using oxview_test::Scene;
using oxview_test::view_config;

// Every allocation of a resize fails in turn: each failure is an OxSgViewError naming the size,
// the widget keeps its size and its image, and holds no graphics object more than before.
TEST(OffscreenWidgetMemory, ResizeThatRunsOutOfMemoryKeepsTheOldSize) {
  CubeScene scene;
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(16, 16));
  widget.fit_view(0);
  widget.update_view();
  const std::vector<std::uint8_t> picture = widget.get_image().get_rgba();
  const std::size_t held = OxSgOffscreenWidget::live_gl_objects();
  std::size_t failures = 0;
  for (std::size_t k = 1; k < 1000; ++k) {
    bool fired = false;
    try {
      const oxtest::ScopedAllocationFailure failure(k);
      widget.resize_view(40, 30);
      fired = oxtest::allocation_failure_fired();
      ASSERT_FALSE(fired) << "allocation " << k << " failed and resize_view went on";
    } catch (const OxSgViewError& error) {
      ++failures;
      EXPECT_NE(std::string(error.what()).find("40x30"), std::string::npos) << error.what();
      EXPECT_EQ(widget.get_image().get_width(), 16u);
      EXPECT_EQ(widget.get_image().get_rgba(), picture);
      EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), held) << "allocation " << k;
      continue;
    } catch (const std::bad_alloc&) {
      FAIL() << "std::bad_alloc escaped resize_view at allocation " << k;
    }
    break;
  }
  EXPECT_GE(failures, 1u);
  EXPECT_EQ(widget.get_image().get_width(), 40u);
  EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), held);
  widget.update_view();
  EXPECT_EQ(widget.get_image().get_height(), 30u);
}

// A sync cut short by a failed allocation leaves no half-read entry behind: the next frame is
// the frame a fresh widget draws.
TEST(OffscreenWidgetMemory, SyncThatRunsOutOfMemoryForgetsAndRecovers) {
  Scene scene;
  scene.graph.set_background_color(0, OxGcRGBAColor(0.1, 0.2, 0.3, 1.0, "back"));
  OxSgNode* root = scene.group(nullptr);
  for (int i = 0; i < 4; ++i) {
    scene.geometry(scene.transform(root, Ox3dTransform::translation(1.5 * i - 2.0, 0, 0)),
                   make_cube(0, 0.5));
  }
  scene.graph.attach_node_to_viewport(0, root);
  OxSgOffscreenWidget reference(&scene.graph, 0, view_config(32, 32));
  reference.set_camera(Ox3dTransform::translation(0, 0, 8));
  reference.update_view();
  // One widget for the sweep: after a failure it has forgotten everything, as invalidate()
  // makes it forget before each run. Its program and framebuffer exist before the sweep.
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(32, 32));
  widget.set_camera(reference.get_camera());
  widget.update_view();
  std::size_t failures = 0;
  for (std::size_t k = 1; k < 10000; ++k) {
    widget.invalidate();
    bool threw = false;
    {
      const oxtest::ScopedAllocationFailure failure(k);
      try {
        widget.sync();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    if (!threw) {
      break;
    }
    ++failures;
    EXPECT_EQ(widget.get_stats().cached_nodes, 0u);
    widget.update_view();
    ASSERT_EQ(widget.get_image().get_rgba(), reference.get_image().get_rgba())
        << "allocation " << k;
  }
  EXPECT_GE(failures, 10u);
}

// A texture whose decoded image passes the widget's limit is refused before it takes memory,
// naming the file; the textures loaded before stay and nothing else is held. The default limit
// refuses a small file that claims 16384 x 16384 pixels; a lower limit holds to the byte.
TEST(OffscreenWidgetTextures, ImagesBeyondTheLimitAreRefused) {
  const std::string dir = VIEW_TEST_WORK_DIR;
  const std::string good = dir + "/edge_texture_4x2.png";
  OxSgViewImage(4, 2).write_png(good);
  const std::string larger = dir + "/edge_texture_8x8.png";
  OxSgViewImage(8, 8).write_png(larger);
  const std::string bomb = dir + "/edge_texture_16384.png";
  oxview_test::write_claimed_png(bomb, 16384, 16384);

  struct Case {
    std::size_t limit;
    std::string refused;
  } cases[] = {{OxSgViewConfig().max_texture_bytes, bomb}, {32, larger}};
  for (const Case& c : cases) {
    CubeScene scene;
    OxSgViewConfig config = view_config(16, 16);
    config.max_texture_bytes = c.limit;
    OxSgOffscreenWidget widget(&scene.graph, 0, config);
    widget.get_texture_path().resize(1, true);
    widget.get_texture_path()[0] = OxString(good.c_str());
    widget.load_textures(); // 32 bytes: within both limits
    const unsigned int loaded = widget.get_texture(good.c_str());
    ASSERT_NE(loaded, 0u);
    const std::size_t held = OxSgOffscreenWidget::live_gl_objects();

    widget.get_texture_path().resize(2, true);
    widget.get_texture_path()[1] = OxString(c.refused.c_str());
    try {
      widget.load_textures();
      ADD_FAILURE() << c.refused << " loaded under the limit " << c.limit;
    } catch (const OxSgViewError& error) {
      const std::string what = error.what();
      EXPECT_EQ(what.rfind(c.refused + ": the image of ", 0), 0u) << what;
      EXPECT_NE(what.find("beyond the limit of " + std::to_string(c.limit) + " bytes"),
                std::string::npos)
          << what;
    }
    EXPECT_EQ(widget.get_texture(good.c_str()), loaded);
    EXPECT_EQ(widget.get_texture(c.refused.c_str()), 0u);
    EXPECT_EQ(widget.get_stats().textures, 1u);
    EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), held);
  }
}

// fit_view brings the box's projection against the picture's border less a margin of 5% of
// its width and height, at any aspect ratio and field of view and however deep the box is along
// the view: a tall box, and two unit cubes far apart on the camera's axis, fill the picture's
// height (less the margin) with the nearer one, drawn whole however far the other lies; the
// border's pixels all show the background.
TEST(OffscreenWidgetFit, FittedBoxesKeepTheMargin) {
  const Ox3dTransform straight;
  const Ox3dTransform turned = Ox3dTransform::rotation(0.3, 1.0, 1.0, 0.0);
  const Ox3dTransform from_above =
      Ox3dTransform::rotation(0.55, 0.0, 1.0, 0.0) * Ox3dTransform::rotation(-0.4, 1.0, 0.0, 0.0);
  struct Case {
    double gap;    // between the cubes along -z; 0: one cube
    double height; // of the (first) box along y
    const Ox3dTransform* camera;
    unsigned int width, picture_height;
    double field_of_view;
    bool drawn; // the picture is checked too
  } cases[] = {{0, 1, &straight, 64, 48, 0.785, true},   {10, 1, &straight, 64, 48, 0.785, true},
               {1e4, 1, &straight, 64, 48, 0.785, true}, {1e5, 1, &straight, 64, 48, 0.785, true},
               {1e6, 1, &straight, 64, 48, 0.785, true}, {1e4, 1, &turned, 64, 48, 0.785, false},
               {0, 4, &from_above, 64, 48, 0.785, true}, {0, 4, &from_above, 48, 64, 0.785, true},
               {0, 1, &turned, 120, 20, 0.785, true},    {0, 4, &from_above, 64, 48, 0.2, true},
               {0, 4, &from_above, 64, 48, 2.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "gap " << c.gap << ", height " << c.height << ", " << c.width << "x"
                 << c.picture_height << ", field of view " << c.field_of_view);
    Scene scene;
    scene.graph.set_background_color(0, OxGcRGBAColor(0.1, 0.2, 0.3, 1.0, "back"));
    OxSgNode* root = scene.group(nullptr);
    scene.geometry(scene.transform(root, Ox3dTransform::scaling(1, c.height, 1)), make_cube(0));
    if (c.gap > 0) {
      scene.geometry(scene.transform(root, Ox3dTransform::translation(0, 0, -c.gap)), make_cube(0));
    }
    scene.graph.attach_node_to_viewport(0, root);
    OxSgViewConfig config = view_config(c.width, c.picture_height);
    config.field_of_view = c.field_of_view;
    OxSgOffscreenWidget widget(&scene.graph, 0, config);
    widget.set_camera(*c.camera);
    widget.fit_view(0);
    const Ox3dBBox box = scene.graph.get_viewport_data(0)->bbox_;
    const double w = c.width;
    const double h = c.picture_height;
    double margin = 1e300;
    for (int k = 0; k < 8; ++k) {
      const Ox3dPoint lo = box.get_min();
      const Ox3dPoint hi = box.get_max();
      double x = 0.0;
      double y = 0.0;
      ASSERT_TRUE(widget.project(Ox3dPoint((k & 1) ? hi.get_x() : lo.get_x(),
                                           (k & 2) ? hi.get_y() : lo.get_y(),
                                           (k & 4) ? hi.get_z() : lo.get_z()),
                                 x, y));
      margin = std::min({margin, x - 0.05 * w, y - 0.05 * h, 0.95 * w - x, 0.95 * h - y});
    }
    EXPECT_NEAR(margin, 0.0, 1e-6);
    if (c.drawn) {
      widget.update_view();
      const OxSgViewImage& image = widget.get_image();
      const OxSgViewImage::Pixel background{26, 51, 76, 255};
      int border = 0;
      for (unsigned int x = 0; x < c.width; ++x) {
        border += image.get_pixel(x, 0) != background;
        border += image.get_pixel(x, c.picture_height - 1) != background;
      }
      for (unsigned int y = 0; y < c.picture_height; ++y) {
        border += image.get_pixel(0, y) != background;
        border += image.get_pixel(c.width - 1, y) != background;
      }
      EXPECT_EQ(border, 0);
      if (c.camera == &straight) {
        EXPECT_NE(image.get_pixel(c.width / 2, c.picture_height / 2), background);
        EXPECT_NE(image.get_pixel(c.width / 2, unsigned(0.06 * h)), background);
        EXPECT_NE(image.get_pixel(c.width / 2, unsigned(0.94 * h)), background);
      }
    }
  }
}

namespace {

// The square [-0.5, 0.5]^2 in the xy plane, normals along +z, counter-clockwise from +z.
OxSgMeshObject* make_quad(unsigned int material) {
  auto* mesh = new OxSgMeshObject();
  mesh->positions_ = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
  mesh->normals_ = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  mesh->indices_ = {0, 1, 2, 0, 2, 3};
  mesh->material_ = material;
  mesh->bbox_ = Ox3dBBox(Ox3dPoint(-0.5, -0.5, 0), Ox3dPoint(0.5, 0.5, 0));
  return mesh;
}

// The camera three units from the origin, turned about y by `angle`, looking at the origin.
Ox3dTransform orbit(double angle) {
  return Ox3dTransform::rotation(angle, 0, 1, 0) * Ox3dTransform::translation(0, 0, 3);
}

} // namespace

// Transformations that leave the quad where it was (a flattening along z, a mirror) draw and
// pick it as the identity does, from in front and from behind: the normals a singular or
// mirroring transformation carries still light the surface, and the pick meets what is drawn.
TEST(OffscreenWidgetPick, SingularAndMirroringTransformationsDrawAndPickAsDrawn) {
  const Ox3dTransform keep[] = {Ox3dTransform(), Ox3dTransform::scaling(1, 1, 0),
                                Ox3dTransform::scaling(-1, 1, 1)};
  const double cameras[] = {0.5, 3.14159265358979 - 0.5};
  for (const double angle : cameras) {
    std::vector<std::uint8_t> reference;
    for (const Ox3dTransform& t : keep) {
      SCOPED_TRACE(::testing::Message() << "camera angle " << angle << ", scaling x " << t.get(0, 0)
                                        << " z " << t.get(2, 2));
      Scene scene;
      scene.graph.set_background_color(0, OxGcRGBAColor(0.1, 0.2, 0.3, 1.0, "back"));
      scene.set_material(1, flat_material(0.8, 0.2, 0.1));
      OxSgNode* root = scene.transform(nullptr, t);
      OxSgNode* quad = scene.geometry(root, make_quad(1));
      scene.graph.attach_node_to_viewport(0, root);
      OxSgOffscreenWidget widget(&scene.graph, 0, view_config(48, 48));
      widget.set_camera(orbit(angle));
      widget.update_view();
      const OxSgViewImage::Pixel centre = widget.get_image().get_pixel(24, 24);
      // Lit face-on or nearly: the diffuse color times cos(0.5), not the ambient black.
      EXPECT_GT(centre.r, 150) << int(centre.r) << "," << int(centre.g) << "," << int(centre.b);
      if (reference.empty()) {
        reference = widget.get_image().get_rgba();
      } else {
        EXPECT_EQ(widget.get_image().get_rgba(), reference);
      }
      EXPECT_EQ(widget.pick(24, 24), quad);
      EXPECT_EQ(widget.pick(2, 24), nullptr);
    }
  }
}

// A mesh made in code with positions and triangles but no box is drawn and picked by the box of
// its positions, as the same mesh with its box; moved in place (its node renewed), it is drawn
// and picked where it went.
TEST(OffscreenWidgetPick, MeshWithoutBoxIsDrawnAndPickedByItsPositions) {
  Scene scene;
  scene.graph.set_background_color(0, OxGcRGBAColor(0.1, 0.2, 0.3, 1.0, "back"));
  scene.set_material(1, flat_material(0.8, 0.2, 0.1));
  OxSgMeshObject* boxless = make_quad(1);
  boxless->bbox_.clear();
  OxSgNode* with_box = scene.geometry(nullptr, make_quad(1));
  OxSgNode* without = scene.geometry(nullptr, boxless);
  const OxSgViewImage::Pixel background{26, 51, 76, 255};
  std::vector<std::uint8_t> reference;
  for (OxSgNode* node : {with_box, without}) {
    SCOPED_TRACE(node == without ? "without a box" : "with its box");
    scene.graph.attach_node_to_viewport(0, node);
    OxSgOffscreenWidget widget(&scene.graph, 0, view_config(48, 48));
    widget.set_camera(Ox3dTransform::translation(0, 0, 3));
    widget.update_view();
    EXPECT_NE(widget.get_image().get_pixel(24, 24), background);
    EXPECT_EQ(widget.pick(24, 24), node);
    if (reference.empty()) {
      reference = widget.get_image().get_rgba();
    } else {
      EXPECT_EQ(widget.get_image().get_rgba(), reference);
    }
    // Half a unit to the right, in place: the left of the picture shows the background.
    OxSgMeshObject* mesh = mesh_of(node); // renews the node
    for (std::size_t v = 0; v < mesh->vertex_count(); ++v) {
      mesh->positions_[v * 3] += 0.5f;
    }
    if (node == with_box) {
      mesh->compute_bbox();
    }
    widget.update_view();
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(widget.project(Ox3dPoint(0.9, 0, 0), x, y));
    EXPECT_NE(widget.get_image().get_pixel(unsigned(x), unsigned(y)), background);
    EXPECT_EQ(widget.pick(int(x), int(y)), node);
    ASSERT_TRUE(widget.project(Ox3dPoint(-0.2, 0, 0), x, y));
    EXPECT_EQ(widget.get_image().get_pixel(unsigned(x), unsigned(y)), background);
    EXPECT_EQ(widget.pick(int(x), int(y)), nullptr);
  }
}

// A mesh of vertices without triangles is drawn as points and picked within a few pixels of
// them; a geometry object that is no mesh is drawn as its box's edges and picked near them.
// Between the points, and inside the box, the picture shows the background and pick answers
// nothing.
TEST(OffscreenWidgetPick, PointsAndBoxEdgesArePickedWhereTheyAreDrawn) {
  auto* cloud = new OxSgMeshObject();
  cloud->positions_ = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  cloud->material_ = 1;
  cloud->bbox_ = Ox3dBBox(Ox3dPoint(-1, -1, 0), Ox3dPoint(1, 1, 0));
  auto* plain = new OxGeObject();
  plain->bbox_ = Ox3dBBox(Ox3dPoint(-1, -1, -1), Ox3dPoint(1, 1, 1));
  struct Case {
    OxGeObject* object;
    std::vector<Ox3dPoint> drawn; // points drawn: a point of the cloud, a box's corner
  } cases[] = {
      {cloud, {Ox3dPoint(-1, -1, 0), Ox3dPoint(1, -1, 0), Ox3dPoint(0, 1, 0)}},
      {plain, {Ox3dPoint(-1, -1, 1), Ox3dPoint(1, 1, 1), Ox3dPoint(1, -1, 1)}},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.graph.set_background_color(0, OxGcRGBAColor(0.1, 0.2, 0.3, 1.0, "back"));
    scene.set_material(1, flat_material(0.8, 0.2, 0.1));
    OxSgNode* node = scene.geometry(nullptr, c.object);
    scene.graph.attach_node_to_viewport(0, node);
    // One sample a pixel: the pixel under a drawn point or edge shows it whole.
    OxSgViewConfig config = view_config(64, 64);
    config.samples = 1;
    OxSgOffscreenWidget widget(&scene.graph, 0, config);
    widget.set_camera(Ox3dTransform::translation(0.1, 0.05, 5));
    widget.update_view();
    const OxSgViewImage& image = widget.get_image();
    const OxSgViewImage::Pixel background{26, 51, 76, 255};
    for (const Ox3dPoint& p : c.drawn) {
      double x = 0.0;
      double y = 0.0;
      ASSERT_TRUE(widget.project(p, x, y));
      const int px = int(x);
      const int py = int(y);
      EXPECT_NE(image.get_pixel(unsigned(px), unsigned(py)), background) << px << "," << py;
      EXPECT_EQ(widget.pick(px, py), node) << px << "," << py;
      // A pixel off along a diagonal away from the picture's centre (no other point or edge
      // lies there) is within the radius; six pixels off is well beyond it.
      const int sx = px < 32 ? -1 : 1;
      const int sy = py < 32 ? -1 : 1;
      EXPECT_EQ(widget.pick(px + sx, py + sy), node) << px << "," << py;
      EXPECT_EQ(widget.pick(px + 6 * sx, py + 6 * sy), nullptr) << px << "," << py;
    }
    // The middle of the picture: inside the cloud's triangle and the box, where nothing is drawn.
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(widget.project(Ox3dPoint(0, -0.2, 0), x, y));
    EXPECT_EQ(image.get_pixel(unsigned(x), unsigned(y)), background);
    EXPECT_EQ(widget.pick(int(x), int(y)), nullptr);
  }
}

namespace {

// A group core whose storage is recycled, last freed first out, as a general allocator often
// does: replacing a node's core twice then puts the second new core at the address of the core
// the widget read. Deterministic also under the sanitizers, whose allocators never reuse soon.
struct RecycledGroupCore : OxSgGroupCore {
  static void* operator new(std::size_t size) {
    if (size == sizeof(RecycledGroupCore) && free_count > 0) {
      return free_blocks[--free_count];
    }
    return ::operator new(size);
  }
  static void operator delete(void* block, std::size_t size) {
    if (size == sizeof(RecycledGroupCore) && free_count < 4) {
      free_blocks[free_count++] = block;
      return;
    }
    ::operator delete(block);
  }
  static void* free_blocks[4];
  static int free_count;
};

void* RecycledGroupCore::free_blocks[4] = {};
int RecycledGroupCore::free_count = 0;

} // namespace

// The subtree below a node whose core was replaced is read again also when the replacement ends
// at the address of the core the widget read: two replacements between two syncs.
TEST(OffscreenWidgetSync, CoreReplacedTwiceAtTheSameAddressRenewsTheSubtree) {
  Scene scene;
  scene.graph.set_background_color(0, OxGcRGBAColor(0.1, 0.2, 0.3, 1.0, "back"));
  scene.set_material(1, flat_material(0.8, 0.2, 0.1));
  OxSgNode* root = scene.group(nullptr);
  OxSgNode* holder = scene.add(root, new RecycledGroupCore());
  OxSgNode* leaf = scene.geometry(holder, make_cube(1));
  OxSgMeshObject* cube = mesh_of(leaf);
  scene.graph.attach_node_to_viewport(0, root);
  OxSgOffscreenWidget widget(&scene.graph, 0, view_config(32, 32));
  widget.set_camera(Ox3dTransform::translation(0, 0, 3));
  widget.update_view();
  const OxSgCore* read = static_cast<const OxSgNode*>(holder)->get_core();

  // The cube shrinks in place, its own node not renewed: the new cores above say so.
  for (float& p : cube->positions_) {
    p *= 0.5f;
  }
  cube->bbox_ = Ox3dBBox(Ox3dPoint(-0.25, -0.25, -0.25), Ox3dPoint(0.25, 0.25, 0.25));
  for (int i = 0; i < 2; ++i) {
    OxSgCore* next = new RecycledGroupCore();
    holder->set_core(next);
  }
  ASSERT_EQ(static_cast<const OxSgNode*>(holder)->get_core(), read);
  widget.update_view();
  EXPECT_EQ(widget.get_stats().nodes_visited, 3u); // the root, the holder, the leaf below it
  EXPECT_EQ(widget.get_stats().mesh_uploads, 1u);
  OxSgOffscreenWidget fresh(&scene.graph, 0, view_config(32, 32));
  fresh.set_camera(widget.get_camera());
  fresh.update_view();
  EXPECT_EQ(widget.get_image().get_rgba(), fresh.get_image().get_rgba());
  EXPECT_EQ(widget.pick(10, 16), nullptr); // where the cube was before it shrank
}

// Under wide nodes, after every random edit (a mesh that grows or shrinks in place, a child moved
// to another parent, switched off and on, removed and put back, a transformation moved, a core
// replaced), the widget that syncs by revisions draws and picks what a widget that reads
// everything afresh does; a changed leaf is read with its path alone.
TEST(OffscreenWidgetSync, WideNodesFollowEveryEditAndReadOnlyThePath) {
  Scene scene;
  scene.graph.set_background_color(0, OxGcRGBAColor(0.1, 0.2, 0.3, 1.0, "back"));
  scene.set_material(1, flat_material(0.9, 0.5, 0.1));
  scene.set_material(2, flat_material(0.1, 0.6, 0.9));
  OxSgNode* root = scene.group(nullptr);
  std::vector<OxSgNode*> groups;
  std::vector<OxSgNode*> items; // transformation nodes, each over one cube
  for (int g = 0; g < 3; ++g) {
    groups.push_back(scene.transform(root, Ox3dTransform::translation(0, 2.0 * g - 2.0, 0)));
    for (int i = 0; i < 40; ++i) {
      OxSgNode* item =
          scene.transform(groups.back(), Ox3dTransform::translation(0.3 * i - 6.0, 0, 0));
      scene.geometry(item, make_cube(1 + unsigned(i % 2), 0.12));
      items.push_back(item);
    }
  }
  scene.graph.attach_node_to_viewport(0, root);
  OxSgOffscreenWidget tracked(&scene.graph, 0, view_config(64, 64));
  OxSgOffscreenWidget fresh(&scene.graph, 0, view_config(64, 64));
  tracked.set_camera(Ox3dTransform::translation(0, 0, 12));
  fresh.set_camera(tracked.get_camera());
  tracked.update_view();

  OxSgNode* leaf = *items[17]->get_children().begin();
  leaf->get_core();
  tracked.sync();
  EXPECT_EQ(tracked.get_stats().nodes_visited, 4u); // the root, the group, the item, the leaf
  EXPECT_EQ(tracked.get_stats().mesh_uploads, 1u);

  // A child far behind the others stretches the drawn depth range while it is there; once it
  // is gone the range must shrink again, or the near plane (kept within 10^4 of the far one)
  // would cut the picture's front away.
  OxSgNode* far = scene.transform(groups[1], Ox3dTransform::translation(0, 0, -2e5));
  scene.geometry(far, make_cube(1, 0.12));
  tracked.update_view();
  groups[1]->remove_child(far);
  tracked.update_view();
  fresh.update_view();
  ASSERT_EQ(tracked.get_image().get_rgba(), fresh.get_image().get_rgba());

  std::mt19937 random(11);
  std::vector<OxSgNode*> removed;
  for (int step = 0; step < 40; ++step) {
    OxSgNode* item = items[random() % items.size()];
    OxSgNode* parent = item->get_parent();
    switch (random() % 6) {
    case 0: { // the cube grows or shrinks in place
      OxSgNode* cube = *item->get_children().begin();
      OxSgMeshObject* mesh = mesh_of(cube);
      const float factor = random() % 2 == 0 ? 1.6f : 0.6f;
      for (float& p : mesh->positions_) {
        p *= factor;
      }
      const Ox3dPoint hi = mesh->bbox_.get_max();
      const double h = hi.get_x() * factor;
      mesh->bbox_ = Ox3dBBox(Ox3dPoint(-h, -h, -h), Ox3dPoint(h, h, h));
      break;
    }
    case 1: { // moved to another group
      OxSgNode* to = groups[random() % groups.size()];
      if (parent != nullptr && parent != to && parent->get_children().count(item) != 0) {
        parent->remove_child(item);
        item->set_parent(to);
        to->add_child(item);
      }
      break;
    }
    case 2: // switched off or on; the switch keeps the revision, so the parent is renewed
      if (item->is_visible()) {
        item->make_invisible();
      } else {
        item->make_visible();
      }
      if (parent != nullptr) {
        parent->get_core();
      }
      break;
    case 3: // removed, or one removed before put back
      if (!removed.empty() && random() % 2 == 0) {
        OxSgNode* back = removed.back();
        removed.pop_back();
        back->get_parent()->add_child(back);
      } else if (parent != nullptr && parent->get_children().count(item) != 0) {
        parent->remove_child(item);
        removed.push_back(item);
      }
      break;
    case 4: // moved
      static_cast<OxSgTransformationCore*>(item->get_core())
          ->set_transformation(Ox3dTransform::translation(double(random() % 40) * 0.3 - 6.0,
                                                          double(random() % 3) * 0.5, 0));
      break;
    default: { // a group's core replaced by a new transformation
      OxSgNode* group = groups[random() % groups.size()];
      auto* core = new OxSgTransformationCore();
      core->set_transformation(Ox3dTransform::translation(0, double(random() % 5) - 2.0, 0));
      OxSgCore* replacement = core;
      group->set_core(replacement);
      break;
    }
    }
    tracked.update_view();
    fresh.invalidate();
    fresh.update_view();
    ASSERT_EQ(tracked.get_image().get_rgba(), fresh.get_image().get_rgba()) << "step " << step;
    for (int y = 4; y < 64; y += 16) {
      for (int x = 2; x < 64; x += 8) {
        ASSERT_EQ(tracked.pick(x, y), fresh.pick(x, y))
            << "step " << step << " at " << x << "," << y;
      }
    }
  }
}
