// The view volume of a camera as planes, carried into the frames of the trees drawn, and the
// test that leaves out subtrees whose boxes lie outside it.
#pragma once

#include "ox3d.h"

/// A plane: the points p with n . p + w >= 0 are on its inner side.
struct OxSgPlane {
  double n[3];
  double w;
};

/// The view volume of a camera as five planes: its four sides and the plane through the eye
/// facing along the view, so that what lies behind the eye is outside too. No far plane: the
/// renderer puts its far plane beyond everything it draws.
struct OxSgFrustum {
  OxSgPlane planes[5];
};

/// The view volume in world coordinates of a camera looking down its -z axis, +y up. `view`
/// carries world points into the camera's frame (the camera's inverse); `focal` is
/// 1 / tan(vertical field of view / 2) and `aspect` the picture's width / height.
OxSgFrustum oxsg_view_frustum(const Ox3dTransform& view, double focal, double aspect);

/// The same volume in the frame that `t` carries into the frustum's frame (a transformation
/// core's child frame): each plane pulled back through t, with no inverse, so that a singular t
/// is no fault. A box tested in that frame needs no corner carried anywhere.
OxSgFrustum oxsg_pull_back(const OxSgFrustum& frustum, const Ox3dTransform& t);

/// Whether the box lies wholly on the outer side of one of the planes: its corner farthest along
/// the plane's normal is outside. Conservative: a box near a corner of the volume may be kept
/// though no point of it is inside. An empty box is outside.
bool oxsg_outside(const OxSgFrustum& frustum, const Ox3dBBox& box);

/// Whether the box lies wholly on the inner side of every plane: its corner least along each
/// plane's normal is inside. Then nothing within it is outside. An empty box is not inside.
bool oxsg_inside(const OxSgFrustum& frustum, const Ox3dBBox& box);
