// Guide, "Revisions": what renews a revision, how far a new revision travels up, and what does
// not count as a change. Runs in a fresh process, so the revision counter starts at 1. The
// regions between `// [name]` markers are copied into docs/guide.md.
#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include "example_check.h"

namespace {

void renewal() {
  // [renewal]
  OxSgNode root; // the first node of the process draws revision 1
  CHECK(root.revision() == 1);
  OxSgNode child(&root); // draws 2, and the parent receives it
  CHECK(root.revision() == 2);
  CHECK(child.revision() == 2);
  root.add_child(&child); // renews root: 3; the child keeps 2
  CHECK(root.revision() == 3);
  CHECK(child.revision() == 2);
  child.make_visible(); // the switch is on already: nothing is drawn
  CHECK(child.revision() == 2);
  OxSgCore* core = new OxSgGroupCore();
  child.set_core(core); // renews child: 4, and root receives it
  CHECK(child.revision() == 4);
  CHECK(root.revision() == 4);
  // [renewal]
  root.remove_child(&child);
}

void invisible_ancestor() {
  // [invisible_ancestor]
  OxSgNode root;
  OxSgNode panel(&root);
  root.add_child(&panel);
  OxSgNode label(&panel);
  panel.add_child(&label);

  panel.make_invisible(); // renews panel; hiding a node does not reach its parent
  const unsigned int seen = root.revision();
  CHECK(panel.revision() != seen);

  OxSgCore* core = new OxSgGroupCore();
  label.set_core(core); // renews label; panel receives it, root does not
  CHECK(panel.revision() == label.revision());
  CHECK(root.revision() == seen);

  panel.make_visible(); // the renewal of showing it again carries up
  CHECK(root.revision() == panel.revision());
  CHECK(root.revision() != label.revision());
  // [invisible_ancestor]
  panel.remove_child(&label);
  root.remove_child(&panel);
}

void not_a_change() {
  // [not_a_change]
  OxSgNode node;
  OxSgTransformationCore* move = new OxSgTransformationCore();
  OxSgCore* core = move;
  node.set_core(core);
  const unsigned int before = node.revision();

  move->set_transformation(Ox3dTransform::translation(1.0, 0.0, 0.0));
  CHECK(node.revision() == before); // a core knows no node: changing it renews nothing

  const OxSgNode& reader = node;
  CHECK(reader.get_core() == move); // the constant get_core changes nothing either
  CHECK(node.revision() == before);

  OxSgCore* reached = node.get_core(); // the non-constant get_core counts as a change
  CHECK(node.revision() != before);    // revisions are compared for equality only
  static_cast<OxSgTransformationCore*>(reached)->set_transformation(Ox3dTransform());
  // [not_a_change]

  // compute_bbox reads through constant access only.
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, &node);
  const unsigned int walked = node.revision();
  graph.compute_bbox(0);
  CHECK(node.revision() == walked);
}

} // namespace

int main() {
  renewal();
  invisible_ancestor();
  not_a_change();
  return example::finish("revisions");
}
