// Offscreen scene-graph widget: draws one viewport of a graph into an RGBA image, picks nodes
// by ray, and tracks changes by node revisions.
#pragma once

#include "ox3d.h"

#include "oxsgviewexport.h"
#include "oxsgviewimage_i.h"
#include "oxsgviewwidget_i.h"

#include <cstddef>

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
  /// The width of drawn points in a picture 480 pixels high, scaled with the picture's height
  /// (OxSgViewWidget::set_point_size).
  double point_size = 3.0;
  /// Samples a pixel for smooth edges: the frames are drawn into a multisampled framebuffer
  /// and resolved before the read-back. 1 (or 0) draws one sample a pixel; a count beyond the
  /// driver's largest is lowered to it, and a frame whose multisampled storage the driver
  /// cannot make is drawn with one sample. Picks do not depend on it.
  unsigned int samples = 4;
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
/// default rig of lights fixed to the eye (a key light above and to the right of it, a dimmer
/// fill from below and to the left, a little ambient light: a face that faces the eye gets 1 of
/// light in all) with their material from the graph's table (the default material where the slot
/// is empty or beyond the table), also under a singular transformation that leaves them a
/// surface; their vertex colors replace the diffuse color and the diffuse texture of their
/// surface (PNG or JPEG, decoded once per image and shared) modulates it. Translucent meshes
/// (opacity below 1, a texture or vertex colors with alpha) are blended after the opaque ones,
/// back to front by the centres of their boxes, without writing depth. One-sided surfaces show
/// their front faces only, two-sided ones and meshes without a surface both. Lines and points take
/// the material's diffuse color, unlit, points round and point_size pixels wide (a mesh of vertices
/// without triangles, lines or points draws a point at each vertex); any other geometry object
/// draws its box as a wireframe. Subtrees whose boxes lie outside the view are not drawn, and the
/// nodes that show one mesh are drawn by one instanced call. The light sources of a viewport carry
/// nothing the widget could read (position, color), so a viewport with lights is lit by the default
/// rig too.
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
/// children sets (the io module builds its trees so; OxSgOffscreenViewer::check_validity
/// tells). A node switched off keeps its new revision to itself, so the sync does not come by
/// it; the frame's drawing and picking read the switches of every node they pass, so a node
/// switched off is neither drawn nor picked from the next frame on all the same (its old box
/// may still hold its parent's back from culling until the parent is read again:
/// oxsg_set_visible and oxsg_set_active of the tree module renew the parent too).
///
/// Like the library's own objects, a widget is used from one thread at a time. Widgets on
/// different threads, each with its own graph and tree, may work at the same time: the widget
/// touches no process-wide state of the library (not the assertion hook), and what the module
/// shares between widgets (the count of graphics objects, the EGL display) is safe for threads.
/// The library's process-wide revision counter stays unsynchronised, its documented exception;
/// trees built on two threads draw from it. All widgets of a process share one EGL display,
/// opened by the first and kept open until the process ends.
class VORNOXSGVIEW_EXPORT OxSgOffscreenWidget : public OxSgViewWidget {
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
  /// The frame preparation alone: the revision walk and the uploads it calls for, no drawing.
  /// When memory runs out for what the widget remembers of the trees, throws std::bad_alloc and
  /// has forgotten everything, as after invalidate(); the next sync reads everything again.
  void sync();
  /// What update_view does before the driver draws: sync, then the draw records brought up to
  /// date for the camera and the selection (built again after a change of the trees' shape, the
  /// camera, the selection or the materials; otherwise only the moved copies' matrices written
  /// and given to the graphics system). Throws what sync throws.
  void prepare_frame();
  /// Forgets every revision and mesh: the next sync walks and uploads everything.
  void invalidate();

  /// The image of the last update_view (black and transparent before the first one).
  const OxSgViewImage& get_image() const { return image_; }
  /// The loaded texture of a texture path entry, as a graphics-system name; 0 when not loaded.
  unsigned int get_texture(const char* path_entry) const;

  /// Lets go of the widget's context on the calling thread: each operation makes it current on
  /// the thread that calls it, where it stays until then (or until the thread ends), and no
  /// other thread can use the widget meanwhile. Throws nothing.
  void release_context() const;

  /// Graphics objects of all widgets of the process that exist now.
  static std::size_t live_gl_objects();

private:
  struct State;

  OxSgViewImage image_;
  State* state_; // not owned: the base's core, with the framebuffer
};
