// The draws of a frame.
#include "oxsgviewdrawlist.h"

#include "oxsgviewmath.h"
#include "oxsgviewsync.h"

#include "oxsggraph_i.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>

namespace {

/// The share of the highlight color in a selected node's colors.
constexpr float kHighlight = 0.5f;

double determinant(const Ox3dTransform& t) {
  return t.get(0, 0) * (t.get(1, 1) * t.get(2, 2) - t.get(1, 2) * t.get(2, 1)) -
         t.get(0, 1) * (t.get(1, 0) * t.get(2, 2) - t.get(1, 2) * t.get(2, 0)) +
         t.get(0, 2) * (t.get(1, 0) * t.get(2, 1) - t.get(1, 1) * t.get(2, 0));
}

/// Whether an entry draws: a geometry node with a mesh, or with a box drawn as its wireframe.
bool draws(const OxSgViewEntry& e) {
  const OxGeObject* geometry = e.geometry.get();
  return e.kind == OxSgCoreKind::geometry && geometry != nullptr &&
         (e.mesh != nullptr || !geometry->bbox_.is_empty());
}

// Plane by plane and value by value: the frame that culled is the same frame again only when
// every plane is (two zeros of other signs count as the same plane).
bool same_frustum(const OxSgFrustum& a, const OxSgFrustum& b) {
  for (std::size_t i = 0; i < std::size(a.planes); ++i) {
    const OxSgPlane& p = a.planes[i];
    const OxSgPlane& q = b.planes[i];
    if (p.n[0] != q.n[0] || p.n[1] != q.n[1] || p.n[2] != q.n[2] || p.w != q.w) {
      return false;
    }
  }
  return true;
}

} // namespace

const OxGcRGBAMaterial* OxSgViewDrawList::material_of(const OxSgViewEntry& e) const {
  const auto* mesh_object =
      e.mesh != nullptr ? static_cast<const OxSgMeshObject*>(e.geometry.get()) : nullptr;
  const unsigned int slot = mesh_object != nullptr ? mesh_object->material_ : 0;
  const OxSgGraph& graph = *built_.graph;
  return mesh_object != nullptr && slot < graph.get_number_of_materials() ? graph.get_material(slot)
                                                                          : built_.fallback;
}

// The copy's matrices for a parent frame at `world`: the model-view matrix (of the unit cube's
// edges carried onto the box, for a geometry object drawn as its box) and the normal matrix.
void OxSgViewDrawList::write_instance(const OxSgViewEntry& e, const Ox3dTransform& world,
                                      OxSgViewInstance& out, bool& mirrored) const {
  Ox3dTransform model = world;
  if (e.mesh == nullptr) {
    const OxGeObject* geometry = e.geometry.get();
    const Ox3dPoint lo = geometry->bbox_.get_min();
    const Ox3dPoint hi = geometry->bbox_.get_max();
    model = world * Ox3dTransform::translation(lo.get_x(), lo.get_y(), lo.get_z()) *
            Ox3dTransform::scaling(hi.get_x() - lo.get_x(), hi.get_y() - lo.get_y(),
                                   hi.get_z() - lo.get_z());
  }
  const Ox3dTransform model_view = built_.view * model;
  mirrored = determinant(model_view) < 0.0;
  const OxSgGlMatrix mv = oxsg_gl_matrix(model_view);
  std::memcpy(out.model_view, mv.m, sizeof mv.m);
  oxsg_normal_matrix(model_view, out.normal);
  if (mirrored) {
    // The cofactor matrix turns a mirror's normals inwards; the mirrored copies' front faces
    // are the clockwise ones (the renderer turns the winding), and their normals point out.
    for (float& v : out.normal) {
      v = -v;
    }
  }
}

void OxSgViewDrawList::clear() {
  valid_ = false;
  instances.clear();
  opaque.clear();
  translucent.clear();
  path_.clear();
  draws_.clear();
  culled = 0;
  changed_first = changed_end = rewritten = 0;
}

bool OxSgViewDrawList::update(const Inputs& in, const Translucency& is_translucent) {
  changed_first = changed_end = rewritten = 0;
  if (refresh(in, is_translucent)) {
    return false;
  }
  changed_first = changed_end = rewritten = 0;
  build(in, is_translucent);
  return true;
}

void OxSgViewDrawList::build(const Inputs& in, const Translucency& is_translucent) {
  instances.clear();
  opaque.clear();
  translucent.clear();
  culled = 0;
  draws_.clear();
  stack_.clear();
  path_.clear();
  built_ = in;
  valid_ = in.root != nullptr && in.graph != nullptr;
  if (!valid_) {
    return;
  }
  materials_ = in.graph->get_number_of_materials();
  material_revision_ = in.graph->get_material_revision();
  stack_.push_back(Item{in.root, Ox3dTransform(), in.frustum, false, kNone});
  while (!stack_.empty()) {
    const Item item = stack_.back();
    stack_.pop_back();
    const OxSgViewEntry* e = item.entry;
    const std::size_t at = path_.size();
    path_.push_back(Record{e, item.parent, at + 1, kNone, e->kind, e->geometry.get(), e->mesh,
                           nullptr, oxsg_view_shown(*e)});
    Record& r = path_.back();
    if (e->box.is_empty()) {
      continue; // nothing below draws anything
    }
    if (oxsg_outside(item.frustum, e->box)) {
      // The entry's box, renewed by the sync where revisions changed, holds its whole subtree.
      ++culled;
      continue;
    }
    if (!r.shown) {
      continue; // switched off since the sync read it
    }
    r.open = true;
    const bool highlighted =
        item.highlighted || (in.selection != nullptr && e->node == in.selection);
    if (draws(*e)) {
      Draw d;
      d.path = at;
      d.batch.mesh = e->mesh;
      d.batch.skin_node = e->mesh != nullptr && e->mesh->skinned ? e->node : nullptr;
      d.batch.material = material_of(*e);
      write_instance(*e, item.world, d.instance, d.batch.mirrored);
      d.instance.highlight = highlighted ? kHighlight : 0.0f;
      d.depth = 0.0;
      const bool see_through = e->mesh != nullptr && is_translucent(*e->mesh, *d.batch.material);
      if (see_through) {
        const Ox3dPoint lo = e->mesh->box.get_min();
        const Ox3dPoint hi = e->mesh->box.get_max();
        const double centre[3] = {(lo.get_x() + hi.get_x()) / 2, (lo.get_y() + hi.get_y()) / 2,
                                  (lo.get_z() + hi.get_z()) / 2};
        double eye[3];
        oxsg_apply_point(in.view * item.world, centre, eye);
        d.depth = -eye[2];
      }
      r.material = d.batch.material;
      r.mirrored = d.batch.mirrored;
      r.translucent = see_through;
      r.skinned = d.batch.skin_node != nullptr;
      d.batch.count = see_through ? 0 : 1; // 0 marks a translucent draw until it is placed
      draws_.push_back(d);
    }
    const bool transformed = e->kind == OxSgCoreKind::transformation;
    const Ox3dTransform world =
        transformed ? item.world * e->transformation->transform : item.world;
    const OxSgFrustum below =
        transformed ? oxsg_pull_back(item.frustum, e->transformation->transform) : item.frustum;
    for (const OxSgViewChild& c : e->children) {
      stack_.push_back(Item{c.entry, world, below, highlighted, at});
    }
  }
  // Each subtree is a run of records (the walk is depth first): where each run ends.
  for (std::size_t i = path_.size(); i-- > 1;) {
    Record& parent = path_[path_[i].parent];
    parent.end = std::max(parent.end, path_[i].end);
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
    path_[d->path].instance = instances.size();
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

// Whether the entry's remembered children are still those its record's children were made from.
// The walk took them from last to first.
bool OxSgViewDrawList::same_children(std::size_t at) const {
  const Record& r = path_[at];
  const std::vector<OxSgViewChild>& children = r.entry->children;
  std::size_t k = children.size();
  for (std::size_t j = at + 1; j < r.end; j = path_[j].end) {
    if (k == 0 || children[k - 1].entry != path_[j].entry) {
      return false;
    }
    --k;
  }
  return k == 0;
}

bool OxSgViewDrawList::rewrite(Record& r, const Ox3dTransform& world,
                               const Translucency& is_translucent) {
  const OxSgViewEntry& e = *r.entry;
  if (r.translucent || material_of(e) != r.material ||
      (e.mesh != nullptr &&
       (e.mesh->skinned != r.skinned || is_translucent(*e.mesh, *r.material)))) {
    return false; // the order back to front, or the batch, would change
  }
  if (!inside_ && oxsg_outside(oxsg_pull_back(built_.frustum, world), e.box)) {
    return false; // a fresh list would leave it out
  }
  OxSgViewInstance& instance = instances[r.instance];
  bool mirrored = false;
  write_instance(e, world, instance, mirrored);
  if (mirrored != r.mirrored) {
    return false;
  }
  changed_first = rewritten == 0 ? r.instance : std::min(changed_first, r.instance);
  changed_end = std::max(changed_end, r.instance + 1);
  ++rewritten;
  return true;
}

// Brings the draws up to date in place, where what changed allows it; false where they must be
// built again. The records are walked in the build's order: a subtree that the sync did not
// enter and whose frame did not move has only its switches looked at.
bool OxSgViewDrawList::refresh(const Inputs& in, const Translucency& is_translucent) {
  if (!valid_ || in.root != built_.root || in.graph != built_.graph || in.root == nullptr ||
      in.layout != built_.layout || in.selection != built_.selection ||
      in.fallback != built_.fallback || culled != 0 || in.view != built_.view ||
      !same_frustum(in.frustum, built_.frustum) ||
      in.graph->get_number_of_materials() != materials_ ||
      in.graph->get_material_revision() != material_revision_) {
    return false;
  }
  const unsigned long long read = in.sync;
  // The whole tree within the view volume: no copy can have left it.
  inside_ = oxsg_inside(built_.frustum, in.root->box);
  open_.clear();
  worlds_.resize(1);
  worlds_[0] = Ox3dTransform();
  for (std::size_t i = 0; i < path_.size();) {
    while (!open_.empty() && open_.back().end <= i) {
      open_.pop_back();
    }
    worlds_.resize(open_.empty() ? 1 : open_.back().world + 1); // those of the open records
    Record& r = path_[i];
    const OxSgViewEntry& e = *r.entry;
    const bool entered = e.stamp == read;
    // An entry the sync just read is shown: its walk enters no node that is switched off.
    if (entered ? !r.shown : oxsg_view_shown(e) != r.shown) {
      return false;
    }
    const bool moved_above = !open_.empty() && open_.back().moved;
    if (!entered && !moved_above) {
      // Its revision did not change, so neither did its subtree but, perhaps, by a bare switch;
      // unless an entry in it is shared with a subtree the sync entered, and was read there.
      bool shared_read = false;
      for (std::size_t j = i + 1; j < r.end && !shared_read; ++j) {
        if (oxsg_view_shown(*path_[j].entry) != path_[j].shown) {
          return false;
        }
        shared_read = path_[j].entry->stamp == read;
      }
      if (!shared_read) {
        i = r.end;
        continue;
      }
    }
    if (entered && (e.kind != r.kind || e.geometry.get() != r.geometry || e.mesh != r.mesh ||
                    e.box.is_empty() != !r.open || draws(e) != (r.instance != kNone) ||
                    (r.open && !same_children(i)))) {
      return false;
    }
    if (!r.open) {
      ++i; // switched off or empty, as it was
      continue;
    }
    const std::size_t above = worlds_.size() - 1;
    if (r.instance != kNone && !rewrite(r, worlds_[above], is_translucent)) {
      return false;
    }
    Open open{r.end, above, moved_above};
    if (e.kind == OxSgCoreKind::transformation) {
      open.moved = moved_above || e.moved == read;
      open.world = worlds_.size();
      worlds_.push_back(worlds_[above] * e.transformation->transform);
    }
    open_.push_back(open);
    ++i;
  }
  built_.sync = in.sync;
  return true;
}
