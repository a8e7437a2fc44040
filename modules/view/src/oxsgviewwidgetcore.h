// What a view widget keeps between frames: the graphics accounting, the remembered trees, the
// renderer, the picker and the texture path's textures, in one widget's context.
#pragma once

#include "oxsgviewcontext.h"
#include "oxsgviewgl.h"
#include "oxsgviewinner.h"
#include "oxsgviewpathtextures.h"
#include "oxsgviewpick.h"
#include "oxsgviewrenderer.h"
#include "oxsgviewsync.h"

#include "oxsgviewtypes_i.h"

#include <cstddef>
#include <cstdint>

/// The parts a view widget draws and picks with, between frames. Points to, but does not own,
/// the context; owns every graphics object its parts made and, through the sync, the geometry
/// references of the nodes it remembers. A widget with graphics objects of its own (the offscreen
/// widget's framebuffer, the window's overlay) derives from it and gives them back in
/// release_own. The widget calls close() while the context still exists, then destroys it.
class VORNOXSGVIEW_INNER OxSgViewWidgetCore {
public:
  OxSgViewWidgetCore(const OxSgViewContext& context, std::size_t max_texture_bytes);
  OxSgViewWidgetCore(const OxSgViewWidgetCore&) = delete;
  OxSgViewWidgetCore& operator=(const OxSgViewWidgetCore&) = delete;
  /// Out of line, so that a widget of another library destroys the parts here.
  virtual ~OxSgViewWidgetCore();

  /// Gives back every graphics object and geometry reference and forgets every revision: the
  /// remembered trees, the path's textures, the renderer's objects, then the widget's own.
  void release_all();
  /// release_all as the widget goes; when the context cannot be made current, its objects go
  /// with it when it is destroyed.
  void close() noexcept;

  OxSgViewStats stats;
  OxSgViewGl gl;
  OxSgViewSync sync;
  OxSgViewRenderer renderer;
  OxSgViewPicker picker;
  OxSgViewPathTextures path_textures; // the texture path's, for callers that draw with them

protected:
  /// Gives back the graphics objects of the widget's own; called last by release_all.
  virtual void release_own() {}
};

/// Reads the bound framebuffer's bottom-left width by height pixels into `rgba` (4 bytes a
/// pixel), rows from the top down as an OxSgViewImage keeps them: the graphics system hands them
/// from the bottom up, and they are swapped in place, without a second copy.
VORNOXSGVIEW_INNER void oxsg_view_read_pixels(unsigned int width, unsigned int height,
                                              std::uint8_t* rgba);
