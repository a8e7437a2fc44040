// The typical request, step by step: build a small tree, attach it to a viewport, fill the
// tables, compute the viewport's bounding box, and print what the caller sees on the way.
// Checks each value it prints; an unexpected one makes it exit with status 1.
#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgmaterialfields_i.h"
#include "oxsgnode_i.h"

#include "example_check.h"

#include <cstdio>

namespace {

void show_revisions(const char* step, const OxSgNode& root, const OxSgNode& xform,
                    const OxSgNode& leaf) {
  std::printf("%-36s revisions: root %u, transform %u, geometry %u\n", step, root.revision(),
              xform.revision(), leaf.revision());
}

void show_box(const char* what, const Ox3dBBox& box) {
  if (box.is_empty()) {
    std::printf("%s: empty\n", what);
    return;
  }
  const Ox3dPoint lo = box.get_min();
  const Ox3dPoint hi = box.get_max();
  std::printf("%s: (%g, %g, %g) .. (%g, %g, %g)\n", what, lo.get_x(), lo.get_y(), lo.get_z(),
              hi.get_x(), hi.get_y(), hi.get_z());
}

} // namespace

int main() {
  // 1. A root with a group core.
  OxSgNode root;
  OxSgCore* core = new OxSgGroupCore();
  root.set_core(core); // the node owns the core now; `core` is null
  std::printf("%-36s revision: root %u\n", "root with a group core", root.revision());

  // 2. A child with a transformation core: a translation by (10, 0, 0).
  OxSgNode xform(&root);
  OxSgTransformationCore* translation = new OxSgTransformationCore();
  translation->set_transformation(Ox3dTransform::translation(10.0, 0.0, 0.0));
  core = translation;
  xform.set_core(core);

  // 3. Below it a geometry node whose geometry object has a unit box.
  OxSgNode leaf(&xform);
  OxGeObject* geometry = new OxGeObject();
  geometry->bbox_ = Ox3dBBox(Ox3dPoint(0.0, 0.0, 0.0), Ox3dPoint(1.0, 1.0, 1.0));
  OxSgGeometryCore* shape = new OxSgGeometryCore();
  shape->set_geometry(geometry); // the core holds one reference; the last holder destroys it
  core = shape;
  leaf.set_core(core);
  show_revisions("tree created", root, xform, leaf);

  // 4. Link the children sets: the walk follows them.
  root.add_child(&xform);
  show_revisions("root.add_child(transform)", root, xform, leaf);
  xform.add_child(&leaf);
  show_revisions("transform.add_child(geometry)", root, xform, leaf);
  CHECK(root.revision() == xform.revision()); // the renewal of xform reached the root
  CHECK(leaf.revision() != xform.revision()); // the leaf keeps its own

  // 5. A graph: the root on viewport 0, one material and one color.
  OxSgGraph graph;
  graph.attach_node_to_viewport(0, &root);
  graph.reserve_materials(0);
  OxSgMaterialFields fields; // a material by named fields; the others as a plain one has them
  fields.name = "steel";
  fields.diffuse = OxGcRGBAColor(0.6, 0.6, 0.65, 1.0, "");
  fields.specular = OxGcRGBAColor(0.9, 0.9, 0.9, 1.0, "");
  fields.ambient = OxGcRGBAColor(0.1, 0.1, 0.1, 1.0, "");
  fields.shininess = 60.0;
  fields.reflectivity = 0.5;
  OxGcRGBAMaterial steel = fields.make();
  graph.set_material(0, &steel); // the graph stores its own copy
  graph.reserve_colors(0);
  OxGcRGBAColor red(1.0, 0.0, 0.0, 1.0, "red");
  graph.set_color(0, &red);
  std::printf("materials: %u, material revision %u, material 0 \"%s\", color 0 \"%s\"\n",
              graph.get_number_of_materials(), graph.get_material_revision(),
              graph.get_material(0)->get_name().c_str(), graph.get_color(0)->get_name().c_str());
  CHECK(graph.get_number_of_materials() == 1);
  CHECK(graph.get_material_revision() == 1);
  CHECK(*graph.get_material(0) == steel);
  CHECK(*graph.get_color(0) == red);

  // 6. The box of viewport 0.
  const unsigned int before_box = root.revision();
  graph.compute_bbox(0);
  show_box("viewport 0 bounding box", graph.get_viewport_data(0)->bbox_);
  show_revisions("after compute_bbox (unchanged)", root, xform, leaf);
  CHECK(graph.get_viewport_data(0)->bbox_ ==
        Ox3dBBox(Ox3dPoint(10.0, 0.0, 0.0), Ox3dPoint(11.0, 1.0, 1.0)));
  CHECK(root.revision() == before_box);

  // 7. Hide the transformation node: its subtree drops out of the box, and the root keeps its
  // revision, since hiding a node renews only that node.
  xform.make_invisible();
  show_revisions("transform.make_invisible()", root, xform, leaf);
  CHECK(root.revision() == before_box);
  CHECK(xform.revision() != before_box);
  graph.compute_bbox(0);
  show_box("viewport 0 bounding box", graph.get_viewport_data(0)->bbox_);
  CHECK(graph.get_viewport_data(0)->bbox_.is_empty());
  return example::status();
}
