// Offscreen graph viewer.
#include "oxsgoffscreenviewer_i.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgmeshobject_i.h"
#include "oxsgnode_i.h"
#include "oxsgtraversal_i.h"

#include <cstdio>
#include <string>

namespace {

// Reports on one viewport of a graph without drawing it. Both public calls run the same walk over
// the viewport's node and then its GUI node, and read the totals it gathers. debug turns them into
// a line of text, followed by an indented line per node when asked; check_validity turns the two
// flags into a result code. Counts add up across both roots, and a flag once raised stays raised.
// No walk result is kept between calls, so each call walks the graph again.
struct Walk {
  std::size_t nodes = 0;
  std::size_t meshes = 0;
  std::size_t triangles = 0;
  bool cycle = false;
  bool mismatch = false;
  std::string lines;
};

// The drawing walk's rules, which are the traversal's: shown nodes only, no descent below a node
// whose core is of another kind or missing, cycles cut.
void walk(const OxSgNode* root, bool lines, int indent, Walk& w) {
  OxSgTraversal traversal(root);
  while (traversal.next()) {
    if (traversal.event() != OxSgTraversal::Event::enter) {
      continue;
    }
    ++w.nodes;
    if (lines) {
      // Two spaces per level on top of the caller's indent: indent 4 at depth 3 gives 10. The cast
      // needs an indent that is not negative, which debug ensures.
      w.lines += std::string(std::size_t(indent) + 2 * traversal.depth(), ' ') +
                 oxsg_core_kind_name(traversal.kind()) + "\n";
    }
    if (traversal.kind() == OxSgCoreKind::geometry) {
      const auto& core = dynamic_cast<const OxSgGeometryCore&>(*traversal.core());
      if (const auto* mesh = dynamic_cast<const OxSgMeshObject*>(core.get_geometry())) {
        ++w.meshes;
        w.triangles += mesh->triangle_count();
      }
    }
    // The root of a walk has no parent in the traversal and is exempt. A node entered below two
    // different parents raises the flag, since its own link names only one.
    if (traversal.parent() != nullptr && traversal.node()->get_parent() != traversal.parent()) {
      w.mismatch = true;
    }
  }
  // Keeps a cycle found below the first root when the second walk finds none.
  w.cycle = w.cycle || traversal.cycle() != nullptr;
}

// A null graph or a missing record gives an all-zero Walk, which check_validity reports like a
// clean graph.
Walk walk_viewport(const OxSgGraph* graph, unsigned int viewport, bool lines, int indent) {
  Walk w;
  const OxSgGraph::GraphViewportData* record =
      graph != nullptr ? graph->get_viewport_data(viewport) : nullptr;
  if (record != nullptr) {
    walk(record->node_, lines, indent, w);
    walk(record->gui_node_, lines, indent, w);
  }
  return w;
}

} // namespace

OxSgOffscreenViewer::OxSgOffscreenViewer(const OxSgGraph* const graph, unsigned int viewport)
    : OxSgGraphViewer(graph)
    , viewport_(viewport) {}

OxSgOffscreenViewer::~OxSgOffscreenViewer() = default;

void OxSgOffscreenViewer::debug(OxJournal& journal, OxDebug level, bool recursive,
                                int indent) const {
  const std::string margin(indent > 0 ? std::size_t(indent) : 0, ' ');
  const OxSgGraph* graph = get_scene_graph();
  if (graph == nullptr || graph->get_viewport_data(viewport_) == nullptr) {
    journal.write((margin + "viewport " + std::to_string(viewport_) + ": no record\n").c_str());
    return;
  }
  const bool lines = level == OX_DEBUG_FULL && recursive;
  const Walk w = walk_viewport(graph, viewport_, lines, indent > 0 ? indent : 0);
  std::string text = margin + "viewport " + std::to_string(viewport_) + ": " +
                     std::to_string(w.nodes) + " nodes drawn, " + std::to_string(w.meshes) +
                     " meshes, " + std::to_string(w.triangles) + " triangles";
  const Ox3dBBox& box = graph->get_viewport_data(viewport_)->bbox_;
  if (!box.is_empty()) {
    char corners[160];
    // Each %g takes at most 13 characters, so six numbers and the fixed text stay below 100 of the
    // 160.
    std::snprintf(corners, sizeof corners, ", box (%g %g %g) (%g %g %g)", box.get_min().get_x(),
                  box.get_min().get_y(), box.get_min().get_z(), box.get_max().get_x(),
                  box.get_max().get_y(), box.get_max().get_z());
    text += corners;
  }
  journal.write((text + "\n" + w.lines).c_str());
}

OxResult OxSgOffscreenViewer::check_validity() {
  const Walk w = walk_viewport(get_scene_graph(), viewport_, false, 0);
  // A graph with both faults reports only the cycle.
  if (w.cycle) {
    return OxResult(CYCLE_);
  }
  if (w.mismatch) {
    return OxResult(PARENT_LINK_MISMATCH_);
  }
  return OxResult();
}
