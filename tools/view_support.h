// What the vornoxsg commands that show a model share: their options, the graph, the camera's
// orientation and the line that names a picked node.
#pragma once

#include "tool_support.h"

#include "oxsgimportscene_i.h"

#include "ox3d.h"

#include <string>

class OxSgGraph;
class OxSgNode;

namespace vornoxsg_tool {

/// The options render, pick and view share: the picture's size, the model's up direction (given,
/// or the file's), and the limits of the load.
struct ViewOptions {
  unsigned int width = 640;
  unsigned int height = 480;
  bool up_given = false;
  int up_axis = 1;
  int up_sign = 1;
  double point_size = 3.0;  // pixels in a picture 480 high
  unsigned int samples = 4; // a pixel; 1: no multisampling
  bool file_lights = false; // the file's lights, where it has any, in place of the default rig
  LoadLimits limits = default_load_limits();
};

/// Takes argv[i], and the value after it, when it is one of the shared options (--size, --up,
/// --point-size, --samples, --lights, the load options); throws ArgumentError for a malformed
/// value.
bool take_view_option(int argc, char** argv, int& i, ViewOptions& options);

/// The scene's tree in viewport 0 of the graph, with the file's materials and the background.
void show_scene(OxSgImportScene& scene, OxSgGraph& graph);

/// The up direction shown: the one --up gives, else model_up's.
ModelUp shown_up(const ViewOptions& options, const OxSgImportScene& scene, const std::string& path);

/// The direction in the tree's coordinates of an axis of the file's own: the importer's root
/// transformation (a reader that turns the file's axes itself, as IFC's and 3DS's do, puts that
/// turn there) applied to it, of length 1; the axis itself where the root has no such turn. The
/// default y is the tree's own: readers that turn a file's axes turn them to y up.
void up_in_tree(const OxSgImportScene& scene, const ModelUp& up, Ox3dPoint& direction);

/// The camera's orientation before the fit: the model seen from the front, a little from the
/// right and from above, with shown_up's direction, an axis of the file's own coordinates
/// carried into the tree's by up_in_tree, up.
Ox3dTransform view_orientation(const ViewOptions& options, const OxSgImportScene& scene,
                               const std::string& path);

/// What pick prints for a node (null: the background), without the line's end.
std::string pick_line(const OxSgImportScene& scene, const OxSgNode* node);

} // namespace vornoxsg_tool
