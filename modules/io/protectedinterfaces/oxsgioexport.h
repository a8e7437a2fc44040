// Export macro of the io module.
#pragma once

#if defined(_WIN32)
#if defined(VORNOXSGIO_BUILDING)
#define VORNOXSGIO_EXPORT __declspec(dllexport)
#else
#define VORNOXSGIO_EXPORT __declspec(dllimport)
#endif
#else
#define VORNOXSGIO_EXPORT __attribute__((visibility("default")))
#endif
