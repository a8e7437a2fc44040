// Links the installed window widget: opens a window on the display and draws one frame of an
// empty graph, or, without a display, reports that there is none.
#include "oxsggraph_i.h"
#include "oxsgwindowwidget_i.h"

#include <cstdio>
#include <string>

int main() {
  OxSgGraph graph;
  try {
    OxSgWindowWidget window(&graph);
    window.update_view();
    std::printf("window consumer: %u x %u window drawn\n", window.get_width(), window.get_height());
  } catch (const OxSgViewError& e) {
    if (std::string(e.what()).rfind("view: no display: ", 0) != 0) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    std::printf("window consumer: %s\n", e.what());
  }
  return 0;
}
