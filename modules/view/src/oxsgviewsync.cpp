// What a widget remembers of a viewport's trees, and the revision walk that keeps it current:
// the entries, what each node's core and children were when last read, and the sweep of those
// no longer drawn. The meshes the entries draw are uploaded in oxsgviewupload.cpp.
#include "oxsgviewsync.h"

#include "oxsgviewmath.h"

#include "oxsgboxrule_i.h"
#include "oxsgcore_i.h"
#include "oxsggraph_i.h"
#include "oxsgmeshobject_i.h"

#include <functional>
#include <typeinfo>

OxSgViewSync::~OxSgViewSync() {
  // The graphics objects that forget did not give back go with their context.
  roots_[0] = nullptr;
  roots_[1] = nullptr;
  entries_.clear();
  meshes_.clear();
}

void OxSgViewSync::forget() {
  roots_[0] = nullptr;
  roots_[1] = nullptr;
  for (auto& entry : entries_) {
    if (entry.second.mesh != nullptr) {
      drop_mesh(entry.second.mesh);
      entry.second.mesh = nullptr;
    }
  }
  entries_.clear();
  ++layout_;
  orphans_.clear();
  dirty_.clear();
  for (Level& level : levels_) {
    level = Level();
  }
  stats_.cached_nodes = 0;
}

OxSgViewEntry* OxSgViewSync::lookup(const OxSgNode* node) {
  const auto found = entries_.try_emplace(node);
  OxSgViewEntry& e = found.first->second;
  if (found.second) {
    e.node = node;
    ++layout_;
  }
  return &e;
}

// An entry that nothing holds any more is erased by the sweep at the end of the sync, not here:
// the running walk may still hold it in a list of children not yet stored (a node moved from one
// parent to another).
void OxSgViewSync::release_entry(OxSgViewEntry* e) {
  if (--e->parents == 0) {
    orphans_.push_back(e->node);
  }
}

void OxSgViewSync::sweep() {
  while (!orphans_.empty()) {
    const OxSgNode* node = orphans_.back();
    orphans_.pop_back();
    const auto found = entries_.find(node);
    if (found == entries_.end() || found->second.parents > 0) {
      continue;
    }
    OxSgViewEntry& e = found->second;
    for (const OxSgViewChild& c : e.children) {
      release_entry(c.entry);
    }
    if (e.mesh != nullptr) {
      drop_mesh(e.mesh);
    }
    entries_.erase(found); // gives back the entry's geometry reference
    ++layout_;
  }
}

void OxSgViewSync::set_geometry(OxSgViewEntry* e, const OxGeObject* geometry) {
  const auto* mesh_object = dynamic_cast<const OxSgMeshObject*>(geometry);
  const bool drawn_as_mesh = mesh_object != nullptr &&
                             (mesh_object->triangle_count() > 0 || mesh_object->vertex_count() > 0);
  if (geometry != e->geometry.get() || drawn_as_mesh != (e->mesh != nullptr)) {
    if (e->mesh != nullptr) {
      drop_mesh(e->mesh);
      e->mesh = nullptr;
    }
    e->geometry = geometry;
    if (drawn_as_mesh) {
      e->mesh = acquire_mesh(geometry);
    }
  }
  if (e->mesh != nullptr) {
    mark_dirty(e->mesh);
  }
}

namespace {

/// The core as the class of the kind the traversal found: a core of exactly that class is cast
/// statically (most are, and a sync of many moved nodes reads many), a derived one dynamically,
/// since it may hold its OxSgCore part in another base than the kind's.
template <class Kind>
const Kind& core_as(const OxSgCore& core) {
  return typeid(core) == typeid(Kind) ? static_cast<const Kind&>(core)
                                      : dynamic_cast<const Kind&>(core);
}

} // namespace

// The child's record, taken from the parent's remembered children when it is there (the two
// lists run in the same order, so the search moves on from where the last child was found) and
// made from the map's entry otherwise. Remembered children passed over are no longer drawn there.
OxSgViewChild& OxSgViewSync::adopt(Level& parent, const OxSgNode* child) {
  const std::less<const OxSgNode*> before;
  while (parent.cursor < parent.old.size() && before(parent.old[parent.cursor].node, child)) {
    release_entry(parent.old[parent.cursor++].entry);
    parent.merge_all = true;
  }
  if (parent.cursor < parent.old.size() && parent.old[parent.cursor].node == child) {
    parent.children.push_back(parent.old[parent.cursor++]); // keeps the place it held
  } else {
    OxSgViewEntry* e = lookup(child);
    ++e->parents;
    parent.children.push_back(OxSgViewChild{child, e, e->revision, !e->fresh});
    parent.added.update_bbox(e->box);
    parent.added_loose = parent.added_loose || e->loose;
  }
  return parent.children.back();
}

// Reads the node's core, of the kind the traversal found; answers whether the node holds another
// core than when it was read last. A new core can lie at the old one's address, so the address
// is compared together with the node's count of replacements. The count wraps at 65536: only a
// core replaced a multiple of 65536 times between two syncs, ending at the address it started
// from, would pass for the old one. Ruling that out too (treating every node read 65536
// revisions after its last read as replaced) would read large unchanged subtrees again in
// scenes that merely draw many revisions elsewhere.
bool OxSgViewSync::begin(OxSgViewEntry* e, OxSgCoreKind kind, const OxSgCore* core) {
  const OxSgNode* node = e->node;
  const bool replaced =
      !e->fresh && (core != e->core || node->core_replacements() != e->core_replacements);
  e->core = core;
  e->core_replacements = node->core_replacements();
  e->kind = kind;
  e->revision = node->revision();
  e->fresh = false;
  e->stamp = sync_count_;
  ++stats_.nodes_visited;
  const OxGeObject* geometry = nullptr;
  if (kind == OxSgCoreKind::geometry) {
    geometry = core_as<OxSgGeometryCore>(*core).get_geometry();
  } else if (kind == OxSgCoreKind::transformation) {
    if (!e->transformation) {
      e->transformation.reset(new OxSgViewTransform());
    }
    const Ox3dTransform& now = core_as<OxSgTransformationCore>(*core).get_transformation();
    if (e->moved == 0 || e->transformation->transform != now) {
      e->transformation->transform = now;
      e->moved = sync_count_;
    }
  }
  set_geometry(e, geometry);
  return replaced;
}

void OxSgViewSync::finish(std::size_t depth) {
  Level& level = levels_[depth];
  OxSgViewEntry* e = level.entry;
  while (level.cursor < level.old.size()) {
    release_entry(level.old[level.cursor++].entry);
    level.merge_all = true;
  }
  level.old.clear();
  e->children.swap(level.children);
  level.children.clear();
  if (level.merge_all) {
    e->below = Ox3dBBox();
    e->loose_below = false;
    for (const OxSgViewChild& c : e->children) {
      e->below.update_bbox(c.entry->box);
      e->loose_below = e->loose_below || c.entry->loose;
    }
  } else {
    e->below.update_bbox(level.added);
    e->loose_below = e->loose_below || level.added_loose;
  }
  const Ox3dBBox before = e->box;
  const bool was_loose = e->loose;
  const OxGeObject* geometry = e->geometry.get();
  bool loose = e->loose_below;
  if (e->kind == OxSgCoreKind::geometry && geometry != nullptr) {
    loose = loose || (e->mesh != nullptr
                          ? oxsg_view_draws_loose(*static_cast<const OxSgMeshObject*>(geometry))
                          : !geometry->bbox_.is_empty());
  }
  e->loose = loose;
  // The graph's box rule, with a mesh's box as the view takes it (its positions' box where its
  // own is empty); the children's box is kept for the next sync's merges.
  e->box = Ox3dBBox();
  Ox3dBBox below = e->below;
  oxsg_merge_box_contribution(
      e->kind,
      [&](Ox3dBBox& box) {
        if (e->mesh != nullptr) {
          box.update_bbox(e->mesh->box);
        } else if (geometry != nullptr) {
          box.update_bbox(geometry->bbox_);
        }
      },
      [&]() -> const Ox3dTransform& { return e->transformation->transform; }, below, e->box);
  if (depth > 0) {
    // What the parent merges: a box that grew joins its union; one that shrank, or a subtree
    // that no longer draws points or lines, makes the parent merge all its children again.
    Level& parent = levels_[depth - 1];
    Ox3dBBox around = e->box;
    around.update_bbox(before);
    if (around != e->box || (was_loose && !loose)) {
      parent.merge_all = true;
    } else {
      parent.added.update_bbox(e->box);
      parent.added_loose = parent.added_loose || loose;
    }
  }
}

// The revision walk from one root: only nodes whose revision changed are read again, and only
// their children are entered.
OxSgViewEntry* OxSgViewSync::visit(const OxSgNode* root) {
  OxSgViewEntry* top = lookup(root);
  if (!top->fresh && top->revision == root->revision()) {
    return top;
  }
  OxSgTraversal walk(root);
  while (walk.next()) {
    const std::size_t depth = walk.depth();
    if (walk.event() == OxSgTraversal::Event::leave) {
      if (levels_[depth].read) {
        finish(depth);
      }
      continue;
    }
    if (levels_.size() <= depth) {
      levels_.resize(depth + 1);
    }
    Level& level = levels_[depth];
    OxSgViewEntry* e = top;
    OxSgViewChild* record = nullptr;
    bool renew = false;
    if (depth > 0) {
      Level& parent = levels_[depth - 1];
      record = &adopt(parent, walk.node());
      e = record->entry;
      renew = parent.renew && e->stamp != sync_count_;
      if (!renew && record->read && record->revision == walk.node()->revision()) {
        level.read = false;
        walk.skip_children();
        continue;
      }
    }
    level.read = true;
    level.entry = e;
    level.renew = begin(e, walk.kind(), walk.core()) || renew;
    if (record != nullptr) {
      record->revision = e->revision;
      record->read = true;
    }
    level.old.swap(e->children);
    level.cursor = 0;
    level.children.clear();
    level.merge_all = false;
    level.added = Ox3dBBox();
    level.added_loose = false;
  }
  stats_.cycles += walk.cycles_cut();
  return top;
}

void OxSgViewSync::sync(const OxSgGraph* graph, unsigned int viewport) {
  ++sync_count_;
  stats_.nodes_visited = 0;
  stats_.mesh_uploads = 0;
  stats_.vertex_uploads = 0;
  stats_.cycles = 0;
  try {
    walk(graph, viewport);
  } catch (...) {
    // A walk cut short leaves entries half read (their children moved aside, not stored again):
    // forgetting them all makes the next sync read everything afresh.
    forget();
    throw;
  }
  stats_.cached_nodes = entries_.size();
}

void OxSgViewSync::walk(const OxSgGraph* graph, unsigned int viewport) {
  const OxSgGraph::GraphViewportData* record =
      graph != nullptr ? graph->get_viewport_data(viewport) : nullptr;
  const OxSgNode* wanted[2] = {record != nullptr ? record->node_ : nullptr,
                               record != nullptr ? record->gui_node_ : nullptr};
  for (int k = 0; k < 2; ++k) {
    OxSgViewEntry* e = nullptr;
    if (wanted[k] != nullptr && oxsg_node_shown(*wanted[k])) {
      e = visit(wanted[k]);
      ++e->parents;
    }
    if (roots_[k] != nullptr) {
      release_entry(roots_[k]);
    }
    roots_[k] = e;
  }
  sweep();
  for (const OxGeObject* object : dirty_) {
    const auto found = meshes_.find(object);
    if (found != meshes_.end() && found->second.dirty) {
      upload(&found->second);
    }
  }
  dirty_.clear();
}
