// Offscreen scene-graph widget.
#include "oxsgoffscreenwidget_i.h"

#include "oxsgviewbvh.h"
#include "oxsgviewcontext.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgnode_i.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Graphics objects of every widget of the process.
std::size_t live_objects = 0;

const char* const kVertexShader = R"(#version 300 es
uniform mat4 u_mvp;
uniform mat4 u_mv;
uniform mat3 u_normal;
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
out vec3 v_normal;
out vec3 v_view;
void main() {
  v_normal = u_normal * a_normal;
  v_view = (u_mv * vec4(a_position, 1.0)).xyz;
  gl_Position = u_mvp * vec4(a_position, 1.0);
}
)";

// A headlight: a directional light from the eye along the view direction, with Blinn's
// specular term; faces seen from behind are lit as their front.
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

// Column-major 4x4 matrix in floats, as the shaders take it.
struct GlMatrix {
  float m[16];
};

GlMatrix to_gl(const Ox3dTransform& t) {
  GlMatrix g{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 3; ++r) {
      g.m[c * 4 + r] = static_cast<float>(t.get(r, c));
    }
  }
  g.m[15] = 1.0f;
  return g;
}

GlMatrix multiply(const GlMatrix& a, const GlMatrix& b) {
  GlMatrix g{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) {
        s += a.m[k * 4 + r] * b.m[c * 4 + k];
      }
      g.m[c * 4 + r] = s;
    }
  }
  return g;
}

// The inverse of an affine transformation; false for a singular one.
bool invert(const Ox3dTransform& t, Ox3dTransform& out) {
  const double a = t.get(0, 0), b = t.get(0, 1), c = t.get(0, 2);
  const double d = t.get(1, 0), e = t.get(1, 1), f = t.get(1, 2);
  const double g = t.get(2, 0), h = t.get(2, 1), i = t.get(2, 2);
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  if (det == 0.0 || !std::isfinite(det)) {
    return false;
  }
  const double inv[3][3] = {{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
                            {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
                            {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
  double rows[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) {
      rows[r][k] = inv[r][k];
    }
    rows[r][3] = -(inv[r][0] * t.get(0, 3) + inv[r][1] * t.get(1, 3) + inv[r][2] * t.get(2, 3));
  }
  out = Ox3dTransform(rows);
  return true;
}

void apply_point(const Ox3dTransform& t, const double p[3], double out[3]) {
  for (int r = 0; r < 3; ++r) {
    out[r] = t.get(r, 0) * p[0] + t.get(r, 1) * p[1] + t.get(r, 2) * p[2] + t.get(r, 3);
  }
}

void apply_vector(const Ox3dTransform& t, const double v[3], double out[3]) {
  for (int r = 0; r < 3; ++r) {
    out[r] = t.get(r, 0) * v[0] + t.get(r, 1) * v[1] + t.get(r, 2) * v[2];
  }
}

void box_corners(const Ox3dBBox& box, double corners[8][3]) {
  const Ox3dPoint lo = box.get_min();
  const Ox3dPoint hi = box.get_max();
  for (int k = 0; k < 8; ++k) {
    corners[k][0] = (k & 1) != 0 ? hi.get_x() : lo.get_x();
    corners[k][1] = (k & 2) != 0 ? hi.get_y() : lo.get_y();
    corners[k][2] = (k & 4) != 0 ? hi.get_z() : lo.get_z();
  }
}

// The graph's default material: the graph answers it for an index beyond its table after a
// report to the assertion hook. Beyond the table is no fault for the widget (a mesh may name a
// slot the caller never filled), so it asks with the hook held back.
const OxGcRGBAMaterial* default_material(const OxSgGraph& graph) {
  const kvt_assertion_handler_type hook = kvt_assertion_handler;
  kvt_assertion_handler = nullptr;
  const OxGcRGBAMaterial* material = graph.get_material(4294967295u);
  kvt_assertion_handler = hook;
  return material;
}

} // namespace

/// Everything the widget keeps between frames: the remembered tree, the meshes in the graphics
/// system and the frame's own objects.
struct OxSgOffscreenWidget::State {
  enum class Kind { other, geometry, transformation, group };

  /// A mesh object in the graphics system; one per geometry object, shared by its nodes.
  struct Mesh {
    const OxGeObject* object = nullptr; // one reference held while the mesh exists
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ibo = 0;
    GLsizei index_count = 0;
    unsigned int users = 0;           // entries that draw it
    bool dirty = false;               // to be uploaded by the running sync
    std::unique_ptr<OxSgViewBvh> bvh; // built by the first pick after an upload
  };

  /// What the widget remembers of a node: the revision it saw, its core's kind and values, the
  /// active and visible children and the node's box, as the bounding-box walk gives it.
  struct Entry {
    const OxSgNode* node = nullptr;
    unsigned int revision = 0;
    bool fresh = true;              // never read yet
    bool busy = false;              // being read: a child link back to it closes a cycle
    unsigned long long stamp = 0;   // the sync that last read it
    const OxSgCore* core = nullptr; // not owned; compared only, never followed
    Kind kind = Kind::other;
    Ox3dTransform transform;
    Ox3dTransform inverse; // of transform; identity when singular
    bool singular = false;
    const OxGeObject* geometry = nullptr; // one reference held, so that a frame never reads a
                                          // geometry object its caller let go of
    Mesh* mesh = nullptr;                 // null: no mesh object, drawn as its box
    Ox3dBBox box;
    std::vector<Entry*> children;
    unsigned int parents = 0; // places in the remembered tree that hold it
  };

  /// A ray on its way down the remembered tree, in the frame of the entry's parent.
  struct PickRay {
    const Entry* entry;
    double o[3];
    double d[3];
  };

  struct Frame {
    Entry* entry;
    bool renew; // everything below is read again: this node's core was replaced
    OxSgNode::children_type::const_iterator next;
    OxSgNode::children_type::const_iterator end;
    std::vector<Entry*> children;
  };

  explicit State(OxSgViewContext& context)
      : context_(context) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    begin_operation();
    try {
      release_all();
    } catch (const OxSgViewError&) {
      // The context cannot be made current: its objects go with it when it is destroyed.
    }
  }

  // The context is made current once per widget operation, and only by an operation that
  // calls the graphics system: asking EGL for the current context costs a system call, which
  // a pick that needs no upload should not pay.
  void begin_operation() { current = false; }
  void gl() {
    if (!current) {
      context_.make_current();
      current = true;
    }
  }

  // Graphics objects, counted here and for the process.
  void counted(std::size_t n) {
    stats.gl_objects += n;
    live_objects += n;
  }
  void uncounted(std::size_t n) {
    stats.gl_objects -= n;
    live_objects -= n;
  }
  void delete_buffer(GLuint& name) {
    if (name != 0) {
      gl();
      glDeleteBuffers(1, &name);
      name = 0;
      uncounted(1);
    }
  }
  void delete_array(GLuint& name) {
    if (name != 0) {
      gl();
      glDeleteVertexArrays(1, &name);
      name = 0;
      uncounted(1);
    }
  }
  void delete_renderbuffer(GLuint& name) {
    if (name != 0) {
      gl();
      glDeleteRenderbuffers(1, &name);
      name = 0;
      uncounted(1);
    }
  }

  void release_all() {
    forget_tree();
    for (auto& texture : textures) {
      gl();
      glDeleteTextures(1, &texture.second);
      uncounted(1);
    }
    textures.clear();
    stats.textures = 0;
    release_frame();
  }

  void release_frame() {
    if (program != 0) {
      gl();
      glDeleteProgram(program);
      program = 0;
      uncounted(1);
    }
    delete_array(box_vao);
    delete_buffer(box_vbo);
    if (fbo != 0) {
      gl();
      glDeleteFramebuffers(1, &fbo);
      fbo = 0;
      uncounted(1);
    }
    delete_renderbuffer(color_rb);
    delete_renderbuffer(depth_rb);
    fbo_width = 0;
    fbo_height = 0;
  }

  void forget_tree() {
    roots[0] = nullptr;
    roots[1] = nullptr;
    for (auto& entry : entries) {
      if (entry.second.mesh != nullptr) {
        drop_mesh(entry.second.mesh);
      }
      release_object(entry.second.geometry);
    }
    entries.clear();
    orphans.clear();
    dirty.clear();
  }

  // Mesh slots.
  Mesh* acquire_mesh(const OxGeObject* object) {
    auto found = meshes.find(object);
    if (found == meshes.end()) {
      found = meshes.emplace(object, Mesh()).first;
      found->second.object = object;
      object->add_ref();
      stats.meshes = meshes.size();
    }
    ++found->second.users;
    return &found->second;
  }

  void drop_mesh(Mesh* mesh) {
    if (--mesh->users > 0) {
      return;
    }
    delete_array(mesh->vao);
    delete_buffer(mesh->vbo);
    delete_buffer(mesh->ibo);
    const OxGeObject* object = mesh->object;
    meshes.erase(object);
    stats.meshes = meshes.size();
    release_object(object);
  }

  // Release protocol: the last holder destroys the object.
  static void release_object(const OxGeObject* object) {
    if (object != nullptr) {
      object->remove_ref();
      if (object->n_refs() == 0) {
        delete object;
      }
    }
  }

  void mark_dirty(Mesh* mesh) {
    if (!mesh->dirty) {
      mesh->dirty = true;
      dirty.push_back(mesh->object);
    }
  }

  // Remembered tree.
  Entry* lookup(const OxSgNode* node) {
    Entry& e = entries[node];
    e.node = node;
    return &e;
  }

  // An entry that nothing holds any more is erased by the sweep at the end of the sync, not
  // here: the running walk may still hold it in a list of children not yet stored (a node
  // moved from one parent to another).
  void release_entry(Entry* e) {
    if (--e->parents == 0) {
      orphans.push_back(e->node);
    }
  }

  void sweep() {
    while (!orphans.empty()) {
      const OxSgNode* node = orphans.back();
      orphans.pop_back();
      const auto found = entries.find(node);
      if (found == entries.end() || found->second.parents > 0) {
        continue;
      }
      Entry& e = found->second;
      for (Entry* c : e.children) {
        release_entry(c);
      }
      if (e.mesh != nullptr) {
        drop_mesh(e.mesh);
      }
      release_object(e.geometry);
      entries.erase(found);
    }
  }

  void set_geometry(Entry* e, const OxGeObject* geometry) {
    const auto* mesh_object = dynamic_cast<const OxSgMeshObject*>(geometry);
    const bool drawn_as_mesh = mesh_object != nullptr && mesh_object->triangle_count() > 0;
    if (geometry != e->geometry || drawn_as_mesh != (e->mesh != nullptr)) {
      if (e->mesh != nullptr) {
        drop_mesh(e->mesh);
        e->mesh = nullptr;
      }
      if (geometry != e->geometry) {
        if (geometry != nullptr) {
          geometry->add_ref();
        }
        release_object(e->geometry);
        e->geometry = geometry;
      }
      if (drawn_as_mesh) {
        e->mesh = acquire_mesh(geometry);
      }
    }
    if (e->mesh != nullptr) {
      mark_dirty(e->mesh);
    }
  }

  // Reads the node's core; answers whether its children are to be walked. `replaced` tells
  // whether the node holds another core than when it was read last.
  bool begin(Entry* e, bool& replaced) {
    const OxSgNode* node = e->node;
    const OxSgCore* core = node->get_core();
    replaced = !e->fresh && core != e->core;
    e->core = core;
    e->revision = node->revision();
    e->fresh = false;
    e->busy = true;
    e->stamp = sync_count;
    ++stats.nodes_visited;
    const OxGeObject* geometry = nullptr;
    if (const auto* g = dynamic_cast<const OxSgGeometryCore*>(core)) {
      e->kind = Kind::geometry;
      geometry = g->get_geometry();
    } else if (const auto* t = dynamic_cast<const OxSgTransformationCore*>(core)) {
      e->kind = Kind::transformation;
      e->transform = t->get_transformation();
      e->singular = !invert(e->transform, e->inverse);
      if (e->singular) {
        e->inverse = Ox3dTransform();
      }
    } else if (dynamic_cast<const OxSgGroupCore*>(core) != nullptr) {
      e->kind = Kind::group;
    } else {
      e->kind = Kind::other;
    }
    set_geometry(e, geometry);
    return e->kind != Kind::other;
  }

  void finish(Entry* e, std::vector<Entry*>& children) {
    for (Entry* c : children) {
      ++c->parents;
    }
    std::vector<Entry*> old;
    old.swap(e->children);
    e->children.swap(children);
    for (Entry* c : old) {
      release_entry(c);
    }
    Ox3dBBox below;
    for (const Entry* c : e->children) {
      below.update_bbox(c->box);
    }
    e->box = Ox3dBBox();
    switch (e->kind) {
    case Kind::geometry:
      if (e->geometry != nullptr) {
        e->box.update_bbox(e->geometry->bbox_);
      }
      e->box.update_bbox(below);
      break;
    case Kind::transformation:
      if (!below.is_empty()) {
        below.apply(e->transform);
        e->box = below;
      }
      break;
    case Kind::group:
      e->box = below;
      break;
    case Kind::other:
      break;
    }
    e->busy = false;
  }

  // The revision walk from one root: only entries whose node's revision changed are read
  // again. An explicit stack, so that a deep chain of nodes needs no deep call stack.
  Entry* visit(const OxSgNode* root) {
    Entry* top = lookup(root);
    if (!top->fresh && top->revision == root->revision()) {
      return top;
    }
    std::vector<Frame> stack;
    auto push = [&](Entry* e, bool renew) {
      bool replaced = false;
      if (begin(e, replaced)) {
        stack.push_back(Frame{e, renew || replaced, e->node->get_children().begin(),
                              e->node->get_children().end(), std::vector<Entry*>()});
      } else {
        std::vector<Entry*> none;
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
      Entry* c = lookup(child);
      if (c->busy) {
        ++stats.cycles;
        continue;
      }
      stack[f].children.push_back(c);
      const bool renew = stack[f].renew && c->stamp != sync_count;
      if (renew || c->fresh || c->revision != child->revision()) {
        push(c, renew);
      }
    }
    return top;
  }

  void upload(Mesh* mesh) {
    const auto* object = static_cast<const OxSgMeshObject*>(mesh->object);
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
    gl();
    if (mesh->vao == 0) {
      glGenVertexArrays(1, &mesh->vao);
      glGenBuffers(1, &mesh->vbo);
      glGenBuffers(1, &mesh->ibo);
      counted(3);
    }
    glBindVertexArray(mesh->vao);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * sizeof(float)),
                 interleaved.data(), GL_STATIC_DRAW);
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
    mesh->bvh.reset();
    mesh->dirty = false;
    ++stats.mesh_uploads;
    ++stats.total_mesh_uploads;
  }

  void sync(const OxSgGraph* graph, unsigned int viewport) {
    ++sync_count;
    stats.nodes_visited = 0;
    stats.mesh_uploads = 0;
    stats.cycles = 0;
    const OxSgGraph::GraphViewportData* record =
        graph != nullptr ? graph->get_viewport_data(viewport) : nullptr;
    const OxSgNode* wanted[2] = {record != nullptr ? record->node_ : nullptr,
                                 record != nullptr ? record->gui_node_ : nullptr};
    for (int k = 0; k < 2; ++k) {
      Entry* e = nullptr;
      if (wanted[k] != nullptr && wanted[k]->is_active() && wanted[k]->is_visible()) {
        e = visit(wanted[k]);
        ++e->parents;
      }
      if (roots[k] != nullptr) {
        release_entry(roots[k]);
      }
      roots[k] = e;
    }
    sweep();
    for (const OxGeObject* object : dirty) {
      const auto found = meshes.find(object);
      if (found != meshes.end() && found->second.dirty) {
        upload(&found->second);
      }
    }
    dirty.clear();
    stats.cached_nodes = entries.size();
  }

  OxSgViewContext& context_;
  bool current = false; // the context was made current during this operation
  std::unordered_map<const OxSgNode*, Entry> entries;
  std::unordered_map<const OxGeObject*, Mesh> meshes;
  std::vector<const OxGeObject*> dirty; // meshes the running sync marked for upload
  std::vector<const OxSgNode*> orphans; // entries that lost their last holder
  Entry* roots[2] = {nullptr, nullptr}; // main node, GUI node
  unsigned long long sync_count = 0;
  std::map<std::string, GLuint> textures;
  std::vector<PickRay> pick_stack; // kept between picks, so that a pick allocates nothing

  GLuint program = 0;
  GLint u_mvp = -1, u_mv = -1, u_normal = -1, u_diffuse = -1, u_specular = -1, u_ambient = -1,
        u_emissive = -1, u_shininess = -1, u_lit = -1, u_highlight = -1;
  GLuint box_vao = 0;
  GLuint box_vbo = 0;
  GLuint fbo = 0;
  GLuint color_rb = 0;
  GLuint depth_rb = 0;
  unsigned int fbo_width = 0;
  unsigned int fbo_height = 0;
  OxSgViewStats stats;
};

namespace {

GLuint compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = "";
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    throw OxSgViewError(std::string("view: shader does not compile: ") + log);
  }
  return shader;
}

} // namespace

OxSgOffscreenWidget::OxSgOffscreenWidget(OxSgGraph* const graph, unsigned int viewport,
                                         const OxSgViewConfig& config)
    : graph_(graph)
    , viewport_(viewport)
    , config_(config)
    , camera_()
    , selection_(nullptr) {
  if (config.width == 0 || config.height == 0) {
    throw OxSgViewError("view: image size " + std::to_string(config.width) + "x" +
                        std::to_string(config.height) + ": both sides must be at least 1");
  }
  if (!(config.field_of_view > 0.0 && config.field_of_view < 3.14159)) {
    throw OxSgViewError("view: field of view " + std::to_string(config.field_of_view) +
                        ": must lie between 0 and pi radians");
  }
  set_scene_graph(graph);
  auto* context = new OxSgViewContext(config.gles_minor_version);
  set_owned_object(context);
  state_.reset(new State(*context));
  resize_view(config.width, config.height);
}

OxSgOffscreenWidget::~OxSgOffscreenWidget() {
  // The graphics objects go while the context, the base's owned object, still exists.
  state_.reset();
}

const OxSgViewStats& OxSgOffscreenWidget::get_stats() const {
  return state_->stats;
}

std::size_t OxSgOffscreenWidget::live_gl_objects() {
  return live_objects;
}

void OxSgOffscreenWidget::resize_view(unsigned int width, unsigned int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width == 0 || height == 0) {
    throw OxSgViewError("view: image size " + size + ": both sides must be at least 1");
  }
  state_->begin_operation();
  state_->gl();
  GLint max_renderbuffer = 0;
  GLint max_viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_renderbuffer);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, max_viewport);
  const auto limit_w = static_cast<unsigned int>(std::min(max_renderbuffer, max_viewport[0]));
  const auto limit_h = static_cast<unsigned int>(std::min(max_renderbuffer, max_viewport[1]));
  if (width > limit_w || height > limit_h) {
    throw OxSgViewError("view: image size " + size + " is beyond the driver's limit of " +
                        std::to_string(limit_w) + "x" + std::to_string(limit_h));
  }
  State& s = *state_;
  // The new framebuffer is complete before the old one goes, so a failure keeps the old size.
  GLuint names[3] = {0, 0, 0};
  glGenRenderbuffers(2, names);
  glGenFramebuffers(1, &names[2]);
  s.counted(3);
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindRenderbuffer(GL_RENDERBUFFER, names[0]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
  glBindRenderbuffer(GL_RENDERBUFFER, names[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, GLsizei(width), GLsizei(height));
  glBindFramebuffer(GL_FRAMEBUFFER, names[2]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, names[0]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, names[1]);
  const bool complete = glGetError() == GL_NO_ERROR &&
                        glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (!complete) {
    glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    glDeleteFramebuffers(1, &names[2]);
    glDeleteRenderbuffers(2, names);
    s.uncounted(3);
    throw OxSgViewError("view: image size " + size + ": the driver cannot make the framebuffer");
  }
  OxSgViewImage image(width, height);
  if (s.fbo != 0) {
    glDeleteFramebuffers(1, &s.fbo);
    s.uncounted(1);
  }
  s.delete_renderbuffer(s.color_rb);
  s.delete_renderbuffer(s.depth_rb);
  s.color_rb = names[0];
  s.depth_rb = names[1];
  s.fbo = names[2];
  s.fbo_width = width;
  s.fbo_height = height;
  config_.width = width;
  config_.height = height;
  image_ = std::move(image);
}

void OxSgOffscreenWidget::set_camera(const Ox3dTransform& camera) {
  camera_ = camera;
}

void OxSgOffscreenWidget::set_selection(OxSgNode* const node) {
  selection_ = node;
}

void OxSgOffscreenWidget::sync() {
  state_->begin_operation();
  state_->sync(graph_, viewport_);
}

void OxSgOffscreenWidget::invalidate() {
  state_->begin_operation();
  state_->forget_tree();
  state_->stats.cached_nodes = 0;
}

void OxSgOffscreenWidget::release_resources() {
  state_->begin_operation();
  state_->gl();
  state_->release_all();
  state_->stats.cached_nodes = 0;
}

unsigned int OxSgOffscreenWidget::get_texture(const char* path_entry) const {
  const auto found = state_->textures.find(path_entry);
  return found != state_->textures.end() ? found->second : 0;
}

void OxSgOffscreenWidget::load_textures() {
  // Every file is read before anything changes, so a failure keeps the textures loaded before.
  const texture_path_type& path = get_texture_path();
  std::vector<std::pair<std::string, OxSgViewImage>> images;
  for (unsigned int i = 0; i < path.size(); ++i) {
    const std::string name = path[i].c_str();
    images.emplace_back(name, OxSgViewImage::read_png(name));
  }
  State& s = *state_;
  s.begin_operation();
  s.gl();
  for (auto& texture : s.textures) {
    glDeleteTextures(1, &texture.second);
    s.uncounted(1);
  }
  s.textures.clear();
  for (const auto& entry : images) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    s.counted(1);
    s.textures[entry.first] = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(entry.second.get_width()),
                 GLsizei(entry.second.get_height()), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 entry.second.get_rgba().data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  s.stats.textures = s.textures.size();
}

bool OxSgOffscreenWidget::project(const Ox3dPoint& world, double& x, double& y) const {
  Ox3dTransform view;
  if (!invert(camera_, view)) {
    return false;
  }
  const Ox3dPoint p = view.transform_point(world);
  if (!(p.get_z() < 0.0)) {
    return false;
  }
  const double f = 1.0 / std::tan(config_.field_of_view / 2.0);
  const double aspect = double(config_.width) / double(config_.height);
  const double ndc_x = f / aspect * p.get_x() / -p.get_z();
  const double ndc_y = f * p.get_y() / -p.get_z();
  x = (ndc_x + 1.0) / 2.0 * config_.width;
  y = (1.0 - ndc_y) / 2.0 * config_.height;
  return true;
}

void OxSgOffscreenWidget::fit_view(unsigned int viewport) {
  if (graph_ == nullptr) {
    return;
  }
  graph_->compute_bbox(viewport);
  const OxSgGraph::GraphViewportData* record = graph_->get_viewport_data(viewport);
  if (record == nullptr || record->bbox_.is_empty()) {
    return;
  }
  // The camera keeps its axes and moves along its own z axis from the box's centre until the
  // last corner enters the view: for a corner at (x, y, z) in the camera's axes about the
  // centre, the distance d must give |x| <= tx (d - z) and |y| <= ty (d - z).
  Ox3dTransform axes = camera_;
  {
    double rows[3][4];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        rows[r][c] = camera_.get(r, c);
      }
      rows[r][3] = 0.0;
    }
    axes = Ox3dTransform(rows);
  }
  Ox3dTransform to_axes;
  if (!invert(axes, to_axes)) {
    axes = Ox3dTransform();
    to_axes = Ox3dTransform();
  }
  const Ox3dBBox& box = record->bbox_;
  double corners[8][3];
  box_corners(box, corners);
  const double centre[3] = {(box.get_min().get_x() + box.get_max().get_x()) / 2.0,
                            (box.get_min().get_y() + box.get_max().get_y()) / 2.0,
                            (box.get_min().get_z() + box.get_max().get_z()) / 2.0};
  const double ty = std::tan(config_.field_of_view / 2.0);
  const double tx = ty * double(config_.width) / double(config_.height);
  double distance = -std::numeric_limits<double>::infinity();
  double depth = 0.0;
  double extent = 0.0;
  for (auto& corner : corners) {
    const double rel[3] = {corner[0] - centre[0], corner[1] - centre[1], corner[2] - centre[2]};
    double q[3];
    apply_vector(to_axes, rel, q);
    distance = std::max({distance, q[2] + std::fabs(q[0]) / tx, q[2] + std::fabs(q[1]) / ty});
    depth = std::max(depth, q[2]);
    extent = std::max({extent, std::fabs(q[0]), std::fabs(q[1]), std::fabs(q[2])});
  }
  // A flat or point box still leaves the camera in front of it.
  const double clearance = extent > 0.0 ? extent * 1e-3 : 1.0;
  distance = std::max(distance, depth + clearance);
  const double back[3] = {0.0, 0.0, distance};
  double offset[3];
  apply_vector(axes, back, offset);
  double rows[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      rows[r][c] = axes.get(r, c);
    }
    rows[r][3] = centre[r] + offset[r];
  }
  camera_ = Ox3dTransform(rows);
}

void OxSgOffscreenWidget::update_view() {
  State& s = *state_;
  s.begin_operation();
  s.gl();
  s.sync(graph_, viewport_);
  if (s.program == 0) {
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fs = 0;
    try {
      fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    } catch (...) {
      glDeleteShader(vs);
      throw;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
      glDeleteProgram(program);
      throw OxSgViewError("view: shaders do not link");
    }
    s.program = program;
    s.counted(1);
    s.u_mvp = glGetUniformLocation(program, "u_mvp");
    s.u_mv = glGetUniformLocation(program, "u_mv");
    s.u_normal = glGetUniformLocation(program, "u_normal");
    s.u_diffuse = glGetUniformLocation(program, "u_diffuse");
    s.u_specular = glGetUniformLocation(program, "u_specular");
    s.u_ambient = glGetUniformLocation(program, "u_ambient");
    s.u_emissive = glGetUniformLocation(program, "u_emissive");
    s.u_shininess = glGetUniformLocation(program, "u_shininess");
    s.u_lit = glGetUniformLocation(program, "u_lit");
    s.u_highlight = glGetUniformLocation(program, "u_highlight");
  }
  if (s.box_vao == 0) {
    glGenVertexArrays(1, &s.box_vao);
    glGenBuffers(1, &s.box_vbo);
    s.counted(2);
    glBindVertexArray(s.box_vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.box_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof kBoxLines, kBoxLines, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    glVertexAttrib3f(1, 0.0f, 0.0f, 1.0f);
    glBindVertexArray(0);
  }
  if (s.fbo == 0) {
    resize_view(config_.width, config_.height);
  }
  const unsigned int width = config_.width;
  const unsigned int height = config_.height;

  const OxSgGraph::GraphViewportData* record =
      graph_ != nullptr ? graph_->get_viewport_data(viewport_) : nullptr;
  const OxGcRGBAColor background = record != nullptr ? record->background_color_ : OxGcRGBAColor();
  glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  glViewport(0, 0, GLsizei(width), GLsizei(height));
  glClearColor(float(background.get_red()), float(background.get_green()),
               float(background.get_blue()), float(background.get_alpha()));
  glClearDepthf(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);

  Ox3dTransform view;
  if (graph_ != nullptr && invert(camera_, view)) {
    // Near and far planes around what the remembered tree encloses, so that any camera sees it.
    double nearest = std::numeric_limits<double>::infinity();
    double farthest = 0.0;
    for (const State::Entry* root : s.roots) {
      if (root == nullptr || root->box.is_empty()) {
        continue;
      }
      double corners[8][3];
      box_corners(root->box, corners);
      for (auto& corner : corners) {
        double p[3];
        apply_point(view, corner, p);
        nearest = std::min(nearest, -p[2]);
        farthest = std::max(farthest, -p[2]);
      }
    }
    if (farthest > 0.0) {
      const double far_plane = farthest * 1.02;
      const double near_plane = std::max(nearest * 0.98, far_plane * 1e-4);
      const double f = 1.0 / std::tan(config_.field_of_view / 2.0);
      const double aspect = double(width) / double(height);
      GlMatrix projection{};
      projection.m[0] = float(f / aspect);
      projection.m[5] = float(f);
      projection.m[10] = float((far_plane + near_plane) / (near_plane - far_plane));
      projection.m[11] = -1.0f;
      projection.m[14] = float(2.0 * far_plane * near_plane / (near_plane - far_plane));
      const GlMatrix view_gl = to_gl(view);
      const OxGcRGBAMaterial* fallback = default_material(*graph_);
      glUseProgram(s.program);

      struct Item {
        const State::Entry* entry;
        Ox3dTransform world;
        bool highlighted;
      };
      std::vector<Item> stack;
      for (int k = 0; k < 2; ++k) {
        if (s.roots[k] == nullptr) {
          continue;
        }
        if (k == 1) {
          // The GUI node is drawn over the main node's picture.
          glClear(GL_DEPTH_BUFFER_BIT);
        }
        stack.push_back(Item{s.roots[k], Ox3dTransform(), false});
        while (!stack.empty()) {
          const Item item = stack.back();
          stack.pop_back();
          const State::Entry* e = item.entry;
          const bool highlighted =
              item.highlighted || (selection_ != nullptr && e->node == selection_);
          if (e->kind == State::Kind::geometry && e->geometry != nullptr &&
              (e->mesh != nullptr || !e->geometry->bbox_.is_empty())) {
            const OxSgMeshObject* mesh_object =
                e->mesh != nullptr ? static_cast<const OxSgMeshObject*>(e->geometry) : nullptr;
            const unsigned int slot = mesh_object != nullptr ? mesh_object->material_ : 0;
            const OxGcRGBAMaterial* material =
                mesh_object != nullptr && slot < graph_->get_number_of_materials()
                    ? graph_->get_material(slot)
                    : fallback;
            Ox3dTransform model = item.world;
            if (e->mesh == nullptr) {
              // The wireframe is the unit cube's edges, carried onto the box.
              const Ox3dBBox& b = e->geometry->bbox_;
              {
                const Ox3dPoint lo = b.get_min();
                const Ox3dPoint hi = b.get_max();
                model = item.world *
                        Ox3dTransform::translation(lo.get_x(), lo.get_y(), lo.get_z()) *
                        Ox3dTransform::scaling(hi.get_x() - lo.get_x(), hi.get_y() - lo.get_y(),
                                               hi.get_z() - lo.get_z());
              }
            }
            const GlMatrix mv = multiply(view_gl, to_gl(model));
            const GlMatrix mvp = multiply(projection, mv);
            Ox3dTransform normal_t;
            float normal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            if (invert(view * model, normal_t)) {
              // The inverse's transpose, column-major: element (r, c) of the normal matrix is
              // element (c, r) of the inverse.
              for (int c = 0; c < 3; ++c) {
                for (int r = 0; r < 3; ++r) {
                  normal[c * 3 + r] = float(normal_t.get(c, r));
                }
              }
            }
            glUniformMatrix4fv(s.u_mvp, 1, GL_FALSE, mvp.m);
            glUniformMatrix4fv(s.u_mv, 1, GL_FALSE, mv.m);
            glUniformMatrix3fv(s.u_normal, 1, GL_FALSE, normal);
            const OxGcRGBAColor& d = material->get_diffuse();
            const OxGcRGBAColor& sp = material->get_specular();
            const OxGcRGBAColor& a = material->get_ambient();
            const OxGcRGBAColor& em = material->get_emissive();
            glUniform3f(s.u_diffuse, float(d.get_red()), float(d.get_green()), float(d.get_blue()));
            glUniform3f(s.u_specular, float(sp.get_red()), float(sp.get_green()),
                        float(sp.get_blue()));
            glUniform3f(s.u_ambient, float(a.get_red()), float(a.get_green()), float(a.get_blue()));
            glUniform3f(s.u_emissive, float(em.get_red()), float(em.get_green()),
                        float(em.get_blue()));
            glUniform1f(s.u_shininess, float(material->get_shininess()));
            glUniform4f(s.u_highlight, 1.0f, 0.85f, 0.0f, highlighted ? 0.5f : 0.0f);
            if (e->mesh != nullptr) {
              glUniform1i(s.u_lit, 1);
              glBindVertexArray(e->mesh->vao);
              glDrawElements(GL_TRIANGLES, e->mesh->index_count, GL_UNSIGNED_INT, nullptr);
            } else {
              glUniform1i(s.u_lit, 0);
              glBindVertexArray(s.box_vao);
              glDrawArrays(GL_LINES, 0, 24);
            }
          }
          const Ox3dTransform world =
              e->kind == State::Kind::transformation ? item.world * e->transform : item.world;
          for (const State::Entry* c : e->children) {
            stack.push_back(Item{c, world, highlighted});
          }
        }
      }
      glBindVertexArray(0);
      glUseProgram(0);
    }
  }

  // Rows come back from the bottom up; the image keeps them from the top down.
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  std::vector<std::uint8_t>& out = image_.get_rgba();
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (unsigned int y = 0; y < height; ++y) {
    std::copy_n(&rows[(height - 1 - y) * stride], stride, &out[y * stride]);
  }
}

OxSgNode* OxSgOffscreenWidget::pick(int x, int y) {
  if (x < 0 || y < 0 || static_cast<unsigned int>(x) >= config_.width ||
      static_cast<unsigned int>(y) >= config_.height) {
    return nullptr;
  }
  State& s = *state_;
  s.begin_operation();
  s.sync(graph_, viewport_);
  // The ray from the eye through the pixel's centre, in world coordinates.
  const double f = 1.0 / std::tan(config_.field_of_view / 2.0);
  const double aspect = double(config_.width) / double(config_.height);
  const double ndc_x = (x + 0.5) / config_.width * 2.0 - 1.0;
  const double ndc_y = 1.0 - (y + 0.5) / config_.height * 2.0;
  const double eye_dir[3] = {ndc_x * aspect / f, ndc_y / f, -1.0};
  const double eye[3] = {0.0, 0.0, 0.0};
  using Ray = State::PickRay;
  std::vector<Ray>& stack = s.pick_stack;
  stack.clear();
  for (int k = 1; k >= 0; --k) {
    if (s.roots[k] == nullptr) {
      continue;
    }
    Ray start{s.roots[k], {}, {}};
    apply_point(camera_, eye, start.o);
    apply_vector(camera_, eye_dir, start.d);
    double best = std::numeric_limits<double>::infinity();
    const OxSgNode* hit = nullptr;
    stack.push_back(start);
    while (!stack.empty()) {
      const Ray ray = stack.back();
      stack.pop_back();
      const State::Entry* e = ray.entry;
      if (e->box.is_empty()) {
        continue;
      }
      const double lo[3] = {e->box.get_min().get_x(), e->box.get_min().get_y(),
                            e->box.get_min().get_z()};
      const double hi[3] = {e->box.get_max().get_x(), e->box.get_max().get_y(),
                            e->box.get_max().get_z()};
      double t_enter = 0.0;
      if (!oxsg_ray_box(ray.o, ray.d, lo, hi, best, t_enter)) {
        continue;
      }
      if (e->kind == State::Kind::geometry && e->geometry != nullptr) {
        if (e->mesh != nullptr) {
          State::Mesh* mesh = e->mesh;
          if (!mesh->bvh) {
            const auto* object = static_cast<const OxSgMeshObject*>(mesh->object);
            mesh->bvh.reset(new OxSgViewBvh(object->positions_.data(), object->vertex_count(),
                                            object->indices_.data(), object->triangle_count()));
          }
          if (mesh->bvh->intersect(ray.o, ray.d, best)) {
            hit = e->node;
          }
        } else {
          // A geometry object without a mesh is hit where its box is.
          const Ox3dBBox& b = e->geometry->bbox_;
          const double glo[3] = {b.get_min().get_x(), b.get_min().get_y(), b.get_min().get_z()};
          const double ghi[3] = {b.get_max().get_x(), b.get_max().get_y(), b.get_max().get_z()};
          double t = 0.0;
          if (!b.is_empty() && oxsg_ray_box(ray.o, ray.d, glo, ghi, best, t) && t < best) {
            best = t;
            hit = e->node;
          }
        }
      }
      if (e->children.empty()) {
        continue;
      }
      Ray below{nullptr, {ray.o[0], ray.o[1], ray.o[2]}, {ray.d[0], ray.d[1], ray.d[2]}};
      if (e->kind == State::Kind::transformation) {
        if (e->singular) {
          continue; // flattened to nothing: no ray meets it
        }
        apply_point(e->inverse, ray.o, below.o);
        apply_vector(e->inverse, ray.d, below.d);
      }
      for (const State::Entry* c : e->children) {
        below.entry = c;
        stack.push_back(below);
      }
    }
    if (hit != nullptr) {
      return const_cast<OxSgNode*>(hit);
    }
  }
  return nullptr;
}
