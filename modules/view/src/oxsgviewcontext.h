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
/// makes it current on the thread that uses it. A window's context is adopted instead: it is
/// made current with the window's surface and stays its window's to destroy.
class VORNOXSGVIEW_INNER OxSgViewContext : public OxDynObj {
public:
  /// Throws OxSgViewError when the display cannot be opened or the context not created; then
  /// nothing stays behind.
  explicit OxSgViewContext(int gles_minor_version);
  /// Adopts a context that a window made, with the window's surface to draw into: made current
  /// with that surface, and left to its maker to destroy.
  OxSgViewContext(EGLDisplay display, EGLSurface surface, EGLContext context);
  OxSgViewContext(const OxSgViewContext&) = delete;
  OxSgViewContext& operator=(const OxSgViewContext&) = delete;
  ~OxSgViewContext() override;

  /// Makes the context current on the calling thread.
  void make_current() const;

private:
  EGLDisplay display_; // the process's shared display, never terminated, or the window's
  EGLSurface surface_; // none for a context of the surfaceless display
  EGLContext context_;
  bool owned_; // destroyed with this object
};
