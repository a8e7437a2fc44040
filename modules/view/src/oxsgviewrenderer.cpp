// Drawing: the draw lists of a sync's two trees brought up to date and their instances
// uploaded, the frame's depth range and projection, each batch drawn with its material, maps
// and copies, and the caller's GL state put back after the frame. The programs and the objects
// they draw with are made in oxsgviewprograms.cpp.
#include "oxsgviewrenderer.h"

#include "oxsgviewmath.h"
#include "oxsgviewpick.h"
#include "oxsgviewsync.h"

#include "oxsgviewimage_i.h"
#include "oxsgviewtypes_i.h"

#include "oxsggraph_i.h"
#include "oxsgmeshobject_i.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Of clip control (the same values in OpenGL ES's extension and desktop OpenGL).
constexpr GLenum kClipOrigin = 0x935C;
constexpr GLenum kClipDepthMode = 0x935D;
constexpr GLint kClipLowerLeft = 0x8CA1;
constexpr GLint kClipNegativeOneToOne = 0x935E;
constexpr GLint kClipZeroToOne = 0x935F;

// The material of a mesh whose slot lies beyond the graph's table. Every graph starts with the
// same default material and answers it for an empty slot without a report, so a graph made for
// the purpose gives it once; the graph would report an index beyond its table to the assertion
// hook, which is no fault for the widget (a mesh may name a slot the caller never filled).
const OxGcRGBAMaterial& default_material() {
  static const OxGcRGBAMaterial material = [] {
    OxSgGraph graph;
    graph.reserve_materials(0);
    return *graph.get_material(0);
  }();
  return material;
}

void set_color(GLint location, const OxGcRGBAColor& c) {
  glUniform3f(location, float(c.get_red()), float(c.get_green()), float(c.get_blue()));
}

float opacity_of(const OxGcRGBAMaterial& material) {
  return float(std::min(1.0, std::max(0.0, 1.0 - material.get_transparency())));
}

/// The API takes an offset into the bound buffer as a pointer.
const void* byte_offset(std::size_t bytes) {
  return reinterpret_cast<const void*>(bytes); // NOLINT(performance-no-int-to-ptr)
}

// Points `columns` attributes of the bound vertex array, from `location` on, at an instance
// member `offset` bytes into the instance buffer, `size` floats a column, one step an instance.
void instance_columns(GLuint location, GLuint columns, GLint size, std::size_t offset) {
  for (GLuint column = 0; column < columns; ++column) {
    glEnableVertexAttribArray(location + column);
    glVertexAttribPointer(location + column, size, GL_FLOAT, GL_FALSE,
                          GLsizei(sizeof(OxSgViewInstance)),
                          byte_offset(offset + std::size_t(column) * size * sizeof(float)));
    glVertexAttribDivisor(location + column, 1);
  }
}

} // namespace

// Points the bound vertex array's instance attributes at the instances from `first` on: the
// model-view matrix's four columns, the normal matrix's three, the highlight.
void OxSgViewRenderer::bind_instances(std::size_t first) {
  glBindBuffer(GL_ARRAY_BUFFER, instance_vbos_[tree_]);
  const std::size_t base = first * sizeof(OxSgViewInstance);
  instance_columns(4, 4, 4, base + offsetof(OxSgViewInstance, model_view));
  instance_columns(8, 3, 3, base + offsetof(OxSgViewInstance, normal));
  instance_columns(11, 1, 1, base + offsetof(OxSgViewInstance, highlight));
}

void OxSgViewRenderer::make_edges(const OxSgViewMesh& mesh) {
  // The edges come from the triangles as uploaded (the first indices of the mesh's buffer), read
  // back from it: each triangle gives its three sides (an edge shared by two is drawn twice).
  std::vector<std::uint32_t> edges(static_cast<std::size_t>(mesh.index_count) * 2);
  glBindVertexArray(0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.ibo);
  const std::size_t bytes = static_cast<std::size_t>(mesh.index_count) * sizeof(std::uint32_t);
  const auto* triangles = static_cast<const std::uint32_t*>(
      bytes > 0 ? glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT)
                : nullptr);
  if (triangles != nullptr) {
    for (std::size_t t = 0; t + 2 < std::size_t(mesh.index_count); t += 3) {
      const std::uint32_t sides[6] = {triangles[t],     triangles[t + 1], triangles[t + 1],
                                      triangles[t + 2], triangles[t + 2], triangles[t]};
      std::copy_n(sides, 6, &edges[t * 2]);
    }
    glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
  } else {
    edges.clear();
  }
  mesh.edges = gl_.make(OxSgGlKind::buffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.edges);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(edges.size() * sizeof(std::uint32_t)),
               edges.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  mesh.edge_count = static_cast<GLsizei>(edges.size());
  glBindVertexArray(mesh.vao);
}

void OxSgViewRenderer::draw_batches(const std::vector<OxSgViewBatch>& batches) {
  for (const OxSgViewBatch& b : batches) {
    const OxGcRGBAMaterial& material = *b.material;
    const OxSgViewMesh* mesh = b.mesh;
    const bool skinned = mesh != nullptr && mesh->skinned && b.skin_node != nullptr;
    const OxSgSurface* surface = mesh != nullptr ? mesh->surface.get() : nullptr;
    const bool physical = surface != nullptr && surface->physically_based_ && mesh->index_count > 0;
    GLuint texture = 0;
    if (mesh != nullptr && mesh->texcoords && surface != nullptr && surface->texture_ != nullptr) {
      texture = textures_.get(surface->texture_, max_texture_bytes_).name;
    }
    const Maps maps = mesh != nullptr ? maps_of(*mesh, physical) : Maps();
    use(texture != 0, mesh != nullptr && mesh->vertex_colors, skinned, physical, maps.any());
    const Program& p = *current_;
    if (maps.any()) {
      bind_maps(p, maps, *surface);
    }
    if (physical) {
      glUniform1f(p.u_metallic, float(surface->metallic_));
      glUniform1f(p.u_roughness, float(surface->roughness_));
    }
    if (skinned) {
      set_palette(p, *static_cast<const OxSgMeshObject*>(mesh->object.get()), b.skin_node);
    }
    set_color(p.u_diffuse, material.get_diffuse());
    set_color(p.u_specular, material.get_specular());
    set_color(p.u_ambient, material.get_ambient());
    set_color(p.u_emissive, material.get_emissive());
    glUniform1f(p.u_shininess, float(material.get_shininess()));
    glUniform1f(p.u_opacity, opacity_of(material));
    const GLsizei copies = GLsizei(b.count);
    if (mesh == nullptr) {
      glUniform1i(p.u_lit, 0);
      glDisable(GL_CULL_FACE);
      glBindVertexArray(box_vao_);
      bind_instances(b.first);
      glDrawArraysInstanced(GL_LINES, 0, 24, copies);
      ++stats_.draw_calls;
      continue;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindVertexArray(mesh->vao);
    bind_instances(b.first);
    if (mesh->index_count > 0) {
      // Mirrored copies turn the winding: their front faces are the clockwise ones, for the
      // culling of one-sided surfaces and for the side the shader lights.
      glFrontFace(b.mirrored ? GL_CW : GL_CCW);
      // A mesh without a surface (made in code, not read from a file) says nothing of its
      // sides: both show, as they always have.
      const bool two_sided = mesh->surface == nullptr || mesh->surface->two_sided_;
      if (two_sided) {
        glDisable(GL_CULL_FACE);
      } else {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
      }
      glUniform1i(p.u_lit, 1);
      if (wireframe_) {
        if (mesh->edges == 0) {
          make_edges(*mesh);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->edges);
        glDrawElementsInstanced(GL_LINES, mesh->edge_count, GL_UNSIGNED_INT, nullptr, copies);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->ibo); // the array's own indices again
      } else {
        glDrawElementsInstanced(GL_TRIANGLES, mesh->index_count, GL_UNSIGNED_INT, nullptr, copies);
      }
      ++stats_.draw_calls;
      stats_.triangles += std::size_t(mesh->index_count) / 3 * b.count;
    }
    glDisable(GL_CULL_FACE);
    glUniform1i(p.u_lit, 0);
    if (mesh->line_count > 0) {
      glDrawElementsInstanced(GL_LINES, mesh->line_count, GL_UNSIGNED_INT,
                              byte_offset(std::size_t(mesh->line_first) * sizeof(GLuint)), copies);
      ++stats_.draw_calls;
    }
    if (mesh->point_count > 0) {
      glUniform1i(p.u_lit, 2);
      glDrawElementsInstanced(GL_POINTS, mesh->point_count, GL_UNSIGNED_INT,
                              byte_offset(std::size_t(mesh->point_first) * sizeof(GLuint)), copies);
      ++stats_.draw_calls;
    }
  }
}

bool OxSgViewRenderer::frame_view(const OxSgViewFrame& frame, Ox3dTransform& view,
                                  OxSgFrustum& frustum) const {
  if (!oxsg_invert(frame.camera, view)) {
    return false;
  }
  const double focal = 1.0 / std::tan(frame.field_of_view / 2.0);
  frustum = oxsg_view_frustum(view, focal, double(frame.width) / double(frame.height));
  return true;
}

void OxSgViewRenderer::prepare_draws(const OxSgViewSync& sync, const OxSgGraph* graph,
                                     const OxSgViewFrame& frame) {
  prepare();
  stats_.culled_nodes = 0;
  stats_.draw_lists_built = 0;
  stats_.records_rewritten = 0;
  OxSgViewDrawList::Inputs in;
  if (graph == nullptr || !frame_view(frame, in.view, in.frustum)) {
    return;
  }
  in.graph = graph;
  in.selection = frame.selection;
  in.fallback = &default_material();
  in.sync = sync.count();
  in.layout = sync.layout();
  const OxSgViewDrawList::Translucency translucent = [this](const OxSgViewMesh& mesh,
                                                            const OxGcRGBAMaterial& material) {
    if (opacity_of(material) < 1.0f || mesh.translucent_colors) {
      return true;
    }
    if (mesh.texcoords && mesh.surface != nullptr && mesh.surface->texture_ != nullptr) {
      return textures_.get(mesh.surface->texture_, max_texture_bytes_).translucent;
    }
    return false;
  };
  for (int k = 0; k < 2; ++k) {
    in.root = sync.root(k);
    OxSgViewDrawList& list = lists_[k];
    if (in.root == nullptr) {
      list.clear();
      continue;
    }
    const bool built = list.update(in, translucent);
    stats_.culled_nodes += list.culled;
    stats_.records_rewritten += list.rewritten;
    glBindBuffer(GL_ARRAY_BUFFER, instance_vbos_[k]);
    if (built) {
      ++stats_.draw_lists_built;
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list.instances.size() * sizeof(OxSgViewInstance)),
                   list.instances.data(), GL_DYNAMIC_DRAW);
    } else if (list.changed_end > list.changed_first) {
      // Only the moved copies' matrices: the buffer keeps its size and the rest of its contents.
      glBufferSubData(
          GL_ARRAY_BUFFER, GLintptr(list.changed_first * sizeof(OxSgViewInstance)),
          GLsizeiptr((list.changed_end - list.changed_first) * sizeof(OxSgViewInstance)),
          list.instances.data() + list.changed_first);
    }
  }
}

void OxSgViewRenderer::draw(const OxSgViewSync& sync, const OxSgGraph* graph, unsigned int viewport,
                            const OxSgViewFrame& frame) {
  gl_.current();
  while (glGetError() != GL_NO_ERROR) {
    // Errors of earlier work in the context are not this frame's.
  }
  prepare();
  stats_.gl_errors = 0;
  stats_.culled_nodes = 0;
  stats_.draw_calls = 0;
  stats_.triangles = 0;
  wireframe_ = frame.wireframe;
  highlight_ = frame.selection != nullptr;
  const unsigned int width = frame.width;
  const unsigned int height = frame.height;
  const OxSgGraph::GraphViewportData* record =
      graph != nullptr ? graph->get_viewport_data(viewport) : nullptr;
  const OxGcRGBAColor background = record != nullptr ? record->background_color_ : OxGcRGBAColor();
  background_[0] = float(background.get_red());
  background_[1] = float(background.get_green());
  background_[2] = float(background.get_blue());
  point_size_ = std::max(2.0f, frame.point_size);
  glViewport(0, 0, GLsizei(width), GLsizei(height));
  glClearColor(float(background.get_red()), float(background.get_green()),
               float(background.get_blue()), float(background.get_alpha()));
  // Reversed depth where clip depths from 0 to 1 can be had: the near plane at 1, cleared to 0
  // (the farthest), nearer surfaces pass with greater depths.
  const bool reversed = clip_control_ != nullptr;
  glClearDepthf(reversed ? 0.0f : 1.0f);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(reversed ? GL_GREATER : GL_LESS);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);

  Ox3dTransform view;
  if (graph == nullptr || !oxsg_invert(frame.camera, view)) {
    return;
  }
  // Near and far planes around what the remembered trees enclose, so that any camera sees them.
  double nearest = std::numeric_limits<double>::infinity();
  double farthest = 0.0;
  for (int k = 0; k < 2; ++k) {
    const OxSgViewEntry* root = sync.root(k);
    if (root == nullptr || root->box.is_empty()) {
      continue;
    }
    double corners[8][3];
    oxsg_box_corners(root->box, corners);
    for (auto& corner : corners) {
      double p[3];
      oxsg_apply_point(view, corner, p);
      nearest = std::min(nearest, -p[2]);
      farthest = std::max(farthest, -p[2]);
    }
  }
  if (!(farthest > 0.0)) {
    return;
  }
  // With reversed depth in floating point the near plane can sit at the box however far its
  // far side lies; with depths of fixed precision from -1 to 1 it keeps within 10^4 of the far
  // plane, which cuts a box that comes closer.
  const double far_plane = farthest * 1.02;
  const double near_plane = std::max(nearest * 0.98, far_plane * (reversed ? 1e-7 : 1e-4));
  const double focal = 1.0 / std::tan(frame.field_of_view / 2.0);
  const double aspect = double(width) / double(height);
  const OxSgGlMatrix projection =
      reversed ? oxsg_gl_reversed_perspective(focal, aspect, near_plane, far_plane)
               : oxsg_gl_perspective(focal, aspect, near_plane, far_plane);
  GLint clip_origin = kClipLowerLeft;
  GLint clip_depth = kClipNegativeOneToOne;
  if (reversed) {
    // The caller's (an embedding toolkit's) clip state is put back after the frame.
    glGetIntegerv(kClipOrigin, &clip_origin);
    glGetIntegerv(kClipDepthMode, &clip_depth);
    clip_control_(kClipLowerLeft, kClipZeroToOne);
  }
  projection_ = projection;
  for (Program& p : programs_) {
    p.projection_set = false;
  }
  current_ = nullptr;
  glActiveTexture(GL_TEXTURE0);
  maps_bound_ = false;
  // The box's other attributes, constant: its edges face the eye, untextured, white.
  glVertexAttrib3f(1, 0.0f, 0.0f, 1.0f);
  glVertexAttrib2f(2, 0.0f, 0.0f);
  glVertexAttrib4f(3, 1.0f, 1.0f, 1.0f, 1.0f);

  prepare_draws(sync, graph, frame);
  for (int k = 0; k < 2; ++k) {
    if (sync.root(k) == nullptr) {
      continue;
    }
    if (k == 1) {
      // The GUI node is drawn over the main node's picture.
      glClear(GL_DEPTH_BUFFER_BIT);
    }
    // Each tree takes its own light list, the default rig where it has none.
    const OxSgGraph::light_list_type* lights = record == nullptr ? nullptr
                                               : k == 0          ? record->lights_
                                                                 : record->gui_lights_;
    lighting_ = frame.default_lights || lights == nullptr ? OxSgViewLighting()
                                                          : oxsg_view_lighting(*lights, view);
    if (lighting_.count == 0) {
      lighting_ = oxsg_view_default_rig();
    }
    for (Program& p : programs_) {
      p.projection_set = false;
    }
    current_ = nullptr;
    tree_ = k;
    const OxSgViewDrawList& list = lists_[k];
    draw_batches(list.opaque);
    if (!list.translucent.empty()) {
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      glDepthMask(GL_FALSE);
      draw_batches(list.translucent);
      glDepthMask(GL_TRUE);
      glDisable(GL_BLEND);
    }
  }
  stats_.mesh_textures = textures_.count();
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  if (maps_bound_) {
    for (int i = 1; i <= 4; ++i) {
      glActiveTexture(GLenum(GL_TEXTURE0 + i));
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindVertexArray(0);
  glUseProgram(0);
  current_ = nullptr;
  if (reversed) {
    clip_control_(GLenum(clip_origin), GLenum(clip_depth));
  }
  while (glGetError() != GL_NO_ERROR) {
    ++stats_.gl_errors;
  }
}
