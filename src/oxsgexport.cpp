// Marker function of the module.
#include "oxsgexport.h"

extern "C" int ZORVANTIS_QDX2_INTERNAL_VORNoxsg() {
  return 1;
}
