// Allocation-failure sweep: every operation that allocates, run once for each of its allocations
// with that allocation failing. Either the operation completes, or std::bad_alloc reaches the
// caller, the object reads as it did before and nothing leaks.
#include "oxarray_i.h"
#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"
#include "oxsgscenegraphwidget_i.h"

#include "alloc_sweep.h"
#include "test_widget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using oxtest::SweepResult;

const unsigned int kMaxIndex = 4294967295u;

/// Longer than any in-place string buffer, so that every copy of it allocates.
std::string long_text(const std::string& tag) {
  return tag + " -- a name long enough to be kept on the heap";
}

// ---- Nodes ----------------------------------------------------------------------------------

/// The process-wide revision counter, less the draws of the probes that read it. A probe is a
/// node on the stack: it draws one revision and allocates nothing.
unsigned int revision_counter() {
  static unsigned int probes = 0;
  const OxSgNode probe;
  return probe.revision() - probes++;
}

/// A root and a node under it; `made` receives the node that the operation creates.
struct Family {
  OxSgNode root;
  OxSgNode parent{&root};
  std::unique_ptr<OxSgNode> made;
};

struct FamilyState {
  unsigned int counter;
  unsigned int root_revision;
  unsigned int parent_revision;
  bool parent_has_children;

  bool operator==(const FamilyState& o) const {
    return counter == o.counter && root_revision == o.root_revision &&
           parent_revision == o.parent_revision && parent_has_children == o.parent_has_children;
  }
};

FamilyState state_of(const Family& family) {
  return FamilyState{revision_counter(), family.root.revision(), family.parent.revision(),
                     !family.parent.get_children().empty()};
}

TEST(AllocationSweep, FailedNodeCreationDrawsNoRevision) {
  for (const bool with_parent : {false, true}) {
    SCOPED_TRACE(with_parent ? "under a parent" : "without a parent");
    const SweepResult result = oxtest::sweep(
        [] { return Family(); }, [](const Family& f) { return state_of(f); },
        [with_parent](Family& f) { f.made.reset(new OxSgNode(with_parent ? &f.parent : nullptr)); },
        [with_parent](Family& f, const FamilyState& before) {
          const FamilyState after = state_of(f);
          EXPECT_EQ(after.counter, before.counter + 1);
          EXPECT_EQ(f.parent.revision(), with_parent ? f.made->revision() : before.parent_revision);
          EXPECT_EQ(f.root.revision(), with_parent ? f.made->revision() : before.root_revision);
          EXPECT_FALSE(after.parent_has_children);
        });
    // The node's own storage: a new node allocates nothing else.
    EXPECT_EQ(result.failed_runs, 1u);
  }
}

/// A node under an active root, whose children are taken from a pool laid out in ascending
/// address order.
struct Parent {
  explicit Parent(const std::vector<int>& children) {
    for (const int i : children) {
      node.add_child(&pool[i]);
    }
  }
  OxSgNode pool[8];
  OxSgNode root;
  OxSgNode node{&root};
};

struct ParentState {
  unsigned int counter;
  unsigned int root_revision;
  unsigned int node_revision;
  std::vector<OxSgNode*> children;
  const void* buffer;

  bool operator==(const ParentState& o) const {
    return counter == o.counter && root_revision == o.root_revision &&
           node_revision == o.node_revision && children == o.children && buffer == o.buffer;
  }
};

ParentState state_of(const Parent& p) {
  const OxSgNode::children_type& set = p.node.get_children();
  return ParentState{revision_counter(), p.root.revision(), p.node.revision(),
                     std::vector<OxSgNode*>(set.begin(), set.end()),
                     set.empty() ? nullptr : &*set.begin()};
}

TEST(AllocationSweep, FailedAddChildChangesNoSetAndNoRevision) {
  struct Row {
    const char* name;
    std::vector<int> existing;
    int child; // index into the pool; -1 for a null child
  };
  // Four children fill the set's buffer: the next insertion has to allocate.
  const Row rows[] = {
      {"first child", {}, 3},
      {"lowest address into a full buffer", {1, 2, 3, 4}, 0},
      {"into the middle of a full buffer", {0, 1, 5, 6}, 3},
      {"highest address into a full buffer", {0, 1, 2, 3}, 7},
      {"null into a full buffer", {0, 1, 2, 3}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto child_of = [&row](Parent& p) { return row.child < 0 ? nullptr : &p.pool[row.child]; };
    const SweepResult result = oxtest::sweep(
        [&row] { return Parent(row.existing); }, [](const Parent& p) { return state_of(p); },
        [&child_of](Parent& p) { p.node.add_child(child_of(p)); },
        [&](Parent& p, const ParentState& before) {
          const ParentState after = state_of(p);
          EXPECT_EQ(after.children.size(), before.children.size() + 1);
          EXPECT_EQ(p.node.get_children().count(child_of(p)), 1u);
          EXPECT_EQ(after.counter, before.counter + 1);
          EXPECT_EQ(after.root_revision, after.node_revision);
        });
    EXPECT_GE(result.failed_runs, 1u);
  }
}

/// A node under an active root with many children, taken from a pool in ascending address
/// order: enough that the children set keeps them in blocks.
struct WideParent {
  explicit WideParent(const std::vector<int>& children)
      : pool(new OxSgNode[kPool]) {
    for (const int i : children) {
      node.add_child(&pool[i]);
    }
  }
  static const int kPool = 1200;
  std::unique_ptr<OxSgNode[]> pool;
  OxSgNode root;
  OxSgNode node{&root};
};

struct WideState {
  unsigned int counter;
  unsigned int node_revision;
  std::vector<OxSgNode*> children;

  bool operator==(const WideState& o) const {
    return counter == o.counter && node_revision == o.node_revision && children == o.children;
  }
};

WideState state_of(const WideParent& p) {
  const OxSgNode::children_type& set = p.node.get_children();
  return WideState{revision_counter(), p.node.revision(),
                   std::vector<OxSgNode*>(set.begin(), set.end())};
}

/// Pool indices first, first + step, ... below end.
std::vector<int> every(int first, int end, int step) {
  std::vector<int> out;
  for (int i = first; i < end; i += step) {
    out.push_back(i);
  }
  return out;
}

TEST(AllocationSweep, FailedAddChildIntoBlocksChangesNoSetAndNoRevision) {
  struct Row {
    const char* name;
    std::vector<int> existing;
    int child;
  };
  // 256 children fill one buffer; filled in ascending order, 512 make two full blocks and 1024
  // four, which fill the index's first storage.
  const Row rows[] = {
      {"into a full buffer, which becomes blocks", every(0, 512, 2), 101},
      {"into the middle of a full block, which splits", every(0, 1024, 2), 101},
      {"past the highest of full blocks: a block of its own", every(0, 1024, 2), 1023},
      {"below the lowest of full blocks: a block of its own", every(2, 1026, 2), 1},
      {"a new block into a full index, which grows", every(0, 1024, 1), 1100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const SweepResult result =
        oxtest::sweep([&row] { return WideParent(row.existing); },
                      [](const WideParent& p) { return state_of(p); },
                      [&row](WideParent& p) { p.node.add_child(&p.pool[row.child]); },
                      [&row](WideParent& p, const WideState& before) {
                        const WideState after = state_of(p);
                        EXPECT_EQ(after.children.size(), before.children.size() + 1);
                        EXPECT_TRUE(std::is_sorted(after.children.begin(), after.children.end()));
                        EXPECT_EQ(p.node.get_children().count(&p.pool[row.child]), 1u);
                        EXPECT_EQ(after.counter, before.counter + 1);
                      });
    EXPECT_GE(result.failed_runs, 1u);
  }
}

TEST(AllocationSweep, RemoveChildWhoseMergeFailsStillRemovesTheChild) {
  // A full buffer of 256 and one more in its middle: two blocks of 129 and 128, each with room
  // for 161. Removing 66 of the first block's children leaves it under a quarter of a block,
  // and the two then fit a block of their own, which the merge has to allocate.
  std::vector<int> children = every(0, 512, 2);
  children.push_back(101);
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "the merge's allocation fails" : "the merge succeeds");
    const long live = oxtest::live_allocations();
    {
      WideParent p(children);
      for (int i = 0; i < 65; ++i) {
        p.node.remove_child(&p.pool[2 * i]);
      }
      ASSERT_EQ(p.node.get_children().block_count(), 2u);
      std::vector<OxSgNode*> expected(p.node.get_children().begin(), p.node.get_children().end());
      expected.erase(std::find(expected.begin(), expected.end(), &p.pool[130]));
      {
        const oxtest::ScopedAllocationFailure failure(fail ? 1 : 0);
        EXPECT_NO_THROW(p.node.remove_child(&p.pool[130]));
        EXPECT_EQ(oxtest::allocation_failure_fired(), fail);
      }
      const OxSgNode::children_type& set = p.node.get_children();
      EXPECT_EQ(std::vector<OxSgNode*>(set.begin(), set.end()), expected);
      EXPECT_EQ(set.block_count(), fail ? 2u : 1u);
      p.node.add_child(&p.pool[130]);
      EXPECT_EQ(set.count(&p.pool[130]), 1u);
      EXPECT_EQ(set.size(), expected.size() + 1);
    }
    EXPECT_EQ(oxtest::live_allocations(), live);
  }
}

// ---- Arrays ---------------------------------------------------------------------------------

template <class T>
struct Elements;

template <>
struct Elements<OxSdLightSource*> {
  static OxSdLightSource* value(unsigned int i) {
    static OxSdLightSource pool[256];
    return &pool[i];
  }
  static const std::size_t copy_allocations = 0;
};

template <>
struct Elements<OxString> {
  static OxString value(unsigned int i) {
    return OxString(long_text("entry " + std::to_string(i)).c_str());
  }
  static const std::size_t copy_allocations = 1;
};

template <class T>
using Array = OxArray<T, OxAllocator<T>>;

/// Gives the empty array the capacity and the values first, first + 1, ... in its first size slots.
template <class T>
void fill(Array<T>& array, unsigned int capacity, unsigned int size, unsigned int first) {
  if (capacity > 0) {
    array.reallocate(capacity, true);
  }
  array.resize(size, true);
  for (unsigned int i = 0; i < size; ++i) {
    array[i] = Elements<T>::value(first + i);
  }
}

template <class T>
struct Filled {
  Filled(unsigned int capacity, unsigned int size, unsigned int first = 0) {
    fill(array, capacity, size, first);
  }
  Array<T> array;
};

/// Everything an array shows: size, capacity, buffer and every slot of it, used or not.
template <class T>
struct ArrayState {
  explicit ArrayState(const Array<T>& a)
      : size(a.size())
      , capacity(a.capacity())
      , data(a.data())
      , slots(a.data(), a.data() + a.capacity()) {}

  bool operator==(const ArrayState& o) const {
    return size == o.size && capacity == o.capacity && data == o.data && slots == o.slots;
  }

  unsigned int size;
  unsigned int capacity;
  const T* data;
  std::vector<T> slots;
};

template <class T>
ArrayState<T> state_of(const Filled<T>& f) {
  return ArrayState<T>(f.array);
}

template <class T>
class ArraySweep : public ::testing::Test {};

typedef ::testing::Types<OxSdLightSource*, OxString> ElementTypes;

class ElementName {
public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same<T, OxString>::value ? "String" : "Pointer";
  }
};

TYPED_TEST_SUITE(ArraySweep, ElementTypes, ElementName);

TYPED_TEST(ArraySweep, FailedGrowthReallocationAndCopyLeaveTheArrayAsItWas) {
  typedef Array<TypeParam> A;
  struct Row {
    const char* name;
    unsigned int capacity;
    unsigned int size;
    std::function<void(A&)> op;
    std::size_t buffers; // the allocations are buffers + copies * copy_allocations
    std::size_t copies;
  };
  const Row rows[] = {
      {"resize an empty array", 0, 0, [](A& a) { a.resize(5, true); }, 1, 0},
      {"resize beyond the capacity, preserving", 8, 5, [](A& a) { a.resize(9, true); }, 1, 5},
      {"resize beyond the capacity, dropping", 8, 5, [](A& a) { a.resize(9, false); }, 1, 0},
      {"resize by the stepped rule", 8, 5, [](A& a) { a.resize(64000, true); }, 1, 5},
      {"reallocate to a larger capacity", 8, 5, [](A& a) { a.reallocate(20, true); }, 1, 5},
      {"reallocate to the same capacity", 8, 5, [](A& a) { a.reallocate(8, true); }, 1, 5},
      {"reallocate without preserve", 8, 5, [](A& a) { a.reallocate(8, false); }, 1, 0},
      {"copy construction (the source)", 8, 5, [](A& a) { const A copy(a); }, 1, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const SweepResult result =
        oxtest::sweep([&row] { return Filled<TypeParam>(row.capacity, row.size); },
                      [](const Filled<TypeParam>& f) { return state_of(f); },
                      [&row](Filled<TypeParam>& f) { row.op(f.array); });
    EXPECT_EQ(result.failed_runs, row.buffers + row.copies * Elements<TypeParam>::copy_allocations);
  }
}

/// Target arrays for an assignment from five elements: capacity, size and the capacity that the
/// assignment leaves.
struct AssignmentRow {
  const char* name;
  unsigned int capacity;
  unsigned int size;
  unsigned int capacity_after;
};

const AssignmentRow kAssignmentRows[] = {
    {"empty target", 0, 0, 8},
    {"target too small", 2, 2, 8},
    {"target large enough, more elements", 8, 6, 8},
    {"target large enough, fewer elements", 8, 3, 8},
};

template <class T>
void expect_holds(const Array<T>& a, const Array<T>& source, unsigned int capacity) {
  EXPECT_EQ(a.size(), source.size());
  EXPECT_EQ(a.capacity(), capacity);
  for (unsigned int i = 0; i < a.capacity(); ++i) {
    EXPECT_EQ(a.data()[i], i < source.size() ? source[i] : T()) << "slot " << i;
  }
}

TEST(AllocationSweep, FailedPointerArrayAssignmentLeavesTheTargetAsItWas) {
  typedef OxSdLightSource* P;
  const Filled<P> source(5, 5, 100);
  for (const AssignmentRow& row : kAssignmentRows) {
    SCOPED_TRACE(row.name);
    const SweepResult result =
        oxtest::sweep([&row] { return Filled<P>(row.capacity, row.size); },
                      [](const Filled<P>& f) { return state_of(f); },
                      [&source](Filled<P>& f) { f.array = source.array; },
                      [&](Filled<P>& f, const ArrayState<P>&) {
                        expect_holds(f.array, source.array, row.capacity_after);
                      });
    // Only a target without room allocates, once for its new buffer.
    EXPECT_EQ(result.failed_runs, row.capacity < 5 ? 1u : 0u);
  }
}

/// What a string array may read after an assignment from `source` failed: it keeps its old
/// capacity or has the new one, its size is the old or the new one, every slot in use holds the
/// old string of that slot, the source's or an empty one, and every other slot is empty.
void expect_valid_mixture(const Array<OxString>& a, const ArrayState<OxString>& before,
                          const Array<OxString>& source, unsigned int capacity_after) {
  EXPECT_TRUE(a.size() == before.size || a.size() == source.size()) << a.size();
  EXPECT_TRUE(a.capacity() == before.capacity || a.capacity() == capacity_after) << a.capacity();
  for (unsigned int i = 0; i < a.capacity(); ++i) {
    const OxString& s = a.data()[i];
    if (i >= a.size()) {
      EXPECT_EQ(s, OxString()) << "unused slot " << i;
      continue;
    }
    const bool old_entry = i < before.size && s == before.slots[i];
    const bool new_entry = i < source.size() && s == source[i];
    EXPECT_TRUE(old_entry || new_entry || s == OxString()) << "slot " << i;
  }
}

// A string array's assignment is element-wise after a resize of the target, as the array's
// contract has it: a failure part-way leaves a mixture of old and new strings (basic guarantee),
// which the next assignment replaces.
TEST(AllocationSweep, FailedStringArrayAssignmentLeavesAValidArrayThatCanBeAssignedAgain) {
  const Filled<OxString> source(5, 5, 100);
  for (const AssignmentRow& row : kAssignmentRows) {
    SCOPED_TRACE(row.name);
    const SweepResult result = oxtest::sweep_with(
        [&row] { return Filled<OxString>(row.capacity, row.size); },
        [](const Filled<OxString>& f) { return state_of(f); },
        [&source](Filled<OxString>& f) { f.array = source.array; },
        [&](Filled<OxString>& f, const ArrayState<OxString>& before) {
          expect_valid_mixture(f.array, before, source.array, row.capacity_after);
          f.array = source.array;
          expect_holds(f.array, source.array, row.capacity_after);
        },
        [&](Filled<OxString>& f, const ArrayState<OxString>&) {
          expect_holds(f.array, source.array, row.capacity_after);
        });
    // Each of the five strings, and a new buffer where the target has no room.
    EXPECT_EQ(result.failed_runs, row.capacity < 5 ? 6u : 5u);
  }
}

// ---- Graph ----------------------------------------------------------------------------------

OxGcRGBAColor long_color(const std::string& tag, double red) {
  return OxGcRGBAColor(red, 0.5, 0.25, 1.0, long_text(tag).c_str());
}

OxGcRGBAMaterial long_material(const std::string& tag, double shininess) {
  const OxString name(long_text(tag).c_str());
  return OxGcRGBAMaterial(
      name, long_color(tag + " diffuse", 0.1), long_color(tag + " specular", 0.2),
      long_color(tag + " ambient", 0.3), long_color(tag + " emissive", 0.4), shininess, 0.5,
      OxString(long_text(tag + " texture").c_str()), OxGcMaterial::TEXTURE_DECAL,
      OxString(long_text(tag + " bump map").c_str()), 1.0, 2.0, 0.5,
      OxString(long_text(tag + " environment map").c_str()), 0.25, 1, 7);
}

void set_core(OxSgNode& node, OxSgCore* core) {
  node.set_core(core);
}

OxSgGeometryCore* geometry_core(const Ox3dBBox& box) {
  OxGeObject* const object = new OxGeObject();
  object->bbox_ = box;
  OxSgGeometryCore* const core = new OxSgGeometryCore();
  core->set_geometry(object);
  return core;
}

const Ox3dBBox kLeafBox(Ox3dPoint(-1.0, -2.0, -3.0), Ox3dPoint(4.0, 5.0, 6.0));

/// The objects that the records of the graphs point to; no graph owns any of them.
struct World {
  World() {
    set_core(root, new OxSgGroupCore());
    set_core(leaf, geometry_core(kLeafBox));
    root.add_child(&leaf);
  }
  OxSgNode root;
  OxSgNode leaf;
  OxSgNode gui;
  OxSgGraph::light_list_type lights;
  OxSgGraph::light_list_type gui_lights;
  OxSdEnvironment environment;
  OxDaGaVariantProperty variant;
};

/// A graph with entries and empty slots in both tables, material revision 3, a full record for
/// viewport 0 (box computed, long-named background color) and a record for viewport 7.
struct Populated {
  explicit Populated(World& w) {
    graph.reserve_materials(2);
    OxGcRGBAMaterial first = long_material("first", 10.0);
    OxGcRGBAMaterial second = long_material("second", 20.0);
    OxGcRGBAMaterial third = long_material("third", 30.0);
    graph.set_material(0, &first);
    graph.set_material(2, &second);
    graph.set_material(2, &third);
    graph.reserve_colors(3);
    OxGcRGBAColor red = long_color("red", 1.0);
    OxGcRGBAColor blue = long_color("blue", 0.0);
    graph.set_color(1, &red);
    graph.set_color(3, &blue);
    graph.attach_node_to_viewport(0, &w.root);
    graph.attach_gui_node_to_viewport(0, &w.gui);
    graph.attach_lights_to_viewport(0, &w.lights);
    graph.attach_gui_lights_to_viewport(0, &w.gui_lights);
    graph.attach_environment_to_viewport(0, &w.environment);
    graph.attach_variant_to_viewport(0, &w.variant);
    graph.set_background_color(0, long_color("background", 0.75));
    graph.compute_bbox(0);
    graph.attach_node_to_viewport(7, &w.leaf);
    graph.get_viewlayout().set_number_of_viewports(3);
  }
  OxSgGraph graph;
};

/// A slot as its lookup answers it: the address, and a copy of the object when there is one.
template <class Entry>
struct SlotState {
  const Entry* address;
  std::optional<Entry> value;

  bool operator==(const SlotState& o) const { return address == o.address && value == o.value; }
};

template <class Entry>
SlotState<Entry> slot_state(const Entry* entry) {
  return entry != nullptr ? SlotState<Entry>{entry, *entry} : SlotState<Entry>{nullptr, {}};
}

/// A record's address (null when there is none) and its fields.
struct RecordState {
  const OxSgGraph::GraphViewportData* address = nullptr;
  std::optional<OxSgGraph::GraphViewportData> record;

  bool operator==(const RecordState& o) const {
    if (address != o.address || record.has_value() != o.record.has_value()) {
      return false;
    }
    if (!record) {
      return true;
    }
    const OxSgGraph::GraphViewportData& a = *record;
    const OxSgGraph::GraphViewportData& b = *o.record;
    return a.node_ == b.node_ && a.gui_node_ == b.gui_node_ && a.bbox_ == b.bbox_ &&
           a.environment_ == b.environment_ && a.lights_ == b.lights_ &&
           a.gui_lights_ == b.gui_lights_ && a.variant_ == b.variant_ &&
           a.background_color_ == b.background_color_;
  }
};

/// Viewport indexes whose records the graph snapshots read: the populated ones, the one that the
/// operations create, and the highest index.
const unsigned int kWatchedViewports[] = {0, 5, 7, kMaxIndex};

/// Everything a graph shows through its interface.
struct GraphState {
  unsigned int material_count;
  unsigned int material_revision;
  std::vector<SlotState<OxGcRGBAMaterial>> materials;
  std::vector<SlotState<OxGcRGBAColor>> colors;
  SlotState<OxGcRGBAMaterial> default_material;
  SlotState<OxGcRGBAColor> default_color;
  std::vector<RecordState> records;
  unsigned int viewports_in_layout;

  bool operator==(const GraphState& o) const {
    return material_count == o.material_count && material_revision == o.material_revision &&
           materials == o.materials && colors == o.colors &&
           default_material == o.default_material && default_color == o.default_color &&
           records == o.records && viewports_in_layout == o.viewports_in_layout;
  }
};

GraphState state_of(const OxSgGraph& g) {
  GraphState s{g.get_number_of_materials(),
               g.get_material_revision(),
               {},
               {},
               slot_state(g.get_material(kMaxIndex)),
               slot_state(g.get_color(kMaxIndex)),
               {},
               g.get_viewlayout().get_number_of_viewports()};
  for (unsigned int i = 0; i < s.material_count; ++i) {
    s.materials.push_back(slot_state(g.get_material(i)));
  }
  // The color table has no count: its first index beyond answers the default color.
  for (unsigned int i = 0; g.get_color(i) != s.default_color.address; ++i) {
    s.colors.push_back(slot_state(g.get_color(i)));
  }
  for (const unsigned int v : kWatchedViewports) {
    RecordState r;
    r.address = g.get_viewport_data(v);
    if (r.address != nullptr) {
      r.record = *r.address;
    }
    s.records.push_back(r);
  }
  return s;
}

GraphState state_of(const Populated& p) {
  return state_of(p.graph);
}

TEST(AllocationSweep, FailedGraphConstructionLeaksNothing) {
  const SweepResult result = oxtest::sweep(
      [] { return oxtest::NoState(); }, [](const oxtest::NoState&) { return oxtest::NoState(); },
      [](oxtest::NoState&) { const std::unique_ptr<OxSgGraph> graph(new OxSgGraph()); });
  // The graph's own storage and the default material's name at least.
  EXPECT_GE(result.failed_runs, 2u);
}

TEST(AllocationSweep, FailedGraphCopyLeavesTheSourceAndLeaksNothing) {
  World world;
  const SweepResult result = oxtest::sweep(
      [&world] { return Populated(world); }, [](const Populated& p) { return state_of(p); },
      [](Populated& p) { const OxSgGraph copy(p.graph); },
      [](Populated& p, const GraphState&) {
        const OxSgGraph copy(p.graph);
        EXPECT_EQ(*copy.get_material(2), *p.graph.get_material(2));
        EXPECT_NE(copy.get_material(2), p.graph.get_material(2));
        EXPECT_EQ(*copy.get_color(3), *p.graph.get_color(3));
        EXPECT_EQ(copy.get_viewport_data(0)->background_color_,
                  p.graph.get_viewport_data(0)->background_color_);
      });
  // Two records, the default material, two material and two color entries, two table buffers.
  EXPECT_GE(result.failed_runs, 9u);
}

/// A record to assign (every field set, a long-named color) and the record it is assigned to,
/// which differs in every field.
struct RecordPair {
  explicit RecordPair(World& w) {
    source.node_ = &w.root;
    source.gui_node_ = &w.gui;
    source.bbox_ = kLeafBox;
    source.environment_ = &w.environment;
    source.lights_ = &w.lights;
    source.gui_lights_ = &w.gui_lights;
    source.variant_ = &w.variant;
    source.background_color_ = long_color("source background", 0.25);
    target.node_ = &w.leaf;
    target.background_color_ = long_color("target background", 0.75);
  }
  OxSgGraph::GraphViewportData source;
  OxSgGraph::GraphViewportData target;
};

TEST(AllocationSweep, FailedRecordAssignmentLeavesTheTargetAsItWas) {
  World world;
  const auto state = [](const RecordPair& p) {
    RecordState r;
    r.address = &p.target;
    r.record = p.target;
    return r;
  };
  const SweepResult result = oxtest::sweep([&world] { return RecordPair(world); }, state,
                                           [](RecordPair& p) { p.target = p.source; },
                                           [&state](RecordPair& p, const RecordState&) {
                                             RecordState expected;
                                             expected.address = &p.target;
                                             expected.record = p.source;
                                             EXPECT_TRUE(state(p) == expected);
                                           });
  // The color's name.
  EXPECT_GE(result.failed_runs, 1u);
}

TEST(AllocationSweep, FailedGraphOperationsLeaveTheGraphAsItWas) {
  World world;
  OxGcRGBAMaterial material = long_material("stored", 40.0);
  // Its name is longer than the background color's, so that storing it on a record allocates.
  OxGcRGBAColor color = long_color("stored, and longer than the background", 0.5);
  struct Row {
    const char* name;
    std::function<void(OxSgGraph&)> op;
    std::size_t min_failures;
  };
  const Row rows[] = {
      {"reserve_materials", [](OxSgGraph& g) { g.reserve_materials(9); }, 1},
      {"reserve_materials, stepped growth", [](OxSgGraph& g) { g.reserve_materials(64000); }, 1},
      {"reserve_colors", [](OxSgGraph& g) { g.reserve_colors(9); }, 1},
      {"reserve_colors, stepped growth", [](OxSgGraph& g) { g.reserve_colors(64000); }, 1},
      // The entry and its strings.
      {"set_material into an empty slot", [&](OxSgGraph& g) { g.set_material(1, &material); }, 2},
      {"set_material over an entry", [&](OxSgGraph& g) { g.set_material(2, &material); }, 2},
      {"set_material with the slot's own entry",
       [](OxSgGraph& g) { g.set_material(2, const_cast<OxGcRGBAMaterial*>(g.get_material(2))); },
       2},
      {"set_color into an empty slot", [&](OxSgGraph& g) { g.set_color(0, &color); }, 2},
      {"set_color over an entry", [&](OxSgGraph& g) { g.set_color(1, &color); }, 2},
      {"set_color with the slot's own entry",
       [](OxSgGraph& g) { g.set_color(1, const_cast<OxGcRGBAColor*>(g.get_color(1))); }, 2},
      // Find-or-insert of a new record.
      {"attach_node_to_viewport", [&](OxSgGraph& g) { g.attach_node_to_viewport(5, &world.leaf); },
       1},
      {"attach_node_to_viewport, highest index",
       [&](OxSgGraph& g) { g.attach_node_to_viewport(kMaxIndex, &world.leaf); }, 1},
      {"attach_gui_node_to_viewport",
       [&](OxSgGraph& g) { g.attach_gui_node_to_viewport(5, &world.gui); }, 1},
      {"attach_lights_to_viewport",
       [&](OxSgGraph& g) { g.attach_lights_to_viewport(5, &world.lights); }, 1},
      {"attach_gui_lights_to_viewport",
       [&](OxSgGraph& g) { g.attach_gui_lights_to_viewport(5, &world.gui_lights); }, 1},
      {"attach_environment_to_viewport",
       [&](OxSgGraph& g) { g.attach_environment_to_viewport(5, &world.environment); }, 1},
      {"attach_variant_to_viewport",
       [&](OxSgGraph& g) { g.attach_variant_to_viewport(5, &world.variant); }, 1},
      {"compute_bbox on a new index", [](OxSgGraph& g) { g.compute_bbox(5); }, 1},
      // The argument's copy, the record and the record's copy of the name.
      {"set_background_color on a new index",
       [&](OxSgGraph& g) { g.set_background_color(5, color); }, 3},
      // The argument's copy and the record's copy of the name.
      {"set_background_color on a record", [&](OxSgGraph& g) { g.set_background_color(0, color); },
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const SweepResult result = oxtest::sweep([&world] { return Populated(world); },
                                             [](const Populated& p) { return state_of(p); },
                                             [&row](Populated& p) { row.op(p.graph); });
    EXPECT_GE(result.failed_runs, row.min_failures);
  }
}

/// A chain linked through children sets only, without parent links (so that building it renews
/// nothing above each node): group cores down to a leaf with a geometry core.
struct Chain {
  explicit Chain(std::size_t depth) {
    for (std::size_t i = 0; i < depth; ++i) {
      nodes.push_back(std::make_unique<OxSgNode>());
      set_core(*nodes.back(), i + 1 < depth ? static_cast<OxSgCore*>(new OxSgGroupCore())
                                            : geometry_core(kLeafBox));
      if (i > 0) {
        nodes[i - 1]->add_child(nodes[i].get());
      }
    }
  }
  OxSgNode* root() const { return nodes.front().get(); }

  std::vector<std::unique_ptr<OxSgNode>> nodes;
};

/// A graph whose viewport 0 shows the given tree.
struct Showing {
  explicit Showing(OxSgNode* root) { graph.attach_node_to_viewport(0, root); }
  OxSgGraph graph;
};

TEST(AllocationSweep, FailedWalksOfDeepAndCyclicTreesLeaveTheRecordAsItWas) {
  // Deep enough that the walk's stack grows far beyond its first reserve and that the walk
  // starts watching for cycles, which keeps a set of the nodes on the path.
  const Chain deep(5000);
  // Three nodes, each the child of the one before and the last the parent of the first.
  const Chain cycle(3);
  cycle.nodes[2]->add_child(cycle.root());
  struct Row {
    const char* name;
    const Chain* tree;
    std::size_t min_failures;
  };
  const Row rows[] = {
      // The stack's growth and the watch's set of the nodes on a path thousands deep.
      {"deep chain", &deep, 1000},
      // The stack's growth while the cycle unrolls, until the watch sees a node come again.
      {"cycle", &cycle, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Chain* const tree = row.tree;
    const SweepResult result =
        oxtest::sweep([tree] { return Showing(tree->root()); },
                      [](const Showing& s) { return state_of(s.graph); },
                      [](Showing& s) { s.graph.compute_bbox(0); },
                      [](Showing& s, const GraphState&) {
                        EXPECT_EQ(s.graph.get_viewport_data(0)->bbox_, kLeafBox);
                      });
    EXPECT_GE(result.failed_runs, row.min_failures);
  }
}

// ---- Widget ---------------------------------------------------------------------------------

typedef oxtest::TestWidget Front;

/// A widget showing a graph, owning an object and holding a path of long strings.
struct Shown {
  Shown(OxSgGraph* graph, unsigned int capacity, unsigned int size, unsigned int first) {
    widget.set_scene_graph(graph);
    widget.set_owned_object(new OxDynObj());
    fill(widget.get_texture_path(), capacity, size, first);
  }
  Front widget;
};

struct WidgetState {
  explicit WidgetState(const Front& w)
      : graph(w.get_scene_graph())
      , owned(w.get_owned_object())
      , path(w.get_texture_path()) {}

  bool operator==(const WidgetState& o) const {
    return graph == o.graph && owned == o.owned && path == o.path;
  }

  const OxSgGraph* graph;
  const OxDynObj* owned;
  ArrayState<OxString> path;
};

TEST(AllocationSweep, FailedWidgetCopyLeavesTheSourceAndLeaksNothing) {
  OxSgGraph graph;
  const SweepResult result = oxtest::sweep([&graph] { return Shown(&graph, 3, 3, 0); },
                                           [](const Shown& s) { return WidgetState(s.widget); },
                                           [](Shown& s) { const Front copy(s.widget); });
  // The path's buffer and its three strings.
  EXPECT_EQ(result.failed_runs, 4u);
}

/// A source widget with a path of three strings and a target whose path has the given capacity
/// and size.
struct WidgetPair {
  WidgetPair(OxSgGraph* source_graph, OxSgGraph* target_graph, const AssignmentRow& row)
      : source(source_graph, 3, 3, 100)
      , target(target_graph, row.capacity, row.size, 0) {}
  Shown source;
  Shown target;
};

TEST(AllocationSweep, FailedWidgetAssignmentLeavesTheTargetAsItWas) {
  OxSgGraph source_graph;
  OxSgGraph target_graph;
  const AssignmentRow rows[] = {
      {"target path too small", 1, 1, 4},
      {"target path large enough", 8, 6, 8},
  };
  for (const AssignmentRow& row : rows) {
    SCOPED_TRACE(row.name);
    const SweepResult result =
        oxtest::sweep([&] { return WidgetPair(&source_graph, &target_graph, row); },
                      [](const WidgetPair& p) { return WidgetState(p.target.widget); },
                      [](WidgetPair& p) { p.target.widget = p.source.widget; },
                      [&](WidgetPair& p, const WidgetState& before) {
                        EXPECT_EQ(p.target.widget.get_scene_graph(), &source_graph);
                        EXPECT_EQ(p.target.widget.get_owned_object(), before.owned);
                        expect_holds(p.target.widget.get_texture_path(),
                                     p.source.widget.get_texture_path(), row.capacity_after);
                      });
    // The three strings, and whatever buffers the path's copy needs.
    EXPECT_GE(result.failed_runs, 3u);
  }
}

} // namespace
