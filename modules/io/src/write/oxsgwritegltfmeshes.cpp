// The writer's glTF vertex data: buffer views, accessors and primitives.
#include "oxsgwritegltfmeshes.h"

#include "oxsgwritecontent.h"

#include "oxsgmeshobject_i.h"

#include <assimp/mesh.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

/// Three floats per vertex, with the bounds that POSITION needs.
int add_vec3(tinygltf::Model& model, const float* values, std::size_t count, bool bounds) {
  // The values are tightly packed, 12 bytes per vertex, and the accessor covers the whole view.
  const int view =
      oxsg_gltf_add_view(model, values, count * 3 * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER);
  if (!bounds) {
    return oxsg_gltf_add_accessor(model, view, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3,
                                  count);
  }
  // The bounds start from the first vertex, so count must be at least 1. Both callers that ask for
  // bounds ensure this: one returns early on an empty mesh, the other passes 8 corners.
  std::vector<double> lo(values, values + 3);
  std::vector<double> hi(values, values + 3);
  for (std::size_t v = 1; v < count; ++v) {
    for (std::size_t k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], double(values[v * 3 + k]));
      hi[k] = std::max(hi[k], double(values[v * 3 + k]));
    }
  }
  return oxsg_gltf_add_accessor(model, view, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3,
                                count, std::move(lo), std::move(hi));
}

/// Indices in the smallest type that holds the vertex count.
int add_indices(tinygltf::Model& model, const std::uint32_t* indices, std::size_t count,
                std::size_t vertices) {
  // With 65535 vertices the highest index is 65534, which leaves out 65535, a value that glTF
  // forbids as an index because it restarts primitives. One vertex more and the indices take 4
  // bytes each.
  if (vertices <= 0xffffu) {
    std::vector<std::uint16_t> narrow(indices, indices + count);
    const int view =
        oxsg_gltf_add_view(model, narrow.data(), count * 2, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    return oxsg_gltf_add_accessor(model, view, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                  TINYGLTF_TYPE_SCALAR, count);
  }
  const int view =
      oxsg_gltf_add_view(model, indices, count * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
  return oxsg_gltf_add_accessor(model, view, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                                TINYGLTF_TYPE_SCALAR, count);
}

/// A mesh object of several kinds keeps one kind: the others are said.
void left_out(std::vector<std::string>& not_kept, const std::string& who, std::size_t first,
              const char* first_kind, std::size_t second, const char* second_kind) {
  // Builds the list from the counts that are not zero: 2 line segments and 3 points give "2 line
  // segments and 3 points", and two zeros give no message at all.
  std::string what;
  if (first > 0) {
    what = std::to_string(first) + " " + first_kind;
  }
  if (second > 0) {
    what += (what.empty() ? "" : " and ") + std::to_string(second) + " " + second_kind;
  }
  if (!what.empty()) {
    not_kept.push_back(who + ": " + what +
                       " not written (a glTF mesh part holds one kind of primitive)");
  }
}

} // namespace

// Each vertex, index, image and animation block passes through here. The model must already have
// its first buffer, and data must not point into that buffer, because the resize may move it.
int oxsg_gltf_add_view(tinygltf::Model& model, const void* data, std::size_t size, int target,
                       int stride) {
  std::vector<unsigned char>& buffer = model.buffers[0].data;
  // Rounds the end up to a multiple of 4 with zero bytes, so that float and 32-bit data are
  // aligned: a size of 5 becomes 8, and 8 stays 8. The padding belongs to no view.
  buffer.resize((buffer.size() + 3) / 4 * 4, 0);
  tinygltf::BufferView view;
  view.buffer = 0;
  view.byteOffset = buffer.size();
  view.byteLength = size;
  view.byteStride = static_cast<std::size_t>(stride);
  view.target = target;
  const auto* bytes = static_cast<const unsigned char*>(data);
  buffer.insert(buffer.end(), bytes, bytes + size);
  model.bufferViews.push_back(std::move(view));
  return static_cast<int>(model.bufferViews.size() - 1);
}

// The accessor starts at the view's first byte and the count is in elements, not in bytes. Empty
// min and max leave the accessor without bounds.
int oxsg_gltf_add_accessor(tinygltf::Model& model, int view, int component, int type,
                           std::size_t count, std::vector<double> min, std::vector<double> max) {
  tinygltf::Accessor accessor;
  accessor.bufferView = view;
  accessor.componentType = component;
  accessor.type = type;
  accessor.count = count;
  accessor.minValues = std::move(min);
  accessor.maxValues = std::move(max);
  model.accessors.push_back(std::move(accessor));
  return static_cast<int>(model.accessors.size() - 1);
}

// Attributes are added only where their array matches the vertex count, then one kind of primitive
// is chosen. On a mesh without vertices the primitive stays untouched, so a caller can recognize
// it by its empty attributes.
void oxsg_gltf_fill_mesh(tinygltf::Model& model, tinygltf::Primitive& out,
                         const OxSgMeshObject& mesh, std::vector<std::string>& not_kept) {
  const std::size_t vertices = mesh.vertex_count();
  if (vertices == 0) {
    return;
  }
  const std::string who = "mesh \"" + std::string(mesh.name_.c_str()) + "\"";
  out.attributes["POSITION"] = add_vec3(model, mesh.positions_.data(), vertices, true);
  // An array of another length cannot be matched to the vertices and is passed over without a
  // message.
  if (mesh.normals_.size() == mesh.positions_.size()) {
    std::vector<float> normals(mesh.normals_.size());
    bool usable = true;
    // The loop stops at the first normal that cannot be made unit length. The normals go to a
    // copy, so the mesh keeps its own.
    for (std::size_t v = 0; v < vertices && usable; ++v) {
      usable = oxsg_unit_normal(&mesh.normals_[v * 3], &normals[v * 3]);
    }
    // Normals are shading hints that readers compute where a mesh has none: a mesh with a
    // normal that gives no direction is written without them.
    if (usable) {
      out.attributes["NORMAL"] = add_vec3(model, normals.data(), vertices, false);
    }
  }
  if (mesh.texcoords_.size() == vertices * 2) {
    // glTF counts v down from the image's top row.
    std::vector<float> uv(mesh.texcoords_);
    for (std::size_t v = 0; v < vertices; ++v) {
      // Flips v on the copy: 0.25 from the bottom becomes 0.75 from the top.
      uv[v * 2 + 1] = 1.0f - uv[v * 2 + 1];
    }
    const int view = oxsg_gltf_add_view(model, uv.data(), uv.size() * sizeof(float),
                                        TINYGLTF_TARGET_ARRAY_BUFFER);
    out.attributes["TEXCOORD_0"] = oxsg_gltf_add_accessor(
        model, view, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, vertices);
  }
  // Four floats per vertex, red to alpha. A component that is not finite becomes 0 and the others
  // are clamped to 0..1, glTF's range for colors.
  if (mesh.colors_.size() == vertices * 4) {
    std::vector<float> colors(mesh.colors_);
    for (float& c : colors) {
      c = std::isfinite(c) ? std::min(1.0f, std::max(0.0f, c)) : 0.0f;
    }
    const int view = oxsg_gltf_add_view(model, colors.data(), colors.size() * sizeof(float),
                                        TINYGLTF_TARGET_ARRAY_BUFFER);
    out.attributes["COLOR_0"] = oxsg_gltf_add_accessor(model, view, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                       TINYGLTF_TYPE_VEC4, vertices);
  }
  if (mesh.triangle_count() > 0) {
    out.mode = TINYGLTF_MODE_TRIANGLES;
    // The count passed is that of the indices, three per triangle, while the vertex count only
    // picks their width.
    out.indices = add_indices(model, mesh.indices_.data(), mesh.indices_.size(), vertices);
    left_out(not_kept, who, mesh.line_count(), "line segments", mesh.point_count(), "points");
  } else if (mesh.line_count() > 0) {
    out.mode = TINYGLTF_MODE_LINE;
    out.indices =
        add_indices(model, mesh.line_indices_.data(), mesh.line_indices_.size(), vertices);
    left_out(not_kept, who, mesh.point_count(), "points", 0, "");
  } else {
    // Points: those the mesh names, or every vertex of a mesh that names none.
    out.mode = TINYGLTF_MODE_POINTS;
    // Without indices the primitive draws its vertices in order, which shows each of them as a
    // point.
    if (!mesh.point_indices_.empty()) {
      out.indices =
          add_indices(model, mesh.point_indices_.data(), mesh.point_indices_.size(), vertices);
    }
  }
}

void oxsg_gltf_fill_box(tinygltf::Model& model, tinygltf::Primitive& out, const Ox3dBBox& box) {
  aiMesh mesh;
  // The corners and faces come from the shared box helper as an assimp mesh, which owns its arrays
  // and frees them on return; everything needed is copied out first.
  oxsg_fill_box(mesh, box);
  float corners[8 * 3];
  for (unsigned int c = 0; c < 8; ++c) {
    corners[c * 3 + 0] = mesh.mVertices[c].x;
    corners[c * 3 + 1] = mesh.mVertices[c].y;
    corners[c * 3 + 2] = mesh.mVertices[c].z;
  }
  std::uint32_t indices[12 * 3];
  for (unsigned int f = 0; f < 12; ++f) {
    // Flattens the faces: the three corners of face f land at f * 3, so face 11 fills entries 33
    // to 35.
    std::copy(mesh.mFaces[f].mIndices, mesh.mFaces[f].mIndices + 3, indices + std::size_t(f) * 3);
  }
  out.attributes["POSITION"] = add_vec3(model, corners, 8, true);
  out.mode = TINYGLTF_MODE_TRIANGLES;
  // 36 indices for 12 triangles; with 8 vertices they are written in 16 bits.
  out.indices = add_indices(model, indices, 36, 8);
}
