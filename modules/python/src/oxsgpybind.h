// Python package: the parts of the extension module, each binding one family of classes.
#pragma once

#include <pybind11/pybind11.h>

namespace oxsgpy {

namespace py = pybind11;

/// Point, BBox, Transform, Color, Material.
void bind_values(py::module_& m);
/// Node, the cores, GeometryObject.
void bind_nodes(py::module_& m);
/// Graph and its viewport records.
void bind_graph(py::module_& m);
/// load, Scene, Mesh.
void bind_import(py::module_& m);
/// write and WriteError (after bind_import).
void bind_write(py::module_& m);
/// Animation, Camera, Player, and Scene's get_animations and get_cameras (after bind_import).
void bind_animation(py::module_& m);
/// OffscreenWidget and its statistics.
void bind_view(py::module_& m);
/// The tree module: link_child, unlink_subtree, detach_from_viewports, set_visible, set_active.
void bind_tree(py::module_& m);

} // namespace oxsgpy
