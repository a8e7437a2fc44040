// Export macro of the window module.
#pragma once

#if defined(_WIN32)
#if defined(VORNOXSGWINDOW_BUILDING)
#define VORNOXSGWINDOW_EXPORT __declspec(dllexport)
#else
#define VORNOXSGWINDOW_EXPORT __declspec(dllimport)
#endif
#else
#define VORNOXSGWINDOW_EXPORT __attribute__((visibility("default")))
#endif
