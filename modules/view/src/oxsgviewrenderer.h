// Drawing: a sync's remembered trees into the bound framebuffer.
#pragma once

#include "oxsgviewdrawlist.h"
#include "oxsgviewgl.h"
#include "oxsgviewlights.h"
#include "oxsgviewmath.h"
#include "oxsgviewtexture.h"

#include "ox3d.h"

#include <cstddef>

class OxSgGraph;
class OxSgMeshObject;
class OxSgNode;
class OxSgViewSync;
struct OxSgViewMesh;
struct OxSgViewStats;

/// What a frame is drawn with: the camera (camera to world; it looks down its own -z axis, +y
/// up), its vertical field of view, the size of the framebuffer, the selected node and whether
/// triangles show their edges only.
struct OxSgViewFrame {
  Ox3dTransform camera;
  double field_of_view = 0.7853981633974483;
  unsigned int width = 1;
  unsigned int height = 1;
  const OxSgNode* selection = nullptr; // highlighted with everything drawn below it
  bool wireframe = false;              // triangles drawn as their edges
  float point_size = 3.0f;             // the width of a drawn point, in pixels
  bool default_lights = false;         // the default rig even where the viewport has lights
};

/// Draws the remembered trees of a sync into whatever framebuffer is bound: the main node, then
/// the GUI node over it. Each tree's opaque meshes come first, a mesh that many nodes show in
/// one instanced call; then its translucent ones (opacity below 1, a texture or vertex colors
/// with alpha), blended back to front without writing depth. Triangles are lit by the frame's
/// lights (the default rig without them) in their material from the graph's table (vertex colors
/// replace its diffuse color, a diffuse texture modulates it; a surface's maps, laid on by the
/// first set of texture coordinates, turn its normals and set its occlusion, metalness, roughness
/// and emission point by point), their normals carried by the cofactor matrix, so that a singular
/// transformation that leaves a surface still lights it; one-sided surfaces show their front faces
/// only. Lines and points (a mesh of vertices alone: a point at each) take the material's diffuse
/// color (or their vertex colors), unlit, points round and the frame's point size wide; other
/// geometry objects draw the wireframes of their boxes. Subtrees outside the view volume are not
/// drawn. Owns its shader programs, the wireframe box, the per-frame instance buffer, the meshes'
/// textures and maps and the white texture that stands in for a missing map; points to, but does
/// not own, the graphics accounting and the statistics, which must outlive it.
class OxSgViewRenderer {
public:
  /// Textures whose decoded image would take more than `max_texture_bytes` are not drawn (their
  /// meshes show untextured).
  OxSgViewRenderer(OxSgViewGl& gl, OxSgViewStats& stats, std::size_t max_texture_bytes)
      : gl_(gl)
      , stats_(stats)
      , max_texture_bytes_(max_texture_bytes)
      , textures_(gl) {}
  OxSgViewRenderer(const OxSgViewRenderer&) = delete;
  OxSgViewRenderer& operator=(const OxSgViewRenderer&) = delete;

  /// Clears to the viewport's background color and draws. Throws OxSgViewError when the shaders
  /// cannot be built.
  void draw(const OxSgViewSync& sync, const OxSgGraph* graph, unsigned int viewport,
            const OxSgViewFrame& frame);
  /// What draw does before the driver draws: each tree's draw records brought up to date for the
  /// frame's camera (OxSgViewDrawList::update) and their instances given to the graphics system,
  /// all of them where the records were built, the rewritten ones otherwise.
  void prepare_draws(const OxSgViewSync& sync, const OxSgGraph* graph, const OxSgViewFrame& frame);
  /// Gives back the program, the box, the instance buffer and the textures; the next draw makes
  /// them again.
  void release();

  /// Sets the clip origin and depth mode (glClipControl).
  typedef void (*ClipControl)(GLenum origin, GLenum depth);

private:
  /// One variant of the shader program and where its uniforms are.
  struct Program {
    GLuint name = 0;
    GLint u_projection = -1, u_diffuse = -1, u_specular = -1, u_ambient = -1, u_emissive = -1,
          u_shininess = -1, u_lit = -1, u_opacity = -1, u_texture = -1, u_point_size = -1,
          u_palette = -1;
    GLint u_light_count = -1, u_light_position = -1, u_light_color = -1, u_light_axis = -1,
          u_light_cone = -1, u_light_attenuation = -1, u_ambient_light = -1, u_background = -1;
    GLint u_metallic = -1, u_roughness = -1;
    GLint u_normal_map = -1, u_occlusion_map = -1, u_metal_rough_map = -1, u_emissive_map = -1,
          u_normal_scale = -1, u_occlusion_strength = -1;
    bool projection_set = false; // this frame's projection given
  };

  /// The textures of a mesh's maps that a draw binds (0: none of that kind, or its image failed).
  struct Maps {
    GLuint normal = 0, occlusion = 0, metal_rough = 0, emissive = 0;
    bool any() const { return (normal | occlusion | metal_rough | emissive) != 0; }
  };

  /// The variant for meshes with or without a texture, vertex colors, a skin, physically based
  /// shading and maps, and for frames with or without a selection (the running frame's), made
  /// on first use. Throws OxSgViewError when its shaders cannot be built.
  Program& program(bool textured, bool vertex_colors, bool skinned, bool physical, bool maps);
  /// Makes that variant the current program, with the frame's projection.
  void use(bool textured, bool vertex_colors, bool skinned = false, bool physical = false,
           bool maps = false);
  /// The maps of a mesh that can be drawn: those of its surface laid on by its texture
  /// coordinates (the first set, the only one a mesh keeps), the normal map of any surface and
  /// the others of physically based ones.
  Maps maps_of(const OxSgViewMesh& mesh, bool physical);
  /// Binds the maps to their texture units, a white texture where one is missing, and gives the
  /// program the normal scale and the occlusion strength.
  void bind_maps(const Program& p, const Maps& maps, const OxSgSurface& surface);
  /// Gives the skinned variant the palette of a mesh drawn by `node`, its joints as they are.
  void set_palette(const Program& p, const OxSgMeshObject& mesh, const OxSgNode* node);
  /// Gives the program the running frame's lights.
  void set_lights(const Program& p);
  void prepare();
  /// The camera's world-to-eye transformation and view volume of the frame; false where the
  /// camera cannot be inverted.
  bool frame_view(const OxSgViewFrame& frame, Ox3dTransform& view, OxSgFrustum& frustum) const;
  void draw_batches(const std::vector<OxSgViewBatch>& batches);
  void make_edges(const OxSgViewMesh& mesh);
  void bind_instances(std::size_t first);

  OxSgViewGl& gl_;
  OxSgViewStats& stats_;
  std::size_t max_texture_bytes_;
  OxSgViewTextures textures_;
  OxSgViewDrawList lists_[2];        // of the main node and the GUI node, kept between frames
  GLuint instance_vbos_[2] = {0, 0}; // their instances
  int tree_ = 0;                     // the tree being drawn
  // by (textured ? 1 : 0) | (vertex colors ? 2 : 0) | (highlight ? 4 : 0) | (skinned ? 8 : 0) |
  // (physically based ? 16 : 0) | (maps ? 32 : 0)
  Program programs_[64];
  std::vector<float> palette_;   // the running draw's joints, three rows of four each
  Program* current_ = nullptr;   // the variant in use within a frame
  OxSgGlMatrix projection_ = {}; // of the running frame
  GLuint box_vao_ = 0;
  GLuint box_vbo_ = 0;
  GLuint white_texture_ = 0; // of one texel, in place of a map a surface lacks
  bool maps_bound_ = false;  // some texture unit beyond the first holds a map in this frame
  bool wireframe_ = false;   // of the running frame
  bool highlight_ = false;   // of the running frame: a node is selected
  // Clip depths from 0 to 1, for reversed depth; null where the context has no clip control.
  ClipControl clip_control_ = nullptr;
  bool clip_control_checked_ = false;
  float point_size_ = 3.0f;                  // of the running frame, in pixels
  float background_[3] = {0.0f, 0.0f, 0.0f}; // of the running frame
  OxSgViewLighting lighting_;                // of the running frame
};
