// Drawing.
#include "oxsgviewrenderer.h"

#include "oxsgviewmath.h"
#include "oxsgviewpick.h"
#include "oxsgviewsync.h"

#include "oxsgviewimage_i.h"

#include "oxsggraph_i.h"
#include "oxsgmeshobject_i.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const char* const kVertexShader = R"(#version 300 es
uniform mat4 u_mvp;
uniform mat4 u_mv;
uniform mat3 u_normal;
uniform float u_point_size;
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
out vec3 v_normal;
out vec3 v_view;
void main() {
  v_normal = u_normal * a_normal;
  v_view = (u_mv * vec4(a_position, 1.0)).xyz;
  gl_Position = u_mvp * vec4(a_position, 1.0);
  gl_PointSize = u_point_size;
}
)";

// A headlight: a directional light from the eye along the view direction, with Blinn's specular
// term; faces seen from behind are lit as their front.
const char* const kFragmentShader = R"(#version 300 es
precision highp float;
uniform vec3 u_diffuse;
uniform vec3 u_specular;
uniform vec3 u_ambient;
uniform vec3 u_emissive;
uniform float u_shininess;
uniform int u_lit;
uniform vec4 u_highlight;
in vec3 v_normal;
in vec3 v_view;
out vec4 o_color;
void main() {
  vec3 color = u_diffuse;
  if (u_lit == 1) {
    vec3 n = length(v_normal) > 0.0 ? normalize(v_normal) : vec3(0.0, 0.0, 1.0);
    if (!gl_FrontFacing) {
      n = -n;
    }
    vec3 l = vec3(0.0, 0.0, 1.0);
    vec3 v = length(v_view) > 0.0 ? normalize(-v_view) : l;
    float nl = max(dot(n, l), 0.0);
    float nh = max(dot(n, normalize(l + v)), 0.0);
    vec3 specular = nl > 0.0 ? u_specular * pow(nh, max(u_shininess, 1.0)) : vec3(0.0);
    color = u_emissive + 0.2 * u_ambient + u_diffuse * nl + specular;
  }
  o_color = vec4(clamp(mix(color, u_highlight.rgb, u_highlight.a), 0.0, 1.0), 1.0);
}
)";

// The twelve edges of the unit cube, for the wireframe of a box.
const float kBoxLines[] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0,
                           0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1,
                           0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1};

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

} // namespace

void OxSgViewRenderer::prepare() {
  if (program_ == 0) {
    const GLuint program = gl_.make_program(kVertexShader, kFragmentShader);
    program_ = program;
    u_mvp_ = glGetUniformLocation(program, "u_mvp");
    u_mv_ = glGetUniformLocation(program, "u_mv");
    u_normal_ = glGetUniformLocation(program, "u_normal");
    u_diffuse_ = glGetUniformLocation(program, "u_diffuse");
    u_specular_ = glGetUniformLocation(program, "u_specular");
    u_ambient_ = glGetUniformLocation(program, "u_ambient");
    u_emissive_ = glGetUniformLocation(program, "u_emissive");
    u_shininess_ = glGetUniformLocation(program, "u_shininess");
    u_lit_ = glGetUniformLocation(program, "u_lit");
    u_highlight_ = glGetUniformLocation(program, "u_highlight");
    u_point_size_ = glGetUniformLocation(program, "u_point_size");
  }
  if (box_vao_ == 0) {
    box_vao_ = gl_.make(OxSgGlKind::vertex_array);
    box_vbo_ = gl_.make(OxSgGlKind::buffer);
    glBindVertexArray(box_vao_);
    glBindBuffer(GL_ARRAY_BUFFER, box_vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kBoxLines, kBoxLines, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    glVertexAttrib3f(1, 0.0f, 0.0f, 1.0f);
    glBindVertexArray(0);
  }
}

void OxSgViewRenderer::release() {
  gl_.destroy(OxSgGlKind::program, program_);
  gl_.destroy(OxSgGlKind::vertex_array, box_vao_);
  gl_.destroy(OxSgGlKind::buffer, box_vbo_);
}

void OxSgViewRenderer::make_edges(OxSgViewMesh& mesh) {
  // The edges come from the triangles as uploaded, read back from their buffer: each triangle
  // gives its three sides (an edge shared by two triangles is drawn twice).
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
}

std::size_t OxSgViewRenderer::draw(const OxSgViewSync& sync, const OxSgGraph* graph,
                                   unsigned int viewport, const OxSgViewFrame& frame) {
  gl_.current();
  prepare();
  const unsigned int width = frame.width;
  const unsigned int height = frame.height;
  const OxSgGraph::GraphViewportData* record =
      graph != nullptr ? graph->get_viewport_data(viewport) : nullptr;
  const OxGcRGBAColor background = record != nullptr ? record->background_color_ : OxGcRGBAColor();
  glViewport(0, 0, GLsizei(width), GLsizei(height));
  glClearColor(float(background.get_red()), float(background.get_green()),
               float(background.get_blue()), float(background.get_alpha()));
  glClearDepthf(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);

  std::size_t triangles = 0;
  Ox3dTransform view;
  if (graph == nullptr || !oxsg_invert(frame.camera, view)) {
    return triangles;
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
    return triangles;
  }
  const double far_plane = farthest * 1.02;
  const double near_plane = std::max(nearest * 0.98, far_plane * 1e-4);
  const OxSgGlMatrix projection =
      oxsg_gl_perspective(1.0 / std::tan(frame.field_of_view / 2.0), double(width) / double(height),
                          near_plane, far_plane);
  const OxSgGlMatrix view_gl = oxsg_gl_matrix(view);
  const OxGcRGBAMaterial* fallback = &default_material();
  glUseProgram(program_);

  struct Item {
    const OxSgViewEntry* entry;
    Ox3dTransform world;
    bool highlighted;
  };
  std::vector<Item> stack;
  for (int k = 0; k < 2; ++k) {
    if (sync.root(k) == nullptr) {
      continue;
    }
    if (k == 1) {
      // The GUI node is drawn over the main node's picture.
      glClear(GL_DEPTH_BUFFER_BIT);
    }
    stack.push_back(Item{sync.root(k), Ox3dTransform(), false});
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      const OxSgViewEntry* e = item.entry;
      const bool highlighted =
          item.highlighted || (frame.selection != nullptr && e->node == frame.selection);
      const OxGeObject* geometry = e->geometry.get();
      if (e->kind == OxSgCoreKind::geometry && geometry != nullptr &&
          (e->mesh != nullptr || !geometry->bbox_.is_empty())) {
        const OxSgMeshObject* mesh_object =
            e->mesh != nullptr ? static_cast<const OxSgMeshObject*>(geometry) : nullptr;
        const unsigned int slot = mesh_object != nullptr ? mesh_object->material_ : 0;
        const OxGcRGBAMaterial* material =
            mesh_object != nullptr && slot < graph->get_number_of_materials()
                ? graph->get_material(slot)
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
        const OxSgGlMatrix mv = oxsg_gl_multiply(view_gl, oxsg_gl_matrix(model));
        const OxSgGlMatrix mvp = oxsg_gl_multiply(projection, mv);
        float normal[9];
        oxsg_normal_matrix(view * model, normal);
        glUniformMatrix4fv(u_mvp_, 1, GL_FALSE, mvp.m);
        glUniformMatrix4fv(u_mv_, 1, GL_FALSE, mv.m);
        glUniformMatrix3fv(u_normal_, 1, GL_FALSE, normal);
        set_color(u_diffuse_, material->get_diffuse());
        set_color(u_specular_, material->get_specular());
        set_color(u_ambient_, material->get_ambient());
        set_color(u_emissive_, material->get_emissive());
        glUniform1f(u_shininess_, float(material->get_shininess()));
        glUniform4f(u_highlight_, 1.0f, 0.85f, 0.0f, highlighted ? 0.5f : 0.0f);
        if (e->mesh != nullptr && e->mesh->points) {
          // Points carry no surface to light: their material's color, as lines show it.
          glUniform1i(u_lit_, 0);
          glUniform1f(u_point_size_, OxSgViewPickSource::POINT_SIZE_);
          glBindVertexArray(e->mesh->vao);
          glDrawArrays(GL_POINTS, 0, e->mesh->index_count);
        } else if (e->mesh != nullptr && frame.wireframe) {
          OxSgViewMesh& mesh = *e->mesh;
          if (mesh.edges == 0) {
            make_edges(mesh);
          }
          glUniform1i(u_lit_, 1);
          glBindVertexArray(mesh.vao);
          glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.edges);
          glDrawElements(GL_LINES, mesh.edge_count, GL_UNSIGNED_INT, nullptr);
          glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.ibo); // the array's own triangles again
          triangles += std::size_t(mesh.index_count) / 3;
        } else if (e->mesh != nullptr) {
          glUniform1i(u_lit_, 1);
          glBindVertexArray(e->mesh->vao);
          glDrawElements(GL_TRIANGLES, e->mesh->index_count, GL_UNSIGNED_INT, nullptr);
          triangles += std::size_t(e->mesh->index_count) / 3;
        } else {
          glUniform1i(u_lit_, 0);
          glBindVertexArray(box_vao_);
          glDrawArrays(GL_LINES, 0, 24);
        }
      }
      const Ox3dTransform world = e->kind == OxSgCoreKind::transformation
                                      ? item.world * e->transformation->transform
                                      : item.world;
      for (const OxSgViewChild& c : e->children) {
        stack.push_back(Item{c.entry, world, highlighted});
      }
    }
  }
  glBindVertexArray(0);
  glUseProgram(0);
  return triangles;
}
