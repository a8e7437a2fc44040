// The lights of a file.
#include "oxsgimportlights.h"

#include "oxsgskin_i.h"

#include <cmath>

namespace oxsg_import {

namespace {

bool finite(const aiVector3D& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The fallback also replaces infinities, so one bad number in the file cannot spread through the
// divisions and comparisons of lights_of.
double finite_or(float value, double fallback) {
  return std::isfinite(value) ? double(value) : fallback;
}

} // namespace

// Walks the file's lights in order and appends one object for each kind it can map. Null and
// unmapped entries are skipped without a gap, so a light's place in the result can differ from its
// index in mLights.
std::vector<std::unique_ptr<OxSdLightSource>> lights_of(const aiScene& scene,
                                                        const NodesByName& nodes) {
  std::vector<std::unique_ptr<OxSdLightSource>> lights;
  for (unsigned int i = 0; scene.mLights != nullptr && i < scene.mNumLights; ++i) {
    const aiLight* in = scene.mLights[i];
    if (in == nullptr) {
      continue;
    }
    OxSdLightSource::kind_type kind = OxSdLightSource::kind_type::point;
    switch (in->mType) {
    case aiLightSource_DIRECTIONAL:
      kind = OxSdLightSource::kind_type::directional;
      break;
    case aiLightSource_POINT:
      break;
    case aiLightSource_SPOT:
      kind = OxSdLightSource::kind_type::spot;
      break;
    default:
      // Continues the loop over the lights, not just the switch, so no object is made for this
      // entry.
      continue;
    }
    auto light = std::make_unique<OxSdLightSource>();
    light->set_kind(kind);
    // assimp gives the color times the intensity; the brightest component becomes the
    // intensity, so that the color stays within 0 and 1.
    const aiColor3D& c = in->mColorDiffuse;
    const double rgb[3] = {finite_or(c.r, 0.0), finite_or(c.g, 0.0), finite_or(c.b, 0.0)};
    // The 0.0 in the list keeps the intensity from going negative. A color of (4, 2, 1) gives
    // intensity 4 and color (1, 0.5, 0.25).
    const double brightest = std::max({rgb[0], rgb[1], rgb[2], 0.0});
    // A black light skips the division by zero: its color stays as constructed and its intensity
    // is 0.
    if (brightest > 0.0) {
      light->set_color(rgb[0] / brightest, rgb[1] / brightest, rgb[2] / brightest);
    }
    light->set_intensity(brightest);
    if (finite(in->mPosition)) {
      light->set_position(Ox3dPoint(in->mPosition.x, in->mPosition.y, in->mPosition.z));
    }
    // A vector of length zero points nowhere, so the light then keeps the direction it was
    // constructed with.
    if (finite(in->mDirection) && in->mDirection.Length() > 0.0f) {
      light->set_direction(Ox3dPoint(in->mDirection.x, in->mDirection.y, in->mDirection.z));
    }
    light->set_attenuation(std::max(0.0, finite_or(in->mAttenuationConstant, 1.0)),
                           std::max(0.0, finite_or(in->mAttenuationLinear, 0.0)),
                           std::max(0.0, finite_or(in->mAttenuationQuadratic, 0.0)));
    const double* k = light->get_attenuation();
    // No term is negative after the clamping above, so the sum is 0 only when all three are. Terms
    // (0, 0, 0) become the constant 1, while (0, 0, 0.5) stays.
    if (k[0] + k[1] + k[2] <= 0.0) {
      light->set_attenuation(1.0, 0.0, 0.0);
    }
    // assimp's cone angles are whole angles in some readers and half angles in others; its
    // header says half, which glTF's and Collada's readers give.
    const double outer = finite_or(in->mAngleOuterCone, 0.7853981633974483);
    const double inner = finite_or(in->mAngleInnerCone, 0.0);
    // Keeps the inner cone within the outer: inner 0.6 with outer 0.4 gives 0.4 for both.
    light->set_cone(std::min(inner, outer), outer);
    const auto found = nodes.find(in->mName.C_Str());
    const OxSgNode* node = found != nodes.end() ? found->second.node : nullptr;
    light->set_frame(OxSdLightSource::placement_type::world,
                     node != nullptr ? oxsg_world_transformation(node) : Ox3dTransform());
    lights.push_back(std::move(light));
  }
  return lights;
}

} // namespace oxsg_import
