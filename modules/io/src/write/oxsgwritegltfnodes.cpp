// The writer's glTF node array: the flat table and its JSON text.
#include "oxsgwritegltfnodes.h"

#include "oxsgwritecontent.h"
#include "oxsgwritematrix.h"

#include <assimp/matrix4x4.inl>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

/// assimp's own test takes any matrix within 0.01 of the identity for it.
bool exactly_identity(const aiMatrix4x4& m) {
  return m == aiMatrix4x4();
}

/// A translation other than none: the identity but for the last column.
bool moves_only(const aiMatrix4x4& m) {
  aiMatrix4x4 rest = m;
  rest.a4 = rest.b4 = rest.c4 = 0;
  return rest == aiMatrix4x4() && !exactly_identity(m);
}

void append_int(std::string& out, long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

bool append_numbers(std::string& out, const char* key, const double* values, std::size_t count);

/// Appends a column-major matrix whose columns stand at right angles: as it is, or where a column
/// has no length (which glTF's readers cannot take apart) as translation, rotation and scale.
bool append_placement(std::string& out, const double* columns) {
  for (const double* column = columns; column != columns + 12; column += 4) {
    if (column[0] == 0 && column[1] == 0 && column[2] == 0) {
      const OxSgMatrixTrs trs = oxsg_matrix_trs(columns);
      return append_numbers(out, "translation", trs.translation, 3) &&
             append_numbers(out, "rotation", trs.rotation, 4) &&
             append_numbers(out, "scale", trs.scale, 3);
    }
  }
  return append_numbers(out, "matrix", columns, 16);
}

/// Appends `"key":[v0,v1,...]`, preceded by a comma.
bool append_numbers(std::string& out, const char* key, const double* values, std::size_t count) {
  out += ",\"";
  out += key;
  out += "\":[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      out += ',';
    }
    if (!oxsg_append_json_number(out, values[i])) {
      return false;
    }
  }
  out += ']';
  return true;
}

} // namespace

void oxsg_append_json_string(std::string& out, std::string_view text) {
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0x80) != 0) {
      // Rare: the text checked and mended as a whole, then escaped as ASCII is.
      const std::string mended = oxsg_utf8(std::string(text));
      if (mended.size() == text.size()) {
        break; // well-formed already
      }
      oxsg_append_json_string(out, mended);
      return;
    }
  }
  static const char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0; // start of the run of characters copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u >= 0x20 && u != '"' && u != '\\') {
      continue;
    }
    out.append(text, plain, i - plain);
    plain = i + 1;
    out += '\\';
    switch (u) {
    case '"':
    case '\\':
      out += static_cast<char>(u);
      break;
    case '\b':
      out += 'b';
      break;
    case '\f':
      out += 'f';
      break;
    case '\n':
      out += 'n';
      break;
    case '\r':
      out += 'r';
      break;
    case '\t':
      out += 't';
      break;
    default:
      out += "u00";
      out += hex[u >> 4];
      out += hex[u & 0xf];
    }
  }
  out.append(text, plain, std::string_view::npos);
  out += '"';
}

bool oxsg_append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    return false;
  }
  if (value == 0 && std::signbit(value)) {
    // Readers take "-0" for the integer 0, which has no sign.
    out += "-0.0";
    return true;
  }
  char digits[32];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  if (std::fabs(value) >= 9007199254740992.0 && std::find(digits, end, 'e') == end) {
    // Digits of a whole number beyond 2^53, which some readers take for a 64-bit integer and
    // overflow: the same number with an exponent.
    end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific).ptr;
  }
  out.append(digits, end);
  return true;
}

/// The text of recently written matrices, by their bits, in a table of fixed size: an instanced
/// subtree repeats its matrices once per copy, and each is spelt once while it stays in the table.
class OxSgGltfNodes::MatrixTexts {
public:
  /// Appends the node members of a matrix other than the identity: a translation where it only
  /// moves, the whole matrix otherwise. Answers false for an entry that is not finite.
  bool append(std::string& out, const aiMatrix4x4& m) {
    std::uint32_t bits[16];
    std::memcpy(bits, &m, sizeof bits);
    std::uint64_t hash = 14695981039346656037u;
    for (const std::uint32_t b : bits) {
      hash = (hash ^ b) * 1099511628211u;
    }
    Slot& slot = slots_[(hash ^ (hash >> 29)) % kSlots];
    if (slot.used && std::memcmp(slot.bits, bits, sizeof bits) == 0) {
      out += slot.text;
      return true;
    }
    slot.used = false;
    slot.text.clear();
    const bool finite =
        moves_only(m) ? append_translation(slot.text, m) : append_whole(slot.text, m);
    if (!finite) {
      return false;
    }
    std::memcpy(slot.bits, bits, sizeof bits);
    slot.used = true;
    out += slot.text;
    return true;
  }

private:
  /// Placed copies mostly move: three numbers instead of sixteen, the same matrix.
  static bool append_translation(std::string& out, const aiMatrix4x4& m) {
    const double t[3] = {m.a4, m.b4, m.c4};
    return append_numbers(out, "translation", t, 3);
  }
  static bool append_whole(std::string& out, const aiMatrix4x4& m) {
    const double columns[16] = {m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2,
                                m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4};
    return append_placement(out, columns);
  }

  static constexpr std::size_t kSlots = 1024;
  struct Slot {
    std::uint32_t bits[16];
    std::string text;
    bool used = false;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

void OxSgGltfNodes::reserve(std::size_t nodes) {
  nodes_.reserve(nodes);
  children_.reserve(nodes);
}

int OxSgGltfNodes::add(std::string_view name, const aiMatrix4x4* matrix, int mesh,
                       std::uint32_t children) {
  Node node;
  node.matrix = matrix != nullptr && !exactly_identity(*matrix) ? matrix : nullptr;
  // A few multiplications; the split itself is made as the node is written.
  node.shears = node.matrix != nullptr && !moves_only(*matrix) && oxsg_matrix_shears(*matrix);
  sheared_ += node.shears ? 1 : 0;
  node.name_at = names_.size();
  node.name_size = static_cast<std::uint32_t>(name.size());
  node.first_child = static_cast<std::uint32_t>(children_.size());
  node.child_count = children;
  node.mesh = mesh;
  names_.append(name);
  children_.resize(children_.size() + children, -1);
  nodes_.push_back(node);
  return static_cast<int>(nodes_.size() - 1);
}

void OxSgGltfNodes::set_child(int parent, std::uint32_t k, int child) {
  children_[nodes_[std::size_t(parent)].first_child + k] = child;
}

int OxSgGltfNodes::add_extra_child(int parent, std::string_view name, const aiMatrix4x4& matrix) {
  own_matrices_.push_back(matrix);
  const int child = add(name, &own_matrices_.back(), -1, 0);
  extra_children_.emplace_back(parent, child);
  return child;
}

std::string OxSgGltfNodes::name(int node) const {
  const Node& n = nodes_[std::size_t(node)];
  return names_.substr(n.name_at, n.name_size);
}

void OxSgGltfNodes::set_trs(int node, const Trs& trs) {
  Node& n = nodes_[std::size_t(node)];
  if (n.shears) {
    n.shears = false;
    --sheared_;
  }
  if (n.trs < 0) {
    n.trs = static_cast<std::int32_t>(trs_.size());
    trs_.push_back(trs);
  } else {
    trs_[std::size_t(n.trs)] = trs;
  }
}

void OxSgGltfNodes::name_split_children(
    const std::function<std::string(const std::string&)>& take) {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].shears) {
      split_names_[i] = take(name(static_cast<int>(i)) + " shear");
    }
  }
}

std::vector<int> OxSgGltfNodes::world_nodes() const {
  std::vector<int> out(nodes_.size());
  // The children of the nodes that shear follow the tree's nodes, in their parents' order.
  int next = static_cast<int>(nodes_.size());
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    out[i] = nodes_[i].shears ? next++ : static_cast<int>(i);
  }
  return out;
}

bool OxSgGltfNodes::write_json(std::string& out, bool pretty,
                               const std::function<void()>& spill) const {
  if (nodes_.empty()) {
    return true;
  }
  MatrixTexts matrices;
  // The children of the nodes that shear follow the tree's nodes, in their parents' order.
  std::vector<std::pair<std::size_t, OxSgMatrixSplit>> split;
  split.reserve(sheared_);
  const auto start = [&out, pretty](bool first) {
    if (!first) {
      out += ',';
    }
    if (pretty) {
      out += "\n    ";
    }
  };
  out += "\"nodes\":[";
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    start(i == 0);
    const Node& n = nodes_[i];
    bool finite;
    if (n.shears) {
      split.emplace_back(i, oxsg_split_matrix(*n.matrix));
      finite = write_node(out, i, matrices, Part::outer, split.back().second.outer,
                          static_cast<int>(nodes_.size() + split.size() - 1));
    } else {
      finite = write_node(out, i, matrices, Part::whole, nullptr, -1);
    }
    if (!finite) {
      return false;
    }
    spill();
  }
  for (const auto& [index, matrices_of] : split) {
    start(false);
    if (!write_node(out, index, matrices, Part::inner, matrices_of.inner, -1)) {
      return false;
    }
    spill();
  }
  out += pretty ? "\n  ]" : "]";
  return true;
}

bool OxSgGltfNodes::write_node(std::string& out, std::size_t index, MatrixTexts& matrices,
                               Part part, const double* matrix, int child) const {
  const Node& n = nodes_[index];
  out += "{\"name\":";
  const std::string_view name = std::string_view(names_).substr(n.name_at, n.name_size);
  if (part == Part::inner) {
    const auto named = split_names_.find(index);
    oxsg_append_json_string(out, named != split_names_.end() ? named->second
                                                             : std::string(name) + " shear");
  } else {
    oxsg_append_json_string(out, name);
  }
  const std::pair<const char*, std::int32_t> indices[] = {
      {"mesh", n.mesh}, {"skin", n.skin}, {"camera", n.camera}};
  for (const auto& [key, value] : indices) {
    if (value >= 0 && part != Part::outer) {
      out += ",\"";
      out += key;
      out += "\":";
      append_int(out, value);
    }
  }
  bool finite = true;
  if (matrix != nullptr) {
    // The outer part of a split keeps a column of no length where the matrix flattens.
    finite = append_placement(out, matrix);
  } else if (n.trs >= 0) {
    const Trs& t = trs_[std::size_t(n.trs)];
    finite = append_numbers(out, "translation", t.translation, 3) &&
             append_numbers(out, "rotation", t.rotation, 4) &&
             append_numbers(out, "scale", t.scale, 3);
  } else if (n.matrix != nullptr) {
    finite = matrices.append(out, *n.matrix);
  }
  if (!finite) {
    return false;
  }
  if (part == Part::outer) {
    out += ",\"children\":[";
    append_int(out, child);
    out += "]}";
    return true;
  }
  bool any = n.child_count > 0;
  if (any) {
    out += ",\"children\":[";
    for (std::uint32_t k = 0; k < n.child_count; ++k) {
      if (k > 0) {
        out += ',';
      }
      append_int(out, children_[n.first_child + k]);
    }
  }
  for (const auto& [parent, child] : extra_children_) {
    if (parent == static_cast<int>(index)) {
      out += any ? "," : ",\"children\":[";
      any = true;
      append_int(out, child);
    }
  }
  if (any) {
    out += ']';
  }
  out += '}';
  return true;
}
