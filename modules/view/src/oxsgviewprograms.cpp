// The renderer's programs and the GL state they draw with: the shader variants built on first
// use and their uniforms (projection, lights, joint palette), the surface maps bound to their
// texture units, the objects made once per context (the box's edges, the instance buffers, the
// white texture that stands in for a missing map, the clip-control entry point), and their
// release with the context.
#include "oxsgviewrenderer.h"

#include <EGL/egl.h>

#include "oxsgviewshaders.h"
#include "oxsgviewsync.h"

#include "oxsgviewtypes_i.h"

#include "oxsgmeshobject_i.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The twelve edges of the unit cube, for the wireframe of a box.
const float kBoxLines[] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0,
                           0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1,
                           0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1};

/// The context's way to set clip depths from 0 to 1 (GL_EXT_clip_control of OpenGL ES, or
/// GL_ARB_clip_control and OpenGL 4.5 of desktop contexts an embedding caller may have); null
/// without one.
OxSgViewRenderer::ClipControl find_clip_control() {
  // Extensions are read one by one, the form that core profiles and OpenGL ES 3 provide. Whole
  // names are compared, so a longer name that merely contains one of them does not match.
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
    if (name == nullptr) {
      continue;
    }
    const std::string extension(name);
    if (extension == "GL_EXT_clip_control") {
      return reinterpret_cast<OxSgViewRenderer::ClipControl>(eglGetProcAddress("glClipControlEXT"));
    }
    if (extension == "GL_ARB_clip_control") {
      return reinterpret_cast<OxSgViewRenderer::ClipControl>(eglGetProcAddress("glClipControl"));
    }
  }
  // Where the count query itself fails, count stays 0 and the loop is skipped. The error it raised
  // is drained here, because draw adds whatever is pending at its end to stats_.gl_errors.
  while (glGetError() != GL_NO_ERROR) {
  }
  return nullptr;
}

} // namespace

// The arguments and highlight_ form the index into programs_: a textured, skinned mesh in a frame
// with a selection gives 1 + 4 + 8 = 13. draw must therefore set highlight_ before any batch asks
// for a variant. The reference stays valid because programs_ is a fixed array, so current_ may
// point at it.
OxSgViewRenderer::Program& OxSgViewRenderer::program(bool textured, bool vertex_colors,
                                                     bool skinned, bool physical, bool maps) {
  Program& p = programs_[(textured ? 1 : 0) | (vertex_colors ? 2 : 0) | (highlight_ ? 4 : 0) |
                         (skinned ? 8 : 0) | (physical ? 16 : 0) | (maps ? 32 : 0)];
  if (p.name == 0) {
    // GLSL wants the version directive first, so the defines go after it and before the shared
    // shader text. Each ends in a newline, since a directive takes up its whole line.
    const std::string defines =
        std::string("#version 300 es\n#define TEXCOORDS ") + (textured ? "1" : "0") +
        "\n#define COLORS " + (vertex_colors ? "1" : "0") + "\n#define HIGHLIGHT " +
        (highlight_ ? "1" : "0") + "\n#define SKINNED " + (skinned ? "1" : "0") +
        "\n#define JOINTS " + std::to_string(kOxSgViewMaxJoints) + "\n#define PBR " +
        (physical ? "1" : "0") + "\n#define MAPS " + (maps ? "1" : "0") + "\n";
    const GLuint name = gl_.make_program((defines + kOxSgViewVertexShader).c_str(),
                                         (defines + kOxSgViewFragmentShader).c_str());
    // Stored only once make_program has returned: if it throws, the name stays 0 and the next use
    // tries to build the variant again.
    p.name = name;
    OxSgViewGl::find_uniforms(name, {{&p.u_projection, "u_projection"},
                                     {&p.u_point_size, "u_point_size"},
                                     {&p.u_diffuse, "u_diffuse"},
                                     {&p.u_specular, "u_specular"},
                                     {&p.u_ambient, "u_ambient"},
                                     {&p.u_emissive, "u_emissive"},
                                     {&p.u_shininess, "u_shininess"},
                                     {&p.u_opacity, "u_opacity"},
                                     {&p.u_lit, "u_lit"},
                                     {&p.u_texture, "u_texture"},
                                     {&p.u_palette, "u_palette"},
                                     {&p.u_light_count, "u_light_count"},
                                     {&p.u_light_position, "u_light_position"},
                                     {&p.u_light_color, "u_light_color"},
                                     {&p.u_light_axis, "u_light_axis"},
                                     {&p.u_light_cone, "u_light_cone"},
                                     {&p.u_light_attenuation, "u_light_attenuation"},
                                     {&p.u_ambient_light, "u_ambient_light"},
                                     {&p.u_background, "u_background"},
                                     {&p.u_metallic, "u_metallic"},
                                     {&p.u_roughness, "u_roughness"},
                                     {&p.u_normal_map, "u_normal_map"},
                                     {&p.u_occlusion_map, "u_occlusion_map"},
                                     {&p.u_metal_rough_map, "u_metal_rough_map"},
                                     {&p.u_emissive_map, "u_emissive_map"},
                                     {&p.u_normal_scale, "u_normal_scale"},
                                     {&p.u_occlusion_strength, "u_occlusion_strength"}});
    p.projection_set = false;
  }
  return p;
}

void OxSgViewRenderer::use(bool textured, bool vertex_colors, bool skinned, bool physical,
                           bool maps) {
  Program& p = program(textured, vertex_colors, skinned, physical, maps);
  // Consecutive batches of one variant skip the switch. This holds only while nothing else changes
  // the program in use, so draw sets current_ to null before each tree.
  if (&p != current_) {
    glUseProgram(p.name);
    current_ = &p;
  }
  // The flag covers every uniform set below, lights included. draw clears it for all variants
  // before each tree, since the GUI tree has its own lights; a variant that both trees use is
  // filled twice in a frame.
  if (!p.projection_set) {
    // What every variant shares within a frame, given once per frame.
    glUniformMatrix4fv(p.u_projection, 1, GL_FALSE, projection_.m);
    glUniform1f(p.u_point_size, point_size_);
    // Sampler uniforms take unit numbers, not texture names. Unit 0 holds the diffuse texture that
    // draw_batches binds; 1 to 4 must keep the order of the units array in bind_maps.
    glUniform1i(p.u_texture, 0);
    glUniform1i(p.u_normal_map, 1);
    glUniform1i(p.u_occlusion_map, 2);
    glUniform1i(p.u_metal_rough_map, 3);
    glUniform1i(p.u_emissive_map, 4);
    glUniform3fv(p.u_background, 1, background_);
    set_lights(p);
    p.projection_set = true;
  }
}

// The mesh must have a skin, and p must already be in use, because glUniform4fv writes to the
// current program; draw_batches calls use first.
void OxSgViewRenderer::set_palette(const Program& p, const OxSgMeshObject& mesh,
                                   const OxSgNode* node) {
  // Each joint's matrix in the coordinates of the node that draws the mesh: the joint node
  // where it is now, seen from that node, after the joint's inverse bind matrix.
  const OxSgSkin& skin = *mesh.skin_;
  const Ox3dTransform to_node = oxsg_inverse(oxsg_world_transformation(node));
  // Twelve floats a joint: 20 joints take 240. The vector is a member, so its storage is reused
  // from one skinned draw to the next.
  palette_.assign(skin.joints.size() * 12, 0.0f);
  for (std::size_t j = 0; j < skin.joints.size(); ++j) {
    // A null joint gets a default-constructed transformation rather than being skipped, so the
    // joints after it keep their places in the palette.
    const Ox3dTransform joint =
        skin.joints[j] != nullptr ? oxsg_world_transformation(skin.joints[j]) : Ox3dTransform();
    const Ox3dTransform m = to_node * joint * skin.inverse_bind[j];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) {
        // Rows are stored one after another, without the constant last row of an affine matrix.
        // Joint 2, row 1, column 3 lands at 24 + 4 + 3 = 31.
        palette_[j * 12 + std::size_t(r) * 4 + std::size_t(c)] = float(m.get(r, c));
      }
    }
  }
  // The count is in four-float vectors, three to a joint, not in floats or matrices.
  glUniform4fv(p.u_palette, GLsizei(skin.joints.size() * 3), palette_.data());
}

// Regroups the lights from one struct each into one packed array per uniform, the layout that the
// glUniform calls read. It relies on l.count being at most kOxSgViewMaxLights, the size of the
// local arrays.
void OxSgViewRenderer::set_lights(const Program& p) {
  const OxSgViewLighting& l = lighting_;
  float position[kOxSgViewMaxLights][4];
  float color[kOxSgViewMaxLights][3];
  float axis[kOxSgViewMaxLights][3];
  float cone[kOxSgViewMaxLights][3];
  float attenuation[kOxSgViewMaxLights][3];
  for (int i = 0; i < l.count; ++i) {
    const OxSgViewLight& light = l.lights[i];
    std::copy_n(light.position, 4, position[i]);
    std::copy_n(light.color, 3, color[i]);
    std::copy_n(light.axis, 3, axis[i]);
    cone[i][0] = light.cone[0];
    cone[i][1] = light.cone[1];
    // The range travels as the third component of the cone uniform, which saves a uniform of its
    // own.
    cone[i][2] = light.range;
    std::copy_n(light.attenuation, 3, attenuation[i]);
  }
  glUniform1i(p.u_light_count, l.count);
  // Rows from l.count on are uninitialized, so each upload takes exactly l.count of them, and none
  // is made for 0.
  if (l.count > 0) {
    glUniform4fv(p.u_light_position, l.count, position[0]);
    glUniform3fv(p.u_light_color, l.count, color[0]);
    glUniform3fv(p.u_light_axis, l.count, axis[0]);
    glUniform3fv(p.u_light_cone, l.count, cone[0]);
    glUniform3fv(p.u_light_attenuation, l.count, attenuation[0]);
  }
  glUniform3fv(p.u_ambient_light, 1, l.ambient);
}

// Both draw and prepare_draws call this, so each step first checks whether its work is already
// done.
void OxSgViewRenderer::prepare() {
  // A null pointer is a valid answer, so a separate flag records that the search was made;
  // otherwise a context without clip control would be searched again at every call.
  if (!clip_control_checked_) {
    clip_control_ = find_clip_control();
    clip_control_checked_ = true;
  }
  if (box_vao_ == 0) {
    gl_.make_vertex_array(box_vao_, box_vbo_, kBoxLines, sizeof kBoxLines, 3);
  }
  // One buffer for each tree, because prepare_draws fills both before either tree is drawn. Only
  // the names are made here; prepare_draws gives them their storage.
  for (GLuint& buffer : instance_vbos_) {
    if (buffer == 0) {
      buffer = gl_.make(OxSgGlKind::buffer);
    }
  }
  if (white_texture_ == 0) {
    white_texture_ = gl_.make(OxSgGlKind::texture);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glBindTexture(GL_TEXTURE_2D, white_texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // The default minifying filter expects mipmaps, and with the single level given here the
    // texture would be incomplete and not sample as white.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
}

OxSgViewRenderer::Maps OxSgViewRenderer::maps_of(const OxSgViewMesh& mesh, bool physical) {
  Maps maps;
  const OxSgSurface* surface = mesh.surface.get();
  // Maps need texture coordinates and triangles; lines and points are drawn unlit. The empty
  // result makes any() false, so draw_batches picks the variant without maps and does not call
  // bind_maps.
  if (!mesh.texcoords || surface == nullptr || mesh.index_count == 0) {
    return maps;
  }
  const auto name = [this](const OxSgSurfaceMap& map) -> GLuint {
    if (!map.present() || map.texcoord_set_ != 0) {
      return 0;
    }
    return textures_.get(map.texture_, max_texture_bytes_).name;
  };
  maps.normal = name(surface->normal_map_);
  if (physical) {
    maps.occlusion = name(surface->occlusion_map_);
    maps.metal_rough = name(surface->metallic_roughness_map_);
    maps.emissive = name(surface->emissive_map_);
  }
  return maps;
}

void OxSgViewRenderer::bind_maps(const Program& p, const Maps& maps, const OxSgSurface& surface) {
  const GLuint units[4] = {maps.normal, maps.occlusion, maps.metal_rough, maps.emissive};
  for (int i = 0; i < 4; ++i) {
    glActiveTexture(GLenum(GL_TEXTURE1 + i));
    // Every unit is bound each time, or a missing map would show the one that an earlier batch
    // left there.
    glBindTexture(GL_TEXTURE_2D, units[i] != 0 ? units[i] : white_texture_);
  }
  // draw_batches binds the diffuse texture next without choosing a unit, so unit 0 must be active
  // again.
  glActiveTexture(GL_TEXTURE0);
  // White is no flat normal in the usual encoding, so a missing normal map also gets a scale of 0.
  glUniform1f(p.u_normal_scale, maps.normal != 0 ? float(surface.normal_scale_) : 0.0f);
  glUniform1f(p.u_occlusion_strength,
              maps.occlusion != 0 ? float(surface.occlusion_strength_) : 0.0f);
  // Tells draw to unbind units 1 to 4 at the end of the frame.
  maps_bound_ = true;
}

void OxSgViewRenderer::release() {
  textures_.release();
  // Otherwise the count is refreshed only at the end of a draw and would go on reporting the
  // released textures.
  stats_.mesh_textures = 0;
  for (Program& p : programs_) {
    gl_.destroy(OxSgGlKind::program, p.name);
  }
  // It points at an entry whose program is gone, and use would skip glUseProgram on finding the
  // same entry again.
  current_ = nullptr;
  gl_.destroy(OxSgGlKind::vertex_array, box_vao_);
  gl_.destroy(OxSgGlKind::buffer, box_vbo_);
  // A list that kept its records could report only a changed range, and prepare_draws would then
  // write it with glBufferSubData into a new buffer that has no storage yet.
  for (int k = 0; k < 2; ++k) {
    gl_.destroy(OxSgGlKind::buffer, instance_vbos_[k]);
    lists_[k].clear(); // its instances went with the buffer
  }
  gl_.destroy(OxSgGlKind::texture, white_texture_);
}
