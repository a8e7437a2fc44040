// The mapping of assimp's animations, cameras, bones and attachment meshes.
#include "oxsgimportanimation.h"

#include "oxsgimportparts.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace oxsg_import {

namespace {

/// Ticks per second where the file gives none: the rate assimp's own tools assume.
constexpr double kDefaultTicksPerSecond = 25.0;

// DEFAULT, and any value the switch does not name, ends as rest, which in assimp's terms is the
// node's own transformation where there are no keys. For a glTF file this choice does not last:
// apply_gltf_details sets both sides of each channel to hold.
OxSgOutsideKeys outside_of(aiAnimBehaviour behaviour) {
  switch (behaviour) {
  case aiAnimBehaviour_CONSTANT:
    return OxSgOutsideKeys::hold;
  case aiAnimBehaviour_LINEAR:
    return OxSgOutsideKeys::extrapolate;
  case aiAnimBehaviour_REPEAT:
    return OxSgOutsideKeys::repeat;
  default:
    return OxSgOutsideKeys::rest;
  }
}

bool finite(double v) {
  return std::isfinite(v);
}

/// Keys in ascending time order: readers hand them over in the file's order, which a damaged
/// file may break; a stable sort keeps equal times in that order.
template <typename Key>
std::vector<const Key*> in_time_order(const Key* keys, unsigned int count) {
  // The result points into the scene's own key array, so sorting moves pointers and not keys, and
  // the list may be used only while the scene lives. A null array gives an empty list whatever the
  // count says.
  std::vector<const Key*> out;
  if (keys == nullptr) {
    return out;
  }
  out.reserve(count);
  for (unsigned int i = 0; i < count; ++i) {
    out.push_back(keys + i);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Key* a, const Key* b) { return a->mTime < b->mTime; });
  return out;
}

// Appends the keys to the track with ticks turned into seconds: tick 50 at 25 ticks per second
// becomes 2.0. No keys is a success with an empty track. On false the track still holds the keys
// before the bad one, so the caller has to drop it.
bool vector_track(const aiVectorKey* keys, unsigned int count, double tps, OxSgKeyTrack& out) {
  // Set before the loop, so that a track without keys has its width too: apply_gltf_details passes
  // it to read_track as the number of components to expect.
  out.width = 3;
  for (const aiVectorKey* key : in_time_order(keys, count)) {
    const double t = key->mTime / tps;
    const double v[3] = {key->mValue.x, key->mValue.y, key->mValue.z};
    if (!finite(t) || !finite(v[0]) || !finite(v[1]) || !finite(v[2])) {
      return false;
    }
    out.times.push_back(t);
    out.values.insert(out.values.end(), v, v + 3);
  }
  return true;
}

bool rotation_track(const aiQuatKey* keys, unsigned int count, double tps, OxSgKeyTrack& out) {
  out.width = 4;
  for (const aiQuatKey* key : in_time_order(keys, count)) {
    const double t = key->mTime / tps;
    const aiQuaternion& q = key->mValue;
    // Stored x, y, z, w although aiQuaternion keeps w first. glTF has the same order, so
    // read_track can put a file's rotations into this track unchanged.
    const double v[4] = {q.x, q.y, q.z, q.w};
    if (!finite(t) || !finite(v[0]) || !finite(v[1]) || !finite(v[2]) || !finite(v[3])) {
      return false;
    }
    out.times.push_back(t);
    out.values.insert(out.values.end(), v, v + 4);
  }
  return true;
}

// Splits the file matrix into the three parts that the channel's tracks animate, with the rotation
// again as x, y, z, w. Decompose takes its results in the order scaling, rotation, position.
void set_rest(OxSgNodeChannel& channel, const aiNode& file_node) {
  aiVector3D scaling;
  aiQuaternion rotation;
  aiVector3D position;
  file_node.mTransformation.Decompose(scaling, rotation, position);
  channel.rest_translation = {{position.x, position.y, position.z}};
  channel.rest_rotation = {{rotation.x, rotation.y, rotation.z, rotation.w}};
  channel.rest_scale = {{scaling.x, scaling.y, scaling.z}};
}

// The tracks are in ascending time order, so the last time is the greatest. The 0.0 of an empty
// track leaves the maximum in clips_of as it is.
double last_key(const OxSgKeyTrack& track) {
  return track.empty() ? 0.0 : track.times.back();
}

// aiMatrix4x4 is row by row with the translation in a4, b4 and c4, which become the last column
// here. The fourth row is not carried over.
Ox3dTransform transform_of(const aiMatrix4x4& m) {
  const double rows[3][4] = {
      {m.a1, m.a2, m.a3, m.a4}, {m.b1, m.b2, m.b3, m.b4}, {m.c1, m.c2, m.c3, m.c4}};
  return Ox3dTransform(rows);
}

bool finite_matrix(const aiMatrix4x4& m) {
  // m[0] points at the first row, and the sixteen entries lie one after another from there.
  const ai_real* const e = m[0];
  return std::all_of(e, e + 16, [](ai_real v) { return std::isfinite(v); });
}

} // namespace

// Takes the names straight from the channels, including those that clips_of later leaves out. The
// builder needs the set before it makes any node, as it decides there whether an identity matrix
// still gets a transformation core.
std::unordered_set<std::string> moved_node_names(const aiScene& scene) {
  std::unordered_set<std::string> names;
  for (unsigned int a = 0; scene.mAnimations != nullptr && a < scene.mNumAnimations; ++a) {
    const aiAnimation* anim = scene.mAnimations[a];
    for (unsigned int c = 0;
         anim != nullptr && anim->mChannels != nullptr && c < anim->mNumChannels; ++c) {
      if (anim->mChannels[c] != nullptr) {
        names.insert(anim->mChannels[c]->mNodeName.C_Str());
      }
    }
  }
  return names;
}

// Binds channels by name, so the nodes must exist already. Clips come out in the scene's order,
// and apply_gltf_details relies on that when it pairs them with the file's animations by index.
std::vector<OxSgAnimationClip> clips_of(const aiScene& scene, const NodesByName& nodes,
                                        std::vector<std::string>& warnings) {
  std::vector<OxSgAnimationClip> clips;
  for (unsigned int a = 0; scene.mAnimations != nullptr && a < scene.mNumAnimations; ++a) {
    const aiAnimation* anim = scene.mAnimations[a];
    if (anim == nullptr) {
      continue;
    }
    OxSgAnimationClip clip;
    clip.name = anim->mName.C_Str();
    // A rate that is zero, negative or not finite would spoil every time divided by it, so the
    // default stands in: 100 ticks without a rate last 4 seconds.
    const double tps = anim->mTicksPerSecond > 0 && std::isfinite(anim->mTicksPerSecond)
                           ? anim->mTicksPerSecond
                           : kDefaultTicksPerSecond;
    const std::string who = "animation " + std::to_string(a) +
                            (clip.name.empty() ? std::string() : " " + in_quotes(clip.name));
    // The stated duration is only a lower bound, raised below by later keys. With 50 ticks stated
    // at 25 per second and a last key at tick 75, the clip lasts 3 seconds and not 2.
    double end =
        std::isfinite(anim->mDuration) && anim->mDuration > 0 ? anim->mDuration / tps : 0.0;
    for (unsigned int c = 0; anim->mChannels != nullptr && c < anim->mNumChannels; ++c) {
      const aiNodeAnim* in = anim->mChannels[c];
      if (in == nullptr) {
        continue;
      }
      OxSgNodeChannel channel;
      channel.node_name = in->mNodeName.C_Str();
      channel.before = outside_of(in->mPreState);
      channel.after = outside_of(in->mPostState);
      // One bad key in any of the three tracks drops the whole channel. It is still a local here,
      // so its half-filled tracks go with it.
      if (!vector_track(in->mPositionKeys, in->mNumPositionKeys, tps, channel.translation) ||
          !rotation_track(in->mRotationKeys, in->mNumRotationKeys, tps, channel.rotation) ||
          !vector_track(in->mScalingKeys, in->mNumScalingKeys, tps, channel.scale)) {
        warnings.push_back(who + ": the channel of node " + in_quotes(channel.node_name) +
                           " has a key that is not finite; left out");
        continue;
      }
      // A channel without a node stays in the clip, with a warning and without rest values. Where
      // several nodes share the name, the map holds the first.
      const auto found = nodes.find(channel.node_name);
      if (found != nodes.end()) {
        channel.node = found->second.node;
        set_rest(channel, *found->second.file_node);
      } else {
        warnings.push_back(who + ": no node " + in_quotes(channel.node_name) +
                           " for its channel; the channel moves nothing");
      }
      end = std::max({end, last_key(channel.translation), last_key(channel.rotation),
                      last_key(channel.scale)});
      clip.channels.push_back(std::move(channel));
    }
    for (unsigned int c = 0; anim->mMorphMeshChannels != nullptr && c < anim->mNumMorphMeshChannels;
         ++c) {
      const aiMeshMorphAnim* in = anim->mMorphMeshChannels[c];
      if (in == nullptr || in->mKeys == nullptr) {
        continue;
      }
      OxSgMorphChannel morph;
      morph.node_name = in->mName.C_Str();
      // Each key names the targets it weighs; the weights come out dense, one per target.
      for (unsigned int k = 0; k < in->mNumKeys; ++k) {
        const aiMeshMorphKey& key = in->mKeys[k];
        // Targets 0 and 3 with weights 0.5 and 1 give 0.5, 0, 0, 1. The list is only as long as
        // the key's highest target needs, so keys of one channel can differ in length, and a
        // target named twice takes its last weight.
        std::vector<double> weights;
        for (unsigned int i = 0;
             key.mValues != nullptr && key.mWeights != nullptr && i < key.mNumValuesAndWeights;
             ++i) {
          const unsigned int target = key.mValues[i];
          if (target >= weights.size()) {
            weights.resize(target + 1, 0.0);
          }
          weights[target] = std::isfinite(key.mWeights[i]) ? key.mWeights[i] : 0.0;
        }
        morph.times.push_back(key.mTime / tps);
        morph.weights.push_back(std::move(weights));
      }
      if (!morph.times.empty() && std::isfinite(morph.times.back())) {
        end = std::max(end, morph.times.back());
      }
      clip.morph_channels.push_back(std::move(morph));
    }
    clip.duration = end;
    clips.push_back(std::move(clip));
  }
  return clips;
}

// assimp ties a camera to its node by an equal name; without such a node the camera's node is
// null. Values that fail a test below leave the camera's own defaults in place.
std::vector<OxSgCamera> cameras_of(const aiScene& scene, const NodesByName& nodes) {
  std::vector<OxSgCamera> cameras;
  for (unsigned int i = 0; scene.mCameras != nullptr && i < scene.mNumCameras; ++i) {
    const aiCamera* in = scene.mCameras[i];
    if (in == nullptr) {
      continue;
    }
    OxSgCamera camera;
    camera.name = in->mName.C_Str();
    const auto found = nodes.find(camera.name);
    camera.node = found != nodes.end() ? found->second.node : nullptr;
    // One component that is not finite replaces the whole vector, so a direction is never mixed
    // from file and fallback values.
    auto point = [](const aiVector3D& v, const Ox3dPoint& fallback) {
      return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)
                 ? Ox3dPoint(v.x, v.y, v.z)
                 : fallback;
    };
    camera.position = point(in->mPosition, Ox3dPoint());
    // assimp's look-at is a direction (relative to the position), not a point.
    camera.direction = point(in->mLookAt, Ox3dPoint(0, 0, -1));
    camera.up = point(in->mUp, Ox3dPoint(0, 1, 0));
    if (std::isfinite(in->mHorizontalFOV) && in->mHorizontalFOV > 0) {
      // The whole angle: assimp's header speaks of half of it, but its Collada, FBX, 3DS and
      // glTF readers all store the whole.
      camera.horizontal_fov = in->mHorizontalFOV;
    }
    // The near plane has to be settled first, as the far plane is accepted only beyond it. With
    // near 1 and far 0.5 the far plane keeps its default.
    if (std::isfinite(in->mClipPlaneNear) && in->mClipPlaneNear > 0) {
      camera.near_plane = in->mClipPlaneNear;
    }
    if (std::isfinite(in->mClipPlaneFar) && in->mClipPlaneFar > camera.near_plane) {
      camera.far_plane = in->mClipPlaneFar;
    }
    if (std::isfinite(in->mAspect) && in->mAspect > 0) {
      camera.aspect = in->mAspect;
    }
    cameras.push_back(std::move(camera));
  }
  return cameras;
}

// Works in two passes: the bones' weights are sorted by vertex, then each vertex's list is cut to
// the fixed width and scaled to a sum of one.
std::shared_ptr<const OxSgSkin> skin_of(const aiMesh& mesh, unsigned int index,
                                        std::size_t vertex_count, const NodesByName& nodes,
                                        std::vector<std::string>& warnings) {
  if (mesh.mNumBones == 0 || mesh.mBones == nullptr) {
    return nullptr;
  }
  const std::string who = describe_mesh(mesh, index);
  // Bones name vertices by their index in the file's mesh, so a mesh object with another vertex
  // count would get weights on the wrong vertices. The limit on bones keeps each joint index
  // within 16 bits.
  if (vertex_count != mesh.mNumVertices || mesh.mNumBones > 65535) {
    warnings.push_back(who + ": its bones do not fit its vertices; drawn unposed");
    return nullptr;
  }
  auto skin = std::make_shared<OxSgSkin>();
  // Every weight of every vertex, gathered first, so that those beyond four can be folded.
  std::vector<std::vector<std::pair<float, std::uint16_t>>> per_vertex(vertex_count);
  for (unsigned int b = 0; b < mesh.mNumBones; ++b) {
    const aiBone* bone = mesh.mBones[b];
    if (bone == nullptr) {
      continue;
    }
    // Counted from the joints made so far and not from b, since null bones are skipped: if bone 1
    // of three is null, bone 2 becomes joint 1.
    const std::uint16_t joint = static_cast<std::uint16_t>(skin->joints.size());
    skin->joint_names.emplace_back(bone->mName.C_Str());
    const auto found = nodes.find(skin->joint_names.back());
    // A bone without a node still takes its place, as null, so that names, joints and inverse bind
    // matrices stay parallel and the vertices' joint indices hold.
    skin->joints.push_back(found != nodes.end() ? found->second.node : nullptr);
    if (found == nodes.end()) {
      warnings.push_back(who + ": no node for bone " + in_quotes(bone->mName));
    }
    skin->inverse_bind.push_back(
        finite_matrix(bone->mOffsetMatrix) ? transform_of(bone->mOffsetMatrix) : Ox3dTransform());
    for (unsigned int w = 0; bone->mWeights != nullptr && w < bone->mNumWeights; ++w) {
      const aiVertexWeight& weight = bone->mWeights[w];
      // Only positive, finite weights get through, so a vertex with any entry has a sum above zero
      // to divide by.
      if (weight.mVertexId < vertex_count && std::isfinite(weight.mWeight) && weight.mWeight > 0) {
        per_vertex[weight.mVertexId].emplace_back(weight.mWeight, joint);
      }
    }
  }
  constexpr unsigned int kWidth = OxSgSkin::kWeightsPerVertex;
  // Flat arrays with kWidth slots per vertex: at four, vertex 2 owns slots 8 to 11. Unused slots,
  // and all those of a vertex without weights, stay at joint 0 with weight 0.
  skin->vertex_joints.assign(vertex_count * kWidth, 0);
  skin->vertex_weights.assign(vertex_count * kWidth, 0.0f);
  for (std::size_t v = 0; v < vertex_count; ++v) {
    auto& weights = per_vertex[v];
    if (weights.size() > kWidth) {
      ++skin->folded_vertices;
      // Only the largest kWidth need to be in order, as the rest is cut off next. Shorter lists
      // keep the order of the bones.
      std::partial_sort(weights.begin(), weights.begin() + kWidth, weights.end(),
                        [](const auto& a, const auto& b) { return a.first > b.first; });
      weights.resize(kWidth);
    }
    float sum = 0.0f;
    for (const auto& w : weights) {
      sum += w.first;
    }
    // Scaling applies to every vertex, not just the folded ones: 0.5 and 0.3 become 0.625 and
    // 0.375, and a folded vertex has the weight it lost spread over the four kept.
    for (std::size_t i = 0; i < weights.size(); ++i) {
      skin->vertex_joints[v * kWidth + i] = weights[i].second;
      skin->vertex_weights[v * kWidth + i] = sum > 0 ? weights[i].first / sum : 0.0f;
    }
  }
  if (skin->folded_vertices > 0) {
    warnings.push_back(who + ": " + std::to_string(skin->folded_vertices) +
                       " vertices have more than four bone weights; their four largest kept");
  }
  return skin;
}

std::vector<OxSgMorphTarget> morph_targets_of(const aiMesh& mesh, std::size_t vertex_count) {
  std::vector<OxSgMorphTarget> targets;
  for (unsigned int i = 0; mesh.mAnimMeshes != nullptr && i < mesh.mNumAnimMeshes; ++i) {
    const aiAnimMesh* in = mesh.mAnimMeshes[i];
    // A target must match the kept vertices one to one, so one of another size, or without
    // positions, is passed over without a warning.
    if (in == nullptr || in->mVertices == nullptr || in->mNumVertices != vertex_count) {
      continue;
    }
    OxSgMorphTarget target;
    target.name = in->mName.C_Str();
    target.default_weight = std::isfinite(in->mWeight) ? in->mWeight : 0.0;
    target.positions.reserve(vertex_count * 3);
    // Positions are copied as assimp holds them, with no difference from the base mesh taken.
    for (std::size_t v = 0; v < vertex_count; ++v) {
      const aiVector3D& p = in->mVertices[v];
      target.positions.insert(target.positions.end(), {float(p.x), float(p.y), float(p.z)});
    }
    // Normals are either absent or complete, three floats for each vertex.
    if (in->mNormals != nullptr) {
      target.normals.reserve(vertex_count * 3);
      for (std::size_t v = 0; v < vertex_count; ++v) {
        const aiVector3D& n = in->mNormals[v];
        target.normals.insert(target.normals.end(), {float(n.x), float(n.y), float(n.z)});
      }
    }
    targets.push_back(std::move(target));
  }
  return targets;
}

} // namespace oxsg_import
