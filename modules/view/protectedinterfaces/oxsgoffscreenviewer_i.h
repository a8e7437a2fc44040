// Offscreen graph viewer: read-only account of what an offscreen widget draws of a viewport.
#pragma once

#include "oxbase.h"

#include "oxsggraphviewer_i.h"

#include "oxsgviewexport.h"

class OxSgGraph;

/// Read-only viewer of one viewport of a graph. Points to, but does not own, the graph. Its
/// debug output describes what an OxSgOffscreenWidget draws of the viewport; its validity check
/// tells whether the viewport's trees suit the widget's revision-driven change tracking.
class VORNOXSGVIEW_EXPORT OxSgOffscreenViewer : public OxSgGraphViewer {
public:
  /// A drawn node's parent link is not the node it is drawn below: its changes do not reach
  /// the widget (a node shared by two parents, or a tree linked by add_child alone).
  static const int PARENT_LINK_MISMATCH_ = 1;
  /// A node is drawn below itself through the children sets.
  static const int CYCLE_ = 2;

  explicit OxSgOffscreenViewer(const OxSgGraph* const graph, unsigned int viewport = 0);
  OxSgOffscreenViewer(const OxSgOffscreenViewer&) = default;
  ~OxSgOffscreenViewer() override;

  /// Writes the number of drawn nodes, meshes and triangles of the viewport and its box; with
  /// OX_DEBUG_FULL and `recursive`, one line per drawn node, indented by depth after `indent`
  /// spaces. A graph without the viewport writes one line saying so.
  void debug(OxJournal& journal, OxDebug level, bool recursive, int indent) const override;
  /// OxResult() when every drawn node is reached through its own parent link and no cycle is
  /// drawn; otherwise OxResult(CYCLE_) or OxResult(PARENT_LINK_MISMATCH_), a cycle first.
  OxResult check_validity() override;

  unsigned int get_viewport() const { return viewport_; }

private:
  unsigned int viewport_;
};
