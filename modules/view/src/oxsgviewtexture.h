// Texture images of a widget: the cache that uploads each image once, with its mipmaps, for every
// mesh that uses it.
#pragma once

#include "oxsgviewdecode.h"
#include "oxsgviewgl.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

/// A texture in the graphics system, or the note that its image could not be decoded.
struct OxSgViewTexture {
  GLuint name = 0;          // 0: the image failed; the meshes that use it are drawn untextured
  bool translucent = false; // some texel's alpha is below 255
  std::string failure;      // why the image failed; empty when it did not
};

/// The textures of one widget's meshes, one per image, uploaded on first use with mipmaps and
/// shared by every mesh and node that uses the image: an image file by its path, whichever
/// scene names it, an embedded image by its source. Holds a reference to each image's source
/// while it holds its texture; owns the graphics objects; points to, but does not own, the
/// graphics accounting.
class OxSgViewTextures {
public:
  explicit OxSgViewTextures(OxSgViewGl& gl)
      : gl_(gl) {}
  OxSgViewTextures(const OxSgViewTextures&) = delete;
  OxSgViewTextures& operator=(const OxSgViewTextures&) = delete;

  /// The texture of the image, decoded and uploaded on the first request; an image that fails
  /// is asked for again only after release(). The context must be current.
  const OxSgViewTexture& get(const std::shared_ptr<const OxSgTextureSource>& source,
                             std::size_t max_bytes);
  /// Gives back every texture; the next request uploads again.
  void release();

  /// Textures held in the graphics system.
  std::size_t count() const { return uploaded_; }
  /// Images decoded since the cache was made, failed ones included.
  std::size_t decodes() const { return decodes_; }

private:
  struct Held {
    std::shared_ptr<const OxSgTextureSource> source; // kept alive: the key points to it
    OxSgViewTexture texture;
  };

  OxSgViewGl& gl_;
  std::unordered_map<std::string, Held> held_; // by file path, or by the embedded source's address
  std::size_t uploaded_ = 0;
  std::size_t decodes_ = 0;
};
