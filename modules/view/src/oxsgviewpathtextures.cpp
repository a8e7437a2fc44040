// Textures of a widget's texture path.
#include "oxsgviewpathtextures.h"

#include "oxsgviewdecode.h"

#include <new>
#include <string>

void OxSgViewPathTextures::load(const OxSgSceneGraphWidget::texture_path_type& path,
                                std::size_t max_bytes) {
  gl_.current();
  GLint max_side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
  // The new textures are made beside the old ones, one file decoded at a time; the old ones go
  // only once every file is in, so a failure keeps them.
  std::map<std::string, GLuint> made;
  auto give_back = [this](std::map<std::string, GLuint>& textures) {
    for (auto& texture : textures) {
      gl_.destroy(OxSgGlKind::texture, texture.second);
    }
    textures.clear();
  };
  try {
    for (unsigned int i = 0; i < path.size(); ++i) {
      const std::string name = path[i].c_str();
      if (made.count(name) != 0) {
        continue;
      }
      // The driver's texture size is a limit of the decoder, checked on the file's header.
      const OxSgViewImage image = oxsg_read_image(name, OxSgImageFormats::png, max_bytes,
                                                  max_side > 0 ? unsigned(max_side) : 0u);
      GLuint& texture = made[name];
      texture = gl_.make(OxSgGlKind::texture);
      while (glGetError() != GL_NO_ERROR) {
      }
      glBindTexture(GL_TEXTURE_2D, texture);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(image.get_width()),
                   GLsizei(image.get_height()), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   image.get_rgba().data());
      glGenerateMipmap(GL_TEXTURE_2D);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glBindTexture(GL_TEXTURE_2D, 0);
      if (glGetError() != GL_NO_ERROR) {
        throw OxSgViewError(name + ": the driver cannot hold the texture");
      }
    }
  } catch (const std::bad_alloc&) {
    glBindTexture(GL_TEXTURE_2D, 0);
    give_back(made);
    throw OxSgViewError("view: out of memory while loading the textures");
  } catch (...) {
    glBindTexture(GL_TEXTURE_2D, 0);
    give_back(made);
    throw;
  }
  give_back(textures_);
  textures_.swap(made);
}

GLuint OxSgViewPathTextures::get(const char* path_entry) const {
  const auto found = textures_.find(path_entry);
  return found != textures_.end() ? found->second : 0;
}

void OxSgViewPathTextures::release() {
  for (auto& texture : textures_) {
    gl_.destroy(OxSgGlKind::texture, texture.second);
  }
  textures_.clear();
}
