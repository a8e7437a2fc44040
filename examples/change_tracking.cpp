// Change tracking: a caller remembers the revisions it saw, the tree changes, and the caller
// finds exactly the changed subtrees by walking down from the root only into children whose
// revision differs from the remembered one. Prints what each round finds and checks it.
#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"

#include "example_check.h"

#include <algorithm>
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

/// The children of a node, ordered by name so that the output does not depend on addresses.
std::vector<const OxSgNode*> children_of(const OxSgNode& node) {
  std::vector<const OxSgNode*> children(node.get_children().begin(), node.get_children().end());
  children.erase(std::remove(children.begin(), children.end(), nullptr), children.end());
  std::sort(children.begin(), children.end(),
            [](const OxSgNode* a, const OxSgNode* b) { return names[a] < names[b]; });
  return children;
}

// [remember]
typedef std::map<const OxSgNode*, unsigned int> Seen;

/// Remembers the revision of every node reached through the children sets.
void remember(const OxSgNode& node, Seen& seen) {
  seen[&node] = node.revision();
  for (const OxSgNode* child : node.get_children()) {
    if (child != nullptr) {
      remember(*child, seen);
    }
  }
}
// [remember]

// [find_changes]
/// Walks down from the node into the children whose revision differs from the remembered one
/// (or that were not there before) and collects them: the changed subtrees.
void find_changes(const OxSgNode& node, const Seen& seen, std::vector<const OxSgNode*>& found,
                  int depth) {
  const Seen::const_iterator it = seen.find(&node);
  const bool is_new = it == seen.end();
  if (!is_new && it->second == node.revision()) {
    return; // nothing below this node changed while the path up was active and visible
  }
  found.push_back(&node);
  std::printf("  %*s%s%s (revision %u)\n", 2 * depth, "", names[&node].c_str(),
              is_new ? " [new]" : "", node.revision());
  for (const OxSgNode* child : children_of(node)) {
    find_changes(*child, seen, found, depth + 1);
  }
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

  Seen seen;
  remember(scene, seen);
  std::vector<const OxSgNode*> found;

  // Round 1: a change under the hidden hud reaches hud, not the scene.
  std::printf("round 1: speed changes under the hidden hud\n");
  OxSgCore* core = shape();
  speed.set_core(core);
  find_changes(scene, seen, found, 1);
  if (found.empty()) {
    std::printf("  nothing shown has changed: the scene keeps revision %u\n", scene.revision());
  }
  CHECK(found.empty());
  CHECK(hud.revision() == speed.revision());
  CHECK(hud.revision() != seen[&hud]);
  // The caller keeps what it remembered: it has seen nothing new.

  // Round 2: changes in two branches, and the hud shown again.
  std::printf("round 2: wheel_right gets new geometry, roof gets a chimney, hud is shown again\n");
  // [change_core]
  OxSgGeometryCore* wheel_shape = dynamic_cast<OxSgGeometryCore*>(wheel_right.get_core());
  wheel_shape->set_geometry(unit_box()); // get_core() of a non-constant node has renewed it
  // [change_core]
  OxSgNode chimney(&roof); // creating it under roof renews roof and its ancestors
  setup(chimney, "chimney", shape());
  link(roof, chimney);
  hud.make_visible();
  find_changes(scene, seen, found, 1);
  const std::set<std::string> expected = {"scene", "car",     "wheels", "wheel_right", "house",
                                          "roof",  "chimney", "hud",    "speed"};
  CHECK(names_of(found) == expected);
  CHECK(found.front() == &scene);

  // Round 3: the caller remembers again; then hiding a node renews only that node, so a walk
  // from the scene finds nothing: the scene's revision tells what changed among what is shown.
  std::printf("round 3: remembered again, then body is hidden\n");
  seen.clear();
  remember(scene, seen);
  found.clear();
  body.make_invisible();
  find_changes(scene, seen, found, 1);
  if (found.empty()) {
    std::printf("  nothing found: hiding body renewed body alone (revision %u, was %u)\n",
                body.revision(), seen[&body]);
  }
  CHECK(found.empty());
  CHECK(body.revision() != seen[&body]);

  // The nodes go together at the end of main and nothing walks the tree after that, so the
  // links need no undoing.
  std::printf("change tracking: %s\n", example::status() == 0 ? "as expected" : "UNEXPECTED");
  return example::status();
}
