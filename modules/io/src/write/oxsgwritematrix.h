// The writer's matrix arithmetic for glTF, whose node matrices must come apart into translation,
// rotation and scale: the test for a matrix that shears, and such a matrix as two that do not.
#pragma once

#include <assimp/matrix4x4.h>

/// True where the upper 3×3 of `m` shears: two of its columns are not at right angles, so that
/// no translation, rotation and scale make the matrix. The fourth row is taken for 0 0 0 1.
bool oxsg_matrix_shears(const aiMatrix4x4& m);

/// Translation, rotation (x, y, z, w) and scale of a column-major affine matrix whose columns
/// stand at right angles, for a matrix with a column of no length (a scale of zero, as rigs use to
/// hide a part), which glTF readers cannot take apart. That column gets a direction square to the
/// others, so that the rotation is a rotation still; a mirror's sign lies in the first scale.
struct OxSgMatrixTrs {
  double translation[3];
  double rotation[4];
  double scale[3];
};
OxSgMatrixTrs oxsg_matrix_trs(const double* columns);

/// The unit quaternion (x, y, z, w) of the rotation `r`, r[row][column].
void oxsg_rotation_quaternion(const double (&r)[3][3], double* q);

/// An affine matrix M = [A t] as the product of two matrices that translation, rotation and scale
/// each make: `outer` = [U·Σ t] and `inner` = [Vᵀ 0], from the singular value decomposition
/// A = U·Σ·Vᵀ with det U = det V = +1 (the sign of a mirror lies in Σ). Both column-major, as glTF
/// spells a matrix, in double precision: outer·inner is M to the precision of a double.
struct OxSgMatrixSplit {
  double outer[16];
  double inner[16];
};
OxSgMatrixSplit oxsg_split_matrix(const aiMatrix4x4& m);
