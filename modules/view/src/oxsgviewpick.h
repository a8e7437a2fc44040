// Picking: the drawn node that a pixel shows, found in the remembered tree.
#pragma once

#include "oxsgviewbvh.h"

#include "ox3d.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class OxSgMeshObject;
class OxSgNode;
class OxSgViewSync;
struct OxSgViewEntry;

/// A ray from the origin + t * direction, with t the parameter of the pixel's ray from the eye
/// in every frame it is carried to, so that hits in different frames compare.
struct OxSgViewPickRay {
  double origin[3];
  double direction[3];
};

/// The pixel grid of the camera: where a point of the eye's frame (the camera looking down its
/// -z axis) lands, in pixels from the top-left corner, and the pixel being picked.
struct OxSgViewLens {
  double scale_x = 1.0; // pixels per unit of x / -z
  double scale_y = 1.0; // pixels per unit of y / -z
  double centre_x = 0.0;
  double centre_y = 0.0;
  double pixel_x = 0.0; // the picked pixel's centre
  double pixel_y = 0.0;

  /// The lens of a camera with this vertical field of view and image, picking pixel (x, y).
  static OxSgViewLens of(double field_of_view, unsigned int width, unsigned int height, int x,
                         int y);
  /// The direction of the ray from the eye through the picked pixel's centre.
  void direction(double out[3]) const;
  /// The pixel of an eye-frame point in front of the eye (z < 0).
  void to_pixel(const double eye[3], double& x, double& y) const {
    x = centre_x + scale_x * eye[0] / -eye[2];
    y = centre_y - scale_y * eye[1] / -eye[2];
  }
};

/// The maps from the frames a pick passes through to the eye's frame, made only when a pick
/// source or a box test asks for one: most picks carry the ray down and never need them. Each
/// frame names the frame above it and the transformation between the two.
class OxSgViewEyeMaps {
public:
  /// Starts again from the eye's map of the world (the camera's inverse), which is map 0.
  void reset(const Ox3dTransform& view);
  /// A new map: that of `parent` followed by `local` (not copied: it must outlive the pick).
  std::size_t add(std::size_t parent, const Ox3dTransform& local);
  /// The map, made now if it was not made yet.
  const Ox3dTransform& get(std::size_t index) const;

private:
  struct Map {
    std::size_t parent;
    const Ox3dTransform* local;
    bool made;
    Ox3dTransform value;
  };
  // Kept between picks, so that a pick allocates nothing once they have grown.
  mutable std::vector<Map> maps_;
  mutable std::vector<std::size_t> chain_;
};

/// What a pick source is asked about one drawn geometry object, in the object's coordinates.
struct OxSgViewPickQuery {
  /// The pixel's ray in the object's coordinates; meaningful only when `local` (every
  /// transformation above the object can be inverted).
  OxSgViewPickRay ray;
  bool local = true;
  const OxSgViewEyeMaps* maps = nullptr;
  std::size_t map = 0; // the object's coordinates to the eye's frame: maps->get(map)
  const OxSgViewLens* lens = nullptr;

  /// The object's coordinates carried to the eye's frame (also through singular
  /// transformations), for what is tested where it is drawn.
  const Ox3dTransform& to_eye() const { return maps->get(map); }
};

/// What pick tests for one drawn geometry object: the three kinds of primitives the frames draw.
class OxSgViewPickSource {
public:
  /// How near a pick must come to a drawn point or line, in pixels. Points are drawn
  /// POINT_SIZE_ pixels wide, lines one pixel wide.
  static constexpr double RADIUS_ = 3.0;
  static constexpr float POINT_SIZE_ = 3.0f;

  OxSgViewPickSource() = default;
  OxSgViewPickSource(const OxSgViewPickSource&) = delete;
  OxSgViewPickSource& operator=(const OxSgViewPickSource&) = delete;
  virtual ~OxSgViewPickSource();

  /// The nearest hit with t in (0, t_best): true and t_best lowered to it, or false and t_best
  /// unchanged.
  virtual bool pick(const OxSgViewPickQuery& query, double& t_best) const = 0;
};

/// Triangles, tested exactly through a hierarchy of boxes. Owns a copy of the corners.
class OxSgViewTriangleSource : public OxSgViewPickSource {
public:
  OxSgViewTriangleSource(const float* positions, std::size_t vertex_count,
                         const std::uint32_t* indices, std::size_t triangle_count)
      : bvh_(positions, vertex_count, indices, triangle_count) {}
  /// Below a singular transformation the triangles are carried to the eye and met there.
  bool pick(const OxSgViewPickQuery& query, double& t_best) const override;

private:
  OxSgViewBvh bvh_;
};

/// Points, hit within RADIUS_ pixels of where they are drawn, at their depth. Owns a copy.
class OxSgViewPointSource : public OxSgViewPickSource {
public:
  /// A point at every vertex.
  OxSgViewPointSource(const float* positions, std::size_t vertex_count)
      : positions_(positions, positions + 3 * vertex_count) {}
  /// A point at each vertex the indices name; an index beyond the vertices names none.
  OxSgViewPointSource(const float* positions, std::size_t vertex_count,
                      const std::uint32_t* indices, std::size_t point_count);
  bool pick(const OxSgViewPickQuery& query, double& t_best) const override;

private:
  std::vector<float> positions_;
};

/// Line segments, two indices each, hit within RADIUS_ pixels of where they are drawn, at their
/// depth there; a segment naming a missing vertex is left out, as drawing leaves it out. Owns a
/// copy of the ends.
class OxSgViewLineSource : public OxSgViewPickSource {
public:
  OxSgViewLineSource(const float* positions, std::size_t vertex_count, const std::uint32_t* indices,
                     std::size_t segment_count);
  bool pick(const OxSgViewPickQuery& query, double& t_best) const override;

private:
  std::vector<float> ends_; // six floats per segment
};

/// The sources of a mesh of more than one kind of primitive, asked in turn.
class OxSgViewMeshSource : public OxSgViewPickSource {
public:
  explicit OxSgViewMeshSource(std::vector<std::unique_ptr<OxSgViewPickSource>> parts)
      : parts_(std::move(parts)) {}
  bool pick(const OxSgViewPickQuery& query, double& t_best) const override;

private:
  std::vector<std::unique_ptr<OxSgViewPickSource>> parts_;
};

/// What pick tests of a mesh object, as the frames draw it: its triangles, its line segments,
/// its points, or a point at each vertex of a mesh without primitives.
std::unique_ptr<OxSgViewPickSource> oxsg_view_pick_source(const OxSgMeshObject& mesh);
/// The same over other positions of the mesh's vertices (three floats each, as many as the
/// mesh has): a skinned mesh's posed ones.
std::unique_ptr<OxSgViewPickSource> oxsg_view_pick_source(const OxSgMeshObject& mesh,
                                                          const float* positions);

/// The twelve edges of a box, as its wireframe draws them: hit within RADIUS_ pixels of an
/// edge, at the edge's depth there. Made on the stack for each pick; holds its corners.
class OxSgViewBoxEdgeSource : public OxSgViewPickSource {
public:
  explicit OxSgViewBoxEdgeSource(const Ox3dBBox& box);
  bool pick(const OxSgViewPickQuery& query, double& t_best) const override;

private:
  bool empty_;
  double corners_[8][3];
};

/// Finds the geometry node drawn nearest at a pixel in a sync's remembered trees, the GUI
/// node's first since it is drawn on top: surfaces where the pixel's ray meets them, points and
/// lines within a few pixels. Keeps its stack between picks, so that a pick allocates nothing
/// once the stack has grown.
class OxSgViewPicker {
public:
  /// The node drawn at the lens's pixel by the camera (camera to world); null for none, and
  /// for a camera that cannot be inverted (which draws nothing). Builds the meshes' pick
  /// sources that are missing.
  const OxSgNode* pick(OxSgViewSync& sync, const Ox3dTransform& camera, const OxSgViewLens& lens);

private:
  /// An entry on its way down, with the ray and the eye's map of its parent's frame.
  struct Frame {
    OxSgViewEntry* entry;
    OxSgViewPickRay ray;
    std::size_t map;
    bool local;
  };

  OxSgViewPickQuery query(const Frame& frame) const {
    OxSgViewPickQuery q;
    q.ray = frame.ray;
    q.local = frame.local;
    q.maps = &maps_;
    q.map = frame.map;
    q.lens = lens_;
    return q;
  }
  bool may_hold(const Frame& frame, double best) const;

  std::vector<Frame> stack_;
  std::vector<float> posed_; // a skinned mesh's vertices, posed for the running pick
  OxSgViewEyeMaps maps_;
  const OxSgViewLens* lens_ = nullptr; // of the running pick
};
