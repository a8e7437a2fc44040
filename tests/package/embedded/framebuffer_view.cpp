// A GL host of the module: its context, its framebuffer, and the widget drawing into them.
#include "framebuffer_view.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <stdexcept>

// Brings up the surfaceless display, the context, the offscreen framebuffer and last the widget,
// which is made only once the context is current. paint() has the widget draw into that
// framebuffer, and pixels() reads the same one back. The GL calls in these methods rely on the
// context the constructor made current; none makes it current again, so use the view on its
// constructing thread. The destructor releases the widget and GL objects before it lets the
// context go.
FramebufferView::FramebufferView(OxSgGraph* graph, unsigned int width, unsigned int height)
    : width_(width)
    , height_(height)
    , display_(nullptr)
    , context_(nullptr) {
  // An extension entry point has to be looked up at run time; a null result becomes EGL_NO_DISPLAY
  // and ends in the throw below.
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = get_display != nullptr ? get_display(EGL_PLATFORM_SURFACELESS_MESA,
                                                            EGL_DEFAULT_DISPLAY, nullptr)
                                              : EGL_NO_DISPLAY;
  if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE ||
      eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
    throw std::runtime_error("no surfaceless EGL display");
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  // With no surface bound, framebuffer 0 has no storage, so drawing needs the framebuffer object
  // made below.
  if (context == EGL_NO_CONTEXT ||
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
    throw std::runtime_error("no OpenGL ES 3 context");
  }
  display_ = display;
  context_ = context;
  glGenRenderbuffers(2, renderbuffers_);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, GLsizei(width), GLsizei(height));
  glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                            renderbuffers_[0]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                            renderbuffers_[1]);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The widget gets the same size as the renderbuffers, so its view covers the whole framebuffer.
  OxSgViewConfig config;
  config.width = width;
  config.height = height;
  widget_.reset(new OxSgEmbeddedWidget(graph, 0, config));
}

FramebufferView::~FramebufferView() {
  widget_.reset(); // its graphics objects go while the context is current
  glDeleteFramebuffers(1, &framebuffer_);
  glDeleteRenderbuffers(2, renderbuffers_);
  // Released first, because EGL defers destroying a context while it is still current.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
}

void FramebufferView::paint() {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  widget_->update_view();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::vector<std::uint8_t> FramebufferView::pixels() const {
  // Widening to size_t first keeps the product from wrapping in unsigned int; 48 by 32 pixels give
  // 6144 bytes.
  std::vector<std::uint8_t> rgba(std::size_t(width_) * height_ * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return rgba;
}
