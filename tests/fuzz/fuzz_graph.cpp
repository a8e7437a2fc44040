// Fuzz target: byte-coded node and graph operations on a small pool of nodes and one graph,
// checked after every operation against an independent model of revisions and the revision
// counter, parent links, children sets, cores, material and color tables, viewport records,
// bounding boxes and the reports that reach the assertion hook.
#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include "ox3d.h"
#include "oxbase.h"
#include "oxda.h"
#include "oxgc.h"
#include "oxge.h"
#include "oxsd.h"

#include "fuzz_support.h"
#include "random_tree.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using oxfuzz::Bytes;
using oxfuzz::ReportLog;

const char* const kNodeSource = "src/oxsgnode.cpp";
const char* const kGraphSource = "src/oxsggraph.cpp";
const char* const kGraphHeader = "protectedinterfaces/oxsggraph_i.h";

const unsigned int kMaxNodes = 8;
const unsigned int kMaxReserve = 40; // reserve requests stay at or below this, or are 4294967295
const unsigned int kLast = 4294967295u;

// ---------------------------------------------------------------------------------------------
// Objects handed to the library.

using oxtest::CountedCore;
using oxtest::ForeignCore;

const unsigned int kTransforms = oxtest::kSampleTransforms;
const unsigned int kGeometries = oxtest::kSampleBoxes;

const Ox3dTransform& transform(unsigned int i) {
  return oxtest::sample_transform(i);
}

const unsigned int kValues = 3; // materials and colors of the caller; value kValues: the default

OxGcRGBAColor color_value(unsigned int i) {
  switch (i) {
  case 0:
    return OxGcRGBAColor(1.0, 0.0, 0.0, 1.0, "red");
  case 1:
    return OxGcRGBAColor(0.25, 0.5, 0.75, 0.5, "a color with a name too long for the string");
  default:
    return OxGcRGBAColor(0.0, 0.0, 0.0, 0.0, "");
  }
}

OxGcRGBAMaterial material_value(unsigned int i) {
  const OxGcRGBAColor c = color_value(i);
  return OxGcRGBAMaterial(OxString(i == 0   ? "first"
                                   : i == 1 ? "second"
                                            : "third"),
                          c, c, c, c, 10.0 * i, 0.1 * i, OxString("texture"),
                          OxGcMaterial::texture_mode_type(i % 3), OxString(), 1.0, 2.0, 0.5 * i,
                          OxString(), 0.25, i, 7 * i);
}

// ---------------------------------------------------------------------------------------------
// The model.

/// A box as the model sees it: empty, or the corners.
struct Box {
  bool empty = true;
  double lo[3] = {0.0, 0.0, 0.0};
  double hi[3] = {0.0, 0.0, 0.0};

  static Box of(const Ox3dBBox& b) {
    Box r;
    if (!b.is_empty()) {
      r.empty = false;
      const Ox3dPoint mn = b.get_min();
      const Ox3dPoint mx = b.get_max();
      r.set(mn, mx);
    }
    return r;
  }
  void set(const Ox3dPoint& mn, const Ox3dPoint& mx) {
    lo[0] = mn.get_x();
    lo[1] = mn.get_y();
    lo[2] = mn.get_z();
    hi[0] = mx.get_x();
    hi[1] = mx.get_y();
    hi[2] = mx.get_z();
  }
  void merge(const Box& other) {
    if (other.empty) {
      return;
    }
    if (empty) {
      *this = other;
      return;
    }
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], other.lo[i]);
      hi[i] = std::max(hi[i], other.hi[i]);
    }
  }
  void include(const Ox3dPoint& p) {
    const double c[3] = {p.get_x(), p.get_y(), p.get_z()};
    for (int i = 0; i < 3; ++i) {
      lo[i] = empty ? c[i] : std::min(lo[i], c[i]);
      hi[i] = empty ? c[i] : std::max(hi[i], c[i]);
    }
    empty = false;
  }
  /// The smallest box around the eight transformed corners.
  Box transformed(const Ox3dTransform& t) const {
    Box r;
    if (empty) {
      return r;
    }
    for (int corner = 0; corner < 8; ++corner) {
      r.include(t.transform_point(Ox3dPoint((corner & 1) != 0 ? hi[0] : lo[0],
                                            (corner & 2) != 0 ? hi[1] : lo[1],
                                            (corner & 4) != 0 ? hi[2] : lo[2])));
    }
    return r;
  }
  bool matches(const Ox3dBBox& b) const {
    if (b.is_empty() || empty) {
      return b.is_empty() == empty;
    }
    return b.get_min() == Ox3dPoint(lo[0], lo[1], lo[2]) &&
           b.get_max() == Ox3dPoint(hi[0], hi[1], hi[2]);
  }
};

enum class Kind { none, group, transformation, geometry, other };

struct CoreModel {
  Kind kind = Kind::none;
  const OxSgCore* core = nullptr;
  bool counted = false;
  unsigned int transform = 0;
  int geometry = -1; // index of the geometry object, or -1 for none
};

struct NodeModel {
  OxSgNode* node = nullptr; // owned by the state below
  OxSgNode* parent = nullptr;
  std::set<OxSgNode*> children; // ascending address, as the node's own set
  CoreModel core;
  bool active = true;
  bool visible = true;
  unsigned int revision = 0;
};

struct RecordModel {
  OxSgNode* node = nullptr;
  OxSgNode* gui_node = nullptr;
  OxSgGraph::light_list_type* lights = nullptr;
  OxSgGraph::light_list_type* gui_lights = nullptr;
  OxSdEnvironment* environment = nullptr;
  OxDaGaVariantProperty* variant = nullptr;
  int background = -1; // index of the color value, or -1 for a default-constructed color
  Box box;
};

/// One table: the value each slot holds (-1 empty, or a value index, kValues being the
/// default) and the address of each slot's entry as the graph first gave it.
template <class Entry>
struct TableModel {
  std::vector<int> values;
  std::vector<const Entry*> entries;
};

/// Objects the records point to; never dereferenced by the graph.
template <class T>
T* attachable(unsigned int i) {
  static T objects[2];
  return i % 3 == 2 ? nullptr : &objects[i % 3];
}

class Run {
public:
  explicit Run(ReportLog& log)
      : log_(log) {
    OXFUZZ_CHECK(oxtest::live_cores() == 0);
    nodes_.reserve(kMaxNodes); // models stay in place while references to them are held
    for (unsigned int i = 0; i < kGeometries; ++i) {
      OxGeObject* const g = new OxGeObject();
      g->bbox_ = oxtest::sample_box(i);
      g->add_ref(); // the run's own reference: cores never see the count reach 0
      geometries_.push_back(g);
    }
    for (unsigned int i = 0; i < kValues; ++i) {
      materials_in_.push_back(material_value(i));
      colors_in_.push_back(color_value(i));
    }
    graph_.reset(new OxSgGraph());
    learn_defaults();
    check_all();
  }

  ~Run() {
    // The graph first: the nodes are then referenced by nothing.
    graph_.reset();
    for (NodeModel& n : nodes_) {
      delete n.node;
    }
    OXFUZZ_CHECK(oxtest::live_cores() == 0);
    for (OxGeObject* g : geometries_) {
      OXFUZZ_CHECK(g->n_refs() == 1);
      oxsg_release(g);
    }
  }

  void step(Bytes& in) {
    const std::uint8_t code = in.byte();
    switch (code % 16) {
    case 0:
      create(in, code);
      break;
    case 1:
      add_child(in, code);
      break;
    case 2:
      remove_child(in);
      break;
    case 3:
      set_parent(in, code);
      break;
    case 4:
      switches(in, code);
      break;
    case 5:
      set_core(in);
      break;
    case 6:
      get_core(in);
      break;
    case 7:
      attach_node(in, code);
      break;
    case 8:
      attach_other(in, code);
      break;
    case 9:
      reserve(in, code);
      break;
    case 10:
      set_entry(in, code);
      break;
    case 11:
      delete_entry(in, code);
      break;
    case 12:
      get_entry(in, code);
      break;
    case 13:
      compute_bbox(in);
      break;
    case 14:
      copy_graph();
      break;
    default:
      link(in, code);
      break;
    }
    log_.check();
    check_all();
    oxfuzz::trace();
  }

private:
  // -- picking operands --------------------------------------------------------------------

  /// A node of the pool, or -1 for null (always null while the pool is empty). Reads one byte
  /// in every case, so that an operation's operands do not depend on the pool.
  int pick(Bytes& in, bool allow_null) {
    const unsigned int b = in.byte();
    const unsigned int n = static_cast<unsigned int>(nodes_.size());
    if (n == 0) {
      return -1;
    }
    if (!allow_null) {
      return static_cast<int>(b % n);
    }
    const unsigned int i = b % (n + 1);
    return i == n ? -1 : static_cast<int>(i);
  }
  OxSgNode* node_at(int i) const { return i < 0 ? nullptr : nodes_[i].node; }

  NodeModel& model_of(const OxSgNode* node) {
    for (NodeModel& n : nodes_) {
      if (n.node == node) {
        return n;
      }
    }
    oxfuzz::fail("a link points outside the pool", __LINE__);
  }

  static unsigned int viewport(Bytes& in) {
    const unsigned int b = in.byte() % 5;
    return b == 4 ? kLast : b;
  }

  /// Index for set, delete and get: within and beyond the table, its edges, and 4294967295.
  static unsigned int table_index(Bytes& in, std::size_t size) {
    const unsigned int b = in.byte();
    const unsigned int n = static_cast<unsigned int>(size);
    switch (b % 8) {
    case 5:
      return kLast;
    case 6:
      return n;
    case 7:
      return n > 0 ? n - 1 : 0;
    default:
      return (b / 8) % (n + 3);
    }
  }

  /// Index for reserve: small, the last slot already there, one more, and 4294967295.
  static unsigned int reserve_index(Bytes& in, std::size_t size) {
    const unsigned int b = in.byte();
    const unsigned int n = static_cast<unsigned int>(size);
    unsigned int index = 0;
    switch (b % 8) {
    case 5:
      return kLast;
    case 6:
      index = n > 0 ? n - 1 : 0;
      break;
    case 7:
      index = n;
      break;
    default:
      index = (b / 8) % 16;
      break;
    }
    return std::min(index, kMaxReserve);
  }

  // -- cycles ------------------------------------------------------------------------------

  /// Cycles make every renewal and every box walk run to the library's long-path checks, so
  /// an operation closes one only when two bits of its code ask for it.
  static bool cycles_allowed(std::uint8_t code) { return (code & 0x30) == 0x30; }

  /// Whether `node` is `from` or is reached from it through parent links.
  bool above(const OxSgNode* from, const OxSgNode* node) {
    for (unsigned int steps = 0; from != nullptr && steps <= kMaxNodes; ++steps) {
      if (from == node) {
        return true;
      }
      from = model_of(from).parent;
    }
    return false;
  }

  /// Whether `node` is `from` or is reached from it through children sets.
  bool below(const OxSgNode* from, const OxSgNode* node) {
    std::vector<const OxSgNode*> seen;
    std::vector<const OxSgNode*> todo(1, from);
    while (!todo.empty()) {
      const OxSgNode* const n = todo.back();
      todo.pop_back();
      if (n == nullptr || std::find(seen.begin(), seen.end(), n) != seen.end()) {
        continue;
      }
      if (n == node) {
        return true;
      }
      seen.push_back(n);
      const NodeModel& m = model_of(n);
      todo.insert(todo.end(), m.children.begin(), m.children.end());
    }
    return false;
  }

  // -- revisions ---------------------------------------------------------------------------

  /// The node receives r; r goes on to the parent while the node it stands on is active and
  /// visible. Coming back to a node already on the walk is a cycle of parent links: reported
  /// once, and the walk ends.
  void walk_up(NodeModel* n, unsigned int r) {
    std::vector<const NodeModel*> walked;
    for (;;) {
      n->revision = r;
      walked.push_back(n);
      if (n->parent == nullptr || !n->active || !n->visible) {
        return;
      }
      NodeModel* const up = &model_of(n->parent);
      if (std::find(walked.begin(), walked.end(), up) != walked.end()) {
        log_.expect(kNodeSource);
        return;
      }
      n = up;
    }
  }

  void renew(NodeModel& n) { walk_up(&n, counter_++); }

  // -- node operations ---------------------------------------------------------------------

  void create(Bytes& in, std::uint8_t code) {
    oxfuzz::context().operation = "create node";
    const int parent = pick(in, true);
    if (nodes_.size() == kMaxNodes) {
      return;
    }
    NodeModel n;
    n.parent = node_at(parent);
    n.node = parent < 0 && (code & 0x10) != 0 ? new OxSgNode() : new OxSgNode(n.parent);
    if (!counter_known_) {
      // The counter is shared by the whole process: its value at the first node of the input
      // is learned, every later draw is predicted.
      counter_known_ = true;
      counter_ = n.node->revision();
    }
    nodes_.push_back(n);
    renew(nodes_.back());
  }

  void add_child(Bytes& in, std::uint8_t code) {
    oxfuzz::context().operation = "add_child";
    const int subject = pick(in, false);
    OxSgNode* const child = node_at(pick(in, true));
    if (subject < 0 || (!cycles_allowed(code) && below(child, nodes_[subject].node))) {
      return;
    }
    NodeModel& m = nodes_[subject];
    if (child == nullptr) {
      log_.expect(kNodeSource);
    }
    m.children.insert(child);
    m.node->add_child(child);
    renew(m);
  }

  void remove_child(Bytes& in) {
    oxfuzz::context().operation = "remove_child";
    const int subject = pick(in, false);
    OxSgNode* const child = node_at(pick(in, true));
    if (subject < 0) {
      return;
    }
    NodeModel& m = nodes_[subject];
    if (child == nullptr || m.children.empty()) {
      log_.expect(kNodeSource);
    }
    m.children.erase(child);
    m.node->remove_child(child);
    renew(m);
  }

  void set_parent(Bytes& in, std::uint8_t code) {
    oxfuzz::context().operation = "set_parent";
    const int subject = pick(in, false);
    OxSgNode* const parent = node_at(pick(in, true));
    if (subject < 0 || (!cycles_allowed(code) && above(parent, nodes_[subject].node))) {
      return;
    }
    NodeModel& m = nodes_[subject];
    m.parent = parent;
    m.node->set_parent(m.parent);
    renew(m);
  }

  /// The caller's usual way of linking: the child enters the set and takes the parent link.
  void link(Bytes& in, std::uint8_t code) {
    oxfuzz::context().operation = "add_child and set_parent";
    const int parent = pick(in, false);
    const int child = pick(in, false);
    if (parent < 0) {
      return;
    }
    NodeModel& p = nodes_[parent];
    NodeModel& c = nodes_[child];
    if (!cycles_allowed(code) && (below(c.node, p.node) || above(p.node, c.node))) {
      return;
    }
    p.children.insert(c.node);
    p.node->add_child(c.node);
    renew(p);
    c.parent = p.node;
    c.node->set_parent(p.node);
    renew(c);
  }

  void switches(Bytes& in, std::uint8_t code) {
    const int subject = pick(in, false);
    if (subject < 0) {
      return;
    }
    NodeModel& m = nodes_[subject];
    const bool on = (code & 0x10) != 0;
    const bool visibility = (code & 0x20) != 0;
    bool& flag = visibility ? m.visible : m.active;
    const bool changes = flag != on;
    flag = on;
    if (visibility) {
      oxfuzz::context().operation = on ? "make_visible" : "make_invisible";
      if (on) {
        m.node->make_visible();
      } else {
        m.node->make_invisible();
      }
    } else {
      oxfuzz::context().operation = on ? "make_active" : "make_inactive";
      if (on) {
        m.node->make_active();
      } else {
        m.node->make_inactive();
      }
    }
    if (changes) {
      renew(m);
    }
  }

  void set_core(Bytes& in) {
    oxfuzz::context().operation = "set_core";
    const int subject = pick(in, false);
    const unsigned int b = in.byte();
    if (subject < 0) {
      return;
    }
    CoreModel core;
    core.counted = (b & 0x08) != 0;
    OxSgCore* made = nullptr;
    switch ((b & 0x07) % 5) { // bit 0x08: a counted core; the high bits: its operand
    case 0:
      core.kind = Kind::group;
      made = core.counted ? new CountedCore<OxSgGroupCore>() : new OxSgGroupCore();
      break;
    case 1: {
      core.kind = Kind::transformation;
      core.transform = (b >> 4) % kTransforms;
      OxSgTransformationCore* const t =
          core.counted ? new CountedCore<OxSgTransformationCore>() : new OxSgTransformationCore();
      t->set_transformation(transform(core.transform));
      made = t;
      break;
    }
    case 2: {
      core.kind = Kind::geometry;
      const unsigned int g = (b >> 4) % (kGeometries + 1);
      core.geometry = g < kGeometries ? static_cast<int>(g) : -1;
      OxSgGeometryCore* const gc =
          core.counted ? new CountedCore<OxSgGeometryCore>() : new OxSgGeometryCore();
      gc->set_geometry(core.geometry < 0 ? nullptr : geometries_[core.geometry]);
      made = gc;
      break;
    }
    case 3:
      core.kind = Kind::other;
      core.counted = true;
      made = new ForeignCore();
      break;
    default:
      core.counted = false;
      break;
    }
    core.core = made;
    NodeModel& m = nodes_[subject];
    m.core = core;
    OxSgCore* handed = made;
    m.node->set_core(handed);
    OXFUZZ_CHECK(handed == nullptr);
    renew(m);
  }

  void get_core(Bytes& in) {
    oxfuzz::context().operation = "non-constant get_core";
    const int subject = pick(in, false);
    if (subject < 0) {
      return;
    }
    NodeModel& m = nodes_[subject];
    OXFUZZ_CHECK(m.node->get_core() == m.core.core);
    renew(m);
  }

  // -- graph operations --------------------------------------------------------------------

  void attach_node(Bytes& in, std::uint8_t code) {
    const unsigned int v = viewport(in);
    OxSgNode* const node = node_at(pick(in, true));
    RecordModel& r = records_[v];
    if ((code & 0x10) != 0) {
      oxfuzz::context().operation = "attach_gui_node_to_viewport";
      r.gui_node = node;
      graph_->attach_gui_node_to_viewport(v, node);
    } else {
      oxfuzz::context().operation = "attach_node_to_viewport";
      r.node = node;
      graph_->attach_node_to_viewport(v, node);
    }
  }

  void attach_other(Bytes& in, std::uint8_t code) {
    const unsigned int v = viewport(in);
    const unsigned int which = in.byte();
    RecordModel& r = records_[v];
    switch ((code >> 4) % 5) {
    case 0:
      oxfuzz::context().operation = "attach_lights_to_viewport";
      r.lights = attachable<OxSgGraph::light_list_type>(which);
      graph_->attach_lights_to_viewport(v, r.lights);
      break;
    case 1:
      oxfuzz::context().operation = "attach_gui_lights_to_viewport";
      r.gui_lights = attachable<OxSgGraph::light_list_type>(which);
      graph_->attach_gui_lights_to_viewport(v, r.gui_lights);
      break;
    case 2:
      oxfuzz::context().operation = "attach_environment_to_viewport";
      r.environment = attachable<OxSdEnvironment>(which);
      graph_->attach_environment_to_viewport(v, r.environment);
      break;
    case 3:
      oxfuzz::context().operation = "attach_variant_to_viewport";
      r.variant = attachable<OxDaGaVariantProperty>(which);
      graph_->attach_variant_to_viewport(v, r.variant);
      break;
    default:
      oxfuzz::context().operation = "set_background_color";
      r.background = static_cast<int>(which % kValues);
      graph_->set_background_color(v, colors_in_[r.background]);
      break;
    }
  }

  void reserve(Bytes& in, std::uint8_t code) {
    if ((code & 0x10) != 0) {
      oxfuzz::context().operation = "reserve_colors";
      const unsigned int index = reserve_index(in, colors_.values.size());
      grow(colors_, index);
      graph_->reserve_colors(index);
    } else {
      oxfuzz::context().operation = "reserve_materials";
      const unsigned int index = reserve_index(in, materials_.values.size());
      grow(materials_, index);
      graph_->reserve_materials(index);
    }
  }

  /// Slots 0 to index, the new ones empty; a table that has slot index already (4294967295
  /// asks for 0 slots) is reported and unchanged.
  template <class Entry>
  void grow(TableModel<Entry>& table, unsigned int index) {
    const unsigned int wanted = index + 1u;
    if (wanted > table.values.size()) {
      table.values.resize(wanted, -1);
      table.entries.resize(wanted, nullptr);
    } else {
      log_.expect(kGraphSource);
    }
  }

  void set_entry(Bytes& in, std::uint8_t code) {
    // The argument is one of the caller's values, or what the graph hands out: an entry of a
    // slot (possibly the very slot that is set) or the default.
    const unsigned int source = in.byte() % (kValues + 1);
    if ((code & 0x10) != 0) {
      oxfuzz::context().operation = "set_color";
      const unsigned int index = table_index(in, colors_.values.size());
      int value = static_cast<int>(source);
      const OxGcRGBAColor* from = nullptr;
      if (source < kValues) {
        from = &colors_in_[source];
      } else {
        const unsigned int slot = table_index(in, colors_.values.size());
        if (slot < colors_.values.size() && colors_.values[slot] >= 0) {
          value = colors_.values[slot];
          from = graph_->get_color(slot);
        } else {
          log_.expect(kGraphHeader);
          from = graph_->get_color(kLast);
        }
      }
      set_slot(colors_, index, value, const_cast<OxGcRGBAColor*>(from));
    } else {
      oxfuzz::context().operation = "set_material";
      const unsigned int index = table_index(in, materials_.values.size());
      int value = static_cast<int>(source);
      const OxGcRGBAMaterial* from = nullptr;
      if (source < kValues) {
        from = &materials_in_[source];
      } else {
        const unsigned int slot = table_index(in, materials_.values.size());
        if (slot >= materials_.values.size()) {
          log_.expect(kGraphHeader);
        } else if (materials_.values[slot] >= 0) {
          value = materials_.values[slot];
        }
        from = graph_->get_material(slot);
      }
      if (index < materials_.values.size()) {
        ++material_revision_;
      }
      set_slot(materials_, index, value, const_cast<OxGcRGBAMaterial*>(from));
    }
  }

  template <class Entry>
  void set_slot(TableModel<Entry>& table, unsigned int index, int value, Entry* from) {
    if (index >= table.values.size()) {
      log_.expect(kGraphSource);
      store(index, from);
      return;
    }
    store(index, from);
    log_.check();
    // The new entry is a copy of its own: neither the argument nor an entry of another slot.
    // (The slot's previous entry may be gone first, so its address may come back.)
    const Entry* const entry = entry_of(*graph_, index, from);
    log_.check();
    OXFUZZ_CHECK(entry != nullptr);
    OXFUZZ_CHECK(entry != from);
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
      OXFUZZ_CHECK(i == index || table.entries[i] != entry);
    }
    table.values[index] = value;
    table.entries[index] = entry;
  }

  void store(unsigned int index, OxGcRGBAMaterial* m) { graph_->set_material(index, m); }
  void store(unsigned int index, OxGcRGBAColor* c) { graph_->set_color(index, c); }
  static const OxGcRGBAMaterial* entry_of(const OxSgGraph& g, unsigned int index,
                                          const OxGcRGBAMaterial*) {
    return g.get_material(index);
  }
  static const OxGcRGBAColor* entry_of(const OxSgGraph& g, unsigned int index,
                                       const OxGcRGBAColor*) {
    return g.get_color(index);
  }

  void delete_entry(Bytes& in, std::uint8_t code) {
    const bool colors = (code & 0x10) != 0;
    if (colors) {
      oxfuzz::context().operation = "delete_color";
      const unsigned int index = table_index(in, colors_.values.size());
      erase_slot(colors_, index);
      graph_->delete_color(index);
    } else {
      oxfuzz::context().operation = "delete_material";
      const unsigned int index = table_index(in, materials_.values.size());
      erase_slot(materials_, index);
      graph_->delete_material(index);
    }
  }

  template <class Entry>
  void erase_slot(TableModel<Entry>& table, unsigned int index) {
    if (index >= table.values.size()) {
      log_.expect(kGraphSource);
      return;
    }
    table.values[index] = -1;
    table.entries[index] = nullptr;
  }

  void get_entry(Bytes& in, std::uint8_t code) {
    if ((code & 0x10) != 0) {
      oxfuzz::context().operation = "get_color";
      check_color(table_index(in, colors_.values.size()), *graph_);
    } else {
      oxfuzz::context().operation = "get_material";
      check_material(table_index(in, materials_.values.size()), *graph_);
    }
  }

  void compute_bbox(Bytes& in) {
    oxfuzz::context().operation = "compute_bbox";
    const unsigned int v = viewport(in);
    RecordModel& r = records_[v];
    Box box;
    std::vector<const OxSgNode*> path;
    contribute(r.node, box, path);
    contribute(r.gui_node, box, path);
    r.box = box;
    graph_->compute_bbox(v);
    // The traversal walks what the graph's own walk weighs: built from its events, the box is
    // the same.
    Box walked;
    for (const OxSgNode* root : {r.node, r.gui_node}) {
      Ox3dBBox b;
      oxtest::traversal_box(root, b);
      walked.merge(Box::of(b));
    }
    OXFUZZ_CHECK(walked.matches(graph_->get_viewport_data(v)->bbox_));
  }

  /// What the node and everything below it add to `out`. A child already on the current path
  /// closes a cycle through the children sets: reported, and that entry is skipped. Below a
  /// node without a core of a known kind nothing is walked, so nothing there is reported.
  void contribute(const OxSgNode* node, Box& out, std::vector<const OxSgNode*>& path) {
    if (node == nullptr) {
      return;
    }
    const NodeModel& m = model_of(node);
    if (!m.active || !m.visible || m.core.kind == Kind::other || m.core.kind == Kind::none) {
      return;
    }
    path.push_back(node);
    Box children;
    for (const OxSgNode* child : m.children) {
      if (std::find(path.begin(), path.end(), child) != path.end()) {
        log_.expect(kGraphSource);
        continue;
      }
      contribute(child, children, path);
    }
    path.pop_back();
    switch (m.core.kind) {
    case Kind::geometry:
      if (m.core.geometry >= 0) {
        out.merge(Box::of(geometries_[m.core.geometry]->bbox_));
      }
      out.merge(children);
      break;
    case Kind::transformation:
      out.merge(children.transformed(transform(m.core.transform)));
      break;
    case Kind::group:
      out.merge(children);
      break;
    case Kind::other:
    case Kind::none:
      break;
    }
  }

  /// Replaces the graph by a copy of it: the same records, tables and revision, with entries
  /// of its own; the original reads as before.
  void copy_graph() {
    oxfuzz::context().operation = "graph copy";
    std::unique_ptr<OxSgGraph> copy(new OxSgGraph(*graph_));
    check_graph(*graph_);
    const TableModel<OxGcRGBAMaterial> old_materials = materials_;
    const TableModel<OxGcRGBAColor> old_colors = colors_;
    std::swap(graph_, copy);
    copy.reset();
    log_.check();
    learn_defaults();
    for (std::size_t i = 0; i < materials_.values.size(); ++i) {
      if (materials_.values[i] >= 0) {
        materials_.entries[i] = graph_->get_material(static_cast<unsigned int>(i));
        OXFUZZ_CHECK(materials_.entries[i] != old_materials.entries[i]);
      }
    }
    for (std::size_t i = 0; i < colors_.values.size(); ++i) {
      if (colors_.values[i] >= 0) {
        colors_.entries[i] = graph_->get_color(static_cast<unsigned int>(i));
        OXFUZZ_CHECK(colors_.entries[i] != old_colors.entries[i]);
      }
    }
  }

  void learn_defaults() {
    log_.expect(kGraphHeader);
    default_material_ = graph_->get_material(kLast);
    log_.expect(kGraphHeader);
    default_color_ = graph_->get_color(kLast);
    log_.check();
    if (!default_values_known_) {
      default_values_known_ = true;
      materials_in_.push_back(*default_material_);
      colors_in_.push_back(*default_color_);
    }
    OXFUZZ_CHECK(*default_material_ == materials_in_[kValues]);
    OXFUZZ_CHECK(*default_color_ == colors_in_[kValues]);
  }

  // -- comparing the library with the model ------------------------------------------------

  void check_material(unsigned int index, const OxSgGraph& g) {
    const OxGcRGBAMaterial* const got = g.get_material(index);
    if (index >= materials_.values.size()) {
      log_.expect(kGraphHeader);
      OXFUZZ_CHECK(got == default_material_);
    } else if (materials_.values[index] < 0) {
      OXFUZZ_CHECK(got == default_material_);
    } else {
      OXFUZZ_CHECK(got == materials_.entries[index]);
      OXFUZZ_CHECK(*got == materials_in_[materials_.values[index]]);
    }
  }

  void check_color(unsigned int index, const OxSgGraph& g) {
    const OxGcRGBAColor* const got = g.get_color(index);
    if (index >= colors_.values.size()) {
      log_.expect(kGraphHeader);
      OXFUZZ_CHECK(got == default_color_);
    } else if (colors_.values[index] < 0) {
      log_.expect(kGraphHeader);
      OXFUZZ_CHECK(got == nullptr);
    } else {
      OXFUZZ_CHECK(got == colors_.entries[index]);
      OXFUZZ_CHECK(*got == colors_in_[colors_.values[index]]);
    }
  }

  void check_graph(const OxSgGraph& g) {
    OXFUZZ_CHECK(g.get_number_of_materials() == materials_.values.size());
    OXFUZZ_CHECK(g.get_material_revision() == material_revision_);
    // Every slot, and the first index beyond each table (which also pins the color count).
    for (unsigned int i = 0; i <= materials_.values.size(); ++i) {
      check_material(i, g);
    }
    for (unsigned int i = 0; i <= colors_.values.size(); ++i) {
      check_color(i, g);
    }
    for (unsigned int v : {0u, 1u, 2u, 3u, kLast}) {
      const OxSgGraph::GraphViewportData* const got = g.get_viewport_data(v);
      const auto it = records_.find(v);
      if (it == records_.end()) {
        OXFUZZ_CHECK(got == nullptr);
        continue;
      }
      const RecordModel& r = it->second;
      OXFUZZ_CHECK(got != nullptr);
      OXFUZZ_CHECK(got->node_ == r.node);
      OXFUZZ_CHECK(got->gui_node_ == r.gui_node);
      OXFUZZ_CHECK(got->lights_ == r.lights);
      OXFUZZ_CHECK(got->gui_lights_ == r.gui_lights);
      OXFUZZ_CHECK(got->environment_ == r.environment);
      OXFUZZ_CHECK(got->variant_ == r.variant);
      OXFUZZ_CHECK(got->background_color_ ==
                   (r.background < 0 ? OxGcRGBAColor() : colors_in_[r.background]));
      OXFUZZ_CHECK(r.box.matches(got->bbox_));
    }
    log_.check();
  }

  void check_all() {
    int counted = 0;
    std::vector<int> references(kGeometries, 1);
    for (const NodeModel& m : nodes_) {
      const OxSgNode& n = *m.node;
      OXFUZZ_CHECK(n.revision() == m.revision);
      OXFUZZ_CHECK(n.is_active() == m.active);
      OXFUZZ_CHECK(n.is_visible() == m.visible);
      OXFUZZ_CHECK(n.get_parent() == m.parent);
      OXFUZZ_CHECK(n.get_core() == m.core.core);
      const OxSgNode::children_type& children = n.get_children();
      OXFUZZ_CHECK(children.size() == m.children.size());
      OXFUZZ_CHECK(std::equal(m.children.begin(), m.children.end(), children.begin()));
      counted += m.core.counted ? 1 : 0;
      if (m.core.kind == Kind::geometry && m.core.geometry >= 0) {
        ++references[m.core.geometry];
      }
    }
    OXFUZZ_CHECK(oxtest::live_cores() == counted);
    for (unsigned int i = 0; i < kGeometries; ++i) {
      OXFUZZ_CHECK(geometries_[i]->n_refs() == references[i]);
    }
    check_graph(*graph_);
  }

  ReportLog& log_;
  std::vector<NodeModel> nodes_; // the nodes are owned here
  std::unique_ptr<OxSgGraph> graph_;
  std::vector<OxGeObject*> geometries_; // one reference held by the run
  std::vector<OxGcRGBAMaterial> materials_in_;
  std::vector<OxGcRGBAColor> colors_in_;
  bool default_values_known_ = false;
  const OxGcRGBAMaterial* default_material_ = nullptr;
  const OxGcRGBAColor* default_color_ = nullptr;

  bool counter_known_ = false;
  unsigned int counter_ = 0; // the next revision to be drawn

  TableModel<OxGcRGBAMaterial> materials_;
  TableModel<OxGcRGBAColor> colors_;
  unsigned int material_revision_ = 0;
  std::map<unsigned int, RecordModel> records_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReportLog log;
  oxfuzz::context().step = 0;
  oxfuzz::context().operation = "start";
  {
    Run run(log);
    Bytes in(data, size);
    while (!in.empty()) {
      ++oxfuzz::context().step;
      run.step(in);
    }
    oxfuzz::context().operation = "end of input";
  }
  log.check();
  return 0;
}
