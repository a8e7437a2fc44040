// The typical request, step by step: build a small tree and watch its revisions.
#include "oxsgcore_i.h"
#include "oxsgnode_i.h"

#include <cstdio>

namespace {

void show(const char* step, const OxSgNode& root, const OxSgNode& xform, const OxSgNode& leaf) {
  std::printf("%-34s root %u  transform %u  geometry %u\n", step, root.revision(), xform.revision(),
              leaf.revision());
}

} // namespace

int main() {
  OxSgNode root;
  OxSgCore* core = new OxSgGroupCore();
  root.set_core(core);

  OxSgNode xform(&root);
  OxSgTransformationCore* t = new OxSgTransformationCore();
  t->set_transformation(Ox3dTransform::translation(10.0, 0.0, 0.0));
  core = t;
  xform.set_core(core);

  OxSgNode leaf(&xform);
  show("created", root, xform, leaf);

  root.add_child(&xform);
  show("root.add_child(transform)", root, xform, leaf);
  xform.add_child(&leaf);
  show("transform.add_child(geometry)", root, xform, leaf);

  xform.make_invisible();
  show("transform.make_invisible()", root, xform, leaf);
  leaf.make_inactive();
  show("geometry.make_inactive()", root, xform, leaf);
  xform.make_visible();
  show("transform.make_visible()", root, xform, leaf);
  leaf.make_active();
  show("geometry.make_active()", root, xform, leaf);
  return 0;
}
