// Ray tests against one mesh.
#include "oxsgviewbvh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::uint32_t kLeafSize = 4;

// One axis of the slab test: narrows [t0, t1] to where the ray lies between lo and hi on that
// axis, given the reciprocal of the direction's component there; false once nothing is left.
inline bool narrow(double origin, double inv, double lo, double hi, double& t0, double& t1) {
  double near = (lo - origin) * inv;
  double far = (hi - origin) * inv;
  if (near > far) {
    std::swap(near, far);
  }
  t0 = near > t0 ? near : t0;
  t1 = far < t1 ? far : t1;
  return !(t0 > t1);
}

// Möller and Trumbore's test; both faces count. t in (0, t_max).
bool ray_triangle(const double o[3], const double d[3], const float* c, double t_max, double& t) {
  const double e1[3] = {double(c[3]) - c[0], double(c[4]) - c[1], double(c[5]) - c[2]};
  const double e2[3] = {double(c[6]) - c[0], double(c[7]) - c[1], double(c[8]) - c[2]};
  const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                       d[0] * e2[1] - d[1] * e2[0]};
  const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
  if (det == 0.0) {
    return false;
  }
  const double inv = 1.0 / det;
  const double s[3] = {o[0] - c[0], o[1] - c[1], o[2] - c[2]};
  const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
  if (u < 0.0 || u > 1.0) {
    return false;
  }
  const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                       s[0] * e1[1] - s[1] * e1[0]};
  const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
  if (v < 0.0 || u + v > 1.0) {
    return false;
  }
  const double hit = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
  if (!(hit > 0.0 && hit < t_max)) {
    return false;
  }
  t = hit;
  return true;
}

} // namespace

bool oxsg_ray_box(const double origin[3], const double direction[3], const double lo[3],
                  const double hi[3], double t_max, double& t_enter) {
  double t0 = 0.0;
  double t1 = t_max;
  for (int a = 0; a < 3; ++a) {
    if (direction[a] == 0.0) {
      // Parallel to the slab: inside it or never.
      if (origin[a] < lo[a] || origin[a] > hi[a]) {
        return false;
      }
      continue;
    }
    if (!narrow(origin[a], 1.0 / direction[a], lo[a], hi[a], t0, t1)) {
      return false;
    }
  }
  t_enter = t0;
  return true;
}

OxSgViewBvh::OxSgViewBvh(const float* positions, std::size_t vertex_count,
                         const std::uint32_t* indices, std::size_t triangle_count) {
  std::vector<float> source;
  source.reserve(triangle_count * 9);
  for (std::size_t i = 0; i < triangle_count; ++i) {
    const std::uint32_t* t = indices + 3 * i;
    if (t[0] >= vertex_count || t[1] >= vertex_count || t[2] >= vertex_count) {
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      source.insert(source.end(), positions + 3 * std::size_t(t[k]),
                    positions + 3 * std::size_t(t[k]) + 3);
    }
  }
  const auto count = static_cast<std::uint32_t>(source.size() / 9);
  if (count == 0) {
    return;
  }
  std::vector<std::uint32_t> order(count);
  std::vector<float> centroids(std::size_t(count) * 3);
  for (std::uint32_t i = 0; i < count; ++i) {
    order[i] = i;
    for (int a = 0; a < 3; ++a) {
      const float* c = &source[std::size_t(i) * 9];
      centroids[std::size_t(i) * 3 + a] = (c[a] + c[3 + a] + c[6 + a]) / 3.0f;
    }
  }
  nodes_.reserve(std::size_t(count) * 2 / kLeafSize + 1);
  corners_.reserve(source.size());
  build(order, centroids, 0, count, source);
}

void OxSgViewBvh::build(std::vector<std::uint32_t>& order, std::vector<float>& centroids,
                        std::uint32_t begin, std::uint32_t end, const std::vector<float>& source) {
  // Depth stays near log2 of the triangle count, since every split halves the range.
  const auto index = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(Node{});
  float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                 std::numeric_limits<float>::max()};
  float hi[3] = {-lo[0], -lo[1], -lo[2]};
  float clo[3] = {lo[0], lo[1], lo[2]};
  float chi[3] = {hi[0], hi[1], hi[2]};
  for (std::uint32_t i = begin; i < end; ++i) {
    const float* c = &source[std::size_t(order[i]) * 9];
    for (int k = 0; k < 9; ++k) {
      lo[k % 3] = std::min(lo[k % 3], c[k]);
      hi[k % 3] = std::max(hi[k % 3], c[k]);
    }
    for (int a = 0; a < 3; ++a) {
      clo[a] = std::min(clo[a], centroids[std::size_t(order[i]) * 3 + a]);
      chi[a] = std::max(chi[a], centroids[std::size_t(order[i]) * 3 + a]);
    }
  }
  for (int a = 0; a < 3; ++a) {
    nodes_[index].lo[a] = lo[a];
    nodes_[index].hi[a] = hi[a];
  }
  if (end - begin <= kLeafSize) {
    nodes_[index].first = static_cast<std::uint32_t>(corners_.size() / 9);
    nodes_[index].count = end - begin;
    for (std::uint32_t i = begin; i < end; ++i) {
      const float* c = &source[std::size_t(order[i]) * 9];
      corners_.insert(corners_.end(), c, c + 9);
    }
    return;
  }
  int axis = 0;
  for (int a = 1; a < 3; ++a) {
    if (chi[a] - clo[a] > chi[axis] - clo[axis]) {
      axis = a;
    }
  }
  const std::uint32_t middle = begin + (end - begin) / 2;
  std::nth_element(order.begin() + begin, order.begin() + middle, order.begin() + end,
                   [&](std::uint32_t x, std::uint32_t y) {
                     return centroids[std::size_t(x) * 3 + axis] <
                            centroids[std::size_t(y) * 3 + axis];
                   });
  build(order, centroids, begin, middle, source);
  nodes_[index].first = static_cast<std::uint32_t>(nodes_.size());
  nodes_[index].count = 0;
  build(order, centroids, middle, end, source);
}

namespace {

// The reciprocals of a ray's direction, for the slab test. A zero component becomes a huge
// reciprocal: the slab then holds the ray everywhere or nowhere, as for a parallel ray.
struct Reciprocals {
  double v[3];
  explicit Reciprocals(const double direction[3]) {
    for (int a = 0; a < 3; ++a) {
      v[a] = direction[a] != 0.0 ? 1.0 / direction[a] : 1e300;
    }
  }
};

// The slab test with the direction's reciprocals at hand; t in [0, t_max].
inline bool slab(const double o[3], const Reciprocals& inv, const float lo[3], const float hi[3],
                 double t_max, double& t_enter) {
  double t0 = 0.0;
  double t1 = t_max;
  for (int a = 0; a < 3; ++a) {
    if (!narrow(o[a], inv.v[a], lo[a], hi[a], t0, t1)) {
      return false;
    }
  }
  t_enter = t0;
  return true;
}

} // namespace

bool OxSgViewBvh::intersect(const double origin[3], const double direction[3],
                            double& t_max) const {
  if (nodes_.empty()) {
    return false;
  }
  const Reciprocals inv(direction);
  bool hit = false;
  // Nearer child first; a node is skipped when the best hit so far lies before its box. The
  // depth is at most about log2(triangles / 4) + 1, and each level leaves at most one entry
  // behind: 64 entries cover any mesh that fits in memory.
  struct Pending {
    std::uint32_t node;
    double t;
  } stack[64];
  int top = 0;
  double t_root = 0.0;
  if (!slab(origin, inv, nodes_[0].lo, nodes_[0].hi, t_max, t_root)) {
    return false;
  }
  stack[top++] = Pending{0, t_root};
  while (top > 0) {
    const Pending pending = stack[--top];
    if (pending.t > t_max) {
      continue;
    }
    const Node& node = nodes_[pending.node];
    if (node.count > 0) {
      for (std::uint32_t i = 0; i < node.count; ++i) {
        double t = 0.0;
        if (ray_triangle(origin, direction, &corners_[std::size_t(node.first + i) * 9], t_max, t)) {
          t_max = t;
          hit = true;
        }
      }
      continue;
    }
    const std::uint32_t children[2] = {pending.node + 1, node.first};
    double t[2] = {0.0, 0.0};
    bool in[2];
    for (int k = 0; k < 2; ++k) {
      const Node& child = nodes_[children[k]];
      in[k] = slab(origin, inv, child.lo, child.hi, t_max, t[k]);
    }
    if (in[0] && in[1]) {
      const int nearer = t[0] <= t[1] ? 0 : 1;
      stack[top++] = Pending{children[1 - nearer], t[1 - nearer]};
      stack[top++] = Pending{children[nearer], t[nearer]};
    } else if (in[0] || in[1]) {
      const int k = in[0] ? 0 : 1;
      stack[top++] = Pending{children[k], t[k]};
    }
  }
  return hit;
}

namespace {

// The box around the eight corners of lo..hi carried by m, per axis from the smaller and the
// larger product of each term.
void map_box(const double m[12], const float lo[3], const float hi[3], float out_lo[3],
             float out_hi[3]) {
  for (std::size_t r = 0; r < 3; ++r) {
    const double* row = m + 4 * r;
    double a = row[3];
    double b = a;
    for (std::size_t c = 0; c < 3; ++c) {
      const double x = row[c] * lo[c];
      const double y = row[c] * hi[c];
      a += std::min(x, y);
      b += std::max(x, y);
    }
    out_lo[r] = float(a);
    out_hi[r] = float(b);
  }
}

} // namespace

bool OxSgViewBvh::intersect_mapped(const double m[12], const double origin[3],
                                   const double direction[3], double& t_max) const {
  if (nodes_.empty()) {
    return false;
  }
  const Reciprocals inv(direction);
  bool hit = false;
  // Depth first without ordering the children: the mapped boxes are looser than the mesh's
  // own, and this path serves only meshes below a singular transformation.
  std::uint32_t stack[64];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const Node& node = nodes_[stack[--top]];
    float lo[3];
    float hi[3];
    map_box(m, node.lo, node.hi, lo, hi);
    double t_enter = 0.0;
    if (!slab(origin, inv, lo, hi, t_max, t_enter)) {
      continue;
    }
    if (node.count > 0) {
      for (std::uint32_t i = 0; i < node.count; ++i) {
        const float* c = &corners_[std::size_t(node.first + i) * 9];
        float mapped[9];
        for (std::size_t k = 0; k < 3; ++k) {
          const float* p = c + 3 * k;
          for (std::size_t r = 0; r < 3; ++r) {
            const double* row = m + 4 * r;
            mapped[3 * k + r] = float(row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3]);
          }
        }
        double t = 0.0;
        if (ray_triangle(origin, direction, mapped, t_max, t)) {
          t_max = t;
          hit = true;
        }
      }
      continue;
    }
    const std::uint32_t index = static_cast<std::uint32_t>(&node - nodes_.data());
    stack[top++] = node.first;
    stack[top++] = index + 1;
  }
  return hit;
}
