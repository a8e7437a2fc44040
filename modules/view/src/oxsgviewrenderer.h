// Drawing: a sync's remembered trees into the bound framebuffer.
#pragma once

#include "oxsgviewdrawlist.h"
#include "oxsgviewgl.h"
#include "oxsgviewtexture.h"

#include "ox3d.h"

#include <cstddef>

class OxSgGraph;
class OxSgNode;
class OxSgViewSync;
struct OxSgViewStats;

/// What a frame is drawn with: the camera (camera to world; it looks down its own -z axis, +y
/// up), its vertical field of view, the size of the framebuffer and the selected node.
struct OxSgViewFrame {
  Ox3dTransform camera;
  double field_of_view = 0.7853981633974483;
  unsigned int width = 1;
  unsigned int height = 1;
  const OxSgNode* selection = nullptr; // highlighted with everything drawn below it
  /// The largest decoded texture image, in bytes.
  std::size_t max_texture_bytes = std::size_t(64) << 20;
};

/// Draws the remembered trees of a sync into whatever framebuffer is bound: the main node, then
/// the GUI node over it. Each tree's opaque meshes come first, a mesh that many nodes show in
/// one instanced call; then its translucent ones (opacity below 1, a texture or vertex colors
/// with alpha), blended back to front without writing depth. Triangles are lit by a headlight
/// in their material from the graph's table (vertex colors replace its diffuse color, a diffuse
/// texture modulates it); one-sided surfaces show their front faces only. Lines and points take
/// the material's diffuse color (or their vertex colors), unlit. Subtrees outside the view
/// volume are not drawn. Owns its shader program, the wireframe box, the per-frame instance
/// buffer and the meshes' textures; points to, but does not own, the graphics accounting and
/// the statistics, which must outlive it.
class OxSgViewRenderer {
public:
  OxSgViewRenderer(OxSgViewGl& gl, OxSgViewStats& stats)
      : gl_(gl)
      , stats_(stats)
      , textures_(gl) {}
  OxSgViewRenderer(const OxSgViewRenderer&) = delete;
  OxSgViewRenderer& operator=(const OxSgViewRenderer&) = delete;

  /// Clears to the viewport's background color and draws. Throws OxSgViewError when the shaders
  /// cannot be built.
  void draw(const OxSgViewSync& sync, const OxSgGraph* graph, unsigned int viewport,
            const OxSgViewFrame& frame);
  /// Gives back the program, the box, the instance buffer and the textures; the next draw makes
  /// them again.
  void release();

  /// The size of a drawn point, in pixels.
  static constexpr float POINT_SIZE_ = 3.0f;

private:
  void prepare();
  void draw_batches(const std::vector<OxSgViewBatch>& batches, const OxSgViewFrame& frame);
  void bind_instances(std::size_t first);

  OxSgViewGl& gl_;
  OxSgViewStats& stats_;
  OxSgViewTextures textures_;
  OxSgViewDrawList list_;
  GLuint program_ = 0;
  GLint u_projection_ = -1, u_diffuse_ = -1, u_specular_ = -1, u_ambient_ = -1, u_emissive_ = -1,
        u_shininess_ = -1, u_lit_ = -1, u_opacity_ = -1, u_vertex_colors_ = -1, u_textured_ = -1,
        u_texture_ = -1, u_point_size_ = -1;
  GLuint box_vao_ = 0;
  GLuint box_vbo_ = 0;
  GLuint instance_vbo_ = 0;
};
