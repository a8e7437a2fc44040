// Python package: what the animation bindings need of the import bindings.
#pragma once

#include <pybind11/pybind11.h>

class OxSgImportScene;

namespace oxsgpy {

namespace py = pybind11;

/// The import scene behind a Scene object; throws TypeError for anything else.
const OxSgImportScene& import_scene_of(const py::handle& scene);

} // namespace oxsgpy
