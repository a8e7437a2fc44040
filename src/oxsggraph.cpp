// Scene graph.
#include "oxsggraph_i.h"

#include "oxsgboxrule_i.h"
#include "oxsgcore_i.h"
#include "oxsgdiagnostics.h"
#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"
#include "oxsgtreerules.h"

#include "oxinlinestack.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace {

void report(int line) {
  oxsg_detail::report("src/oxsggraph.cpp", line);
}

/// Destroys every entry of a table and empties its slots.
template <class Table>
void destroy_entries(Table& table) {
  for (unsigned int i = 0; i < table.size(); ++i) {
    delete table[i];
    table[i] = nullptr;
  }
}

/// Gives `to` (empty) the size of `from` and a new copy of each of its entries. On failure the
/// copies made so far are destroyed and the exception goes on.
template <class Entry, class Table>
void duplicate_entries(const Table& from, Table& to) {
  try {
    to.resize(from.size(), true);
    for (unsigned int i = 0; i < from.size(); ++i) {
      if (from[i] != nullptr) {
        to[i] = new Entry(*from[i]);
      }
    }
  } catch (...) {
    destroy_entries(to);
    throw;
  }
}

/// Stores a copy of the value in the slot, destroying the entry it held. The copy is made
/// first, so an argument pointing to the slot's own entry is read before it goes, and a failed
/// copy leaves the old entry in place.
template <class Entry, class Table>
void replace_entry(Table& table, unsigned int index, const Entry& value) {
  Entry* const copy = new Entry(value);
  delete table[index];
  table[index] = copy;
}

/// A check of a table operation, made at the line it names: a failure is reported with that
/// line, and the answer lets the operation's guard stop without depending on the hook.
class Check {
public:
  explicit Check(int line)
      : line_(line) {}
  bool passes(bool ok) const {
    if (!ok) {
      report(line_);
    }
    return ok;
  }

private:
  int line_;
};

/// set_material and set_color: an index within the table and a value to copy, or nothing
/// changes; answers whether a copy was stored.
template <class Entry, class Table>
bool set_entry(Table& table, unsigned int index, const Entry* const value, const Check& in_table,
               const Check& given) {
  if (!in_table.passes(index < table.size())) {
    return false;
  }
  // A null value is a failed check as well: nothing to copy, and the slot keeps its entry.
  if (!given.passes(value != nullptr)) {
    return false;
  }
  replace_entry(table, index, *value);
  return true;
}

/// delete_material and delete_color: empties a slot within the table (an empty one silently).
template <class Table>
void delete_entry(Table& table, unsigned int index, const Check& in_table) {
  if (!in_table.passes(index < table.size())) {
    return;
  }
  delete table[index];
  table[index] = nullptr;
}

/// reserve_materials and reserve_colors: grows the table to slots 0..index, keeping its
/// entries; a table that has the slot already is left as it is.
template <class Table>
void reserve_slots(Table& table, unsigned int index, const Check& below_last, const Check& grows) {
  // Index 4294967295 would need a slot count that 32 bits cannot hold (index + 1 is 0): its own
  // report, apart from a table that has the slot already.
  if (!below_last.passes(index != 4294967295u)) {
    return;
  }
  const unsigned int wanted = index + 1u;
  if (grows.passes(wanted > table.size())) {
    table.resize(wanted, true);
  }
}

OxGcRGBAColor rgba(double r, double g, double b, double a) {
  return OxGcRGBAColor(r, g, b, a, "");
}

// The walk's steps are inlined into it, so that the boxes it carries stay in registers instead
// of going through memory at each call; the box rule's callbacks (OXSG_WALK_LAMBDA) too, so that
// the walk compiles as if the rule were written in it.
#if defined(__GNUC__)
#define OXSG_WALK_STEP inline __attribute__((always_inline))
#define OXSG_WALK_LAMBDA __attribute__((always_inline))
#else
#define OXSG_WALK_STEP inline
#define OXSG_WALK_LAMBDA
#endif

/// The kinds in the order the walk tests them; oxsg_detail::match_core_kind decides.
enum class CoreKind { geometry, transformation, group, other };

/// A core with its kind (oxsg_detail::match_core_kind). A null core is of kind other: like a
/// core of another class, it contributes nothing.
class TypedCore {
public:
  explicit TypedCore(const OxSgCore* core)
      : core_(core)
      , exact_(true) {
    if (core == nullptr) {
      kind_ = CoreKind::other;
      return;
    }
    oxsg_detail::match_core_kind(*core, kind_, exact_);
  }

  CoreKind kind() const { return kind_; }

  /// The core as its kind.
  template <class Kind>
  const Kind& as() const {
    return oxsg_detail::core_as<Kind>(*core_, exact_);
  }

private:
  const OxSgCore* core_;
  CoreKind kind_;
  bool exact_;
};

/// Merges the box of a geometry core's object into `out`; a core without one gives nothing.
OXSG_WALK_STEP void merge_own_box(const TypedCore& typed, Ox3dBBox& out) {
  const OxGeObject* const geometry = typed.as<OxSgGeometryCore>().get_geometry();
  if (geometry != nullptr) {
    out.update_bbox(geometry->bbox_);
  }
}

/// Merges what a node without children contributes into `out` (the box rule for leaves).
OXSG_WALK_STEP void merge_leaf_contribution(const OxSgCore* core, Ox3dBBox& out) {
  if (core == nullptr) {
    return;
  }
  const TypedCore typed(core);
  oxsg_merge_leaf_box_contribution(
      typed.kind(), [&](Ox3dBBox& box) OXSG_WALK_LAMBDA { merge_own_box(typed, box); }, out);
}

/// Merges what a node contributes, given the box of its children, into `out` (the box rule). An
/// empty children's box is merged like any other: merging it changes nothing, and a
/// transformation leaves it empty, so testing for it first would only cost the test.
OXSG_WALK_STEP void merge_contribution(const TypedCore& typed, Ox3dBBox& children, Ox3dBBox& out) {
  oxsg_merge_box_contribution(
      typed.kind(), [&](Ox3dBBox& box) OXSG_WALK_LAMBDA { merge_own_box(typed, box); },
      [&]() OXSG_WALK_LAMBDA -> const Ox3dTransform& {
        return typed.as<OxSgTransformationCore>().get_transformation();
      },
      children, out);
}

bool contributes(const OxSgNode* node) {
  return node != nullptr && oxsg_detail::node_shown(*node);
}

/// How far ahead in a run of children the walk asks for the lines of a child.
const std::ptrdiff_t kPrefetchAhead = 32;

/// In a long run of children, asks the cache for the child kPrefetchAhead entries further on:
/// its node's line and the two after it, where a caller that makes a node, its core and its
/// geometry object one after the other has them. A leaf's three loads otherwise wait on one
/// another (node, then core, then geometry object), each a miss in a tree larger than the
/// caches. Runs of a few children (most inner nodes) ask for nothing. Prefetching never faults,
/// so a null entry or lines that hold something else cost only the request. The root's loop
/// and the frames' loops ask; the loops that finish short subtrees in place, which read most
/// leaves of a deep tree in runs of a few, do not: there the test alone cost 4 instructions per
/// node.
OXSG_WALK_STEP void prefetch_ahead(OxSgNode* const* at, OxSgNode* const* last) {
#if defined(__GNUC__)
  if (last - at > kPrefetchAhead) {
    // Addresses, not pointers: the lines after a node need not belong to it, and the entry may
    // be null, so no pointer arithmetic is made on it.
    const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(at[kPrefetchAhead]);
    for (std::uintptr_t offset = 0; offset <= 128; offset += 64) {
      // NOLINTNEXTLINE(performance-no-int-to-ptr): a hint to the cache, which pessimizes nothing
      __builtin_prefetch(reinterpret_cast<const void*>(ahead + offset));
    }
  }
#else
  (void)at;
  (void)last;
#endif
}

/// Levels below a grandchild that the walk finishes without frames: a grandchild whose
/// subtree ends within them is merged in place, as leaves are.
const int kInlineLevels = 2;

/// Merges the contribution of a node that has children into `out`, when every path below it
/// ends within `Levels` levels (1: all its children are leaves). Answers false when a deeper
/// node turns up, leaving `out` as it was, so that the walk gives the node a frame instead;
/// the part read so far is then read again, which costs at most the levels tried. Recursion is
/// bounded by Levels, whatever the tree.
template <int Levels>
bool finish_in_place(const OxSgNode* node, const TypedCore& typed, Ox3dBBox& out) {
  const OxSgNode::children_type& below = node->get_children();
  Ox3dBBox merged;
  const OxSgNode::children_type::const_iterator end = below.end();
  for (OxSgNode::children_type::const_iterator run = below.begin(); run != end; run.next_run()) {
    for (OxSgNode* const* at = run.position(); at != run.run_end(); ++at) {
      const OxSgNode* const child = *at;
      if (!contributes(child)) {
        continue;
      }
      if (child->get_children().empty()) {
        merge_leaf_contribution(child->get_core(), merged);
        continue;
      }
      if (Levels == 1) {
        return false;
      }
      const TypedCore inner(child->get_core());
      if (inner.kind() == CoreKind::other) {
        continue; // contributes nothing, whatever lies below it
      }
      if (!finish_in_place<(Levels > 1 ? Levels - 1 : 1)>(child, inner, merged)) {
        return false;
      }
    }
  }
  merge_contribution(typed, merged, out);
  return true;
}

/// One node on the walk's path: its core, where its children stand and the box they have given
/// so far. The children are read a contiguous run at a time: `next` and `stop` bound what is
/// left of the current run, `run` stands at its start.
struct Frame {
  Frame(const OxSgNode* n, const TypedCore& c)
      : node(n)
      , core(c)
      , run(n->get_children().begin())
      , end(n->get_children().end())
      , next(run.position())
      , stop(run.run_end()) {}
  /// A frame that has read its children up to `at`, within the run that `from` starts.
  Frame(const OxSgNode* n, const TypedCore& c, OxSgNode::children_type::const_iterator from,
        OxSgNode::children_type::const_iterator to, OxSgNode* const* at, OxSgNode* const* last,
        const Ox3dBBox& merged)
      : node(n)
      , core(c)
      , run(from)
      , end(to)
      , next(at)
      , stop(last)
      , children(merged) {}

  const OxSgNode* node;
  TypedCore core;
  OxSgNode::children_type::const_iterator run;
  OxSgNode::children_type::const_iterator end;
  OxSgNode* const* next;
  OxSgNode* const* stop;
  Ox3dBBox children;
};
static_assert(std::is_trivially_copyable<Frame>::value, "frames move by copying their bytes");

/// The walk's path. The first frames live in the walk's own storage, deeper than the trees of
/// most scenes, so that a walk of a shallow tree allocates nothing.
typedef OxInlineStack<Frame, 32> FrameStack;

using oxsg_detail::kCycleWatchDepth;

/// The walk of compute_node_bbox: depth first with an explicit stack of frames, so that the
/// depth of a tree is bounded by memory, not by the call stack. A frame is finished when its
/// children are: its contribution then goes into the children's box of the frame below it, or
/// into the output box for the first frame. Leaves need no frame of their own, nor does a node
/// whose children are all leaves (most nodes of imported models and of placed copies); a node
/// whose core is null or of no known kind gets none either: it contributes nothing, whatever
/// lies below it, so its subtree is not walked.
class BoxWalk {
public:
  /// A walk whose root has read its children up to `at`, within the run that `from` starts,
  /// and merged what they gave into `merged`.
  BoxWalk(const OxSgNode* root, const TypedCore& core, Ox3dBBox& box,
          OxSgNode::children_type::const_iterator from, OxSgNode::children_type::const_iterator to,
          OxSgNode* const* at, OxSgNode* const* last, const Ox3dBBox& merged)
      : root_(root)
      , root_core_(core)
      , box_(box)
      , original_(box) {
    path_.push(Frame(root, core, from, to, at, last, merged));
  }

  void run() {
    // The top frame's box and position are carried in locals from one step to the next, also
    // across a push or a pop, instead of being stored into the frame and read back at once.
    Frame* top = &path_.back();
    Ox3dBBox children = top->children;
    OxSgNode* const* next = top->next;
    OxSgNode* const* stop = top->stop;
    for (;;) {
      // Merge leaves into the local box, which the compiler keeps in registers, until a child
      // deeper than its leaves needs a frame. An inner child whose own children are all leaves
      // is finished here too: its frame is pushed only when a grandchild has children, and it
      // then goes on from that grandchild with what it has merged so far.
      bool descended = false;
      for (;;) {
        while (next != stop) {
          prefetch_ahead(next, stop);
          const OxSgNode* const child = *next++;
          if (!contributes(child)) {
            continue;
          }
          const OxSgNode::children_type& below = child->get_children();
          if (below.empty()) {
            merge_leaf_contribution(child->get_core(), children);
            continue;
          }
          const TypedCore typed(child->get_core());
          if (typed.kind() == CoreKind::other) {
            continue; // contributes nothing: its subtree need not be walked
          }
          OxSgNode::children_type::const_iterator run = below.begin();
          const OxSgNode::children_type::const_iterator end = below.end();
          OxSgNode* const* at = run.position();
          OxSgNode* const* last = run.run_end();
          Ox3dBBox merged;
          bool deeper = false;
          for (;;) {
            for (; at != last; ++at) {
              prefetch_ahead(at, last);
              const OxSgNode* const grandchild = *at;
              if (!contributes(grandchild)) {
                continue;
              }
              if (!grandchild->get_children().empty()) {
                const TypedCore grand_typed(grandchild->get_core());
                if (grand_typed.kind() == CoreKind::other) {
                  continue; // contributes nothing, whatever lies below it
                }
                if (finish_in_place<kInlineLevels>(grandchild, grand_typed, merged)) {
                  continue;
                }
                deeper = true;
                break;
              }
              merge_leaf_contribution(grandchild->get_core(), merged);
            }
            if (deeper) {
              break;
            }
            run.next_run();
            if (run == end) {
              break;
            }
            at = run.position();
            last = run.run_end();
          }
          if (!deeper) {
            merge_contribution(typed, merged, children);
            continue;
          }
          top->next = next;
          top->stop = stop;
          top->children = children;
          if (enter(child, typed, run, end, at, last, merged)) {
            children = merged;
            next = at;
            stop = last;
          } else {
            // Skipped, or the walk started again from the root: go on from the frame's state.
            children = path_.back().children;
            next = path_.back().next;
            stop = path_.back().stop;
          }
          top = &path_.back();
          descended = true;
          break;
        }
        if (descended) {
          break;
        }
        top->run.next_run();
        if (top->run == top->end) {
          break;
        }
        next = top->run.position();
        stop = top->run.run_end();
      }
      if (descended) {
        continue;
      }
      // The top frame is finished: its contribution goes into the box of the frame below,
      // which the walk then carries on with, or into the output box.
      if (watching_) {
        on_path_.erase(top->node);
      }
      if (path_.size() == 1) {
        merge_contribution(top->core, children, box_);
        path_.pop();
        return;
      }
      Frame* const below = top - 1;
      Ox3dBBox out = below->children;
      merge_contribution(top->core, children, out);
      path_.pop();
      top = below;
      children = out;
      next = top->next;
      stop = top->stop;
    }
  }

private:
  /// Pushes the child's frame, unless the cycle watch finds the child already on the path;
  /// answers whether it did.
  template <class... Args>
  bool enter(const OxSgNode* child, const TypedCore& core, Args&&... state) {
    if (oxsg_detail::cycle_watch && !watching_ && path_.size() >= kCycleWatchDepth) {
      start_watching();
      if (path_.size() == 1) {
        return false; // the walk was started again from the root
      }
    }
    if (watching_ && !on_path_.insert(child).second) {
      // check compute_bbox.cycle: a child is its own ancestor; the walk skips that child link
      report(__LINE__);
      return false;
    }
    path_.emplace(child, core, std::forward<Args>(state)...);
    return true;
  }

  /// A deep path is either a very deep tree or a cycle. Collect the path; a repeated node means
  /// that a cycle was unrolled already, and the walk starts again from the root, watching from
  /// the first step.
  void start_watching() {
    watching_ = true;
    for (std::size_t i = 0; i < path_.size(); ++i) {
      if (!on_path_.insert(path_[i].node).second) {
        box_ = original_;
        path_.clear();
        on_path_.clear();
        path_.push(Frame(root_, root_core_));
        on_path_.insert(root_);
        return;
      }
    }
  }

  const OxSgNode* const root_;
  const TypedCore root_core_;
  Ox3dBBox& box_;
  const Ox3dBBox original_;
  FrameStack path_;
  std::unordered_set<const OxSgNode*> on_path_; // the nodes on the path, once watching_
  bool watching_ = false;
};

} // namespace

OxSgGraph::GraphViewportData::GraphViewportData()
    : node_(nullptr)
    , gui_node_(nullptr)
    , environment_(nullptr)
    , lights_(nullptr)
    , gui_lights_(nullptr)
    , variant_(nullptr) {}

OxSgGraph::GraphViewportData::GraphViewportData(const GraphViewportData& other) = default;

// All or nothing: the color is the only field whose copy can fail, and its assignment changes
// nothing when it does, so it goes first; the other fields follow in declaration order.
OxSgGraph::GraphViewportData&
OxSgGraph::GraphViewportData::operator=(const GraphViewportData& other) {
  if (&other == this) {
    return *this;
  }
  background_color_ = other.background_color_;
  node_ = other.node_;
  gui_node_ = other.gui_node_;
  bbox_ = other.bbox_;
  environment_ = other.environment_;
  lights_ = other.lights_;
  gui_lights_ = other.gui_lights_;
  variant_ = other.variant_;
  return *this;
}

OxSgGraph::GraphViewportData::~GraphViewportData() = default;

OxSgGraph::OxSgGraph()
    : default_material_(OxString("default_material"), rgba(0.0, 0.6, 0.95, 1.0),
                        rgba(0.0, 0.9, 0.95, 1.0), rgba(0.0, 0.0, 0.0, 1.0),
                        rgba(0.0, 0.0, 0.0, 1.0), 100.0, 0.0, OxString(),
                        OxGcMaterial::texture_mode_type(0), OxString(), 1.0, 1.0, 0.0, OxString(),
                        1.0, OxGcMaterial::BACKFACE_MIN_, OxGcMaterial::MATERIAL_ID_MIN_)
    , material_revision_(0)
    , default_color_(0.0, 1.0, 0.0, 1.0, "") {}

OxSgGraph::OxSgGraph(const OxSgGraph& other)
    : viewports_(other.viewports_)
    , default_material_(other.default_material_)
    , material_revision_(other.material_revision_)
    , default_color_(other.default_color_)
    , viewlayout_(other.viewlayout_) {
  duplicate_entries<OxGcRGBAMaterial>(other.materials_, materials_);
  try {
    duplicate_entries<OxGcRGBAColor>(other.colors_, colors_);
  } catch (...) {
    destroy_entries(materials_);
    throw;
  }
}

OxSgGraph::~OxSgGraph() {
  destroy_entries(colors_);
  destroy_entries(materials_);
}

void OxSgGraph::debug(OxJournal& journal, OxDebug level, bool recursive, int indent) const {
  oxsg_detail::debug_nothing(journal, level, recursive, indent);
}

OxResult OxSgGraph::check_validity() {
  return oxsg_detail::valid_result();
}

// The two tables share their code; what tells them apart is said where it happens: only a
// stored material raises the material revision. (Their lookups differ too, in the header: an
// empty material slot reads as the default material, an empty color slot is reported and reads
// as null.) Each check names the line of its own operation.

void OxSgGraph::set_material(unsigned int index, OxGcRGBAMaterial* const material) {
  // check set_material.index: the index is beyond the material table; nothing changes
  const Check in_table(__LINE__);
  // check set_material.null: the material is null; nothing changes
  const Check given(__LINE__);
  if (set_entry(materials_, index, material, in_table, given)) {
    ++material_revision_;
  }
}

void OxSgGraph::delete_material(unsigned int index) {
  // check delete_material.index: the index is beyond the material table; nothing changes
  const Check in_table(__LINE__);
  delete_entry(materials_, index, in_table);
}

void OxSgGraph::set_color(unsigned int index, OxGcRGBAColor* const color) {
  // check set_color.index: the index is beyond the color table; nothing changes
  const Check in_table(__LINE__);
  // check set_color.null: the color is null; nothing changes
  const Check given(__LINE__);
  set_entry(colors_, index, color, in_table, given); // colors have no revision
}

void OxSgGraph::delete_color(unsigned int index) {
  // check delete_color.index: the index is beyond the color table; nothing changes
  const Check in_table(__LINE__);
  delete_entry(colors_, index, in_table);
}

void OxSgGraph::reserve_materials(unsigned int index) {
  // check reserve_materials.last_index: the index is 4294967295; nothing changes
  const Check below_last(__LINE__);
  // check reserve_materials.present: the material table has the slot already; nothing changes
  const Check grows(__LINE__);
  reserve_slots(materials_, index, below_last, grows);
}

void OxSgGraph::reserve_colors(unsigned int index) {
  // check reserve_colors.last_index: the index is 4294967295; nothing changes
  const Check below_last(__LINE__);
  // check reserve_colors.present: the color table has the slot already; nothing changes
  const Check grows(__LINE__);
  reserve_slots(colors_, index, below_last, grows);
}

OxSgGraph::GraphViewportData& OxSgGraph::find_or_insert(unsigned int viewport) {
  return viewports_[viewport];
}

void OxSgGraph::attach_node_to_viewport(unsigned int viewport, OxSgNode* const node) {
  find_or_insert(viewport).node_ = node;
}

void OxSgGraph::attach_gui_node_to_viewport(unsigned int viewport, OxSgNode* const node) {
  find_or_insert(viewport).gui_node_ = node;
}

void OxSgGraph::attach_lights_to_viewport(unsigned int viewport, light_list_type* const lights) {
  find_or_insert(viewport).lights_ = lights;
}

void OxSgGraph::attach_gui_lights_to_viewport(unsigned int viewport,
                                              light_list_type* const lights) {
  find_or_insert(viewport).gui_lights_ = lights;
}

void OxSgGraph::attach_environment_to_viewport(unsigned int viewport,
                                               OxSdEnvironment* const environment) {
  find_or_insert(viewport).environment_ = environment;
}

void OxSgGraph::attach_variant_to_viewport(unsigned int viewport,
                                           OxDaGaVariantProperty* const variant) {
  find_or_insert(viewport).variant_ = variant;
}

// The color comes by value, as the interface has it: the record keeps its own copy. When the
// copy fails, a record made for this call is taken out again.
void OxSgGraph::set_background_color(
    unsigned int viewport,
    OxGcRGBAColor color) { // NOLINT(performance-unnecessary-value-param)
  const auto place = viewports_.try_emplace(viewport);
  try {
    place.first->second.background_color_ = color; // all or nothing
  } catch (...) {
    if (place.second) {
      viewports_.erase(place.first);
    }
    throw;
  }
}

const OxSgGraph::GraphViewportData* OxSgGraph::get_viewport_data(unsigned int viewport) const {
  const auto it = viewports_.find(viewport);
  return it != viewports_.end() ? &it->second : nullptr;
}

void OxSgGraph::compute_bbox(unsigned int viewport) {
  // The box is computed aside and stored at the end, so that a failure to get storage for the
  // walk leaves the record as it was.
  GraphViewportData& record = find_or_insert(viewport);
  Ox3dBBox box;
  compute_node_bbox(record.node_, box);
  compute_node_bbox(record.gui_node_, box);
  record.bbox_ = box;
}

void OxSgGraph::compute_node_bbox(const OxSgNode* const node, Ox3dBBox& box) const {
  if (!contributes(node)) {
    return;
  }
  // A core that is null or of no known kind contributes nothing, whatever lies below it.
  const TypedCore core(node->get_core());
  if (core.kind() == CoreKind::other) {
    return;
  }
  // The root's children are read here as the walk reads a child's: leaves and subtrees that
  // end within a few levels are merged in place, so that a small tree needs neither the walk's
  // frames nor its set-up. The first deeper child hands what was read so far to the walk.
  const OxSgNode::children_type& below = node->get_children();
  const OxSgNode::children_type::const_iterator end = below.end();
  Ox3dBBox merged;
  for (OxSgNode::children_type::const_iterator run = below.begin(); run != end; run.next_run()) {
    OxSgNode* const* const last = run.run_end();
    for (OxSgNode* const* at = run.position(); at != last; ++at) {
      prefetch_ahead(at, last);
      const OxSgNode* const child = *at;
      if (!contributes(child)) {
        continue;
      }
      if (child->get_children().empty()) {
        merge_leaf_contribution(child->get_core(), merged);
        continue;
      }
      const TypedCore typed(child->get_core());
      if (typed.kind() == CoreKind::other ||
          finish_in_place<kInlineLevels + 1>(child, typed, merged)) {
        continue;
      }
      BoxWalk(node, core, box, run, end, at, last, merged).run();
      return;
    }
  }
  merge_contribution(core, merged, box);
}
