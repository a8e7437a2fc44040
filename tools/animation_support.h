// What the vornoxsg commands say and choose of a model's animations and cameras: info's lists,
// and the clip, camera and frame names of render.
#pragma once

#include "oxsgimportscene_i.h"

#include "ox3d.h"

#include <string>

namespace vornoxsg_tool {

/// The "animations", "skinned_meshes" and "cameras" lines of info's text.
void print_animations_text(const OxSgImportScene& scene);
/// The same as members of info's JSON object, each line ending with a comma.
void print_animations_json(const OxSgImportScene& scene);

/// The clip of that name, else of that number (0 being the first); null with no name given and
/// no clips. Throws std::runtime_error, listing the clips, for a name the file does not have.
const OxSgAnimationClip* find_clip(const OxSgImportScene& scene, const char* name);
/// The camera of that name, else of that number. Throws std::runtime_error, listing the
/// cameras, for a name the file does not have.
const OxSgCamera& find_camera(const OxSgImportScene& scene, const char* name);
/// The vertical field of view that shows the camera in a picture of that width over height,
/// kept strictly between 0 and a half turn as the widgets take it.
double camera_field_of_view(const OxSgCamera& camera, double aspect);

/// A name pattern for a sequence of files: one "%d" or "%0Nd" (N from 1 to 9) where the frame's
/// number goes, "%%" for a percent sign. Throws ArgumentError for any other use of '%' and for a
/// pattern without a number. Made by hand rather than passed to printf, so that no argument
/// reaches a format string.
class FramePattern {
public:
  explicit FramePattern(const std::string& pattern);
  std::string name(unsigned long frame) const;

private:
  std::string before_;
  std::string after_;
  int width_ = 0;
};

} // namespace vornoxsg_tool
