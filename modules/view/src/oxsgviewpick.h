// Picking: the drawn node that a pixel shows, found in the remembered tree.
#pragma once

#include "oxsgviewbvh.h"

#include "ox3d.h"

#include <vector>

class OxSgNode;
class OxSgViewSync;
struct OxSgViewEntry;

/// A pixel's ray as a pick source is asked about it: in the source's own coordinates, with the
/// same parameter t as along the ray from the eye, so that hits in different frames compare.
struct OxSgViewPickRay {
  double origin[3];
  double direction[3];
};

/// What pick tests for one drawn geometry object.
class OxSgViewPickSource {
public:
  OxSgViewPickSource() = default;
  OxSgViewPickSource(const OxSgViewPickSource&) = delete;
  OxSgViewPickSource& operator=(const OxSgViewPickSource&) = delete;
  virtual ~OxSgViewPickSource();

  /// The nearest hit with t in (0, t_best): true and t_best lowered to it, or false and t_best
  /// unchanged.
  virtual bool pick(const OxSgViewPickRay& ray, double& t_best) const = 0;
};

/// Triangles, tested exactly through a hierarchy of boxes. Owns a copy of the corners.
class OxSgViewTriangleSource : public OxSgViewPickSource {
public:
  OxSgViewTriangleSource(const float* positions, std::size_t vertex_count,
                         const std::uint32_t* indices, std::size_t triangle_count)
      : bvh_(positions, vertex_count, indices, triangle_count) {}
  bool pick(const OxSgViewPickRay& ray, double& t_best) const override;

private:
  OxSgViewBvh bvh_;
};

/// A solid box: hit where the ray enters it. Made on the stack for each pick; holds its corners.
class OxSgViewBoxSource : public OxSgViewPickSource {
public:
  explicit OxSgViewBoxSource(const Ox3dBBox& box);
  bool pick(const OxSgViewPickRay& ray, double& t_best) const override;

private:
  bool empty_;
  double lo_[3];
  double hi_[3];
};

/// Finds the geometry node drawn nearest along a pixel's ray in a sync's remembered trees, the
/// GUI node's first since it is drawn on top. Keeps its stack between picks, so that a pick
/// allocates nothing once the stack has grown.
class OxSgViewPicker {
public:
  /// The node hit by the ray from the camera's origin along `eye_direction` (in the camera's
  /// axes); null for none. Builds the meshes' pick sources that are missing.
  const OxSgNode* pick(OxSgViewSync& sync, const Ox3dTransform& camera,
                       const double eye_direction[3]);

private:
  struct Frame {
    OxSgViewEntry* entry;
    OxSgViewPickRay ray; // in the frame of the entry's parent
  };

  std::vector<Frame> stack_;
};
