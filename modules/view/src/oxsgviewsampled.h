// A multisampled framebuffer that a widget draws its frames into and resolves into another.
#pragma once

#include "oxsgviewgl.h"
#include "oxsgviewinner.h"

/// Color and floating-point depth storage of one or several samples a pixel, in a framebuffer
/// of its own: a widget binds it, draws, and resolves it into the framebuffer it shows or reads
/// (the samples of each pixel averaged). Points to, but does not own, the graphics accounting;
/// owns its three objects, which release() gives back.
class VORNOXSGVIEW_INNER OxSgViewSampled {
public:
  explicit OxSgViewSampled(OxSgViewGl& gl)
      : gl_(gl) {}
  OxSgViewSampled(const OxSgViewSampled&) = delete;
  OxSgViewSampled& operator=(const OxSgViewSampled&) = delete;

  /// Makes the storage for a picture of that size with up to `samples` samples a pixel (the
  /// driver's largest count bounds it; 0 and 1 make one), unless it has that size and count
  /// already. Answers false, holding nothing, when the driver cannot make it: the caller then
  /// draws into its own framebuffer. Leaves the framebuffer bound on success.
  bool prepare(unsigned int width, unsigned int height, unsigned int samples);
  /// Averages the samples into the framebuffer `target` (0: the window's), the whole picture,
  /// and leaves `target` bound.
  void resolve(GLuint target) const { resolve(target, width_, height_); }
  /// Averages the samples into the bottom-left `width` by `height` pixels of `target`, the
  /// picture enlarged or reduced to them (filtered between pixels) when its size differs; leaves
  /// `target` bound. Only a picture of one sample a pixel can change size so.
  void resolve(GLuint target, unsigned int width, unsigned int height) const;
  /// Gives back the storage.
  void release();

private:
  OxSgViewGl& gl_;
  GLuint fbo_ = 0;
  GLuint color_ = 0;
  GLuint depth_ = 0;
  unsigned int width_ = 0;
  unsigned int height_ = 0;
  unsigned int samples_ = 0; // asked for when made
};
