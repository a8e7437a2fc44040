// Change tracking: a caller remembers the revisions it saw, the tree changes, and the caller
// finds exactly the changed subtrees by walking down from the root only into children whose
// revision differs from the remembered one. Prints what each round finds and checks it.
#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"
#include "oxsgtraversal_i.h"
#include "oxsgtreeedit_i.h"

#include "example_check.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

/// The example's names for its nodes; the library knows none.
std::map<const OxSgNode*, std::string> names;

OxGeObject* unit_box() {
  OxGeObject* geometry = new OxGeObject();
  geometry->bbox_ = Ox3dBBox(Ox3dPoint(0, 0, 0), Ox3dPoint(1, 1, 1));
  return geometry;
}

/// Names the node and gives it a core.
void setup(OxSgNode& node, const char* name, OxSgCore* core) {
  names[&node] = name;
  node.set_core(core);
}

OxSgCore* shape() {
  OxSgGeometryCore* core = new OxSgGeometryCore();
  core->set_geometry(unit_box());
  return core;
}

// [remember]
typedef std::map<const OxSgNode*, unsigned int> Seen;

/// Remembers the revision of every node that is shown: the nodes that a traversal with its
/// default options enters, as drawing and the bounding box do. A hidden subtree is left out, so
/// that once it is shown again it is found as new, with whatever changed in it meanwhile.
void remember(const OxSgNode& root, Seen& seen) {
  seen.clear();
  OxSgTraversal walk(&root);
  while (walk.next()) {
    if (walk.event() == OxSgTraversal::Event::enter) {
      seen[walk.node()] = walk.node()->revision();
    }
  }
}
// [remember]

// [find_changes]
/// Walks down from the root through what is shown, into the nodes whose revision differs from
/// the remembered one (or that were not shown before), and collects them: the changed subtrees.
void find_changes(const OxSgNode& root, const Seen& seen, std::vector<const OxSgNode*>& found) {
  OxSgTraversal walk(&root);
  while (walk.next()) {
    if (walk.event() != OxSgTraversal::Event::enter) {
      continue;
    }
    const Seen::const_iterator it = seen.find(walk.node());
    if (it != seen.end() && it->second == walk.node()->revision()) {
      walk.skip_children(); // nothing below changed while the path up was active and visible
      continue;
    }
    found.push_back(walk.node());
  }
}

/// One frame of a viewer: finds what changed since the last frame, then remembers what it saw.
std::vector<const OxSgNode*> frame(const OxSgNode& root, Seen& seen) {
  std::vector<const OxSgNode*> found;
  find_changes(root, seen, found);
  remember(root, seen);
  return found;
}
// [find_changes]

/// The names of the found nodes, sorted.
std::set<std::string> names_of(const std::vector<const OxSgNode*>& nodes) {
  std::set<std::string> result;
  for (const OxSgNode* node : nodes) {
    result.insert(names[node]);
  }
  return result;
}

/// Prints what a frame found, by name.
void report(const char* title, const std::vector<const OxSgNode*>& found) {
  std::printf("%s\n  found:", title);
  for (const std::string& name : names_of(found)) {
    std::printf(" %s", name.c_str());
  }
  std::printf("%s\n", found.empty() ? " nothing" : "");
}

/// Links the child into the parent's children set (the parent link is set at creation).
void link(OxSgNode& parent, OxSgNode& child) {
  parent.add_child(&child);
}

} // namespace

int main() {
  // scene: car (body, wheels: left, right), house (walls, roof), hud (speed).
  OxSgNode scene;
  setup(scene, "scene", new OxSgGroupCore());
  OxSgNode car(&scene);
  OxSgTransformationCore* drive = new OxSgTransformationCore();
  drive->set_transformation(Ox3dTransform::translation(5, 0, 0));
  setup(car, "car", drive);
  OxSgNode body(&car);
  setup(body, "body", shape());
  OxSgNode wheels(&car);
  setup(wheels, "wheels", new OxSgGroupCore());
  OxSgNode wheel_left(&wheels);
  setup(wheel_left, "wheel_left", shape());
  OxSgNode wheel_right(&wheels);
  setup(wheel_right, "wheel_right", shape());
  OxSgNode house(&scene);
  setup(house, "house", new OxSgGroupCore());
  OxSgNode walls(&house);
  setup(walls, "walls", shape());
  OxSgNode roof(&house);
  setup(roof, "roof", shape());
  OxSgNode hud(&scene);
  setup(hud, "hud", new OxSgGroupCore());
  OxSgNode speed(&hud);
  setup(speed, "speed", shape());
  link(scene, car);
  link(scene, house);
  link(scene, hud);
  link(car, body);
  link(car, wheels);
  link(wheels, wheel_left);
  link(wheels, wheel_right);
  link(house, walls);
  link(house, roof);
  link(hud, speed);
  hud.make_invisible();

  // The first frame finds every shown node as new; the hidden hud is not among them.
  Seen seen;
  std::vector<const OxSgNode*> found = frame(scene, seen);
  report("frame 1: the scene is new; the hidden hud is not shown", found);
  CHECK(found.size() == 9);
  CHECK(seen.count(&hud) == 0);

  // A change under the hidden hud reaches hud, not the scene: the frame finds nothing.
  OxSgCore* core = shape();
  speed.set_core(core);
  found = frame(scene, seen);
  report("frame 2: speed changes under the hidden hud", found);
  CHECK(found.empty());
  CHECK(hud.revision() == speed.revision());

  // Changes in two branches, and the hud shown again: speed, which changed while hidden, is
  // found with it.
  // [change_core]
  OxSgGeometryCore* wheel_shape = dynamic_cast<OxSgGeometryCore*>(wheel_right.get_core());
  wheel_shape->set_geometry(unit_box()); // get_core() of a non-constant node has renewed it
  // [change_core]
  OxSgNode chimney(&roof); // creating it under roof renews roof and its ancestors
  setup(chimney, "chimney", shape());
  link(roof, chimney);
  hud.make_visible();
  found = frame(scene, seen);
  report("frame 3: wheel_right gets new geometry, roof gets a chimney, hud is shown again", found);
  const std::set<std::string> expected = {"scene", "car",     "wheels", "wheel_right", "house",
                                          "roof",  "chimney", "hud",    "speed"};
  CHECK(names_of(found) == expected);

  // Nothing changed: nothing is found.
  found = frame(scene, seen);
  report("frame 4: nothing changes", found);
  CHECK(found.empty());

  // Hiding a node renews only that node, so a walk from the scene finds nothing: the scene's
  // revision tells what changed among what is shown.
  body.make_invisible();
  found = frame(scene, seen);
  report("frame 5: body is hidden", found);
  CHECK(found.empty());
  CHECK(seen.count(&body) == 0); // no longer shown, so no longer remembered

  // Shown again, body is found as new, and the path to it as changed.
  body.make_visible();
  found = frame(scene, seen);
  report("frame 6: body is shown again", found);
  CHECK(names_of(found) == std::set<std::string>({"scene", "car", "body"}));

  // [switch_helper]
  // Hidden with the tree module's call, which renews the parent too: the walk reaches car,
  // finds body switched off and leaves it out.
  oxsg_set_visible(body, false);
  found = frame(scene, seen);
  CHECK(names_of(found) == std::set<std::string>({"scene", "car"}));
  CHECK(seen.count(&body) == 0);
  // [switch_helper]
  report("frame 7: body is hidden with oxsg_set_visible", found);

  // The nodes go together at the end of main and nothing walks the tree after that, so the
  // links need no undoing.
  std::printf("change tracking: %s\n", example::status() == 0 ? "as expected" : "UNEXPECTED");
  return example::status();
}
