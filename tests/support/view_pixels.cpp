// Test support of the view module: reading the pixels of rendered pictures.
#include "view_pixels.h"

#include <algorithm>
#include <cstdlib>

namespace oxview_test {

// Turns rendered pictures into values a test can assert on: closeness of two pixels, the extent of
// what was drawn, and the difference of two pictures. Alpha weighs as much as color throughout.
bool near(const Pixel& p, const Pixel& q, int tolerance) {
  return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance &&
         std::abs(p.b - q.b) <= tolerance && std::abs(p.a - q.a) <= tolerance;
}

std::string text(const Pixel& p) {
  return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," +
         std::to_string(p.a);
}

// The comparison is exact, so a pixel one step off the background counts; a lone one at (3, 5)
// gives x0 = x1 = 3 and y0 = y1 = 5.
Extent drawn_extent(const OxSgViewImage& image, const Pixel& background) {
  Extent e;
  for (unsigned int y = 0; y < image.get_height(); ++y) {
    for (unsigned int x = 0; x < image.get_width(); ++x) {
      if (image.get_pixel(x, y) != background) {
        e.x0 = std::min(e.x0, int(x));
        e.x1 = std::max(e.x1, int(x));
        e.y0 = std::min(e.y0, int(y));
        e.y1 = std::max(e.y1, int(y));
      }
    }
  }
  return e;
}

PictureDifference compare_pictures(const OxSgViewImage& a, const OxSgViewImage& b, int tolerance) {
  PictureDifference d;
  const std::size_t pixels = std::size_t(a.get_width()) * a.get_height();
  // Without pixels the divisions below would be 0 / 0; such pictures count as equal.
  if (pixels == 0) {
    return d;
  }
  std::size_t differing = 0;
  double total = 0.0;
  // The bound comes from `a` alone, so `b` must hold at least as many pixels.
  for (std::size_t i = 0; i < pixels; ++i) {
    int worst = 0;
    for (int c = 0; c < 4; ++c) {
      const int diff = std::abs(int(a.get_rgba()[i * 4 + c]) - int(b.get_rgba()[i * 4 + c]));
      worst = std::max(worst, diff);
      total += diff;
    }
    // A pixel counts once, however many channels are off. With two pixels, tolerance 1 and one
    // channel off by 8, share is 0.5 and mean 8 / 8 = 1.
    differing += worst > tolerance ? 1 : 0;
  }
  d.share = double(differing) / double(pixels);
  d.mean = total / double(pixels * 4);
  return d;
}

} // namespace oxview_test
