// A multisampled framebuffer, resolved into another.
#include "oxsgviewsampled.h"

#include <algorithm>

// Keeps one color and one depth renderbuffer in a framebuffer and copies the color out by a blit.
// A request equal to the last successful one only binds the framebuffer again; another one gives
// the old storage back before making new. The remembered size and count are set only on success,
// and resolve() takes its source rectangle from them, so prepare() must have succeeded first.
bool OxSgViewSampled::prepare(unsigned int width, unsigned int height, unsigned int samples) {
  if (fbo_ != 0 && width == width_ && height == height_ && samples == samples_) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    return true;
  }
  release();
  GLint max_samples = 1;
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  // One sample a pixel is storage of the plain kind (a sample count of 0).
  const unsigned int most = static_cast<unsigned int>(std::max(max_samples, 1));
  // With a driver limit of 4, a request for 8 gives 4, and a request for 0 or 1 gives 0.
  const auto count =
      static_cast<GLsizei>(std::min(samples, most) > 1 ? std::min(samples, most) : 0);
  // Errors left by earlier calls are drained, so that the check below sees only those raised here.
  while (glGetError() != GL_NO_ERROR) {
  }
  color_ = gl_.make(OxSgGlKind::renderbuffer);
  depth_ = gl_.make(OxSgGlKind::renderbuffer);
  fbo_ = gl_.make(OxSgGlKind::framebuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, color_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, count, GL_RGBA8, GLsizei(width),
                                   GLsizei(height));
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, count, GL_DEPTH_COMPONENT32F, GLsizei(width),
                                   GLsizei(height));
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
  if (glGetError() != GL_NO_ERROR ||
      glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    release();
    return false;
  }
  width_ = width;
  height_ = height;
  // The count asked for is kept, not the bounded one, so that repeating a request above the
  // driver's limit still matches.
  samples_ = samples;
  return true;
}

void OxSgViewSampled::resolve(GLuint target, unsigned int width, unsigned int height) const {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  const bool same_size = width == width_ && height == height_;
  // Only color is copied; depth stays behind.
  glBlitFramebuffer(0, 0, GLint(width_), GLint(height_), 0, 0, GLint(width), GLint(height),
                    GL_COLOR_BUFFER_BIT, same_size ? GL_NEAREST : GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, target);
}

void OxSgViewSampled::release() {
  gl_.destroy(OxSgGlKind::framebuffer, fbo_);
  gl_.destroy(OxSgGlKind::renderbuffer, depth_);
  gl_.destroy(OxSgGlKind::renderbuffer, color_);
  width_ = 0;
  height_ = 0;
  samples_ = 0;
}
