// Guide, "Material and color tables" and "Failed checks": reserving, storing copies, the material
// revision, the fallbacks of both lookups and the assertion hook. The regions between
// `// [name]` markers are copied into docs/guide.md.
#include "oxsggraph_i.h"

#include "example_check.h"
#include "example_scene.h"

#include <cstdio>
#include <cstring>

namespace {

// [hook]
int reports = 0;
const char* last_file = "";

void count_report(const char* file, int line) {
  std::printf("  reported: %s:%d\n", file, line); // the source and line of the failed check
  last_file = file;
  ++reports;
}
// [hook]

using example::named_material;

void materials() {
  // [materials]
  OxSgGraph graph;
  graph.reserve_materials(2); // the highest index wanted: slots 0, 1 and 2
  CHECK(graph.get_number_of_materials() == 3);

  OxGcRGBAMaterial steel = named_material("steel", 0.6, 0.6, 0.65);
  graph.set_material(1, &steel); // stores a copy; `steel` stays the caller's
  CHECK(graph.get_material(1) != &steel);
  CHECK(*graph.get_material(1) == steel);
  CHECK(graph.get_material_revision() == 1);

  graph.set_material(1, &steel); // every material stored counts, equal or not
  CHECK(graph.get_material_revision() == 2);
  graph.delete_material(1); // empties the slot; the revision stays
  CHECK(graph.get_material_revision() == 2);
  CHECK(graph.get_number_of_materials() == 3); // no operation shrinks a table
  // [materials]
}

void colors() {
  // [colors]
  OxSgGraph graph;
  graph.reserve_colors(1); // slots 0 and 1
  OxGcRGBAColor red(1.0, 0.0, 0.0, 1.0, "red");
  graph.set_color(0, &red); // a copy again; colors have no revision
  CHECK(*graph.get_color(0) == red);
  CHECK(graph.get_material_revision() == 0);
  // [colors]
}

void fallbacks() {
  // [fallbacks]
  kvt_assertion_handler = count_report;
  OxSgGraph graph;
  graph.reserve_materials(0);
  graph.reserve_colors(0);

  // An empty material slot reads as the default material, silently.
  CHECK(graph.get_material(0)->get_name() == OxString("default_material"));
  CHECK(reports == 0);
  // An index beyond the table: the default material, reported.
  CHECK(graph.get_material(7)->get_name() == OxString("default_material"));
  CHECK(reports == 1);
  CHECK(std::strcmp(last_file, "protectedinterfaces/oxsggraph_i.h") == 0); // an inline lookup

  // An empty color slot is reported and reads as null: not a color to use.
  CHECK(graph.get_color(0) == nullptr);
  CHECK(reports == 2);
  // An index beyond the table: the default color (0, 1, 0, 1), reported.
  CHECK(graph.get_color(7)->get_green() == 1.0);
  CHECK(reports == 3);

  // Storing never grows a table: reported, and nothing changes.
  OxGcRGBAColor blue(0.0, 0.0, 1.0, 1.0, "blue");
  graph.set_color(5, &blue);
  CHECK(reports == 4);
  CHECK(std::strcmp(last_file, "src/oxsggraph.cpp") == 0);
  CHECK(graph.get_color(5) == graph.get_color(7));
  CHECK(reports == 6);
  kvt_assertion_handler = nullptr;
  // [fallbacks]
}

} // namespace

int main() {
  materials();
  colors();
  fallbacks();
  return example::finish("tables");
}
