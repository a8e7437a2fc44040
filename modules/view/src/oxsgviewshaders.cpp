// The sources of the renderer's shaders.
#include "oxsgviewshaders.h"

// Per vertex: position, normal, texture coordinates, color. Per instance (one drawn copy): the
// model-view and normal matrices and the share of the highlight. The shaders come in variants:
// TEXCOORDS, COLORS and HIGHLIGHT (0 or 1, put before them) say whether a mesh's texture
// coordinates, its vertex colors and the highlight of a selection are carried to the fragments;
// SKINNED poses each vertex by up to four joints of the draw's palette (three rows a joint, in
// the coordinates of the node that draws the mesh), weighted, before the instance's matrices;
// MAPS carries the texture coordinates for a surface's maps, with or without a texture.
// Every value a vertex hands on costs the driver work per vertex and per copy, which a mesh without
// them is spared.
const char* const kOxSgViewVertexShader = R"(
uniform mat4 u_projection;
uniform float u_point_size;
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_texcoord;
layout(location = 3) in vec4 a_color;
layout(location = 4) in mat4 a_model_view;
layout(location = 8) in mat3 a_normal_matrix;
layout(location = 11) in float a_highlight;
#if SKINNED
layout(location = 12) in vec4 a_joints;
layout(location = 13) in vec4 a_weights;
uniform vec4 u_palette[JOINTS * 3];
#endif
out vec3 v_normal;
out vec3 v_view;
#if TEXCOORDS || MAPS
out vec2 v_texcoord;
#endif
#if COLORS
out vec4 v_color;
#endif
#if HIGHLIGHT
out float v_highlight;
#endif
void main() {
  vec4 position = vec4(a_position, 1.0);
  vec3 normal = a_normal;
#if SKINNED
  vec4 n = vec4(a_normal, 0.0);
  vec3 posed = vec3(0.0);
  vec3 turned = vec3(0.0);
  float total = 0.0;
  for (int i = 0; i < 4; ++i) {
    float w = a_weights[i];
    if (w > 0.0) {
      int j = int(a_joints[i] + 0.5) * 3;
      posed += w * vec3(dot(u_palette[j], position), dot(u_palette[j + 1], position),
                        dot(u_palette[j + 2], position));
      turned += w * vec3(dot(u_palette[j], n), dot(u_palette[j + 1], n), dot(u_palette[j + 2], n));
      total += w;
    }
  }
  if (total > 0.0) {
    position = vec4(posed, 1.0);
    normal = turned;
  }
#endif
  vec4 eye = a_model_view * position;
  v_normal = a_normal_matrix * normal;
  v_view = eye.xyz;
#if TEXCOORDS || MAPS
  v_texcoord = a_texcoord;
#endif
#if COLORS
  v_color = a_color;
#endif
#if HIGHLIGHT
  v_highlight = a_highlight;
#endif
  gl_Position = u_projection * eye;
  gl_PointSize = u_point_size;
}
)";

// Lit triangles take the frame's lights (up to MAX_LIGHTS: directional, point and spot ones, in
// the eye's frame) and its ambient light; faces seen from behind (two-sided surfaces) are lit as
// their front. The specular term is Blinn's, bounded so that it cannot wash a surface out: a
// shininess below 1 (a material that records none) gives no highlight, a broad highlight is dim
// in proportion to its breadth, and the highlight's color replaces at most 80% of the diffuse
// one, so that a texture stays visible under it. Points are round (u_lit 2); one whose color is
// close to the background's gets a rim that stands apart from it, so that it shows. Texture
// coordinates count v up from the image's bottom row; the texture holds the image's top row first.
// Both paths shade the colors as they are stored, which are the framebuffer's (sRGB-encoded)
// values: the base color and emissive textures are colors of that kind. The MAPS variant reads
// the normal map (the Phong path too), and in the PBR path the occlusion map, the
// metallic-roughness map (roughness in green, metalness in blue) and the emissive map; the first
// three are data, read as the linear values they are (no texture is decoded from sRGB). A surface
// without one of them gets a white texture in its place (and a normal scale or occlusion strength
// of 0).
const char* const kOxSgViewFragmentShader = R"(
precision highp float;
#define MAX_LIGHTS 8
uniform vec3 u_diffuse;
uniform vec3 u_specular;
uniform vec3 u_ambient;
uniform vec3 u_emissive;
uniform float u_shininess;
uniform float u_opacity;
uniform int u_lit;
uniform sampler2D u_texture;
uniform int u_light_count;
uniform vec4 u_light_position[MAX_LIGHTS];
uniform vec3 u_light_color[MAX_LIGHTS];
uniform vec3 u_light_axis[MAX_LIGHTS];
uniform vec3 u_light_cone[MAX_LIGHTS]; // cosines of the inner and outer half-angles, range
uniform vec3 u_light_attenuation[MAX_LIGHTS];
uniform vec3 u_ambient_light;
uniform vec3 u_background;
#if PBR
uniform float u_metallic;
uniform float u_roughness;
#endif
#if MAPS
uniform sampler2D u_normal_map;
uniform sampler2D u_occlusion_map;
uniform sampler2D u_metal_rough_map;
uniform sampler2D u_emissive_map;
uniform float u_normal_scale;       // 0 without a normal map
uniform float u_occlusion_strength; // 0 without an occlusion map
#endif
in vec3 v_normal;
in vec3 v_view;
#if TEXCOORDS || MAPS
in vec2 v_texcoord;
#endif
#if COLORS
in vec4 v_color;
#endif
#if HIGHLIGHT
in float v_highlight;
#else
const float v_highlight = 0.0;
#endif
out vec4 o_color;

// The light that light i brings to a point of the surface at `p`, and the direction towards it.
vec3 incoming(int i, vec3 p, out vec3 l) {
  vec4 position = u_light_position[i];
  if (position.w == 0.0) {
    l = position.xyz;
    return u_light_color[i];
  }
  vec3 to_light = position.xyz - p;
  float distance = length(to_light);
  l = distance > 0.0 ? to_light / distance : vec3(0.0, 0.0, 1.0);
  vec3 shape = u_light_cone[i];
  if (shape.z > 0.0 && distance > shape.z) {
    return vec3(0.0);
  }
  vec3 k = u_light_attenuation[i];
  float share = 1.0 / max(k.x + k.y * distance + k.z * distance * distance, 1e-6);
  share *= smoothstep(shape.y, shape.x, dot(-l, u_light_axis[i]));
  return u_light_color[i] * share;
}

// Light i as it reaches this fragment with the normal `n`: what it brings, the direction towards
// it (`l`) and the cosine between that direction and the normal (`nl`).
vec3 light_on(int i, vec3 n, out vec3 l, out float nl) {
  vec3 light = incoming(i, v_view, l);
  nl = dot(n, l);
  return light;
}

#if PBR
// Physically based shading of metallic-roughness materials: a Lambert term for the diffuse part
// of dielectrics and the Cook-Torrance microfacet term (GGX distribution, Smith-Schlick
// visibility, Schlick's Fresnel) for the specular part, whose color at normal incidence is 4%
// grey for dielectrics and the base color for metals. Both are scaled by pi, so that a light of
// 1 gives a matte surface facing it its base color, as the Phong path does.
// Occlusion shades the ambient light only, as it stands for the light that comes from all around.
vec3 shade_physically(vec3 base, vec3 n, vec3 v, float metallic, float roughness,
                      float occlusion) {
  roughness = clamp(roughness, 0.03, 1.0);
  float a2 = roughness * roughness * roughness * roughness;
  float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
  vec3 f0 = mix(vec3(0.04), base, metallic);
  vec3 matte = base * (1.0 - metallic);
  float nv = max(dot(n, v), 1e-4);
  vec3 sum = (matte + f0) * u_ambient_light * occlusion;
  for (int i = 0; i < min(u_light_count, MAX_LIGHTS); ++i) {
    vec3 l;
    float nl;
    vec3 light = light_on(i, n, l, nl);
    if (nl <= 0.0) {
      continue;
    }
    vec3 h = normalize(l + v);
    float nh = max(dot(n, h), 0.0);
    float d = nh * nh * (a2 - 1.0) + 1.0;
    float distribution = a2 / (d * d); // times pi
    float visibility = 1.0 / ((nl * (1.0 - k) + k) * (nv * (1.0 - k) + k));
    vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - max(dot(v, h), 0.0), 5.0);
    vec3 specular = fresnel * distribution * visibility / 4.0;
    sum += light * nl * ((1.0 - fresnel) * matte + specular);
  }
  return sum;
}
#endif

#if MAPS
// The normal of the normal map at this fragment, in the eye's frame. The tangent frame comes from
// the screen-space derivatives of the position and of the texture coordinates, so that a mesh
// needs no tangents of its own: the tangent follows u, the bitangent v, both scaled alike so
// that a frame squeezed by the mapping keeps its proportions.
vec3 mapped_normal(vec3 n, vec2 uv) {
  vec3 dp1 = dFdx(v_view);
  vec3 dp2 = dFdy(v_view);
  vec2 duv1 = dFdx(v_texcoord);
  vec2 duv2 = dFdy(v_texcoord);
  vec3 dp2perp = cross(dp2, n);
  vec3 dp1perp = cross(n, dp1);
  vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
  vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
  float size = max(dot(t, t), dot(b, b));
  if (!(size > 0.0) || u_normal_scale == 0.0) {
    return n; // no normal map, or texture coordinates that do not vary here
  }
  vec3 m = texture(u_normal_map, uv).xyz * 2.0 - 1.0;
  m.xy *= u_normal_scale;
  vec3 mapped = mat3(t * inversesqrt(size), b * inversesqrt(size), n) * m;
  return length(mapped) > 0.0 ? normalize(mapped) : n;
}
#endif

void main() {
#if COLORS
  vec4 base = v_color;
#else
  vec4 base = vec4(u_diffuse, 1.0);
#endif
  base.a *= u_opacity;
#if TEXCOORDS
  base *= texture(u_texture, vec2(v_texcoord.x, 1.0 - v_texcoord.y));
#endif
  vec3 color = base.rgb;
  if (u_lit == 1) {
    vec3 n = length(v_normal) > 0.0 ? normalize(v_normal) : vec3(0.0, 0.0, 1.0);
    if (!gl_FrontFacing) {
      n = -n;
    }
    vec3 v = length(v_view) > 0.0 ? normalize(-v_view) : vec3(0.0, 0.0, 1.0);
#if MAPS
    // Texture coordinates count v up from the image's bottom row, the images hold their top row
    // first.
    vec2 uv = vec2(v_texcoord.x, 1.0 - v_texcoord.y);
    n = mapped_normal(n, uv);
#endif
#if PBR
    float metallic = u_metallic;
    float roughness = u_roughness;
    float occlusion = 1.0;
    vec3 emission = u_emissive;
#if MAPS
    vec4 metal_rough = texture(u_metal_rough_map, uv);
    roughness *= metal_rough.g;
    metallic *= metal_rough.b;
    occlusion += u_occlusion_strength * (texture(u_occlusion_map, uv).r - 1.0);
    emission *= texture(u_emissive_map, uv).rgb;
#endif
    color = emission + shade_physically(base.rgb, n, v, metallic, roughness, occlusion);
#else
    vec3 diffuse = u_ambient_light;
    vec3 highlight = vec3(0.0);
    float shininess = min(u_shininess, 256.0);
    for (int i = 0; i < min(u_light_count, MAX_LIGHTS); ++i) {
      vec3 l;
      float nl;
      vec3 light = light_on(i, n, l, nl);
      if (nl > 0.0) {
        diffuse += light * nl;
        if (shininess >= 1.0) {
          highlight += light * pow(max(dot(n, normalize(l + v)), 0.0), shininess);
        }
      }
    }
    // A broad highlight spreads the same light over more of the surface.
    float weight = min(0.8 * shininess / (shininess + 16.0) * max(max(highlight.r, highlight.g),
                                                                  highlight.b), 0.8);
    vec3 lit = u_emissive + 0.2 * u_ambient * u_ambient_light + base.rgb * diffuse;
    float share = weight * max(max(u_specular.r, u_specular.g), u_specular.b);
    color = lit * (1.0 - share) + u_specular * weight;
#endif
  } else if (u_lit == 2) {
    vec2 offset = gl_PointCoord * 2.0 - 1.0;
    float r = dot(offset, offset);
    if (r > 1.0) {
      discard;
    }
    // A rim that stands apart from the background, for a point whose color does not.
    vec3 luma = vec3(0.299, 0.587, 0.114);
    float back = dot(u_background, luma);
    if (r > 0.3 && abs(dot(color, luma) - back) < 0.3) {
      color = back > 0.5 ? color * 0.3 : mix(color, vec3(1.0), 0.7);
    }
  }
  o_color = vec4(clamp(mix(color, vec3(1.0, 0.85, 0.0), v_highlight), 0.0, 1.0), base.a);
}
)";
