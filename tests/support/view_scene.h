// Test support of the view module: scenes built in code.
#pragma once

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgnode_i.h"

#include "node_tree.h"

#include <memory>
#include <vector>

namespace oxview_test {

/// The cube [-h, h]^3 as a mesh: four vertices and two triangles per face, face normals.
inline OxSgMeshObject* make_cube(unsigned int material, double half = 0.5) {
  auto* mesh = new OxSgMeshObject();
  const float h = static_cast<float>(half);
  // Each face: its axis, its sign; corners in counter-clockwise order seen from outside.
  for (int axis = 0; axis < 3; ++axis) {
    for (int sign = -1; sign <= 1; sign += 2) {
      const int u = (axis + 1) % 3;
      const int v = (axis + 2) % 3;
      const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
      const auto base = static_cast<std::uint32_t>(mesh->vertex_count());
      for (int k = 0; k < 4; ++k) {
        float p[3];
        float n[3] = {0.0f, 0.0f, 0.0f};
        p[axis] = sign * h;
        p[u] = corners[k][0];
        p[v] = sign > 0 ? corners[k][1] : -corners[k][1];
        n[axis] = static_cast<float>(sign);
        mesh->positions_.insert(mesh->positions_.end(), p, p + 3);
        mesh->normals_.insert(mesh->normals_.end(), n, n + 3);
      }
      const std::uint32_t tris[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
      mesh->indices_.insert(mesh->indices_.end(), tris, tris + 6);
    }
  }
  mesh->material_ = material;
  mesh->bbox_ = Ox3dBBox(Ox3dPoint(-half, -half, -half), Ox3dPoint(half, half, half));
  return mesh;
}

/// A material of one diffuse color, every other color black: seen face-on under the headlight,
/// a surface shows exactly its diffuse color.
inline OxGcRGBAMaterial flat_material(double r, double g, double b) {
  const OxGcRGBAColor black(0.0, 0.0, 0.0, 1.0, "");
  return OxGcRGBAMaterial(OxString("flat"), OxGcRGBAColor(r, g, b, 1.0, ""), black, black, black,
                          1.0, 0.0, OxString(), OxGcMaterial::texture_mode_type(0), OxString(), 1.0,
                          1.0, 0.0, OxString(), 0.0, OxGcMaterial::BACKFACE_MIN_,
                          OxGcMaterial::MATERIAL_ID_MIN_);
}

/// A graph with the nodes of one tree, linked both ways (children sets and parent links).
/// Owns the nodes.
struct Scene : oxtest::NodeTree {
  OxSgGraph graph;

  void set_material(unsigned int slot, OxGcRGBAMaterial material) {
    if (graph.get_number_of_materials() <= slot) {
      graph.reserve_materials(slot);
    }
    graph.set_material(slot, &material);
  }
};

/// A red unit cube (its material in `slot`) placed by a transformation, by default a translation
/// by (2, -1, 0.5), on a background of (0.1, 0.2, 0.3): the widget tests' usual picture.
struct CubeScene : Scene {
  OxSgNode* root;
  OxSgNode* cube;
  explicit CubeScene(const Ox3dTransform& placement = Ox3dTransform::translation(2.0, -1.0, 0.5),
                     unsigned int slot = 1) {
    graph.set_background_color(0, OxGcRGBAColor(0.1, 0.2, 0.3, 1.0, "back"));
    set_material(slot, flat_material(0.8, 0.2, 0.1));
    root = transform(nullptr, placement);
    cube = geometry(root, make_cube(slot));
    graph.attach_node_to_viewport(0, root);
  }
};

inline OxSgMeshObject* mesh_of(OxSgNode* node) {
  return static_cast<OxSgMeshObject*>(
      static_cast<OxSgGeometryCore*>(node->get_core())->get_geometry());
}

} // namespace oxview_test
