// Python package: the parts of the extension module, each binding one family of classes. The
// core's parts and the mesh are always there; the io and view parts only in a package built
// with those modules (VORNOXSG_PYTHON_IO, VORNOXSG_PYTHON_VIEW).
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
/// Mesh.
void bind_mesh(py::module_& m);
/// load, Scene (the io part).
void bind_import(py::module_& m);
/// write and WriteError (after bind_import; the io part).
void bind_write(py::module_& m);
/// Animation, Camera, Player, and Scene's get_animations and get_cameras (after bind_import; the
/// io part).
void bind_animation(py::module_& m);
/// OffscreenWidget and its statistics (the view part).
void bind_view(py::module_& m);
/// The tree module: link_child, unlink_subtree, detach_from_viewports, set_visible, set_active.
void bind_tree(py::module_& m);

} // namespace oxsgpy
