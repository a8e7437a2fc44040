// Scene-graph widget.
#include "oxsgscenegraphwidget_i.h"

OxSgSceneGraphWidget::OxSgSceneGraphWidget()
    : OxGeGraphicsWidget()
    , scene_graph_(nullptr)
    , owned_object_(nullptr)
    , texture_path_() {}

OxSgSceneGraphWidget::OxSgSceneGraphWidget(const OxSgSceneGraphWidget& other)
    : OxGeGraphicsWidget(other)
    , scene_graph_(other.scene_graph_)
    , owned_object_(nullptr)
    , texture_path_(other.texture_path_) {}

OxSgSceneGraphWidget& OxSgSceneGraphWidget::operator=(const OxSgSceneGraphWidget& other) {
  if (&other == this) {
    return *this;
  }
  // The array assignment runs on a stand-in with the path's own capacity, so its result (size,
  // elements and capacity) is what assigning in place gives; the swap then commits it without a
  // chance of failure. A throwing assignment leaves the widget exactly as it was.
  texture_path_type staged;
  staged.reallocate(texture_path_.capacity(), false);
  staged = other.texture_path_;
  texture_path_.swap(staged);
  scene_graph_ = other.scene_graph_;
  return *this;
}

OxSgSceneGraphWidget::~OxSgSceneGraphWidget() {
  scene_graph_ = nullptr;
  if (owned_object_ != nullptr) {
    delete owned_object_;
    owned_object_ = nullptr;
  }
}

void OxSgSceneGraphWidget::set_owned_object(OxDynObj* const object) {
  if (object == owned_object_) {
    return;
  }
  OxDynObj* const previous = owned_object_;
  owned_object_ = object;
  delete previous;
}
