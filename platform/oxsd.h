// Scene description library stand-in: view layout, light sources, environment.
#pragma once

#include "ox3d.h"
#include "oxplatformexport.h"

/// Arrangement of a graph's viewports on screen.
class OXPLATFORM_EXPORT OxSdViewLayout {
public:
  OxSdViewLayout() = default;
  OxSdViewLayout(const OxSdViewLayout&) = default;
  OxSdViewLayout& operator=(const OxSdViewLayout&) = default;
  virtual ~OxSdViewLayout();

  unsigned int get_number_of_viewports() const { return number_of_viewports_; }
  void set_number_of_viewports(unsigned int n) { number_of_viewports_ = n; }

private:
  unsigned int number_of_viewports_ = 1;
};

/// A light; the scene graph handles light lists by pointer only. A light shines from its
/// position along its direction, both in its frame: the frame's transformation (frame to world,
/// or frame to eye for a light placed by the eye) places it, as a node's frame places what lies
/// below the node. A default light is a white directional light of intensity 1 placed by the eye
/// and shining along the view, a headlight.
class OXPLATFORM_EXPORT OxSdLightSource {
public:
  enum class kind_type { directional, point, spot };
  /// What the frame is relative to: the world (a node's frame, its transformation from the
  /// root), or the eye (the camera's frame, the light moving with it).
  enum class placement_type { world, eye };

  OxSdLightSource() = default;
  OxSdLightSource(const OxSdLightSource&) = default;
  OxSdLightSource& operator=(const OxSdLightSource&) = default;
  virtual ~OxSdLightSource();

  kind_type get_kind() const { return kind_; }
  void set_kind(kind_type kind) { kind_ = kind; }
  /// The color, each component from 0 to 1, and the intensity it is multiplied by.
  const double* get_color() const { return color_; }
  void set_color(double r, double g, double b) {
    color_[0] = r;
    color_[1] = g;
    color_[2] = b;
  }
  double get_intensity() const { return intensity_; }
  void set_intensity(double intensity) { intensity_ = intensity; }
  /// Of a point or spot light, in its frame.
  const Ox3dPoint& get_position() const { return position_; }
  void set_position(const Ox3dPoint& position) { position_ = position; }
  /// Of a directional or spot light, the direction it shines in, in its frame.
  const Ox3dPoint& get_direction() const { return direction_; }
  void set_direction(const Ox3dPoint& direction) { direction_ = direction; }
  placement_type get_placement() const { return placement_; }
  /// The frame's transformation, to the world or to the eye as the placement says.
  const Ox3dTransform& get_frame() const { return frame_; }
  void set_frame(placement_type placement, const Ox3dTransform& frame) {
    placement_ = placement;
    frame_ = frame;
  }
  /// Of a point or spot light: beyond this distance it gives no light; 0 for no limit.
  double get_range() const { return range_; }
  void set_range(double range) { range_ = range; }
  /// Of a spot light, the half-angles of its cone in radians: full light within the inner,
  /// none beyond the outer.
  double get_inner_cone() const { return inner_cone_; }
  double get_outer_cone() const { return outer_cone_; }
  void set_cone(double inner, double outer) {
    inner_cone_ = inner;
    outer_cone_ = outer;
  }
  /// Of a point or spot light, the light at distance d is divided by
  /// constant + linear d + quadratic d^2.
  const double* get_attenuation() const { return attenuation_; }
  void set_attenuation(double constant, double linear, double quadratic) {
    attenuation_[0] = constant;
    attenuation_[1] = linear;
    attenuation_[2] = quadratic;
  }

private:
  kind_type kind_ = kind_type::directional;
  double color_[3] = {1.0, 1.0, 1.0};
  double intensity_ = 1.0;
  Ox3dPoint position_;
  Ox3dPoint direction_ = Ox3dPoint(0.0, 0.0, -1.0);
  placement_type placement_ = placement_type::eye;
  Ox3dTransform frame_;
  double range_ = 0.0;
  double inner_cone_ = 0.0;
  double outer_cone_ = 0.7853981633974483;
  double attenuation_[3] = {1.0, 0.0, 0.0};
};

/// Surroundings of a viewport (fog, backdrop); held by pointer only.
class OXPLATFORM_EXPORT OxSdEnvironment {
public:
  OxSdEnvironment() = default;
  virtual ~OxSdEnvironment();
};
