// The module's one compiled copy of the glTF reader's functions.
#define TINYGLTF_IMPLEMENTATION
#include "oxsgtinygltf.h"
