// Tests of the embedded widget: frames drawn into a framebuffer of the test's own context, the
// caller's state kept, a context that is not current refused, and the graphics objects given
// back in the caller's context only.
#include "oxsgembeddedwidget_i.h"

#include "view_scene.h"
#include "view_widget.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using oxview_test::CubeScene;
using oxview_test::view_config;

namespace {

const OxSgViewImage::Pixel kBackground{26, 51, 76, 255}; // (0.1, 0.2, 0.3) as the driver rounds it

/// An OpenGL ES 3 (or OpenGL 4.3) context of the test's own on EGL's surfaceless platform, with
/// a framebuffer of its own, made current and bound by the constructor: color and depth of as
/// many samples a pixel as the offscreen widget draws with by default, and a second, plain
/// framebuffer that read() resolves them into. The display stays initialised: the widgets of
/// the process share it.
class CallerContext {
public:
  CallerContext(unsigned int width, unsigned int height, EGLenum api = EGL_OPENGL_ES_API)
      : width_(width)
      , height_(height) {
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    display_ = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EXPECT_EQ(EGL_TRUE, eglInitialize(display_, nullptr, nullptr));
    eglBindAPI(api);
    const EGLint es[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    const EGLint desktop[] = {EGL_CONTEXT_MAJOR_VERSION,
                              4,
                              EGL_CONTEXT_MINOR_VERSION,
                              3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              EGL_NONE};
    const EGLint* attributes = api == EGL_OPENGL_ES_API ? es : desktop;
    context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    EXPECT_NE(EGL_NO_CONTEXT, context_);
    make_current();
    const auto samples = GLsizei(OxSgViewConfig().samples);
    glGenRenderbuffers(3, renderbuffers_);
    glGenFramebuffers(2, fbo_);
    const GLenum formats[3] = {GL_RGBA8, GL_DEPTH_COMPONENT24, GL_RGBA8};
    for (int k = 0; k < 3; ++k) {
      glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[k]);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, k < 2 ? samples : 0, formats[k],
                                       GLsizei(width), GLsizei(height));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_[1]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              renderbuffers_[2]);
    EXPECT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE), glCheckFramebufferStatus(GL_FRAMEBUFFER));
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              renderbuffers_[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              renderbuffers_[1]);
    EXPECT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE), glCheckFramebufferStatus(GL_FRAMEBUFFER));
  }
  CallerContext(const CallerContext&) = delete;
  CallerContext& operator=(const CallerContext&) = delete;
  ~CallerContext() {
    make_current();
    glDeleteFramebuffers(2, fbo_);
    glDeleteRenderbuffers(3, renderbuffers_);
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    eglBindAPI(EGL_OPENGL_ES_API);
  }

  void make_current() const {
    ASSERT_EQ(EGL_TRUE, eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_));
  }
  GLuint framebuffer() const { return fbo_[0]; }

  /// The framebuffer's bottom-left width by height pixels, its samples averaged, as an image
  /// (rows from the top). Leaves the framebuffer bound and the scissor test, which would clip
  /// the resolving, off.
  OxSgViewImage read(unsigned int width, unsigned int height) const {
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_[0]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_[1]);
    glBlitFramebuffer(0, 0, GLint(width_), GLint(height_), 0, 0, GLint(width_), GLint(height_),
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    OxSgViewImage image(width, height);
    std::vector<std::uint8_t> rows(std::size_t(width) * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_[1]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_[0]);
    const std::size_t stride = std::size_t(width) * 4;
    for (unsigned int y = 0; y < height; ++y) {
      std::copy_n(rows.data() + (height - 1 - y) * stride, stride,
                  image.get_rgba().data() + y * stride);
    }
    return image;
  }

private:
  unsigned int width_;
  unsigned int height_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  GLuint fbo_[2] = {0, 0};              // drawn into, resolved into
  GLuint renderbuffers_[3] = {0, 0, 0}; // sampled color and depth, resolved color
};

/// The red cube's picture and picks by the offscreen widget, for the embedded one to match.
struct Reference {
  Reference(CubeScene& scene, const OxSgViewConfig& config)
      : widget(&scene.graph, 0, config) {
    const unsigned int width = config.width;
    const unsigned int height = config.height;
    widget.fit_view(0);
    widget.update_view();
    at_centre = widget.pick(int(width / 2), int(height / 2));
    at_corner = widget.pick(1, 1);
  }
  OxSgOffscreenWidget widget;
  const OxSgNode* at_centre = nullptr;
  const OxSgNode* at_corner = nullptr;
};

/// A quad beside the cube whose physically based surface has a normal map, of one raw texel, so
/// that the widget draws with its texture units beyond the first.
OxSgMeshObject* mapped_quad() {
  auto* quad = new OxSgMeshObject();
  quad->positions_ = {0.6f, -0.2f, 0.5f, 0.9f, -0.2f, 0.5f, 0.9f, 0.2f, 0.5f, 0.6f, 0.2f, 0.5f};
  quad->normals_ = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  quad->texcoords_ = {0, 0, 1, 0, 1, 1, 0, 1};
  quad->indices_ = {0, 1, 2, 0, 2, 3};
  quad->material_ = 1;
  quad->compute_bbox();
  auto texel = std::make_shared<OxSgTextureSource>();
  texel->embedded_index_ = 0;
  texel->width_ = 1;
  texel->height_ = 1;
  texel->data_ = {200, 128, 230, 255}; // a normal turned towards +x
  auto surface = std::make_shared<OxSgSurface>();
  surface->physically_based_ = true;
  surface->normal_map_.reference_ = "*0";
  surface->normal_map_.texture_ = texel;
  quad->surface_ = surface;
  return quad;
}

GLint integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

} // namespace

// Drawn into the test's framebuffer, of an OpenGL ES 3 and of a desktop OpenGL 4.3 context,
// whatever state the test left there (a scissor box of one pixel, every color masked, blending,
// a depth test that always passes, front faces culled, another texture unit active, its own
// vertex array, buffer, textures and samplers, also on a unit that the widget draws maps with, an
// odd unpack alignment), the picture of a cube, two points and a normal-mapped quad is the
// offscreen widget's, pixel for pixel, and picks answer as the offscreen
// widget's; afterwards, every piece of that state is as the test left it.
TEST(EmbeddedWidget, DrawsAsTheOffscreenWidgetAndKeepsTheCallersState) {
  for (const EGLenum api : {EGL_OPENGL_ES_API, EGL_OPENGL_API}) {
    SCOPED_TRACE(api == EGL_OPENGL_API ? "OpenGL 4.3" : "OpenGL ES 3");
    CubeScene scene;
    auto* cloud = new OxSgMeshObject();
    cloud->positions_ = {-0.3f, -0.3f, 0.6f, 0.3f, 0.3f, 0.6f}; // before the cube
    cloud->compute_bbox();
    scene.geometry(scene.root, cloud);
    scene.geometry(scene.root, mapped_quad());
    OxSgViewConfig config = view_config(64, 48);
    config.point_size = 60.0; // 60 * 48 / 480 = 6 pixels wide in this picture, not 1
    Reference reference(scene, config);
    CallerContext caller(80, 60, api);
    OxSgEmbeddedWidget widget(&scene.graph, 0, config);
    widget.set_camera(reference.widget.get_camera());

    GLuint vao = 0;
    GLuint buffer = 0;
    GLuint texture = 0;
    GLuint sampler = 0;
    GLuint unit2_texture = 0;
    glGenTextures(1, &unit2_texture);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &buffer);
    glGenTextures(1, &texture);
    glGenSamplers(1, &sampler);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(0, sampler);
    glActiveTexture(GL_TEXTURE2); // a unit the widget draws maps with
    glBindTexture(GL_TEXTURE_2D, unit2_texture);
    glBindSampler(2, sampler);
    glActiveTexture(GL_TEXTURE3);
    glViewport(1, 2, 3, 4);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glClearColor(0.5f, 0.25f, 0.75f, 1.0f);
    const struct {
      const char* what;
      GLenum name;
      GLint value;
    } kept[] = {
        {"draw framebuffer", GL_DRAW_FRAMEBUFFER_BINDING, GLint(caller.framebuffer())},
        {"vertex array", GL_VERTEX_ARRAY_BINDING, GLint(vao)},
        {"array buffer", GL_ARRAY_BUFFER_BINDING, GLint(buffer)},
        {"active unit", GL_ACTIVE_TEXTURE, GL_TEXTURE3},
        {"scissor", GL_SCISSOR_TEST, GL_TRUE},
        {"blend", GL_BLEND, GL_TRUE},
        {"blend source", GL_BLEND_SRC_RGB, GL_ONE},
        {"blend destination", GL_BLEND_DST_ALPHA, GL_ONE},
        {"depth function", GL_DEPTH_FUNC, GL_ALWAYS},
        {"cull face", GL_CULL_FACE, GL_TRUE},
        {"culled faces", GL_CULL_FACE_MODE, GL_FRONT},
        {"unpack alignment", GL_UNPACK_ALIGNMENT, 8},
        {"program", GL_CURRENT_PROGRAM, 0},
    };

    widget.update_view();
    const OxSgNode* at_centre = widget.pick(32, 24);
    const OxSgNode* at_corner = widget.pick(1, 1);

    for (const auto& k : kept) {
      const GLint value = k.name == GL_SCISSOR_TEST || k.name == GL_BLEND || k.name == GL_CULL_FACE
                              ? GLint(glIsEnabled(k.name))
                              : integer(k.name);
      EXPECT_EQ(k.value, value) << k.what;
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>({1, 2, 3, 4}), std::vector<GLint>(viewport, viewport + 4));
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(GL_FALSE, mask[0] | mask[1] | mask[2] | mask[3]);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(0.25f, clear[1]);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(GLint(texture), integer(GL_TEXTURE_BINDING_2D));
    EXPECT_EQ(GLint(sampler), integer(GL_SAMPLER_BINDING));
    glActiveTexture(GL_TEXTURE2);
    EXPECT_EQ(GLint(unit2_texture), integer(GL_TEXTURE_BINDING_2D));
    EXPECT_EQ(GLint(sampler), integer(GL_SAMPLER_BINDING));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());

    const OxSgViewImage drawn = caller.read(64, 48);
    EXPECT_EQ(reference.widget.get_image().get_rgba(), drawn.get_rgba());
    EXPECT_NE(kBackground, drawn.get_pixel(32, 24));
    EXPECT_EQ(scene.cube, reference.at_centre);
    EXPECT_EQ(reference.at_centre, at_centre);
    EXPECT_EQ(reference.at_corner, at_corner);

    glDeleteSamplers(1, &sampler);
    glDeleteTextures(1, &texture);
    glDeleteTextures(1, &unit2_texture);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
  }
}

// A resized widget draws the smaller picture at the framebuffer's bottom-left corner and picks
// within it; after release_resources it makes what it needs again and draws the same picture.
TEST(EmbeddedWidget, ResizeAndReleaseDrawTheSamePictures) {
  CubeScene scene;
  Reference reference(scene, view_config(40, 30));
  CallerContext caller(64, 48);
  OxSgEmbeddedWidget widget(&scene.graph, 0, view_config(64, 48));
  widget.resize_view(40, 30);
  widget.set_camera(reference.widget.get_camera());
  widget.update_view();
  EXPECT_EQ(reference.widget.get_image().get_rgba(), caller.read(40, 30).get_rgba());
  EXPECT_EQ(reference.at_centre, widget.pick(20, 15));
  EXPECT_EQ(nullptr, widget.pick(50, 40)); // beyond the picture, inside the framebuffer
  EXPECT_THROW(widget.resize_view(0, 30), OxSgViewError);

  widget.release_resources();
  EXPECT_EQ(0u, widget.get_stats().gl_objects);
  widget.update_view();
  EXPECT_EQ(reference.widget.get_image().get_rgba(), caller.read(40, 30).get_rgba());
}

// Without a current context the widget cannot be made. With another context current, every call
// that reaches the graphics system throws and touches nothing there, and the destructor leaves
// that context's objects alone; the widget's own context current again, it draws. Destroyed with
// its context current, it gives back every graphics object it made.
TEST(EmbeddedWidget, WorksInTheCallersContextOnly) {
  CubeScene scene;
  eglReleaseThread();
  try {
    OxSgEmbeddedWidget nowhere(&scene.graph);
    ADD_FAILURE() << "made without a current context";
  } catch (const OxSgViewError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("no current graphics context"))
        << e.what();
  }

  const std::size_t before = OxSgOffscreenWidget::live_gl_objects();
  CallerContext caller(32, 32);
  auto widget = std::make_unique<OxSgEmbeddedWidget>(&scene.graph, 0, view_config(32, 32));
  widget->fit_view(0);
  widget->update_view();
  EXPECT_GT(OxSgOffscreenWidget::live_gl_objects(), before);

  CallerContext other(8, 8);
  std::vector<GLuint> buffers(64);
  glGenBuffers(GLsizei(buffers.size()), buffers.data());
  for (GLuint b : buffers) {
    glBindBuffer(GL_ARRAY_BUFFER, b); // a buffer exists once bound
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  const struct {
    const char* what;
    std::function<void()> call;
  } calls[] = {
      {"update_view", [&] { widget->update_view(); }},
      {"sync", [&] { widget->sync(); }},
      {"pick", [&] { widget->pick(16, 16); }},
      {"release_resources", [&] { widget->release_resources(); }},
      {"invalidate", [&] { widget->invalidate(); }},
  };
  for (const auto& c : calls) {
    try {
      c.call();
      ADD_FAILURE() << c.what << " went on in another context";
    } catch (const OxSgViewError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find("not current")) << e.what();
    }
  }
  EXPECT_EQ(GLint(other.framebuffer()), integer(GL_DRAW_FRAMEBUFFER_BINDING));

  caller.make_current();
  widget->update_view();
  EXPECT_NE(kBackground, caller.read(32, 32).get_pixel(16, 16));

  other.make_current();
  widget.reset();
  for (GLuint b : buffers) {
    EXPECT_EQ(GL_TRUE, glIsBuffer(b)) << "buffer " << b << " of the other context";
  }
  glDeleteBuffers(GLsizei(buffers.size()), buffers.data());

  caller.make_current();
  widget = std::make_unique<OxSgEmbeddedWidget>(&scene.graph, 0, view_config(32, 32));
  widget->update_view();
  const std::size_t drawn = OxSgOffscreenWidget::live_gl_objects();
  widget.reset();
  EXPECT_LT(OxSgOffscreenWidget::live_gl_objects(), drawn);
  EXPECT_EQ(GL_TRUE, glIsFramebuffer(caller.framebuffer()));
}
