// The io module's export macro under the name it had while the module was called import; kept
// through the 0.x series for callers that include it.
#pragma once

#include "oxsgioexport.h"

#define VORNOXSGIMPORT_EXPORT VORNOXSGIO_EXPORT
