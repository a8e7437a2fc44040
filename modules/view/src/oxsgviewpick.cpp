// Picking.
#include "oxsgviewpick.h"

#include "oxsgviewmath.h"
#include "oxsgviewsync.h"

#include "oxsgmeshobject_i.h"

#include <limits>

OxSgViewPickSource::~OxSgViewPickSource() = default;

bool OxSgViewTriangleSource::pick(const OxSgViewPickRay& ray, double& t_best) const {
  return bvh_.intersect(ray.origin, ray.direction, t_best);
}

OxSgViewBoxSource::OxSgViewBoxSource(const Ox3dBBox& box)
    : empty_(box.is_empty())
    , lo_{box.get_min().get_x(), box.get_min().get_y(), box.get_min().get_z()}
    , hi_{box.get_max().get_x(), box.get_max().get_y(), box.get_max().get_z()} {}

bool OxSgViewBoxSource::pick(const OxSgViewPickRay& ray, double& t_best) const {
  double t = 0.0;
  if (empty_ || !oxsg_ray_box(ray.origin, ray.direction, lo_, hi_, t_best, t) || !(t < t_best)) {
    return false;
  }
  t_best = t;
  return true;
}

const OxSgNode* OxSgViewPicker::pick(OxSgViewSync& sync, const Ox3dTransform& camera,
                                     const double eye_direction[3]) {
  const double eye[3] = {0.0, 0.0, 0.0};
  for (int k = 1; k >= 0; --k) {
    OxSgViewEntry* root = sync.root(k);
    if (root == nullptr) {
      continue;
    }
    Frame start{root, {}};
    oxsg_apply_point(camera, eye, start.ray.origin);
    oxsg_apply_vector(camera, eye_direction, start.ray.direction);
    double best = std::numeric_limits<double>::infinity();
    const OxSgNode* hit = nullptr;
    stack_.clear();
    stack_.push_back(start);
    while (!stack_.empty()) {
      const Frame frame = stack_.back();
      stack_.pop_back();
      OxSgViewEntry* e = frame.entry;
      if (e->box.is_empty()) {
        continue;
      }
      const double lo[3] = {e->box.get_min().get_x(), e->box.get_min().get_y(),
                            e->box.get_min().get_z()};
      const double hi[3] = {e->box.get_max().get_x(), e->box.get_max().get_y(),
                            e->box.get_max().get_z()};
      double t_enter = 0.0;
      if (!oxsg_ray_box(frame.ray.origin, frame.ray.direction, lo, hi, best, t_enter)) {
        continue;
      }
      if (e->kind == OxSgViewKind::geometry && e->geometry.get() != nullptr) {
        if (e->mesh != nullptr) {
          OxSgViewMesh* mesh = e->mesh;
          if (!mesh->pick) {
            const auto* object = static_cast<const OxSgMeshObject*>(mesh->object.get());
            mesh->pick.reset(
                new OxSgViewTriangleSource(object->positions_.data(), object->vertex_count(),
                                           object->indices_.data(), object->triangle_count()));
          }
          if (mesh->pick->pick(frame.ray, best)) {
            hit = e->node;
          }
        } else if (OxSgViewBoxSource(e->geometry.get()->bbox_).pick(frame.ray, best)) {
          // A geometry object without a mesh is hit where its box is.
          hit = e->node;
        }
      }
      if (e->children.empty()) {
        continue;
      }
      Frame below = frame;
      if (e->kind == OxSgViewKind::transformation) {
        if (e->singular) {
          continue; // flattened to nothing: no ray meets it
        }
        oxsg_apply_point(e->inverse, frame.ray.origin, below.ray.origin);
        oxsg_apply_vector(e->inverse, frame.ray.direction, below.ray.direction);
      }
      for (OxSgViewEntry* c : e->children) {
        below.entry = c;
        stack_.push_back(below);
      }
    }
    if (hit != nullptr) {
      return hit;
    }
  }
  return nullptr;
}
