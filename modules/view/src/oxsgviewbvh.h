// Ray tests against one mesh: a bounding-volume hierarchy over its triangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// Bounding-volume hierarchy of a triangle mesh for ray picking. Owns a copy of the triangles'
/// corners, so that it stays valid whatever later happens to the mesh it was built from;
/// triangles whose indices name a missing vertex are left out.
class OxSgViewBvh {
public:
  OxSgViewBvh(const float* positions, std::size_t vertex_count, const std::uint32_t* indices,
              std::size_t triangle_count);

  /// Nearest hit of the ray origin + t * direction with t in (0, t_max): true and t_max lowered
  /// to it, or false and t_max unchanged. Exact ray/triangle tests (both faces count).
  bool intersect(const double origin[3], const double direction[3], double& t_max) const;

  /// The same for the mesh carried by the affine map `m` (three rows of four, row-major; any
  /// map, also a singular one) and a ray in the map's target frame: boxes and triangles are
  /// carried before they are tested, so t is the parameter of the given ray.
  bool intersect_mapped(const double m[12], const double origin[3], const double direction[3],
                        double& t_max) const;

  std::size_t triangle_count() const { return corners_.size() / 9; }

private:
  struct Node {
    float lo[3];
    float hi[3];
    std::uint32_t first; // leaf: first triangle; inner: index of the second child
    std::uint32_t count; // leaf: number of triangles; inner: 0 (the first child follows)
  };

  void build(std::vector<std::uint32_t>& order, std::vector<float>& centroids, std::uint32_t begin,
             std::uint32_t end, const std::vector<float>& source);

  std::vector<Node> nodes_;
  std::vector<float> corners_; // nine floats per triangle, in the hierarchy's leaf order
};

/// Entry and exit of the ray origin + t * direction through the box, clipped to (0, t_max);
/// false when it misses.
bool oxsg_ray_box(const double origin[3], const double direction[3], const double lo[3],
                  const double hi[3], double t_max, double& t_enter);
