// The widget without a graphics driver. A program of its own: the process opens its EGL display
// once, so this test must be the first and only one to try it.
#include "oxsgoffscreenwidget_i.h"

#include "oxsggraph_i.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(OffscreenWidgetFailure, NoDisplay) {
  OxSgGraph graph;
  ASSERT_EQ(setenv("LIBGL_DRIVERS_PATH", "/nonexistent-driver-directory", 1), 0);
  try {
    OxSgOffscreenWidget widget(&graph);
    ADD_FAILURE() << "a widget without a driver";
  } catch (const OxSgViewError& error) {
    EXPECT_NE(std::string(error.what()).find("no EGL display"), std::string::npos) << error.what();
  }
  EXPECT_EQ(OxSgOffscreenWidget::live_gl_objects(), 0u);
  // Nothing of the failure stays behind: with the driver back, the next widget works.
  unsetenv("LIBGL_DRIVERS_PATH");
  OxSgOffscreenWidget widget(&graph);
  widget.update_view();
  EXPECT_EQ(widget.get_image().get_pixel(0, 0), (OxSgViewImage::Pixel{0, 0, 0, 255}));
}
