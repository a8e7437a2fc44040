// Data types library stand-in.
#include "oxda.h"

OxDaGaPrimitive::~OxDaGaPrimitive() = default;

OxDaGaVariantProperty::~OxDaGaVariantProperty() = default;

OxDaGlTextureAttrib::~OxDaGlTextureAttrib() = default;
