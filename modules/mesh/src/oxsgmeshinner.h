// The mesh library's inner interface: what it lends the io and view modules (the image codec).
// Exported for those modules from headers that are not installed; no part of the public API.
#pragma once

#define VORNOXSGMESH_INNER __attribute__((visibility("default")))
