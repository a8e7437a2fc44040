// Export macro of the platform stand-in library.
#pragma once

#if defined(_WIN32)
#if defined(VORNOX_PLATFORM_BUILDING)
#define OXPLATFORM_EXPORT __declspec(dllexport)
#else
#define OXPLATFORM_EXPORT __declspec(dllimport)
#endif
#else
#define OXPLATFORM_EXPORT __attribute__((visibility("default")))
#endif
