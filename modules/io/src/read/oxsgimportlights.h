// The lights of a file, placed by the nodes of their names.
#pragma once

#include "oxsgimportanimation.h"

#include "oxsd.h"

#include <assimp/scene.h>

#include <memory>
#include <vector>

namespace oxsg_import {

/// The file's directional, point and spot lights (assimp's ambient and area lights have no
/// counterpart and are left out), each placed in the world by the transformation of the node of
/// its name as the tree holds it at load, or by the world's frame where no node has the name.
std::vector<std::unique_ptr<OxSdLightSource>> lights_of(const aiScene& scene,
                                                        const NodesByName& nodes);

} // namespace oxsg_import
