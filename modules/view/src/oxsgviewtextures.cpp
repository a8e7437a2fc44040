// Textures of a widget.
#include "oxsgviewtextures.h"

#include "oxsgviewimage_i.h"

#include <utility>
#include <vector>

// Loads the images a texture path names and hands out their textures by path entry. A load reads
// every file into memory, then makes the context current, releases the old set and uploads the new
// one. An entry that was not loaded gives 0, which OpenGL never hands out as a texture's name.
void OxSgViewTextures::load(const OxSgSceneGraphWidget::texture_path_type& path) {
  // Every file is read before anything changes, so a failure keeps the textures loaded before.
  std::vector<std::pair<std::string, OxSgViewImage>> images;
  for (unsigned int i = 0; i < path.size(); ++i) {
    const std::string name = path[i].c_str();
    images.emplace_back(name, OxSgViewImage::read_png(name));
  }
  gl_.current();
  // Comes after the context is made current, because it destroys graphics objects. With an empty
  // path the old textures go and none replace them.
  release();
  for (const auto& entry : images) {
    const GLuint texture = gl_.make(OxSgGlKind::texture);
    textures_[entry.first] = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(entry.second.get_width()),
                 GLsizei(entry.second.get_height()), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 entry.second.get_rgba().data());
    glGenerateMipmap(GL_TEXTURE_2D);
    // This filter reads the smaller levels, so it depends on the mipmaps generated just above.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

GLuint OxSgViewTextures::get(const char* path_entry) const {
  const auto found = textures_.find(path_entry);
  return found != textures_.end() ? found->second : 0;
}

void OxSgViewTextures::release() {
  for (auto& texture : textures_) {
    gl_.destroy(OxSgGlKind::texture, texture.second);
  }
  textures_.clear();
}
