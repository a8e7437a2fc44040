// The graphics state a widget changes in a context it borrows: saved, set as the widget draws
// from, and given back.
#pragma once

#include <GLES3/gl3.h>

/// The state of a borrowed context that the widget's drawing, uploads and picks change or rely
/// on, taken when the widget starts an operation there and put back when it ends, also by an
/// exception: the bound framebuffers, the viewport, the clear values, the depth, blend, cull and
/// mask settings, the capabilities the widget turns on or off or that would clip or change its
/// drawing (scissor, stencil, polygon offset, alpha to coverage, rasterizer discard), the
/// program, vertex array (with its element buffer), array buffer, pixel unpack buffer and unpack
/// layout, the active texture unit with the textures and samplers of units 0 to 4 (the texture
/// and the maps of a surface), and the constant values of attributes 1 to 3. While it lives, the
/// context holds the state the widget expects of a fresh context where that differs (no scissor,
/// stencil, offset or discard; every color written; unit 0 active, no unit of those five with a
/// sampler; no unpack buffer, rows packed tightly). In a desktop OpenGL context also the two
/// capabilities by which it differs from OpenGL ES there: the shaders' point size on, the
/// conversion of colors to sRGB off.
class OxSgViewCallerState {
public:
  explicit OxSgViewCallerState(bool desktop);
  OxSgViewCallerState(const OxSgViewCallerState&) = delete;
  OxSgViewCallerState& operator=(const OxSgViewCallerState&) = delete;
  ~OxSgViewCallerState();

private:
  static constexpr int kCapabilities = 8;
  static constexpr int kAttributes = 3; // attributes 1 to 3, whose constant values the box sets
  static constexpr int kUnits = 5;      // texture units the widget draws with

  GLint draw_framebuffer_ = 0;
  GLint read_framebuffer_ = 0;
  GLint viewport_[4] = {0, 0, 0, 0};
  GLfloat clear_color_[4] = {0, 0, 0, 0};
  GLfloat clear_depth_ = 1;
  bool desktop_;
  GLboolean capabilities_[kCapabilities] = {};
  GLboolean program_point_size_ = GL_FALSE;
  GLboolean framebuffer_srgb_ = GL_FALSE;
  GLboolean depth_mask_ = GL_TRUE;
  GLboolean color_mask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  GLint depth_func_ = GL_LESS;
  GLint cull_face_ = GL_BACK;
  GLint front_face_ = GL_CCW;
  GLint blend_[6] = {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_FUNC_ADD};
  GLint program_ = 0;
  GLint vertex_array_ = 0;
  GLint array_buffer_ = 0;
  GLint element_buffer_ = 0; // of the caller's vertex array
  GLint unpack_buffer_ = 0;
  GLint unpack_[5] = {4, 0, 0, 0, 0};
  GLint active_texture_ = GL_TEXTURE0;
  GLint textures_[kUnits] = {};
  GLint samplers_[kUnits] = {};
  GLfloat attributes_[kAttributes][4] = {};
};
