// Animations and cameras in the tool's words, and the choice of clip, camera and file names.
#include "animation_support.h"

#include "tool_support.h"

#include "oxsgmeshobject_i.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vornoxsg_tool {

namespace {

/// How a clip or camera is named in text: its name in quotes, or its number where it has none.
std::string shown(const std::string& name, std::size_t index) {
  return name.empty() ? "#" + std::to_string(index) : json_string(name);
}

// Totals that skins_of gathers for both printers: how many meshes carry a skin, and the folded
// vertices summed over those meshes.
struct SkinFigures {
  std::size_t meshes = 0;
  std::size_t folded = 0;
};

// Walks the scene's mesh list rather than its tree, so a mesh used by several nodes counts once. A
// mesh with no skin adds to neither figure.
SkinFigures skins_of(const OxSgImportScene& scene) {
  SkinFigures f;
  for (const OxSgMeshObject* mesh : scene.get_meshes()) {
    if (mesh->skin_ != nullptr) {
      ++f.meshes;
      f.folded += mesh->skin_->folded_vertices;
    }
  }
  return f;
}

// Counts meshes, not targets: a mesh with five morph targets adds 1, a mesh with none adds 0.
std::size_t morph_meshes(const OxSgImportScene& scene) {
  std::size_t n = 0;
  for (const OxSgMeshObject* mesh : scene.get_meshes()) {
    n += mesh->morph_targets_.empty() ? 0 : 1;
  }
  return n;
}

// The list for find_clip's error message. An unnamed clip shows as its number, so the text might
// read "walk", #1, where 1 is what index_of accepts in its place. A scene with no clips gives
// "none", which keeps the message's parentheses from standing empty.
std::string names_of_clips(const OxSgImportScene& scene) {
  std::string out;
  for (std::size_t i = 0; i < scene.get_animations().size(); ++i) {
    out += (i == 0 ? "" : ", ") + shown(scene.get_animations()[i].name, i);
  }
  return out.empty() ? "none" : out;
}

// The same list for find_camera's message, with the same numbering from 0.
std::string names_of_cameras(const OxSgImportScene& scene) {
  std::string out;
  for (std::size_t i = 0; i < scene.get_cameras().size(); ++i) {
    out += (i == 0 ? "" : ", ") + shown(scene.get_cameras()[i].name, i);
  }
  return out.empty() ? "none" : out;
}

/// A number within [0, count) written in decimal digits only.
bool index_of(const char* text, std::size_t count, std::size_t& index) {
  // Empty text has no character for the loop below to refuse, and strtoull would turn it into 0,
  // which would pick the first entry.
  if (text[0] == '\0') {
    return false;
  }
  // strtoull by itself also takes leading blanks and a sign, and stops quietly at the first other
  // character: "2x" would pass as 2 and "-1" would wrap to a huge value. The cast is needed
  // because isdigit is undefined for negative char values, which bytes above 127 can be.
  for (const char* c = text; *c != '\0'; ++c) {
    if (std::isdigit(static_cast<unsigned char>(*c)) == 0) {
      return false;
    }
  }
  // A number too long for the type comes back as the largest unsigned long long, so the range test
  // below refuses it too. With count 0 every number is refused.
  const unsigned long long value = std::strtoull(text, nullptr, 10);
  if (value >= count) {
    return false;
  }
  index = static_cast<std::size_t>(value);
  return true;
}

// Degrees in one radian, 180 / pi: a field of view of 1.0472 radians prints as about 60 degrees.
constexpr double kDegrees = 57.29577951308232;

} // namespace

void print_animations_text(const OxSgImportScene& scene) {
  const auto& clips = scene.get_animations();
  if (clips.empty()) {
    std::printf("animations:    none\n");
  } else {
    std::printf("animations:    %zu\n", clips.size());
  }
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const OxSgAnimationClip& clip = clips[i];
    std::printf("  %zu %s: %.6g s, %s", i, shown(clip.name, i).c_str(), clip.duration,
                count(clip.channels.size(), "channel", "channels").c_str());
    // Morph channels are named only where a clip has some; the line's newline is held back until
    // after them.
    if (!clip.morph_channels.empty()) {
      std::printf(", %s",
                  count(clip.morph_channels.size(), "morph channel", "morph channels").c_str());
    }
    std::printf("\n");
  }
  const SkinFigures skins = skins_of(scene);
  std::printf("skinned meshes: %zu", skins.meshes);
  if (skins.folded > 0) {
    std::printf(" (%s folded to four bone weights)",
                count(skins.folded, "vertex", "vertices").c_str());
  }
  // The leading newline ends the "skinned meshes" line, which was left open for the note on folded
  // vertices.
  std::printf("\nmorph targets: %s\n",
              morph_meshes(scene) == 0
                  ? "none"
                  : count(morph_meshes(scene), "mesh has them", "meshes have them").c_str());
  const auto& cameras = scene.get_cameras();
  if (cameras.empty()) {
    std::printf("cameras:       none\n");
  } else {
    std::printf("cameras:       %zu\n", cameras.size());
  }
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    const OxSgCamera& camera = cameras[i];
    const OxSgCameraPose pose = camera.pose();
    // The angle is turned into degrees for reading here, while the JSON gives horizontal_fov just
    // as the camera holds it.
    std::printf("  %zu %s: at %s looking %s, %.4g degrees wide, near %.6g, far %.6g\n", i,
                shown(camera.name, i).c_str(), point_text(pose.position, 6).c_str(),
                point_text(pose.direction, 6).c_str(), camera.horizontal_fov * kDegrees,
                camera.near_plane, camera.far_plane);
  }
}

// Commas go before each array element but the first, so none trails the last, and an empty array
// closes on its own line as "[]". The output ends with a comma, so the caller must print at least
// one more member after it.
void print_animations_json(const OxSgImportScene& scene) {
  const auto& clips = scene.get_animations();
  std::printf("  \"animations\": [");
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const OxSgAnimationClip& clip = clips[i];
    std::printf("%s\n    {\"name\": %s, \"duration\": %.9g, \"channels\": %zu, "
                "\"morph_channels\": %zu}",
                i == 0 ? "" : ",", json_string(clip.name).c_str(), clip.duration,
                clip.channels.size(), clip.morph_channels.size());
  }
  const SkinFigures skins = skins_of(scene);
  std::printf("%s],\n  \"skinned_meshes\": %zu,\n  \"folded_vertices\": %zu,\n",
              clips.empty() ? "" : "\n  ", skins.meshes, skins.folded);
  std::printf("  \"morph_target_meshes\": %zu,\n", morph_meshes(scene));
  const auto& cameras = scene.get_cameras();
  std::printf("  \"cameras\": [");
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    const OxSgCamera& camera = cameras[i];
    const OxSgCameraPose pose = camera.pose();
    std::printf("%s\n    {\"name\": %s, \"position\": %s, \"direction\": %s, \"up\": %s, "
                "\"horizontal_fov\": %.9g, \"near\": %.9g, \"far\": %.9g}",
                i == 0 ? "" : ",", json_string(camera.name).c_str(),
                point_json(pose.position, 9).c_str(), point_json(pose.direction, 9).c_str(),
                point_json(pose.up, 9).c_str(), camera.horizontal_fov, camera.near_plane,
                camera.far_plane);
  }
  std::printf("%s],\n", cameras.empty() ? "" : "\n  ");
}

// An exact name is tried before a number, so a clip named "2" wins over the clip at index 2; of
// several clips with one name, the first is taken. The pointer refers to the scene's own list, so
// the scene must outlive it.
const OxSgAnimationClip* find_clip(const OxSgImportScene& scene, const char* name) {
  const auto& clips = scene.get_animations();
  if (name == nullptr) {
    return clips.empty() ? nullptr : &clips[0];
  }
  for (const OxSgAnimationClip& clip : clips) {
    if (clip.name == name) {
      return &clip;
    }
  }
  std::size_t index = 0;
  if (index_of(name, clips.size(), index)) {
    return &clips[index];
  }
  throw std::runtime_error(std::string("--clip ") + json_string(name) +
                           ": the file has no such clip (its clips: " + names_of_clips(scene) +
                           ")");
}

double camera_field_of_view(const OxSgCamera& camera, double aspect) {
  return std::min(std::max(camera.vertical_fov(aspect), 1e-3), 3.14);
}

// Searches as find_clip does, name first and then number, but has no default: name must not be
// null, and a scene without cameras ends in the throw.
const OxSgCamera& find_camera(const OxSgImportScene& scene, const char* name) {
  const auto& cameras = scene.get_cameras();
  for (const OxSgCamera& camera : cameras) {
    if (camera.name == name) {
      return camera;
    }
  }
  std::size_t index = 0;
  if (index_of(name, cameras.size(), index)) {
    return cameras[index];
  }
  throw std::runtime_error(
      std::string("--camera ") + json_string(name) +
      ": the file has no such camera (its cameras: " + names_of_cameras(scene) + ")");
}

// Splits the pattern once, so that name() only has to join the parts. Text goes to before_ until
// the number is found, then to after_: "out-%04d.png" gives "out-", width 4 and ".png".
FramePattern::FramePattern(const std::string& pattern) {
  bool found = false;
  std::string* part = &before_;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      *part += pattern[i];
      continue;
    }
    // Tested before the number, so "%%d" is a percent sign and a letter d, not a frame number. It
    // works on both sides of the number, since part points to the right half.
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int width = 0;
    // A width counts only as a 0 followed by one digit from 1 to 9. For "%4d", "%0d" or "%012d",
    // pattern[j] ends up on something other than 'd', and the test below throws.
    if (j < pattern.size() && pattern[j] == '0' && j + 1 < pattern.size() &&
        pattern[j + 1] >= '1' && pattern[j + 1] <= '9') {
      width = pattern[j + 1] - '0';
      j += 2;
    }
    // Three cases end here: a second number, a '%' at the very end, and a '%' followed by anything
    // not accepted above.
    if (found || j >= pattern.size() || pattern[j] != 'd') {
      throw ArgumentError("-o " + pattern +
                          ": a sequence's name takes one %d or %0Nd (N from 1 to 9) for the "
                          "frame's number, and %% for a percent sign");
    }
    found = true;
    width_ = width;
    part = &after_;
    // j is on the 'd'; the loop's own step then moves past it.
    i = j;
  }
  if (!found) {
    throw ArgumentError("-o " + pattern +
                        ": a sequence's name needs %d or %0Nd where the frame's number goes "
                        "(e.g. out-%04d.png)");
  }
}

// The width is a minimum: with width 4, frame 7 becomes "0007" and frame 12345 stays whole, so no
// two frames share a name.
std::string FramePattern::name(unsigned long frame) const {
  std::string number = std::to_string(frame);
  // The test also keeps the unsigned subtraction from wrapping when the number is longer than the
  // width. A width of 0, from a plain "%d", never pads.
  if (number.size() < static_cast<std::size_t>(width_)) {
    number.insert(0, static_cast<std::size_t>(width_) - number.size(), '0');
  }
  return before_ + number + after_;
}

} // namespace vornoxsg_tool
