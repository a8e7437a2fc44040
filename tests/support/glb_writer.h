// Test support: small binary glTF files written by the tests, with exact contents: one quad,
// its texture coordinates, one material and, when asked, normals, an image and maps embedded in
// the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxtest {

/// A texture of the quad's material besides the base color: the member of the material it is
/// given as ("normalTexture", "occlusionTexture", "emissiveTexture", or
/// "metallicRoughnessTexture", which goes inside "pbrMetallicRoughness"), its image, and further
/// members of its texture info.
struct GlbMap {
  std::string slot;
  std::vector<std::uint8_t> image; ///< a PNG file's bytes, embedded
  std::string members;             ///< e.g. R"("scale":0.5)"; empty for none
};

/// What the quad's file holds. The quad spans [-1, 1] x [-1, 1] at z = 0, facing +z; texture
/// coordinates put the image's top-left corner at (-1, 1), as the format counts them.
struct GlbQuad {
  std::vector<std::uint8_t> image; ///< an image file's bytes, embedded; empty for no texture
  std::string mime_type = "image/png";
  bool double_sided = false;
  double base_alpha = 1.0;           ///< alpha of the base color factor
  std::string alpha_mode = "OPAQUE"; ///< "OPAQUE" or "BLEND"
  std::vector<GlbMap> maps;          ///< embedded after the base color's image
  bool normals = false;              ///< whether the file gives normals (+z) too
  double base_rgb = 1.0;             ///< red, green and blue of the base color factor
  double metallic = 0.0;
  double roughness = 1.0;
  std::string
      material_members; ///< further members of the material, e.g. R"("emissiveFactor":[1,1,1])"
};

namespace glb_detail {

inline void append(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

inline void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8),
                                 std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
  append(out, bytes, 4);
}

inline void pad(std::vector<std::uint8_t>& out, std::uint8_t with) {
  while (out.size() % 4 != 0) {
    out.push_back(with);
  }
}

} // namespace glb_detail

/// The bytes of a .glb file holding the quad.
inline std::string glb_quad(const GlbQuad& quad) {
  using glb_detail::append;
  std::vector<std::uint8_t> bin;
  const float positions[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  const float texcoords[8] = {0, 1, 1, 1, 1, 0, 0, 0};
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  std::string views;
  const auto view = [&](const void* data, std::size_t size) {
    views += std::string(views.empty() ? "" : ",") + R"({"buffer":0,"byteOffset":)" +
             std::to_string(bin.size()) + R"(,"byteLength":)" + std::to_string(size) + "}";
    append(bin, data, size); // little-endian machines only, as the tests run
    glb_detail::pad(bin, 0);
  };
  view(positions, sizeof positions);
  view(texcoords, sizeof texcoords);
  view(indices, sizeof indices);
  if (quad.normals) {
    view(normals, sizeof normals);
  }
  // The images: the base color's first, then the maps', each a texture of its own.
  std::vector<const std::vector<std::uint8_t>*> images;
  if (!quad.image.empty()) {
    images.push_back(&quad.image);
  }
  for (const GlbMap& map : quad.maps) {
    images.push_back(&map.image);
  }
  std::string image_list;
  std::string texture_list;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string view_index = std::to_string(quad.normals ? 4 + i : 3 + i);
    view(images[i]->data(), images[i]->size());
    const std::string mime = i == 0 && !quad.image.empty() ? quad.mime_type : "image/png";
    image_list += std::string(i == 0 ? "" : ",") + R"({"bufferView":)" + view_index +
                  R"(,"mimeType":")" + mime + R"("})";
    texture_list += std::string(i == 0 ? "" : ",") + R"({"source":)" + std::to_string(i) + "}";
  }
  const auto info = [](std::size_t texture, const std::string& members) {
    return R"({"index":)" + std::to_string(texture) + (members.empty() ? "" : "," + members) + "}";
  };
  std::string pbr_maps;
  std::string material_maps;
  for (std::size_t m = 0; m < quad.maps.size(); ++m) {
    const GlbMap& map = quad.maps[m];
    const std::string entry =
        ",\"" + map.slot + "\":" + info(m + (quad.image.empty() ? 0 : 1), map.members);
    (map.slot == "metallicRoughnessTexture" ? pbr_maps : material_maps) += entry;
  }
  const std::string rgb = std::to_string(quad.base_rgb);

  std::string json =
      R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
      R"("nodes":[{"mesh":0,"name":"quad"}],)"
      R"("meshes":[{"name":"quad","primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1)" +
      std::string(quad.normals ? R"(,"NORMAL":3)" : "") +
      R"(},"indices":2,"material":0}]}],)"
      R"("materials":[{"name":"skin","doubleSided":)" +
      std::string(quad.double_sided ? "true" : "false") + R"(,"alphaMode":")" + quad.alpha_mode +
      R"(","pbrMetallicRoughness":{"baseColorFactor":[)" + rgb + "," + rgb + "," + rgb + "," +
      std::to_string(quad.base_alpha) + "]" +
      (quad.image.empty() ? "" : R"(,"baseColorTexture":{"index":0})") + R"(,"metallicFactor":)" +
      std::to_string(quad.metallic) + R"(,"roughnessFactor":)" + std::to_string(quad.roughness) +
      pbr_maps + "}" + material_maps +
      (quad.material_members.empty() ? "" : "," + quad.material_members) + "}],";
  if (!images.empty()) {
    json += R"("textures":[)" + texture_list + R"(],"images":[)" + image_list + "],";
  }
  json +=
      R"("buffers":[{"byteLength":)" + std::to_string(bin.size()) + "}]," + R"("bufferViews":[)" +
      views + "]," +
      R"("accessors":[)"
      R"({"bufferView":0,"componentType":5126,"count":4,"type":"VEC3",)"
      R"("min":[-1,-1,0],"max":[1,1,0]},)"
      R"({"bufferView":1,"componentType":5126,"count":4,"type":"VEC2"},)"
      R"({"bufferView":2,"componentType":5123,"count":6,"type":"SCALAR"})" +
      std::string(quad.normals ? R"(,{"bufferView":3,"componentType":5126,"count":4,"type":"VEC3"})"
                               : "") +
      "]}";
  std::vector<std::uint8_t> json_chunk(json.begin(), json.end());
  glb_detail::pad(json_chunk, ' ');

  std::vector<std::uint8_t> file;
  glb_detail::append_u32(file, 0x46546C67u); // "glTF"
  glb_detail::append_u32(file, 2);
  glb_detail::append_u32(file, std::uint32_t(12 + 8 + json_chunk.size() + 8 + bin.size()));
  glb_detail::append_u32(file, std::uint32_t(json_chunk.size()));
  glb_detail::append_u32(file, 0x4E4F534Au); // "JSON"
  append(file, json_chunk.data(), json_chunk.size());
  glb_detail::append_u32(file, std::uint32_t(bin.size()));
  glb_detail::append_u32(file, 0x004E4942u); // "BIN"
  append(file, bin.data(), bin.size());
  return std::string(file.begin(), file.end());
}

} // namespace oxtest
