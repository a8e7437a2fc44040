// Interaction controller of a scene-graph widget: mouse and keys turned into camera moves, picks
// and the commands of a viewer window.
#pragma once

#include "ox3d.h"

#include "oxsgviewexport.h"

class OxSgNode;
class OxSgSceneGraphWidget;

/// Turns a window's input into what a viewer does with a scene-graph widget, without knowing the
/// window: the caller hands it the events (positions in pixels from the top-left corner of the
/// view) and acts on the answer. Points to, but does not own, the widget; holds the first view
/// and the drag in progress.
///
/// - Left drag: orbit, a trackball about the centre of the viewport's box (the scene follows the
///   pointer; a drag across the view's height turns it half a turn).
/// - Middle drag, or shift and left drag: pan; the box's centre follows the pointer.
/// - Wheel, or right drag (up: closer): zoom toward the point under the pointer. Each step
///   scales the distance to the plane of the box's nearest corner, so the camera never reaches
///   it; zooming out from inside that plane backs away by a share of the box's size.
/// - A left click (press and release with the pointer moved by at most a few pixels) picks:
///   the node under the pointer becomes the widget's selection, the background clears it.
/// - Keys: f or Home back to the first view (the starting orientation, fitted); w, s, p, q,
///   Escape, l, h, + and - are answered as commands for the window.
/// - A new view size goes to the widget; a view still at its first view is fitted again, so the
///   box keeps touching the border.
class VORNOXSGVIEW_EXPORT OxSgViewController {
public:
  enum class Button { left, middle, right };

  /// What the caller does after an event.
  enum class Action {
    none,           ///< nothing changed
    redraw,         ///< the camera or the selection changed: draw a frame
    picked,         ///< a click picked: get_picked() tells what, and a frame is due
    wireframe,      ///< toggle the wireframe drawing
    statistics,     ///< toggle the statistics overlay
    save,           ///< save the view's picture
    quit,           ///< close the view
    lights,         ///< switch between the viewport's lights and the default rig
    larger_points,  ///< draw points larger
    smaller_points, ///< draw points smaller
    keys            ///< show or hide the list of keys on the picture
  };

  /// Modifier bits of press.
  static const int SHIFT_ = 1;
  /// Key codes of key() beyond the characters, which are passed as themselves ('f').
  static const int KEY_HOME_ = 0x110001;
  static const int KEY_ESCAPE_ = 0x110002;
  /// How far (in pixels, along either axis) the pointer may move between press and release
  /// for the two to count as a click.
  static const int CLICK_SLOP_ = 3;

  /// Controls `widget`, which shows viewport `viewport` in a view of the given size and vertical
  /// field of view (radians), the widget's own. Does not touch the widget until start().
  OxSgViewController(OxSgSceneGraphWidget& widget, unsigned int viewport, unsigned int width,
                     unsigned int height, double field_of_view);
  OxSgViewController(const OxSgViewController&) = delete;
  OxSgViewController& operator=(const OxSgViewController&) = delete;

  /// Fits the widget's camera to the viewport's box, keeping its orientation, and remembers
  /// that camera as the first view.
  void start();

  /// A button went down at (x, y); `modifiers` holds SHIFT_ when shift was down.
  Action press(Button button, double x, double y, int modifiers = 0);
  /// The pointer moved to (x, y).
  Action move(double x, double y);
  /// A button went up at (x, y); ends a drag, or picks after a left click.
  Action release(Button button, double x, double y);
  /// The wheel turned by `steps` notches (positive: away from the user, closer) with the
  /// pointer at (x, y).
  Action scroll(double x, double y, double steps);
  /// A key went down: a lower-case or upper-case character, or KEY_HOME_ or KEY_ESCAPE_.
  Action key(int key);
  /// The view has a new size in pixels; gives it to the widget (resize_view), which may throw.
  Action resize(unsigned int width, unsigned int height);

  /// The widget's vertical field of view changed to this (radians): pans and picks follow it.
  void set_field_of_view(double radians) { field_of_view_ = radians; }

  /// Back to the first view: the starting orientation, fitted to the viewport's box as it is now.
  void home();

  /// The node the last click picked (null: the background) and where the click was.
  const OxSgNode* get_picked() const { return picked_; }
  int get_pick_x() const { return pick_x_; }
  int get_pick_y() const { return pick_y_; }
  /// True while the camera is the first view (after start(), home() or a resize there).
  bool is_at_home() const { return at_home_; }
  /// True while a button is held and the pointer has moved beyond the click slop: the camera
  /// follows the pointer (a turn, a pan or a zoom), and a window may draw a cheaper picture.
  bool is_dragging() const { return drag_.active && drag_.moved; }
  unsigned int get_width() const { return width_; }
  unsigned int get_height() const { return height_; }

private:
  /// The drag in progress: the button held, where it went down and where the pointer was last.
  struct Drag {
    bool active = false;
    Button button = Button::left;
    bool pan = false;      // a left drag with shift pans
    bool moved = false;    // beyond the click slop: a drag, not a click
    double x0 = 0, y0 = 0; // where the button went down
    double x = 0, y = 0;   // where the pointer was last
  };

  /// The viewport's box, and its centre where `centre` (3 values) is given; false when empty.
  bool box(Ox3dBBox& out, double* centre = nullptr) const;
  void orbit(double dx, double dy);
  void pan(double dx, double dy);
  void zoom(double x, double y, double steps);

  OxSgSceneGraphWidget& widget_; // not owned
  unsigned int viewport_;
  unsigned int width_;
  unsigned int height_;
  double field_of_view_;
  Ox3dTransform first_; // the first view
  bool at_home_ = false;
  Drag drag_;
  const OxSgNode* picked_ = nullptr; // not owned
  int pick_x_ = 0;
  int pick_y_ = 0;
};
