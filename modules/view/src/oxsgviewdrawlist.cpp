// The draws of a frame.
#include "oxsgviewdrawlist.h"

#include "oxsgviewmath.h"
#include "oxsgviewsync.h"

#include "oxsggraph_i.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

/// The share of the highlight color in a selected node's colors.
constexpr float kHighlight = 0.5f;

double determinant(const Ox3dTransform& t) {
  return t.get(0, 0) * (t.get(1, 1) * t.get(2, 2) - t.get(1, 2) * t.get(2, 1)) -
         t.get(0, 1) * (t.get(1, 0) * t.get(2, 2) - t.get(1, 2) * t.get(2, 0)) +
         t.get(0, 2) * (t.get(1, 0) * t.get(2, 1) - t.get(1, 1) * t.get(2, 0));
}

} // namespace

void OxSgViewDrawList::build(const OxSgViewEntry* root, const OxSgGraph& graph,
                             const Ox3dTransform& view, const OxSgFrustum& frustum,
                             const OxSgNode* selection, const OxGcRGBAMaterial* fallback,
                             const Translucency& is_translucent) {
  instances.clear();
  opaque.clear();
  translucent.clear();
  culled = 0;
  draws_.clear();
  stack_.clear();
  if (root == nullptr) {
    return;
  }
  stack_.push_back(Item{root, Ox3dTransform(), frustum, false});
  while (!stack_.empty()) {
    const Item item = stack_.back();
    stack_.pop_back();
    const OxSgViewEntry* e = item.entry;
    if (e->box.is_empty()) {
      continue; // nothing below draws anything
    }
    if (oxsg_outside(item.frustum, e->box)) {
      // The entry's box, renewed by the sync where revisions changed, holds its whole subtree.
      ++culled;
      continue;
    }
    if (!oxsg_view_shown(*e)) {
      continue; // switched off since the sync read it
    }
    const bool highlighted = item.highlighted || (selection != nullptr && e->node == selection);
    const OxGeObject* geometry = e->geometry.get();
    if (e->kind == OxSgCoreKind::geometry && geometry != nullptr &&
        (e->mesh != nullptr || !geometry->bbox_.is_empty())) {
      Draw d;
      d.batch.mesh = e->mesh;
      d.batch.skin_node = e->mesh != nullptr && e->mesh->skinned ? e->node : nullptr;
      const auto* mesh_object =
          e->mesh != nullptr ? static_cast<const OxSgMeshObject*>(geometry) : nullptr;
      const unsigned int slot = mesh_object != nullptr ? mesh_object->material_ : 0;
      d.batch.material = mesh_object != nullptr && slot < graph.get_number_of_materials()
                             ? graph.get_material(slot)
                             : fallback;
      Ox3dTransform model = item.world;
      if (e->mesh == nullptr) {
        // The wireframe is the unit cube's edges, carried onto the box.
        const Ox3dPoint lo = geometry->bbox_.get_min();
        const Ox3dPoint hi = geometry->bbox_.get_max();
        model = item.world * Ox3dTransform::translation(lo.get_x(), lo.get_y(), lo.get_z()) *
                Ox3dTransform::scaling(hi.get_x() - lo.get_x(), hi.get_y() - lo.get_y(),
                                       hi.get_z() - lo.get_z());
      }
      const Ox3dTransform model_view = view * model;
      d.batch.mirrored = determinant(model_view) < 0.0;
      const OxSgGlMatrix mv = oxsg_gl_matrix(model_view);
      std::memcpy(d.instance.model_view, mv.m, sizeof mv.m);
      oxsg_normal_matrix(model_view, d.instance.normal);
      if (d.batch.mirrored) {
        // The cofactor matrix turns a mirror's normals inwards; the mirrored copies' front faces
        // are the clockwise ones (the renderer turns the winding), and their normals point out.
        for (float& v : d.instance.normal) {
          v = -v;
        }
      }
      d.instance.highlight = highlighted ? kHighlight : 0.0f;
      d.depth = 0.0;
      const bool see_through = e->mesh != nullptr && is_translucent(*e->mesh, *d.batch.material);
      if (see_through) {
        const Ox3dPoint lo = e->mesh->box.get_min();
        const Ox3dPoint hi = e->mesh->box.get_max();
        const double centre[3] = {(lo.get_x() + hi.get_x()) / 2, (lo.get_y() + hi.get_y()) / 2,
                                  (lo.get_z() + hi.get_z()) / 2};
        double eye[3];
        oxsg_apply_point(model_view, centre, eye);
        d.depth = -eye[2];
      }
      d.batch.count = see_through ? 0 : 1; // 0 marks a translucent draw until it is placed
      draws_.push_back(d);
    }
    const bool transformed = e->kind == OxSgCoreKind::transformation;
    const Ox3dTransform world =
        transformed ? item.world * e->transformation->transform : item.world;
    const OxSgFrustum below =
        transformed ? oxsg_pull_back(item.frustum, e->transformation->transform) : item.frustum;
    for (const OxSgViewChild& c : e->children) {
      stack_.push_back(Item{c.entry, world, below, highlighted});
    }
  }

  // Opaque copies grouped by mesh, material and winding, each group one instanced batch; the
  // walk's order is kept within a group.
  const auto split = std::stable_partition(draws_.begin(), draws_.end(),
                                           [](const Draw& d) { return d.batch.count == 1; });
  // The key names the caller's objects, not the widget's, so that two widgets showing one
  // graph draw in one order (coplanar faces show whichever comes first).
  auto key = [](const Draw& d) {
    const OxGeObject* object = d.batch.mesh != nullptr ? d.batch.mesh->object.get() : nullptr;
    return std::make_tuple(object, d.batch.material, d.batch.mirrored);
  };
  std::stable_sort(draws_.begin(), split,
                   [&key](const Draw& a, const Draw& b) { return key(a) < key(b); });
  // Translucent copies back to front, so that each blends over what lies behind it.
  std::stable_sort(split, draws_.end(),
                   [](const Draw& a, const Draw& b) { return a.depth > b.depth; });
  instances.reserve(draws_.size());
  for (auto d = draws_.begin(); d != draws_.end(); ++d) {
    const bool grouped = d < split;
    OxSgViewBatch batch = d->batch;
    batch.first = instances.size();
    batch.count = 1;
    instances.push_back(d->instance);
    std::vector<OxSgViewBatch>& batches = grouped ? opaque : translucent;
    OxSgViewBatch* last = batches.empty() ? nullptr : &batches.back();
    if (grouped && last != nullptr && last->mesh == batch.mesh &&
        last->material == batch.material && last->mirrored == batch.mirrored &&
        batch.skin_node == nullptr) {
      ++last->count;
    } else {
      batches.push_back(batch);
    }
  }
}
