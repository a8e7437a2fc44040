// Graphics widget and geometry library stand-in: the widget base and the geometry object.
#pragma once

#include "ox3d.h"
#include "oxbase.h"

/// Base of the graphics widgets of the front-ends. Holds nothing.
class OXPLATFORM_EXPORT OxGeGraphicsWidget {
public:
  OxGeGraphicsWidget() = default;
  OxGeGraphicsWidget(const OxGeGraphicsWidget&) = default;
  OxGeGraphicsWidget& operator=(const OxGeGraphicsWidget&) = default;
  virtual ~OxGeGraphicsWidget();
};

/// A reference-counted piece of geometry with its own bounding box, which the scene graph
/// reads directly.
class OXPLATFORM_EXPORT OxGeObject : public OxRCObj {
public:
  OxGeObject() = default;
  ~OxGeObject() override;

  Ox3dBBox bbox_;
};
