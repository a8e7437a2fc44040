// The up direction a model is shown with: given, recorded in the file, the format's convention,
// or y.
#include "tool_support.h"

#include <cctype>
#include <string>

namespace vornoxsg_tool {

namespace {

std::string extension_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: "/a.b/model" has no extension, while
  // "Scene.BLEND" gives "blend".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return "";
  }
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) {
    // The cast to unsigned char matters for bytes from 80 on: a plain char may hold them as
    // negative values, for which tolower is undefined.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return extension;
}

} // namespace

ModelUp model_up(const OxSgImportScene& scene, const std::string& path) {
  ModelUp up;
  const OxSgImportUpAxis& recorded = scene.get_up_axis();
  // What the file records wins over the convention. When neither applies, the defaults of ModelUp
  // stand: y, sign +1, Source::fallback. The convention branch sets no sign, so it means +z.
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
    // Leaves the switch for the return below it, which also gives the function a result for a
    // value outside the enumeration.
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

} // namespace vornoxsg_tool
