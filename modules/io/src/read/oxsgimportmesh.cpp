// The mapping of a file's mesh into a mesh object, and the wording the builder's parts share.
#include "oxsgimportparts.h"

#include <algorithm>
#include <cmath>

namespace oxsg_import {

OxSgImportError failure(const std::string& label, const std::string& what) {
  return OxSgImportError(label + ": " + what);
}

std::string in_quotes(const std::string& name) {
  return "\"" + name + "\"";
}

std::string in_quotes(const aiString& name) {
  return in_quotes(std::string(name.C_Str()));
}

std::string describe_mesh(const aiMesh& mesh, unsigned int index) {
  std::string text = "mesh " + std::to_string(index);
  if (mesh.mName.length > 0) {
    text += " " + in_quotes(mesh.mName);
  }
  return text;
}

namespace {

/// The first of a mesh's channels that is there (assimp may leave gaps), and how many are.
template <typename T, std::size_t N>
const T* first_channel(T* const (&channels)[N], unsigned int& count) {
  const T* first = nullptr;
  count = 0;
  for (T* channel : channels) {
    if (channel != nullptr) {
      first = first != nullptr ? first : channel;
      ++count;
    }
  }
  return first;
}

/// A value that drawing can use: not finite becomes 0 (and is counted), colors stay in [0, 1].
float usable(float value, bool clamp, std::size_t& repaired) {
  if (!std::isfinite(value)) {
    ++repaired;
    return 0.0f;
  }
  return clamp ? std::min(1.0f, std::max(0.0f, value)) : value;
}

/// Whether the mesh is a point cloud: no faces at all, or faces of one index each.
bool is_point_cloud(const aiMesh& mesh) {
  for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
    if (mesh.mFaces[f].mNumIndices != 1) {
      return false;
    }
  }
  return true;
}

bool is_finite(const aiVector3D& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

/// The file's vertices that the object keeps, in order: all of them, but in a point cloud only
/// those with a finite position (scanners write NaN where they measured nothing). Any other
/// vertex that is not finite is a defect of the file.
std::vector<unsigned int> kept_vertices(const aiMesh& mesh, const std::string& label,
                                        const std::string& who) {
  const bool cloud = is_point_cloud(mesh);
  std::vector<unsigned int> kept;
  kept.reserve(mesh.mNumVertices);
  for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
    if (is_finite(mesh.mVertices[v])) {
      kept.push_back(v);
    } else if (!cloud) {
      throw failure(label, who + ": vertex " + std::to_string(v) + " is not finite");
    }
  }
  return kept;
}

void fill_positions(OxSgMeshObject& out, const aiMesh& mesh,
                    const std::vector<unsigned int>& kept) {
  out.positions_.resize(kept.size() * 3);
  double lo[3] = {0, 0, 0};
  double hi[3] = {0, 0, 0};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const aiVector3D& p = mesh.mVertices[kept[i]];
    const double c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      lo[k] = i == 0 ? c[k] : std::min(lo[k], c[k]);
      hi[k] = i == 0 ? c[k] : std::max(hi[k], c[k]);
      out.positions_[i * 3 + k] = float(c[k]);
    }
  }
  if (!kept.empty()) {
    out.bbox_ = Ox3dBBox(Ox3dPoint(lo[0], lo[1], lo[2]), Ox3dPoint(hi[0], hi[1], hi[2]));
  }
  if (!kept.empty() && mesh.mNormals != nullptr) {
    out.normals_.resize(kept.size() * 3);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const aiVector3D& n = mesh.mNormals[kept[i]];
      out.normals_[i * 3 + 0] = n.x;
      out.normals_[i * 3 + 1] = n.y;
      out.normals_[i * 3 + 2] = n.z;
    }
  }
}

/// Whether every kept vertex of a color set has an alpha below 0: no color a file could mean.
bool holds_no_colors(const aiColor4D* color, const std::vector<unsigned int>& kept) {
  return std::all_of(kept.begin(), kept.end(),
                     [color](unsigned int v) { return color[v].a < 0.0f; });
}

/// The first texture-coordinate set and the first color set; values that are not finite become
/// 0 and are reported in one warning per mesh.
void fill_channels(OxSgMeshObject& out, const aiMesh& mesh, const std::vector<unsigned int>& kept,
                   const std::string& who, std::vector<std::string>& warnings) {
  std::size_t repaired = 0;
  const aiVector3D* uv = first_channel(mesh.mTextureCoords, out.texcoord_sets_);
  if (!kept.empty() && uv != nullptr) {
    out.texcoords_.resize(kept.size() * 2);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      out.texcoords_[i * 2 + 0] = usable(uv[kept[i]].x, false, repaired);
      out.texcoords_[i * 2 + 1] = usable(uv[kept[i]].y, false, repaired);
    }
  }
  unsigned int color_sets = 0;
  const aiColor4D* color = first_channel(mesh.mColors, color_sets);
  if (color != nullptr && !kept.empty() && holds_no_colors(color, kept)) {
    // Some readers fill a set they found no colors for with -1 (alpha -1 at every vertex):
    // clamped, it would draw the mesh fully transparent, so it is no color set at all.
    warnings.push_back(who + ": its color set holds no colors (alpha below 0 at every vertex), " +
                       "left out");
    color = nullptr;
  }
  if (!kept.empty() && color != nullptr) {
    out.colors_.resize(kept.size() * 4);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const aiColor4D& c = color[kept[i]];
      const float rgba[4] = {c.r, c.g, c.b, c.a};
      for (int k = 0; k < 4; ++k) {
        out.colors_[i * 4 + k] = usable(rgba[k], true, repaired);
      }
    }
  }
  if (repaired > 0) {
    warnings.push_back(who + ": " + std::to_string(repaired) +
                       " texture coordinates or color components not finite, drawn as 0");
  }
}

/// Faces by their number of indices: one is a point, two a line segment, more a polygon, kept as
/// a fan of triangles (a parsed file has none left: the loader asks for triangulation). A mesh
/// without faces is a point cloud of all its vertices. Only a point cloud leaves vertices out, so
/// only its points are renumbered, and those on a vertex left out go too.
void fill_primitives(OxSgMeshObject& out, const aiMesh& mesh, const std::vector<unsigned int>& kept,
                     const std::string& label, const std::string& who) {
  const unsigned int n = mesh.mNumVertices;
  constexpr std::uint32_t kLeftOut = 0xffffffffu;
  std::vector<std::uint32_t> renumbered;
  if (kept.size() < n) {
    renumbered.assign(n, kLeftOut);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      renumbered[kept[i]] = static_cast<std::uint32_t>(i);
    }
  }
  for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    if (face.mNumIndices > 0 && face.mIndices == nullptr) {
      throw failure(label, who + ": face " + std::to_string(f) + " has no index list");
    }
    for (unsigned int k = 0; k < face.mNumIndices; ++k) {
      if (face.mIndices[k] >= n) {
        throw failure(label, who + ": face " + std::to_string(f) + " names vertex " +
                                 std::to_string(face.mIndices[k]) + " of " + std::to_string(n));
      }
    }
    if (face.mNumIndices == 1) {
      const std::uint32_t v = renumbered.empty() ? face.mIndices[0] : renumbered[face.mIndices[0]];
      if (v != kLeftOut) {
        out.point_indices_.push_back(v);
      }
    } else if (face.mNumIndices == 2) {
      out.line_indices_.push_back(face.mIndices[0]);
      out.line_indices_.push_back(face.mIndices[1]);
    }
    for (unsigned int k = 2; k < face.mNumIndices; ++k) {
      out.indices_.push_back(face.mIndices[0]);
      out.indices_.push_back(face.mIndices[k - 1]);
      out.indices_.push_back(face.mIndices[k]);
    }
  }
  if (mesh.mNumFaces == 0) {
    out.point_indices_.resize(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      out.point_indices_[i] = static_cast<std::uint32_t>(i);
    }
  }
}

} // namespace

void fill_mesh(OxSgMeshObject& out, const aiMesh& mesh, unsigned int index,
               unsigned int material_count, const std::string& label,
               std::vector<std::string>& warnings) {
  const std::string who = describe_mesh(mesh, index);
  const unsigned int n = mesh.mNumVertices;
  if (n > 0 && mesh.mVertices == nullptr) {
    throw failure(label, who + ": has " + std::to_string(n) + " vertices but no positions");
  }
  if (material_count > 0 && mesh.mMaterialIndex >= material_count) {
    throw failure(label, who + ": names material " + std::to_string(mesh.mMaterialIndex) + " of " +
                             std::to_string(material_count));
  }
  if (mesh.mNumFaces > 0 && mesh.mFaces == nullptr) {
    throw failure(label, who + ": has faces but no face list");
  }
  out.name_ = OxString(mesh.mName.C_Str());
  out.material_ = mesh.mMaterialIndex;
  const std::vector<unsigned int> kept = kept_vertices(mesh, label, who);
  fill_positions(out, mesh, kept);
  fill_channels(out, mesh, kept, who, warnings);
  fill_primitives(out, mesh, kept, label, who);
  if (kept.size() < n) {
    warnings.push_back(who + ": " + std::to_string(n - kept.size()) +
                       " points without a finite position left out");
  }
}

} // namespace oxsg_import
