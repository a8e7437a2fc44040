// Embedded scene-graph widget: draws one viewport of a graph into the caller's current graphics
// context and framebuffer, as a toolkit's GL widget hosts it.
#pragma once

#include "oxsgoffscreenwidget_i.h"
#include "oxsgviewexport.h"
#include "oxsgviewwidget_i.h"

class OxSgGraph;
class OxSgViewContext;
class OxSgViewWidgetCore;

/// A scene-graph widget without a context of its own: it borrows the context current on the
/// calling thread when it is made (a Qt or GTK GL widget's, or one the caller made through EGL)
/// and draws into whatever framebuffer the caller has bound. Points to, but does not own, the
/// graph, its nodes and its materials; owns the graphics objects it made in the caller's context
/// and holds references to the geometry objects of the nodes it remembers; its owned object
/// stands for the borrowed context and never destroys it. Draws, picks, syncs and tracks changes
/// as OxSgOffscreenWidget does (its class documentation says how); not copyable.
///
/// The context. An OpenGL ES 3 context, or a desktop OpenGL 4.3 one or later (its shading
/// language takes OpenGL ES 3's shaders). Every call that may reach the graphics system
/// (update_view, sync, invalidate, pick, load_textures, release_resources, the destructor) is
/// made with that context current, as a toolkit has it while it paints (elsewhere, in an input
/// handler say, the caller makes it current first); the call throws OxSgViewError when no context
/// is current, or, for a context made through EGL, another one is. Objects made in one context
/// are not shared with another that the caller makes current, nor checked there when neither is
/// EGL's, so one widget keeps to one context.
///
/// The caller's state. Each such call saves the state it changes or relies on (bound
/// framebuffers, viewport, clear values, depth, blend, cull and mask settings, scissor, stencil
/// and other tests, program, vertex array and buffers, the unpack layout, unit 0's texture and
/// sampler, the active unit) and puts it back before it returns, also when it throws, so the
/// caller's drawing before and after a frame goes on as if the widget had not run.
///
/// Lifetime. Destroying the widget gives back its graphics objects, with the context current;
/// destroyed without it, the widget gives back its geometry references only, and its graphics
/// objects go when the caller destroys the context. The caller's context outlives the widget's
/// last call.
class VORNOXSGVIEW_EXPORT OxSgEmbeddedWidget : public OxSgViewWidget {
public:
  /// Borrows the current context; the picture is config.width by config.height pixels of the
  /// caller's framebuffer (gles_minor_version and samples are the caller's choice, made with its
  /// context and framebuffer, and not read here). Throws OxSgViewError when no context is current
  /// or it offers neither OpenGL ES 3 nor OpenGL 4.3, a side is 0, the field of view does not lie
  /// between 0 and pi, or the point size is not positive. The graph (null allowed) is not owned;
  /// the widget draws its viewport `viewport`. Makes no graphics object yet.
  explicit OxSgEmbeddedWidget(OxSgGraph* const graph, unsigned int viewport = 0,
                              const OxSgViewConfig& config = OxSgViewConfig());
  OxSgEmbeddedWidget(const OxSgEmbeddedWidget&) = delete;
  OxSgEmbeddedWidget& operator=(const OxSgEmbeddedWidget&) = delete;
  /// Gives back every graphics object (with the context current) and geometry reference.
  ~OxSgEmbeddedWidget() override;

  /// Syncs with the graph and draws the viewport into the framebuffer bound for drawing, its
  /// bottom-left width by height pixels, after clearing all of it to the viewport's background
  /// (the framebuffer needs a depth buffer for surfaces to hide one another). Reads nothing back.
  /// Its samples a pixel are the framebuffer's: OxSgViewConfig::samples does not apply.
  /// Throws what sync throws.
  void update_view() override;
  /// The size of the picture in the caller's framebuffer, in its pixels (a toolkit's device
  /// pixels); throws OxSgViewError for a side of 0 and then keeps the size it had. Calls nothing
  /// of the graphics system: the caller's framebuffer is the caller's to size.
  void resize_view(unsigned int width, unsigned int height) override;
  /// As OxSgViewWidget::pick, with the caller's context current and its state kept.
  const OxSgNode* pick(int x, int y) override;
  /// As OxSgViewWidget::load_textures, with the caller's context current and its state kept.
  void load_textures() override;
  /// As OxSgViewWidget::release_resources, with the caller's context current.
  void release_resources() override;
  /// The frame preparation alone, as OxSgOffscreenWidget::sync.
  void sync();
  /// Forgets every revision and mesh, as OxSgOffscreenWidget::invalidate.
  void invalidate();

  /// The loaded texture of a texture path entry, a name in the caller's context; 0 when not
  /// loaded.
  unsigned int get_texture(const char* path_entry) const;

private:
  /// Starts an operation in the caller's context: throws OxSgViewError when it is not current.
  void enter();

  OxSgViewContext* context_;  // not owned: the base's owned object, the borrowed context
  OxSgViewWidgetCore* state_; // not owned: the base's core
};
