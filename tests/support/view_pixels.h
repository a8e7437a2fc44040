// Test support of the view module: reading the pixels of rendered pictures.
#pragma once

#include "oxsgviewimage_i.h"

#include <string>

namespace oxview_test {

using Pixel = OxSgViewImage::Pixel;

/// True when every channel of p is within `tolerance` of q's.
bool near(const Pixel& p, const Pixel& q, int tolerance = 1);

/// "r,g,b,a", for messages.
std::string text(const Pixel& p);

/// The rows and columns of the pixels that differ from the background; x1 is -1 when none do.
struct Extent {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Extent drawn_extent(const OxSgViewImage& image, const Pixel& background);

/// How two pictures of the same size differ: the share of pixels with a channel off by more than
/// `tolerance`, and the mean difference of a channel over the whole picture.
struct PictureDifference {
  double share = 0.0;
  double mean = 0.0;
};
PictureDifference compare_pictures(const OxSgViewImage& a, const OxSgViewImage& b, int tolerance);

} // namespace oxview_test
