// Helpers that several example programs share to build their scenes; the guide shows each one
// where its samples first use it. The regions between `// [name]` markers are copied into
// docs/guide.md.
#pragma once

#include "oxsgcore_i.h"
#include "oxsggeometrycore_i.h"
#include "oxsggraph_i.h"
#include "oxsgmaterialfields_i.h"
#include "oxsgnode_i.h"

namespace example {

// [give_geometry]
/// Gives the node a geometry core that holds the geometry object (the core shares it).
inline void give_geometry(OxSgNode& node, OxGeObject* geometry) {
  OxSgGeometryCore* shape = new OxSgGeometryCore();
  shape->set_geometry(geometry);
  OxSgCore* core = shape;
  node.set_core(core);
}

/// Gives the node a geometry core whose geometry object has the box lo..hi.
inline void make_shape(OxSgNode& node, const Ox3dPoint& lo, const Ox3dPoint& hi) {
  OxGeObject* geometry = new OxGeObject();
  geometry->bbox_ = Ox3dBBox(lo, hi);
  give_geometry(node, geometry);
}
// [give_geometry]

// [named_material]
/// A material with the given name and diffuse color; every other value is a plain default.
inline OxGcRGBAMaterial named_material(const char* name, double r, double g, double b) {
  OxSgMaterialFields fields; // every other value as a plain material has it
  fields.name = name;
  fields.diffuse = OxGcRGBAColor(r, g, b, 1.0, "");
  return fields.make();
}
// [named_material]

} // namespace example
