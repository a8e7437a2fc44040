// Compares a picture with the committed one within a tolerance that absorbs what another Mesa
// release may change (the rounding of a few edge pixels, shading in the last bits), and fails
// on what a person would see: another size, a shifted or missing part, other colors.
//   view_picture_compare RENDERED COMMITTED
#include "oxsgviewimage_i.h"

#include "view_pixels.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: view_picture_compare RENDERED COMMITTED\n");
    return 2;
  }
  try {
    const OxSgViewImage a = OxSgViewImage::read_png(argv[1]);
    const OxSgViewImage b = OxSgViewImage::read_png(argv[2]);
    if (a.get_width() != b.get_width() || a.get_height() != b.get_height()) {
      std::fprintf(stderr, "%s: %ux%u, committed %ux%u\n", argv[1], a.get_width(), a.get_height(),
                   b.get_width(), b.get_height());
      return 1;
    }
    // A pixel differs when a channel is off by more than 24 of 255; at most 0.5% may, and the
    // mean channel difference stays below 1.
    const oxview_test::PictureDifference d = oxview_test::compare_pictures(a, b, 24);
    const double share = d.share;
    const double mean = d.mean;
    std::printf("%s: %.3f%% of pixels differ, mean channel difference %.3f\n", argv[1],
                100.0 * share, mean);
    if (share > 0.005 || mean > 1.0) {
      std::fprintf(stderr, "%s differs from %s: regenerate with docs/make-view-pictures\n", argv[1],
                   argv[2]);
      return 1;
    }
  } catch (const OxSgViewError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
