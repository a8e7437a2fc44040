// Test support: small binary glTF files written by the tests, with exact contents: one quad,
// its texture coordinates, one material and, when asked, an image embedded in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxtest {

/// What the quad's file holds. The quad spans [-1, 1] x [-1, 1] at z = 0, facing +z; texture
/// coordinates put the image's top-left corner at (-1, 1), as the format counts them.
struct GlbQuad {
  std::vector<std::uint8_t> image; ///< an image file's bytes, embedded; empty for no texture
  std::string mime_type = "image/png";
  bool double_sided = false;
  double base_alpha = 1.0;           ///< alpha of the base color factor
  std::string alpha_mode = "OPAQUE"; ///< "OPAQUE" or "BLEND"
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
  append(bin, positions, sizeof positions); // little-endian machines only, as the tests run
  append(bin, texcoords, sizeof texcoords);
  append(bin, indices, sizeof indices);
  const std::size_t image_offset = bin.size();
  append(bin, quad.image.data(), quad.image.size());
  glb_detail::pad(bin, 0);

  const bool textured = !quad.image.empty();
  std::string json =
      R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
      R"("nodes":[{"mesh":0,"name":"quad"}],)"
      R"("meshes":[{"name":"quad","primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},)"
      R"("indices":2,"material":0}]}],)"
      R"("materials":[{"name":"skin","doubleSided":)" +
      std::string(quad.double_sided ? "true" : "false") + R"(,"alphaMode":")" + quad.alpha_mode +
      R"(","pbrMetallicRoughness":{"baseColorFactor":[1,1,1,)" + std::to_string(quad.base_alpha) +
      "]" + (textured ? R"(,"baseColorTexture":{"index":0})" : "") +
      R"(,"metallicFactor":0,"roughnessFactor":1}}],)";
  if (textured) {
    json += R"("textures":[{"source":0}],"images":[{"bufferView":3,"mimeType":")" + quad.mime_type +
            R"("}],)";
  }
  json += R"("buffers":[{"byteLength":)" + std::to_string(bin.size()) + "}]," +
          R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},)"
          R"({"buffer":0,"byteOffset":48,"byteLength":32},)"
          R"({"buffer":0,"byteOffset":80,"byteLength":12})";
  if (textured) {
    json += R"(,{"buffer":0,"byteOffset":)" + std::to_string(image_offset) + R"(,"byteLength":)" +
            std::to_string(quad.image.size()) + "}";
  }
  json += R"(],"accessors":[)"
          R"({"bufferView":0,"componentType":5126,"count":4,"type":"VEC3",)"
          R"("min":[-1,-1,0],"max":[1,1,0]},)"
          R"({"bufferView":1,"componentType":5126,"count":4,"type":"VEC2"},)"
          R"({"bufferView":2,"componentType":5123,"count":6,"type":"SCALAR"}]})";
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
