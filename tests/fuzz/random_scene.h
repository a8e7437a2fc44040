// Fuzz support: assimp scenes made in memory from a fuzzer's input (hierarchies, shared, empty
// and unused meshes, faces naming missing vertices, matrices with NaN, infinities, projective
// fourth rows and rounding noise there, vertices that are not finite, in meshes and in point
// clouds), with what the io module must make of them.
#pragma once

#include "fuzz_support.h"
#include "scene_maker.h"

#include <assimp/scene.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace oxfuzz {

namespace scene_detail {

inline const float kNaN = std::numeric_limits<float>::quiet_NaN();
inline const float kInf = std::numeric_limits<float>::infinity();

/// A coordinate: mostly small values that make boxes easy to read, sometimes large ones, and
/// rarely a value that is not finite.
inline float coordinate(Bytes& in) {
  const std::uint8_t b = in.byte();
  switch (b % 16) {
  case 0:
    return b >= 128 ? kNaN : -kInf;
  case 1:
    return b >= 128 ? kInf : -0.0f;
  case 2:
    return float(int(in.u16()) - 32768) * 30.0f; // up to about 1e6
  case 3:
    return float(int(in.u16()) - 32768) / 65536.0f;
  default:
    return float(int(b) - 128) / 8.0f;
  }
}

/// A matrix entry of a rotation, scaling or shear part: bounded, so that products over a deep
/// chain stay finite in double.
inline float factor(Bytes& in) {
  const std::uint8_t b = in.byte();
  return b == 255 ? kNaN : float(int(b) - 128) / 32.0f;
}

inline aiMatrix4x4 matrix(Bytes& in, bool& refused) {
  aiMatrix4x4 m;
  const std::uint8_t kind = in.byte();
  switch (kind % 8) {
  case 0:
  case 1:
    break; // identity: a group core
  case 2: {
    const float x = coordinate(in);
    const float y = coordinate(in);
    const float z = coordinate(in);
    m = oxtest::translation(x, y, z);
    break;
  }
  case 3:
  case 4:
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        m[r][c] = factor(in);
      }
      m[r][3] = coordinate(in);
    }
    break;
  case 5: {
    // A fourth row with noise below the module's threshold, or a projective one above it.
    const std::uint8_t row = in.byte();
    const float amount = row & 1 ? 2e-3f : 1e-7f;
    m[3][row >> 1 & 3] += (row & 8 ? -amount : amount);
    m[0][3] = coordinate(in);
    break;
  }
  case 6: {
    const unsigned int r = in.byte() & 3;
    const unsigned int c = in.byte() & 3;
    m[r][c] = in.byte() & 1 ? kNaN : kInf;
    break;
  }
  default:
    m = oxtest::translation(0, 0, 0);
    m.a1 = factor(in);
    m.b2 = factor(in);
    m.c3 = factor(in);
    break;
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      refused = refused || !std::isfinite(m[r][c]);
    }
  }
  const double noise = 1e-6;
  refused = refused || std::fabs(double(m.d1)) > noise || std::fabs(double(m.d2)) > noise ||
            std::fabs(double(m.d3)) > noise || std::fabs(double(m.d4) - 1.0) > noise;
  return m;
}

inline aiMesh* mesh(Bytes& in, unsigned int index, bool& refused) {
  const unsigned int vertices = in.byte() % 7;
  std::vector<float> xyz;
  bool finite = true;
  for (unsigned int k = 0; k < vertices * 3; ++k) {
    xyz.push_back(coordinate(in));
    finite = finite && std::isfinite(xyz.back());
  }
  std::vector<unsigned int> triangles;
  const unsigned int faces = in.byte() % 4;
  // A mesh without faces is a point cloud, which leaves out its points that are not finite.
  refused = refused || (faces > 0 && !finite);
  for (unsigned int k = 0; k < faces * 3; ++k) {
    // Mostly a vertex of the mesh, sometimes one past its end.
    const unsigned int limit = vertices + 1;
    triangles.push_back(in.byte() % limit);
    refused = refused || triangles.back() >= vertices;
  }
  return oxtest::make_mesh("mesh" + std::to_string(index), xyz, triangles);
}

} // namespace scene_detail

/// A random scene and what the io module's builder must make of it.
struct RandomScene {
  std::unique_ptr<aiScene> scene;
  bool refused = false;           ///< the builder must refuse the scene
  unsigned int file_nodes = 0;    ///< the file nodes, the root first
  std::vector<unsigned int> uses; ///< per mesh, the nodes that use it
  std::string root_name;
};

/// The scene the input describes: up to four meshes of up to six vertices, and up to 24 nodes,
/// each hanging under one made before it (always a tree, of any shape).
inline RandomScene random_scene(Bytes& in) {
  using namespace scene_detail;
  RandomScene out;
  bool& refused = out.refused;
  oxfuzz::context().operation = "meshes";
  const unsigned int mesh_count = in.byte() % 5;
  std::vector<aiMesh*> meshes;
  for (unsigned int i = 0; i < mesh_count; ++i) {
    meshes.push_back(mesh(in, i, refused));
  }

  // Each new node hangs under one made before it: always a tree, of any shape.
  oxfuzz::context().operation = "nodes";
  const unsigned int node_count = 1 + in.byte() % 24;
  std::vector<aiNode*> nodes;
  std::vector<std::vector<aiNode*>> children(node_count);
  std::vector<unsigned int> uses(mesh_count, 0);
  for (unsigned int i = 0; i < node_count; ++i) {
    const aiMatrix4x4 m = matrix(in, refused);
    std::vector<unsigned int> refs;
    const unsigned int ref_count = in.byte() % 4;
    for (unsigned int k = 0; k < ref_count; ++k) {
      const unsigned int ref = in.byte() % (mesh_count + 1);
      refs.push_back(ref);
      if (ref < mesh_count) {
        ++uses[ref];
      } else {
        refused = true;
      }
    }
    const bool unnamed = (in.byte() & 1) != 0;
    nodes.push_back(oxtest::make_node(unnamed ? "" : "node" + std::to_string(i), m, refs));
    if (i > 0) {
      children[in.byte() % i].push_back(nodes.back());
    }
  }
  for (unsigned int i = 0; i < node_count; ++i) {
    if (!children[i].empty()) {
      oxtest::with_children(nodes[i], children[i]);
    }
  }
  out.scene = oxtest::make_scene(nodes[0], meshes);
  out.file_nodes = node_count;
  out.uses = uses;
  out.root_name = nodes[0]->mName.C_Str();
  return out;
}

} // namespace oxfuzz
