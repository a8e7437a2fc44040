// Guide, "Seeing a graph: the view module", embedding: a triangle drawn by the embedded widget
// into a framebuffer of the program's own OpenGL ES context, which stands for a toolkit's GL
// widget, and picked there. The regions between `// [name]` markers are copied into
// docs/guide.md.
#include "oxsgcore_i.h"
#include "oxsgembeddedwidget_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgnode_i.h"

#include "example_check.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstdio>

namespace {

/// What a toolkit's GL widget gives the program: an OpenGL ES 3 context (here on EGL's
/// surfaceless platform) and a framebuffer with color and depth, bound while it paints.
struct Host {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint framebuffer = 0;
  GLuint renderbuffers[2] = {0, 0};

  bool open(GLsizei width, GLsizei height) {
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE ||
        eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE ||
        (context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes)) ==
            EGL_NO_CONTEXT ||
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
      return false;
    }
    glGenRenderbuffers(2, renderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              renderbuffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              renderbuffers[1]);
    return true;
  }
  void close() {
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(2, renderbuffers);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
  }
};

} // namespace

int main() {
  OxSgMeshObject* triangle = new OxSgMeshObject();
  triangle->positions_ = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  triangle->indices_ = {0, 1, 2};
  triangle->compute_bbox();
  OxSgNode leaf;
  OxSgGeometryCore* shape = new OxSgGeometryCore();
  shape->set_geometry(triangle);
  OxSgCore* core = shape;
  leaf.set_core(core);
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, &leaf);
  graph.set_background_color(0, OxGcRGBAColor(1, 1, 1, 1, "white"));

  Host host;
  if (!host.open(160, 120)) {
    std::printf("no OpenGL ES 3 context\n");
    return 1;
  }
  {
    // [embedded_draw]
    // Where the toolkit's context is first current (initializeGL, GtkGLArea's "realize"):
    OxSgViewConfig config;
    config.width = 160; // the GL widget's size, in its framebuffer's pixels
    config.height = 120;
    OxSgEmbeddedWidget widget(&graph, 0, config); // borrows the current context
    widget.fit_view(0);

    // Where it paints (paintGL, GtkGLArea's "render"), its framebuffer bound:
    widget.update_view(); // sync, clear, draw; the toolkit's state is left as it was
    // Where it is resized (resizeGL, GtkGLArea's "resize"): widget.resize_view(width, height).
    // [embedded_draw]

    GLubyte corner[4] = {0, 0, 0, 0};
    GLubyte middle[4] = {0, 0, 0, 0};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    glReadPixels(80, 60, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, middle);
    CHECK(corner[0] == 255 && corner[1] == 255 && corner[2] == 255);    // the background
    CHECK(!(middle[0] == 255 && middle[1] == 255 && middle[2] == 255)); // the triangle

    // [embedded_pick]
    // In an input handler, the context made current first (QOpenGLWidget::makeCurrent):
    CHECK(widget.pick(80, 70) == &leaf); // row 70 from the top
    CHECK(widget.pick(2, 2) == nullptr);
    // [embedded_pick]
  } // the widget goes, and its graphics objects with it, while the context is current
  host.close();
  return example::finish("embedded");
}
