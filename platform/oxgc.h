// Graphics core library stand-in: RGBA colors and RGBA materials.
#pragma once

#include "oxbase.h"

/// Base of the color classes.
class OXPLATFORM_EXPORT OxGcColor : public OxObject {
public:
  OxGcColor() = default;
  OxGcColor(const OxGcColor&) = default;
  OxGcColor& operator=(const OxGcColor&) = default;
  ~OxGcColor() override;
};

/// A named color with red, green, blue and alpha components.
class OXPLATFORM_EXPORT OxGcRGBAColor : public OxGcColor {
public:
  OxGcRGBAColor() = default;
  OxGcRGBAColor(const double& r, const double& g, const double& b, const double& a,
                const char* name);
  OxGcRGBAColor(const OxGcRGBAColor&) = default;
  /// All or nothing: when the name cannot be copied, the color keeps its old value.
  OxGcRGBAColor& operator=(const OxGcRGBAColor& other);
  ~OxGcRGBAColor() override;

  double get_red() const { return r_; }
  double get_green() const { return g_; }
  double get_blue() const { return b_; }
  double get_alpha() const { return a_; }
  const OxString& get_name() const { return name_; }

  /// Equal when the four components and the name are equal.
  bool operator==(const OxGcRGBAColor& other) const;
  bool operator!=(const OxGcRGBAColor& other) const { return !(*this == other); }

private:
  double r_ = 0.0;
  double g_ = 0.0;
  double b_ = 0.0;
  double a_ = 1.0;
  OxString name_;
};

/// Base of the material classes.
class OXPLATFORM_EXPORT OxGcMaterial : public OxObject {
public:
  /// How a material's texture combines with its colors.
  enum texture_mode_type { TEXTURE_MODULATE = 0, TEXTURE_DECAL = 1, TEXTURE_REPLACE = 2 };

  static const unsigned int BACKFACE_MIN_ = 0;
  static const unsigned int MATERIAL_ID_MIN_ = 0;

  OxGcMaterial() = default;
  OxGcMaterial(const OxGcMaterial&) = default;
  OxGcMaterial& operator=(const OxGcMaterial&) = default;
  ~OxGcMaterial() override;
};

/// A named material: four colors, shading values, texture and bump maps, back-face mode and
/// an identifier.
class OXPLATFORM_EXPORT OxGcRGBAMaterial : public OxGcMaterial {
public:
  OxGcRGBAMaterial(const OxString& name, const OxGcRGBAColor& diffuse,
                   const OxGcRGBAColor& specular, const OxGcRGBAColor& ambient,
                   const OxGcRGBAColor& emissive, double shininess, double transparency,
                   const OxString& texture_name, OxGcMaterial::texture_mode_type texture_mode,
                   const OxString& bump_map_name, double texture_scale_u, double texture_scale_v,
                   double texture_rotation, const OxString& environment_map_name,
                   double reflectivity, unsigned int backface, unsigned int material_id);
  OxGcRGBAMaterial(const OxGcRGBAMaterial&) = default;
  OxGcRGBAMaterial& operator=(const OxGcRGBAMaterial&) = default;
  ~OxGcRGBAMaterial() override;

  const OxString& get_name() const { return name_; }
  const OxGcRGBAColor& get_diffuse() const { return diffuse_; }
  const OxGcRGBAColor& get_specular() const { return specular_; }
  const OxGcRGBAColor& get_ambient() const { return ambient_; }
  const OxGcRGBAColor& get_emissive() const { return emissive_; }
  double get_shininess() const { return shininess_; }
  double get_transparency() const { return transparency_; }
  const OxString& get_texture_name() const { return texture_name_; }
  texture_mode_type get_texture_mode() const { return texture_mode_; }
  const OxString& get_bump_map_name() const { return bump_map_name_; }
  double get_texture_scale_u() const { return texture_scale_u_; }
  double get_texture_scale_v() const { return texture_scale_v_; }
  double get_texture_rotation() const { return texture_rotation_; }
  const OxString& get_environment_map_name() const { return environment_map_name_; }
  double get_reflectivity() const { return reflectivity_; }
  unsigned int get_backface() const { return backface_; }
  unsigned int get_material_id() const { return material_id_; }

  /// Equal when all seventeen values are equal.
  bool operator==(const OxGcRGBAMaterial& other) const;
  bool operator!=(const OxGcRGBAMaterial& other) const { return !(*this == other); }

private:
  OxString name_;
  OxGcRGBAColor diffuse_;
  OxGcRGBAColor specular_;
  OxGcRGBAColor ambient_;
  OxGcRGBAColor emissive_;
  double shininess_;
  double transparency_;
  OxString texture_name_;
  texture_mode_type texture_mode_;
  OxString bump_map_name_;
  double texture_scale_u_;
  double texture_scale_v_;
  double texture_rotation_;
  OxString environment_map_name_;
  double reflectivity_;
  unsigned int backface_;
  unsigned int material_id_;
};
