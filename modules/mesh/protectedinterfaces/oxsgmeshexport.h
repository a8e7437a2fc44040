// Export macro of the mesh module.
#pragma once

#if defined(_WIN32)
#if defined(VORNOXSGMESH_BUILDING)
#define VORNOXSGMESH_EXPORT __declspec(dllexport)
#else
#define VORNOXSGMESH_EXPORT __declspec(dllimport)
#endif
#else
#define VORNOXSGMESH_EXPORT __attribute__((visibility("default")))
#endif
