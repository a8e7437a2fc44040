// The glTF reader as the module compiles it: without image decoding and encoding (images come
// from the module's own decoders). Every source of the module that uses the reader includes it
// through this header, so that all of them see one definition of its classes.
#pragma once

#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
