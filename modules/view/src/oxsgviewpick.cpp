// Picking.
#include "oxsgviewpick.h"

#include "oxsgviewmath.h"
#include "oxsgviewsync.h"

#include "oxsgmeshobject_i.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kRadius2 = OxSgViewPickSource::RADIUS_ * OxSgViewPickSource::RADIUS_;

// Points this near the eye's plane, or behind it, land nowhere on the picture.
constexpr double kInFront = -1e-9;

void row_major(const Ox3dTransform& t, double m[12]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      m[r * 4 + c] = t.get(r, c);
    }
  }
}

// The part of the segment a-b in front of the eye; false when none is.
bool clip_to_front(double a[3], double b[3]) {
  if (!(a[2] < kInFront) && !(b[2] < kInFront)) {
    return false;
  }
  double* behind = a[2] < kInFront ? (b[2] < kInFront ? nullptr : b) : a;
  if (behind != nullptr) {
    const double* front = behind == a ? b : a;
    const double s = (kInFront - front[2]) / (behind[2] - front[2]);
    for (int k = 0; k < 3; ++k) {
      behind[k] = front[k] + s * (behind[k] - front[k]);
    }
  }
  return true;
}

// Whether the drawn line from a to b (eye frame) passes within RADIUS_ pixels of the picked
// pixel nearer than t_best: true and t_best lowered to the line's depth there.
bool segment_hit(const OxSgViewLens& lens, const double from[3], const double to[3],
                 double& t_best) {
  double a[3] = {from[0], from[1], from[2]};
  double b[3] = {to[0], to[1], to[2]};
  if (!clip_to_front(a, b)) {
    return false;
  }
  double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0;
  lens.to_pixel(a, ax, ay);
  lens.to_pixel(b, bx, by);
  const double dx = bx - ax;
  const double dy = by - ay;
  const double length2 = dx * dx + dy * dy;
  double s = 0.0;
  if (length2 > 0.0) {
    s = std::clamp(((lens.pixel_x - ax) * dx + (lens.pixel_y - ay) * dy) / length2, 0.0, 1.0);
  }
  const double qx = ax + s * dx - lens.pixel_x;
  const double qy = ay + s * dy - lens.pixel_y;
  if (qx * qx + qy * qy > kRadius2) {
    return false;
  }
  // The depth along the drawn line: its reciprocal runs linearly across the picture.
  const double t = -1.0 / ((1.0 - s) / a[2] + s / b[2]);
  if (t > 0.0 && t < t_best) {
    t_best = t;
    return true;
  }
  return false;
}

/// The corners of the primitives of `per` indices each that name only existing vertices.
std::vector<float> gather(const float* positions, std::size_t vertex_count,
                          const std::uint32_t* indices, std::size_t index_count, std::size_t per) {
  std::vector<float> out;
  for (std::size_t i = 0; i + per <= index_count; i += per) {
    if (std::all_of(indices + i, indices + i + per,
                    [vertex_count](std::uint32_t v) { return v < vertex_count; })) {
      for (std::size_t k = 0; k < per; ++k) {
        out.insert(out.end(), positions + std::size_t(indices[i + k]) * 3,
                   positions + std::size_t(indices[i + k]) * 3 + 3);
      }
    }
  }
  return out;
}

} // namespace

OxSgViewLens OxSgViewLens::of(double field_of_view, unsigned int width, unsigned int height, int x,
                              int y) {
  OxSgViewLens lens;
  const double focal = 1.0 / std::tan(field_of_view / 2.0);
  lens.scale_x = focal * height / 2.0; // focal / aspect * width / 2
  lens.scale_y = focal * height / 2.0;
  lens.centre_x = width / 2.0;
  lens.centre_y = height / 2.0;
  lens.pixel_x = x + 0.5;
  lens.pixel_y = y + 0.5;
  return lens;
}

void OxSgViewLens::direction(double out[3]) const {
  out[0] = (pixel_x - centre_x) / scale_x;
  out[1] = (centre_y - pixel_y) / scale_y;
  out[2] = -1.0;
}

void OxSgViewEyeMaps::reset(const Ox3dTransform& view) {
  maps_.clear();
  maps_.push_back(Map{0, nullptr, true, view});
}

std::size_t OxSgViewEyeMaps::add(std::size_t parent, const Ox3dTransform& local) {
  maps_.push_back(Map{parent, &local, false, Ox3dTransform()});
  return maps_.size() - 1;
}

const Ox3dTransform& OxSgViewEyeMaps::get(std::size_t index) const {
  // Up to the nearest map that is made (map 0 is), then down again making each: a loop, since
  // the chain can be as long as the tree is deep.
  chain_.clear();
  std::size_t at = index;
  while (!maps_[at].made) {
    chain_.push_back(at);
    at = maps_[at].parent;
  }
  for (auto k = chain_.rbegin(); k != chain_.rend(); ++k) {
    Map& map = maps_[*k];
    map.value = maps_[map.parent].value * *map.local;
    map.made = true;
  }
  return maps_[index].value;
}

OxSgViewPickSource::~OxSgViewPickSource() = default;

bool OxSgViewTriangleSource::pick(const OxSgViewPickQuery& query, double& t_best) const {
  if (query.local) {
    return bvh_.intersect(query.ray.origin, query.ray.direction, t_best);
  }
  double m[12];
  row_major(query.to_eye(), m);
  const double eye[3] = {0.0, 0.0, 0.0};
  double direction[3];
  query.lens->direction(direction);
  return bvh_.intersect_mapped(m, eye, direction, t_best);
}

bool OxSgViewPointSource::pick(const OxSgViewPickQuery& query, double& t_best) const {
  bool hit = false;
  for (std::size_t i = 0; i + 2 < positions_.size(); i += 3) {
    const double p[3] = {positions_[i], positions_[i + 1], positions_[i + 2]};
    double e[3];
    oxsg_apply_point(query.to_eye(), p, e);
    if (!(e[2] < kInFront) || !(-e[2] < t_best)) {
      continue;
    }
    double x = 0.0;
    double y = 0.0;
    query.lens->to_pixel(e, x, y);
    const double dx = x - query.lens->pixel_x;
    const double dy = y - query.lens->pixel_y;
    if (dx * dx + dy * dy <= kRadius2) {
      t_best = -e[2];
      hit = true;
    }
  }
  return hit;
}

OxSgViewLineSource::OxSgViewLineSource(const float* positions, std::size_t vertex_count,
                                       const std::uint32_t* indices, std::size_t segment_count)
    : ends_(gather(positions, vertex_count, indices, segment_count * 2, 2)) {}

bool OxSgViewLineSource::pick(const OxSgViewPickQuery& query, double& t_best) const {
  bool hit = false;
  for (std::size_t i = 0; i + 5 < ends_.size(); i += 6) {
    const double a[3] = {ends_[i], ends_[i + 1], ends_[i + 2]};
    const double b[3] = {ends_[i + 3], ends_[i + 4], ends_[i + 5]};
    double ea[3];
    double eb[3];
    oxsg_apply_point(query.to_eye(), a, ea);
    oxsg_apply_point(query.to_eye(), b, eb);
    hit = segment_hit(*query.lens, ea, eb, t_best) || hit;
  }
  return hit;
}

OxSgViewPointSource::OxSgViewPointSource(const float* positions, std::size_t vertex_count,
                                         const std::uint32_t* indices, std::size_t point_count)
    : positions_(gather(positions, vertex_count, indices, point_count, 1)) {}

bool OxSgViewMeshSource::pick(const OxSgViewPickQuery& query, double& t_best) const {
  bool hit = false;
  for (const auto& part : parts_) {
    hit = part->pick(query, t_best) || hit;
  }
  return hit;
}

std::unique_ptr<OxSgViewPickSource> oxsg_view_pick_source(const OxSgMeshObject& mesh) {
  return oxsg_view_pick_source(mesh, mesh.positions_.data());
}

std::unique_ptr<OxSgViewPickSource> oxsg_view_pick_source(const OxSgMeshObject& mesh,
                                                          const float* positions) {
  const std::size_t vertices = mesh.vertex_count();
  std::vector<std::unique_ptr<OxSgViewPickSource>> parts;
  if (mesh.triangle_count() > 0) {
    parts.emplace_back(new OxSgViewTriangleSource(positions, vertices, mesh.indices_.data(),
                                                  mesh.triangle_count()));
  }
  if (mesh.line_count() > 0) {
    parts.emplace_back(
        new OxSgViewLineSource(positions, vertices, mesh.line_indices_.data(), mesh.line_count()));
  }
  if (mesh.point_count() > 0) {
    parts.emplace_back(new OxSgViewPointSource(positions, vertices, mesh.point_indices_.data(),
                                               mesh.point_count()));
  }
  if (oxsg_view_points_only(mesh)) {
    parts.emplace_back(new OxSgViewPointSource(positions, vertices));
  }
  if (parts.size() == 1) {
    return std::move(parts.front());
  }
  return std::unique_ptr<OxSgViewPickSource>(new OxSgViewMeshSource(std::move(parts)));
}

OxSgViewBoxEdgeSource::OxSgViewBoxEdgeSource(const Ox3dBBox& box)
    : empty_(box.is_empty())
    , corners_() {
  if (!empty_) {
    oxsg_box_corners(box, corners_);
  }
}

bool OxSgViewBoxEdgeSource::pick(const OxSgViewPickQuery& query, double& t_best) const {
  if (empty_) {
    return false;
  }
  double eye[8][3];
  for (int k = 0; k < 8; ++k) {
    oxsg_apply_point(query.to_eye(), corners_[k], eye[k]);
  }
  const OxSgViewLens& lens = *query.lens;
  bool hit = false;
  // An edge joins two corners that differ in one bit of their index.
  for (int i = 0; i < 8; ++i) {
    for (int bit = 1; bit < 8; bit <<= 1) {
      if ((i & bit) != 0) {
        continue;
      }
      hit = segment_hit(lens, eye[i], eye[i | bit], t_best) || hit;
    }
  }
  return hit;
}

// Whether the entry's box may hold what the pixel shows nearer than `best`, for the entries the
// ray alone cannot judge: a subtree that draws points or lines, hit within a few pixels where
// the ray can miss its box, is judged by its box's place on the picture; below a singular
// transformation the box is carried to the eye and met by the eye's ray.
bool OxSgViewPicker::may_hold(const Frame& frame, double best) const {
  const OxSgViewEntry* e = frame.entry;
  const Ox3dTransform& to_eye = maps_.get(frame.map);
  if (!e->loose) {
    Ox3dBBox box = e->box;
    box.apply(to_eye);
    if (box.is_empty()) {
      return false;
    }
    const double origin[3] = {0.0, 0.0, 0.0};
    double direction[3];
    lens_->direction(direction);
    const double lo[3] = {box.get_min().get_x(), box.get_min().get_y(), box.get_min().get_z()};
    const double hi[3] = {box.get_max().get_x(), box.get_max().get_y(), box.get_max().get_z()};
    double t_enter = 0.0;
    return oxsg_ray_box(origin, direction, lo, hi, best, t_enter);
  }
  double corners[8][3];
  oxsg_box_corners(e->box, corners);
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -x0, y1 = -x0;
  double nearest = x0;
  int in_front = 0;
  for (const auto& corner : corners) {
    double p[3];
    oxsg_apply_point(to_eye, corner, p);
    if (!(p[2] < kInFront)) {
      continue;
    }
    ++in_front;
    nearest = std::min(nearest, -p[2]);
    double x = 0.0;
    double y = 0.0;
    lens_->to_pixel(p, x, y);
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  if (in_front == 0) {
    return false;
  }
  if (in_front < 8) {
    return true; // the box reaches behind the eye: its picture is not the corners' hull
  }
  if (!(nearest < best)) {
    return false;
  }
  const double dx = std::max({x0 - lens_->pixel_x, 0.0, lens_->pixel_x - x1});
  const double dy = std::max({y0 - lens_->pixel_y, 0.0, lens_->pixel_y - y1});
  return dx * dx + dy * dy <= kRadius2;
}

const OxSgNode* OxSgViewPicker::pick(OxSgViewSync& sync, const Ox3dTransform& camera,
                                     const OxSgViewLens& lens) {
  Ox3dTransform view;
  if (!oxsg_invert(camera, view)) {
    return nullptr;
  }
  lens_ = &lens;
  const double eye[3] = {0.0, 0.0, 0.0};
  double eye_direction[3];
  lens.direction(eye_direction);
  for (int k = 1; k >= 0; --k) {
    OxSgViewEntry* root = sync.root(k);
    if (root == nullptr) {
      continue;
    }
    Frame start{root, {}, 0, true};
    oxsg_apply_point(camera, eye, start.ray.origin);
    oxsg_apply_vector(camera, eye_direction, start.ray.direction);
    maps_.reset(view);
    double best = std::numeric_limits<double>::infinity();
    const OxSgNode* hit = nullptr;
    stack_.clear();
    stack_.push_back(start);
    while (!stack_.empty()) {
      const Frame frame = stack_.back();
      stack_.pop_back();
      OxSgViewEntry* e = frame.entry;
      const Ox3dBBox& box = e->box;
      if (box.is_empty()) {
        continue;
      }
      if (frame.local && !e->loose) {
        // Surfaces only, the ray at hand: the box test of every pick, kept inline.
        const double lo[3] = {box.get_min().get_x(), box.get_min().get_y(), box.get_min().get_z()};
        const double hi[3] = {box.get_max().get_x(), box.get_max().get_y(), box.get_max().get_z()};
        double t_enter = 0.0;
        if (!oxsg_ray_box(frame.ray.origin, frame.ray.direction, lo, hi, best, t_enter)) {
          continue;
        }
      } else if (!may_hold(frame, best)) {
        continue;
      }
      if (!oxsg_view_shown(*e)) {
        continue; // switched off since the sync read it: not drawn, so not picked
      }
      const OxGeObject* geometry = e->geometry.get();
      if (e->kind == OxSgCoreKind::geometry && geometry != nullptr) {
        bool met = false;
        if (e->mesh != nullptr) {
          OxSgViewMesh* mesh = e->mesh;
          const auto* object = static_cast<const OxSgMeshObject*>(mesh->object.get());
          if (mesh->skinned) {
            // Posed as drawn, by the joints where they are now: made for this pick, since the
            // joints may have moved without a change of the mesh's node.
            oxsg_pose_skin(*object, e->node, posed_);
            met = oxsg_view_pick_source(*object, posed_.data())->pick(query(frame), best);
          } else {
            if (!mesh->pick) {
              mesh->pick = oxsg_view_pick_source(*object);
            }
            met = mesh->pick->pick(query(frame), best);
          }
        } else {
          met = OxSgViewBoxEdgeSource(geometry->bbox_).pick(query(frame), best);
        }
        if (met) {
          hit = e->node;
        }
      }
      if (e->children.empty()) {
        continue;
      }
      Frame below = frame;
      if (e->kind == OxSgCoreKind::transformation) {
        const OxSgViewTransform& t = *e->transformation;
        below.map = maps_.add(frame.map, t.transform);
        Ox3dTransform inverse;
        if (!oxsg_invert(t.transform, inverse)) {
          // Flattened: no ray can be carried below, but what is drawn there is still met in
          // the eye's frame.
          below.local = false;
        } else if (frame.local) {
          oxsg_apply_point(inverse, frame.ray.origin, below.ray.origin);
          oxsg_apply_vector(inverse, frame.ray.direction, below.ray.direction);
        }
      }
      for (const OxSgViewChild& c : e->children) {
        below.entry = c.entry;
        stack_.push_back(below);
      }
    }
    if (hit != nullptr) {
      lens_ = nullptr;
      return hit;
    }
  }
  lens_ = nullptr;
  return nullptr;
}
