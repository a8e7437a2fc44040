// The default rig of lights.
#include "oxsgviewlights.h"

#include "oxsgviewmath.h"

#include "oxsd.h"

#include <algorithm>
#include <cmath>

namespace {

// Stores the unit vector with w 0, the mark of a directional light. The length is divided by
// unchecked, so x, y and z must not all be zero.
void set_direction(OxSgViewLight& light, double x, double y, double z) {
  const double length = std::sqrt(x * x + y * y + z * z);
  light.position[0] = float(x / length);
  light.position[1] = float(y / length);
  light.position[2] = float(z / length);
  light.position[3] = 0.0f;
}

} // namespace

OxSgViewLighting oxsg_view_default_rig() {
  OxSgViewLighting rig;
  const float ambient = 0.1f;
  const float key = 0.75f;
  rig.count = 2;
  OxSgViewLight& key_light = rig.lights[0];
  set_direction(key_light, 0.45, 0.6, 0.66);
  OxSgViewLight& fill = rig.lights[1];
  set_direction(fill, -0.55, -0.25, 0.8);
  // The fill's intensity tops the light of a surface facing the eye (normal +z) up to 1.
  const float fill_intensity = (1.0f - ambient - key * key_light.position[2]) / fill.position[2];
  // With the constants above, the key's z is about 0.661 and the fill's about 0.798, so the fill
  // gets about 0.507: 0.1 + 0.75 * 0.661 + 0.507 * 0.798 = 1. A changed direction, key or ambient
  // value moves the fill with it.
  for (int c = 0; c < 3; ++c) {
    key_light.color[c] = key;
    fill.color[c] = fill_intensity;
    rig.ambient[c] = ambient;
  }
  return rig;
}

OxSgViewLighting oxsg_view_lighting(const OxSgGraph::light_list_type& lights,
                                    const Ox3dTransform& view) {
  OxSgViewLighting lighting;
  // The limit counts lights taken, not list entries, so a null entry uses up no slot.
  for (std::size_t i = 0; i < lights.size() && lighting.count < kOxSgViewMaxLights; ++i) {
    const OxSdLightSource* source = lights[i];
    if (source == nullptr) {
      continue;
    }
    // The light's frame to the eye's.
    const Ox3dTransform to_eye = source->get_placement() == OxSdLightSource::placement_type::eye
                                     ? source->get_frame()
                                     : view * source->get_frame();
    // The slot starts with the defaults of OxSgViewLight; what a kind of light does not set below
    // keeps them, such as the cone of -2 and -2 for a point light.
    OxSgViewLight& light = lighting.lights[lighting.count++];
    const double* color = source->get_color();
    for (int c = 0; c < 3; ++c) {
      light.color[c] = float(std::max(0.0, color[c] * source->get_intensity()));
    }
    const Ox3dPoint axis = oxsg_turn_direction(to_eye, source->get_direction());
    if (source->get_kind() == OxSdLightSource::kind_type::directional) {
      // Towards the light: against the direction it shines in.
      light.position[0] = float(-axis.get_x());
      light.position[1] = float(-axis.get_y());
      light.position[2] = float(-axis.get_z());
      light.position[3] = 0.0f;
      continue;
    }
    const Ox3dPoint at = to_eye.transform_point(source->get_position());
    light.position[0] = float(at.get_x());
    light.position[1] = float(at.get_y());
    light.position[2] = float(at.get_z());
    light.position[3] = 1.0f;
    const double* k = source->get_attenuation();
    for (int c = 0; c < 3; ++c) {
      light.attenuation[c] = float(std::max(0.0, k[c]));
    }
    // A negative range becomes 0, which means no limit, not a light that reaches nowhere.
    light.range = float(std::max(0.0, source->get_range()));
    if (source->get_kind() == OxSdLightSource::kind_type::spot) {
      light.axis[0] = float(axis.get_x());
      light.axis[1] = float(axis.get_y());
      light.axis[2] = float(axis.get_z());
      // Both angles are kept between 0 and just under pi, where the cosine only falls, and the
      // inner one at most the outer, so cone[0] cannot come out below cone[1].
      const double outer = std::min(std::max(source->get_outer_cone(), 0.0), 3.14159);
      const double inner = std::min(std::max(source->get_inner_cone(), 0.0), outer);
      light.cone[0] = float(std::cos(inner));
      light.cone[1] = float(std::cos(outer));
      // Equal angles give equal cosines: 0.5 and 0.5 give 0.8776 twice, and the inner is raised to
      // 0.8777 to keep the two apart.
      if (light.cone[0] <= light.cone[1]) {
        light.cone[0] = light.cone[1] + 1e-4f; // a hard edge
      }
    }
  }
  // An empty list, or one of nulls, leaves count and ambient at 0.
  if (lighting.count > 0) {
    std::fill_n(lighting.ambient, 3, 0.05f);
  }
  return lighting;
}
