// Playback of a clip: sampling its channels and writing the nodes whose pose changed.
#include "oxsganimationplayer_i.h"

#include "oxsgmeshobject_i.h"

#include "oxsgcore_i.h"
#include "oxsgnode_i.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>

OxSgAnimationPlayer::OxSgAnimationPlayer(const OxSgAnimationClip& clip, Mode mode)
    : clip_(&clip)
    , mode_(mode) {}

double OxSgAnimationPlayer::clip_time(double seconds) const {
  const double d = clip_->duration;
  if (!std::isfinite(seconds)) {
    return 0.0;
  }
  if (!(d > 0.0)) {
    return 0.0;
  }
  switch (mode_) {
  case Mode::clamp:
    return seconds < 0.0 ? 0.0 : seconds > d ? d : seconds;
  case Mode::ping_pong: {
    const double cycle = std::fmod(std::fabs(seconds), 2.0 * d);
    return cycle <= d ? cycle : 2.0 * d - cycle;
  }
  case Mode::loop:
  default: {
    const double t = std::fmod(seconds, d);
    return t < 0.0 ? t + d : t;
  }
  }
}

std::size_t OxSgAnimationPlayer::set_time(double seconds) {
  time_ = seconds;
  return pose(clip_time(seconds), false);
}

std::size_t OxSgAnimationPlayer::rest() {
  return pose(0.0, true);
}

std::size_t OxSgAnimationPlayer::pose(double t, bool at_rest) {
  std::size_t changed = 0;
  for (const OxSgNodeChannel& channel : clip_->channels) {
    OxSgNode* const node = channel.node;
    if (node == nullptr) {
      continue;
    }
    const Ox3dTransform pose = at_rest ? channel.rest() : channel.sample(t);
    // Read through the constant node first: reaching the core of a non-constant node renews it.
    const OxSgCore* const held = static_cast<const OxSgNode*>(node)->get_core();
    const auto* const current = held != nullptr && typeid(*held) == typeid(OxSgTransformationCore)
                                    ? static_cast<const OxSgTransformationCore*>(held)
                                    : dynamic_cast<const OxSgTransformationCore*>(held);
    if (current != nullptr) {
      if (current->get_transformation() == pose) {
        continue;
      }
      static_cast<OxSgTransformationCore*>(node->get_core())->set_transformation(pose);
    } else {
      auto core = std::make_unique<OxSgTransformationCore>();
      core->set_transformation(pose);
      OxSgCore* raw = core.release();
      node->set_core(raw);
    }
    ++changed;
  }
  // Skinned meshes: the box of the posed vertices, so that the box walk and a viewer's culling
  // see where the mesh is drawn. Written, and the drawing node renewed, only where it changed.
  std::vector<float> posed;
  for (const OxSgSkinnedDraw& draw : clip_->skinned) {
    if (draw.node == nullptr || draw.mesh == nullptr) {
      continue;
    }
    const Ox3dBBox box = oxsg_posed_box(*draw.mesh, draw.node, posed);
    if (box != draw.mesh->bbox_) {
      draw.mesh->bbox_ = box;
      draw.node->get_core();
    }
  }
  return changed;
}
