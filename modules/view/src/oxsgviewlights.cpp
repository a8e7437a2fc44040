// The default rig of lights.
#include "oxsgviewlights.h"

#include <cmath>

namespace {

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
  for (int c = 0; c < 3; ++c) {
    key_light.color[c] = key;
    fill.color[c] = fill_intensity;
    rig.ambient[c] = ambient;
  }
  return rig;
}
