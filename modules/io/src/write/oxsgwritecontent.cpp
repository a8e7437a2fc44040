// What the writer puts into assimp's meshes and materials.
#include "oxsgwritecontent.h"

#include "oxsgmeshobject_i.h"

#include "oxgc.h"

#include <assimp/material.h>
#include <assimp/mesh.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

/// The length of a float vector as float arithmetic computes it (the sum in the order x, y, z).
float float_length(const float v[3]) {
  const float square = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  return std::sqrt(square);
}

bool finite_float(double value, float& out) {
  out = static_cast<float>(value);
  return std::isfinite(out);
}

} // namespace

OxSgAffine OxSgAffine::operator*(const OxSgAffine& b) const {
  OxSgAffine r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] +
                  (j == 3 ? m[i][3] : 0.0);
    }
  }
  return r;
}

bool oxsg_unit_normal(const float in[3], float out[3]) {
  if (float_length(in) == 1.0f) {
    std::copy(in, in + 3, out); // a unit vector already: the same bits, every time
    return true;
  }
  const double x = in[0];
  const double y = in[1];
  const double z = in[2];
  const double length = std::sqrt(x * x + y * y + z * z);
  if (!std::isfinite(length) || length < 1e-30) {
    return false;
  }
  for (int k = 0; k < 3; ++k) {
    out[k] = static_cast<float>(double(in[k]) / length);
  }
  if (float_length(out) == 1.0f) {
    return true;
  }
  // The largest component moves the float length most finely: a step of one unit in its last
  // place changes the squared length by less than the width of the floats that round to 1, so
  // one of the few nearest values gives exactly 1.
  int big = 0;
  for (int k = 1; k < 3; ++k) {
    big = std::fabs(out[k]) > std::fabs(out[big]) ? k : big;
  }
  const float start = out[big];
  for (int step = 1; step <= 4; ++step) {
    for (const float toward : {2.0f, -2.0f}) {
      float candidate = start;
      for (int s = 0; s < step; ++s) {
        candidate = std::nextafter(candidate, toward);
      }
      out[big] = candidate;
      if (float_length(out) == 1.0f) {
        return true;
      }
    }
  }
  out[big] = start; // within a unit in the last place of 1 all the same
  return true;
}

void oxsg_fill_mesh(aiMesh& out, const OxSgMeshObject& mesh, bool points, bool texcoords,
                    bool colors) {
  const auto vertices = static_cast<unsigned int>(mesh.vertex_count());
  out.mVertices = new aiVector3D[vertices];
  out.mNumVertices = vertices;
  const float* p = mesh.positions_.data();
  for (unsigned int v = 0; v < vertices; ++v, p += 3) {
    out.mVertices[v] = aiVector3D(p[0], p[1], p[2]);
  }
  if (mesh.normals_.size() == mesh.positions_.size() && vertices > 0) {
    std::vector<aiVector3D> normals(vertices);
    bool usable = true;
    const float* n = mesh.normals_.data();
    for (unsigned int v = 0; v < vertices && usable; ++v, n += 3) {
      float unit[3];
      usable = oxsg_unit_normal(n, unit);
      normals[v] = aiVector3D(unit[0], unit[1], unit[2]);
    }
    // Normals are shading hints that readers compute where a mesh has none: a mesh with a
    // normal that gives no direction is written without them.
    if (usable) {
      out.mNormals = new aiVector3D[vertices];
      std::copy(normals.begin(), normals.end(), out.mNormals);
    }
  }
  if (texcoords && vertices > 0 && mesh.texcoords_.size() == std::size_t(vertices) * 2) {
    out.mTextureCoords[0] = new aiVector3D[vertices];
    out.mNumUVComponents[0] = 2;
    for (unsigned int v = 0; v < vertices; ++v) {
      out.mTextureCoords[0][v] = aiVector3D(mesh.texcoords_[std::size_t(v) * 2],
                                            mesh.texcoords_[std::size_t(v) * 2 + 1], 0);
    }
  }
  if (colors && vertices > 0 && mesh.colors_.size() == std::size_t(vertices) * 4) {
    out.mColors[0] = new aiColor4D[vertices];
    const float* c = mesh.colors_.data();
    for (unsigned int v = 0; v < vertices; ++v, c += 4) {
      out.mColors[0][v] = aiColor4D(c[0], c[1], c[2], c[3]);
    }
  }
  if (points) {
    out.mPrimitiveTypes = aiPrimitiveType_POINT;
    out.mFaces = new aiFace[vertices];
    out.mNumFaces = vertices;
    for (unsigned int v = 0; v < vertices; ++v) {
      out.mFaces[v].mIndices = new unsigned int[1]{v};
      out.mFaces[v].mNumIndices = 1;
    }
    return;
  }
  const auto triangles = static_cast<unsigned int>(mesh.triangle_count());
  out.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  out.mFaces = new aiFace[triangles];
  out.mNumFaces = triangles;
  const std::uint32_t* t = mesh.indices_.data();
  for (unsigned int f = 0; f < triangles; ++f, t += 3) {
    out.mFaces[f].mIndices = new unsigned int[3]{t[0], t[1], t[2]};
    out.mFaces[f].mNumIndices = 3;
  }
}

void oxsg_fill_box(aiMesh& out, const Ox3dBBox& box) {
  const Ox3dPoint lo = box.get_min();
  const Ox3dPoint hi = box.get_max();
  out.mVertices = new aiVector3D[8];
  out.mNumVertices = 8;
  for (unsigned int c = 0; c < 8; ++c) {
    out.mVertices[c] = aiVector3D(static_cast<float>((c & 1) != 0 ? hi.get_x() : lo.get_x()),
                                  static_cast<float>((c & 2) != 0 ? hi.get_y() : lo.get_y()),
                                  static_cast<float>((c & 4) != 0 ? hi.get_z() : lo.get_z()));
  }
  // Corner c has x from bit 0, y from bit 1, z from bit 2; two triangles per face.
  static const unsigned int kTriangles[12][3] = {
      {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, // z = lo, z = hi
      {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3}, // y = lo, y = hi
      {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, // x = lo, x = hi
  };
  out.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  out.mFaces = new aiFace[12];
  out.mNumFaces = 12;
  for (unsigned int f = 0; f < 12; ++f) {
    out.mFaces[f].mIndices =
        new unsigned int[3]{kTriangles[f][0], kTriangles[f][1], kTriangles[f][2]};
    out.mFaces[f].mNumIndices = 3;
  }
}

bool oxsg_carry_mesh(aiMesh& mesh, const OxSgAffine& world) {
  const auto& m = world.m;
  for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
    const aiVector3D p = mesh.mVertices[v];
    float q[3];
    for (int i = 0; i < 3; ++i) {
      if (!finite_float(m[i][0] * p.x + m[i][1] * p.y + m[i][2] * p.z + m[i][3], q[i])) {
        return false;
      }
    }
    mesh.mVertices[v] = aiVector3D(q[0], q[1], q[2]);
  }
  if (mesh.mNormals == nullptr) {
    return true;
  }
  // Normals go by the inverse transpose of the matrix's linear part: its cofactors, turned
  // round where the matrix mirrors. A matrix that flattens space leaves them no direction.
  double c[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const int i1 = (i + 1) % 3;
      const int i2 = (i + 2) % 3;
      const int j1 = (j + 1) % 3;
      const int j2 = (j + 2) % 3;
      c[i][j] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
    }
  }
  const double det = m[0][0] * c[0][0] + m[0][1] * c[0][1] + m[0][2] * c[0][2];
  bool usable = det != 0 && std::isfinite(det);
  const double sign = det < 0 ? -1.0 : 1.0;
  for (unsigned int v = 0; v < mesh.mNumVertices && usable; ++v) {
    const aiVector3D n = mesh.mNormals[v];
    float carried[3];
    for (int i = 0; i < 3; ++i) {
      carried[i] = static_cast<float>(sign * (c[i][0] * n.x + c[i][1] * n.y + c[i][2] * n.z));
    }
    float unit[3];
    usable = oxsg_unit_normal(carried, unit);
    mesh.mNormals[v] = aiVector3D(unit[0], unit[1], unit[2]);
  }
  if (!usable) {
    delete[] mesh.mNormals;
    mesh.mNormals = nullptr;
  }
  return true;
}

std::string oxsg_fill_material(aiMaterial& out, const OxGcRGBAMaterial& material) {
  std::string fault;
  const auto color = [&](const OxGcRGBAColor& c, const char* role) {
    float v[4] = {0, 0, 0, 1};
    if (!finite_float(c.get_red(), v[0]) || !finite_float(c.get_green(), v[1]) ||
        !finite_float(c.get_blue(), v[2]) || !finite_float(c.get_alpha(), v[3])) {
      fault = fault.empty() ? std::string(role) + " color" : fault;
    }
    return aiColor4D(v[0], v[1], v[2], v[3]);
  };
  const aiString name(oxsg_utf8(material.get_name().c_str()));
  out.AddProperty(&name, AI_MATKEY_NAME);
  const aiColor4D diffuse = color(material.get_diffuse(), "diffuse");
  const aiColor4D specular = color(material.get_specular(), "specular");
  const aiColor4D ambient = color(material.get_ambient(), "ambient");
  const aiColor4D emissive = color(material.get_emissive(), "emissive");
  float shininess = 0;
  float opacity = 1;
  if (!finite_float(material.get_shininess(), shininess)) {
    fault = fault.empty() ? "shininess" : fault;
  }
  if (!finite_float(1.0 - material.get_transparency(), opacity)) {
    fault = fault.empty() ? "transparency" : fault;
  }
  out.AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
  out.AddProperty(&specular, 1, AI_MATKEY_COLOR_SPECULAR);
  out.AddProperty(&ambient, 1, AI_MATKEY_COLOR_AMBIENT);
  out.AddProperty(&emissive, 1, AI_MATKEY_COLOR_EMISSIVE);
  out.AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
  out.AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
  return fault;
}

std::string oxsg_utf8(std::string text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    return text; // ASCII, the usual case
  }
  std::string out;
  out.reserve(text.size());
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = byte(i);
    // The length of a well-formed sequence starting here (overlong forms, surrogates and values
    // beyond U+10FFFF excluded), or 0.
    std::size_t length = 0;
    if (c < 0x80) {
      length = 1;
    } else if (c >= 0xc2 && c <= 0xf4) {
      const std::size_t need = c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
      bool ok = i + need <= text.size();
      for (std::size_t k = 1; ok && k < need; ++k) {
        ok = (byte(i + k) & 0xc0) == 0x80;
      }
      if (ok && need >= 3) {
        const unsigned char d = byte(i + 1);
        ok = !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d >= 0xa0) && !(c == 0xf0 && d < 0x90) &&
             !(c == 0xf4 && d >= 0x90);
      }
      length = ok ? need : 0;
    }
    if (length > 0) {
      out.append(text, i, length);
      i += length;
    } else {
      out += static_cast<char>(0xc0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3f));
      ++i;
    }
  }
  return out;
}
