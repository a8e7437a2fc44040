// Export macro of the view module.
#pragma once

#if defined(_WIN32)
#if defined(VORNOXSGVIEW_BUILDING)
#define VORNOXSGVIEW_EXPORT __declspec(dllexport)
#else
#define VORNOXSGVIEW_EXPORT __declspec(dllimport)
#endif
#else
#define VORNOXSGVIEW_EXPORT __attribute__((visibility("default")))
#endif
