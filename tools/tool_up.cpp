// The up direction a model is shown with: given, recorded in the file, the format's convention,
// or y; and that direction carried from the file's coordinates into the tree's.
#include "tool_support.h"

#include "oxsgcore_i.h"
#include "oxsgnode_i.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace vornoxsg_tool {

namespace {

std::string extension_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return "";
  }
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return extension;
}

} // namespace

ModelUp model_up(const OxSgImportScene& scene, const std::string& path) {
  ModelUp up;
  const OxSgImportUpAxis& recorded = scene.get_up_axis();
  if (recorded.known) {
    up.axis = recorded.axis;
    up.sign = recorded.sign;
    up.source = ModelUp::Source::file;
    return up;
  }
  if (oxsg_z_up_by_convention(path)) {
    up.axis = 2;
    up.source = ModelUp::Source::convention;
    up.format = extension_of(path);
  }
  return up;
}

std::string up_source_text(const ModelUp& up) {
  switch (up.source) {
  case ModelUp::Source::given:
    return "given";
  case ModelUp::Source::file:
    return "recorded in the file";
  case ModelUp::Source::convention:
    return "by convention of ." + up.format + " files";
  case ModelUp::Source::fallback:
    break;
  }
  return "the default: the file records none";
}

const char* up_source_key(const ModelUp& up) {
  switch (up.source) {
  case ModelUp::Source::given:
    return "given";
  case ModelUp::Source::file:
    return "file";
  case ModelUp::Source::convention:
    return "convention";
  case ModelUp::Source::fallback:
    break;
  }
  return "default";
}

void up_in_tree(const OxSgImportScene& scene, const ModelUp& up, double direction[3]) {
  double axis[3] = {0.0, 0.0, 0.0};
  axis[up.axis] = up.sign;
  std::copy_n(axis, 3, direction);
  if (up.source == ModelUp::Source::fallback) {
    // Readers that turn a file's axes (Collada's by its up_axis) turn them to y up.
    return;
  }
  const OxSgNode* root = scene.get_root();
  const auto* core =
      root != nullptr ? dynamic_cast<const OxSgTransformationCore*>(root->get_core()) : nullptr;
  if (core == nullptr) {
    return;
  }
  const Ox3dTransform& t = core->get_transformation();
  double turned[3];
  double length = 0.0;
  for (int r = 0; r < 3; ++r) {
    turned[r] = t.get(r, 0) * axis[0] + t.get(r, 1) * axis[1] + t.get(r, 2) * axis[2];
    length += turned[r] * turned[r];
  }
  length = std::sqrt(length);
  if (length > 0.0 && std::isfinite(length)) {
    for (int r = 0; r < 3; ++r) {
      direction[r] = turned[r] / length;
    }
  }
}

} // namespace vornoxsg_tool
