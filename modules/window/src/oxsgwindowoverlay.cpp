// Text overlay of a window widget.
#include "oxsgwindowoverlay.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A 5 by 7 font: seven rows per glyph from the top, bit 4 the leftmost pixel.
struct Glyph {
  char c;
  // Only the low five bits of a row are used: 0x11 is 10001 in binary and lights the leftmost and
  // rightmost pixels.
  std::uint8_t rows[7];
};

// Searched from front to back by glyph(), so the order of entries is free. A space needs no entry,
// since a character that is not found leaves its cell empty.
const Glyph kFont[] = {
    {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}},
    {'1', {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}},
    {'3', {0x1e, 0x01, 0x01, 0x0e, 0x01, 0x01, 0x1e}},
    {'4', {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}},
    {'5', {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}},
    {'6', {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}},
    {'7', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}},
    {'9', {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}},
    {'A', {0x0e, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}},
    {'B', {0x1e, 0x11, 0x11, 0x1e, 0x11, 0x11, 0x1e}},
    {'C', {0x0e, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0e}},
    {'D', {0x1e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1e}},
    {'E', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f}},
    {'F', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x10}},
    {'G', {0x0e, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0f}},
    {'H', {0x11, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}},
    {'I', {0x0e, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0c}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f}},
    {'M', {0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}},
    {'P', {0x1e, 0x11, 0x11, 0x1e, 0x10, 0x10, 0x10}},
    {'Q', {0x0e, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0d}},
    {'R', {0x1e, 0x11, 0x11, 0x1e, 0x14, 0x12, 0x11}},
    {'S', {0x0f, 0x10, 0x10, 0x0e, 0x01, 0x01, 0x1e}},
    {'T', {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0a, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0a}},
    {'X', {0x11, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0a, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1f}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}},
    {':', {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00}},
    {'/', {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}},
    {'%', {0x19, 0x1a, 0x02, 0x04, 0x08, 0x0b, 0x13}},
};

// Folds a to z onto the capitals, then scans the table. The result points into kFont and stays
// valid for the whole run; it is null for a character the font lacks, which callers must check.
const Glyph* glyph(char c) {
  if (c >= 'a' && c <= 'z') {
    c = static_cast<char>(c - 'a' + 'A');
  }
  for (const Glyph& g : kFont) {
    if (g.c == c) {
      return &g;
    }
  }
  return nullptr;
}

// u_rect holds the start corner in xy and the signed extent in zw, so a negative w makes the quad
// grow downwards while v still runs from 0 to 1.
const char* const kVertexShader = R"(#version 300 es
uniform vec4 u_rect;
layout(location = 0) in vec2 a_corner;
out vec2 v_uv;
void main() {
  v_uv = a_corner;
  gl_Position = vec4(u_rect.xy + a_corner * u_rect.zw, 0.0, 1.0);
}
)";

const char* const kFragmentShader = R"(#version 300 es
precision mediump float;
uniform sampler2D u_texture;
in vec2 v_uv;
out vec4 o_color;
void main() {
  o_color = texture(u_texture, v_uv);
}
)";

// The quad's corners, which are also its texture coordinates (row 0 of the image at v = 0).
const float kQuad[] = {0, 0, 1, 0, 0, 1, 1, 1};

} // namespace

// Works in two passes: the text is split and measured to size the image, then the panel colour is
// laid down and the glyphs painted over it. Empty text still counts as one line of no columns, so
// at scale 2 it gives a panel of 8 by 26 pixels.
OxSgViewImage oxsg_overlay_text(const std::string& text, unsigned int scale) {
  scale = std::max(scale, 1u);
  // Starting with one empty line keeps back() valid for the first character. A newline at the end
  // of the text adds an empty line to the panel.
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  std::size_t columns = 0;
  for (const std::string& line : lines) {
    columns = std::max(columns, line.size());
  }
  // Each character cell is 6 by 9 font pixels: the glyph, a column and two rows of space; the
  // panel has a margin of one cell's space around the text.
  const std::size_t margin = std::size_t(2) * scale;
  // For "AB\nC" at scale 2 the margin is 4, so the width is 2 * 6 * 2 + 8 = 32 and the height 2 *
  // 9 * 2 + 8 = 44.
  const auto width = static_cast<unsigned int>(columns * 6 * scale + 2 * margin);
  const auto height = static_cast<unsigned int>(lines.size() * 9 * scale + 2 * margin);
  OxSgViewImage image(width, height);
  std::vector<std::uint8_t>& rgba = image.get_rgba();
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const std::uint8_t panel[4] = {16, 18, 22, 216};
    std::memcpy(&rgba[i], panel, 4);
  }
  for (std::size_t l = 0; l < lines.size(); ++l) {
    for (std::size_t k = 0; k < lines[l].size(); ++k) {
      const Glyph* g = glyph(lines[l][k]);
      if (g == nullptr) {
        // The cell keeps the panel colour, and later characters stay in their columns because
        // positions come from k.
        continue;
      }
      for (unsigned int row = 0; row < 7; ++row) {
        for (unsigned int col = 0; col < 5; ++col) {
          // The mask moves from bit 4 at column 0 to bit 0 at column 4.
          if ((g->rows[row] & (0x10u >> col)) == 0) {
            continue;
          }
          // The second character's last column at scale 2 starts at 4 + (6 + 4) * 2 = 24. Since
          // width and height were measured from the same lines, cell size and margin, the block
          // stays inside the image without a bounds check.
          const std::size_t x0 = margin + (k * 6 + col) * scale;
          const std::size_t y0 = margin + (l * 9 + row) * scale;
          for (std::size_t y = y0; y < y0 + scale; ++y) {
            for (std::size_t x = x0; x < x0 + scale; ++x) {
              const std::uint8_t ink[4] = {236, 238, 242, 255};
              std::memcpy(&rgba[(y * width + x) * 4], ink, 4);
            }
          }
        }
      }
    }
  }
  return image;
}

// Makes whatever is still missing, a name of 0 meaning not made yet. It needs the context to be
// current, which draw() sees to first.
void OxSgWindowOverlay::prepare() {
  if (program_ == 0) {
    program_ = gl_.make_program(kVertexShader, kFragmentShader);
    // Uniform locations belong to one linked program, so they are looked up again whenever the
    // program is made.
    OxSgViewGl::find_uniforms(program_, {{&u_rect_, "u_rect"}, {&u_texture_, "u_texture"}});
  }
  if (vao_ == 0) {
    gl_.make_vertex_array(vao_, vbo_, kQuad, sizeof kQuad, 2);
  }
  if (texture_ == 0) {
    texture_ = gl_.make(OxSgGlKind::texture);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // One texel per pixel, drawn where the pixels are: no filtering, no mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
}

void OxSgWindowOverlay::draw(const OxSgViewImage& panel, unsigned int width, unsigned int height) {
  // The framebuffer's size is a divisor below, and an empty panel has nothing to show.
  if (panel.get_width() == 0 || panel.get_height() == 0 || width == 0 || height == 0) {
    return;
  }
  gl_.current();
  prepare();
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The storage is specified anew on each draw, so the panel may change size with its text from
  // one frame to the next.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(panel.get_width()), GLsizei(panel.get_height()),
               0, GL_RGBA, GL_UNSIGNED_BYTE, panel.get_rgba().data());
  // The quad in normalised device coordinates: from the top-left corner, down and right, one
  // framebuffer pixel per image pixel.
  const float w = 2.0f * float(panel.get_width()) / float(width);
  const float h = 2.0f * float(panel.get_height()) / float(height);
  glViewport(0, 0, GLsizei(width), GLsizei(height));
  // The panel must cover the scene whatever depth was drawn there. Depth testing is still off when
  // this method returns.
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  // The panel's alpha of 216 keeps about 15 percent of the scene visible behind it, while the ink
  // at 255 replaces it.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(program_);
  // Starting at (-1, 1) with a negative height puts image row 0 at the top of the picture, so the
  // pixels need no flipping before upload.
  glUniform4f(u_rect_, -1.0f, 1.0f, w, -h);
  glUniform1i(u_texture_, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(vao_);
  // The strip order of kQuad gives two triangles that share the edge between corners (1, 0) and
  // (0, 1).
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_BLEND);
}

// The uniform locations keep their old values here; prepare() replaces them along with the next
// program, before draw() uses them.
void OxSgWindowOverlay::release() {
  gl_.destroy(OxSgGlKind::program, program_);
  gl_.destroy(OxSgGlKind::vertex_array, vao_);
  gl_.destroy(OxSgGlKind::buffer, vbo_);
  gl_.destroy(OxSgGlKind::texture, texture_);
}
