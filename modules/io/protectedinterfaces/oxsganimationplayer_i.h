// Playback of an animation clip onto the nodes it is bound to.
#pragma once

#include "oxsganimation_i.h"
#include "oxsgioexport.h"

#include <cstddef>
#include <vector>

/// Plays one clip: given a time, writes the transformation of every node the clip drives.
/// Points to the clip and through it to the nodes, owning neither: both must outlive the player
/// (an import scene owns both). Several players may run side by side on clips that drive
/// different nodes; where two drive the same node, the last one set wins.
///
/// Revisions. A node's transformation is written, and its revision renewed, only where the new
/// value differs from the one its core holds: a channel that stands still costs a viewer nothing
/// but its revision check.
///
/// Skinned meshes. After the nodes, the player poses each skinned mesh of the clip's scene on
/// the CPU and writes the box of its posed vertices into the mesh object's bbox_, renewing the
/// node that draws it where the box changed: that is how OxSgGraph::compute_bbox, which reads
/// geometry objects' boxes, sees a posed mesh exactly. Until a player has posed it, a skinned
/// mesh's box is that of its vertices as the file gives them. Viewers pose the vertices
/// themselves.
class VORNOXSGIO_EXPORT OxSgAnimationPlayer {
public:
  /// How a time beyond the clip's end maps into it: repeat from the start, stay on the last
  /// frame, or run back and forth. Times before 0 map the same way (loop and ping-pong), or to
  /// the first frame (clamp).
  enum class Mode { loop, clamp, ping_pong };

  explicit OxSgAnimationPlayer(const OxSgAnimationClip& clip, Mode mode = Mode::loop);

  const OxSgAnimationClip& get_clip() const { return *clip_; }
  Mode get_mode() const { return mode_; }
  void set_mode(Mode mode) { mode_ = mode; }

  /// Poses the clip's nodes at the time (seconds since the clip's start, mapped by the mode);
  /// answers how many nodes' transformations changed. A node that carries a group core is given
  /// a transformation core.
  std::size_t set_time(double seconds);
  /// The time last given to set_time (0 before the first call).
  double get_time() const { return time_; }
  /// The clip's own time that `seconds` maps to, in [0, duration].
  double clip_time(double seconds) const;
  /// Gives the clip's nodes their rest transformations again (renewing those that change), as
  /// before a clip played; answers how many changed.
  std::size_t rest();

private:
  /// Writes the nodes at clip time `t`, or at rest, then the skinned meshes' boxes.
  std::size_t pose(double t, bool at_rest);

  const OxSgAnimationClip* clip_; // not owned
  Mode mode_;
  double time_ = 0.0;
};
