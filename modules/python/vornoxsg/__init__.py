"""VORNoxsg from Python: scene nodes and their cores, graphs with viewport records, tables and
bounding boxes, model files loaded into scene trees, and offscreen rendering with picking.

The names mirror the C++ library's, so its reference and the guide serve both; the guide's
chapter "Python" says how objects keep each other alive and how failed checks of the library
become PreconditionError.
"""

from ._vornoxsg import (
    Animation,
    BBox,
    Camera,
    Color,
    Core,
    GeometryCore,
    GeometryObject,
    Graph,
    GroupCore,
    LoadError,
    Material,
    Mesh,
    Node,
    OffscreenWidget,
    Player,
    Point,
    PreconditionError,
    Scene,
    Transform,
    TransformationCore,
    ViewError,
    ViewportData,
    ViewStats,
    __version__,
    detach_from_viewports,
    link_child,
    load,
    set_active,
    set_visible,
    unlink_subtree,
    write,
    WriteError,
)
from ._vornoxsg import _live_objects  # what the package holds now, for tests of lifetimes
from ._vornoxsg import _compute_bbox_seconds  # the C++ call timed in C++, for the benchmark

__all__ = [
    "Animation",
    "BBox",
    "Camera",
    "Color",
    "Core",
    "GeometryCore",
    "GeometryObject",
    "Graph",
    "GroupCore",
    "LoadError",
    "Material",
    "Mesh",
    "Node",
    "OffscreenWidget",
    "Player",
    "Point",
    "PreconditionError",
    "Scene",
    "Transform",
    "TransformationCore",
    "ViewError",
    "WriteError",
    "ViewportData",
    "ViewStats",
    "detach_from_viewports",
    "link_child",
    "load",
    "set_active",
    "set_visible",
    "unlink_subtree",
    "write",
]

# The classes are defined in the compiled module; they present themselves as the package's.
for _name in __all__:
    try:
        globals()[_name].__module__ = __name__
    except (AttributeError, TypeError):
        pass
del _name
