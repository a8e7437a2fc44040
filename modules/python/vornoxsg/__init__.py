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
__all__.sort()

# The classes are defined in the compiled module; they present themselves as the package's.
_part = _value = None
for _name in __all__:
    try:
        globals()[_name].__module__ = __name__
    except (AttributeError, TypeError):
        pass
del _name, _part, _value, _built_parts, _names_of
