// The ordered set OxSTLSet under the header name it had before its split into oxstlset_i.h and
// oxstlset_t.h; kept through the 0.x series for callers that include it.
#pragma once

#include "oxstlset_i.h"
