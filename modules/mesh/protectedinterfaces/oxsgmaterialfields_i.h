// A material by named fields: the seventeen values of OxGcRGBAMaterial, each with a default.
#pragma once

#include "oxbase.h"
#include "oxgc.h"

/// The values of an OxGcRGBAMaterial by name, so that a caller sets the few it means and leaves
/// the rest at a plain material's: light grey diffuse, white specular, black ambient and
/// emissive, shininess 50, opaque, no texture, bump map or environment map, texture scale 1 and
/// rotation 0, reflectivity 0, the first back-face mode and identifier. make() builds the
/// material; the fields stay the caller's to change and build again. Defined here entirely, so
/// that the mesh library gains no code for it.
///
///     OxSgMaterialFields fields;
///     fields.name = "steel";
///     fields.diffuse = OxGcRGBAColor(0.6, 0.6, 0.65, 1.0, "");
///     fields.shininess = 60.0;
///     OxGcRGBAMaterial steel = fields.make();
///     graph.set_material(0, &steel); // the graph stores its own copy
struct OxSgMaterialFields {
  OxString name;
  OxGcRGBAColor diffuse = OxGcRGBAColor(0.8, 0.8, 0.8, 1.0, "");
  OxGcRGBAColor specular = OxGcRGBAColor(1.0, 1.0, 1.0, 1.0, "");
  OxGcRGBAColor ambient = OxGcRGBAColor(0.0, 0.0, 0.0, 1.0, "");
  OxGcRGBAColor emissive = OxGcRGBAColor(0.0, 0.0, 0.0, 1.0, "");
  double shininess = 50.0;
  double transparency = 0.0;
  OxString texture_name;
  OxGcMaterial::texture_mode_type texture_mode = OxGcMaterial::TEXTURE_MODULATE;
  OxString bump_map_name;
  double texture_scale_u = 1.0;
  double texture_scale_v = 1.0;
  double texture_rotation = 0.0;
  OxString environment_map_name;
  double reflectivity = 0.0;
  unsigned int backface = OxGcMaterial::BACKFACE_MIN_;
  unsigned int material_id = OxGcMaterial::MATERIAL_ID_MIN_;

  /// The material of these values.
  OxGcRGBAMaterial make() const {
    return OxGcRGBAMaterial(name, diffuse, specular, ambient, emissive, shininess, transparency,
                            texture_name, texture_mode, bump_map_name, texture_scale_u,
                            texture_scale_v, texture_rotation, environment_map_name, reflectivity,
                            backface, material_id);
  }
};
