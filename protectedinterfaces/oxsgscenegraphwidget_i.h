// Scene-graph widget: the abstract graphics front-end base.
#pragma once

#include "ox3d.h"
#include "oxbase.h"
#include "oxge.h"

#include "oxarray_i.h"

#include "oxsgexport.h"

class OxSgGraph;
class OxSgNode;

/// Graphics widget that shows a scene graph it may change. Points to, but does not own, the
/// graph; owns one object of its own, destroyed with the widget; keeps its texture path, an
/// ordered list of strings, by value. Front-ends in other modules derive from it and supply
/// the nine view operations; this library creates no widget and calls none of them.
class VORNOXSG_EXPORT OxSgSceneGraphWidget : public OxGeGraphicsWidget {
public:
  typedef OxArray<OxString, OxAllocator<OxString>> texture_path_type;

  /// No graph, no owned object, an empty path without a buffer.
  OxSgSceneGraphWidget();
  /// Shows the source's graph and copies its path; starts without an owned object, since the
  /// source's stays the source's.
  OxSgSceneGraphWidget(const OxSgSceneGraphWidget& other);
  /// Takes the source's graph pointer and a copy of its path (capacity as the array assignment
  /// gives it); keeps its own owned object and assigns nothing of the base. When copying the path
  /// throws, the widget is left exactly as it was.
  OxSgSceneGraphWidget& operator=(const OxSgSceneGraphWidget& other);
  /// Drops the graph pointer first, then destroys the owned object (which therefore sees no
  /// graph), then the path. The graph itself is left alone.
  ~OxSgSceneGraphWidget() override;

  /// Draws the view again from the graph's present state.
  virtual void update_view() = 0;
  /// Gives the view a new size in pixels.
  virtual void resize_view(unsigned int width, unsigned int height) = 0;
  /// Moves the camera so that the box of the given viewport fills the view.
  virtual void fit_view(unsigned int viewport) = 0;
  /// Places the camera: the transformation from camera to world coordinates.
  virtual void set_camera(const Ox3dTransform& camera) = 0;
  virtual const Ox3dTransform& get_camera() const = 0;
  /// The node drawn at the pixel, or null. Constant, so that a caller that only reads what it
  /// picked (its core through get_core) renews nothing.
  virtual const OxSgNode* pick(int x, int y) = 0;
  /// Marks the node as selected; null clears the selection. The node is only read.
  virtual void set_selection(const OxSgNode* const node) = 0;
  /// Loads the textures that the graph's materials name, searching the path in order.
  virtual void load_textures() = 0;
  /// Gives back everything the view holds in the graphics system.
  virtual void release_resources() = 0;

  OxSgGraph* get_scene_graph() { return scene_graph_; }
  const OxSgGraph* get_scene_graph() const { return scene_graph_; }

  /// The widget's own path, for the caller to change.
  texture_path_type& get_texture_path() { return texture_path_; }
  const texture_path_type& get_texture_path() const { return texture_path_; }

protected:
  /// Shows the given graph (null allowed); the graph is not owned.
  void set_scene_graph(OxSgGraph* const scene_graph) { scene_graph_ = scene_graph; }
  /// Takes over the object (null allowed) and destroys the one owned before, unless it is the
  /// same object. The old object is destroyed after the new one is stored.
  void set_owned_object(OxDynObj* const object);
  OxDynObj* get_owned_object() const { return owned_object_; }

private:
  OxSgGraph* scene_graph_;         // not owned
  OxDynObj* owned_object_;         // owned: destroyed on replacement and in the destructor
  texture_path_type texture_path_; // owned by value
};
