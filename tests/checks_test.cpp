// Failed checks: each misuse reports once, at the line that docs/checks.tsv names for it.
#include "oxarray_i.h"
#include "oxsgcore_i.h"
#include "oxsggeometrycoreprimitive_i.h"
#include "oxsggraph_i.h"
#include "oxsgnode_i.h"

#include "hook_recorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// The table's rows, keyed by source and line, giving the check's name.
std::map<oxtest::Report, std::string> read_table() {
  std::map<oxtest::Report, std::string> table;
  // If the file cannot be opened, the loop reads nothing and the table stays empty, which the
  // test's first assertion catches.
  std::ifstream in(VORNOXSG_CHECKS_TABLE);
  std::string row;
  std::getline(in, row); // the heading
  while (std::getline(in, row)) {
    std::istringstream fields(row);
    std::string source, line, name;
    std::getline(fields, source, '\t');
    std::getline(fields, line, '\t');
    std::getline(fields, name, '\t');
    // The line field must start with a number, since std::stoi throws otherwise. If two rows give
    // the same source and line, the later name wins.
    table[oxtest::Report(source, std::stoi(line))] = name;
  }
  return table;
}

// Several rows may carry the same check name, as remove_child.null does, when different calls must
// end at the same place.
struct Misuse {
  const char* check; // the name the table must give the one report
  std::function<void()> run;
};

OxSgCore* group() {
  return new OxSgGroupCore();
}

// The rows are built on the first call, but no misuse happens until the test calls run.
const std::vector<Misuse>& misuses() {
  static const std::vector<Misuse> rows = {
      {"add_child.null", [] { OxSgNode().add_child(nullptr); }},
      {"remove_child.null",
       [] {
         OxSgNode parent;
         OxSgNode child;
         // With a child attached, the null argument is the only thing wrong with the removal.
         parent.add_child(&child);
         parent.remove_child(nullptr);
       }},
      {"remove_child.childless",
       [] {
         OxSgNode stranger;
         OxSgNode().remove_child(&stranger);
       }},
      // Both conditions fail: the null child is what is reported.
      {"remove_child.null", [] { OxSgNode().remove_child(nullptr); }},
      {"set_revision.cycle",
       [] {
         OxSgNode a;
         OxSgNode b(&a);
         a.set_parent(&b); // the renewal walks a, b, a, ...
       }},
      {"compute_bbox.cycle",
       [] {
         OxSgNode a;
         OxSgNode b;
         OxSgCore* core = group();
         a.set_core(core);
         core = group();
         b.set_core(core);
         a.add_child(&b);
         b.add_child(&a);
         // Declared after the nodes, so the graph is destroyed before the node attached to it.
         OxSgGraph graph;
         graph.attach_node_to_viewport(0, &a);
         graph.compute_bbox(0);
       }},
      {"remove_ref.unheld", [] { OxSgGeometryCorePrimitive(nullptr).remove_ref(); }},
      {"set_material.index",
       [] {
         OxSgGraph g;
         // The argument is the highest usable index, not a count: after reserving 0, slot 0 can be
         // read and 1 is the first index out of range.
         g.reserve_materials(0);
         OxGcRGBAMaterial m = *g.get_material(0); // an empty slot reads as the default
         g.set_material(1, &m);
       }},
      {"set_material.null",
       [] {
         OxSgGraph g;
         g.reserve_materials(0);
         g.set_material(0, nullptr);
       }},
      {"delete_material.index", [] { OxSgGraph().delete_material(3); }},
      {"reserve_materials.present",
       [] {
         OxSgGraph g;
         g.reserve_materials(2);
         // A second reservation is reported even when it asks for less than the first, here 1
         // after 2.
         g.reserve_materials(1);
       }},
      {"reserve_materials.last_index", [] { OxSgGraph().reserve_materials(4294967295u); }},
      {"set_color.index",
       [] {
         OxGcRGBAColor c;
         OxSgGraph().set_color(0, &c);
       }},
      {"set_color.null",
       [] {
         OxSgGraph g;
         g.reserve_colors(0);
         g.set_color(0, nullptr);
       }},
      {"delete_color.index", [] { OxSgGraph().delete_color(0); }},
      {"reserve_colors.present",
       [] {
         OxSgGraph g;
         g.reserve_colors(0);
         g.reserve_colors(0);
       }},
      {"reserve_colors.last_index", [] { OxSgGraph().reserve_colors(4294967295u); }},
      {"get_material.index", [] { OxSgGraph().get_material(0); }},
      {"get_color.index", [] { OxSgGraph().get_color(1); }},
      {"get_color.empty",
       [] {
         OxSgGraph g;
         // Index 1 is now in range but its slot was never set, so the report is for the empty slot
         // and not for the index.
         g.reserve_colors(1);
         g.get_color(1);
       }},
      {"array.index_read",
       [] {
         // The const array selects the reading form of operator[]; the row below uses the writing
         // form.
         const OxArray<int, OxAllocator<int>> array;
         static_cast<void>(array[0]);
       }},
      {"array.index_write",
       [] {
         OxArray<int, OxAllocator<int>> array;
         array[0] = 1;
       }},
  };
  return rows;
}

TEST(FailedChecks, EachMisuseReportsOnceAtTheLineTheTableNamesForIt) {
  const std::map<oxtest::Report, std::string> table = read_table();
  ASSERT_FALSE(table.empty()) << VORNOXSG_CHECKS_TABLE;
  std::map<std::string, std::set<oxtest::Report>> places;
  for (const Misuse& misuse : misuses()) {
    // A fresh recorder for each row keeps the counts apart. It outlives the locals of run, so a
    // report from their destructors would count too.
    oxtest::HookRecorder hook;
    misuse.run();
    // This must stop the test on failure, because front() below needs a report to exist.
    ASSERT_EQ(hook.reports().size(), 1u) << misuse.check;
    const oxtest::Report& report = hook.reports().front();
    const auto row = table.find(report);
    ASSERT_NE(row, table.end()) << misuse.check << " reported " << report.first << ":"
                                << report.second << ", a place the table does not name";
    EXPECT_EQ(row->second, misuse.check) << report.first << ":" << report.second;
    // A set keeps equal places once, so the two remove_child.null rows leave one entry if they
    // report at the same line and two if they do not.
    places[misuse.check].insert(report);
  }
  // Different failures never share a place.
  std::set<oxtest::Report> seen;
  for (const auto& check : places) {
    EXPECT_EQ(check.second.size(), 1u) << check.first;
    for (const oxtest::Report& place : check.second) {
      // The insertion fails when an earlier check already claimed this source and line.
      EXPECT_TRUE(seen.insert(place).second) << check.first << " shares its place";
    }
  }
}

} // namespace
