// The writer's matrix arithmetic for glTF: the shear test and the split by a 3×3 singular value
// decomposition (one-sided Jacobi), without a linear algebra library.
#include "oxsgwritematrix.h"

#include <assimp/matrix4x4.inl>

#include <cmath>
#include <cstddef>

namespace {

/// Columns whose angle's cosine is at most this far from 0 count as square: the noise of a
/// rotation composed in single precision lies far below it, and glTF readers take such a
/// matrix apart as translation, rotation and scale.
constexpr double kSquareCosine = 1e-5;

double dot(const double* a, const double* b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

/// The determinant of the matrix of these three columns.
double det(const double (&c)[3][3]) {
  double n[3];
  cross(c[1], c[2], n);
  return dot(c[0], n);
}

void normalise(double* v) {
  const double n = std::sqrt(dot(v, v));
  for (int k = 0; k < 3; ++k) {
    v[k] /= n;
  }
}

/// Fills the columns of `u` that are not `known` (`count` of them are), with the known ones unit
/// and at right angles: a column of a vanishing length has no direction of its own and gets one
/// square to the others.
void complete(double (&u)[3][3], bool (&known)[3], int count) {
  for (int j = 0; j < 3 && count < 3; ++j) {
    if (known[j]) {
      continue;
    }
    const int a = known[(j + 1) % 3] ? (j + 1) % 3 : (j + 2) % 3;
    const int b = a == (j + 1) % 3 ? (j + 2) % 3 : (j + 1) % 3;
    if (count == 0) {
      // A matrix of zeros: any rotation will do.
      for (int k = 0; k < 3; ++k) {
        u[j][k] = k == j ? 1.0 : 0.0;
      }
    } else if (count == 1 || !known[b]) {
      // The axis least along the known column, less its part along that column.
      int axis = 0;
      for (int k = 1; k < 3; ++k) {
        axis = std::fabs(u[a][k]) < std::fabs(u[a][axis]) ? k : axis;
      }
      for (int k = 0; k < 3; ++k) {
        u[j][k] = (k == axis ? 1.0 : 0.0) - u[a][axis] * u[a][k];
      }
      normalise(u[j]);
    } else {
      cross(u[a], u[b], u[j]);
      normalise(u[j]);
    }
    known[j] = true;
    ++count;
  }
}

} // namespace

bool oxsg_matrix_shears(const aiMatrix4x4& m) {
  double c[3][3];
  for (int j = 0; j < 3; ++j) {
    for (int r = 0; r < 3; ++r) {
      c[j][r] = m[r][j];
    }
  }
  const double n[3] = {dot(c[0], c[0]), dot(c[1], c[1]), dot(c[2], c[2])};
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      const double d = dot(c[i], c[j]);
      if (d * d > kSquareCosine * kSquareCosine * n[i] * n[j]) {
        return true;
      }
    }
  }
  return false;
}

OxSgMatrixSplit oxsg_split_matrix(const aiMatrix4x4& m) {
  // w: the columns of A, turned by plane rotations applied on the right until they stand at right
  // angles; v: the product of those rotations. Then A·V = W, and W's columns are U·Σ.
  double w[3][3];
  double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // columns
  for (int j = 0; j < 3; ++j) {
    for (int r = 0; r < 3; ++r) {
      w[j][r] = m[r][j];
    }
  }
  for (int sweep = 0; sweep < 60; ++sweep) {
    bool turned = false;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        const double alpha = dot(w[p], w[p]);
        const double beta = dot(w[q], w[q]);
        const double gamma = dot(w[p], w[q]);
        if (gamma == 0 || std::fabs(gamma) <= 1e-15 * std::sqrt(alpha * beta)) {
          continue;
        }
        turned = true;
        const double zeta = (beta - alpha) / (2 * gamma);
        const double t = (zeta >= 0 ? 1.0 : -1.0) / (std::fabs(zeta) + std::sqrt(1 + zeta * zeta));
        const double cs = 1 / std::sqrt(1 + t * t);
        const double sn = cs * t;
        for (double(*x)[3] : {w, v}) {
          for (int k = 0; k < 3; ++k) {
            const double a = x[p][k];
            const double b = x[q][k];
            x[p][k] = cs * a - sn * b;
            x[q][k] = sn * a + cs * b;
          }
        }
      }
    }
    if (!turned) {
      break;
    }
  }
  double sigma[3];
  double largest = 0;
  for (int j = 0; j < 3; ++j) {
    sigma[j] = std::sqrt(dot(w[j], w[j]));
    largest = std::fmax(largest, sigma[j]);
  }
  // U: W's columns made unit; a column of a vanishing singular value (a matrix that flattens)
  // is completed from the others.
  double u[3][3];
  bool known[3];
  int count = 0;
  for (int j = 0; j < 3; ++j) {
    known[j] = sigma[j] > 1e-12 * largest;
    if (known[j]) {
      for (int k = 0; k < 3; ++k) {
        u[j][k] = w[j][k] / sigma[j];
      }
      ++count;
    }
  }
  for (int j = 0; j < 3; ++j) {
    sigma[j] = known[j] ? sigma[j] : 0;
  }
  complete(u, known, count);
  // Rotations both: a turn of a pair (u_j, v_j) together leaves U·Σ·Vᵀ as it is, and a sign
  // moved from U into Σ keeps a mirror exact.
  if (det(v) < 0) {
    for (int k = 0; k < 3; ++k) {
      v[0][k] = -v[0][k];
      u[0][k] = -u[0][k];
    }
  }
  if (det(u) < 0) {
    for (int k = 0; k < 3; ++k) {
      u[0][k] = -u[0][k];
    }
    sigma[0] = -sigma[0];
  }
  OxSgMatrixSplit out{};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      out.outer[c * 4 + r] = sigma[c] * u[c][r];
      out.inner[c * 4 + r] = v[r][c];
    }
  }
  out.outer[12] = m.a4;
  out.outer[13] = m.b4;
  out.outer[14] = m.c4;
  out.outer[15] = 1;
  out.inner[15] = 1;
  return out;
}

OxSgMatrixTrs oxsg_matrix_trs(const double* columns) {
  OxSgMatrixTrs out{};
  double u[3][3];
  bool known[3];
  int count = 0;
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      u[j][k] = columns[j * 4 + k];
    }
    out.scale[j] = std::sqrt(dot(u[j], u[j]));
    known[j] = out.scale[j] > 0;
    if (known[j]) {
      normalise(u[j]);
      ++count;
    }
  }
  complete(u, known, count);
  if (det(u) < 0) {
    for (int k = 0; k < 3; ++k) {
      u[0][k] = -u[0][k];
    }
    out.scale[0] = -out.scale[0];
  }
  double r[3][3];
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) {
      r[k][c] = u[c][k];
    }
  }
  oxsg_rotation_quaternion(r, out.rotation);
  for (int k = 0; k < 3; ++k) {
    out.translation[k] = columns[12 + k];
  }
  return out;
}

void oxsg_rotation_quaternion(const double (&r)[3][3], double* q) {
  const double trace = r[0][0] + r[1][1] + r[2][2];
  if (trace > 0) {
    const double s = 0.5 / std::sqrt(trace + 1.0);
    q[3] = 0.25 / s;
    q[0] = (r[2][1] - r[1][2]) * s;
    q[1] = (r[0][2] - r[2][0]) * s;
    q[2] = (r[1][0] - r[0][1]) * s;
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
    q[3] = (r[2][1] - r[1][2]) / s;
    q[0] = 0.25 * s;
    q[1] = (r[0][1] + r[1][0]) / s;
    q[2] = (r[0][2] + r[2][0]) / s;
  } else if (r[1][1] > r[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
    q[3] = (r[0][2] - r[2][0]) / s;
    q[0] = (r[0][1] + r[1][0]) / s;
    q[1] = 0.25 * s;
    q[2] = (r[1][2] + r[2][1]) / s;
  } else {
    const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
    q[3] = (r[1][0] - r[0][1]) / s;
    q[0] = (r[0][2] + r[2][0]) / s;
    q[1] = (r[1][2] + r[2][1]) / s;
    q[2] = 0.25 * s;
  }
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (int k = 0; k < 4; ++k) {
    q[k] /= n;
  }
}
