// Scene graph: defaults, view layout, copying, material and color tables, viewport records.
#include "oxsggraph_i.h"

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"

#include "alloc_control.h"
#include "hook_recorder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// Paths under which the hook files its reports. The tests compare them to tell a check in the
// graph's source from one in its header, so they have to match the reported text exactly.
const char* const kGraphSource = "src/oxsggraph.cpp";
const char* const kGraphHeader = "protectedinterfaces/oxsggraph_i.h";
// The highest 32-bit index, 2^32 - 1. As the highest slot to reserve it would need 4294967296
// slots, a count that wraps to 0 in 32 bits. As a viewport index it is an ordinary key.
const unsigned int kMaxIndex = 4294967295u;

typedef OxSgGraph::GraphViewportData Record;

OxGcRGBAColor rgba(double r, double g, double b, double a, const char* name = "") {
  return OxGcRGBAColor(r, g, b, a, name);
}

/// The default material built from its seventeen documented arguments.
OxGcRGBAMaterial documented_default_material() {
  return OxGcRGBAMaterial(
      OxString("default_material"), rgba(0.0, 0.6, 0.95, 1.0), rgba(0.0, 0.9, 0.95, 1.0),
      rgba(0.0, 0.0, 0.0, 1.0), rgba(0.0, 0.0, 0.0, 1.0), 100.0, 0.0, OxString(""),
      OxGcMaterial::texture_mode_type(0), OxString(""), 1.0, 1.0, 0.0, OxString(""), 1.0,
      OxGcMaterial::BACKFACE_MIN_, OxGcMaterial::MATERIAL_ID_MIN_);
}

/// Text that needs heap storage when `long_text` is set, so that copying it allocates.
std::string label(const char* what, int tag, bool long_text) {
  // Tag 1 gives "material 1", which common std::string implementations keep in place. The suffix
  // adds 42 characters, so each copy of the text needs an allocation that can be counted or made
  // to fail.
  return std::string(what) + " " + std::to_string(tag) +
         (long_text ? " with a name too long for in-place storage" : "");
}

/// A color told apart from others by its tag.
OxGcRGBAColor tagged_color(int tag, bool long_names = false) {
  // Only red and the name depend on the tag: tag 3 gives a red of about 0.3 and the name "color
  // 3". Equal arguments give equal colors, so a test can rebuild the expected value later instead
  // of keeping one that might share storage with the graph.
  return OxGcRGBAColor(0.1 * tag, 0.2, 0.3, 0.5, label("color", tag, long_names).c_str());
}

/// A material told apart from others by its tag; with long names copying it allocates
/// several times.
OxGcRGBAMaterial tagged_material(int tag, bool long_names = false) {
  // The tag goes into the names, the first color, and the two numbers 10.0 + tag and 100u + tag,
  // so two materials with different tags differ in several fields at once. The default of short
  // names keeps a plain comparison cheap.
  return OxGcRGBAMaterial(
      OxString(label("material", tag, long_names).c_str()), tagged_color(tag, long_names),
      rgba(0.5, 0.5, 0.5, 1.0), rgba(0.1, 0.1, 0.1, 1.0), rgba(0.0, 0.0, 0.0, 1.0), 10.0 + tag,
      0.25, OxString(label("texture", tag, long_names).c_str()), OxGcMaterial::TEXTURE_DECAL,
      OxString(label("bump", tag, long_names).c_str()), 2.0, 3.0, 0.5,
      OxString(label("environment", tag, long_names).c_str()), 0.75, 1u, 100u + tag);
}

/// Reads the graph's default material and default color through lookups beyond the tables.
const OxGcRGBAMaterial* default_material_of(const OxSgGraph& g) {
  // Reserving slot 4294967295 is refused, so this index lies beyond the table whatever its size
  // and the lookup falls back to the default. With a hook installed the lookup itself makes a
  // report, so a test that counts reports has to clear the hook afterwards.
  return g.get_material(kMaxIndex);
}
const OxGcRGBAColor* default_color_of(const OxSgGraph& g) {
  // An empty slot of the color table would answer null instead of the default, so the index has to
  // lie beyond the table, not just on an unused slot.
  return g.get_color(kMaxIndex);
}

// Pointers are compared by identity, the box and the color by value. A field added to the record
// needs a line here too, or the copy and write tests will not notice when it is lost.
void expect_same_record(const Record& actual, const Record& expected) {
  EXPECT_EQ(actual.node_, expected.node_);
  EXPECT_EQ(actual.gui_node_, expected.gui_node_);
  EXPECT_TRUE(actual.bbox_ == expected.bbox_);
  EXPECT_EQ(actual.environment_, expected.environment_);
  EXPECT_EQ(actual.lights_, expected.lights_);
  EXPECT_EQ(actual.gui_lights_, expected.gui_lights_);
  EXPECT_EQ(actual.variant_, expected.variant_);
  EXPECT_TRUE(actual.background_color_ == expected.background_color_);
}

/// A node with a geometry core whose geometry object has the given box.
std::unique_ptr<OxSgNode> geometry_node(const Ox3dBBox& box) {
  // The box is set before the object is handed on, and the caller gets just the node. A graph
  // stores the bare pointer, so the node has to live as long as a graph may still compute a box
  // from it.
  std::unique_ptr<OxSgNode> node(new OxSgNode());
  OxSgGeometryCore* const geometry_core = new OxSgGeometryCore();
  OxGeObject* const object = new OxGeObject();
  object->bbox_ = box;
  geometry_core->set_geometry(object);
  OxSgCore* core = geometry_core;
  node->set_core(core);
  return node;
}

Ox3dBBox cube(double low, double high) {
  return Ox3dBBox(Ox3dPoint(low, low, low), Ox3dPoint(high, high, high));
}

/// Runs `call` with the k-th allocation from its start failing, for k = 1, 2, ... until a run
/// completes without the failure firing. Each failed run must end in std::bad_alloc and leave
/// as many live allocations as there were before it; `after_failure` then checks the rest of
/// the state. Answers the number of failed runs.
int fail_each_allocation(const std::function<void()>& call,
                         const std::function<void()>& after_failure) {
  // For a call that allocates three times, k = 1, 2 and 3 fail and k = 4 runs through, which
  // answers 3. The call must be repeatable after a failure, and the effects of the last,
  // successful run remain for the caller to check. The bound stops a call that would never get
  // through.
  for (std::size_t k = 1; k < 1000; ++k) {
    bool threw = false;
    bool fired = false;
    // Taken anew in each round and before the failure is armed, so that a leak in one round is not
    // charged to the next.
    const long live_before = oxtest::live_allocations();
    long live_after = 0;
    {
      // The block limits the failure to the call. Building trace texts and test messages allocates
      // as well and must neither be made to fail nor be counted.
      oxtest::ScopedAllocationFailure failure(k);
      try {
        call();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      // Both values are read inside the block, before the failure object goes away and before the
      // trace below takes storage that would spoil the count.
      fired = oxtest::allocation_failure_fired();
      live_after = oxtest::live_allocations();
    }
    if (!fired) {
      EXPECT_FALSE(threw);
      // Run k made fewer than k allocations, so the runs 1 to k - 1 are the ones that failed.
      return static_cast<int>(k) - 1;
    }
    SCOPED_TRACE("allocation " + std::to_string(k) + " failed");
    EXPECT_TRUE(threw) << "the failed allocation did not reach the caller";
    EXPECT_EQ(live_after, live_before) << "the failed call leaked or kept storage";
    after_failure();
  }
  ADD_FAILURE() << "the call never got through";
  // A negative answer also fails the callers' checks for a least number of failures.
  return -1;
}

// ---------------------------------------------------------------------------------------------
// The graph object

TEST(OxSgGraphObject, NewGraphHasTheDocumentedDefaults) {
  // Installed before the graph is built, so that a report made by the constructor would show up in
  // the counts below.
  oxtest::HookRecorder hook;
  OxSgGraph g;
  EXPECT_EQ(g.get_number_of_materials(), 0u);
  EXPECT_EQ(g.get_material_revision(), 0u);

  // A new table has no slots, so even index 0 lies beyond it. The lookup answers the default
  // material and makes one report from the header.
  const OxGcRGBAMaterial* const material = g.get_material(0);
  ASSERT_NE(material, nullptr);
  EXPECT_TRUE(*material == documented_default_material());
  EXPECT_STREQ(material->get_name().c_str(), "default_material");
  EXPECT_EQ(hook.count(kGraphHeader), 1u);

  // Starts the count again, so that the color lookup is judged alone.
  hook.clear();
  const OxGcRGBAColor* const color = g.get_color(0);
  ASSERT_NE(color, nullptr);
  EXPECT_TRUE(*color == rgba(0.0, 1.0, 0.0, 1.0, ""));
  EXPECT_EQ(hook.count(kGraphHeader), 1u);
  // The total equals the header's count, so no other file reported anything.
  EXPECT_EQ(hook.reports().size(), 1u);

  // The defaults are the graph's own objects, handed out at one address.
  EXPECT_EQ(g.get_material(17), material);
  EXPECT_EQ(g.get_color(17), color);
}

TEST(OxSgGraphObject, NewGraphHasNoViewportRecordAndReadingCreatesNone) {
  OxSgGraph g;
  // Small indexes, the two highest ones and some in between. The second round would find a record
  // that the first round had created by reading.
  const unsigned int indexes[] = {0u, 1u, 4u, 7u, 4294967294u, kMaxIndex};
  // The running total is compared, not the live count, because a record that was created and
  // dropped again would leave the live count unchanged.
  const std::size_t allocations = oxtest::total_allocations();
  for (int round = 0; round < 2; ++round) {
    for (unsigned int i : indexes) {
      EXPECT_EQ(g.get_viewport_data(i), nullptr) << "index " << i << ", round " << round;
    }
  }
  EXPECT_EQ(oxtest::total_allocations(), allocations);
}

TEST(OxSgGraphObject, DiagnosticsWriteNothingAndAnswerValid) {
  OxSgGraph g;
  OxJournal journal;
  // Diagnostics are requested in full, yet the journal has to stay empty.
  g.debug(journal, OX_DEBUG_FULL, true, 4);
  EXPECT_TRUE(journal.is_empty());
  EXPECT_TRUE(g.check_validity() == OxResult());
}

TEST(OxSgGraphObject, ViewLayoutIsOneObjectInBothForms) {
  OxSgGraph g;
  const OxSgGraph& constant = g;
  // The layout is reached through a const and a non-const form. Comparing addresses shows that
  // neither hands out a copy, so a change made through one is seen through the other.
  OxSdViewLayout& layout = g.get_viewlayout();
  EXPECT_EQ(&layout, &constant.get_viewlayout());
  EXPECT_EQ(&layout, &g.get_viewlayout());
  EXPECT_EQ(&constant.get_viewlayout(), &constant.get_viewlayout());

  layout.set_number_of_viewports(4);
  EXPECT_EQ(constant.get_viewlayout().get_number_of_viewports(), 4u);

  // A copy carries the layout's value in an object of its own.
  OxSgGraph copy(g);
  EXPECT_NE(&copy.get_viewlayout(), &layout);
  EXPECT_EQ(copy.get_viewlayout().get_number_of_viewports(), 4u);
  // Changing the copy's layout to 2 must leave the source at 4, which would fail if the two graphs
  // shared one layout object.
  copy.get_viewlayout().set_number_of_viewports(2);
  EXPECT_EQ(layout.get_number_of_viewports(), 4u);
}

TEST(OxSgGraphObject, RecordDefaultsCopyAndAssignment) {
  // A new record has null pointers, an empty box and a default color. The viewport tests rely on
  // this when they build an expected record and fill in a single field.
  const Record empty;
  EXPECT_EQ(empty.node_, nullptr);
  EXPECT_EQ(empty.gui_node_, nullptr);
  EXPECT_TRUE(empty.bbox_.is_empty());
  EXPECT_EQ(empty.environment_, nullptr);
  EXPECT_EQ(empty.lights_, nullptr);
  EXPECT_EQ(empty.gui_lights_, nullptr);
  EXPECT_EQ(empty.variant_, nullptr);
  EXPECT_TRUE(empty.background_color_ == OxGcRGBAColor());

  OxSgNode node;
  OxSgNode gui_node;
  OxSgGraph::light_list_type lights;
  OxSgGraph::light_list_type gui_lights;
  OxSdEnvironment environment;
  OxDaGaVariantProperty variant;
  Record filled;
  filled.node_ = &node;
  filled.gui_node_ = &gui_node;
  filled.bbox_ = cube(-1.0, 2.0);
  filled.environment_ = &environment;
  filled.lights_ = &lights;
  filled.gui_lights_ = &gui_lights;
  filled.variant_ = &variant;
  // The long name makes the color hold heap storage, so copying the record has to copy more than
  // plain members.
  filled.background_color_ = tagged_color(3, true);

  const Record copy(filled);
  expect_same_record(copy, filled);

  Record assigned;
  Record& result = (assigned = filled);
  // The result is bound to a reference to show that assignment answers the target itself and not a
  // copy.
  EXPECT_EQ(&result, &assigned);
  expect_same_record(assigned, filled);

  Record& self = filled;
  // Self-assignment through a reference. The copy made earlier holds the values that must survive,
  // including the color's long name, which would be lost if the old text were released before it
  // was read.
  filled = self;
  expect_same_record(filled, copy);
}

TEST(OxSgGraphObject, DestroyingAGraphLeavesItsNodesUsable) {
  std::unique_ptr<OxSgNode> root(new OxSgNode());
  OxSgCore* group = new OxSgGroupCore();
  root->set_core(group);
  std::unique_ptr<OxSgNode> child = geometry_node(cube(0.0, 1.0));
  // The root lists the child, but the child is still owned by its own unique_ptr.
  root->add_child(child.get());
  // The revisions are read after the tree is wired, so a later difference could come only from the
  // graph's work or from its destruction.
  const unsigned int root_revision = root->revision();
  const unsigned int child_revision = child->revision();
  {
    OxSgGraph g;
    g.attach_node_to_viewport(0, root.get());
    g.attach_gui_node_to_viewport(1, child.get());
    // Computing a box makes the graph walk the tree before it is destroyed, so the check covers
    // nodes that were really used and not just stored.
    g.compute_bbox(0);
  }
  EXPECT_EQ(root->revision(), root_revision);
  EXPECT_EQ(child->revision(), child_revision);
  ASSERT_EQ(root->get_children().size(), 1u);
  EXPECT_EQ(*root->get_children().begin(), child.get());
  const OxSgNode& constant_child = *child;
  ASSERT_NE(constant_child.get_core(), nullptr);

  OxSgGraph again;
  again.attach_node_to_viewport(0, root.get());
  // A second graph reaches the child's geometry through the root's group core. The box from 0 to 1
  // shows that neither the cores nor the geometry went away with the first graph.
  again.compute_bbox(0);
  EXPECT_TRUE(again.get_viewport_data(0)->bbox_ == cube(0.0, 1.0));
}

// ---------------------------------------------------------------------------------------------
// Copying

TEST(OxSgGraphCopy, RecordsAreCopiedWithTheSamePointers) {
  std::unique_ptr<OxSgNode> main_node = geometry_node(cube(0.0, 1.0));
  std::unique_ptr<OxSgNode> gui_node = geometry_node(cube(5.0, 6.0));
  std::unique_ptr<OxSgNode> other_node = geometry_node(cube(-9.0, -8.0));
  OxSgGraph::light_list_type lights;
  OxSgGraph::light_list_type gui_lights;
  OxSdEnvironment environment;
  OxDaGaVariantProperty variant;

  OxSgGraph source;
  // Indexes 0 and 7 leave a gap, so the copy must carry over the keys themselves and not pack the
  // records together.
  for (unsigned int i : {0u, 7u}) {
    source.attach_node_to_viewport(i, main_node.get());
    source.attach_gui_node_to_viewport(i, gui_node.get());
    source.attach_lights_to_viewport(i, &lights);
    source.attach_gui_lights_to_viewport(i, &gui_lights);
    source.attach_environment_to_viewport(i, &environment);
    source.attach_variant_to_viewport(i, &variant);
    source.set_background_color(i, tagged_color(static_cast<int>(i), true));
  }
  // Only record 0 gets its box computed. Record 7 keeps an empty one, which the end of the test
  // uses to see whether work on the copy reaches the source.
  source.compute_bbox(0);
  const Ox3dBBox source_box = source.get_viewport_data(0)->bbox_;
  ASSERT_FALSE(source_box.is_empty());

  OxSgGraph copy(source);
  for (unsigned int i : {0u, 7u}) {
    SCOPED_TRACE(i);
    const Record* const original = source.get_viewport_data(i);
    const Record* const copied = copy.get_viewport_data(i);
    ASSERT_NE(copied, nullptr);
    // The copy holds a record of its own with equal contents: the pointers are shared, the record
    // is not.
    EXPECT_NE(copied, original);
    expect_same_record(*copied, *original);
  }
  for (unsigned int i : {1u, 6u, 8u, kMaxIndex}) {
    EXPECT_EQ(copy.get_viewport_data(i), nullptr) << "index " << i;
  }

  // Each graph changes its own records.
  copy.attach_node_to_viewport(0, other_node.get());
  EXPECT_EQ(source.get_viewport_data(0)->node_, main_node.get());
  copy.compute_bbox(0);
  // The expected box joins the main and the gui node: from -9 to -8 and from 5 to 6 gives -9 to 6.
  // The old main node, 0 to 1, lies inside that range and is no longer a contributor.
  Ox3dBBox copy_box = cube(-9.0, -8.0);
  copy_box.update_bbox(cube(5.0, 6.0));
  EXPECT_TRUE(copy.get_viewport_data(0)->bbox_ == copy_box);
  EXPECT_TRUE(source.get_viewport_data(0)->bbox_ == source_box);

  // Without the gui node the box shrinks from 0..6 to 0..1, so compute_bbox starts afresh and does
  // not extend the old box.
  source.attach_gui_node_to_viewport(0, nullptr);
  source.compute_bbox(0);
  EXPECT_TRUE(source.get_viewport_data(0)->bbox_ == cube(0.0, 1.0));
  EXPECT_EQ(copy.get_viewport_data(0)->gui_node_, gui_node.get());
  EXPECT_FALSE(copy.get_viewport_data(0)->bbox_ == cube(0.0, 1.0));

  // Computing record 7 in the copy must not fill the box of record 7 in the source, which was
  // never computed.
  copy.compute_bbox(7);
  EXPECT_TRUE(source.get_viewport_data(7)->bbox_.is_empty());
}

TEST(OxSgGraphCopy, MaterialRevisionIsCopiedThenCountsAlone) {
  OxSgGraph source;
  // The argument is the highest slot index, not a count: reserving 0 makes one slot.
  source.reserve_materials(0);
  const OxGcRGBAMaterial m = tagged_material(1);
  for (int i = 0; i < 3; ++i) {
    // The setter takes a non-const pointer but may only read through it, because m is a const
    // object. Each successful set counts, even with an equal value, so the loop brings the
    // revision to 3.
    source.set_material(0, const_cast<OxGcRGBAMaterial*>(&m));
  }
  OxSgGraph copy(source);
  EXPECT_EQ(copy.get_material_revision(), 3u);
  EXPECT_EQ(copy.get_number_of_materials(), 1u);

  source.set_material(0, const_cast<OxGcRGBAMaterial*>(&m));
  EXPECT_EQ(source.get_material_revision(), 4u);
  EXPECT_EQ(copy.get_material_revision(), 3u);

  // From the shared starting value 3 the copy goes on to 5 while the source stands at 4, so the
  // two counters run apart.
  copy.set_material(0, const_cast<OxGcRGBAMaterial*>(&m));
  copy.set_material(0, const_cast<OxGcRGBAMaterial*>(&m));
  EXPECT_EQ(copy.get_material_revision(), 5u);
  EXPECT_EQ(source.get_material_revision(), 4u);
}

TEST(OxSgGraphCopy, TableEntriesOfTheTwoGraphsAreIndependent) {
  struct Case {
    const char* name;
    bool change_copy; // else the source changes
    bool replace;     // else delete
  };
  const Case cases[] = {
      {"replace in the source", false, true},
      {"delete in the source", false, false},
      {"replace in the copy", true, true},
      {"delete in the copy", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken outside the inner block, which owns both graphs and the values. When it ends, the live
    // count has to be back here, which shows that shared or copied entries are released exactly
    // once.
    const long live_at_start = oxtest::live_allocations();
    {
      std::unique_ptr<OxSgGraph> source(new OxSgGraph());
      source->reserve_materials(2);
      source->reserve_colors(2);
      OxGcRGBAMaterial material = tagged_material(2, true);
      OxGcRGBAColor color = tagged_color(2, true);
      source->set_material(2, &material);
      source->set_color(2, &color);
      OxGcRGBAMaterial material1 = tagged_material(1);
      source->set_material(1, &material1);

      std::unique_ptr<OxSgGraph> copy(new OxSgGraph(*source));
      EXPECT_EQ(copy->get_number_of_materials(), 3u);
      // An empty slot differs between the tables: slot 0 reads as the copy's own default material,
      // but as null in the color table.
      EXPECT_EQ(copy->get_material(0), default_material_of(*copy));
      EXPECT_TRUE(*copy->get_material(1) == tagged_material(1));
      EXPECT_EQ(copy->get_color(0), nullptr);
      EXPECT_TRUE(*copy->get_material(2) == tagged_material(2, true));
      EXPECT_TRUE(*copy->get_color(2) == tagged_color(2, true));

      // The references let one sequence serve the four cases: one graph is changed, and the other
      // is watched.
      OxSgGraph& changed = c.change_copy ? *copy : *source;
      OxSgGraph& other = c.change_copy ? *source : *copy;
      const OxGcRGBAMaterial* const other_material = other.get_material(2);
      const OxGcRGBAColor* const other_color = other.get_color(2);
      if (c.replace) {
        OxGcRGBAMaterial replacement = tagged_material(9, true);
        OxGcRGBAColor color_replacement = tagged_color(9, true);
        changed.set_material(2, &replacement);
        changed.set_color(2, &color_replacement);
      } else {
        changed.delete_material(2);
        changed.delete_color(2);
      }
      // The same address and the same value are both required. The change must neither alter the
      // watched entry nor move it to a new object.
      EXPECT_EQ(other.get_material(2), other_material);
      EXPECT_TRUE(*other.get_material(2) == tagged_material(2, true));
      EXPECT_EQ(other.get_color(2), other_color);
      EXPECT_TRUE(*other.get_color(2) == tagged_color(2, true));

      // The graph that keeps its entries outlives the other one and still reads them.
      if (c.change_copy) {
        copy.reset();
      } else {
        source.reset();
      }
      EXPECT_TRUE(*other.get_material(2) == tagged_material(2, true));
      EXPECT_TRUE(*other.get_color(2) == tagged_color(2, true));
      EXPECT_TRUE(*other.get_material(1) == tagged_material(1));
    }
    EXPECT_EQ(oxtest::live_allocations(), live_at_start);
  }
}

// ---------------------------------------------------------------------------------------------
// Material and color tables

enum class Table { materials, colors };

// One operation on a table, kept as data so that the same sequence can be run on materials and on
// colors. The tag matters for set alone; the other kinds carry 0.
struct Step {
  enum Kind { reserve, set, set_null, erase } kind;
  unsigned int index;
  int tag; // which tagged material or color set stores
};

// The index is the highest slot wanted, so R(2) makes the three slots 0, 1 and 2.
Step R(unsigned int index) {
  return Step{Step::reserve, index, 0};
}
Step S(unsigned int index, int tag) {
  return Step{Step::set, index, tag};
}
/// set with a null pointer in place of the value.
Step N(unsigned int index) {
  return Step{Step::set_null, index, 0};
}
Step D(unsigned int index) {
  return Step{Step::erase, index, 0};
}

void run(OxSgGraph& g, Table table, const Step& step) {
  if (table == Table::materials) {
    // The value is a local that ends with this call, so what a later lookup reads has to be the
    // graph's own copy. For steps other than set it is built but not used.
    OxGcRGBAMaterial m = tagged_material(step.tag);
    switch (step.kind) {
    case Step::reserve:
      g.reserve_materials(step.index);
      break;
    case Step::set:
      g.set_material(step.index, &m);
      break;
    case Step::set_null:
      g.set_material(step.index, nullptr);
      break;
    case Step::erase:
      g.delete_material(step.index);
      break;
    }
  } else {
    OxGcRGBAColor c = tagged_color(step.tag);
    switch (step.kind) {
    case Step::reserve:
      g.reserve_colors(step.index);
      break;
    case Step::set:
      g.set_color(step.index, &c);
      break;
    case Step::set_null:
      g.set_color(step.index, nullptr);
      break;
    case Step::erase:
      g.delete_color(step.index);
      break;
    }
  }
}

/// Checks every slot of one table against `slots` (one character per slot: '.' empty, a digit
/// the tag of the entry) and two lookups beyond it, with the reports each lookup makes when a
/// hook is installed.
void expect_slots(const OxSgGraph& g, Table table, const std::string& slots,
                  oxtest::HookRecorder* hook) {
  // These two lookups make reports when a hook is installed. The loop clears the hook for each
  // slot and runs at least twice, so they do not enter the counts.
  const OxGcRGBAMaterial* const default_material = default_material_of(g);
  const OxGcRGBAColor* const default_color = default_color_of(g);
  // The defaults are compared by value each time to show that no step on the tables wrote into
  // them.
  EXPECT_TRUE(*default_material == documented_default_material());
  EXPECT_TRUE(*default_color == rgba(0.0, 1.0, 0.0, 1.0));
  if (table == Table::materials) {
    EXPECT_EQ(g.get_number_of_materials(), slots.size());
  }
  // Goes two slots past the end: with "1.2" it looks up 0 to 4, where 3 is the first index beyond
  // and 4 the next.
  for (unsigned int i = 0; i < slots.size() + 2; ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    const bool beyond = i >= slots.size();
    const bool empty = !beyond && slots[i] == '.';
    // One character holds one digit, so tags in the table cases have to stay between 1 and 9. The
    // character '2' gives tag 2.
    const int tag = beyond || empty ? -1 : slots[i] - '0';
    if (hook != nullptr) {
      hook->clear();
    }
    std::size_t reports = 0;
    if (table == Table::materials) {
      const OxGcRGBAMaterial* const m = g.get_material(i);
      if (beyond || empty) {
        EXPECT_EQ(m, default_material);
      } else {
        ASSERT_NE(m, nullptr);
        EXPECT_NE(m, default_material);
        EXPECT_TRUE(*m == tagged_material(tag));
      }
      // An empty material slot answers the default without a report; only an index beyond the
      // table is reported.
      reports = beyond ? 1 : 0;
    } else {
      const OxGcRGBAColor* const c = g.get_color(i);
      // Colors have no count to ask for, so the size of their table shows here: beyond it a lookup
      // answers the default color, on an empty slot inside it null.
      if (beyond) {
        EXPECT_EQ(c, default_color);
      } else if (empty) {
        EXPECT_EQ(c, nullptr);
      } else {
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c, default_color);
        EXPECT_TRUE(*c == tagged_color(tag));
      }
      // Unlike materials, an empty color slot is reported too, just like an index beyond the
      // table.
      reports = beyond || empty ? 1 : 0;
    }
    if (hook != nullptr) {
      EXPECT_EQ(hook->reports().size(), reports);
      // Together with the total above this requires that each report comes from the graph's header
      // and from nowhere else.
      EXPECT_EQ(hook->count(kGraphHeader), reports);
    }
  }
}

// One scenario for both tables: the setup brings a new graph into a state, the act is the step
// under test, and the rest is what must be seen afterwards.
struct TableCase {
  const char* name;
  std::vector<Step> setup; // reports nothing
  Step act;
  bool reported; // by the act, from the graph's source
  const char* slots;
  unsigned int material_revision; // when run on the material table; colors never change it
};

const std::vector<TableCase>& table_cases() {
  // The revision counts successful sets. Growing, deleting and refused steps leave it alone: R(2),
  // S(0,1), S(1,2), D(0) ends with ".2." and revision 2. A reserve has to raise the highest slot,
  // otherwise it is reported and changes nothing, as R(1) after R(2) shows. A null set keeps the
  // old entry.
  static const std::vector<TableCase> cases = {
      {"set on a new graph", {}, S(0, 1), true, "", 0},
      {"delete on a new graph", {}, D(0), true, "", 0},
      {"reserve 0 on a new graph", {}, R(0), false, ".", 0},
      {"reserve 2 on a new graph", {}, R(2), false, "...", 0},
      {"reserve the highest slot again", {R(2)}, R(2), true, "...", 0},
      {"reserve a lower slot", {R(2)}, R(1), true, "...", 0},
      {"reserve 4294967295 on a new graph", {}, R(kMaxIndex), true, "", 0},
      {"reserve 4294967295 keeps the slots", {R(2), S(2, 1)}, R(kMaxIndex), true, "..1", 1},
      {"growing keeps entries and empty slots", {R(2), S(0, 1), S(2, 2)}, R(5), false, "1.2...", 2},
      {"set into an empty slot", {R(0)}, S(0, 1), false, "1", 1},
      {"set replaces the entry", {R(0), S(0, 1)}, S(0, 2), false, "2", 2},
      {"set of an equal value counts too", {R(0), S(0, 1)}, S(0, 1), false, "1", 2},
      {"set leaves the other slots", {R(2), S(0, 1)}, S(2, 2), false, "1.2", 2},
      {"set at the size", {R(2)}, S(3, 1), true, "...", 0},
      {"set far beyond", {R(2), S(1, 1)}, S(kMaxIndex, 2), true, ".1.", 1},
      {"set null over an entry", {R(2), S(0, 1), S(2, 2)}, N(0), true, "1.2", 2},
      {"set null into an empty slot", {R(2), S(0, 1)}, N(1), true, "1..", 1},
      {"set null beyond", {R(2), S(0, 1)}, N(3), true, "1..", 1},
      {"delete an entry", {R(0), S(0, 1), S(0, 2)}, D(0), false, ".", 2},
      {"delete an empty slot", {R(0), S(0, 1), D(0)}, D(0), false, ".", 1},
      {"delete a never used slot", {R(2)}, D(1), false, "...", 0},
      {"delete leaves the other slots", {R(2), S(0, 1), S(1, 2)}, D(0), false, ".2.", 2},
      {"delete at the size", {R(2)}, D(3), true, "...", 0},
      {"delete beyond", {R(2), S(1, 1)}, D(7), true, ".1.", 1},
  };
  return cases;
}

void run_table_cases(bool with_hook) {
  for (const TableCase& c : table_cases()) {
    for (Table table : {Table::materials, Table::colors}) {
      SCOPED_TRACE(std::string(c.name) +
                   (table == Table::materials ? " (materials)" : " (colors)"));
      // Declared before the graph and so destroyed after it, which keeps the hook installed for
      // the graph's whole life. Without a hook the pointer is null, and the checks on reports are
      // skipped.
      std::unique_ptr<oxtest::HookRecorder> hook(with_hook ? new oxtest::HookRecorder() : nullptr);
      OxSgGraph g;
      for (const Step& step : c.setup) {
        run(g, table, step);
      }
      if (hook) {
        EXPECT_TRUE(hook->reports().empty()) << "the setup reported";
        hook->clear();
      }
      run(g, table, c.act);
      if (hook) {
        const std::size_t expected = c.reported ? 1 : 0;
        EXPECT_EQ(hook->reports().size(), expected);
        // The total and the count for the graph's source must agree, so a reported act makes
        // exactly one report and makes it there.
        EXPECT_EQ(hook->count(kGraphSource), expected);
      }
      expect_slots(g, table, c.slots, hook.get());
      EXPECT_EQ(g.get_material_revision(), table == Table::materials ? c.material_revision : 0u);
      // The other table is not touched.
      if (table == Table::materials) {
        // The empty string stands for a table without slots, so indexes 0 and 1 are both checked
        // as lying beyond it.
        expect_slots(g, Table::colors, "", hook.get());
      } else {
        expect_slots(g, Table::materials, "", hook.get());
      }
    }
  }
}

TEST(OxSgGraphTables, ReserveSetGetDeleteWithReports) {
  run_table_cases(true);
}

TEST(OxSgGraphTables, FallbacksDoNotDependOnTheHook) {
  // The premise of this test: with a handler left installed, the run would not show how the graph
  // behaves without one.
  ASSERT_EQ(kvt_assertion_handler, nullptr);
  run_table_cases(false);
}

TEST(OxSgGraphTables, EachCheckReportsALineOfItsOwn) {
  oxtest::HookRecorder hook;
  OxSgGraph g;
  // With a single slot in each table, index 1 is beyond the end, reserving 0 does not grow the
  // table, and index 0 is valid, so a null value there can only trip the null check.
  g.reserve_materials(0);
  g.reserve_colors(0);
  OxGcRGBAMaterial m = tagged_material(1);
  OxGcRGBAColor c = tagged_color(1);
  const std::vector<std::function<void()>> source_checks = {
      [&] { g.set_material(1, &m); },      [&] { g.delete_material(1); },
      [&] { g.reserve_materials(0); },     [&] { g.set_color(1, &c); },
      [&] { g.delete_color(1); },          [&] { g.reserve_colors(0); },
      [&] { g.set_material(0, nullptr); }, [&] { g.set_color(0, nullptr); },
  };
  // A set drops duplicates. Its size equals the number of checks only if each of them reports a
  // line of its own, so two checks sharing one helper line would fail this test.
  std::set<int> lines;
  for (const auto& check : source_checks) {
    hook.clear();
    check();
    // A fatal check, because the next lines read the first report.
    ASSERT_EQ(hook.reports().size(), 1u);
    EXPECT_EQ(hook.reports()[0].first, kGraphSource);
    lines.insert(hook.reports()[0].second);
  }
  EXPECT_EQ(lines.size(), source_checks.size());

  hook.clear();
  g.get_material(1);
  g.get_color(1);
  ASSERT_EQ(hook.reports().size(), 2u);
  EXPECT_EQ(hook.count(kGraphHeader), 2u);
  EXPECT_NE(hook.reports()[0].second, hook.reports()[1].second);
}

TEST(OxSgGraphTables, ReservingBeyondThirtyTwoBitsIsReportedByTheTableAndChangesNothing) {
  for (Table table : {Table::materials, Table::colors}) {
    SCOPED_TRACE(table == Table::materials ? "materials" : "colors");
    OxSgGraph g;
    run(g, table, R(2));
    run(g, table, S(1, 1));
    // 1 for materials after the one set, 0 for colors, which do not count.
    const unsigned int revision = g.get_material_revision();
    oxtest::HookRecorder hook;
    // Slots 0..4294967294 would need a capacity of 2^32.
    EXPECT_NO_THROW(run(g, table, R(kMaxIndex - 1)));
    EXPECT_EQ(hook.reports().size(), 1u);
    EXPECT_EQ(hook.count("util/protectedinterfaces/oxarray_t.h"), 1u);
    hook.clear();
    // Slots 0 to 2 with the entry in slot 1 must have survived the refused growth.
    expect_slots(g, table, ".1.", &hook);
    EXPECT_EQ(g.get_material_revision(), revision);
  }
}

TEST(OxSgGraphTables, SetStoresACopyThatOutlivesTheCallersObject) {
  OxSgGraph g;
  g.reserve_materials(0);
  g.reserve_colors(0);
  // Held on the heap so that the caller's objects can be destroyed in the middle of the test while
  // the graph lives on.
  std::unique_ptr<OxGcRGBAMaterial> m(new OxGcRGBAMaterial(tagged_material(1, true)));
  std::unique_ptr<OxGcRGBAColor> c(new OxGcRGBAColor(tagged_color(1, true)));
  g.set_material(0, m.get());
  g.set_color(0, c.get());
  const OxGcRGBAMaterial* const material_entry = g.get_material(0);
  const OxGcRGBAColor* const color_entry = g.get_color(0);
  EXPECT_NE(material_entry, m.get());
  EXPECT_NE(color_entry, c.get());
  EXPECT_TRUE(*material_entry == *m);
  EXPECT_TRUE(*color_entry == *c);
  EXPECT_EQ(g.get_material_revision(), 1u);

  *m = tagged_material(2, true);
  *c = tagged_color(2, true);
  // The caller's objects now carry tag 2. The entries must still read as tag 1, which fails if the
  // graph kept the pointer or shared the text.
  EXPECT_TRUE(*g.get_material(0) == tagged_material(1, true));
  EXPECT_TRUE(*g.get_color(0) == tagged_color(1, true));
  m.reset();
  c.reset();
  // The entries neither move nor change when the originals are destroyed.
  EXPECT_EQ(g.get_material(0), material_entry);
  EXPECT_EQ(g.get_color(0), color_entry);
  EXPECT_TRUE(*material_entry == tagged_material(1, true));
  EXPECT_TRUE(*color_entry == tagged_color(1, true));
}

TEST(OxSgGraphTables, ReplacingAndDeletingReleaseThePreviousEntry) {
  OxSgGraph g;
  g.reserve_materials(0);
  g.reserve_colors(0);
  const OxGcRGBAMaterial m1 = tagged_material(1, true);
  const OxGcRGBAMaterial m2 = tagged_material(2, true);
  const OxGcRGBAColor c1 = tagged_color(1, true);
  const OxGcRGBAColor c2 = tagged_color(2, true);

  // What one stored copy holds on the heap: the same for m1 and m2, and for c1 and c2.
  long before = oxtest::live_allocations();
  // The probe measures one copy: the object and the storage of its long names. It is released
  // again before the next measurement, so that it does not count towards it.
  std::unique_ptr<OxGcRGBAMaterial> probe_material(new OxGcRGBAMaterial(m1));
  const long per_material = oxtest::live_allocations() - before;
  probe_material.reset();
  before = oxtest::live_allocations();
  std::unique_ptr<OxGcRGBAColor> probe_color(new OxGcRGBAColor(c1));
  const long per_color = oxtest::live_allocations() - before;
  probe_color.reset();

  // The baseline includes the tables' slots and the four source values, but no entries. From here
  // on each difference is an entry's storage.
  const long empty = oxtest::live_allocations();
  g.set_material(0, const_cast<OxGcRGBAMaterial*>(&m1));
  // Exactly one copy is added, so a set into a reserved slot needs no further storage that stays.
  EXPECT_EQ(oxtest::live_allocations(), empty + per_material);
  g.set_material(0, const_cast<OxGcRGBAMaterial*>(&m2));
  // After replacing, the count still shows one copy; a leaked first entry would add per_material
  // once more.
  EXPECT_EQ(oxtest::live_allocations(), empty + per_material);
  EXPECT_TRUE(*g.get_material(0) == m2);
  g.delete_material(0);
  EXPECT_EQ(oxtest::live_allocations(), empty);
  // Two sets happened and the delete does not count. The color steps below must leave this value
  // at 2.
  EXPECT_EQ(g.get_material_revision(), 2u);

  g.set_color(0, const_cast<OxGcRGBAColor*>(&c1));
  EXPECT_EQ(oxtest::live_allocations(), empty + per_color);
  g.set_color(0, const_cast<OxGcRGBAColor*>(&c2));
  EXPECT_EQ(oxtest::live_allocations(), empty + per_color);
  EXPECT_TRUE(*g.get_color(0) == c2);
  g.delete_color(0);
  EXPECT_EQ(oxtest::live_allocations(), empty);
  EXPECT_EQ(g.get_material_revision(), 2u);
}

TEST(OxSgGraphTables, SetFromTheSlotsOwnEntry) {
  OxSgGraph g;
  g.reserve_materials(1);
  g.reserve_colors(1);
  OxGcRGBAMaterial m = tagged_material(4, true);
  OxGcRGBAColor c = tagged_color(4, true);
  g.set_material(0, &m);
  g.set_color(0, &c);
  // Taken with both entries in place, so storing an entry over itself must end with the same
  // count.
  const long live = oxtest::live_allocations();

  // The source of the copy is the entry about to be replaced. The copy has to be finished before
  // the old entry is released, or it would read freed storage.
  g.set_material(0, const_cast<OxGcRGBAMaterial*>(g.get_material(0)));
  g.set_color(0, const_cast<OxGcRGBAColor*>(g.get_color(0)));
  EXPECT_TRUE(*g.get_material(0) == tagged_material(4, true));
  EXPECT_TRUE(*g.get_color(0) == tagged_color(4, true));
  EXPECT_EQ(g.get_material_revision(), 2u);
  EXPECT_EQ(oxtest::live_allocations(), live);

  // The empty slot 1 reads as the default material, which can be stored like any material.
  g.set_material(1, const_cast<OxGcRGBAMaterial*>(g.get_material(1)));
  EXPECT_NE(g.get_material(1), default_material_of(g));
  EXPECT_TRUE(*g.get_material(1) == documented_default_material());
  EXPECT_EQ(g.get_material_revision(), 3u);
}

TEST(OxSgGraphTables, EntriesKeepTheirAddressWhenTheTablesGrow) {
  OxSgGraph g;
  g.reserve_materials(1);
  g.reserve_colors(1);
  OxGcRGBAMaterial m = tagged_material(5);
  OxGcRGBAColor c = tagged_color(5);
  g.set_material(1, &m);
  g.set_color(1, &c);
  const OxGcRGBAMaterial* const material_entry = g.get_material(1);
  const OxGcRGBAColor* const color_entry = g.get_color(1);
  const OxGcRGBAMaterial* const default_material = default_material_of(g);

  // Each value exceeds the one before, so each reserve really grows the tables: 2 slots become 3,
  // then 101, then 70001. Growth may move the slots but not the entries, so pointers from earlier
  // lookups stay valid.
  for (unsigned int highest : {2u, 100u, 70000u}) {
    g.reserve_materials(highest);
    g.reserve_colors(highest);
    EXPECT_EQ(g.get_number_of_materials(), highest + 1);
    EXPECT_EQ(g.get_material(1), material_entry);
    EXPECT_EQ(g.get_color(1), color_entry);
    EXPECT_TRUE(*material_entry == tagged_material(5));
    EXPECT_TRUE(*color_entry == tagged_color(5));
    // Slots gained by growing start out empty, which reads as the default material or as a null
    // color.
    EXPECT_EQ(g.get_material(highest), default_material);
    EXPECT_EQ(g.get_color(highest), nullptr);
  }
  EXPECT_EQ(g.get_material_revision(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Running out of memory

TEST(OxSgGraphAllocationFailure, SetKeepsTheOldEntryAndRevision) {
  OxSgGraph g;
  g.reserve_materials(0);
  g.reserve_colors(0);
  OxGcRGBAMaterial old_material = tagged_material(1, true);
  OxGcRGBAColor old_color = tagged_color(1, true);
  g.set_material(0, &old_material);
  g.set_color(0, &old_color);
  const OxGcRGBAMaterial* const material_entry = g.get_material(0);
  const OxGcRGBAColor* const color_entry = g.get_color(0);
  OxGcRGBAMaterial new_material = tagged_material(2, true);
  OxGcRGBAColor new_color = tagged_color(2, true);

  // The lambda after the call checks the state that each failed attempt leaves: the old entry at
  // its old address and the revision still 1. The new copy therefore has to be complete before the
  // slot and the counter change.
  const int material_failures =
      fail_each_allocation([&] { g.set_material(0, &new_material); },
                           [&] {
                             EXPECT_EQ(g.get_material(0), material_entry);
                             EXPECT_TRUE(*g.get_material(0) == old_material);
                             EXPECT_EQ(g.get_material_revision(), 1u);
                           });
  // The long names make copying a material allocate several times, so failures part way through
  // the copy are covered as well, not just one for the object itself.
  EXPECT_GE(material_failures, 2);
  EXPECT_TRUE(*g.get_material(0) == new_material);
  // However many attempts failed, the revision rises by one, for the run that got through.
  EXPECT_EQ(g.get_material_revision(), 2u);

  const int color_failures = fail_each_allocation([&] { g.set_color(0, &new_color); },
                                                  [&] {
                                                    EXPECT_EQ(g.get_color(0), color_entry);
                                                    EXPECT_TRUE(*g.get_color(0) == old_color);
                                                  });
  EXPECT_GE(color_failures, 2);
  EXPECT_TRUE(*g.get_color(0) == new_color);
  EXPECT_EQ(g.get_material_revision(), 2u);
}

TEST(OxSgGraphAllocationFailure, ReserveKeepsTheOldSlots) {
  OxSgGraph g;
  g.reserve_materials(1);
  g.reserve_colors(1);
  OxGcRGBAMaterial m = tagged_material(1);
  OxGcRGBAColor c = tagged_color(1);
  g.set_material(1, &m);
  g.set_color(1, &c);
  const OxGcRGBAMaterial* const material_entry = g.get_material(1);
  const OxGcRGBAColor* const color_entry = g.get_color(1);
  // Fetched while the table has two slots, to tell a lookup beyond the table from one on an empty
  // slot after a failed growth.
  const OxGcRGBAColor* const default_color = default_color_of(g);

  // Growing from 2 to 100 slots has to get the new storage before it gives up the old. A failure
  // must leave the size at 2 and the entry where it was.
  const int material_failures = fail_each_allocation([&] { g.reserve_materials(99); },
                                                     [&] {
                                                       EXPECT_EQ(g.get_number_of_materials(), 2u);
                                                       EXPECT_EQ(g.get_material(1), material_entry);
                                                     });
  EXPECT_GE(material_failures, 1);
  EXPECT_EQ(g.get_number_of_materials(), 100u);
  EXPECT_EQ(g.get_material(1), material_entry);

  const int color_failures =
      fail_each_allocation([&] { g.reserve_colors(99); },
                           [&] {
                             EXPECT_EQ(g.get_color(1), color_entry);
                             EXPECT_EQ(g.get_color(2), default_color); // still beyond the table
                           });
  EXPECT_GE(color_failures, 1);
  EXPECT_EQ(g.get_color(1), color_entry);
  EXPECT_EQ(g.get_color(99), nullptr); // an empty slot now
}

TEST(OxSgGraphAllocationFailure, CopyConstructionThrowsAndLeaksNothing) {
  std::unique_ptr<OxSgNode> node = geometry_node(cube(0.0, 1.0));
  OxSgGraph source;
  source.reserve_materials(3);
  source.reserve_colors(3);
  // Slot 1 stays empty, so the copy also has to pass over a slot without an entry.
  for (unsigned int i : {0u, 2u, 3u}) {
    OxGcRGBAMaterial m = tagged_material(static_cast<int>(i), true);
    OxGcRGBAColor c = tagged_color(static_cast<int>(i), true);
    source.set_material(i, &m);
    source.set_color(i, &c);
  }
  // Three records with gaps between their indexes and long color names make the viewport part of
  // the copy allocate repeatedly too.
  for (unsigned int i : {0u, 5u, 9u}) {
    source.attach_node_to_viewport(i, node.get());
    source.set_background_color(i, tagged_color(7, true));
  }
  source.get_viewlayout().set_number_of_viewports(3);
  const OxGcRGBAMaterial* const source_entry = source.get_material(2);

  std::unique_ptr<OxSgGraph> copy;
  // If the constructor throws, reset is not reached and the pointer stays null. The entries and
  // records copied up to then have to be released on the way out, which the live count in
  // fail_each_allocation checks.
  const int failures = fail_each_allocation([&] { copy.reset(new OxSgGraph(source)); },
                                            [&] {
                                              EXPECT_EQ(copy, nullptr);
                                              EXPECT_EQ(source.get_material(2), source_entry);
                                              EXPECT_EQ(source.get_number_of_materials(), 4u);
                                            });
  // Three materials, three colors and three records with long names need many allocations; a low
  // number would mean that parts of the copy were not exercised.
  EXPECT_GE(failures, 10);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->get_number_of_materials(), 4u);
  EXPECT_TRUE(*copy->get_material(3) == tagged_material(3, true));
  EXPECT_TRUE(*copy->get_color(3) == tagged_color(3, true));
  EXPECT_EQ(copy->get_color(1), nullptr);
  EXPECT_EQ(copy->get_viewport_data(9)->node_, node.get());
  EXPECT_TRUE(copy->get_viewport_data(9)->background_color_ == tagged_color(7, true));
  copy.reset();

  // Destroying a copy releases everything it holds.
  const long live = oxtest::live_allocations();
  { const OxSgGraph again(source); }
  // Building and destroying a further copy must bring the count back to where it was, for a copy
  // that succeeded this time.
  EXPECT_EQ(oxtest::live_allocations(), live);
}

TEST(OxSgGraphAllocationFailure, WritingANewIndexLeavesNoRecordWhenItFails) {
  std::unique_ptr<OxSgNode> node = geometry_node(cube(0.0, 1.0));
  OxSgGraph::light_list_type lights;
  OxSdEnvironment environment;
  OxDaGaVariantProperty variant;
  const OxGcRGBAColor color = tagged_color(3);
  // The writes refer to objects local to this test, so they are stored as std::function, which can
  // hold lambdas with captures.
  struct Case {
    const char* name;
    std::function<void(OxSgGraph&, unsigned int)> write;
  };
  const Case cases[] = {
      {"attach_node_to_viewport",
       [&](OxSgGraph& g, unsigned int i) { g.attach_node_to_viewport(i, node.get()); }},
      {"attach_gui_node_to_viewport",
       [&](OxSgGraph& g, unsigned int i) { g.attach_gui_node_to_viewport(i, node.get()); }},
      {"attach_lights_to_viewport",
       [&](OxSgGraph& g, unsigned int i) { g.attach_lights_to_viewport(i, &lights); }},
      {"attach_gui_lights_to_viewport",
       [&](OxSgGraph& g, unsigned int i) { g.attach_gui_lights_to_viewport(i, &lights); }},
      {"attach_environment_to_viewport",
       [&](OxSgGraph& g, unsigned int i) { g.attach_environment_to_viewport(i, &environment); }},
      {"attach_variant_to_viewport",
       [&](OxSgGraph& g, unsigned int i) { g.attach_variant_to_viewport(i, &variant); }},
      {"set_background_color",
       [&](OxSgGraph& g, unsigned int i) { g.set_background_color(i, color); }},
      {"compute_bbox", [&](OxSgGraph& g, unsigned int i) { g.compute_bbox(i); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OxSgGraph g;
    g.attach_node_to_viewport(1, node.get());
    g.compute_bbox(1);
    // A copy by value, since the pointer from the lookup would show changed contents if a failed
    // write touched the record.
    const Record before = *g.get_viewport_data(1);
    // Index 9 has no record, so each write has to create one, and creating it allocates. A failure
    // must not leave a default record behind under that index.
    const int failures = fail_each_allocation([&] { c.write(g, 9); },
                                              [&] {
                                                EXPECT_EQ(g.get_viewport_data(9), nullptr);
                                                expect_same_record(*g.get_viewport_data(1), before);
                                              });
    EXPECT_GE(failures, 1);
    // The run that got through leaves the record. This holds for compute_bbox as well, which
    // creates a record for an index that had none.
    EXPECT_NE(g.get_viewport_data(9), nullptr);
  }
}

// ---------------------------------------------------------------------------------------------
// Viewport table

/// Objects to attach, owned by the test; a set of values points to some of them.
struct Attachables {
  OxSgNode nodes[4];
  OxSgGraph::light_list_type light_lists[4];
  OxSdEnvironment environments[2];
  OxDaGaVariantProperty variants[2];
};

struct Values {
  OxSgNode* node;
  OxSgNode* gui_node;
  OxSgGraph::light_list_type* lights;
  OxSgGraph::light_list_type* gui_lights;
  OxSdEnvironment* environment;
  OxDaGaVariantProperty* variant;
  OxGcRGBAColor color;
};

Values values_a(Attachables& o) {
  // Set a uses objects 0 and 1, set b 2 and 3. The main and gui fields get different objects, so a
  // write that lands in the wrong one of the pair is noticed.
  return Values{&o.nodes[0],        &o.nodes[1],    &o.light_lists[0], &o.light_lists[1],
                &o.environments[0], &o.variants[0], tagged_color(1)};
}
Values values_b(Attachables& o) {
  return Values{&o.nodes[2],        &o.nodes[3],    &o.light_lists[2], &o.light_lists[3],
                &o.environments[1], &o.variants[1], tagged_color(2)};
}
Values nulls() {
  // Equals the fields of a new record, so writing it to a filled record tests that a null is
  // stored and not ignored.
  return Values{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, OxGcRGBAColor()};
}

// Pairs a call on the graph with the same change made by hand to an expected record. The lambdas
// capture nothing, so plain function pointers are enough.
struct WriteCase {
  const char* name;
  void (*write)(OxSgGraph&, unsigned int, const Values&);
  void (*expect)(Record&, const Values&); // the one field the write sets
};

// The box is absent because it is computed and not handed in. A new write method belongs in this
// list to be covered by the tests that loop over it.
const WriteCase kWrites[] = {
    {"attach_node_to_viewport",
     [](OxSgGraph& g, unsigned int i, const Values& v) { g.attach_node_to_viewport(i, v.node); },
     [](Record& r, const Values& v) { r.node_ = v.node; }},
    {"attach_gui_node_to_viewport",
     [](OxSgGraph& g, unsigned int i, const Values& v) {
       g.attach_gui_node_to_viewport(i, v.gui_node);
     },
     [](Record& r, const Values& v) { r.gui_node_ = v.gui_node; }},
    {"attach_lights_to_viewport",
     [](OxSgGraph& g, unsigned int i, const Values& v) {
       g.attach_lights_to_viewport(i, v.lights);
     },
     [](Record& r, const Values& v) { r.lights_ = v.lights; }},
    {"attach_gui_lights_to_viewport",
     [](OxSgGraph& g, unsigned int i, const Values& v) {
       g.attach_gui_lights_to_viewport(i, v.gui_lights);
     },
     [](Record& r, const Values& v) { r.gui_lights_ = v.gui_lights; }},
    {"attach_environment_to_viewport",
     [](OxSgGraph& g, unsigned int i, const Values& v) {
       g.attach_environment_to_viewport(i, v.environment);
     },
     [](Record& r, const Values& v) { r.environment_ = v.environment; }},
    {"attach_variant_to_viewport",
     [](OxSgGraph& g, unsigned int i, const Values& v) {
       g.attach_variant_to_viewport(i, v.variant);
     },
     [](Record& r, const Values& v) { r.variant_ = v.variant; }},
    {"set_background_color",
     [](OxSgGraph& g, unsigned int i, const Values& v) { g.set_background_color(i, v.color); },
     [](Record& r, const Values& v) { r.background_color_ = v.color; }},
};

void write_all(OxSgGraph& g, unsigned int index, const Values& v) {
  for (const WriteCase& w : kWrites) {
    // Sets each field but the box, which keeps its earlier value.
    w.write(g, index, v);
  }
}

TEST(OxSgGraphViewports, WritingCreatesTheRecordWithOnlyItsField) {
  Attachables objects;
  for (const WriteCase& w : kWrites) {
    for (unsigned int index : {0u, 5u, kMaxIndex}) {
      SCOPED_TRACE(std::string(w.name) + " on " + std::to_string(index));
      OxSgGraph g;
      const Values b = values_b(objects);
      w.write(g, index, b);
      const Record* const record = g.get_viewport_data(index);
      ASSERT_NE(record, nullptr);
      // Starts from a new record and changes the one field, so the comparison also shows that the
      // other fields have their defaults.
      Record expected;
      w.expect(expected, b);
      expect_same_record(*record, expected);
      // Unsigned arithmetic wraps, so below index 0 this looks at 4294967295, and the next line
      // looks at 0 above 4294967295. Neither has a record, as the graph was written at one index
      // only.
      EXPECT_EQ(g.get_viewport_data(index - 1), nullptr);
      EXPECT_EQ(g.get_viewport_data(index + 1), nullptr);
    }
  }
}

TEST(OxSgGraphViewports, WritingAnExistingRecordChangesOnlyItsField) {
  Attachables objects;
  std::unique_ptr<OxSgNode> geometry = geometry_node(cube(1.0, 2.0));
  const Values a = values_a(objects);
  const Values b = values_b(objects);
  for (const WriteCase& w : kWrites) {
    for (const Values& v : {b, nulls()}) {
      SCOPED_TRACE(std::string(w.name) + (v.node == nullptr ? " with null" : " with values"));
      OxSgGraph g;
      // The order matters: the box is computed from the geometry node first, then write_all puts
      // another node in its place. The box stays at 1 to 2, so a write that reset or recomputed it
      // would be noticed.
      g.attach_node_to_viewport(5, geometry.get());
      g.compute_bbox(5);
      write_all(g, 5, a);
      const Record* const record = g.get_viewport_data(5);
      ASSERT_NE(record, nullptr);
      ASSERT_TRUE(record->bbox_ == cube(1.0, 2.0));
      Record expected = *record;

      // Writing to a record that exists must allocate nothing. This holds for the color as well
      // because its short name fits in place; a long one would need storage.
      const std::size_t allocations = oxtest::total_allocations();
      w.write(g, 5, v);
      EXPECT_EQ(oxtest::total_allocations(), allocations);
      // The same address shows that the record was changed in place, so pointers from earlier
      // lookups see the new value.
      EXPECT_EQ(g.get_viewport_data(5), record);
      w.expect(expected, v);
      expect_same_record(*record, expected);
    }
  }
}

TEST(OxSgGraphViewports, AttachingLeavesTheNodeAlone) {
  OxSgNode parent;
  // The constructor notes the parent without adding the node to the parent's children. Attaching
  // must not change that, which the empty list at the end checks.
  OxSgNode node(&parent);
  OxSgNode child;
  node.add_child(&child);
  const unsigned int revision = node.revision();
  const unsigned int parent_revision = parent.revision();

  OxSgGraph g;
  g.attach_node_to_viewport(1, &node);
  // One node may serve several viewports and both roles at once, as the graph takes no ownership
  // and does not link it into anything.
  g.attach_node_to_viewport(2, &node);
  g.attach_gui_node_to_viewport(1, &node);
  EXPECT_EQ(g.get_viewport_data(1)->node_, &node);
  EXPECT_EQ(g.get_viewport_data(1)->gui_node_, &node);
  EXPECT_EQ(g.get_viewport_data(2)->node_, &node);
  EXPECT_EQ(g.get_viewport_data(2)->gui_node_, nullptr);
  EXPECT_NE(g.get_viewport_data(1), g.get_viewport_data(2));

  // Attaching null clears this one field; the record itself stays and keeps its gui node.
  g.attach_node_to_viewport(1, nullptr);
  ASSERT_NE(g.get_viewport_data(1), nullptr);
  EXPECT_EQ(g.get_viewport_data(1)->node_, nullptr);
  EXPECT_EQ(g.get_viewport_data(1)->gui_node_, &node);

  EXPECT_EQ(node.revision(), revision);
  EXPECT_EQ(parent.revision(), parent_revision);
  EXPECT_EQ(node.get_parent(), &parent);
  EXPECT_TRUE(parent.get_children().empty());
  ASSERT_EQ(node.get_children().size(), 1u);
  EXPECT_EQ(*node.get_children().begin(), &child);
}

TEST(OxSgGraphViewports, ExtremeIndexesAreOrdinaryKeys) {
  OxSgNode first;
  OxSgNode last;
  OxSgGraph g;
  // The highest index is written first, then 0. Neither is reserved as a mark for "none", and
  // neither creates records in between.
  g.attach_node_to_viewport(kMaxIndex, &last);
  g.attach_node_to_viewport(0, &first);
  ASSERT_NE(g.get_viewport_data(0), nullptr);
  ASSERT_NE(g.get_viewport_data(kMaxIndex), nullptr);
  EXPECT_NE(g.get_viewport_data(0), g.get_viewport_data(kMaxIndex));
  EXPECT_EQ(g.get_viewport_data(0)->node_, &first);
  EXPECT_EQ(g.get_viewport_data(kMaxIndex)->node_, &last);
  EXPECT_EQ(g.get_viewport_data(1), nullptr);
  EXPECT_EQ(g.get_viewport_data(kMaxIndex - 1), nullptr);
}

TEST(OxSgGraphViewports, RecordKeepsItsAddressWhileOthersAreCreated) {
  Attachables objects;
  const Values a = values_a(objects);
  OxSgGraph g;
  write_all(g, 100, a);
  const Record* const record = g.get_viewport_data(100);
  ASSERT_NE(record, nullptr);
  const Record before = *record;
  for (unsigned int i = 0; i < 5000; ++i) {
    // Index 100 is swapped for 4294967295 so that the watched record is never written. The loop
    // adds 10000 others: 5000 here and 5000 counting down from 4294967294 to 4294962295.
    g.attach_node_to_viewport(i == 100 ? kMaxIndex : i, &objects.nodes[3]);
    g.set_background_color(kMaxIndex - 1 - i, tagged_color(9));
  }
  // Lookups hand out the record's address, and a caller may hold it while other records are
  // created; creating them must not move or change it.
  EXPECT_EQ(g.get_viewport_data(100), record);
  expect_same_record(*record, before);
  EXPECT_EQ(g.get_viewport_data(99)->node_, &objects.nodes[3]);
  EXPECT_EQ(g.get_viewport_data(5000), nullptr);
}

TEST(OxSgGraphViewports, BackgroundColorIsStoredAsAtTheCall) {
  OxSgGraph g;
  {
    OxGcRGBAColor color = tagged_color(6, true);
    g.set_background_color(3, color);
    // The variable is changed and then destroyed at the end of the block. The record must still
    // read as tag 6, so it holds its own copy of the color and its long name.
    color = tagged_color(8, true);
  }
  EXPECT_TRUE(g.get_viewport_data(3)->background_color_ == tagged_color(6, true));
  // A temporary is enough as the source, since the color is copied during the call.
  g.set_background_color(3, tagged_color(7));
  EXPECT_TRUE(g.get_viewport_data(3)->background_color_ == tagged_color(7));
}

} // namespace
