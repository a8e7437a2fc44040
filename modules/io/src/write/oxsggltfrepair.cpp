// Repairs of the glTF files that assimp's exporter writes.
#include "oxsggltfrepair.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace {

/// Just enough of JSON to find members and elements in the text the exporter writes: each
/// function takes the place of a token's first character and answers the place after it.
class JsonText {
public:
  explicit JsonText(const std::string& text)
      : s_(text) {}

  // Answers the text's size when nothing but spaces follows, so callers compare the place with the
  // size before they read there.
  std::size_t space(std::size_t i) const {
    while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\n' || s_[i] == '\r' || s_[i] == '\t')) {
      ++i;
    }
    return i;
  }

  // A backslash skips the character after it, so an escaped quote does not end the string; npos
  // when the text ends first.
  std::size_t string(std::size_t i) const {
    for (++i; i < s_.size(); ++i) {
      if (s_[i] == '\\') {
        ++i;
      } else if (s_[i] == '"') {
        return i + 1;
      }
    }
    return npos;
  }

  // A number or word runs to the next delimiter or the text's end; npos means there is no value
  // here or it is cut off.
  std::size_t value(std::size_t i) const {
    if (i >= s_.size()) {
      return npos;
    }
    if (s_[i] == '"') {
      return string(i);
    }
    if (s_[i] == '{' || s_[i] == '[') {
      int depth = 0;
      while (i < s_.size()) {
        const char c = s_[i];
        // Strings are passed over whole, so that brackets inside them do not count.
        if (c == '"') {
          i = string(i);
          if (i == npos) {
            return npos;
          }
          continue;
        }
        // One depth serves both kinds of bracket: in {"a":[1]} it goes 1, 2, 1, 0, and the place
        // after the last brace is the answer.
        depth += (c == '{' || c == '[') ? 1 : (c == '}' || c == ']') ? -1 : 0;
        ++i;
        if (depth == 0) {
          return i;
        }
      }
      return npos;
    }
    while (i < s_.size() && std::strchr(",}] \n\r\t", s_[i]) == nullptr) {
      ++i;
    }
    return i;
  }

  /// The member `key` of the object at `object`: the place of its key and of its value's end.
  bool member(std::size_t object, const char* key, std::size_t& key_at, std::size_t& value_at,
              std::size_t& end) const {
    // Walks the object's own members in order and passes over each value whole, so an equal key
    // deeper inside is not found. Keys are compared as written, quotes included, and the outputs
    // are set only on a match.
    std::size_t i = space(object + 1);
    const std::string quoted = "\"" + std::string(key) + "\"";
    while (i < s_.size() && s_[i] == '"') {
      const std::size_t after_key = string(i);
      const std::size_t colon = after_key == npos ? npos : space(after_key);
      if (colon == npos || colon >= s_.size() || s_[colon] != ':') {
        return false;
      }
      const std::size_t v = space(colon + 1);
      const std::size_t e = value(v);
      if (e == npos) {
        return false;
      }
      if (s_.compare(i, after_key - i, quoted) == 0) {
        key_at = i;
        value_at = v;
        end = e;
        return true;
      }
      i = space(e);
      if (i < s_.size() && s_[i] == ',') {
        i = space(i + 1);
      }
    }
    return false;
  }

  /// The places of the elements of the array at `array`.
  std::vector<std::size_t> elements(std::size_t array) const {
    std::vector<std::size_t> out;
    std::size_t i = space(array + 1);
    while (i < s_.size() && s_[i] != ']') {
      out.push_back(i);
      i = value(i);
      if (i == npos) {
        // An element that is cut off drops the whole list, so a caller's check of an index against
        // the size refuses it.
        return {};
      }
      i = space(i);
      if (i < s_.size() && s_[i] == ',') {
        i = space(i + 1);
      }
    }
    return out;
  }

  static constexpr std::size_t npos = std::string::npos;

private:
  // Held by reference: the text must outlive this object, and places found in it hold only while
  // it stays unedited.
  const std::string& s_;
};

/// The matrix as glTF stores it: sixteen numbers, column by column, each read back as the same
/// float.
std::string matrix_text(const aiMatrix4x4& m) {
  std::string out = "\"matrix\":[";
  // The matrix is indexed row first, so the outer loop over columns puts the translation, m[0][3]
  // to m[2][3], in the numbers 12 to 14.
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      char number[32];
      std::snprintf(number, sizeof number, "%.17g", double(m[r][c]));
      out += number;
      out += (c == 3 && r == 3) ? "]" : ",";
    }
  }
  return out;
}

/// The JSON text with the repairs made; "" when its structure is not what the exporter writes.
std::string repaired(const std::string& json, const OxSgGltfRepairs& repairs) {
  const JsonText text(json);
  const std::size_t top = text.space(0);
  if (top >= json.size() || json[top] != '{') {
    return "";
  }
  // Places count in the unedited text; an edit that erases nothing is a pure insertion.
  struct Edit {
    std::size_t at;
    std::size_t erase;
    std::string insert;
  };
  std::vector<Edit> edits;
  std::size_t key = 0;
  std::size_t value = 0;
  std::size_t end = 0;
  if (!repairs.matrices.empty()) {
    if (!text.member(top, "nodes", key, value, end) || json[value] != '[') {
      return "";
    }
    const std::vector<std::size_t> nodes = text.elements(value);
    for (const OxSgGltfRepairs::Matrix& m : repairs.matrices) {
      if (m.node >= nodes.size() || json[nodes[m.node]] != '{') {
        return "";
      }
      const std::size_t inside = text.space(nodes[m.node] + 1);
      // An object without members takes no comma after the matrix, since a trailing comma is not
      // valid JSON.
      const bool empty = inside < json.size() && json[inside] == '}';
      edits.push_back({nodes[m.node] + 1, 0, matrix_text(m.matrix) + (empty ? "" : ",")});
    }
  }
  if (repairs.drop_buffers && text.member(top, "buffers", key, value, end)) {
    // The member and the comma after it (or, for the last member, the comma before it).
    std::size_t from = key;
    std::size_t to = text.space(end);
    if (to < json.size() && json[to] == ',') {
      to = text.space(to + 1);
    } else {
      // For {"a":1,"buffers":[]} this goes back to the comma at 6, and erasing 6 up to the brace
      // at 19 leaves {"a":1}. With no comma before it, the member stands alone and only its own
      // text goes.
      while (from > 0 && json[from - 1] != ',') {
        --from;
      }
      from = from > 0 ? from - 1 : key;
    }
    edits.push_back({from, to - from, ""});
  }
  // From the back to the front, so that no edit moves the place of one still to be made.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
  std::string out = json;
  for (const Edit& e : edits) {
    out.replace(e.at, e.erase, e.insert);
  }
  return out;
}

bool read_file(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so that a failure there counts in the answer too.
  out.close();
  return !out.fail();
}

// Lowest byte first, as GLB stores numbers: the bytes 10 02 00 00 (hex) give 0x210. The caller
// makes sure that four bytes are there.
std::uint32_t read_u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) {
    v = v << 8 | static_cast<unsigned char>(s[at + k]);
  }
  return v;
}

void put_u32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) {
    s[at + k] = static_cast<char>(v >> (8 * k) & 0xff);
  }
}

} // namespace

// Collects the nodes whose matrix passes assimp's tolerant identity test without being exactly the
// identity. Their places must equal their indices in the written "nodes" array, because repaired()
// looks them up there.
OxSgGltfRepairs OxSgGltfRepairs::of(const aiScene& scene) {
  OxSgGltfRepairs out;
  out.drop_buffers = scene.mNumMeshes == 0;
  if (scene.mRootNode == nullptr) {
    return out;
  }
  const aiMatrix4x4 identity;
  std::vector<const aiNode*> pending{scene.mRootNode};
  unsigned int place = 0;
  while (!pending.empty()) {
    const aiNode* node = pending.back();
    pending.pop_back();
    if (node->mTransformation.IsIdentity() && !(node->mTransformation == identity)) {
      out.matrices.push_back({place, node->mTransformation});
    }
    ++place;
    // Pushed last to first, so that the first child is popped next and a node's whole subtree is
    // numbered before its sibling: a root with children A and B, where A has child C, gives root
    // 0, A 1, C 2, B 3.
    for (unsigned int k = node->mNumChildren; k-- > 0;) {
      pending.push_back(node->mChildren[k]);
    }
  }
  return out;
}

// Answers "" on success, also when nothing had to change, and otherwise the reason. The repairs
// must come from the scene that was written to this file.
std::string oxsg_repair_gltf(const std::string& path, bool binary, const OxSgGltfRepairs& repairs) {
  std::string bytes;
  if (!read_file(path, bytes)) {
    return "cannot read back the written file";
  }
  if (!binary) {
    const std::string json = repaired(bytes, repairs);
    if (json.empty()) {
      return "the exporter wrote glTF of an unexpected shape";
    }
    // A text without changes is not written again.
    return json == bytes || write_file(path, json) ? "" : "cannot write the repaired file";
  }
  // GLB: a 12-byte header (magic, version, length), then the JSON chunk (length, type, text
  // padded with spaces to four bytes) and the chunks after it, which stay as they are.
  if (bytes.size() < 20 || bytes.compare(0, 4, "glTF") != 0 || bytes.compare(16, 4, "JSON") != 0) {
    return "the exporter wrote glTF of an unexpected shape";
  }
  const std::uint32_t length = read_u32(bytes, 12);
  // Subtracting from the size, known to be at least 20 here, avoids a sum that could overflow.
  if (length > bytes.size() - 20) {
    return "the exporter wrote glTF of an unexpected shape";
  }
  const std::string json_in = bytes.substr(20, length);
  std::string json = repaired(json_in, repairs);
  if (json.empty()) {
    return "the exporter wrote glTF of an unexpected shape";
  }
  if (json == json_in) {
    return "";
  }
  // Ten bytes get two spaces; the outer remainder makes it none, not four, when the length already
  // fits.
  json.append((4 - json.size() % 4) % 4, ' ');
  std::string out = bytes.substr(0, 20) + json + bytes.substr(20 + length);
  // The first 20 bytes were copied with their old lengths: the whole file's at 8 and the JSON
  // chunk's at 12, which counts the padding.
  put_u32(out, 8, static_cast<std::uint32_t>(out.size()));
  put_u32(out, 12, static_cast<std::uint32_t>(json.size()));
  return write_file(path, out) ? "" : "cannot write the repaired file";
}
