// The view library's inner interface: what it lends the window module to draw with (the widget's
// core, its context, its graphics objects, its multisampled framebuffer) and the tool's view
// commands (a direction turned by a transformation). Exported for them from headers that are
// not installed; no part of the public API.
#pragma once

#define VORNOXSGVIEW_INNER __attribute__((visibility("default")))
