// Which ancestors receive a revision: a change under an invisible node, then the node shown
// again. Checks who received each new revision and, given a path, writes both steps as a
// Graphviz DOT diagram (docs/revision_diagram.dot; docs/make-revision-diagram renders it).
#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsgnode_i.h"

#include "example_check.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Named {
  const char* name;
  OxSgNode* node;
};

typedef std::map<const OxSgNode*, unsigned int> Revisions;

Revisions revisions_of(const std::vector<Named>& tree) {
  Revisions result;
  for (const Named& n : tree) {
    result[n.node] = n.node->revision();
  }
  return result;
}

/// The names of the nodes whose revision differs from `before`.
std::set<std::string> receivers(const std::vector<Named>& tree, const Revisions& before) {
  std::set<std::string> result;
  for (const Named& n : tree) {
    if (n.node->revision() != before.at(n.node)) {
      result.insert(n.name);
    }
  }
  return result;
}

void print_step(const char* title, const std::vector<Named>& tree, const Revisions& before) {
  std::printf("%s\n", title);
  for (const Named& n : tree) {
    const unsigned int was = before.at(n.node);
    const unsigned int now = n.node->revision();
    std::printf("  %-7s %-9s revision %2u%s\n", n.name,
                n.node->is_visible() ? "visible" : "invisible", now,
                now != was ? " (received the new revision)" : "");
  }
}

/// Appends one step, in the tree's present state, as a cluster: a box per node, filled where
/// the node received the new revision, dashed where it is invisible, bold where the change was
/// made; the edges follow the children sets.
void add_cluster(std::string& dot, int step, const char* title, const std::vector<Named>& tree,
                 const Revisions& before, const OxSgNode* changed) {
  char line[256];
  std::snprintf(line, sizeof line, "  subgraph cluster_%d {\n    labelloc=t;\n    label=\"%s\";\n",
                step, title);
  dot += line;
  for (const Named& n : tree) {
    const unsigned int was = before.at(n.node);
    const unsigned int now = n.node->revision();
    const bool visible = n.node->is_visible();
    char revision[64];
    if (now != was) {
      std::snprintf(revision, sizeof revision, "revision %u (was %u)", now, was);
    } else {
      std::snprintf(revision, sizeof revision, "revision %u", now);
    }
    std::snprintf(
        line, sizeof line,
        "    s%d_%s [label=\"%s%s\\n%s\", style=\"%s\", fillcolor=\"%s\", penwidth=%s];\n", step,
        n.name, n.name, visible ? "" : " (invisible)", revision,
        visible ? "rounded,filled" : "rounded,filled,dashed", now != was ? "#ffcc80" : "white",
        n.node == changed ? "2.5" : "1");
    dot += line;
  }
  for (const Named& parent : tree) {
    for (const Named& child : tree) {
      if (parent.node->get_children().count(child.node) != 0) {
        std::snprintf(line, sizeof line, "    s%d_%s -> s%d_%s;\n", step, parent.name, step,
                      child.name);
        dot += line;
      }
    }
  }
  dot += "  }\n";
}

} // namespace

int main(int argc, char** argv) {
  // root: body (wheel), panel (button (label)); panel is hidden.
  OxSgNode root;
  OxSgNode body(&root);
  OxSgNode wheel(&body);
  OxSgNode panel(&root);
  OxSgNode button(&panel);
  OxSgNode label(&button);
  root.add_child(&body);
  body.add_child(&wheel);
  root.add_child(&panel);
  panel.add_child(&button);
  button.add_child(&label);
  panel.make_invisible();
  const std::vector<Named> tree = {{"root", &root},   {"body", &body},     {"wheel", &wheel},
                                   {"panel", &panel}, {"button", &button}, {"label", &label}};

  std::string dot = "// Written by examples/revision_diagram.cpp; docs/make-revision-diagram "
                    "renders it.\n"
                    "digraph revisions {\n"
                    "  graph [fontname=\"Helvetica\", fontsize=12, nodesep=0.3, ranksep=0.35,\n"
                    "         labelloc=b, label=\"filled: received the new revision;  dashed: "
                    "invisible;  bold: where the change was made\"];\n"
                    "  node [shape=box, fontname=\"Helvetica\", fontsize=11];\n"
                    "  edge [arrowsize=0.6];\n";

  // Step 1: label changes. Its revision goes up through button (active and visible) to panel,
  // which receives it and, being invisible, passes it no further.
  const Revisions start = revisions_of(tree);
  OxSgCore* core = new OxSgGeometryCore();
  label.set_core(core);
  const Revisions after_change = revisions_of(tree);
  print_step("1. label.set_core(...) under the invisible panel", tree, start);
  add_cluster(dot, 1, "1. label.set_core(...) under the invisible panel", tree, start, &label);
  CHECK(receivers(tree, start) == std::set<std::string>({"label", "button", "panel"}));
  CHECK(panel.revision() == label.revision());

  // Step 2: showing panel renews it, and that revision reaches root.
  panel.make_visible();
  print_step("2. panel.make_visible()", tree, after_change);
  add_cluster(dot, 2, "2. then panel.make_visible()", tree, after_change, &panel);
  CHECK(receivers(tree, after_change) == std::set<std::string>({"panel", "root"}));
  CHECK(root.revision() == panel.revision());
  CHECK(label.revision() == after_change.at(&label));
  dot += "}\n";

  if (argc > 1) {
    std::FILE* out = std::fopen(argv[1], "w");
    bool written = out != nullptr && std::fputs(dot.c_str(), out) >= 0;
    if (out != nullptr && std::fclose(out) != 0) {
      written = false;
    }
    if (!written) {
      std::fprintf(stderr, "cannot write %s\n", argv[1]);
      return 1;
    }
    std::printf("wrote %s\n", argv[1]);
  }
  std::printf("revision diagram: %s\n", example::status() == 0 ? "as expected" : "UNEXPECTED");
  return example::status();
}
