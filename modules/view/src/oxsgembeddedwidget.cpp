// Embedded scene-graph widget: the borrowed context, and each operation inside the caller's state.
#include "oxsgembeddedwidget_i.h"

#include "oxsgviewcallerstate.h"
#include "oxsgviewcontext.h"
#include "oxsgviewwidgetcore.h"

// The base takes the context before the core is built in it, so a throw from the core's
// constructor still leaves the context with an owner. The members context_ and state_ are plain
// pointers to objects that set_owned_object and set_core hand over, so nothing here deletes them.
OxSgEmbeddedWidget::OxSgEmbeddedWidget(OxSgGraph* const graph, unsigned int viewport,
                                       const OxSgViewConfig& config)
    : OxSgViewWidget(graph, viewport, "picture", config.width, config.height, config.field_of_view,
                     config.max_texture_bytes)
    , context_(nullptr)
    , state_(nullptr) {
  context_ = new OxSgViewContext(OxSgViewContext::Caller{});
  set_owned_object(context_);
  state_ = new OxSgViewWidgetCore(*context_, config.max_texture_bytes);
  set_core(state_);
  set_point_size(config.point_size);
}

OxSgEmbeddedWidget::~OxSgEmbeddedWidget() = default;

// Runs before the state guard in each operation that has one, so that the guard works on the
// caller's context.
void OxSgEmbeddedWidget::enter() {
  state_->gl.begin_operation();
  state_->gl.current();
}

void OxSgEmbeddedWidget::update_view() {
  enter();
  // Lives to the end of the scope, so it outlasts both the sync in begin_frame and the drawing.
  const OxSgViewCallerState kept(context_->desktop());
  begin_frame();
  draw_viewport(false);
}

void OxSgEmbeddedWidget::resize_view(unsigned int width, unsigned int height) {
  // Throws for a side of 0 before either member changes, so a refused size leaves the old one in
  // force.
  check_size("picture", width, height);
  width_ = width;
  height_ = height;
  view_changed();
}

const OxSgNode* OxSgEmbeddedWidget::pick(int x, int y) {
  enter();
  const OxSgViewCallerState kept(context_->desktop());
  // The qualified call runs the base's picking; an unqualified one would call this override again
  // without end.
  return OxSgViewWidget::pick(x, y);
}

void OxSgEmbeddedWidget::load_textures() {
  enter();
  const OxSgViewCallerState kept(context_->desktop());
  OxSgViewWidget::load_textures();
}

void OxSgEmbeddedWidget::release_resources() {
  enter();
  const OxSgViewCallerState kept(context_->desktop());
  OxSgViewWidget::release_resources();
}

void OxSgEmbeddedWidget::sync() {
  enter();
  const OxSgViewCallerState kept(context_->desktop());
  state_->sync.sync(graph_, viewport_);
}

void OxSgEmbeddedWidget::invalidate() {
  enter();
  const OxSgViewCallerState kept(context_->desktop());
  state_->sync.forget();
}

unsigned int OxSgEmbeddedWidget::get_texture(const char* path_entry) const {
  return state_->path_textures.get(path_entry);
}
