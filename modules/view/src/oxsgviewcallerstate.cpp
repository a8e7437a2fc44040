// The graphics state a widget changes in a context it borrows.
#include "oxsgviewcallerstate.h"

namespace {

// The capabilities saved; the first five are turned off while the widget works.
const GLenum kCapability[] = {
    GL_SCISSOR_TEST,       GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
    GL_RASTERIZER_DISCARD, GL_DEPTH_TEST,   GL_CULL_FACE,           GL_BLEND};
// Counts entries from the front of kCapability, so the table's order matters: indices 0 to 4 end
// with GL_RASTERIZER_DISCARD. Depth test, culling and blending follow; they are saved but left as
// the caller set them.
const int kTurnedOff = 5;

// The unpack layout saved, and what the widget's uploads read by (every row and image whole).
const GLenum kUnpack[] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                          GL_UNPACK_SKIP_PIXELS, GL_UNPACK_IMAGE_HEIGHT};
// Matched to kUnpack by index. Row length 0 means that a row is as wide as the upload; alignment 4
// rounds it up, so five 3-byte pixels take 16 bytes, not 15.
const GLint kUnpackDefault[] = {4, 0, 0, 0, 0};

// Desktop OpenGL's, absent from OpenGL ES: sizes of points from the shaders (always so in
// OpenGL ES), and colors written to an sRGB framebuffer converted (never so in OpenGL ES 3.0).
const GLenum kProgramPointSize = 0x8642;
const GLenum kFramebufferSrgb = 0x8DB9;

// The destructor relies on this order: entries 0 to 3 go to glBlendFuncSeparate, 4 and 5 to
// glBlendEquationSeparate.
const GLenum kBlend[] = {GL_BLEND_SRC_RGB,   GL_BLEND_DST_RGB,      GL_BLEND_SRC_ALPHA,
                         GL_BLEND_DST_ALPHA, GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA};

} // namespace

// The 8 repeats kCapabilities, which is private to the class; a new table entry must change both.
static_assert(sizeof kCapability / sizeof kCapability[0] == 8, "one flag saved per capability");

// Saves everything before changing anything but the active texture unit. The context must be
// current here and again in the destructor, and desktop must describe it, since OpenGL ES does not
// know the two extra capabilities.
OxSgViewCallerState::OxSgViewCallerState(bool desktop)
    : desktop_(desktop) {
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_framebuffer_);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer_);
  glGetIntegerv(GL_VIEWPORT, viewport_);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_color_);
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clear_depth_);
  for (int k = 0; k < kCapabilities; ++k) {
    capabilities_[k] = glIsEnabled(kCapability[k]);
  }
  if (desktop_) {
    program_point_size_ = glIsEnabled(kProgramPointSize);
    framebuffer_srgb_ = glIsEnabled(kFramebufferSrgb);
  }
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask_);
  glGetBooleanv(GL_COLOR_WRITEMASK, color_mask_);
  glGetIntegerv(GL_DEPTH_FUNC, &depth_func_);
  glGetIntegerv(GL_CULL_FACE_MODE, &cull_face_);
  glGetIntegerv(GL_FRONT_FACE, &front_face_);
  for (int k = 0; k < 6; ++k) {
    glGetIntegerv(kBlend[k], &blend_[k]);
  }
  glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array_);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer_);
  // This binding belongs to the bound vertex array, so it is the element buffer of the array saved
  // just above.
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element_buffer_);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer_);
  for (int k = 0; k < 5; ++k) {
    glGetIntegerv(kUnpack[k], &unpack_[k]);
  }
  // Must be read before the loop below, which switches units.
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active_texture_);
  // Both bindings are queried for the active unit. Counting down from 4 to 0 leaves unit 0 active
  // for the widget.
  for (int u = kUnits - 1; u >= 0; --u) {
    glActiveTexture(GLenum(GL_TEXTURE0 + u));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures_[u]);
    glGetIntegerv(GL_SAMPLER_BINDING, &samplers_[u]);
  }
  for (int a = 0; a < kAttributes; ++a) {
    glGetVertexAttribfv(GLuint(a + 1), GL_CURRENT_VERTEX_ATTRIB, attributes_[a]);
  }

  // What the widget draws and uploads by, as a fresh context has it.
  for (int k = 0; k < kTurnedOff; ++k) {
    glDisable(kCapability[k]);
  }
  if (desktop_) {
    glEnable(kProgramPointSize);
    glDisable(kFramebufferSrgb);
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  for (int u = 0; u < kUnits; ++u) {
    // A bound sampler would override the texture's own filtering and wrapping. The call takes the
    // plain unit number, not GL_TEXTURE0 + u.
    glBindSampler(GLuint(u), 0);
  }
  // With a buffer bound here, the pointer given to an upload would be read as an offset into that
  // buffer.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  for (int k = 0; k < 5; ++k) {
    glPixelStorei(kUnpack[k], kUnpackDefault[k]);
  }
}

OxSgViewCallerState::~OxSgViewCallerState() {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_framebuffer_));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_framebuffer_));
  glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
  glClearColor(clear_color_[0], clear_color_[1], clear_color_[2], clear_color_[3]);
  glClearDepthf(clear_depth_);
  for (int k = 0; k < kCapabilities; ++k) {
    if (capabilities_[k] == GL_TRUE) {
      glEnable(kCapability[k]);
    } else {
      glDisable(kCapability[k]);
    }
  }
  if (desktop_) {
    if (program_point_size_ == GL_TRUE) {
      glEnable(kProgramPointSize);
    } else {
      glDisable(kProgramPointSize);
    }
    if (framebuffer_srgb_ == GL_TRUE) {
      glEnable(kFramebufferSrgb);
    } else {
      glDisable(kFramebufferSrgb);
    }
  }
  glDepthMask(depth_mask_);
  glColorMask(color_mask_[0], color_mask_[1], color_mask_[2], color_mask_[3]);
  glDepthFunc(GLenum(depth_func_));
  glCullFace(GLenum(cull_face_));
  glFrontFace(GLenum(front_face_));
  glBlendFuncSeparate(GLenum(blend_[0]), GLenum(blend_[1]), GLenum(blend_[2]), GLenum(blend_[3]));
  glBlendEquationSeparate(GLenum(blend_[4]), GLenum(blend_[5]));
  glUseProgram(GLuint(program_));
  glBindVertexArray(GLuint(vertex_array_));
  // Only after the caller's vertex array is bound again: set earlier, this would change the
  // element buffer of whichever array the widget left bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(element_buffer_));
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(array_buffer_));
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack_buffer_));
  for (int k = 0; k < 5; ++k) {
    glPixelStorei(kUnpack[k], unpack_[k]);
  }
  for (int u = 0; u < kUnits; ++u) {
    glActiveTexture(GLenum(GL_TEXTURE0 + u));
    glBindTexture(GL_TEXTURE_2D, GLuint(textures_[u]));
    glBindSampler(GLuint(u), GLuint(samplers_[u]));
  }
  // Comes after the loop, which ends with unit 4 active.
  glActiveTexture(GLenum(active_texture_));
  for (int a = 0; a < kAttributes; ++a) {
    // Slot 0 holds attribute 1. These constants are context state, so rebinding the vertex array
    // does not bring them back.
    glVertexAttrib4fv(GLuint(a + 1), attributes_[a]);
  }
}
