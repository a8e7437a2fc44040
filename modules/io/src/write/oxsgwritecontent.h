// What the writer puts into assimp's meshes and materials: vertices, triangles, points, normals,
// boxes as meshes, material values and names, each as the files need them.
#pragma once

#include "ox3d.h"

#include <string>

struct aiMaterial;
struct aiMesh;
class OxGcRGBAMaterial;
class OxSgMeshObject;

/// An affine matrix in double precision (row-major, column 3 the translation).
struct OxSgAffine {
  double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

  OxSgAffine operator*(const OxSgAffine& b) const;
};

/// The mesh's vertices, its normals (as unit vectors, see oxsg_unit_normal; left out when one
/// of them gives no direction), with `texcoords` and `colors` its first sets of texture
/// coordinates and vertex colors, and its triangles, or its vertices as points.
void oxsg_fill_mesh(aiMesh& out, const OxSgMeshObject& mesh, bool points, bool texcoords,
                    bool colors);

/// A closed box of eight corners and twelve triangles facing outwards.
void oxsg_fill_box(aiMesh& out, const Ox3dBBox& box);

/// Carries the mesh's vertices by the matrix, in double precision, and its normals by the matrix's
/// inverse transpose (dropping them where one gives no direction); false when a vertex carried
/// is not finite as a float.
bool oxsg_carry_mesh(aiMesh& mesh, const OxSgAffine& world);

/// The direction of `in` as a unit vector of floats whose length, computed in float as readers
/// and exporters compute it, is exactly 1: normalising it again changes no bit, so that a file
/// written, read and written again holds the same normals. False for a vector that is not
/// finite or too short to give a direction.
bool oxsg_unit_normal(const float in[3], float out[3]);

/// The material's name, colors, shininess and opacity. Answers "" or the name of the first value
/// that is not finite.
std::string oxsg_fill_material(aiMaterial& out, const OxGcRGBAMaterial& material);

/// The text as UTF-8: valid sequences as they are, every other byte read as Latin-1 (what
/// names from older formats mostly are). Files that store text as UTF-8 need it.
std::string oxsg_utf8(std::string text);
