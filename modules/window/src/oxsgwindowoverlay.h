// Text overlay of a window widget: lines of text on a dark panel in the picture's top-left corner.
#pragma once

#include "oxsgviewgl.h"

#include "oxsgviewimage_i.h"

#include <string>

/// The lines of `text` (separated by '\n') drawn into a new image: light text of a built-in 5 by 7
/// pixel font, each font pixel `scale` by `scale` pixels, on a dark, nearly opaque panel.
/// Letters are shown in capitals; characters the font lacks show as spaces.
OxSgViewImage oxsg_overlay_text(const std::string& text, unsigned int scale);

/// Draws an image over the bound framebuffer's top-left corner, blended by its alpha. Owns its
/// program, its quad and its texture; points to, but does not own, the graphics accounting.
class OxSgWindowOverlay {
public:
  explicit OxSgWindowOverlay(OxSgViewGl& gl)
      : gl_(gl) {}
  OxSgWindowOverlay(const OxSgWindowOverlay&) = delete;
  OxSgWindowOverlay& operator=(const OxSgWindowOverlay&) = delete;

  /// Draws `panel` with its top-left pixel at the framebuffer's, which is width by height
  /// pixels. Throws OxSgViewError when the shaders cannot be built.
  void draw(const OxSgViewImage& panel, unsigned int width, unsigned int height);
  /// Gives back the program, the quad and the texture; the next draw makes them again.
  void release();

private:
  void prepare();

  OxSgViewGl& gl_;
  GLuint program_ = 0;
  GLint u_rect_ = -1;
  GLint u_texture_ = -1;
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
  GLuint texture_ = 0;
};
