// EGL context of a widget: one context, of the process-wide surfaceless display or a window's.
#pragma once

#include "oxsgviewinner.h"

#include "oxbase.h"

#include <EGL/egl.h>

/// An OpenGL ES 3 context on EGL's surfaceless platform, without a surface: the widget draws
/// into framebuffer objects. Every context of the process shares one display, opened once by
/// the first context (safely also when widgets are made on several threads at once) and kept
/// open for the rest of the process. Owned by its widget as the widget's owned object;
/// destroying it destroys the context. A context is current on one thread at a time: its widget
/// makes it current on the thread that uses it. The first display is the only one: a child of
/// fork() gets OxSgViewError for every context of it. A window's context is adopted instead: it
/// is made current with the window's surface and stays its window's to destroy. A caller's
/// context (an embedded widget's) is only borrowed: it is never made current, released or
/// destroyed here, and make_current checks that it is current instead.
class VORNOXSGVIEW_INNER OxSgViewContext : public OxDynObj {
public:
  /// Selects the constructor that borrows the context current on the calling thread.
  struct Caller {};

  /// Throws OxSgViewError when the display cannot be opened or the context not created; then
  /// nothing stays behind.
  explicit OxSgViewContext(int gles_minor_version);
  /// Adopts a context that a window made, with the window's surface to draw into: made current
  /// with that surface, and left to its maker to destroy.
  OxSgViewContext(EGLDisplay display, EGLSurface surface, EGLContext context);
  /// Borrows the context current on the calling thread, whichever window-system binding made it.
  /// Throws OxSgViewError when none is, or when it offers neither OpenGL ES 3 nor OpenGL 4.3
  /// (whose shading language takes OpenGL ES 3's shaders). An EGL context is remembered, so
  /// that make_current can tell it from another.
  explicit OxSgViewContext(Caller);
  OxSgViewContext(const OxSgViewContext&) = delete;
  OxSgViewContext& operator=(const OxSgViewContext&) = delete;
  ~OxSgViewContext() override;

  /// Makes the context current on the calling thread; a borrowed one is checked to be current
  /// instead. Throws OxSgViewError when it cannot be made current or is not: when it is current
  /// on another thread, and in a child of fork() for a context of the surfaceless display.
  void make_current() const;
  /// Makes no context current on the calling thread, if this one is (and is not borrowed), so
  /// that another thread may make it current next. A thread that ends lets go of its context,
  /// too.
  void release() const;
  /// Whether a borrowed context is desktop OpenGL rather than OpenGL ES.
  bool desktop() const { return desktop_; }

private:
  /// The current EGL context of the API a borrowed context belongs to.
  EGLContext egl_current() const;

  EGLDisplay display_; // the process's shared display, never terminated, or the window's
  EGLSurface surface_; // none for a context of the surfaceless display
  EGLContext context_;
  bool owned_;    // destroyed with this object
  bool borrowed_; // the caller's: checked, never made current nor released
  bool desktop_;  // a borrowed desktop OpenGL context
  EGLenum api_;   // the rendering API bound when a borrowed context was taken
};
