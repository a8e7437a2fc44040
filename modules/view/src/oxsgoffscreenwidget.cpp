// Offscreen scene-graph widget: its framebuffer, read-back, textures, camera and the glue between
// the sync, the renderer and the picker.
#include "oxsgoffscreenwidget_i.h"

#include "oxsgviewcamera.h"
#include "oxsgviewcontext.h"
#include "oxsgviewgl.h"
#include "oxsgviewmath.h"
#include "oxsgviewpick.h"
#include "oxsgviewrenderer.h"
#include "oxsgviewsync.h"
#include "oxsgviewpathtextures.h"

#include "oxsggraph_i.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

/// Everything the widget keeps between frames: the graphics accounting, the remembered trees,
/// the renderer, the picker, the framebuffer and the textures.
struct OxSgOffscreenWidget::State {
  State(const OxSgViewContext& context, std::size_t max_texture_bytes)
      : gl(context)
      , sync(gl, stats)
      , renderer(gl, stats, max_texture_bytes)
      , path_textures(gl) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    gl.begin_operation();
    try {
      release_all();
    } catch (const OxSgViewError&) {
      // The context cannot be made current: its objects go with it when it is destroyed.
    }
  }

  void release_all() {
    sync.forget();
    path_textures.release();
    stats.textures = 0;
    renderer.release();
    release_framebuffer();
  }

  void release_framebuffer() {
    gl.destroy(OxSgGlKind::framebuffer, fbo);
    gl.destroy(OxSgGlKind::renderbuffer, color_rb);
    gl.destroy(OxSgGlKind::renderbuffer, depth_rb);
  }

  void count_objects() { stats.gl_objects = gl.objects(); }

  OxSgViewStats stats;
  OxSgViewGl gl;
  OxSgViewSync sync;
  OxSgViewRenderer renderer;
  OxSgViewPicker picker;
  OxSgViewPathTextures path_textures; // the texture path's, for callers that draw with them
  GLuint fbo = 0;
  GLuint color_rb = 0;
  GLuint depth_rb = 0;
};

OxSgOffscreenWidget::OxSgOffscreenWidget(OxSgGraph* const graph, unsigned int viewport,
                                         const OxSgViewConfig& config)
    : graph_(graph)
    , viewport_(viewport)
    , config_(config)
    , camera_()
    , selection_(nullptr) {
  if (config.width == 0 || config.height == 0) {
    throw OxSgViewError("view: image size " + std::to_string(config.width) + "x" +
                        std::to_string(config.height) + ": both sides must be at least 1");
  }
  if (!(config.field_of_view > 0.0 && config.field_of_view < 3.14159)) {
    throw OxSgViewError("view: field of view " + std::to_string(config.field_of_view) +
                        ": must lie between 0 and pi radians");
  }
  set_scene_graph(graph);
  auto* context = new OxSgViewContext(config.gles_minor_version);
  set_owned_object(context);
  state_.reset(new State(*context, config_.max_texture_bytes));
  resize_view(config.width, config.height);
}

OxSgOffscreenWidget::~OxSgOffscreenWidget() {
  // The graphics objects go while the context, the base's owned object, still exists.
  state_.reset();
}

const OxSgViewStats& OxSgOffscreenWidget::get_stats() const {
  state_->count_objects();
  return state_->stats;
}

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
  s.release_framebuffer();
  s.color_rb = color;
  s.depth_rb = depth;
  s.fbo = fbo;
  config_.width = width;
  config_.height = height;
  image_ = std::move(image);
}

void OxSgOffscreenWidget::update_view() {
  State& s = *state_;
  s.gl.begin_operation();
  s.gl.current();
  s.sync.sync(graph_, viewport_);
  if (s.fbo == 0) {
    resize_view(config_.width, config_.height);
  }
  const unsigned int width = config_.width;
  const unsigned int height = config_.height;
  glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  OxSgViewFrame frame;
  frame.camera = camera_;
  frame.field_of_view = config_.field_of_view;
  frame.width = width;
  frame.height = height;
  frame.selection = selection_;
  s.renderer.draw(s.sync, graph_, viewport_, frame);

  // Straight into the image, without a second copy: rows come back from the bottom up, and the
  // image keeps them from the top down, so they are swapped in place.
  std::uint8_t* out = image_.get_rgba().data();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, out);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (unsigned int y = 0; y < height / 2; ++y) {
    std::swap_ranges(out + y * stride, out + (y + 1) * stride, out + (height - 1 - y) * stride);
  }
}

OxSgNode* OxSgOffscreenWidget::pick(int x, int y) {
  if (x < 0 || y < 0 || static_cast<unsigned int>(x) >= config_.width ||
      static_cast<unsigned int>(y) >= config_.height) {
    return nullptr;
  }
  State& s = *state_;
  s.gl.begin_operation();
  s.sync.sync(graph_, viewport_);
  const OxSgViewLens lens =
      OxSgViewLens::of(config_.field_of_view, config_.width, config_.height, x, y);
  return const_cast<OxSgNode*>(s.picker.pick(s.sync, camera_, lens));
}

void OxSgOffscreenWidget::set_camera(const Ox3dTransform& camera) {
  camera_ = camera;
}

void OxSgOffscreenWidget::set_selection(OxSgNode* const node) {
  selection_ = node;
}

void OxSgOffscreenWidget::sync() {
  state_->gl.begin_operation();
  state_->sync.sync(graph_, viewport_);
}

void OxSgOffscreenWidget::invalidate() {
  state_->gl.begin_operation();
  state_->sync.forget();
}

void OxSgOffscreenWidget::release_resources() {
  state_->gl.begin_operation();
  state_->gl.current();
  state_->release_all();
}

unsigned int OxSgOffscreenWidget::get_texture(const char* path_entry) const {
  return state_->path_textures.get(path_entry);
}

void OxSgOffscreenWidget::load_textures() {
  State& s = *state_;
  s.gl.begin_operation();
  s.path_textures.load(get_texture_path(), config_.max_texture_bytes);
  s.stats.textures = s.path_textures.size();
}

bool OxSgOffscreenWidget::project(const Ox3dPoint& world, double& x, double& y) const {
  return oxsg_view_project(OxSgViewProjection{config_.field_of_view, config_.width, config_.height},
                           camera_, world, x, y);
}

void OxSgOffscreenWidget::fit_view(unsigned int viewport) {
  if (graph_ == nullptr) {
    return;
  }
  graph_->compute_bbox(viewport);
  const OxSgGraph::GraphViewportData* record = graph_->get_viewport_data(viewport);
  if (record == nullptr || record->bbox_.is_empty()) {
    return;
  }
  camera_ = oxsg_view_fit(OxSgViewProjection{config_.field_of_view, config_.width, config_.height},
                          camera_, record->bbox_);
}
