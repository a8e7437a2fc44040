// The glTF writer's animations, skins and cameras.
#include "oxsgwritegltfmotion.h"

#include "oxsgwritecontent.h"
#include "oxsgwritegltfmeshes.h"
#include "oxsgwritegltfnodes.h"
#include "oxsgwritematrix.h"

#include "oxsganimation_i.h"
#include "oxsgimportscene_i.h"
#include "oxsgmeshobject_i.h"

#include <assimp/matrix4x4.inl>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

/// A 3x4 affine transformation as glTF's column-major 4x4 matrix.
void column_major(const Ox3dTransform& t, float* out) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 3; ++r) {
      // Row r of column c lands at c * 4 + r, so the translation, column 3, fills out[12] to
      // out[14], and the missing bottom row is filled in as 0, 0, 0, 1.
      out[c * 4 + r] = float(t.get(r, c));
    }
    out[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
  }
}

// Compares each coordinate on its own with an absolute tolerance, which suits the callers' values
// of 0 and 1.
bool near(const Ox3dPoint& p, double x, double y, double z) {
  return std::fabs(p.get_x() - x) < 1e-9 && std::fabs(p.get_y() - y) < 1e-9 &&
         std::fabs(p.get_z() - z) < 1e-9;
}

/// A node's translation, rotation and scale in place of its matrix (glTF animates only those):
/// the matrix taken apart in double precision. Answers false where the matrix shears, which the
/// three cannot hold (the node then keeps its nearest rotation).
bool to_trs(const aiMatrix4x4* matrix, OxSgGltfNodes::Trs& out) {
  const aiMatrix4x4& a = *matrix;
  // Assimp's letters are rows and its digits columns, so the translation a4, b4, c4 becomes m[12]
  // to m[14].
  const double m[16] = {a.a1, a.b1, a.c1, a.d1, a.a2, a.b2, a.c2, a.d2,
                        a.a3, a.b3, a.c3, a.d3, a.a4, a.b4, a.c4, a.d4}; // column-major
  double col[3][3];
  double scale[3];
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      col[c][r] = m[std::size_t(c) * 4 + std::size_t(r)];
    }
    // The length of a column is the scale along that axis.
    scale[c] = std::sqrt(col[c][0] * col[c][0] + col[c][1] * col[c][1] + col[c][2] * col[c][2]);
  }
  const double det = col[0][0] * (col[1][1] * col[2][2] - col[1][2] * col[2][1]) -
                     col[1][0] * (col[0][1] * col[2][2] - col[0][2] * col[2][1]) +
                     col[2][0] * (col[0][1] * col[1][2] - col[0][2] * col[1][1]);
  // A negative determinant means that the matrix mirrors, which no rotation can do, so the
  // mirroring goes into the x scale. For a diagonal of 2, 3, -4 the scale becomes -2, 3, 4 and the
  // rotation a half turn about y; multiplied together they give the diagonal back.
  if (det < 0) {
    scale[0] = -scale[0];
  }
  double r[3][3]; // rotation, r[row][column]
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) {
      // A column of length zero has no direction, so the matching axis of the identity stands in
      // and nothing is divided by zero.
      r[k][c] = scale[c] != 0 ? col[c][k] / scale[c] : (k == c ? 1.0 : 0.0);
    }
  }
  double q[4]; // x, y, z, w
  oxsg_rotation_quaternion(r, q);
  // Square columns of one length each are what the three hold; anything else is shear.
  bool square = true;
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      const double dot = col[a][0] * col[b][0] + col[a][1] * col[b][1] + col[a][2] * col[b][2];
      // The tolerance grows with the column lengths, so large and small scales are judged alike.
      // Columns (1, 0, 0) and (1, 1, 0) have a dot product of 1 and count as shear.
      square = square && std::fabs(dot) <= 1e-9 * std::fabs(scale[a] * scale[b]) + 1e-300;
    }
  }
  out = OxSgGltfNodes::Trs{
      {m[12], m[13], m[14]}, {q[0], q[1], q[2], q[3]}, {scale[0], scale[1], scale[2]}};
  return square;
}

// The numbers follow the order of the tracks array in add_animations; the two must change
// together.
const char* path_name(int k) {
  return k == 0 ? "translation" : k == 1 ? "rotation" : "scale";
}

} // namespace

// Holds references only, so all that is passed in must outlive this object. It is used in two
// steps: add_skin_attributes while the primitives are built, then finish once the nodes have their
// glTF indices. The pairs given to finish should name only meshes for which add_skin_attributes
// answered true, since finish relies on its checks.
OxSgGltfMotion::OxSgGltfMotion(tinygltf::Model& model, OxSgGltfNodes& nodes,
                               const OxSgImportScene& source,
                               const std::unordered_set<const OxSgNode*>& written,
                               std::vector<std::string>& not_kept)
    : model_(model)
    , nodes_(nodes)
    , source_(source)
    , written_(written)
    , not_kept_(not_kept) {}

int OxSgGltfMotion::add_accessor(const void* data, std::size_t bytes, int component, int type,
                                 std::size_t count, int target) {
  // oxsg_gltf_add_view writes to buffer 0 without checking for it, so the buffer is made here if
  // the model has none yet.
  if (model_.buffers.empty()) {
    model_.buffers.emplace_back();
  }
  const int view = oxsg_gltf_add_view(model_, data, bytes, target, 0);
  return oxsg_gltf_add_accessor(model_, view, component, type, count, {}, {});
}

int OxSgGltfMotion::add_floats(const std::vector<float>& values, int type, std::size_t count,
                               bool bounds) {
  const int index = add_accessor(values.data(), values.size() * sizeof(float),
                                 TINYGLTF_COMPONENT_TYPE_FLOAT, type, count, 0);
  // The bounds are a single minimum and maximum over all values, which is right only for scalars.
  // Key times use them, as glTF requires bounds on a sampler's input.
  if (bounds && !values.empty()) {
    tinygltf::Accessor& accessor = model_.accessors[std::size_t(index)];
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    accessor.minValues = {double(*lo)};
    accessor.maxValues = {double(*hi)};
  }
  return index;
}

bool OxSgGltfMotion::add_skin_attributes(tinygltf::Primitive& primitive,
                                         const OxSgMeshObject& mesh) {
  const OxSgSkin* skin = mesh.skin_.get();
  const std::size_t vertices = mesh.vertex_count();
  // Four weights and four joints per vertex are required; with any other layout the mesh is
  // written without a skin.
  if (skin == nullptr || skin->vertex_weights.size() != vertices * 4 ||
      skin->vertex_joints.size() != vertices * 4 || vertices == 0) {
    return false;
  }
  // One joint outside the written nodes drops the whole skin, since vertices may refer to any
  // joint by its position. This check is also what lets finish look joints up with at(), which
  // would throw for a missing one.
  for (const OxSgNode* joint : skin->joints) {
    if (joint == nullptr || written_.count(joint) == 0) {
      not_kept_.push_back("mesh " + quoted(mesh.name_.c_str()) +
                          ": its skin (a joint is not among the written nodes)");
      return false;
    }
  }
  // glTF wants every vertex's weights to sum to 1: one without weights follows the first joint.
  std::vector<float> weights(skin->vertex_weights);
  std::size_t unweighted = 0;
  for (std::size_t v = 0; v < vertices; ++v) {
    float* w = &weights[v * 4];
    if (w[0] + w[1] + w[2] + w[3] <= 0.0f) {
      // The full weight goes to the first of the vertex's four slots, so the vertex follows
      // whichever joint that slot names.
      w[0] = 1.0f;
      ++unweighted;
    }
  }
  if (unweighted > 0) {
    not_kept_.push_back("mesh " + quoted(mesh.name_.c_str()) + ": " + std::to_string(unweighted) +
                        " vertices without bone weights, written to follow its first joint");
  }
  // The values are positions in the skin's joint list, not node indices, so finish must write the
  // joints in the same order.
  primitive.attributes["JOINTS_0"] =
      add_accessor(skin->vertex_joints.data(), vertices * 4 * sizeof(std::uint16_t),
                   TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, vertices,
                   TINYGLTF_TARGET_ARRAY_BUFFER);
  primitive.attributes["WEIGHTS_0"] =
      add_accessor(weights.data(), weights.size() * sizeof(float), TINYGLTF_COMPONENT_TYPE_FLOAT,
                   TINYGLTF_TYPE_VEC4, vertices, TINYGLTF_TARGET_ARRAY_BUFFER);
  return true;
}

// Takes the source nodes' glTF indices and the pairs of glTF node and skinned mesh. Animations
// come first because they may replace node matrices, then cameras, then skins.
void OxSgGltfMotion::finish(const std::unordered_map<const OxSgNode*, int>& nodes,
                            const std::vector<std::pair<int, const OxSgMeshObject*>>& skinned) {
  add_animations(nodes);
  add_cameras(nodes);
  // After the animations, which keep their nodes whole, and the cameras, which may add nodes: a
  // joint is the node whose world matrix is its source's, which for a node that shears is the
  // child holding the rest of the matrix.
  const std::vector<int> world = skinned.empty() ? std::vector<int>() : nodes_.world_nodes();
  for (const auto& [node, mesh] : skinned) {
    // A skin is made once per mesh, and every node that shows the mesh refers to the same one.
    auto found = skins_.find(mesh);
    if (found == skins_.end()) {
      const OxSgSkin& skin = *mesh->skin_;
      tinygltf::Skin out;
      out.name = oxsg_utf8(mesh->name_.c_str());
      std::vector<float> matrices(skin.joints.size() * 16);
      for (std::size_t j = 0; j < skin.joints.size(); ++j) {
        // Joints and inverse bind matrices are parallel lists: joint j has the 16 floats that
        // start at j * 16.
        out.joints.push_back(world[std::size_t(nodes.at(skin.joints[j]))]);
        column_major(skin.inverse_bind[j], &matrices[j * 16]);
      }
      out.inverseBindMatrices = add_floats(matrices, TINYGLTF_TYPE_MAT4, skin.joints.size(), false);
      model_.skins.push_back(std::move(out));
      found = skins_.emplace(mesh, int(model_.skins.size() - 1)).first;
    }
    nodes_.set_skin(node, found->second);
  }
}

// Each clip becomes one glTF animation, with a sampler and a channel for every track that has
// usable keys. Channels of nodes that are not written are passed over.
void OxSgGltfMotion::add_animations(const std::unordered_map<const OxSgNode*, int>& nodes) {
  // Kept across all clips, so a node moved by several of them has its matrix taken apart, and its
  // shear reported, only once.
  std::unordered_set<int> moved; // glTF nodes already given their rest values
  for (const OxSgAnimationClip& clip : source_.get_animations()) {
    tinygltf::Animation out;
    out.name = oxsg_utf8(clip.name);
    bool outside = false;
    for (const OxSgNodeChannel& channel : clip.channels) {
      const auto found = nodes.find(channel.node);
      if (channel.node == nullptr || found == nodes.end()) {
        continue;
      }
      const int index = found->second;
      OxSgGltfNodes::Trs trs;
      // The insertion is tested first, so a node without a matrix is marked as well; it has
      // nothing to take apart.
      if (moved.insert(index).second && nodes_.matrix(index) != nullptr) {
        const bool kept = to_trs(nodes_.matrix(index), trs);
        nodes_.set_trs(index, trs);
        if (!kept) {
          not_kept_.push_back("node " + quoted(nodes_.name(index)) +
                              ": the shear of its matrix (glTF animates translation, rotation and "
                              "scale only)");
        }
      }
      outside = outside || channel.before != OxSgOutsideKeys::hold ||
                channel.after != OxSgOutsideKeys::hold;
      const OxSgKeyTrack* tracks[3] = {&channel.translation, &channel.rotation, &channel.scale};
      for (int k = 0; k < 3; ++k) {
        const OxSgKeyTrack& track = *tracks[k];
        // Cubic needs both tangent lists complete. If either is short, the track is written as
        // LINEAR from its values alone.
        const bool cubic = track.interpolation == OxSgInterpolation::cubic_spline &&
                           track.in_tangents.size() == track.values.size() &&
                           track.out_tangents.size() == track.values.size();
        std::vector<float> times;
        std::vector<float> values;
        const unsigned int w = track.width;
        for (std::size_t i = 0; i < track.key_count(); ++i) {
          // glTF's keys start at 0 and rise strictly.
          const float t = float(track.times[i]);
          // Written with negations so that a NaN time is skipped too. Times are compared as
          // floats, because two doubles can differ and still round to the same float. Of the times
          // -0.5, 0, 0, 1 the first 0 and the 1 are kept.
          if (!(t >= 0.0f) || (!times.empty() && !(t > times.back()))) {
            continue;
          }
          times.push_back(t);
          double value[4];
          // value has room for four numbers, so a track's width must not exceed 4: it is 3 for
          // translation and scale, 4 for rotation.
          std::copy_n(track.values.data() + i * w, w, value);
          // Rotations are brought to unit length, as glTF expects. Cubic ones stay as they are,
          // because scaling the values without their tangents would change the curve.
          if (w == 4 && !cubic) {
            const double n = std::sqrt(value[0] * value[0] + value[1] * value[1] +
                                       value[2] * value[2] + value[3] * value[3]);
            for (double& c : value) {
              c = n > 0 ? c / n : 0.0;
            }
          }
          // glTF stores a cubic key as in-tangent, value, out-tangent, so a rotation key takes 12
          // floats.
          if (cubic) {
            for (unsigned int c = 0; c < w; ++c) {
              values.push_back(float(track.in_tangents[i * w + c]));
            }
          }
          for (unsigned int c = 0; c < w; ++c) {
            values.push_back(float(value[c]));
          }
          if (cubic) {
            for (unsigned int c = 0; c < w; ++c) {
              values.push_back(float(track.out_tangents[i * w + c]));
            }
          }
        }
        // A track without a usable key gets no sampler or channel, and its part of the node keeps
        // the rest value.
        if (times.empty()) {
          continue;
        }
        tinygltf::AnimationSampler sampler;
        sampler.input = add_floats(times, TINYGLTF_TYPE_SCALAR, times.size(), true);
        // The count is in vectors: two cubic translation keys give 18 floats, so 6 elements, three
        // for each key.
        sampler.output = add_floats(values, w == 4 ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3,
                                    values.size() / w, false);
        sampler.interpolation = cubic                                            ? "CUBICSPLINE"
                                : track.interpolation == OxSgInterpolation::step ? "STEP"
                                                                                 : "LINEAR";
        out.samplers.push_back(std::move(sampler));
        tinygltf::AnimationChannel target;
        target.sampler = static_cast<int>(out.samplers.size() - 1);
        target.target_node = index;
        target.target_path = path_name(k);
        out.channels.push_back(std::move(target));
      }
    }
    const std::string who = "animation " + quoted(clip.name);
    // A clip that moves nothing is left out of the model, and the notes below are skipped for it.
    if (out.channels.empty()) {
      not_kept_.push_back(who + ": none of its channels moves a written node");
      continue;
    }
    // glTF holds the first and last key outside the key range, so any other behavior is lost and
    // is said once per clip.
    if (outside) {
      not_kept_.push_back(who + ": its channels' states outside their keys (the rest value, "
                                "a line or repetition), written as the end keys held");
    }
    if (!clip.morph_channels.empty()) {
      not_kept_.push_back(who + ": its " + std::to_string(clip.morph_channels.size()) +
                          " morph-target weight channels");
    }
    model_.animations.push_back(std::move(out));
  }
}

void OxSgGltfMotion::add_cameras(const std::unordered_map<const OxSgNode*, int>& nodes) {
  for (const OxSgCamera& camera : source_.get_cameras()) {
    const auto found = nodes.find(camera.node);
    if (camera.node == nullptr || found == nodes.end()) {
      not_kept_.push_back("camera " + quoted(camera.name) + ": its node is not written");
      continue;
    }
    tinygltf::Camera out;
    out.name = oxsg_utf8(camera.name);
    out.type = "perspective";
    // A camera without an aspect ratio has its vertical angle worked out as if the view were
    // square, while the ratio itself is written as 0.
    const double aspect = camera.aspect > 0 ? camera.aspect : 1.0;
    // Keeps the angle above 0 and just below half a turn, where a perspective view would break
    // down.
    out.perspective.yfov = std::min(std::max(camera.vertical_fov(aspect), 1e-3), 3.14);
    out.perspective.aspectRatio = camera.aspect > 0 ? camera.aspect : 0.0;
    out.perspective.znear = camera.near_plane;
    out.perspective.zfar = camera.far_plane;
    model_.cameras.push_back(std::move(out));
    const int index = static_cast<int>(model_.cameras.size() - 1);
    // A glTF camera sits at its node's origin and looks along -Z with +Y up; only a camera posed
    // like that can go on the node itself.
    const bool glTF_place = near(camera.position, 0, 0, 0) && near(camera.direction, 0, 0, -1) &&
                            near(camera.up, 0, 1, 0);
    // A glTF node holds one camera, and a negative index means that it has none. A second camera
    // on the same node goes to a child even when its pose fits.
    if (glTF_place && nodes_.camera(found->second) < 0) {
      nodes_.set_camera(found->second, index);
      continue;
    }
    // A child of the camera's node that places it as the file placed it on the node. Readers
    // name a camera after its node, and assimp refuses two nodes of a camera's name: the child
    // takes a name of its own, which names the camera when the file is read back.
    const std::string child = camera.name + " view";
    not_kept_.push_back("camera " + quoted(camera.name) + ": its name; placed on a child node of " +
                        "its node, it is read back as " + quoted(child));
    float m[16];
    column_major(oxsg_camera_frame(OxSgCameraPose{camera.position, camera.direction, camera.up}),
                 m);
    // Assimp's constructor takes the matrix row by row while m is column-major, so the first row
    // reads m[0], m[4], m[8], m[12].
    const aiMatrix4x4 frame(m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10],
                            m[14], m[3], m[7], m[11], m[15]);
    // The child's matrix is relative to the camera's node, so the camera still follows that node
    // when it is animated.
    nodes_.set_camera(nodes_.add_extra_child(found->second, child, frame), index);
  }
}
