// A GL host of the module: a context and a framebuffer of its own, which the embedded widget
// draws into, as into a toolkit's GL widget.
#pragma once

#include "oxsgembeddedwidget_i.h"

#include <cstdint>
#include <memory>
#include <vector>

class OxSgGraph;

/// Owns an OpenGL ES 3 context on EGL's surfaceless platform, a framebuffer of width by height
/// pixels with color and depth, and the embedded widget that draws a graph's viewport into it.
/// The context is current on the calling thread from construction on; paint and pick keep it so.
class FramebufferView {
public:
  FramebufferView(OxSgGraph* graph, unsigned int width, unsigned int height);
  FramebufferView(const FramebufferView&) = delete;
  FramebufferView& operator=(const FramebufferView&) = delete;
  ~FramebufferView();

  OxSgEmbeddedWidget& widget() { return *widget_; }
  /// Binds the framebuffer and lets the widget draw a frame into it.
  void paint();
  /// The framebuffer's pixels, RGBA, rows from the bottom as the graphics system keeps them.
  std::vector<std::uint8_t> pixels() const;

private:
  unsigned int width_;
  unsigned int height_;
  void* display_;                              // EGLDisplay
  void* context_;                              // EGLContext, owned
  unsigned int framebuffer_ = 0;               // owned, in the context
  unsigned int renderbuffers_[2] = {0, 0};     // color and depth, owned
  std::unique_ptr<OxSgEmbeddedWidget> widget_; // made once the context is current
};
