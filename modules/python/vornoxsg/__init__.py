"""VORNoxsg from Python: scene nodes and their cores, graphs with viewport records, tables and
bounding boxes; with the io module, model files loaded into scene trees (vornoxsg.io); with the
view module, offscreen rendering with picking (vornoxsg.view).

The names mirror the C++ library's, so its reference and the guide serve both; the guide's
chapter "Python" says how objects keep each other alive and how failed checks of the library
become PreconditionError.
"""

from ._parts import built_parts as _built_parts
from ._parts import names_of as _names_of
from ._vornoxsg import (
    BBox,
    Color,
    Core,
    GeometryCore,
    GeometryObject,
    Graph,
    GroupCore,
    Material,
    Mesh,
    Node,
    Point,
    PreconditionError,
    ReadOnlyBBox,
    Transform,
    TransformationCore,
    ViewportData,
    __version__,
    detach_from_viewports,
    link_child,
    set_active,
    set_visible,
    unlink_subtree,
)
from ._vornoxsg import _live_objects  # what the package holds now, for tests of lifetimes
from ._vornoxsg import _compute_bbox_seconds  # the C++ call timed in C++, for the benchmark

__all__ = [
    "BBox",
    "Color",
    "Core",
    "GeometryCore",
    "GeometryObject",
    "Graph",
    "GroupCore",
    "Material",
    "Mesh",
    "Node",
    "Point",
    "PreconditionError",
    "ReadOnlyBBox",
    "Transform",
    "TransformationCore",
    "ViewportData",
    "detach_from_viewports",
    "link_child",
    "set_active",
    "set_visible",
    "unlink_subtree",
]

# The optional parts, where the package was built with their modules: their names are the
# package's too, as they are the submodules' (vornoxsg.io, vornoxsg.view).
for _part in _built_parts():
    for _name, _value in _names_of(_part).items():
        globals()[_name] = _value
        __all__.append(_name)

import os as _os
import struct as _struct
import zlib as _zlib
from typing import Optional as _Optional, Union as _Union

import numpy as _numpy
import numpy.typing as _npt

# The background of the vornoxsg tool's pictures.
_BACKGROUND = Color(0.93, 0.94, 0.96, 1.0, "background")


def render(
    model: "_Union[str, bytes, _os.PathLike[str], _os.PathLike[bytes], Scene]",
    width: int = 640,
    height: int = 480,
    up: _Optional[str] = None,
) -> "_npt.NDArray[_numpy.uint8]":
    """Draws a model file, or a loaded scene, as the vornoxsg tool's render does: its materials,
    the tool's background, the camera from the front right and a little above with `up` ('x',
    'y', 'z', '-x', '-y' or '-z'; when None, the tool's: Scene.get_shown_up_axis()) pointing
    up, fitted to the model. Answers a new height x width x 4 uint8 array (RGBA, rows from the
    top). Raises LoadError and ViewError."""
    scene = model if isinstance(model, Scene) else load(model)
    graph = Graph()
    scene.store_materials(graph)
    graph.attach_node_to_viewport(0, scene.get_root())
    graph.set_background_color(0, _BACKGROUND)
    with OffscreenWidget(graph, width=width, height=height) as widget:
        widget.fit_view(0, up=up if up is not None else scene.get_shown_up_axis())
        widget.update_view()
        return widget.get_image().copy()


def _png(image: "_npt.NDArray[_numpy.uint8]") -> bytes:
    """An RGBA image (height x width x 4 uint8) as the bytes of a PNG file."""
    height, width = image.shape[:2]
    rows = _numpy.zeros((height, width * 4 + 1), dtype=_numpy.uint8)  # filter 0 on every row
    rows[:, 1:] = image.reshape(height, width * 4)

    def chunk(kind: bytes, data: bytes) -> bytes:
        body = kind + data
        return _struct.pack(">I", len(data)) + body + _struct.pack(">I", _zlib.crc32(body))

    header = _struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", _zlib.compress(rows.tobytes(), 6)) + chunk(b"IEND", b""))


def _repr_png_(self: "OffscreenWidget") -> bytes:
    """The last frame as PNG, for notebooks (IPython shows an object by its _repr_png_)."""
    return _png(self.get_image())


# What needs the parts: a widget's picture for notebooks with the view part; render with both.
if "view" in _built_parts():
    OffscreenWidget._repr_png_ = _repr_png_  # type: ignore[name-defined]  # noqa: F821
if "io" in _built_parts() and "view" in _built_parts():
    __all__.append("render")
else:
    del render
__all__.sort()

# The classes are defined in the compiled module; they present themselves as the package's.
_part = _value = None
for _name in __all__:
    try:
        globals()[_name].__module__ = __name__
    except (AttributeError, TypeError):
        pass
del _name, _part, _value, _built_parts, _names_of
