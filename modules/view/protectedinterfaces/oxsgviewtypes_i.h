// The view module's small types, which its widgets and their inner parts share: its error and
// the statistics of a widget.
#pragma once

#include "oxsgerror_i.h"
#include "oxsgviewexport.h"

#include <cstddef>
#include <string>

/// The view module's one error channel: a graphics system that cannot be opened, an image size
/// the driver refuses, a texture or image file that cannot be read or written. Whatever the
/// failed operation made is given back before it throws.
class VORNOXSGVIEW_EXPORT OxSgViewError : public OxSgError {
public:
  explicit OxSgViewError(const std::string& message);
  OxSgViewError(const OxSgViewError&) = default;
  OxSgViewError& operator=(const OxSgViewError&) = default;
  ~OxSgViewError() override;
};

/// What the widget did and what it holds, for tests and measurements.
struct VORNOXSGVIEW_EXPORT OxSgViewStats {
  std::size_t nodes_visited = 0;      ///< nodes the last sync looked at
  std::size_t mesh_uploads = 0;       ///< meshes the last sync sent to the graphics system
  std::size_t total_mesh_uploads = 0; ///< meshes sent since the widget was made
  /// Vertices the last sync sent with its meshes, those that agree in every value sent once.
  std::size_t vertex_uploads = 0;
  std::size_t cached_nodes = 0; ///< nodes whose revision the widget remembers
  std::size_t meshes = 0;       ///< meshes held in the graphics system
  std::size_t textures = 0;     ///< textures held in the graphics system
  std::size_t gl_objects = 0;   ///< every buffer, array, texture, program and framebuffer held
  std::size_t cycles = 0;       ///< children links the last sync cut because they closed a cycle
  /// Subtrees the last frame left out because their boxes lie outside the view, counted by
  /// their top node.
  std::size_t culled_nodes = 0;
  /// Trees (main node, GUI node) whose draw records the last frame built from the remembered
  /// trees; the others' were kept, only the moved copies' matrices written again.
  std::size_t draw_lists_built = 0;
  std::size_t records_rewritten = 0; ///< draw records whose matrices the last frame wrote in place
  std::size_t draw_calls = 0;        ///< draw calls of the last frame, instanced ones counted once
  std::size_t triangles = 0;         ///< triangles the last frame drew, each instanced copy counted
  std::size_t mesh_textures = 0; ///< textures of the meshes' materials held in the graphics system
  std::size_t gl_errors = 0;     ///< errors the graphics system raised during the last frame
};
