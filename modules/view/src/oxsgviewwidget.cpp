// Scene-graph widget of the view module: the camera, the selection, picking, fitting and the
// texture path, and the core of graphics objects that both widgets draw with.
#include "oxsgviewwidget_i.h"

#include "oxsgviewcamera.h"
#include "oxsgviewwidgetcore.h"

#include "oxsggraph_i.h"

#include <algorithm>
#include <string>

// Joins a widget's view settings to the core that holds its graphics objects. A frame starts with
// begin_frame, which syncs the remembered trees; the draw methods then read those trees without
// syncing again, while pick syncs for itself. The widget's constructor takes no core, so set_core
// must come before anything that draws, picks, loads or releases. Changes to the view settings are
// stored first and then announced through view_changed.
OxSgViewWidgetCore::OxSgViewWidgetCore(const OxSgViewContext& context,
                                       std::size_t max_texture_bytes)
    : gl(context)
    , sync(gl, stats)
    , renderer(gl, stats, max_texture_bytes)
    , path_textures(gl) {}

OxSgViewWidgetCore::~OxSgViewWidgetCore() = default;

void OxSgViewWidgetCore::release_all() {
  sync.forget();
  path_textures.release();
  // Reset by hand because only load_textures writes this count; otherwise it would still report
  // the released textures.
  stats.textures = 0;
  renderer.release();
  release_own();
}

// Only OxSgViewError is caught, so any other exception leaving release_all, a derived release_own
// included, ends the program.
void OxSgViewWidgetCore::close() noexcept {
  gl.begin_operation();
  try {
    release_all();
  } catch (const OxSgViewError&) {
    // The context cannot be made current: its objects go with it when it is destroyed.
  }
}

void oxsg_view_read_pixels(unsigned int width, unsigned int height, std::uint8_t* rgba) {
  // Rows must lie exactly width * 4 bytes apart for the swap below: at width 3 a row is 12 bytes,
  // which an alignment of 8 would pad to 16.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  // Half the rows suffice, as each swap settles two: at height 5, rows 0 and 4 and rows 1 and 3
  // change places and row 2 stays.
  for (unsigned int y = 0; y < height / 2; ++y) {
    std::swap_ranges(rgba + y * stride, rgba + (y + 1) * stride, rgba + (height - 1 - y) * stride);
  }
}

OxSgViewWidget::OxSgViewWidget(OxSgGraph* const graph, unsigned int viewport, const char* picture,
                               unsigned int width, unsigned int height, double field_of_view,
                               std::size_t max_texture_bytes)
    : graph_(graph)
    , viewport_(viewport)
    , width_(width)
    , height_(height)
    , field_of_view_(field_of_view)
    , max_texture_bytes_(max_texture_bytes)
    , camera_()
    , selection_(nullptr) {
  check_size(picture, width, height);
  check_field_of_view(field_of_view);
  set_scene_graph(graph);
}

void OxSgViewWidget::check_field_of_view(double radians) {
  // Written as a negated range so that NaN, which fails every comparison, is refused too; both
  // ends are excluded.
  if (!(radians > 0.0 && radians < 3.14159)) {
    throw OxSgViewError("view: field of view " + std::to_string(radians) +
                        ": must lie between 0 and pi radians");
  }
}

void OxSgViewWidget::set_field_of_view(double radians) {
  // Checked before the assignment, so a refused angle leaves the old one in force.
  check_field_of_view(radians);
  field_of_view_ = radians;
  view_changed();
}

OxSgViewWidget::~OxSgViewWidget() {
  // The graphics objects go while the context, the base's owned object, still exists.
  if (core_ != nullptr) {
    core_->close();
  }
}

void OxSgViewWidget::check_size(const char* picture, unsigned int width, unsigned int height) {
  if (width == 0 || height == 0) {
    throw OxSgViewError("view: " + std::string(picture) + " size " + std::to_string(width) + "x" +
                        std::to_string(height) + ": both sides must be at least 1");
  }
}

// Takes ownership of the core; the destructor closes it before it is destroyed.
void OxSgViewWidget::set_core(OxSgViewWidgetCore* core) {
  core_.reset(core);
}

void OxSgViewWidget::begin_frame() {
  core_->gl.begin_operation();
  core_->gl.current();
  core_->sync.sync(graph_, viewport_);
}

namespace {

/// The frame of a widget's camera, selection and picture.
OxSgViewFrame widget_frame(const Ox3dTransform& camera, double field_of_view, unsigned int width,
                           unsigned int height, const OxSgNode* selection) {
  // Wireframe, point size and default lights keep the frame's own defaults here; draw_viewport
  // sets them afterwards.
  OxSgViewFrame frame;
  frame.camera = camera;
  frame.field_of_view = field_of_view;
  frame.width = width;
  frame.height = height;
  frame.selection = selection;
  return frame;
}

} // namespace

void OxSgViewWidget::prepare_draws() {
  core_->renderer.prepare_draws(core_->sync, graph_,
                                widget_frame(camera_, field_of_view_, width_, height_, selection_));
}

void OxSgViewWidget::draw_viewport(bool wireframe, unsigned int width, unsigned int height) {
  OxSgViewFrame frame = widget_frame(camera_, field_of_view_, width, height, selection_);
  frame.wireframe = wireframe;
  // The point size is meant for a picture 480 pixels high and grows with the height drawn: size 3
  // at height 960 becomes 6.
  frame.point_size = float(point_size_ * double(height) / 480.0);
  frame.default_lights = default_lights_;
  core_->renderer.draw(core_->sync, graph_, viewport_, frame);
}

const OxSgViewStats& OxSgViewWidget::get_stats() const {
  // The object count is fetched only when asked for, so the stats' own field may lag behind until
  // this call.
  core_->stats.gl_objects = core_->gl.objects();
  return core_->stats;
}

void OxSgViewWidget::fit_view(unsigned int viewport) {
  if (graph_ == nullptr) {
    return;
  }
  // Must run before the record is read, so that the fit uses the box just computed. A missing
  // record or an empty box leaves the camera as it was.
  graph_->compute_bbox(viewport);
  const OxSgGraph::GraphViewportData* record = graph_->get_viewport_data(viewport);
  if (record == nullptr || record->bbox_.is_empty()) {
    return;
  }
  camera_ =
      oxsg_view_fit(OxSgViewProjection{field_of_view_, width_, height_}, camera_, record->bbox_);
  view_changed();
}

void OxSgViewWidget::set_point_size(double pixels) {
  if (!(pixels > 0.0 && pixels < 1e6)) {
    throw OxSgViewError("view: point size " + std::to_string(pixels) +
                        ": must be a positive number of pixels");
  }
  point_size_ = pixels;
  view_changed();
}

void OxSgViewWidget::set_default_lights(bool on) {
  default_lights_ = on;
  view_changed();
}

void OxSgViewWidget::set_camera(const Ox3dTransform& camera) {
  camera_ = camera;
  view_changed();
}

void OxSgViewWidget::set_selection(const OxSgNode* const node) {
  selection_ = node;
  view_changed();
}

const OxSgNode* OxSgViewWidget::pick(int x, int y) {
  // Valid pixels run from 0 to size minus 1: at width 640, x 639 is picked and 640 gives null,
  // before the core is touched.
  if (x < 0 || y < 0 || static_cast<unsigned int>(x) >= width_ ||
      static_cast<unsigned int>(y) >= height_) {
    return nullptr;
  }
  core_->gl.begin_operation();
  // Picks up scene changes made since the last frame, so no drawing is needed before a pick.
  core_->sync.sync(graph_, viewport_);
  const OxSgViewLens lens = OxSgViewLens::of(field_of_view_, width_, height_, x, y);
  return core_->picker.pick(core_->sync, camera_, lens);
}

bool OxSgViewWidget::project(const Ox3dPoint& world, double& x, double& y) const {
  return oxsg_view_project(OxSgViewProjection{field_of_view_, width_, height_}, camera_, world, x,
                           y);
}

void OxSgViewWidget::load_textures() {
  core_->gl.begin_operation();
  core_->path_textures.load(get_texture_path(), max_texture_bytes_);
  core_->stats.textures = core_->path_textures.size();
}

void OxSgViewWidget::release_resources() {
  core_->gl.begin_operation();
  core_->gl.current();
  // Forgetting the trees makes the next sync read every node afresh and upload its meshes again.
  // Unlike close, errors here reach the caller.
  core_->release_all();
  view_changed();
}
