// Scene-graph widget of the view module: what the offscreen and the window widget share (the
// camera, the selection, picking, fitting, textures and the graphics objects they draw with).
#pragma once

#include "ox3d.h"

#include "oxsgscenegraphwidget_i.h"

#include "oxsgviewexport.h"
#include "oxsgviewtypes_i.h"

#include <cstddef>
#include <memory>

class OxSgGraph;
class OxSgNode;
class OxSgViewWidgetCore;

/// A scene-graph widget that draws one viewport of a graph through the view module: the base of
/// OxSgOffscreenWidget (into an image), OxSgEmbeddedWidget (into a context and framebuffer its
/// caller owns) and OxSgWindowWidget (into a window), which say where the pictures go; not made
/// on its own. Points to, but does not own, the graph and the selected node; owns the graphics
/// objects it draws with and the geometry references of the nodes it remembers (its core), and
/// gives them back before the base's owned object, the context they live in, goes. Not copyable.
/// Its core's type is the modules' own, not installed: a program that draws into a context of
/// its own uses OxSgEmbeddedWidget rather than a class derived from this one.
class VORNOXSGVIEW_EXPORT OxSgViewWidget : public OxSgSceneGraphWidget {
public:
  OxSgViewWidget(const OxSgViewWidget&) = delete;
  OxSgViewWidget& operator=(const OxSgViewWidget&) = delete;
  /// Gives back every graphics object and geometry reference while the context still exists.
  ~OxSgViewWidget() override;

  /// Computes the box of the given viewport (OxSgGraph::compute_bbox) and moves the camera,
  /// keeping its orientation, so that the box's projection fits the picture with a margin of 5%
  /// of the picture's width and height on every side, at any aspect ratio and field of view, and
  /// touches the margin, however deep the box is along the view. A box whose projection is a point
  /// (a point, or a segment along the camera's axis) puts the camera its own half-length (or 1) in
  /// front of it. An empty box leaves the camera where it is.
  void fit_view(unsigned int viewport) override;
  /// The camera-to-world transformation: the camera looks down its own -z axis, +y up.
  void set_camera(const Ox3dTransform& camera) override;
  const Ox3dTransform& get_camera() const override { return camera_; }
  /// The vertical field of view (radians) of the frames, picks, projections and fits from now
  /// on, as the configuration's; throws OxSgViewError outside 0 to pi and keeps the old one.
  virtual void set_field_of_view(double radians);
  double get_field_of_view() const { return field_of_view_; }
  /// The geometry node drawn nearest at pixel (x, y), row y counted from the top; null for the
  /// background and outside the picture. Syncs first. Picks what the frame draws, as drawn:
  /// triangles where the ray through the pixel's centre meets them (exactly, also below a
  /// singular transformation), points and the edges of wireframe boxes within three pixels of
  /// where they are drawn; the GUI node is tested first since it is drawn on top.
  const OxSgNode* pick(int x, int y) override;
  /// Highlights the node and everything drawn below it; null clears the selection.
  void set_selection(const OxSgNode* const node) override;
  /// Loads every file of the texture path (PNG) as a texture, replacing those loaded before;
  /// one file is decoded at a time, straight into one buffer. Throws OxSgViewError naming the
  /// first file that is missing or unreadable, whose decoded image would pass the widget's
  /// largest texture (max_texture_bytes of its configuration) or the driver's texture size
  /// (refused before it takes memory), or for which memory runs out; it then keeps the textures
  /// it had and holds no other. Frames draw the textures of the meshes' own surfaces, not these;
  /// OxSgOffscreenWidget::get_texture hands these to a caller that draws with them.
  void load_textures() override;
  /// Gives back every graphics object and geometry reference and forgets every revision; the
  /// picture stays. The next frame makes what it needs again.
  void release_resources() override;

  /// The width of drawn points in a picture 480 pixels high; a picture of another height draws
  /// them in proportion (at least two pixels), so that they keep their size beside the model.
  /// Throws OxSgViewError for a width that is not a positive number.
  void set_point_size(double pixels);
  double get_point_size() const { return point_size_; }
  /// Whether frames are lit by the default rig even where the viewport has lights of its own
  /// (OxSgGraph::attach_lights_to_viewport); off by default: a viewport's lights light it.
  void set_default_lights(bool on);
  bool get_default_lights() const { return default_lights_; }

  unsigned int get_viewport() const { return viewport_; }
  const OxSgNode* get_selection() const { return selection_; }
  const OxSgViewStats& get_stats() const;
  /// Where a world point lands in the picture, in pixels from the top-left corner (pixel centres
  /// at .5); false for a point behind the camera.
  bool project(const Ox3dPoint& world, double& x, double& y) const;

protected:
  /// The graph (null allowed) is not owned; the picture is width by height pixels. Throws
  /// OxSgViewError for a side of 0 ("view: <picture> size ...") or a field of view that does not
  /// lie between 0 and pi radians.
  OxSgViewWidget(OxSgGraph* const graph, unsigned int viewport, const char* picture,
                 unsigned int width, unsigned int height, double field_of_view,
                 std::size_t max_texture_bytes);
  /// Throws OxSgViewError for a side of 0, with the message the constructor gives.
  static void check_size(const char* picture, unsigned int width, unsigned int height);

  /// Throws OxSgViewError for a field of view outside 0 to pi.
  static void check_field_of_view(double radians);
  /// Takes the core, made in the widget's context once the base owns that context.
  void set_core(OxSgViewWidgetCore* core);
  /// Starts a frame: the context made current and the graph's viewport synced.
  void begin_frame();
  /// Draws the viewport into the bound framebuffer, picture-sized, through the camera.
  void draw_viewport(bool wireframe) { draw_viewport(wireframe, width_, height_); }
  /// Draws the viewport into the bound framebuffer at another size (the same view and aspect,
  /// points as wide for their share of the height), for a picture enlarged to the view's.
  void draw_viewport(bool wireframe, unsigned int width, unsigned int height);
  /// What draw_viewport does before the driver draws: the draw records brought up to date for
  /// the camera and the selection, and their matrices given to the graphics system.
  void prepare_draws();
  /// Called after every change of what the next frame shows: the camera, the selection, the
  /// graphics objects given back. The window widget draws a frame then.
  virtual void view_changed() {}

  OxSgGraph* graph_; // not owned (also the base's scene graph)
  unsigned int viewport_;
  unsigned int width_;  // of the picture, in pixels
  unsigned int height_; // of the picture, in pixels
  double field_of_view_;
  std::size_t max_texture_bytes_;
  double point_size_ = 3.0; // in a picture 480 pixels high
  bool default_lights_ = false;

private:
  Ox3dTransform camera_;
  const OxSgNode* selection_;                // not owned
  std::unique_ptr<OxSgViewWidgetCore> core_; // owned: the cache and the graphics objects
};
