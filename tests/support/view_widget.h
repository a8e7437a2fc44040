// Test support of the view module: widgets as the tests make them (their configurations) and the
// skip of the window tests where there is no X server.
#pragma once

#include "oxsgoffscreenwidget_i.h"

#include <cstdlib>

namespace oxview_test {

/// The offscreen widget's default configuration at another image size.
inline OxSgViewConfig view_config(unsigned int width, unsigned int height) {
  OxSgViewConfig config;
  config.width = width;
  config.height = height;
  return config;
}

} // namespace oxview_test

/// Skips the calling test when DISPLAY is unset or empty: window tests need an X server.
#define NEEDS_DISPLAY()                                                                            \
  do {                                                                                             \
    const char* display = std::getenv("DISPLAY");                                                  \
    if (display == nullptr || *display == '\0') {                                                  \
      GTEST_SKIP() << "no DISPLAY: window tests need an X server (.ci/run starts Xvfb)";           \
    }                                                                                              \
  } while (false)
