// Offscreen scene-graph widget: its context, its framebuffer, and frames read back into its image.
#include "oxsgoffscreenwidget_i.h"

#include "oxsgviewcontext.h"
#include "oxsgviewgl.h"
#include "oxsgviewwidgetcore.h"

#include <algorithm>
#include <string>

/// The widget's core with the framebuffer the frames are drawn into.
struct OxSgOffscreenWidget::State : OxSgViewWidgetCore {
  using OxSgViewWidgetCore::OxSgViewWidgetCore;

  void release_own() override {
    gl.destroy(OxSgGlKind::framebuffer, fbo);
    gl.destroy(OxSgGlKind::renderbuffer, color_rb);
    gl.destroy(OxSgGlKind::renderbuffer, depth_rb);
  }

  GLuint fbo = 0;
  GLuint color_rb = 0;
  GLuint depth_rb = 0;
};

OxSgOffscreenWidget::OxSgOffscreenWidget(OxSgGraph* const graph, unsigned int viewport,
                                         const OxSgViewConfig& config)
    : OxSgViewWidget(graph, viewport, config.width, config.height, config.field_of_view,
                     config.max_texture_bytes)
    , state_(nullptr) {
  if (config.width == 0 || config.height == 0) {
    throw OxSgViewError("view: image size " + std::to_string(config.width) + "x" +
                        std::to_string(config.height) + ": both sides must be at least 1");
  }
  check_field_of_view(config.field_of_view);
  auto* context = new OxSgViewContext(config.gles_minor_version);
  set_owned_object(context);
  state_ = new State(*context, config.max_texture_bytes);
  set_core(state_);
  resize_view(config.width, config.height);
}

OxSgOffscreenWidget::~OxSgOffscreenWidget() = default;

std::size_t OxSgOffscreenWidget::live_gl_objects() {
  return OxSgViewGl::live();
}

void OxSgOffscreenWidget::resize_view(unsigned int width, unsigned int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width == 0 || height == 0) {
    throw OxSgViewError("view: image size " + size + ": both sides must be at least 1");
  }
  State& s = *state_;
  s.gl.begin_operation();
  s.gl.current();
  GLint max_renderbuffer = 0;
  GLint max_viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_renderbuffer);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, max_viewport);
  const auto limit_w = static_cast<unsigned int>(std::min(max_renderbuffer, max_viewport[0]));
  const auto limit_h = static_cast<unsigned int>(std::min(max_renderbuffer, max_viewport[1]));
  if (width > limit_w || height > limit_h) {
    throw OxSgViewError("view: image size " + size + " is beyond the driver's limit of " +
                        std::to_string(limit_w) + "x" + std::to_string(limit_h));
  }
  // The image first, then the new framebuffer, complete before the old one goes: a failure at
  // any step gives back what the steps before made and keeps the old size.
  OxSgViewImage image;
  GLuint color = 0;
  GLuint depth = 0;
  GLuint fbo = 0;
  try {
    image = OxSgViewImage(width, height);
    color = s.gl.make(OxSgGlKind::renderbuffer);
    depth = s.gl.make(OxSgGlKind::renderbuffer);
    fbo = s.gl.make(OxSgGlKind::framebuffer);
  } catch (const std::bad_alloc&) {
    s.gl.destroy(OxSgGlKind::framebuffer, fbo);
    s.gl.destroy(OxSgGlKind::renderbuffer, depth);
    s.gl.destroy(OxSgGlKind::renderbuffer, color);
    throw OxSgViewError("view: image size " + size + ": out of memory for its " +
                        std::to_string(std::size_t(width) * height * 4) + " bytes");
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindRenderbuffer(GL_RENDERBUFFER, color);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, GLsizei(width), GLsizei(height));
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  const bool complete = glGetError() == GL_NO_ERROR &&
                        glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, complete ? 0 : s.fbo);
  if (!complete) {
    s.gl.destroy(OxSgGlKind::framebuffer, fbo);
    s.gl.destroy(OxSgGlKind::renderbuffer, depth);
    s.gl.destroy(OxSgGlKind::renderbuffer, color);
    throw OxSgViewError("view: image size " + size + ": the driver cannot make the framebuffer");
  }
  s.release_own();
  s.color_rb = color;
  s.depth_rb = depth;
  s.fbo = fbo;
  width_ = width;
  height_ = height;
  image_ = std::move(image);
}

void OxSgOffscreenWidget::update_view() {
  begin_frame();
  if (state_->fbo == 0) {
    resize_view(width_, height_);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, state_->fbo);
  draw_viewport(false);
  // Straight into the image, in place: the frame takes no memory beyond the image's.
  oxsg_view_read_pixels(width_, height_, image_.get_rgba().data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void OxSgOffscreenWidget::sync() {
  state_->gl.begin_operation();
  state_->sync.sync(graph_, viewport_);
}

void OxSgOffscreenWidget::invalidate() {
  state_->gl.begin_operation();
  state_->sync.forget();
}

unsigned int OxSgOffscreenWidget::get_texture(const char* path_entry) const {
  return state_->path_textures.get(path_entry);
}
