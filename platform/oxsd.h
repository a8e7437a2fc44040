// Scene description library stand-in: view layout, light sources, environment.
#pragma once

#include "oxplatformexport.h"

/// Arrangement of a graph's viewports on screen.
class OXPLATFORM_EXPORT OxSdViewLayout {
public:
  OxSdViewLayout() = default;
  OxSdViewLayout(const OxSdViewLayout&) = default;
  OxSdViewLayout& operator=(const OxSdViewLayout&) = default;
  virtual ~OxSdViewLayout();

  unsigned int get_number_of_viewports() const { return number_of_viewports_; }
  void set_number_of_viewports(unsigned int n) { number_of_viewports_ = n; }

private:
  unsigned int number_of_viewports_ = 1;
};

/// A light; the scene graph handles light lists by pointer only.
class OXPLATFORM_EXPORT OxSdLightSource {
public:
  OxSdLightSource() = default;
  virtual ~OxSdLightSource();
};

/// Surroundings of a viewport (fog, backdrop); held by pointer only.
class OXPLATFORM_EXPORT OxSdEnvironment {
public:
  OxSdEnvironment() = default;
  virtual ~OxSdEnvironment();
};
