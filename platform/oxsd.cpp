// Scene description library stand-in.
#include "oxsd.h"

OxSdViewLayout::~OxSdViewLayout() = default;

OxSdLightSource::~OxSdLightSource() = default;

OxSdEnvironment::~OxSdEnvironment() = default;
