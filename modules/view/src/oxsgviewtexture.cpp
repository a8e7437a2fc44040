// Texture images of a widget in the graphics system.
#include "oxsgviewtexture.h"

#include <cstdio>

// Finds or makes the graphics texture of an image source. A request builds a key, and an entry
// already under it ends the work there, whether it holds a texture or a failure. Otherwise the
// image is decoded, checked for translucency and uploaded with mipmaps. The returned reference
// points into the cache and lasts until release() clears it.
const OxSgViewTexture& OxSgViewTextures::get(const std::shared_ptr<const OxSgTextureSource>& source,
                                             std::size_t max_bytes) {
  std::string key = source->path_;
  if (source->is_embedded()) {
    char address[32];
    std::snprintf(address, sizeof address, "\n%p", static_cast<const void*>(source.get()));
    key = address; // no file path holds a line break at its start
  }
  const auto found = held_.try_emplace(key);
  Held& held = found.first->second;
  if (!found.second) {
    return held.texture;
  }
  // Set before decoding, so that an embedded source whose address is the key stays alive, and its
  // address cannot pass to another image, even when decoding fails.
  held.source = source;
  ++decodes_;
  // The driver's largest texture is a limit of the decoder, checked on the image's header.
  GLint limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  OxSgViewImage pixels;
  try {
    pixels = oxsg_texture_pixels(*source, max_bytes, limit > 0 ? unsigned(limit) : 0u);
  } catch (const OxSgViewError& e) {
    held.texture.failure = e.what();
    return held.texture;
  }
  const std::vector<std::uint8_t>& rgba = pixels.get_rgba();
  // Alpha is the fourth byte of each pixel, at indices 3, 7, 11 and so on; one value below 255
  // settles the question.
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    if (rgba[i] < 255) {
      held.texture.translucent = true;
      break;
    }
  }
  held.texture.name = gl_.make(OxSgGlKind::texture);
  ++uploaded_;
  glBindTexture(GL_TEXTURE_2D, held.texture.name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(pixels.get_width()),
               GLsizei(pixels.get_height()), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glBindTexture(GL_TEXTURE_2D, 0);
  return held.texture;
}

void OxSgViewTextures::release() {
  for (auto& entry : held_) {
    // A failed image kept name 0 and was not counted in uploaded_.
    if (entry.second.texture.name != 0) {
      gl_.destroy(OxSgGlKind::texture, entry.second.texture.name);
      --uploaded_;
    }
  }
  held_.clear();
}
