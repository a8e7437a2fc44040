// Tests of the graph viewer base.
#include "oxsggraphviewer_i.h"

#include "oxsggraph_i.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// These checks are evaluated by the compiler, so a class that breaks one of the rules stops the
// build before a single test can run.
static_assert(std::is_abstract<OxSgGraphViewer>::value, "the viewer is abstract");
static_assert(std::has_virtual_destructor<OxSgGraphViewer>::value, "destroyed through the base");
static_assert(!std::is_default_constructible<OxSgGraphViewer>::value, "a viewer needs a graph");
static_assert(!std::is_copy_assignable<OxSgGraphViewer>::value, "a viewer is never reassigned");
static_assert(!std::is_convertible<const OxSgGraph*, OxSgGraphViewer>::value,
              "no implicit conversion from a graph pointer");
// declval stands in for a const viewer inside decltype, where nothing is evaluated; no object is
// needed, which matters because the class is abstract.
static_assert(std::is_same<decltype(std::declval<const OxSgGraphViewer&>().get_scene_graph()),
                           const OxSgGraph*>::value,
              "the graph is handed back read-only");

/// A front-end supplying the two diagnostic operations; counts its destructor calls.
class TestViewer : public OxSgGraphViewer {
public:
  // The counter is borrowed, not owned. It must outlive every viewer that points at it, because
  // the destructor writes through the pointer.
  TestViewer(const OxSgGraph* const graph, int* destroyed)
      : OxSgGraphViewer(graph)
      , destroyed_(destroyed) {}
  // A copy takes over the counter pointer as well, so an original and its copy add to the same
  // count.
  TestViewer(const TestViewer&) = default;
  ~TestViewer() override { ++*destroyed_; }

  void debug(OxJournal&, OxDebug, bool, int) const override {}
  OxResult check_validity() override { return OxResult(); }

private:
  int* destroyed_;
};

TEST(OxSgGraphViewer, NullGraph) {
  int destroyed = 0;
  // The counter is declared before the viewers and therefore destroyed after them, so their
  // destructors still have a live int to increment.
  const TestViewer viewer(nullptr, &destroyed);
  EXPECT_EQ(viewer.get_scene_graph(), nullptr);
  const TestViewer copy(viewer);
  EXPECT_EQ(copy.get_scene_graph(), nullptr);
}

TEST(OxSgGraphViewer, AnswersItsGraphAndSoDoesACopy) {
  const OxSgGraph graph;
  int destroyed = 0;
  const TestViewer viewer(&graph, &destroyed);
  EXPECT_EQ(viewer.get_scene_graph(), &graph);
  const TestViewer copy(viewer);
  EXPECT_EQ(copy.get_scene_graph(), &graph);
  EXPECT_EQ(viewer.get_scene_graph(), &graph);
}

TEST(OxSgGraphViewer, DestructionThroughTheBaseLeavesTheGraphAlone) {
  OxSgGraph* graph = new OxSgGraph;
  const OxGcRGBAColor background(0.25, 0.5, 0.75, 1.0, "dusk");
  graph->set_background_color(3, background);
  int destroyed = 0;
  OxSgGraphViewer* viewer = new TestViewer(graph, &destroyed);
  // The cast gives the copy constructor the derived type it takes; it is valid because the object
  // was created as a TestViewer.
  OxSgGraphViewer* copy = new TestViewer(*static_cast<TestViewer*>(viewer));
  delete viewer;
  EXPECT_EQ(destroyed, 1);
  // The second viewer is asked after the first is gone, which shows that the copy does not depend
  // on the original.
  EXPECT_EQ(copy->get_scene_graph(), graph);
  delete copy;
  EXPECT_EQ(destroyed, 2);

  // The graph still holds what it held; deleting it here also shows it was not deleted before.
  ASSERT_NE(graph->get_viewport_data(3), nullptr);
  EXPECT_TRUE(graph->get_viewport_data(3)->background_color_ == background);
  delete graph;
}

} // namespace
