// The renderer's shaders: OpenGL ES 3 sources that the renderer prefixes with its version and the
// defines of a variant.
#pragma once

/// Positions each vertex (posed by its skin in the SKINNED variant) and hands on what the
/// variant's fragments need.
extern const char* const kOxSgViewVertexShader;
/// Colors each fragment: Phong or, in the PBR variant, physically based light, and round points.
extern const char* const kOxSgViewFragmentShader;
