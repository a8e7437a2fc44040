// The camera of a view: rays through its picture, points projected onto it, the fit of a box.
#pragma once

#include "ox3d.h"

/// What a camera's picture is: its vertical field of view in radians, between 0 and pi, and
/// its size in pixels. The camera (camera to world) looks down its own -z axis, +y up.
struct OxSgViewProjection {
  double field_of_view;
  unsigned int width;
  unsigned int height;
};

/// The direction, in the camera's axes, of the ray from the eye through the point (x, y) of the
/// picture, in pixels from its top-left corner (a pixel's centre lies at .5); its z is -1.
void oxsg_view_ray(const OxSgViewProjection& projection, double x, double y, double direction[3]);

/// Where a world point lands in the picture, in pixels from the top-left corner; false for a
/// point that is not in front of the camera, or a camera without an inverse.
bool oxsg_view_project(const OxSgViewProjection& projection, const Ox3dTransform& camera,
                       const Ox3dPoint& world, double& x, double& y);

/// The share of the picture's width (and height) that a fitted box leaves free on each side.
constexpr double kOxSgViewFitMargin = 0.05;

/// The camera with its axes kept, moved along its own z axis from the box's centre until the
/// box's projection fits the picture less kOxSgViewFitMargin on every side, and touches that
/// inner border. The box is not empty.
Ox3dTransform oxsg_view_fit(const OxSgViewProjection& projection, const Ox3dTransform& camera,
                            const Ox3dBBox& box);
