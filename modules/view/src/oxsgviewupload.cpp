// The meshes of a widget's remembered trees in the graphics system: which entries share one,
// what each mesh object draws (triangles, lines, points, a skin), and its upload as one vertex
// buffer and one index buffer.
#include "oxsgviewsync.h"

#include "oxsgmeshobject_i.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

bool oxsg_view_points_only(const OxSgMeshObject& mesh) {
  return mesh.triangle_count() == 0 && mesh.line_count() == 0 && mesh.point_count() == 0 &&
         mesh.vertex_count() > 0;
}

bool oxsg_view_skinned(const OxSgMeshObject& mesh) {
  const OxSgSkin* skin = mesh.skin_.get();
  return skin != nullptr && skin->joints.size() <= kOxSgViewMaxJoints &&
         skin->vertex_weights.size() == mesh.vertex_count() * OxSgSkin::kWeightsPerVertex &&
         skin->vertex_joints.size() == skin->vertex_weights.size();
}

bool oxsg_view_draws_loose(const OxSgMeshObject& mesh) {
  return mesh.line_count() > 0 || mesh.point_count() > 0 || oxsg_view_points_only(mesh);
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
    const auto* object = static_cast<const OxSgMeshObject*>(mesh->object.get());
    mesh->box = object->bbox_.is_empty() ? object->positions_bbox() : object->bbox_;
  }
}

namespace {

/// Floats per vertex in the graphics system: position, normal, texture coordinates, color; a
/// skinned mesh's vertices add four joint numbers and four weights.
constexpr std::size_t kStride = 12;
constexpr std::size_t kSkinnedStride = 20;

/// The primitives of `count` indices each that name only existing vertices, appended to `out`:
/// those that name a missing vertex are left out rather than read beyond the buffer.
void append_valid(const std::vector<std::uint32_t>& in, std::size_t count, std::size_t vertices,
                  std::vector<std::uint32_t>& out) {
  for (std::size_t i = 0; i + count <= in.size(); i += count) {
    if (std::all_of(&in[i], &in[i] + count, [vertices](std::uint32_t v) { return v < vertices; })) {
      out.insert(out.end(), &in[i], &in[i] + count);
    }
  }
}

/// The vertices as the shaders read them; texture coordinates and colors that the mesh lacks,
/// or that do not match its vertex count, read 0 and opaque white.
std::vector<float> interleave(const OxSgMeshObject& object,
                              const std::vector<std::uint32_t>& triangles, bool colors,
                              std::size_t stride) {
  const std::size_t vertices = object.vertex_count();
  std::vector<float> out(vertices * stride, 0.0f);
  const bool texcoords = object.texcoords_.size() == vertices * 2;
  if (stride == kSkinnedStride) {
    const OxSgSkin& skin = *object.skin_;
    for (std::size_t v = 0; v < vertices; ++v) {
      for (std::size_t i = 0; i < 4; ++i) {
        out[v * stride + 12 + i] = float(skin.vertex_joints[v * 4 + i]);
        out[v * stride + 16 + i] = skin.vertex_weights[v * 4 + i];
      }
    }
  }
  for (std::size_t v = 0; v < vertices; ++v) {
    float* o = &out[v * stride];
    std::copy_n(&object.positions_[v * 3], 3, o);
    if (texcoords) {
      std::copy_n(&object.texcoords_[v * 2], 2, o + 6);
    }
    if (colors) {
      std::copy_n(&object.colors_[v * 4], 4, o + 8);
    } else {
      std::fill_n(o + 8, 4, 1.0f);
    }
  }
  // The file's normals where it gives them; a vertex without one, or whose normal is zero (as
  // files that write no normals store them), takes the area-weighted sum of its faces' normals.
  const bool file_normals = object.normals_.size() == vertices * 3;
  std::vector<bool> computed(vertices, !file_normals);
  bool any_computed = !file_normals;
  if (file_normals) {
    for (std::size_t v = 0; v < vertices; ++v) {
      const float* n = &object.normals_[v * 3];
      if (n[0] != 0.0f || n[1] != 0.0f || n[2] != 0.0f) {
        std::copy_n(n, 3, &out[v * stride + 3]);
      } else {
        computed[v] = true;
        any_computed = true;
      }
    }
  }
  if (!any_computed) {
    return out;
  }
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const float* p[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = &object.positions_[std::size_t(triangles[t + k]) * 3];
    }
    const float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                        e1[0] * e2[1] - e1[1] * e2[0]};
    for (int k = 0; k < 3; ++k) {
      if (computed[triangles[t + k]]) {
        for (int a = 0; a < 3; ++a) {
          out[std::size_t(triangles[t + k]) * stride + 3 + a] += n[a];
        }
      }
    }
  }
  return out;
}

/// The bits of a float, which tell apart what equality of values would merge (0 and -0) or never
/// match (NaN).
std::uint32_t bits_of(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

/// Whether two vertices hold the same bits in every float.
bool same_bits(const float* a, const float* b, std::size_t stride) {
  for (std::size_t f = 0; f < stride; ++f) {
    if (bits_of(a[f]) != bits_of(b[f])) {
      return false;
    }
  }
  return true;
}

/// Vertices that agree in every float, bit for bit, become one and the indices name it, so that
/// the driver shades a corner once however many primitives share it. Files such as OBJ give
/// every corner of every face a vertex of its own; those of a smooth surface are shared by about
/// six triangles. The picture does not change: each merged vertex carries the same values.
void share_identical_vertices(std::vector<float>& interleaved, std::vector<std::uint32_t>& indices,
                              std::size_t stride) {
  const std::size_t vertices = interleaved.size() / stride;
  if (vertices < 2) {
    return;
  }
  std::size_t slots = 1;
  while (slots < vertices * 2) {
    slots *= 2;
  }
  constexpr std::uint32_t kEmpty = 0xffffffffu;
  std::vector<std::uint32_t> table(slots, kEmpty); // kept vertex per slot, open addressing
  std::vector<std::uint32_t> kept_as(vertices);
  std::uint32_t kept = 0;
  for (std::size_t v = 0; v < vertices; ++v) {
    const float* vertex = &interleaved[v * stride];
    std::uint64_t hash = 0x9e3779b97f4a7c15u;
    for (std::size_t f = 0; f < stride; ++f) {
      hash = (hash ^ bits_of(vertex[f])) * 0x100000001b3u;
    }
    std::size_t slot = std::size_t(hash ^ (hash >> 29)) & (slots - 1);
    for (;; slot = (slot + 1) & (slots - 1)) {
      if (table[slot] == kEmpty) {
        // A new vertex: moved down to its place among the kept ones (never above where it was).
        table[slot] = kept;
        std::memmove(&interleaved[std::size_t(kept) * stride], vertex, stride * sizeof(float));
        kept_as[v] = kept++;
        break;
      }
      if (same_bits(&interleaved[std::size_t(table[slot]) * stride], vertex, stride)) {
        kept_as[v] = table[slot];
        break;
      }
    }
  }
  interleaved.resize(std::size_t(kept) * stride);
  for (std::uint32_t& index : indices) {
    index = kept_as[index];
  }
}

/// The API takes an offset into the bound buffer as a pointer.
const void* byte_offset(std::size_t bytes) {
  return reinterpret_cast<const void*>(bytes); // NOLINT(performance-no-int-to-ptr)
}

} // namespace

void OxSgViewSync::upload(OxSgViewMesh* mesh) {
  const auto* object = static_cast<const OxSgMeshObject*>(mesh->object.get());
  const std::size_t vertices = object->vertex_count();
  // One index buffer: the triangles, then the line segments, then the points.
  std::vector<std::uint32_t> indices;
  indices.reserve(object->indices_.size() + object->line_indices_.size() +
                  object->point_indices_.size());
  append_valid(object->indices_, 3, vertices, indices);
  const std::size_t triangle_indices = indices.size();
  append_valid(object->line_indices_, 2, vertices, indices);
  const std::size_t line_indices = indices.size() - triangle_indices;
  append_valid(object->point_indices_, 1, vertices, indices);
  if (oxsg_view_points_only(*object)) {
    // Vertices without primitives: a point at every vertex.
    for (std::size_t v = 0; v < vertices; ++v) {
      indices.push_back(static_cast<std::uint32_t>(v));
    }
  }
  const bool colors = object->colors_.size() == vertices * 4;
  const std::vector<std::uint32_t> triangles(indices.begin(),
                                             indices.begin() + std::ptrdiff_t(triangle_indices));
  // Skinned: the joints and weights ride along, each vertex posed by the shader.
  const bool skinned = oxsg_view_skinned(*object);
  const std::size_t stride = skinned ? kSkinnedStride : kStride;
  std::vector<float> interleaved = interleave(*object, triangles, colors, stride);
  share_identical_vertices(interleaved, indices, stride);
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
  const GLint sizes[4] = {3, 3, 2, 4};
  const std::size_t offsets[4] = {0, 3, 6, 8};
  for (GLuint a = 0; a < 4; ++a) {
    glEnableVertexAttribArray(a);
    glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, GLsizei(stride * sizeof(float)),
                          byte_offset(offsets[a] * sizeof(float)));
  }
  for (GLuint a = 0; a < 2; ++a) {
    const GLuint location = kJointsLocation + a;
    if (skinned) {
      glEnableVertexAttribArray(location);
      glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, GLsizei(stride * sizeof(float)),
                            byte_offset((12 + 4 * a) * sizeof(float)));
    } else {
      glDisableVertexAttribArray(location);
    }
  }
  glBindVertexArray(0);
  mesh->index_count = static_cast<GLsizei>(triangle_indices);
  mesh->line_first = static_cast<GLsizei>(triangle_indices);
  mesh->line_count = static_cast<GLsizei>(line_indices);
  mesh->point_first = static_cast<GLsizei>(triangle_indices + line_indices);
  mesh->point_count = static_cast<GLsizei>(indices.size() - triangle_indices - line_indices);
  mesh->texcoords = vertices > 0 && object->texcoords_.size() == vertices * 2;
  mesh->vertex_colors = colors;
  mesh->translucent_colors = false;
  for (std::size_t v = 0; colors && v < vertices; ++v) {
    mesh->translucent_colors = mesh->translucent_colors || object->colors_[v * 4 + 3] < 1.0f;
  }
  mesh->surface = object->surface_;
  gl_.destroy(OxSgGlKind::buffer, mesh->edges); // made again from the new triangles
  mesh->pick.reset();
  mesh->dirty = false;
  ++stats_.mesh_uploads;
  ++stats_.total_mesh_uploads;
  mesh->skinned = skinned;
  stats_.vertex_uploads += interleaved.size() / stride;
}
