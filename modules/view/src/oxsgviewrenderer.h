// Drawing: a sync's remembered trees into the bound framebuffer.
#pragma once

#include "oxsgviewgl.h"

#include "ox3d.h"

#include <cstddef>

class OxSgGraph;
class OxSgNode;
class OxSgViewSync;
struct OxSgViewMesh;

/// What a frame is drawn with: the camera (camera to world; it looks down its own -z axis, +y
/// up), its vertical field of view, the size of the framebuffer, the selected node and whether
/// meshes show their edges only.
struct OxSgViewFrame {
  Ox3dTransform camera;
  double field_of_view = 0.7853981633974483;
  unsigned int width = 1;
  unsigned int height = 1;
  const OxSgNode* selection = nullptr; // highlighted with everything drawn below it
  bool wireframe = false;              // meshes drawn as their triangles' edges
};

/// Draws the remembered trees of a sync into whatever framebuffer is bound: the main node, then
/// the GUI node over it, each mesh in its material from the graph's table and lit by a
/// headlight (normals carried by the cofactor matrix, so that a singular transformation that
/// leaves a surface still lights it), point clouds as points, other geometry objects as the
/// wireframes of their boxes. Owns its shader program and the wireframe box; points to, but does
/// not own, the graph, the sync and the graphics accounting, which must outlive it.
class OxSgViewRenderer {
public:
  explicit OxSgViewRenderer(OxSgViewGl& gl)
      : gl_(gl) {}
  OxSgViewRenderer(const OxSgViewRenderer&) = delete;
  OxSgViewRenderer& operator=(const OxSgViewRenderer&) = delete;

  /// Clears to the viewport's background color and draws; answers the number of triangles
  /// drawn. Throws OxSgViewError when the shaders cannot be built.
  std::size_t draw(const OxSgViewSync& sync, const OxSgGraph* graph, unsigned int viewport,
                   const OxSgViewFrame& frame);
  /// Gives back the program and the box; the next draw makes them again.
  void release();

private:
  void prepare();
  void make_edges(OxSgViewMesh& mesh);

  OxSgViewGl& gl_;
  GLuint program_ = 0;
  GLint u_mvp_ = -1, u_mv_ = -1, u_normal_ = -1, u_diffuse_ = -1, u_specular_ = -1, u_ambient_ = -1,
        u_emissive_ = -1, u_shininess_ = -1, u_lit_ = -1, u_highlight_ = -1, u_point_size_ = -1;
  GLuint box_vao_ = 0;
  GLuint box_vbo_ = 0;
};
