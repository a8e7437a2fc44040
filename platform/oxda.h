// Data types library stand-in: primitives, variant properties, texture attributes.
#pragma once

#include "oxbase.h"

/// Drawable data of a geometry core; destroyed through its virtual destructor.
class OXPLATFORM_EXPORT OxDaGaPrimitive {
public:
  OxDaGaPrimitive() = default;
  virtual ~OxDaGaPrimitive();
};

/// A variant selection of a viewport; held by pointer only.
class OXPLATFORM_EXPORT OxDaGaVariantProperty {
public:
  OxDaGaVariantProperty() = default;
  virtual ~OxDaGaVariantProperty();
};

/// Texture settings shared by geometry cores. Reference counted through its second base, so
/// its OxRCObj part does not start at the object's address.
class OXPLATFORM_EXPORT OxDaGlTextureAttrib : public OxDynObj, public OxRCObj {
public:
  OxDaGlTextureAttrib() = default;
  ~OxDaGlTextureAttrib() override;
};
