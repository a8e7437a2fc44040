// The writer's matrix arithmetic for glTF, whose node matrices must come apart into translation,
// rotation and scale: the test for a matrix that shears, and such a matrix as two that do not.
#pragma once

#include <assimp/matrix4x4.h>

/// True where the upper 3×3 of `m` shears: two of its columns are not at right angles, so that
/// no translation, rotation and scale make the matrix. The fourth row is taken for 0 0 0 1.
bool oxsg_matrix_shears(const aiMatrix4x4& m);

/// An affine matrix M = [A t] as the product of two matrices that translation, rotation and scale
/// each make: `outer` = [U·Σ t] and `inner` = [Vᵀ 0], from the singular value decomposition
/// A = U·Σ·Vᵀ with det U = det V = +1 (the sign of a mirror lies in Σ). Both column-major, as glTF
/// spells a matrix, in double precision: outer·inner is M to the precision of a double.
struct OxSgMatrixSplit {
  double outer[16];
  double inner[16];
};
OxSgMatrixSplit oxsg_split_matrix(const aiMatrix4x4& m);
