// Animation data of an imported file: clips of node channels, cameras, skins and morph targets.
#pragma once

#include "ox3d.h"

#include "oxsgioexport.h"
#include "oxsgskin_i.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

class OxSgMeshObject;
class OxSgNode;

/// How a track passes from one key to the next. For rotations, linear is the spherical-linear
/// path between the two quaternions (the shorter way round).
enum class OxSgInterpolation { step, linear, cubic_spline };

/// What a channel gives before its first key or after its last one (assimp's pre- and
/// post-states): the node's rest value, the nearest key's value, the line through the two
/// nearest keys continued, or the keys repeated.
enum class OxSgOutsideKeys { rest, hold, extrapolate, repeat };

/// The keys of one quantity of a node: translation and scale take three values a key, rotation
/// four (a quaternion x, y, z, w). Times are in seconds, ascending. For cubic-spline tracks each
/// key also has an in-tangent and an out-tangent of the same width (the derivatives per second
/// on either side of the key); the other tracks leave the tangents empty.
struct VORNOXSGIO_EXPORT OxSgKeyTrack {
  OxSgInterpolation interpolation = OxSgInterpolation::linear;
  unsigned int width = 3;
  std::vector<double> times;
  std::vector<double> values;       // width per key
  std::vector<double> in_tangents;  // width per key, cubic spline only
  std::vector<double> out_tangents; // width per key, cubic spline only

  bool empty() const { return times.empty(); }
  std::size_t key_count() const { return times.size(); }
  /// The track's value at a time inside its keys or beyond them as `before` and `after` say;
  /// `rest` (width values) stands in for the rest state. Writes width values to `out`. A
  /// rotation comes out as a unit quaternion.
  void sample(double seconds, OxSgOutsideKeys before, OxSgOutsideKeys after, const double* rest,
              double* out) const;
};

/// The movement of one node in a clip: its translation, rotation and scale tracks, each of which
/// may be empty (the node's rest value holds for it then). The pose is T * R * S.
struct VORNOXSGIO_EXPORT OxSgNodeChannel {
  std::string node_name; ///< the file's name of the node it moves
  /// The node of the import scene that it moves; not owned, valid while the scene lives. Bound
  /// nodes always carry a transformation core. Null where no node of that name exists.
  OxSgNode* node = nullptr;
  OxSgKeyTrack translation;
  OxSgKeyTrack rotation; // width 4
  OxSgKeyTrack scale;
  OxSgOutsideKeys before = OxSgOutsideKeys::hold;
  OxSgOutsideKeys after = OxSgOutsideKeys::hold;
  /// The node's rest transformation taken apart, for empty tracks and the rest state.
  std::array<double, 3> rest_translation{{0, 0, 0}};
  std::array<double, 4> rest_rotation{{0, 0, 0, 1}};
  std::array<double, 3> rest_scale{{1, 1, 1}};

  /// The node's transformation at the time (seconds of the clip).
  Ox3dTransform sample(double seconds) const;
  /// The node's rest transformation, from the rest values.
  Ox3dTransform rest() const;
};

/// The morph-target weights of one mesh node over time: per key, one weight per target.
struct VORNOXSGIO_EXPORT OxSgMorphChannel {
  std::string node_name; ///< the file's name of the node (or mesh) whose targets it weighs
  std::vector<double> times;
  std::vector<std::vector<double>> weights; // parallel to times
};

/// A node that draws a skinned mesh: its box follows the pose.
struct VORNOXSGIO_EXPORT OxSgSkinnedDraw {
  OxSgNode* node = nullptr;       ///< not owned: a node of the import scene
  OxSgMeshObject* mesh = nullptr; ///< not owned: the scene holds a reference
};

/// One animation of the file: a name (possibly empty), its length and its channels.
struct VORNOXSGIO_EXPORT OxSgAnimationClip {
  std::string name;
  double duration = 0.0; ///< seconds; at least the time of the last key
  std::vector<OxSgNodeChannel> channels;
  std::vector<OxSgMorphChannel> morph_channels;
  /// The scene's nodes that draw skinned meshes, whose boxes a player renews with the pose.
  std::vector<OxSgSkinnedDraw> skinned;
};

/// Where a camera is and where it looks, in the coordinates of the scene's root.
struct VORNOXSGIO_EXPORT OxSgCameraPose {
  Ox3dPoint position;
  Ox3dPoint direction; ///< unit length
  Ox3dPoint up;        ///< unit length
};

/// The camera-to-parent transformation of a pose: the camera at the position, looking down its
/// own -z axis along the direction, its +y towards up (made square to the direction; any
/// square axis where up lies along it).
VORNOXSGIO_EXPORT Ox3dTransform oxsg_camera_frame(const OxSgCameraPose& pose);

/// A camera of the file. Its position, direction and up are given in the coordinates of the
/// node of the same name (as files give them); pose() carries them through that node's current
/// transformation, so a camera on a moving node moves along.
struct VORNOXSGIO_EXPORT OxSgCamera {
  std::string name;
  /// The node that places the camera; not owned, valid while the scene lives; null when the
  /// file has no node of the camera's name (the camera then sits in the root's coordinates).
  const OxSgNode* node = nullptr;
  Ox3dPoint position;
  Ox3dPoint direction{0, 0, -1};
  Ox3dPoint up{0, 1, 0};
  double horizontal_fov = 0.785398163397448; ///< radians, the whole angle
  double near_plane = 0.1;
  double far_plane = 1000.0;
  double aspect = 0.0; ///< width over height; 0 where the file leaves it to the view
  /// The vertical field of view, radians, where the file fixes that angle rather than the
  /// horizontal one (glTF) and leaves the aspect to the view; 0 otherwise.
  double fixed_vertical_fov = 0.0;

  /// The vertical field of view for a view of this width over height (the file's aspect when
  /// it gives one; the file's fixed vertical angle whatever the view's shape).
  double vertical_fov(double view_aspect) const;
  /// The camera in the root's coordinates, through its node's transformation now.
  OxSgCameraPose pose() const;
};
