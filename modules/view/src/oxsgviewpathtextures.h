// Textures of a widget's texture path: its files, loaded into the widget's context.
#pragma once

#include "oxsgviewgl.h"

#include "oxsgscenegraphwidget_i.h"

#include <cstddef>
#include <map>
#include <string>

/// The textures a widget loaded from its texture path, by path entry. Owns the textures; points
/// to, but does not own, the graphics accounting.
class OxSgViewPathTextures {
public:
  explicit OxSgViewPathTextures(OxSgViewGl& gl)
      : gl_(gl) {}
  OxSgViewPathTextures(const OxSgViewPathTextures&) = delete;
  OxSgViewPathTextures& operator=(const OxSgViewPathTextures&) = delete;

  /// Loads every file of the path (PNG) as a texture, replacing those loaded before; one file is
  /// decoded at a time, beside the textures loaded before. Throws OxSgViewError naming the first
  /// file that is missing or unreadable, whose decoded image would pass `max_bytes` or the
  /// driver's texture size, or that the driver cannot hold (also when memory runs out), and then
  /// keeps the textures it had.
  void load(const OxSgSceneGraphWidget::texture_path_type& path, std::size_t max_bytes);
  /// The texture of a path entry; 0 when not loaded.
  GLuint get(const char* path_entry) const;
  std::size_t size() const { return textures_.size(); }
  /// Gives back every texture.
  void release();

private:
  OxSgViewGl& gl_;
  std::map<std::string, GLuint> textures_;
};
