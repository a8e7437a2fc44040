// What the vornoxsg commands that show a model share: their options, the graph, the camera's
// orientation and the line that names a picked node.
#pragma once

#include "oxsgimportscene_i.h"

#include "ox3d.h"

#include <string>

class OxSgGraph;
class OxSgNode;

namespace vornoxsg_tool {

/// The options render, pick and view share: the picture's size and the model's up axis.
struct ViewOptions {
  unsigned int width = 640;
  unsigned int height = 480;
  bool z_up = false;
};

/// Takes argv[i], and the value after it, when it is one of the shared options; `bad` tells a
/// malformed value.
bool take_view_option(int argc, char** argv, int& i, ViewOptions& options, bool& bad);

/// The scene's tree in viewport 0 of the graph, with the file's materials and the background.
void show_scene(OxSgImportScene& scene, OxSgGraph& graph);

/// The camera's orientation before the fit: the model seen from the front, a little from the
/// right and from above; `z_up` for files whose up axis is z rather than y.
Ox3dTransform view_orientation(bool z_up);

/// What pick prints for a node (null: the background), without the line's end.
std::string pick_line(const OxSgImportScene& scene, const OxSgNode* node);

} // namespace vornoxsg_tool
