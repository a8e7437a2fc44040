// Test support: a concrete scene-graph widget for the tests.
#pragma once

#include "oxsgscenegraphwidget_i.h"

#include "ox3d.h"

namespace oxtest {

/// A front-end with do-nothing view operations; opens the protected setters to the tests.
class TestWidget : public OxSgSceneGraphWidget {
public:
  using OxSgSceneGraphWidget::get_owned_object;
  using OxSgSceneGraphWidget::set_owned_object;
  using OxSgSceneGraphWidget::set_scene_graph;

  void update_view() override {}
  void resize_view(unsigned int, unsigned int) override {}
  void fit_view(unsigned int) override {}
  void set_camera(const Ox3dTransform& camera) override { camera_ = camera; }
  const Ox3dTransform& get_camera() const override { return camera_; }
  const OxSgNode* pick(int, int) override { return nullptr; }
  void set_selection(const OxSgNode* const) override {}
  void load_textures() override {}
  void release_resources() override {}

private:
  Ox3dTransform camera_;
};

} // namespace oxtest
