// Tests of the scene-graph widget base: graph pointer, owned object and texture path.
#include "oxsgscenegraphwidget_i.h"

#include "oxsggraph_i.h"

#include "alloc_control.h"
#include "hook_recorder.h"
#include "test_widget.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Compile-time checks: the build stops here if the base can be instantiated by itself, which is
// why the tests below create TestWidget objects and refer to the base only through references and
// pointers.
static_assert(std::is_abstract<OxSgSceneGraphWidget>::value, "the widget is abstract");
static_assert(std::is_base_of<OxGeGraphicsWidget, OxSgSceneGraphWidget>::value,
              "the widget is a graphics widget");
// Calling on a non-constant lvalue picks the non-constant overload. The exact type match rejects a
// return by value or by constant reference, either of which would break set_path, since it writes
// through the result.
static_assert(std::is_same<decltype(std::declval<OxSgSceneGraphWidget&>().get_texture_path()),
                           OxSgSceneGraphWidget::texture_path_type&>::value,
              "the non-constant form hands out the array itself");

using oxtest::TestWidget;

/// What an owned object saw when it was destroyed.
struct ProbeRecord {
  int destroyed = 0;
  // Null is also the value a cleared graph pointer gives, so a test that expects null must first
  // store something else here.
  const OxSgGraph* graph_seen = nullptr;
  unsigned int path_size_seen = 0;
};

/// An object for a widget to own; records its destruction and what the widget answered then.
class OwnedProbe : public OxDynObj {
public:
  // The record is written in the destructor, so it must outlive the probe and therefore the widget
  // that owns the probe. Without a watched widget the probe only counts.
  OwnedProbe(ProbeRecord* record, const OxSgSceneGraphWidget* watched = nullptr)
      : record_(record)
      , watched_(watched) {}
  ~OwnedProbe() override {
    ++record_->destroyed;
    // Runs while the watched widget is itself being destroyed. What its getters answer at this
    // moment shows which parts it had already let go, and so reveals the order of the steps in its
    // destructor.
    if (watched_ != nullptr) {
      record_->graph_seen = watched_->get_scene_graph();
      record_->path_size_seen = watched_->get_texture_path().size();
    }
  }

private:
  ProbeRecord* record_;
  const OxSgSceneGraphWidget* watched_;
};

/// Two graphs for the widgets to show; the widgets only point to them.
struct TwoGraphs {
  // Held by value, so a test declares this ahead of its widgets; locals are destroyed in reverse
  // order and the graphs then outlive the pointers to them.
  OxSgGraph first_graph;
  OxSgGraph second_graph;
  OxSgGraph* first() { return &first_graph; }
  OxSgGraph* second() { return &second_graph; }
};

// Longer than any in-place string buffer, so that every copy allocates.
const char* const kLongA = "textures/first/long-enough-to-need-a-buffer";
const char* const kLongB = "textures/second/long-enough-to-need-a-buffer";
const char* const kLongC = "textures/third/long-enough-to-need-a-buffer";

/// Fills the path through the non-constant accessor, as front-ends do.
void set_path(OxSgSceneGraphWidget& widget, std::initializer_list<const char*> entries) {
  // Must be a reference: a copy would take the entries and leave the widget's own path unchanged.
  OxSgSceneGraphWidget::texture_path_type& path = widget.get_texture_path();
  // The size is set before the loop because the entries are then assigned by index. An empty list
  // gives size 0 and the loop does not run.
  path.resize(static_cast<unsigned int>(entries.size()), true);
  unsigned int i = 0;
  for (const char* entry : entries) {
    path[i] = OxString(entry);
    ++i;
  }
}

/// Gives the widget what a front-end in use has: a graph, an owned object and a texture path.
/// Answers the owned object.
OxDynObj* fill(TestWidget& widget, OxSgGraph* graph, ProbeRecord& record,
               std::initializer_list<const char*> path) {
  // The probe made here watches no widget, so it only counts its destruction in the record. The
  // caller declares the record before the widget, because the widget destroys the probe at the end
  // of its own life.
  widget.set_scene_graph(graph);
  widget.set_owned_object(new OwnedProbe(&record));
  set_path(widget, path);
  return widget.get_owned_object();
}

/// Reads the path through the constant accessor.
std::vector<std::string> path_of(const OxSgSceneGraphWidget& widget) {
  // The constant parameter selects the constant accessor. Each entry is copied into a std::string,
  // so the result stays valid for comparison after the path is changed or its buffer released.
  const OxSgSceneGraphWidget::texture_path_type& path = widget.get_texture_path();
  std::vector<std::string> out;
  for (unsigned int i = 0; i < path.size(); ++i) {
    out.push_back(path[i].c_str());
  }
  return out;
}

// Expected lists are written as (Strings{...}) with outer parentheses, because the preprocessor
// would otherwise split a macro argument at the commas between the braces.
typedef std::vector<std::string> Strings;

TEST(OxSgSceneGraphWidget, DefaultConstruction) {
  const TestWidget widget;
  EXPECT_EQ(widget.get_scene_graph(), nullptr);
  // The object is constant, so the cast is needed to reach the non-constant overload; it is only
  // used for reading.
  EXPECT_EQ(const_cast<TestWidget&>(widget).get_scene_graph(), nullptr);
  EXPECT_EQ(widget.get_owned_object(), nullptr);
  EXPECT_EQ(widget.get_texture_path().size(), 0u);
  EXPECT_EQ(widget.get_texture_path().capacity(), 0u);
  // Size 0, capacity 0 and a null data pointer together show that a new widget holds no buffer;
  // the copy made below must not acquire one either.
  EXPECT_EQ(widget.get_texture_path().data(), nullptr);

  const TestWidget copy(widget);
  EXPECT_EQ(copy.get_scene_graph(), nullptr);
  EXPECT_EQ(copy.get_owned_object(), nullptr);
  EXPECT_EQ(copy.get_texture_path().data(), nullptr);
}

TEST(OxSgSceneGraphWidget, PathRequestBeyondThirtyTwoBitsIsReportedAndChangesNothing) {
  TestWidget widget;
  set_path(widget, {kLongA, kLongB});
  // Remembered to show that the refused request kept the same buffer, not merely equal text in a
  // new one.
  const OxString* const buffer = widget.get_texture_path().data();
  // Created after the path is filled, so the single report expected below belongs to the resize.
  oxtest::HookRecorder hook;
  // 4294967295 is 2^32 - 1, the largest count a 32-bit unsigned int can hold, so the bytes for
  // that many strings no longer fit in 32 bits. The refusal has to arrive as a report, not as an
  // exception.
  EXPECT_NO_THROW(widget.get_texture_path().resize(4294967295u, true));
  EXPECT_EQ(hook.reports().size(), 1u);
  EXPECT_EQ(hook.count("util/protectedinterfaces/oxarray_t.h"), 1u);
  EXPECT_EQ(path_of(widget), (Strings{kLongA, kLongB}));
  EXPECT_EQ(widget.get_texture_path().data(), buffer);
}

TEST(OxSgSceneGraphWidget, SceneGraphSeenThroughBothForms) {
  TwoGraphs graphs;
  TestWidget widget;
  widget.set_scene_graph(graphs.first());
  EXPECT_EQ(widget.get_scene_graph(), graphs.first());
  EXPECT_EQ(static_cast<const TestWidget&>(widget).get_scene_graph(), graphs.first());
  // Null is a valid argument and detaches the graph.
  widget.set_scene_graph(nullptr);
  EXPECT_EQ(widget.get_scene_graph(), nullptr);
}

TEST(OxSgSceneGraphWidget, BothPathAccessorsReturnTheMemberItself) {
  TestWidget widget;
  const TestWidget& constant = widget;
  // Comparing addresses is stricter than comparing contents: it fails if either accessor answers a
  // copy.
  EXPECT_EQ(&widget.get_texture_path(), &constant.get_texture_path());

  set_path(widget, {"a", "b", "c"});
  EXPECT_EQ(path_of(constant), (Strings{"a", "b", "c"}));
  widget.get_texture_path()[1] = OxString("changed");
  EXPECT_STREQ(constant.get_texture_path()[1].c_str(), "changed");
  EXPECT_EQ(constant.get_texture_path().data(), widget.get_texture_path().data());
}

TEST(OxSgSceneGraphWidget, CopyConstruction) {
  TwoGraphs graphs;
  ProbeRecord record;
  TestWidget source;
  OxDynObj* const owned = fill(source, graphs.first(), record, {"one", "two", "three"});

  TestWidget copy(source);
  EXPECT_EQ(copy.get_scene_graph(), graphs.first());
  EXPECT_EQ(source.get_scene_graph(), graphs.first());
  // The owned object stays with the source alone. If the copy held the pointer too, both
  // destructors would delete the same object.
  EXPECT_EQ(copy.get_owned_object(), nullptr);
  EXPECT_EQ(source.get_owned_object(), owned);
  EXPECT_EQ(path_of(copy), (Strings{"one", "two", "three"}));
  // Three entries sit in a buffer of four. The differing data pointers below show that the strings
  // were copied into a buffer of the copy's own, while the graph pointer is simply shared.
  EXPECT_EQ(copy.get_texture_path().capacity(), 4u);
  EXPECT_NE(copy.get_texture_path().data(), source.get_texture_path().data());
  EXPECT_EQ(record.destroyed, 0);
}

TEST(OxSgSceneGraphWidget, CopiedPathsAreIndependentBothWays) {
  TestWidget source;
  set_path(source, {"one", "two", "three"});
  TestWidget copy(source);

  copy.get_texture_path()[0] = OxString("copy's");
  // Both an entry and the size are changed, so a shared buffer as well as a shared size would show
  // up in the source.
  copy.get_texture_path().resize(5, true);
  EXPECT_EQ(path_of(source), (Strings{"one", "two", "three"}));

  source.get_texture_path()[2] = OxString("source's");
  source.get_texture_path().resize(1, true);
  // Growing from 3 to 5 kept the three entries and added two empty ones; shrinking the source to 1
  // afterwards leaves all five in place.
  EXPECT_EQ(path_of(copy), (Strings{"copy's", "two", "three", "", ""}));
  EXPECT_EQ(path_of(source), (Strings{"one"}));
}

TEST(OxSgSceneGraphWidget, CopyNeverOwnsTheSourcesObject) {
  ProbeRecord record;
  TestWidget* source = new TestWidget;
  source->set_owned_object(new OwnedProbe(&record));
  // Both widgets are on the heap so that the copy can be deleted first. Had it taken the pointer,
  // the count would already be 1 before the source goes.
  TestWidget* copy = new TestWidget(*source);
  delete copy;
  EXPECT_EQ(record.destroyed, 0);
  delete source;
  EXPECT_EQ(record.destroyed, 1);
}

TEST(OxSgSceneGraphWidget, Assignment) {
  TwoGraphs graphs;
  ProbeRecord source_record;
  ProbeRecord target_record;
  {
    TestWidget source;
    OxDynObj* const source_owned =
        fill(source, graphs.first(), source_record, {"one", "two", "three"});
    TestWidget target;
    // Six entries against the source's three: the assignment must also drop the surplus, not just
    // overwrite the first three.
    OxDynObj* const target_owned =
        fill(target, graphs.second(), target_record, {"u", "v", "w", "x", "y", "z"});

    // The assignment runs first and the reference then binds to what it returns, which must be the
    // target itself.
    OxSgSceneGraphWidget& result = target = source;
    EXPECT_EQ(&result, &target);
    EXPECT_EQ(target.get_scene_graph(), graphs.first());
    EXPECT_EQ(source.get_scene_graph(), graphs.first());
    EXPECT_EQ(path_of(target), (Strings{"one", "two", "three"}));
    EXPECT_NE(target.get_texture_path().data(), source.get_texture_path().data());
    // Ownership does not travel with assignment: each widget keeps the object it had, and neither
    // object is destroyed until the block ends.
    EXPECT_EQ(target.get_owned_object(), target_owned);
    EXPECT_EQ(source.get_owned_object(), source_owned);
    EXPECT_EQ(source_record.destroyed, 0);
    EXPECT_EQ(target_record.destroyed, 0);

    target.get_texture_path()[0] = OxString("target's");
    EXPECT_EQ(path_of(source), (Strings{"one", "two", "three"}));
  }
  // Exactly one each: 0 would mean a leaked object, 2 a double deletion.
  EXPECT_EQ(source_record.destroyed, 1);
  EXPECT_EQ(target_record.destroyed, 1);
}

TEST(OxSgSceneGraphWidget, AssignmentTakesANullGraphToo) {
  TwoGraphs graphs;
  const TestWidget source;
  TestWidget target;
  target.set_scene_graph(graphs.first());
  set_path(target, {"old"});
  // The source has a null graph and an empty path. Both must replace what the target had; treating
  // null as nothing to copy would leave the old graph in place.
  target = source;
  EXPECT_EQ(target.get_scene_graph(), nullptr);
  EXPECT_EQ(target.get_texture_path().size(), 0u);
}

TEST(OxSgSceneGraphWidget, SelfAssignmentChangesNothing) {
  TwoGraphs graphs;
  ProbeRecord record;
  TestWidget widget;
  OxDynObj* const owned = fill(widget, graphs.first(), record, {"one", "two", "three"});
  const OxString* const buffer = widget.get_texture_path().data();

  // Assigning through a reference avoids the warning some compilers give for a plain
  // self-assignment.
  TestWidget& alias = widget;
  widget = alias;
  EXPECT_EQ(widget.get_scene_graph(), graphs.first());
  EXPECT_EQ(widget.get_owned_object(), owned);
  EXPECT_EQ(record.destroyed, 0);
  // The unchanged address shows that the strings were not moved to a new buffer on the way.
  EXPECT_EQ(widget.get_texture_path().data(), buffer);
  EXPECT_EQ(widget.get_texture_path().capacity(), 4u);
  EXPECT_EQ(path_of(widget), (Strings{"one", "two", "three"}));
}

TEST(OxSgSceneGraphWidget, DestructionDropsTheGraphBeforeTheOwnedObjectAndThatBeforeThePath) {
  OxSgGraph* graph = new OxSgGraph;
  const OxGcRGBAColor background(0.25, 0.5, 0.75, 1.0, "dusk");
  graph->set_background_color(3, background);
  ProbeRecord record;
  // Set to the graph beforehand, so that null after the deletion can only come from the probe
  // having asked the widget.
  record.graph_seen = graph;
  TestWidget* widget = new TestWidget;
  widget->set_scene_graph(graph);
  set_path(*widget, {"one", "two", "three"});
  // The probe watches the very widget that owns it, which lets it look at that widget halfway
  // through destruction.
  widget->set_owned_object(new OwnedProbe(&record, widget));

  // Deleting through the graphics-widget base needs a virtual destructor there; it must still
  // reach the scene-graph part and release the probe.
  OxGeGraphicsWidget* base = widget;
  delete base;
  EXPECT_EQ(record.destroyed, 1);
  // Null here together with size 3 below fixes the order: the graph pointer was cleared before the
  // probe died, and the path was still whole.
  EXPECT_EQ(record.graph_seen, nullptr);
  EXPECT_EQ(record.path_size_seen, 3u);

  // The graph still holds what it held; deleting it here also shows it was not deleted before.
  ASSERT_NE(graph->get_viewport_data(3), nullptr);
  EXPECT_TRUE(graph->get_viewport_data(3)->background_color_ == background);
  delete graph;
}

TEST(OxSgSceneGraphWidget, DestructionReleasesEverythingItAllocated) {
  // Taken before the widgets exist and compared once both blocks have ended, so buffers, strings
  // and the owned object must all be gone by then.
  const long before = oxtest::live_allocations();
  {
    ProbeRecord record;
    TestWidget widget;
    set_path(widget, {kLongA, kLongB, kLongC});
    TestWidget copy(widget);
    copy.set_owned_object(new OwnedProbe(&record));
  }
  {
    TestWidget without_owned_object;
    set_path(without_owned_object, {kLongA});
  }
  EXPECT_EQ(oxtest::live_allocations(), before);
}

TEST(OxSgSceneGraphWidget, SetOwnedObjectDestroysThePreviousOneOnly) {
  ProbeRecord first;
  ProbeRecord second;
  {
    TestWidget widget;
    OwnedProbe* const probe = new OwnedProbe(&first);
    widget.set_owned_object(probe);
    // Passing the object already owned must leave it alone; deleting the previous object without
    // comparing would leave the widget with a dangling pointer.
    widget.set_owned_object(probe);
    EXPECT_EQ(first.destroyed, 0);
    EXPECT_EQ(widget.get_owned_object(), probe);

    widget.set_owned_object(new OwnedProbe(&second));
    EXPECT_EQ(first.destroyed, 1);
    EXPECT_EQ(second.destroyed, 0);

    widget.set_owned_object(nullptr);
    EXPECT_EQ(second.destroyed, 1);
    EXPECT_EQ(widget.get_owned_object(), nullptr);
  }
  // Still 1 after the widget's own destruction: objects that were replaced earlier are not deleted
  // a second time.
  EXPECT_EQ(first.destroyed, 1);
  EXPECT_EQ(second.destroyed, 1);
}

TEST(OxSgSceneGraphWidget, FailedCopyConstructionLeaksNothingAndLeavesTheSource) {
  TestWidget source;
  set_path(source, {kLongA, kLongB, kLongC});
  // Counted after the source is filled, so any difference later comes from the copy.
  const long before = oxtest::live_allocations();
  std::size_t failures = 0;
  // Each round makes the k-th allocation of the copy fail. The loop ends at the first k beyond the
  // number of allocations made; with four allocations, k = 1 to 4 throw and k = 5 succeeds.
  for (std::size_t k = 1;; ++k) {
    bool threw = false;
    oxtest::fail_allocation(k);
    try {
      TestWidget copy(source);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    // Disarmed before the checks, since path_of allocates as well and could otherwise hit the
    // pending failure.
    oxtest::disarm_allocation_failure();
    EXPECT_EQ(oxtest::live_allocations(), before);
    EXPECT_EQ(path_of(source), (Strings{kLongA, kLongB, kLongC}));
    if (!threw) {
      break;
    }
    ++failures;
  }
  // One buffer and three strings: every one of those allocations was made to fail once.
  EXPECT_GE(failures, 4u);
}

// Each row: the target's path before the assignment. The source's path is always A, B, C.
struct FailedAssignmentCase {
  const char* name;
  std::vector<const char*> target_path;
  // The source has three entries, which need a buffer of 4 when the target must grow. A target
  // that held six already has 8 and keeps it.
  unsigned int capacity_after;
};

TEST(OxSgSceneGraphWidget, FailedAssignmentLeavesTheWidgetAsItWas) {
  const FailedAssignmentCase cases[] = {
      {"target needs a larger buffer", {"x"}, 4},
      {"target buffer large enough", {"u", "v", "w", "x", "y", "z"}, 8},
  };
  const Strings source_path = {kLongA, kLongB, kLongC};
  for (const FailedAssignmentCase& row : cases) {
    SCOPED_TRACE(row.name);
    TwoGraphs graphs;
    const long before = oxtest::live_allocations();
    std::size_t failures = 0;
    // Both widgets are built anew each round, so every failure point is tried from the same
    // starting state.
    for (std::size_t k = 1;; ++k) {
      ProbeRecord record;
      bool threw = false;
      {
        TestWidget source;
        source.set_scene_graph(graphs.first());
        set_path(source, {kLongA, kLongB, kLongC});
        TestWidget target;
        target.set_scene_graph(graphs.second());
        target.set_owned_object(new OwnedProbe(&record));
        OxSgSceneGraphWidget::texture_path_type& path = target.get_texture_path();
        // Done by hand because set_path takes an initializer list and the row holds a vector.
        path.resize(static_cast<unsigned int>(row.target_path.size()), true);
        for (unsigned int i = 0; i < path.size(); ++i) {
          path[i] = OxString(row.target_path[i]);
        }
        OxDynObj* const owned = target.get_owned_object();
        const unsigned int capacity_before = path.capacity();
        const OxString* const data_before = path.data();

        // Armed only after all the setup, so that k counts the allocations of the assignment
        // alone.
        oxtest::fail_allocation(k);
        try {
          target = source;
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        oxtest::disarm_allocation_failure();

        EXPECT_EQ(target.get_owned_object(), owned);
        EXPECT_EQ(record.destroyed, 0);
        if (threw) {
          // Strong guarantee: the widget reads exactly as before the assignment.
          EXPECT_EQ(target.get_scene_graph(), graphs.second());
          EXPECT_EQ(path_of(target), Strings(row.target_path.begin(), row.target_path.end()));
          EXPECT_EQ(target.get_texture_path().capacity(), capacity_before);
          EXPECT_EQ(target.get_texture_path().data(), data_before);
          // After a failure the same assignment is repeated unarmed. The target must still be
          // usable, and the checks below then hold for both outcomes.
          target = source;
        }
        // The capacity is what the array assignment in place gives.
        EXPECT_EQ(target.get_texture_path().capacity(), row.capacity_after);
        EXPECT_EQ(target.get_scene_graph(), graphs.first());
        EXPECT_EQ(path_of(target), source_path);
      }
      EXPECT_EQ(record.destroyed, 1);
      EXPECT_EQ(oxtest::live_allocations(), before);
      if (!threw) {
        break;
      }
      ++failures;
    }
    // The three long strings need an allocation each even when the target's buffer is reused,
    // hence at least 3 in both rows.
    EXPECT_GE(failures, 3u);
  }
}

} // namespace
