// Skinning: node transformations in the root's coordinates and the posed vertices of a mesh.
#include "oxsgskin_i.h"

#include "oxsgmeshobject_i.h"

#include "oxsgcore_i.h"
#include "oxsgnode_i.h"

#include <algorithm>
#include <cmath>

// Builds the product from the node upwards. For a node N under a parent P the loop first makes N,
// then P * N, so a point passes through the node's own matrix first and the root's last. A null
// node never enters the loop and gives the identity.
Ox3dTransform oxsg_world_transformation(const OxSgNode* node) {
  Ox3dTransform world;
  // Upward through the parent links: each step puts the parent's transformation in front.
  for (const OxSgNode* at = node; at != nullptr; at = at->get_parent()) {
    // A node whose core is of another kind, or that has no core, adds no factor; the walk still
    // goes on to its parent.
    const auto* core = dynamic_cast<const OxSgTransformationCore*>(at->get_core());
    if (core != nullptr) {
      world = core->get_transformation() * world;
    }
  }
  return world;
}

Ox3dTransform oxsg_inverse(const Ox3dTransform& t) {
  const double a = t.get(0, 0), b = t.get(0, 1), c = t.get(0, 2);
  const double d = t.get(1, 0), e = t.get(1, 1), f = t.get(1, 2);
  const double g = t.get(2, 0), h = t.get(2, 1), i = t.get(2, 2);
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  // A scale of zero along an axis gives a zero determinant; NaN or overflowing entries give one
  // that is not finite. Both leave before the division below.
  if (det == 0.0 || !std::isfinite(det)) {
    return Ox3dTransform();
  }
  // The 3x3 part is inverted as its adjugate (the transposed cofactors) divided by the
  // determinant.
  const double k = 1.0 / det;
  const double m[3][3] = {{(e * i - f * h) * k, (c * h - b * i) * k, (b * f - c * e) * k},
                          {(f * g - d * i) * k, (a * i - c * g) * k, (c * d - a * f) * k},
                          {(d * h - e * g) * k, (b * g - a * h) * k, (a * e - b * d) * k}};
  double rows[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) {
      rows[r][col] = m[r][col];
    }
    // The inverse has to undo the shift after the 3x3 part is undone, so the new shift is the
    // inverted 3x3 part times the old one, negated. For a scale of 2 with a shift of 6 along x,
    // det is 8, m[0][0] is 0.5 and the shift becomes -3: x = 1 goes to 8 and back to 1.
    rows[r][3] = -(m[r][0] * t.get(0, 3) + m[r][1] * t.get(1, 3) + m[r][2] * t.get(2, 3));
  }
  return Ox3dTransform(rows);
}

void oxsg_pose_skin(const OxSgMeshObject& mesh, const OxSgNode* mesh_node,
                    std::vector<float>& positions) {
  // The copy is the answer for every vertex that the loop below does not overwrite, and for the
  // whole mesh on the early return, which also covers a skin with fewer than four weights per
  // vertex.
  positions = mesh.positions_;
  const OxSgSkin* skin = mesh.skin_.get();
  const std::size_t n = mesh.vertex_count();
  constexpr unsigned int kWidth = OxSgSkin::kWeightsPerVertex;
  if (skin == nullptr || skin->vertex_weights.size() < n * kWidth) {
    return;
  }
  // One matrix per joint, from the mesh node's coordinates to the posed place in them.
  const Ox3dTransform to_mesh = oxsg_inverse(oxsg_world_transformation(mesh_node));
  std::vector<Ox3dTransform> palette(skin->joints.size());
  for (std::size_t j = 0; j < palette.size(); ++j) {
    // A joint without a node counts as standing at the root's origin, unrotated, so that the
    // palette keeps its numbering and vertex_joints still index it directly.
    const Ox3dTransform joint =
        skin->joints[j] != nullptr ? oxsg_world_transformation(skin->joints[j]) : Ox3dTransform();
    palette[j] = to_mesh * joint * skin->inverse_bind[j];
  }
  for (std::size_t v = 0; v < n; ++v) {
    const float* w = skin->vertex_weights.data() + v * kWidth;
    const std::uint16_t* joints = skin->vertex_joints.data() + v * kWidth;
    const Ox3dPoint p(mesh.positions_[v * 3], mesh.positions_[v * 3 + 1],
                      mesh.positions_[v * 3 + 2]);
    double sum[3] = {0, 0, 0};
    double total = 0.0;
    for (unsigned int i = 0; i < kWidth; ++i) {
      if (w[i] == 0.0f || joints[i] >= palette.size()) {
        continue;
      }
      // Each joint moves the unposed point by itself and the results are blended: weights 0.75 and
      // 0.25 on x = 4 and x = 8 give 5.
      const Ox3dPoint q = palette[joints[i]].transform_point(p);
      sum[0] += w[i] * q.get_x();
      sum[1] += w[i] * q.get_y();
      sum[2] += w[i] * q.get_z();
      total += w[i];
    }
    // A vertex that no joint moved has sums of zero; writing them would pull it to the origin, so
    // it keeps its copied position.
    if (total > 0.0) {
      for (int k = 0; k < 3; ++k) {
        positions[v * 3 + k] = float(sum[k]);
      }
    }
  }
}

Ox3dBBox oxsg_posed_box(const OxSgMeshObject& mesh, const OxSgNode* mesh_node,
                        std::vector<float>& scratch) {
  oxsg_pose_skin(mesh, mesh_node, scratch);
  if (scratch.size() < 3) {
    return Ox3dBBox();
  }
  // The box starts from the first vertex, not from zeros, which would stretch it to the origin;
  // the loop therefore begins at the second vertex.
  double lo[3] = {scratch[0], scratch[1], scratch[2]};
  double hi[3] = {lo[0], lo[1], lo[2]};
  for (std::size_t i = 3; i + 2 < scratch.size(); i += 3) {
    for (std::size_t k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], double(scratch[i + k]));
      hi[k] = std::max(hi[k], double(scratch[i + k]));
    }
  }
  return Ox3dBBox(Ox3dPoint(lo[0], lo[1], lo[2]), Ox3dPoint(hi[0], hi[1], hi[2]));
}
