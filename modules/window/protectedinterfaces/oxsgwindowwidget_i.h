// Window scene-graph widget: one viewport of a graph drawn in a window of its own, turned, zoomed
// and picked with the mouse, redrawn only when something changed.
#pragma once

#include "ox3d.h"

#include "oxsgoffscreenwidget_i.h"
#include "oxsgviewcontroller_i.h"
#include "oxsgwindowexport.h"
#include "oxsgviewimage_i.h"
#include "oxsgviewwidget_i.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class OxSgGraph;
class OxSgNode;

/// How a window widget is created.
struct VORNOXSGWINDOW_EXPORT OxSgWindowConfig {
  unsigned int width = 800;  ///< size of the window's picture in pixels
  unsigned int height = 600; ///< size of the window's picture in pixels
  std::string title = "VORNoxsg";
  /// Vertical field of view of the camera, in radians, between 0 and pi.
  double field_of_view = 0.7853981633974483;
  /// The largest decoded image load_textures takes, in bytes, as OxSgViewConfig's.
  std::size_t max_texture_bytes = std::size_t(64) << 20;
  /// The width of drawn points in a picture 480 pixels high, as OxSgViewConfig's.
  double point_size = 3.0;
  /// Samples a pixel for smooth edges, as OxSgViewConfig's: the frames are drawn multisampled
  /// and resolved into the window's surface, so that the window shows, and read_picture and the
  /// save key answer, what the offscreen widget draws. 1 (or 0) draws one sample a pixel.
  unsigned int samples = 4;
  /// While the user drags (a button held and the pointer moved beyond a click), frames are drawn
  /// at 1/drag_scale of the width and height with one sample a pixel and enlarged to the window,
  /// which keeps the picture close behind the pointer; the exact picture follows as soon as the
  /// button goes up or the pointer rests for a tenth of a second. 1 (or 0) draws every frame
  /// exact.
  unsigned int drag_scale = 2;
};

/// What the window drew, as its statistics overlay shows it.
struct VORNOXSGWINDOW_EXPORT OxSgWindowStats {
  std::size_t frames = 0;        ///< frames drawn since the window opened
  double frame_seconds = 0.0;    ///< the last frame, from its sync to its swap
  std::size_t nodes_visited = 0; ///< nodes the last frame's sync looked at
  std::size_t mesh_uploads = 0;  ///< meshes the last frame's sync uploaded
  std::size_t triangles = 0;     ///< triangles the last frame drew
  std::size_t drag_frames = 0;   ///< of the frames, those drawn as the cheaper picture of a drag
  bool exact = true;             ///< the last frame showed the exact picture, not a drag's
};

/// A scene-graph widget in a window on the desktop (X11 through GLFW, OpenGL ES 3 through EGL):
/// draws one viewport of a graph with the same drawing, change tracking and picking as
/// OxSgOffscreenWidget, into the window instead of an image. Points to, but does not own, the
/// graph, its nodes and its materials; owns its window and context (the widget's owned object),
/// every graphics object it made and its interaction controller, and holds references to the
/// geometry objects of the nodes it remembers. Not copyable; used from the thread that made it.
///
/// Input goes to an OxSgViewController (orbit, pan, zoom, click to pick, keys); see its header
/// for the mouse and the keys. The widget draws on demand: process_events() waits for events
/// and draws a frame after input, a resize, an exposure, or when the viewport's main node, GUI
/// node, their revisions or the graph's material revision differ from the last frame's (looked
/// at no more than 60 times a second). Without input or change it draws nothing. The first
/// window of a process initialises GLFW, which stays so until the process ends.
class VORNOXSGWINDOW_EXPORT OxSgWindowWidget : public OxSgViewWidget {
public:
  /// Called after a click with the picked node (null: the background) and the pixel. Handlers
  /// run inside process_events and must not destroy the widget.
  typedef std::function<void(const OxSgNode* node, int x, int y)> pick_handler;
  /// Called for the save key with the window's picture, as the frame just shown.
  typedef std::function<void(const OxSgViewImage& picture)> save_handler;
  /// Called for a key that the controller does not take: a lower-case letter, ' ', '[' or ']'.
  /// Handlers run inside process_events and must not destroy the widget.
  typedef std::function<void(int key)> key_handler;

  /// Opens the window, shown, with the camera as set_camera leaves it (the identity) until the
  /// caller fits it. Throws OxSgViewError when there is no display ("view: no display: ..."),
  /// no OpenGL ES 3 context, the size is 0, or the field of view is not between 0 and pi; then
  /// nothing stays behind. The graph (null allowed) is not owned.
  explicit OxSgWindowWidget(OxSgGraph* const graph, unsigned int viewport = 0,
                            const OxSgWindowConfig& config = OxSgWindowConfig());
  OxSgWindowWidget(const OxSgWindowWidget&) = delete;
  OxSgWindowWidget& operator=(const OxSgWindowWidget&) = delete;
  /// Gives back every graphics object and geometry reference, then closes the window.
  ~OxSgWindowWidget() override;

  /// Syncs with the graph, draws the viewport into the window and shows it: during a drag the
  /// cheaper picture (OxSgWindowConfig::drag_scale), otherwise the exact one.
  void update_view() override;
  /// Gives the picture a new size: the window is asked for it, and frames take it at once.
  /// Throws OxSgViewError for 0.
  void resize_view(unsigned int width, unsigned int height) override;
  /// Waits for events for at most `timeout` seconds, hands them to the controller, acts on its
  /// answers and draws a frame when one is due. Answers false once the window is to close (the
  /// quit key, or the window closed from the desktop).
  bool process_events(double timeout);
  /// process_events until the window is to close.
  void run();
  /// The next process_events draws a frame.
  void request_frame() { frame_due_ = true; }

  OxSgViewController& get_controller() { return *controller_; }
  void set_pick_handler(pick_handler handler) { on_pick_ = std::move(handler); }
  void set_save_handler(save_handler handler) { on_save_ = std::move(handler); }
  void set_key_handler(key_handler handler) { on_key_ = std::move(handler); }

  /// Lines drawn in the overlay panel in the top-left corner, above the statistics when those
  /// are on; empty for none. Taken by the next frame (this call draws none).
  void set_overlay_text(const std::string& text) { overlay_text_ = text; }

  /// As the base's, and the controller's pans and picks follow it.
  void set_field_of_view(double radians) override;

  /// Triangles drawn as their edges.
  void set_wireframe(bool on);
  bool get_wireframe() const { return wireframe_; }
  /// The statistics drawn in the window's top-left corner.
  void set_statistics_overlay(bool on);
  bool get_statistics_overlay() const { return overlay_; }
  /// The list of keys drawn in the window's top-left corner (the h key switches it).
  void set_keys_overlay(bool on) {
    keys_overlay_ = on;
    frame_due_ = true;
  }
  bool get_keys_overlay() const { return keys_overlay_; }

  /// Draws a frame, the exact picture even during a drag, and answers it as the window shows
  /// it, read back from the window's own framebuffer before it is shown.
  OxSgViewImage read_picture();

  unsigned int get_width() const { return width_; }
  unsigned int get_height() const { return height_; }
  const OxSgWindowStats& get_window_stats() const { return window_stats_; }

private:
  struct State;

  void view_changed() override { frame_due_ = true; }
  void draw(OxSgViewImage* picture);
  void act(OxSgViewController::Action action);
  bool changed_since_frame() const;

  bool wireframe_ = false;
  bool overlay_ = false;
  bool keys_overlay_ = false; // the h key's list of keys
  bool frame_due_ = true;
  OxSgWindowStats window_stats_;
  pick_handler on_pick_;
  save_handler on_save_;
  key_handler on_key_;
  std::string overlay_text_;
  State* state_; // not owned: the base's core, with the window and the overlay
  std::unique_ptr<OxSgViewController> controller_;
};
