// Guide, "Writing a front-end": a small front-end on the library's two abstract bases. The
// widget draws a viewport as text, one line per geometry node that is shown, and picks by line;
// the viewer checks a graph without changing it. The regions between `// [name]` markers are
// copied into docs/guide.md.
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsggraphviewer_i.h"
#include "oxsgnode_i.h"
#include "oxsgscenegraphwidget_i.h"
#include "oxsgtraversal_i.h"
#include "oxsgtreeedit_i.h"

#include "example_check.h"
#include "example_scene.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int canvases_destroyed = 0;

// [canvas]
/// What the widget draws into: the stand-in for a graphics context or a window, which a real
/// front-end makes once and gives back when it goes. The widget owns it through the base.
class Canvas : public OxDynObj {
public:
  ~Canvas() override { ++canvases_destroyed; }

  unsigned int width = 80;
  unsigned int height = 24;
  std::vector<std::string> lines;
  std::vector<const OxSgNode*> drawn; // the node of each line, for picking
};
// [canvas]

// [text_widget]
/// Shows one viewport of a graph as text: a line per shown geometry node, with its box in
/// world coordinates as the camera sees it. Points to the graph; owns its canvas.
class TextWidget : public OxSgSceneGraphWidget {
public:
  TextWidget(OxSgGraph* const graph, unsigned int viewport)
      : viewport_(viewport) {
    set_scene_graph(graph);
    set_owned_object(new Canvas());
  }
  /// The copy shows the same graph, camera and selection and copies the path; the base gives
  /// it no owned object, since the source's stays the source's, so it makes a canvas of its own.
  TextWidget(const TextWidget& other)
      : OxSgSceneGraphWidget(other)
      , viewport_(other.viewport_)
      , camera_(other.camera_)
      , selection_(other.selection_) {
    set_owned_object(new Canvas());
  }
  TextWidget& operator=(const TextWidget&) = delete;

  void update_view() override {
    Canvas& canvas = this->canvas();
    canvas.lines.clear();
    canvas.drawn.clear();
    const OxSgGraph* const graph = get_scene_graph();
    const OxSgGraph::GraphViewportData* const record =
        graph != nullptr ? graph->get_viewport_data(viewport_) : nullptr;
    if (record == nullptr) {
      return;
    }
    // The library's walk, with its defaults: what the bounding box weighs, and nothing else.
    for (const OxSgNode* root : {record->node_, record->gui_node_}) {
      OxSgTraversal walk(root, OxSgTraversal::Options(), camera_inverse());
      while (walk.next() && canvas.lines.size() < canvas.height) {
        if (walk.event() != OxSgTraversal::Event::enter || walk.kind() != OxSgCoreKind::geometry) {
          continue;
        }
        const OxGeObject* geometry =
            static_cast<const OxSgGeometryCore*>(walk.core())->get_geometry();
        if (geometry == nullptr) {
          continue;
        }
        Ox3dBBox box = geometry->bbox_;
        box.apply(walk.world());
        char line[128];
        std::snprintf(line, sizeof line, "%s (%g %g %g)..(%g %g %g)",
                      walk.node() == selection_ ? "*" : "-", box.get_min().get_x(),
                      box.get_min().get_y(), box.get_min().get_z(), box.get_max().get_x(),
                      box.get_max().get_y(), box.get_max().get_z());
        canvas.lines.push_back(std::string(line).substr(0, canvas.width));
        canvas.drawn.push_back(walk.node());
      }
    }
  }
  void resize_view(unsigned int width, unsigned int height) override {
    canvas().width = width;
    canvas().height = height;
  }
  /// Moves the camera to look at the middle of the viewport's box (a text camera only shifts).
  void fit_view(unsigned int viewport) override {
    OxSgGraph* const graph = get_scene_graph();
    if (graph == nullptr) {
      return;
    }
    graph->compute_bbox(viewport);
    const Ox3dBBox& box = graph->get_viewport_data(viewport)->bbox_;
    if (box.is_empty()) {
      return;
    }
    camera_ = Ox3dTransform::translation((box.get_min().get_x() + box.get_max().get_x()) / 2,
                                         (box.get_min().get_y() + box.get_max().get_y()) / 2,
                                         (box.get_min().get_z() + box.get_max().get_z()) / 2);
  }
  void set_camera(const Ox3dTransform& camera) override { camera_ = camera; }
  const Ox3dTransform& get_camera() const override { return camera_; }
  /// The node of line y of the last frame; x is not looked at.
  const OxSgNode* pick(int, int y) override {
    const Canvas& canvas = this->canvas();
    return y >= 0 && static_cast<std::size_t>(y) < canvas.drawn.size() ? canvas.drawn[y] : nullptr;
  }
  void set_selection(const OxSgNode* const node) override { selection_ = node; }
  /// A text front-end draws no textures: it only notes how many materials the graph has.
  void load_textures() override {
    const OxSgGraph* const graph = get_scene_graph();
    materials_seen_ = graph != nullptr ? graph->get_number_of_materials() : 0;
  }
  /// Gives back what the canvas holds; the next update_view fills it again.
  void release_resources() override {
    canvas().lines.clear();
    canvas().drawn.clear();
  }

  const std::vector<std::string>& lines() const { return canvas().lines; }
  unsigned int materials_seen() const { return materials_seen_; }

private:
  Canvas& canvas() const { return *static_cast<Canvas*>(get_owned_object()); }
  /// From world to camera coordinates: the camera is a shift only.
  Ox3dTransform camera_inverse() const {
    return Ox3dTransform::translation(-camera_.get(0, 3), -camera_.get(1, 3), -camera_.get(2, 3));
  }

  unsigned int viewport_;
  Ox3dTransform camera_;
  const OxSgNode* selection_ = nullptr; // not owned
  unsigned int materials_seen_ = 0;
};
// [text_widget]

// [checker]
/// A read-only front-end: finds, without changing anything, whether viewport 0 shows any
/// geometry. The graph is constant to it for its whole life.
class GeometryChecker : public OxSgGraphViewer {
public:
  explicit GeometryChecker(const OxSgGraph* const graph)
      : OxSgGraphViewer(graph) {}

  void debug(OxJournal& journal, OxDebug, bool, int) const override {
    journal.write(shows_geometry() ? "viewport 0 shows geometry\n" : "viewport 0 is empty\n");
  }
  /// 0 when viewport 0 shows geometry, 1 otherwise.
  OxResult check_validity() override { return OxResult(shows_geometry() ? 0 : 1); }

private:
  bool shows_geometry() const {
    const OxSgGraph::GraphViewportData* record =
        get_scene_graph() != nullptr ? get_scene_graph()->get_viewport_data(0) : nullptr;
    if (record == nullptr) {
      return false;
    }
    OxSgTraversal walk(record->node_);
    while (walk.next()) {
      if (walk.kind() == OxSgCoreKind::geometry) {
        return true;
      }
    }
    return false;
  }
};
// [checker]

} // namespace

int main() {
  OxSgGraph graph;
  OxSgNode root;
  OxSgCore* core = new OxSgGroupCore();
  root.set_core(core);
  OxSgNode left;
  OxSgNode right;
  example::make_shape(left, Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 1));
  example::make_shape(right, Ox3dPoint(4, 0, 0), Ox3dPoint(5, 1, 1));
  oxsg_link_child(root, left);
  oxsg_link_child(root, right);
  graph.attach_node_to_viewport(0, &root);

  {
    // [use_widget]
    TextWidget widget(&graph, 0);
    widget.fit_view(0); // the host calls each operation when it needs it: here, after loading
    widget.update_view();
    for (const std::string& line : widget.lines()) {
      std::printf("%s\n", line.c_str());
    }
    const OxSgNode* picked = widget.pick(0, 1); // a click on the second line
    widget.set_selection(picked);
    oxsg_set_visible(left, false); // hidden: the next frame leaves it out
    widget.update_view();
    // [use_widget]
    CHECK(picked != nullptr);
    CHECK(widget.lines().size() == 1);
    CHECK(widget.get_camera().get(0, 3) == 2.5);

    TextWidget copy(widget); // same graph, its own canvas
    CHECK(copy.get_scene_graph() == &graph);
    copy.update_view();
    CHECK(copy.lines() == widget.lines());
    copy.load_textures();
    CHECK(copy.materials_seen() == 0);
    widget.release_resources();
    CHECK(widget.lines().empty());
    CHECK(canvases_destroyed == 0);
  }
  CHECK(canvases_destroyed == 2); // each widget destroyed its own canvas once

  GeometryChecker checker(&graph);
  CHECK(checker.check_validity().code() == 0);
  graph.attach_node_to_viewport(0, nullptr);
  CHECK(checker.check_validity().code() == 1);

  oxsg_unlink_subtree(left);
  oxsg_unlink_subtree(right);
  return example::finish("front-end");
}
