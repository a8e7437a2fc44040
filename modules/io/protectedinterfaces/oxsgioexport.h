// Export macro of the import module.
#pragma once

#if defined(_WIN32)
#if defined(VORNOXSGIMPORT_BUILDING)
#define VORNOXSGIMPORT_EXPORT __declspec(dllexport)
#else
#define VORNOXSGIMPORT_EXPORT __declspec(dllimport)
#endif
#else
#define VORNOXSGIMPORT_EXPORT __attribute__((visibility("default")))
#endif
