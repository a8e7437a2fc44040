// How a material covers a surface beyond its colors: its diffuse texture, opacity, sidedness,
// physically based factors and maps, and where the textures' pixels come from.
#pragma once

#include "oxsgmeshexport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// Where a texture's pixels come from: an image file that the import found on disk, or an image
/// embedded in the model file, either as the bytes of a compressed image file or as raw texels.
/// Nothing is decoded here; a viewer decodes it. One object per image of a scene, shared by every
/// material that uses the image.
struct VORNOXSGMESH_EXPORT OxSgTextureSource {
  /// The image file, as found on disk; empty for an embedded image.
  std::string path_;
  /// An embedded image's place among the file's embedded textures; -1 for a file on disk.
  int embedded_index_ = -1;
  /// An embedded compressed image: its file's bytes. Raw texels: four bytes per texel (red,
  /// green, blue, alpha), width_ * height_ of them, the image's top row first.
  std::vector<std::uint8_t> data_;
  /// The width and height of raw texels; 0 for a compressed image and for a file.
  unsigned int width_ = 0;
  unsigned int height_ = 0;
  /// The file's hint at a compressed image's format, in lower case ("png", "jpg"); may be empty.
  std::string format_;

  bool is_embedded() const { return embedded_index_ >= 0; }
  bool is_raw() const { return width_ > 0 && height_ > 0; }
};

/// A texture of a surface beside its diffuse one (a normal, occlusion, metallic-roughness or
/// emissive map): the image as the file names it, the image it resolved to, and the set of the
/// mesh's texture coordinates it is laid on by.
struct VORNOXSGMESH_EXPORT OxSgSurfaceMap {
  /// The image as the file names it; empty when the surface has no such map.
  std::string reference_;
  /// The image the reference resolved to; null without a reference and when it was not found.
  std::shared_ptr<const OxSgTextureSource> texture_;
  /// Which of the mesh's sets of texture coordinates the map reads (0: the first).
  unsigned int texcoord_set_ = 0;

  /// Whether there is an image to draw.
  bool present() const { return texture_ != nullptr; }
};

/// What drawing needs of a file's material besides the colors of its OxGcRGBAMaterial. Shared by
/// the import scene and by every mesh object that uses the material.
struct VORNOXSGMESH_EXPORT OxSgSurface {
  /// The diffuse texture as the file names it ("./wood.jpg", "*0"); empty when there is none.
  std::string texture_reference_;
  /// The image the reference resolved to; null without a reference and when the image was not
  /// found (the scene then lists a warning).
  std::shared_ptr<const OxSgTextureSource> texture_;
  /// 1 for opaque, 0 for fully transparent; the material's transparency is 1 - opacity.
  double opacity_ = 1.0;
  /// Whether the back faces show too; one-sided surfaces show only their front faces.
  bool two_sided_ = false;
  /// Physically based (metallic-roughness) shading, as glTF's materials and those a reader
  /// gives metallic or roughness factors ask for: the material's diffuse color (and the
  /// texture) is the base color, its emissive color the emission. False: the material's Phong
  /// colors.
  bool physically_based_ = false;
  double metallic_ = 0.0;  ///< of a physically based surface: 0 a dielectric, 1 a metal
  double roughness_ = 1.0; ///< of a physically based surface: 0 smooth as a mirror, 1 rough

  /// Normals in the surface's tangent space (red along u, green along v, blue out of the
  /// surface, each from 0 to 1 for -1 to 1), with the scale of their red and green parts. Any
  /// surface may have one.
  OxSgSurfaceMap normal_map_;
  double normal_scale_ = 1.0;
  /// Of a physically based surface: how much of the ambient light reaches each point (red, from
  /// 0 to 1), taken with that strength (0: none of it, 1: all).
  OxSgSurfaceMap occlusion_map_;
  double occlusion_strength_ = 1.0;
  /// Of a physically based surface: factors of the roughness (green) and the metalness (blue).
  OxSgSurfaceMap metallic_roughness_map_;
  /// Of a physically based surface: the color of the emission, a factor of the material's
  /// emissive color.
  OxSgSurfaceMap emissive_map_;
};
