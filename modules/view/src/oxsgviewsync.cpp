// What a widget remembers of a viewport's trees, and the revision walk.
#include "oxsgviewsync.h"

#include "oxsgviewmath.h"

#include "oxsgcore_i.h"
#include "oxsggraph_i.h"
#include "oxsgmeshobject_i.h"

#include <algorithm>
#include <cstdint>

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
  orphans_.clear();
  dirty_.clear();
  stats_.cached_nodes = 0;
}

OxSgViewMesh* OxSgViewSync::acquire_mesh(const OxGeObject* object) {
  const auto found = meshes_.try_emplace(object);
  OxSgViewMesh& mesh = found.first->second;
  if (found.second) {
    mesh.object = object;
    stats_.meshes = meshes_.size();
  }
  ++mesh.users;
  return &mesh;
}

void OxSgViewSync::drop_mesh(OxSgViewMesh* mesh) {
  if (--mesh->users > 0) {
    return;
  }
  gl_.destroy(OxSgGlKind::vertex_array, mesh->vao);
  gl_.destroy(OxSgGlKind::buffer, mesh->vbo);
  gl_.destroy(OxSgGlKind::buffer, mesh->ibo);
  gl_.destroy(OxSgGlKind::buffer, mesh->edges);
  meshes_.erase(mesh->object.get()); // gives back the mesh's reference
  stats_.meshes = meshes_.size();
}

void OxSgViewSync::mark_dirty(OxSgViewMesh* mesh) {
  if (!mesh->dirty) {
    mesh->dirty = true;
    dirty_.push_back(mesh->object.get());
  }
}

OxSgViewEntry* OxSgViewSync::lookup(const OxSgNode* node) {
  OxSgViewEntry& e = entries_[node];
  e.node = node;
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
    for (OxSgViewEntry* c : e.children) {
      release_entry(c);
    }
    if (e.mesh != nullptr) {
      drop_mesh(e.mesh);
    }
    entries_.erase(found); // gives back the entry's geometry reference
  }
}

void OxSgViewSync::set_geometry(OxSgViewEntry* e, const OxGeObject* geometry) {
  const auto* mesh_object = dynamic_cast<const OxSgMeshObject*>(geometry);
  const bool drawn_as_mesh = mesh_object != nullptr && mesh_object->triangle_count() > 0;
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

// Reads the node's core; answers whether its children are to be walked. `replaced` tells whether
// the node holds another core than when it was read last.
bool OxSgViewSync::begin(OxSgViewEntry* e, bool& replaced) {
  const OxSgNode* node = e->node;
  const OxSgCore* core = node->get_core();
  replaced = !e->fresh && core != e->core;
  e->core = core;
  e->revision = node->revision();
  e->fresh = false;
  e->busy = true;
  e->stamp = sync_count_;
  ++stats_.nodes_visited;
  const OxGeObject* geometry = nullptr;
  if (const auto* g = dynamic_cast<const OxSgGeometryCore*>(core)) {
    e->kind = OxSgViewKind::geometry;
    geometry = g->get_geometry();
  } else if (const auto* t = dynamic_cast<const OxSgTransformationCore*>(core)) {
    e->kind = OxSgViewKind::transformation;
    e->transform = t->get_transformation();
    e->singular = !oxsg_invert(e->transform, e->inverse);
    if (e->singular) {
      e->inverse = Ox3dTransform();
    }
  } else if (dynamic_cast<const OxSgGroupCore*>(core) != nullptr) {
    e->kind = OxSgViewKind::group;
  } else {
    e->kind = OxSgViewKind::other;
  }
  set_geometry(e, geometry);
  return e->kind != OxSgViewKind::other;
}

void OxSgViewSync::finish(OxSgViewEntry* e, std::vector<OxSgViewEntry*>& children) {
  for (OxSgViewEntry* c : children) {
    ++c->parents;
  }
  std::vector<OxSgViewEntry*> old;
  old.swap(e->children);
  e->children.swap(children);
  for (OxSgViewEntry* c : old) {
    release_entry(c);
  }
  Ox3dBBox below;
  for (const OxSgViewEntry* c : e->children) {
    below.update_bbox(c->box);
  }
  e->box = Ox3dBBox();
  switch (e->kind) {
  case OxSgViewKind::geometry:
    if (e->geometry.get() != nullptr) {
      e->box.update_bbox(e->geometry.get()->bbox_);
    }
    e->box.update_bbox(below);
    break;
  case OxSgViewKind::transformation:
    if (!below.is_empty()) {
      below.apply(e->transform);
      e->box = below;
    }
    break;
  case OxSgViewKind::group:
    e->box = below;
    break;
  case OxSgViewKind::other:
    break;
  }
  e->busy = false;
}

// The revision walk from one root: only entries whose node's revision changed are read again.
// An explicit stack, so that a deep chain of nodes needs no deep call stack.
OxSgViewEntry* OxSgViewSync::visit(const OxSgNode* root) {
  OxSgViewEntry* top = lookup(root);
  if (!top->fresh && top->revision == root->revision()) {
    return top;
  }
  std::vector<Frame> stack;
  auto push = [&](OxSgViewEntry* e, bool renew) {
    bool replaced = false;
    if (begin(e, replaced)) {
      stack.push_back(Frame{e, renew || replaced, e->node->get_children().begin(),
                            e->node->get_children().end(), std::vector<OxSgViewEntry*>()});
    } else {
      std::vector<OxSgViewEntry*> none;
      finish(e, none);
    }
  };
  push(top, false);
  while (!stack.empty()) {
    const std::size_t f = stack.size() - 1;
    if (stack[f].next == stack[f].end) {
      finish(stack[f].entry, stack[f].children);
      stack.pop_back();
      continue;
    }
    const OxSgNode* child = *stack[f].next;
    ++stack[f].next;
    if (child == nullptr || !child->is_active() || !child->is_visible()) {
      continue;
    }
    OxSgViewEntry* c = lookup(child);
    if (c->busy) {
      ++stats_.cycles;
      continue;
    }
    stack[f].children.push_back(c);
    const bool renew = stack[f].renew && c->stamp != sync_count_;
    if (renew || c->fresh || c->revision != child->revision()) {
      push(c, renew);
    }
  }
  return top;
}

void OxSgViewSync::upload(OxSgViewMesh* mesh) {
  const auto* object = static_cast<const OxSgMeshObject*>(mesh->object.get());
  const std::size_t vertices = object->vertex_count();
  std::vector<float> interleaved(vertices * 6, 0.0f);
  for (std::size_t v = 0; v < vertices; ++v) {
    std::copy_n(&object->positions_[v * 3], 3, &interleaved[v * 6]);
  }
  // Triangles that name a missing vertex are left out rather than read beyond the buffer.
  std::vector<std::uint32_t> indices;
  indices.reserve(object->indices_.size());
  for (std::size_t t = 0; t < object->triangle_count(); ++t) {
    const std::uint32_t* tri = &object->indices_[t * 3];
    if (tri[0] < vertices && tri[1] < vertices && tri[2] < vertices) {
      indices.insert(indices.end(), tri, tri + 3);
    }
  }
  if (object->normals_.size() == vertices * 3) {
    for (std::size_t v = 0; v < vertices; ++v) {
      std::copy_n(&object->normals_[v * 3], 3, &interleaved[v * 6 + 3]);
    }
  } else {
    // No normals in the file: each vertex takes the area-weighted sum of its faces' normals.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
      const float* p[3];
      for (int k = 0; k < 3; ++k) {
        p[k] = &object->positions_[std::size_t(indices[t + k]) * 3];
      }
      const float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
      const float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
      const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                          e1[0] * e2[1] - e1[1] * e2[0]};
      for (int k = 0; k < 3; ++k) {
        for (int a = 0; a < 3; ++a) {
          interleaved[std::size_t(indices[t + k]) * 6 + 3 + a] += n[a];
        }
      }
    }
  }
  gl_.current();
  if (mesh->vao == 0) {
    mesh->vao = gl_.make(OxSgGlKind::vertex_array);
    mesh->vbo = gl_.make(OxSgGlKind::buffer);
    mesh->ibo = gl_.make(OxSgGlKind::buffer);
  }
  glBindVertexArray(mesh->vao);
  glBindBuffer(GL_ARRAY_BUFFER, mesh->vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * sizeof(float)), interleaved.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)),
               indices.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  // The API takes the offset into the bound buffer as a pointer.
  const void* normal_offset =
      reinterpret_cast<const void*>(3 * sizeof(float)); // NOLINT(performance-no-int-to-ptr)
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), normal_offset);
  glBindVertexArray(0);
  mesh->index_count = static_cast<GLsizei>(indices.size());
  gl_.destroy(OxSgGlKind::buffer, mesh->edges); // made again from the new triangles
  mesh->pick.reset();
  mesh->dirty = false;
  ++stats_.mesh_uploads;
  ++stats_.total_mesh_uploads;
}

void OxSgViewSync::sync(const OxSgGraph* graph, unsigned int viewport) {
  ++sync_count_;
  stats_.nodes_visited = 0;
  stats_.mesh_uploads = 0;
  stats_.cycles = 0;
  const OxSgGraph::GraphViewportData* record =
      graph != nullptr ? graph->get_viewport_data(viewport) : nullptr;
  const OxSgNode* wanted[2] = {record != nullptr ? record->node_ : nullptr,
                               record != nullptr ? record->gui_node_ : nullptr};
  for (int k = 0; k < 2; ++k) {
    OxSgViewEntry* e = nullptr;
    if (wanted[k] != nullptr && wanted[k]->is_active() && wanted[k]->is_visible()) {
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
  stats_.cached_nodes = entries_.size();
}
