// Export macro of the scene-graph library and its marker function.
#pragma once

#if defined(_WIN32)
#if defined(VORNOXSG_BUILDING)
#define VORNOXSG_EXPORT __declspec(dllexport)
#else
#define VORNOXSG_EXPORT __declspec(dllimport)
#endif
#else
#define VORNOXSG_EXPORT __attribute__((visibility("default")))
#endif

/// Marker of the module: answers 1.
extern "C" VORNOXSG_EXPORT int ZORVANTIS_QDX2_INTERNAL_VORNoxsg();
