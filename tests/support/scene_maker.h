// Test support of the io module: assimp scenes made in memory, and the box of a scene
// computed straight from assimp's data in double precision, without the library's code.
#pragma once

#include "ox3d.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace oxtest {

/// A mesh with these vertices (three coordinates each) and these triangles.
inline aiMesh* make_mesh(const std::string& name, const std::vector<float>& xyz,
                         const std::vector<unsigned int>& triangles = {}) {
  auto* mesh = new aiMesh();
  mesh->mName = aiString(name);
  mesh->mNumVertices = static_cast<unsigned int>(xyz.size() / 3);
  mesh->mVertices = mesh->mNumVertices > 0 ? new aiVector3D[mesh->mNumVertices] : nullptr;
  for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
    mesh->mVertices[v] = aiVector3D(xyz[v * 3], xyz[v * 3 + 1], xyz[v * 3 + 2]);
  }
  mesh->mNumFaces = static_cast<unsigned int>(triangles.size() / 3);
  mesh->mFaces = mesh->mNumFaces > 0 ? new aiFace[mesh->mNumFaces] : nullptr;
  for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
    mesh->mFaces[f].mNumIndices = 3;
    mesh->mFaces[f].mIndices = new unsigned int[3];
    for (unsigned int k = 0; k < 3; ++k) {
      mesh->mFaces[f].mIndices[k] = triangles[f * 3 + k];
    }
  }
  return mesh;
}

/// A mesh with these vertices and faces of any number of indices (one: a point, two: a line).
inline aiMesh* make_mesh_faces(const std::string& name, const std::vector<float>& xyz,
                               const std::vector<std::vector<unsigned int>>& faces) {
  aiMesh* mesh = make_mesh(name, xyz);
  mesh->mNumFaces = static_cast<unsigned int>(faces.size());
  mesh->mFaces = faces.empty() ? nullptr : new aiFace[faces.size()];
  for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
    mesh->mFaces[f].mNumIndices = static_cast<unsigned int>(faces[f].size());
    mesh->mFaces[f].mIndices = faces[f].empty() ? nullptr : new unsigned int[faces[f].size()];
    std::copy(faces[f].begin(), faces[f].end(), mesh->mFaces[f].mIndices);
  }
  return mesh;
}

/// A node with this matrix, using these meshes.
inline aiNode* make_node(const std::string& name, const aiMatrix4x4& matrix = aiMatrix4x4(),
                         const std::vector<unsigned int>& meshes = {}) {
  auto* node = new aiNode(name);
  node->mTransformation = matrix;
  node->mNumMeshes = static_cast<unsigned int>(meshes.size());
  node->mMeshes = meshes.empty() ? nullptr : new unsigned int[meshes.size()];
  std::copy(meshes.begin(), meshes.end(), node->mMeshes);
  return node;
}

/// Makes the children the node's children (the node owns them from then on).
inline aiNode* with_children(aiNode* node, const std::vector<aiNode*>& children) {
  node->addChildren(static_cast<unsigned int>(children.size()),
                    const_cast<aiNode**>(children.data()));
  return node;
}

/// A scene owning the root and the meshes.
inline std::unique_ptr<aiScene> make_scene(aiNode* root, const std::vector<aiMesh*>& meshes) {
  auto scene = std::make_unique<aiScene>();
  scene->mRootNode = root;
  scene->mNumMeshes = static_cast<unsigned int>(meshes.size());
  scene->mMeshes = meshes.empty() ? nullptr : new aiMesh*[meshes.size()];
  std::copy(meshes.begin(), meshes.end(), scene->mMeshes);
  return scene;
}

inline aiMatrix4x4 translation(float x, float y, float z) {
  aiMatrix4x4 m;
  aiMatrix4x4::Translation(aiVector3D(x, y, z), m);
  return m;
}

/// A box in double precision; empty while lo > hi.
struct RefBox {
  double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
  double hi[3] = {-std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};

  bool empty() const { return !(lo[0] <= hi[0]); }
  void add(const double p[3]) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  void add(const RefBox& b) {
    if (!b.empty()) {
      add(b.lo);
      add(b.hi);
    }
  }
};

/// A 3x4 affine matrix in double precision (row-major, column 3 the translation).
struct RefMatrix {
  double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

  static RefMatrix of(const aiMatrix4x4& a) {
    RefMatrix r;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 4; ++j) {
        r.m[i][j] = a[i][j];
      }
    }
    return r;
  }
  RefMatrix operator*(const RefMatrix& b) const {
    RefMatrix r;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 4; ++j) {
        r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] +
                    (j == 3 ? m[i][3] : 0.0);
      }
    }
    return r;
  }
  void apply(const double p[3], double out[3]) const {
    for (int i = 0; i < 3; ++i) {
      out[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
    }
  }
  /// The box around the eight transformed corners.
  RefBox apply(const RefBox& b) const {
    RefBox out;
    if (b.empty()) {
      return out;
    }
    for (int c = 0; c < 8; ++c) {
      const double p[3] = {(c & 1) ? b.hi[0] : b.lo[0], (c & 2) ? b.hi[1] : b.lo[1],
                           (c & 4) ? b.hi[2] : b.lo[2]};
      double q[3];
      apply(p, q);
      out.add(q);
    }
    return out;
  }
};

/// What the independent computation gives for a scene.
struct Reference {
  RefBox box;            ///< bottom-up: mesh boxes, transformed per node, merged upwards
  RefBox vertices;       ///< every vertex carried to the root by its node's composed matrix
  double amplitude = 0;  ///< largest coordinate of any vertex under the absolute matrices
  std::size_t depth = 0; ///< file nodes on the longest path, root included
  std::size_t nodes = 0; ///< file nodes plus mesh uses
};

/// Whether the mesh is a point cloud: no faces, or one index each.
inline bool is_point_cloud(const aiMesh& mesh) {
  for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
    if (mesh.mFaces[f].mNumIndices != 1) {
      return false;
    }
  }
  return true;
}

/// Whether a vertex counts: every vertex of a mesh with lines or triangles does (a scene the
/// module takes has only finite ones there), but a point cloud leaves out its points that are
/// not finite.
inline bool counts(bool point_cloud, const aiVector3D& p) {
  return !point_cloud || (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

/// Which vertices of a mesh count: all of them (what the io module's mesh box holds), or
/// those a file keeps that drops the vertices no triangle uses (every vertex of a mesh without
/// triangles, which is written as points).
enum class Vertices { all, used };

/// Per vertex, whether it counts; empty when all of them do.
inline std::vector<bool> counted(const aiMesh& mesh, Vertices which) {
  std::vector<bool> used;
  if (which == Vertices::used) {
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      for (unsigned int k = 0; face.mNumIndices >= 3 && k < face.mNumIndices; ++k) {
        used.resize(mesh.mNumVertices, false);
        used[face.mIndices[k]] = true;
      }
    }
  }
  return used;
}

inline RefBox mesh_box(const aiMesh& mesh, Vertices which = Vertices::all) {
  const std::vector<bool> used = counted(mesh, which);
  RefBox b;
  const bool cloud = is_point_cloud(mesh);
  for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
    if ((used.empty() || used[v]) && counts(cloud, mesh.mVertices[v])) {
      const double p[3] = {mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z};
      b.add(p);
    }
  }
  return b;
}

inline RefMatrix absolute(const RefMatrix& a) {
  RefMatrix r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = std::fabs(a.m[i][j]);
    }
  }
  return r;
}

inline RefBox reference_node(const aiScene& scene, const aiNode& node, const RefMatrix& to_root,
                             const RefMatrix& abs_to_root, std::size_t depth, Vertices which,
                             Reference& out) {
  const RefMatrix local = RefMatrix::of(node.mTransformation);
  const RefMatrix global = to_root * local;
  const RefMatrix abs_global = abs_to_root * absolute(local);
  out.depth = std::max(out.depth, depth);
  out.nodes += 1 + node.mNumMeshes;
  RefBox below;
  for (unsigned int k = 0; k < node.mNumMeshes; ++k) {
    const aiMesh& mesh = *scene.mMeshes[node.mMeshes[k]];
    below.add(mesh_box(mesh, which));
    const std::vector<bool> used = counted(mesh, which);
    const bool cloud = is_point_cloud(mesh);
    for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
      if ((!used.empty() && !used[v]) || !counts(cloud, mesh.mVertices[v])) {
        continue;
      }
      const double p[3] = {mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z};
      double q[3];
      global.apply(p, q);
      out.vertices.add(q);
      const double a[3] = {std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])};
      abs_global.apply(a, q);
      out.amplitude = std::max({out.amplitude, q[0], q[1], q[2]});
    }
  }
  for (unsigned int k = 0; k < node.mNumChildren; ++k) {
    below.add(reference_node(scene, *node.mChildren[k], global, abs_global, depth + 1, which, out));
  }
  return local.apply(below);
}

/// The independent computation over a scene whose every value is finite and affine, over the
/// vertices that `which` names.
inline Reference reference(const aiScene& scene, Vertices which = Vertices::all) {
  Reference out;
  out.box = reference_node(scene, *scene.mRootNode, RefMatrix(), RefMatrix(), 1, which, out);
  return out;
}

/// The agreement allowed between the library's box and the independent one, and the slack of
/// the vertex box inside it. Both start from the same single-precision values, exactly
/// representable in double, and differ only by double rounding. Each level of the hierarchy
/// rounds, per coordinate, three products and three sums, each within half a unit in the last
/// place of the terms' magnitude; carried to the root by the outer matrices, no term exceeds the
/// amplitude (a vertex's coordinates under the absolute values of the composed matrices). So
/// each computation is within 4 * eps * amplitude per level of the exact value, the two within
/// twice that, and 16 * eps * amplitude per level of depth leaves a factor of two to spare. It
/// is still some eight orders of magnitude below the rounding of single precision, which a
/// computation that went through float on the way would show.
inline double tolerance(const Reference& r) {
  const double eps = std::numeric_limits<double>::epsilon();
  return 16.0 * eps * double(r.depth + 1) *
         std::max(r.amplitude, std::numeric_limits<double>::min());
}

/// Whether the library's box equals the reference box within `tol` on every bound.
inline bool box_near(const Ox3dBBox& box, const RefBox& ref, double tol) {
  const Ox3dPoint lo = box.get_min();
  const Ox3dPoint hi = box.get_max();
  const double l[3] = {lo.get_x(), lo.get_y(), lo.get_z()};
  const double h[3] = {hi.get_x(), hi.get_y(), hi.get_z()};
  for (int k = 0; k < 3; ++k) {
    if (!(std::fabs(l[k] - ref.lo[k]) <= tol && std::fabs(h[k] - ref.hi[k]) <= tol)) {
      return false;
    }
  }
  return true;
}

/// Whether the library's box, widened by `tol`, holds the inner reference box.
inline bool box_holds(const Ox3dBBox& box, const RefBox& inner, double tol) {
  const Ox3dPoint lo = box.get_min();
  const Ox3dPoint hi = box.get_max();
  const double l[3] = {lo.get_x(), lo.get_y(), lo.get_z()};
  const double h[3] = {hi.get_x(), hi.get_y(), hi.get_z()};
  for (int k = 0; k < 3; ++k) {
    if (!(l[k] - tol <= inner.lo[k] && inner.hi[k] <= h[k] + tol)) {
      return false;
    }
  }
  return true;
}

} // namespace oxtest
