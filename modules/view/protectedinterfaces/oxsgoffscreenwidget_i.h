// Offscreen scene-graph widget: draws one viewport of a graph into an RGBA image, picks nodes
// by ray, and tracks changes by node revisions.
#pragma once

#include "ox3d.h"

#include "oxsgscenegraphwidget_i.h"

#include "oxsgviewexport.h"
#include "oxsgviewimage_i.h"

#include <cstddef>
#include <memory>

class OxSgGraph;
class OxSgNode;

/// How a widget is created.
struct VORNOXSGVIEW_EXPORT OxSgViewConfig {
  unsigned int width = 256;  ///< image width in pixels
  unsigned int height = 256; ///< image height in pixels
  /// OpenGL ES 3.x minor version the context is asked for; 0 is all the widget needs.
  int gles_minor_version = 0;
  /// Vertical field of view of the camera, in radians, between 0 and pi.
  double field_of_view = 0.7853981633974483;
  /// The most memory one texture may take decoded (4 bytes a pixel), of the texture path or of a
  /// mesh's surface: 64 MiB, a texture of 4096 x 4096 pixels. A texture path can come from a
  /// model file, and a small image file can claim a huge image. A mesh's texture beyond it is not
  /// drawn (the mesh shows untextured); one of the texture path is refused by load_textures.
  std::size_t max_texture_bytes = std::size_t(64) << 20;
};

/// What the widget did and what it holds, for tests and measurements.
struct VORNOXSGVIEW_EXPORT OxSgViewStats {
  std::size_t nodes_visited = 0;      ///< nodes the last sync looked at
  std::size_t mesh_uploads = 0;       ///< meshes the last sync sent to the graphics system
  std::size_t total_mesh_uploads = 0; ///< meshes sent since the widget was made
  std::size_t cached_nodes = 0;       ///< nodes whose revision the widget remembers
  std::size_t meshes = 0;             ///< meshes held in the graphics system
  std::size_t textures = 0;           ///< textures held in the graphics system
  std::size_t gl_objects = 0; ///< every buffer, array, texture, program and framebuffer held
  std::size_t cycles = 0;     ///< children links the last sync cut because they closed a cycle
  /// Subtrees the last frame left out because their boxes lie outside the view, counted by
  /// their top node.
  std::size_t culled_nodes = 0;
  std::size_t draw_calls = 0;    ///< draw calls of the last frame, instanced ones counted once
  std::size_t triangles = 0;     ///< triangles the last frame drew, each instanced copy counted
  std::size_t mesh_textures = 0; ///< textures of the meshes' materials held in the graphics system
  std::size_t gl_errors = 0;     ///< errors the graphics system raised during the last frame
};

/// A scene-graph widget without a window: renders one viewport of a graph into an RGBA image
/// through an OpenGL ES 3 context of its own on EGL's surfaceless platform (no display needed).
/// Points to, but does not own, the graph, its nodes and its materials; owns its context (the
/// widget's owned object) and every graphics object it made, and holds references to the
/// geometry objects of the nodes it remembers. Not copyable.
///
/// Drawing follows the bounding-box walk's rules: only active and visible nodes, geometry,
/// transformation and group cores (a node with any other core, or none, hides its subtree);
/// the main node first, then the GUI node on top of it. Meshes (OxSgMeshObject) are lit by a
/// headlight with their material from the graph's table (the default material where the slot
/// is empty or beyond the table), also under a singular transformation that leaves them a
/// surface; their vertex colors replace the diffuse color and the diffuse texture of their
/// surface (PNG or JPEG, decoded once per image and shared) modulates it. Translucent meshes
/// (opacity below 1, a texture or vertex colors with alpha) are blended after the opaque ones,
/// back to front by the centres of their boxes, without writing depth. One-sided surfaces show
/// their front faces only, two-sided ones and meshes without a surface both. Lines and points take
/// the material's diffuse color, unlit, points three pixels wide (a mesh of vertices without
/// triangles, lines or points draws a point at each vertex); any other geometry object draws its
/// box as a wireframe. Subtrees whose boxes lie outside the view are not drawn, and the nodes that
/// show one mesh are drawn by one instanced call. The light sources of a viewport carry nothing the
/// widget could read (position, color), so a viewport with lights is lit by the headlight too.
///
/// Change tracking. The widget remembers the revision it last saw on every node it drew. Before
/// a frame it walks down only into nodes whose revision differs, re-reads their cores and
/// children (a child whose revision is unchanged costs one comparison, its subtree is skipped),
/// and uploads again the mesh of every geometry node whose revision changed. The
/// caller says what changed at three grains:
/// - one leaf: renew the node, e.g. by reaching its core through the non-constant
///   OxSgNode::get_core (as changing a transformation or a mesh object's arrays in place does);
///   that node's mesh alone is uploaded again;
/// - a subtree: give its top node a new core (OxSgNode::set_core); everything below is read
///   and uploaded again, as for a subtree never seen, also when the new core lies at the old
///   one's address (the node's core_replacements() tells);
/// - everything: invalidate().
/// Revisions travel up parent links, so tracking relies on parent links that agree with the
/// children sets (the import module builds its trees so; OxSgOffscreenViewer::check_validity
/// tells). A node switched off keeps its new revision to itself: after make_inactive or
/// make_invisible, renew its parent too, or call invalidate().
///
/// Like the library's own objects, a widget is used from one thread at a time. Widgets on
/// different threads, each with its own graph and tree, may work at the same time: the widget
/// touches no process-wide state of the library (not the assertion hook), and what the module
/// shares between widgets (the count of graphics objects, the EGL display) is safe for threads.
/// The library's process-wide revision counter stays unsynchronised, its documented exception;
/// trees built on two threads draw from it. All widgets of a process share one EGL display,
/// opened by the first and kept open until the process ends.
class VORNOXSGVIEW_EXPORT OxSgOffscreenWidget : public OxSgSceneGraphWidget {
public:
  /// Opens the graphics system and makes the framebuffer; throws OxSgViewError when there is no
  /// EGL display, no OpenGL ES context, the size is 0 or beyond the driver's limit, or the
  /// field of view is not between 0 and pi. The graph (null allowed) is not owned; the widget
  /// draws its viewport `viewport`.
  explicit OxSgOffscreenWidget(OxSgGraph* const graph, unsigned int viewport = 0,
                               const OxSgViewConfig& config = OxSgViewConfig());
  OxSgOffscreenWidget(const OxSgOffscreenWidget&) = delete;
  OxSgOffscreenWidget& operator=(const OxSgOffscreenWidget&) = delete;
  /// Gives back every graphics object and geometry reference, then the context.
  ~OxSgOffscreenWidget() override;

  /// Syncs with the graph, draws the viewport and reads the frame back into get_image(), in
  /// place (the frame takes no memory beyond the image's). Throws what sync throws.
  void update_view() override;
  /// Gives the image a new size; throws OxSgViewError for 0, a size beyond the driver's limit
  /// or one whose image or framebuffer memory cannot be had (the message names the size), and
  /// then keeps the size it had and holds no more graphics objects than before. The limit is
  /// checked before anything is allocated.
  void resize_view(unsigned int width, unsigned int height) override;
  /// Computes the box of the given viewport (OxSgGraph::compute_bbox) and moves the camera,
  /// keeping its orientation, so that the box's projection fits the image and touches its border,
  /// however deep the box is along the view. A box whose projection is a point (a point, or a
  /// segment along the camera's axis) puts the camera its own half-length (or 1) in front of it.
  /// An empty box leaves the camera where it is.
  void fit_view(unsigned int viewport) override;
  /// The camera-to-world transformation: the camera looks down its own -z axis, +y up.
  void set_camera(const Ox3dTransform& camera) override;
  const Ox3dTransform& get_camera() const override { return camera_; }
  /// The geometry node drawn nearest at pixel (x, y), row y counted from the top; null for the
  /// background and outside the image. Syncs first. Picks what the frame draws, as drawn:
  /// triangles where the ray through the pixel's centre meets them (exactly, also below a
  /// singular transformation), points and the edges of wireframe boxes within three pixels of
  /// where they are drawn; the GUI node is tested first since it is drawn on top.
  OxSgNode* pick(int x, int y) override;
  /// Highlights the node and everything drawn below it; null clears the selection.
  void set_selection(OxSgNode* const node) override;
  /// Loads every file of the texture path (PNG) as a texture, replacing those loaded before;
  /// one file is decoded at a time, straight into one buffer. Throws OxSgViewError naming the
  /// first file that is missing or unreadable, whose decoded image would pass
  /// OxSgViewConfig::max_texture_bytes or the driver's texture size (refused before it takes
  /// memory), or for which memory runs out; it then keeps the textures it had and holds no
  /// other. Frames draw the textures of the meshes' own surfaces, not these; get_texture hands
  /// these to a caller that draws with them in this context.
  void load_textures() override;
  /// Gives back every graphics object and geometry reference and forgets every revision; the
  /// image stays. The next frame makes what it needs again.
  void release_resources() override;

  /// The frame preparation alone: the revision walk and the uploads it calls for, no drawing.
  /// When memory runs out for what the widget remembers of the trees, throws std::bad_alloc and
  /// has forgotten everything, as after invalidate(); the next sync reads everything again.
  void sync();
  /// Forgets every revision and mesh: the next sync walks and uploads everything.
  void invalidate();

  unsigned int get_viewport() const { return viewport_; }
  OxSgNode* get_selection() const { return selection_; }
  /// The image of the last update_view (black and transparent before the first one).
  const OxSgViewImage& get_image() const { return image_; }
  const OxSgViewStats& get_stats() const;
  /// The loaded texture of a texture path entry, as a graphics-system name; 0 when not loaded.
  unsigned int get_texture(const char* path_entry) const;

  /// Where a world point lands in the image, in pixels from the top-left corner (pixel centres
  /// at .5); false for a point behind the camera.
  bool project(const Ox3dPoint& world, double& x, double& y) const;

  /// Graphics objects of all widgets of the process that exist now.
  static std::size_t live_gl_objects();

private:
  struct State;

  OxSgGraph* graph_; // not owned (also the base's scene graph)
  unsigned int viewport_;
  OxSgViewConfig config_;
  Ox3dTransform camera_;
  OxSgNode* selection_; // not owned
  OxSgViewImage image_;
  std::unique_ptr<State> state_; // owned: the cache and the graphics objects
};
