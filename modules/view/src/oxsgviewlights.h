// The lights a frame is drawn with, in the eye's frame, as the shaders take them.
#pragma once

#include "oxsggraph_i.h"

#include "ox3d.h"

/// The most lights one frame is drawn with; lights beyond it are left out, in their list's order.
constexpr int kOxSgViewMaxLights = 8;

/// One light in the eye's frame.
struct OxSgViewLight {
  /// w 0: a directional light, xyz the direction towards it; w 1: a point or spot light there.
  float position[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  float color[3] = {1.0f, 1.0f, 1.0f}; ///< the color times the intensity
  float axis[3] = {0.0f, 0.0f, -1.0f}; ///< of a spot: the direction it shines in
  /// Of a spot, the cosines of the cone's inner and outer half-angles (full light inside the
  /// inner, none outside the outer); -2 and -2 for a light without a cone.
  float cone[2] = {-2.0f, -2.0f};
  /// Of a point or spot light: constant, linear and quadratic attenuation with the distance.
  float attenuation[3] = {1.0f, 0.0f, 0.0f};
  float range = 0.0f; ///< beyond it a point or spot light gives nothing; 0: no limit
};

/// The lights of a frame: up to kOxSgViewMaxLights, and the ambient light every surface gets.
struct OxSgViewLighting {
  OxSgViewLight lights[kOxSgViewMaxLights];
  int count = 0;
  float ambient[3] = {0.0f, 0.0f, 0.0f};
};

/// The default rig, for a viewport without lights of its own: a key light from above and to the
/// right of the eye, a dimmer fill from below and to the left, and a little ambient light, all
/// directional and fixed to the eye, so that the faces of a model show its shape whatever its
/// material. A surface that faces the eye gets exactly 1 of light in all: it shows its diffuse
/// color, as under a single light at the eye.
OxSgViewLighting oxsg_view_default_rig();

/// The lights of a viewport's list in the eye's frame, `view` taking the world to it: the first
/// kOxSgViewMaxLights entries that are lights (null entries are skipped), with a little ambient
/// light; count 0 when the list has none.
OxSgViewLighting oxsg_view_lighting(const OxSgGraph::light_list_type& lights,
                                    const Ox3dTransform& view);
