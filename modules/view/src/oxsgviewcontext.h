// EGL context of an offscreen widget: the process-wide surfaceless display and one context.
#pragma once

#include "oxbase.h"

#include <EGL/egl.h>

/// An OpenGL ES 3 context on EGL's surfaceless platform, without a surface: the widget draws
/// into framebuffer objects. Every context of the process shares one display, opened once by
/// the first context (safely also when widgets are made on several threads at once) and kept
/// open for the rest of the process. Owned by its widget as the widget's owned object;
/// destroying it destroys the context. A context is current on one thread at a time: its widget
/// makes it current on the thread that uses it.
class OxSgViewContext : public OxDynObj {
public:
  /// Throws OxSgViewError when the display cannot be opened or the context not created; then
  /// nothing stays behind.
  explicit OxSgViewContext(int gles_minor_version);
  OxSgViewContext(const OxSgViewContext&) = delete;
  OxSgViewContext& operator=(const OxSgViewContext&) = delete;
  ~OxSgViewContext() override;

  /// Makes the context current on the calling thread.
  void make_current() const;

private:
  EGLDisplay display_; // the process's shared display, never terminated
  EGLContext context_;
};
