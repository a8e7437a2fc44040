// Offscreen scene-graph widget: its context, its framebuffer, and frames read back into its image.
#include "oxsgoffscreenwidget_i.h"

#include "oxsgviewcontext.h"
#include "oxsgviewgl.h"
#include "oxsgviewsampled.h"
#include "oxsgviewwidgetcore.h"

#include <algorithm>
#include <string>

namespace {

/// The framebuffer the frames are drawn into, with its color and depth storage.
struct Framebuffer {
  // 0 means not made: update_view tests fbo for it to decide whether the storage has to be built
  // again.
  GLuint fbo = 0;
  GLuint color = 0;
  GLuint depth = 0;

  // The framebuffer goes first: a renderbuffer deleted while still attached to an unbound
  // framebuffer keeps its storage until that framebuffer goes too.
  void destroy(OxSgViewGl& gl) {
    gl.destroy(OxSgGlKind::framebuffer, fbo);
    gl.destroy(OxSgGlKind::renderbuffer, depth);
    gl.destroy(OxSgGlKind::renderbuffer, color);
  }
};

} // namespace

/// The widget's core with its framebuffer.
/// The widget's core with its framebuffer, and the multisampled one that frames are drawn into
/// and resolved from into it.
struct OxSgOffscreenWidget::State : OxSgViewWidgetCore {
  // The base is constructed before the members, so gl already exists when sampled takes it.
  State(const OxSgViewContext& context, std::size_t max_texture_bytes, unsigned int samples)
      : OxSgViewWidgetCore(context, max_texture_bytes)
      , sampled(gl)
      , samples(samples) {}

  void release_own() override {
    sampled.release();
    framebuffer.destroy(gl);
  }

  Framebuffer framebuffer;
  OxSgViewSampled sampled;
  // At least 1, since the constructor raises 0 to 1; update_view tries the multisampled path only
  // above 1.
  unsigned int samples; // asked for
};

OxSgOffscreenWidget::OxSgOffscreenWidget(OxSgGraph* const graph, unsigned int viewport,
                                         const OxSgViewConfig& config)
    : OxSgViewWidget(graph, viewport, "image", config.width, config.height, config.field_of_view,
                     config.max_texture_bytes)
    , state_(nullptr) {
  // The context must exist and belong to the base before State is built on it, and the core must
  // be set before resize_view, which works through state_. That last call makes the first
  // framebuffer and image, so a size the driver refuses makes the constructor throw.
  auto* context = new OxSgViewContext(config.gles_minor_version);
  set_owned_object(context);
  state_ = new State(*context, config.max_texture_bytes, std::max(1u, config.samples));
  set_core(state_);
  set_point_size(config.point_size);
  resize_view(config.width, config.height);
}

OxSgOffscreenWidget::~OxSgOffscreenWidget() = default;

void OxSgOffscreenWidget::release_context() const {
  static_cast<const OxSgViewContext*>(get_owned_object())->release();
}

std::size_t OxSgOffscreenWidget::live_gl_objects() {
  return OxSgViewGl::live();
}

void OxSgOffscreenWidget::resize_view(unsigned int width, unsigned int height) {
  check_size("image", width, height);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  State& s = *state_;
  s.gl.begin_operation();
  s.gl.current();
  GLint max_renderbuffer = 0;
  GLint max_viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_renderbuffer);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, max_viewport);
  // A picture has to fit both limits, so the smaller one counts on each axis: with renderbuffers
  // up to 16384 and viewports up to 32768 by 32768, the limit is 16384 by 16384. A larger size is
  // refused before anything is allocated.
  const auto limit_w = static_cast<unsigned int>(std::min(max_renderbuffer, max_viewport[0]));
  const auto limit_h = static_cast<unsigned int>(std::min(max_renderbuffer, max_viewport[1]));
  if (width > limit_w || height > limit_h) {
    throw OxSgViewError("view: image size " + size + " is beyond the driver's limit of " +
                        std::to_string(limit_w) + "x" + std::to_string(limit_h));
  }
  // The image first, then the new framebuffer, complete before the old one goes: a failure at
  // any step gives back what the steps before made and keeps the old size.
  OxSgViewImage image;
  Framebuffer made;
  try {
    image = OxSgViewImage(width, height);
    made.color = s.gl.make(OxSgGlKind::renderbuffer);
    made.depth = s.gl.make(OxSgGlKind::renderbuffer);
    made.fbo = s.gl.make(OxSgGlKind::framebuffer);
  } catch (const std::bad_alloc&) {
    // Names not reached before the failure are still 0 in made. The old framebuffer, image and
    // size have not been touched yet.
    made.destroy(s.gl);
    throw OxSgViewError("view: image size " + size + ": out of memory for its " +
                        std::to_string(std::size_t(width) * height * 4) + " bytes");
  }
  // Empties the queue of errors left by earlier calls, so that the check below sees only those
  // raised by the storage and attachment calls.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindRenderbuffer(GL_RENDERBUFFER, made.color);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
  glBindRenderbuffer(GL_RENDERBUFFER, made.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, GLsizei(width), GLsizei(height));
  glBindFramebuffer(GL_FRAMEBUFFER, made.fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, made.color);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, made.depth);
  // Storage that does not fit in memory shows up as an error, a combination the driver rejects as
  // an incomplete status; either one fails the resize.
  const bool complete = glGetError() == GL_NO_ERROR &&
                        glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // On failure the previous framebuffer is bound again, so the new one is no longer bound when it
  // is destroyed.
  glBindFramebuffer(GL_FRAMEBUFFER, complete ? 0 : s.framebuffer.fbo);
  if (!complete) {
    made.destroy(s.gl);
    throw OxSgViewError("view: image size " + size + ": the driver cannot make the framebuffer");
  }
  // Framebuffer, size and image change together from here on. update_view reads width_ by height_
  // pixels straight into the image's bytes, so an image of another size would be overrun or partly
  // filled.
  s.framebuffer.destroy(s.gl);
  s.framebuffer = made;
  width_ = width;
  height_ = height;
  image_ = std::move(image);
}

void OxSgOffscreenWidget::update_view() {
  begin_frame();
  // After release_own has given the framebuffer back, the next frame builds it again at the
  // current size. This also replaces the image with a zeroed one, which the same frame then fills.
  if (state_->framebuffer.fbo == 0) {
    resize_view(width_, height_);
  }
  State& s = *state_;
  // With one sample, or when prepare returns false, the frame goes directly into the plain
  // framebuffer. When it returns true nothing is bound here, so draw_viewport relies on prepare
  // having bound the multisampled one.
  const bool sampled = s.samples > 1 && s.sampled.prepare(width_, height_, s.samples);
  if (!sampled) {
    glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer.fbo);
  }
  draw_viewport(false);
  // Pixels cannot be read directly from a multisampled framebuffer, so the samples are first
  // resolved into the plain one.
  if (sampled) {
    s.sampled.resolve(s.framebuffer.fbo);
  }
  // Straight into the image, in place: the frame takes no memory beyond the image's.
  oxsg_view_read_pixels(width_, height_, image_.get_rgba().data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Brings the core up to date with the graph without drawing, so the framebuffer and the image stay
// as they are.
void OxSgOffscreenWidget::sync() {
  state_->gl.begin_operation();
  state_->sync.sync(graph_, viewport_);
}

// Takes the same steps as update_view up to the point where the driver would draw. No framebuffer
// is needed for that, so none is bound or rebuilt, and the image keeps the last frame.
void OxSgOffscreenWidget::prepare_frame() {
  begin_frame();
  prepare_draws();
}

void OxSgOffscreenWidget::invalidate() {
  state_->gl.begin_operation();
  state_->sync.forget();
}

unsigned int OxSgOffscreenWidget::get_texture(const char* path_entry) const {
  return state_->path_textures.get(path_entry);
}
