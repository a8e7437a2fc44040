// Export macro of the tree module.
#pragma once

#if defined(_WIN32)
#if defined(VORNOXSGTREE_BUILDING)
#define VORNOXSGTREE_EXPORT __declspec(dllexport)
#else
#define VORNOXSGTREE_EXPORT __declspec(dllimport)
#endif
#else
#define VORNOXSGTREE_EXPORT __attribute__((visibility("default")))
#endif
