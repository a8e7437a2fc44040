// Window scene-graph widget: the window, its events, and the glue between the sync, the renderer,
// the picker and the overlay.
#include "oxsgwindowwidget_i.h"

#include "oxsgviewcontext.h"
#include "oxsgviewgl.h"
#include "oxsgviewsampled.h"
#include "oxsgviewwidgetcore.h"
#include "oxsgwindowoverlay.h"

#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_EGL
#include <GLFW/glfw3native.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// GLFW is initialised by the first window of the process and stays so until the process ends,
// as the offscreen widgets' EGL display stays open: terminating it unloads the window system's
// EGL driver, whose blocks would then be lost to any leak checker, and the next window would
// load it again.
bool glfw_ready = false;

// The least time between two looks at the graph's revisions while no event comes.
const double kChangeCheckSeconds = 1.0 / 60.0;

// How long the pointer rests during a drag before the exact picture replaces the cheaper one.
const double kDragRestSeconds = 0.1;

std::string glfw_error() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? description : "unknown error";
}

/// The window and the context it made: the widget's owned object. Destroying it gives up the
/// context and closes the window.
class OxSgWindowHandle : public OxDynObj {
public:
  explicit OxSgWindowHandle(GLFWwindow* window)
      : window_(window)
      , context_(new OxSgViewContext(glfwGetEGLDisplay(), glfwGetEGLSurface(window),
                                     glfwGetEGLContext(window))) {}
  OxSgWindowHandle(const OxSgWindowHandle&) = delete;
  OxSgWindowHandle& operator=(const OxSgWindowHandle&) = delete;
  ~OxSgWindowHandle() override {
    context_.reset(); // no longer current, while the window's display is still open
    glfwDestroyWindow(window_);
  }

  GLFWwindow* window() const { return window_; }
  const OxSgViewContext& context() const { return *context_; }

private:
  GLFWwindow* window_;                       // owned
  std::unique_ptr<OxSgViewContext> context_; // owned; adopts the window's context
};

// What the last frame showed, to tell whether the graph changed since.
struct Shown {
  const OxSgNode* node = nullptr;
  unsigned int node_revision = 0;
  const OxSgNode* gui_node = nullptr;
  unsigned int gui_revision = 0;
  unsigned int material_revision = 0;
  OxGcRGBAColor background;
};

Shown shown_now(const OxSgGraph* graph, unsigned int viewport) {
  Shown now;
  const OxSgGraph::GraphViewportData* record =
      graph != nullptr ? graph->get_viewport_data(viewport) : nullptr;
  if (record != nullptr) {
    now.node = record->node_;
    now.node_revision = record->node_ != nullptr ? record->node_->revision() : 0;
    now.gui_node = record->gui_node_;
    now.gui_revision = record->gui_node_ != nullptr ? record->gui_node_->revision() : 0;
    now.background = record->background_color_;
  }
  now.material_revision = graph != nullptr ? graph->get_material_revision() : 0;
  return now;
}

bool same(const Shown& a, const Shown& b) {
  return a.node == b.node && a.node_revision == b.node_revision && a.gui_node == b.gui_node &&
         a.gui_revision == b.gui_revision && a.material_revision == b.material_revision &&
         a.background == b.background;
}

OxSgWindowWidget* widget_of(GLFWwindow* window) {
  return static_cast<OxSgWindowWidget*>(glfwGetWindowUserPointer(window));
}

} // namespace

/// The widget's core with the window it shows frames in, the overlay, what the last frame
/// showed, and the answers to the window's events.
namespace {

// What the h key shows: the keys the controller and the window answer.
const char* const kKeysText = "keys:\n"
                              "drag  turn; shift or middle  pan; wheel  zoom\n"
                              "click  pick\n"
                              "f  first view\n"
                              "w  wireframe\n"
                              "s  statistics\n"
                              "l  file lights or default rig\n"
                              "+ -  larger or smaller points\n"
                              "p  save a picture\n"
                              "h  these keys\n"
                              "q  quit";

} // namespace

struct OxSgWindowWidget::State : OxSgViewWidgetCore {
  State(OxSgWindowHandle& handle, std::size_t max_texture_bytes)
      : OxSgViewWidgetCore(handle.context(), max_texture_bytes)
      , window(handle.window())
      , overlay(gl)
      , sampled(gl)
      , reduced(gl) {}

  void release_own() override {
    overlay.release();
    sampled.release();
    reduced.release();
  }

  // The controller's answers to the window's events.
  static void on_cursor(GLFWwindow* w, double x, double y) {
    OxSgWindowWidget* widget = widget_of(w);
    State& s = *widget->state_;
    s.pointer_x = x;
    s.pointer_y = y;
    s.last_motion = glfwGetTime();
    s.resting = false;
    widget->act(widget->controller_->move(x, y));
  }
  static void on_button(GLFWwindow* w, int button, int action, int mods) {
    OxSgWindowWidget* widget = widget_of(w);
    OxSgViewController::Button b = OxSgViewController::Button::left;
    if (button == GLFW_MOUSE_BUTTON_MIDDLE) {
      b = OxSgViewController::Button::middle;
    } else if (button == GLFW_MOUSE_BUTTON_RIGHT) {
      b = OxSgViewController::Button::right;
    } else if (button != GLFW_MOUSE_BUTTON_LEFT) {
      return;
    }
    const double x = widget->state_->pointer_x;
    const double y = widget->state_->pointer_y;
    OxSgViewController& c = *widget->controller_;
    widget->act(
        action == GLFW_PRESS
            ? c.press(b, x, y, (mods & GLFW_MOD_SHIFT) != 0 ? OxSgViewController::SHIFT_ : 0)
            : c.release(b, x, y));
  }
  static void on_scroll(GLFWwindow* w, double, double steps) {
    OxSgWindowWidget* widget = widget_of(w);
    widget->act(
        widget->controller_->scroll(widget->state_->pointer_x, widget->state_->pointer_y, steps));
  }
  static void on_key(GLFWwindow* w, int key, int, int action, int) {
    if (action != GLFW_PRESS) {
      return;
    }
    int code = 0;
    if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) {
      code = 'a' + (key - GLFW_KEY_A);
    } else if (key == GLFW_KEY_HOME) {
      code = OxSgViewController::KEY_HOME_;
    } else if (key == GLFW_KEY_ESCAPE) {
      code = OxSgViewController::KEY_ESCAPE_;
    } else if (key == GLFW_KEY_SPACE) {
      code = ' ';
    } else if (key == GLFW_KEY_EQUAL || key == GLFW_KEY_KP_ADD) {
      code = '+';
    } else if (key == GLFW_KEY_MINUS || key == GLFW_KEY_KP_SUBTRACT) {
      code = '-';
    } else if (key == GLFW_KEY_LEFT_BRACKET) {
      code = '[';
    } else if (key == GLFW_KEY_RIGHT_BRACKET) {
      code = ']';
    } else {
      return;
    }
    OxSgWindowWidget* widget = widget_of(w);
    const OxSgViewController::Action answer = widget->controller_->key(code);
    if (answer == OxSgViewController::Action::none && widget->on_key_) {
      widget->on_key_(code);
    } else {
      widget->act(answer);
    }
  }
  static void on_framebuffer_size(GLFWwindow* w, int width, int height) {
    if (width <= 0 || height <= 0) {
      return; // minimised: the picture waits for a size again
    }
    OxSgWindowWidget* widget = widget_of(w);
    widget->act(widget->controller_->resize(unsigned(width), unsigned(height)));
    widget->frame_due_ = true;
  }
  static void on_refresh(GLFWwindow* w) { widget_of(w)->frame_due_ = true; }
  static void on_enter(GLFWwindow* w, int entered) {
    if (entered == GLFW_TRUE) {
      State& s = *widget_of(w)->state_;
      glfwGetCursorPos(w, &s.pointer_x, &s.pointer_y);
    }
  }

  GLFWwindow* window; // not owned: the handle's
  OxSgWindowOverlay overlay;
  // The frames are drawn multisampled here and resolved into the window's own single-sampled
  // surface, so that what is read back is what is shown, and what the offscreen widget draws.
  OxSgViewSampled sampled;
  unsigned int samples = 1;
  // The cheaper picture of a drag: a reduced size, one sample a pixel, enlarged into the surface.
  OxSgViewSampled reduced;
  unsigned int drag_scale = 1;
  // When the pointer last moved, and whether it has rested since (during a drag the exact
  // picture is drawn then).
  double last_motion = 0.0;
  bool resting = false;
  Shown shown;
  double last_check = 0.0;
  // Where the pointer was at the last motion event handled. A button or wheel event is placed
  // there, not where the pointer is now: events handled late (after a long frame or load) keep
  // their own place.
  double pointer_x = 0.0;
  double pointer_y = 0.0;
};

OxSgWindowWidget::OxSgWindowWidget(OxSgGraph* const graph, unsigned int viewport,
                                   const OxSgWindowConfig& config)
    : OxSgViewWidget(graph, viewport, "window", config.width, config.height, config.field_of_view,
                     config.max_texture_bytes)
    , state_(nullptr) {
  set_point_size(config.point_size);
  if (!glfw_ready) {
    if (glfwInit() != GLFW_TRUE) {
      throw OxSgViewError("view: no display: " + glfw_error());
    }
    glfw_ready = true;
  }
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
  glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_DEPTH_BITS, 24);
  GLFWwindow* window = glfwCreateWindow(int(config.width), int(config.height), config.title.c_str(),
                                        nullptr, nullptr);
  if (window == nullptr) {
    throw OxSgViewError("view: no window with an OpenGL ES 3 context: " + glfw_error());
  }
  OxSgWindowHandle* handle = nullptr;
  try {
    handle = new OxSgWindowHandle(window);
  } catch (...) {
    glfwDestroyWindow(window);
    throw;
  }
  set_owned_object(handle); // from here on, the base's destructor closes the window
  glfwMakeContextCurrent(window);
  // Frames are drawn on demand, never paced by the display: a swap does not wait.
  glfwSwapInterval(0);
  int w = 0;
  int h = 0;
  glfwGetFramebufferSize(window, &w, &h);
  if (w > 0 && h > 0) {
    width_ = unsigned(w);
    height_ = unsigned(h);
  }
  state_ = new State(*handle, max_texture_bytes_);
  set_core(state_);
  state_->samples = std::max(1u, config.samples);
  state_->drag_scale = std::max(1u, config.drag_scale);
  controller_.reset(new OxSgViewController(*this, viewport_, width_, height_, field_of_view_));
  glfwGetCursorPos(window, &state_->pointer_x, &state_->pointer_y);
  glfwSetWindowUserPointer(window, this);
  glfwSetCursorEnterCallback(window, &State::on_enter);
  glfwSetCursorPosCallback(window, &State::on_cursor);
  glfwSetMouseButtonCallback(window, &State::on_button);
  glfwSetScrollCallback(window, &State::on_scroll);
  glfwSetKeyCallback(window, &State::on_key);
  glfwSetFramebufferSizeCallback(window, &State::on_framebuffer_size);
  glfwSetWindowRefreshCallback(window, &State::on_refresh);
}

OxSgWindowWidget::~OxSgWindowWidget() = default;

void OxSgWindowWidget::draw(OxSgViewImage* picture) {
  const auto start = std::chrono::steady_clock::now();
  State& s = *state_;
  begin_frame();
  // During a drag (not for a picture asked for) the reduced picture, when it can be made. A rest
  // lasts until the pointer moves again or the drag ends.
  if (!controller_->is_dragging()) {
    s.resting = false;
  }
  const unsigned int scale = s.drag_scale;
  const unsigned int reduced_width = (width_ + scale - 1) / scale;
  const unsigned int reduced_height = (height_ + scale - 1) / scale;
  const bool cheap = picture == nullptr && scale > 1 && controller_->is_dragging() && !s.resting &&
                     s.reduced.prepare(reduced_width, reduced_height, 1);
  if (cheap) {
    draw_viewport(wireframe_, reduced_width, reduced_height);
    s.reduced.resolve(0, width_, height_);
  } else {
    const bool sampled = s.sampled.prepare(width_, height_, s.samples);
    if (!sampled) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    draw_viewport(wireframe_);
    if (sampled) {
      s.sampled.resolve(0);
    }
  }
  const std::size_t triangles = s.stats.triangles;
  if (overlay_ || !overlay_text_.empty() || keys_overlay_) {
    char text[256] = "";
    if (overlay_) {
      std::snprintf(text, sizeof text,
                    "frame %.2f ms\nframes %zu\nnodes visited %zu\nmeshes uploaded %zu\n"
                    "triangles %zu",
                    window_stats_.frame_seconds * 1e3, window_stats_.frames + 1,
                    s.stats.nodes_visited, s.stats.mesh_uploads, triangles);
    }
    std::string lines = overlay_text_.empty() ? text
                        : overlay_            ? overlay_text_ + "\n" + text
                                              : overlay_text_;
    if (keys_overlay_) {
      lines += std::string(lines.empty() ? "" : "\n\n") + kKeysText;
    }
    s.overlay.draw(oxsg_overlay_text(lines, 2), width_, height_);
  }
  if (picture != nullptr) {
    // What is about to be shown, read from the back buffer before the swap.
    OxSgViewImage image(width_, height_);
    oxsg_view_read_pixels(width_, height_, image.get_rgba().data());
    *picture = std::move(image);
  }
  glfwSwapBuffers(s.window);
  s.shown = shown_now(graph_, viewport_);
  frame_due_ = false;
  ++window_stats_.frames;
  window_stats_.drag_frames += cheap ? 1 : 0;
  window_stats_.exact = !cheap;
  window_stats_.frame_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  window_stats_.nodes_visited = s.stats.nodes_visited;
  window_stats_.mesh_uploads = s.stats.mesh_uploads;
  window_stats_.triangles = triangles;
}

void OxSgWindowWidget::act(OxSgViewController::Action action) {
  switch (action) {
  case OxSgViewController::Action::none:
    break;
  case OxSgViewController::Action::redraw:
    frame_due_ = true;
    break;
  case OxSgViewController::Action::picked:
    frame_due_ = true;
    if (on_pick_) {
      on_pick_(controller_->get_picked(), controller_->get_pick_x(), controller_->get_pick_y());
    }
    break;
  case OxSgViewController::Action::wireframe:
    set_wireframe(!wireframe_);
    break;
  case OxSgViewController::Action::statistics:
    set_statistics_overlay(!overlay_);
    break;
  case OxSgViewController::Action::save:
    if (on_save_) {
      on_save_(read_picture());
    }
    break;
  case OxSgViewController::Action::quit:
    glfwSetWindowShouldClose(state_->window, GLFW_TRUE);
    break;
  case OxSgViewController::Action::lights:
    set_default_lights(!get_default_lights());
    break;
  case OxSgViewController::Action::larger_points:
    set_point_size(std::min(get_point_size() * 1.5, 64.0));
    break;
  case OxSgViewController::Action::smaller_points:
    set_point_size(std::max(get_point_size() / 1.5, 1.0));
    break;
  case OxSgViewController::Action::keys:
    keys_overlay_ = !keys_overlay_;
    frame_due_ = true;
    break;
  }
}

bool OxSgWindowWidget::changed_since_frame() const {
  return !same(state_->shown, shown_now(graph_, viewport_));
}

bool OxSgWindowWidget::process_events(double timeout) {
  State& s = *state_;
  if (glfwWindowShouldClose(s.window) == GLFW_TRUE) {
    return false;
  }
  if (frame_due_) {
    draw(nullptr);
  }
  if (!window_stats_.exact) {
    // A drag's picture is on the screen: wake when the pointer has rested long enough for the
    // exact one.
    timeout = std::min(timeout, std::max(0.0, s.last_motion + kDragRestSeconds - glfwGetTime()));
  }
  if (timeout > 0.0) {
    glfwWaitEventsTimeout(timeout);
  } else {
    glfwPollEvents();
  }
  const double now = glfwGetTime();
  if (!frame_due_ && now - s.last_check >= kChangeCheckSeconds) {
    s.last_check = now;
    frame_due_ = changed_since_frame();
  }
  if (!frame_due_ && !window_stats_.exact) {
    // The drag ended or rests: the exact picture replaces the cheaper one.
    if (!controller_->is_dragging()) {
      frame_due_ = true;
    } else if (now - s.last_motion >= kDragRestSeconds) {
      s.resting = true;
      frame_due_ = true;
    }
  }
  if (glfwWindowShouldClose(s.window) == GLFW_TRUE) {
    return false;
  }
  if (frame_due_) {
    draw(nullptr);
  }
  return true;
}

void OxSgWindowWidget::run() {
  while (process_events(kChangeCheckSeconds)) {
  }
}

void OxSgWindowWidget::update_view() {
  draw(nullptr);
}

OxSgViewImage OxSgWindowWidget::read_picture() {
  OxSgViewImage picture;
  draw(&picture);
  return picture;
}

void OxSgWindowWidget::resize_view(unsigned int width, unsigned int height) {
  check_size("window", width, height);
  int w = 0;
  int h = 0;
  glfwGetFramebufferSize(state_->window, &w, &h);
  if (unsigned(w) != width || unsigned(h) != height) {
    glfwSetWindowSize(state_->window, int(width), int(height));
  }
  width_ = width;
  height_ = height;
  frame_due_ = true;
}

void OxSgWindowWidget::set_field_of_view(double radians) {
  OxSgViewWidget::set_field_of_view(radians);
  if (controller_ != nullptr) {
    controller_->set_field_of_view(radians);
  }
}

void OxSgWindowWidget::set_wireframe(bool on) {
  wireframe_ = on;
  frame_due_ = true;
}

void OxSgWindowWidget::set_statistics_overlay(bool on) {
  overlay_ = on;
  frame_due_ = true;
}
