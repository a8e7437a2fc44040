// Graph viewer: the abstract read-only front-end base.
#pragma once

#include "oxbase.h"

#include "oxsgexport.h"

class OxSgGraph;

/// Read-only front-end of a scene graph. Points to, but does not own, the graph it was built
/// with, and never changes that pointer. Front-ends in other modules derive from it and supply
/// the two diagnostic operations; this library creates no viewer and calls neither of them.
class VORNOXSG_EXPORT OxSgGraphViewer {
public:
  /// Shows the given graph (null allowed) for the viewer's whole life.
  explicit OxSgGraphViewer(const OxSgGraph* const scene_graph);
  /// Shows the same graph as the source.
  OxSgGraphViewer(const OxSgGraphViewer& other);
  OxSgGraphViewer& operator=(const OxSgGraphViewer&) = delete;
  /// Leaves the graph alone.
  virtual ~OxSgGraphViewer();

  virtual void debug(OxJournal& journal, OxDebug level, bool recursive, int indent) const = 0;
  virtual OxResult check_validity() = 0;

  const OxSgGraph* get_scene_graph() const { return scene_graph_; }

private:
  const OxSgGraph* scene_graph_; // not owned; set by the constructor only
};
