// Graphics core library stand-in.
#include "oxgc.h"

// Implements color and material values that hold their data by value, so a copy is independent of
// its source. A material contains four colors, so comparing materials runs through the color
// comparison and, for names, the string comparison. The inherited reference count takes no part in
// copying or equality.
OxGcColor::~OxGcColor() = default;

// Components are stored as given, without clamping; a null name becomes the empty string through
// OxString's constructor.
OxGcRGBAColor::OxGcRGBAColor(const double& r, const double& g, const double& b, const double& a,
                             const char* name)
    : r_(r)
    , g_(g)
    , b_(b)
    , a_(a)
    , name_(name) {}

OxGcRGBAColor::~OxGcRGBAColor() = default;

OxGcRGBAColor& OxGcRGBAColor::operator=(const OxGcRGBAColor& other) {
  OxString name(other.name_); // the only step that can fail, taken before anything changes
  // Ends in OxRCObj's assignment, which leaves the count alone, so references held on this color
  // still count.
  OxGcColor::operator=(other);
  r_ = other.r_;
  g_ = other.g_;
  b_ = other.b_;
  a_ = other.a_;
  // Cannot throw; the old text moves into the local and is freed on return.
  name_.swap(name);
  return *this;
}

bool OxGcRGBAColor::operator==(const OxGcRGBAColor& other) const {
  return r_ == other.r_ && g_ == other.g_ && b_ == other.b_ && a_ == other.a_ &&
         name_ == other.name_;
}

OxGcMaterial::~OxGcMaterial() = default;

OxGcRGBAMaterial::OxGcRGBAMaterial(const OxString& name, const OxGcRGBAColor& diffuse,
                                   const OxGcRGBAColor& specular, const OxGcRGBAColor& ambient,
                                   const OxGcRGBAColor& emissive, double shininess,
                                   double transparency, const OxString& texture_name,
                                   OxGcMaterial::texture_mode_type texture_mode,
                                   const OxString& bump_map_name, double texture_scale_u,
                                   double texture_scale_v, double texture_rotation,
                                   const OxString& environment_map_name, double reflectivity,
                                   unsigned int backface, unsigned int material_id)
    : name_(name)
    , diffuse_(diffuse)
    , specular_(specular)
    , ambient_(ambient)
    , emissive_(emissive)
    , shininess_(shininess)
    , transparency_(transparency)
    , texture_name_(texture_name)
    , texture_mode_(texture_mode)
    , bump_map_name_(bump_map_name)
    , texture_scale_u_(texture_scale_u)
    , texture_scale_v_(texture_scale_v)
    , texture_rotation_(texture_rotation)
    , environment_map_name_(environment_map_name)
    , reflectivity_(reflectivity)
    , backface_(backface)
    , material_id_(material_id) {}

OxGcRGBAMaterial::~OxGcRGBAMaterial() = default;

// Doubles are compared exactly: a shininess of 0.3 differs from one computed as 0.1 + 0.2, and a
// NaN makes a material unequal even to itself.
bool OxGcRGBAMaterial::operator==(const OxGcRGBAMaterial& other) const {
  return name_ == other.name_ && diffuse_ == other.diffuse_ && specular_ == other.specular_ &&
         ambient_ == other.ambient_ && emissive_ == other.emissive_ &&
         shininess_ == other.shininess_ && transparency_ == other.transparency_ &&
         texture_name_ == other.texture_name_ && texture_mode_ == other.texture_mode_ &&
         bump_map_name_ == other.bump_map_name_ && texture_scale_u_ == other.texture_scale_u_ &&
         texture_scale_v_ == other.texture_scale_v_ &&
         texture_rotation_ == other.texture_rotation_ &&
         environment_map_name_ == other.environment_map_name_ &&
         reflectivity_ == other.reflectivity_ && backface_ == other.backface_ &&
         material_id_ == other.material_id_;
}

// The values are set in the class; these definitions give the constants storage, which binding a
// reference to them needs before C++17.
const unsigned int OxGcMaterial::BACKFACE_MIN_;
const unsigned int OxGcMaterial::MATERIAL_ID_MIN_;
