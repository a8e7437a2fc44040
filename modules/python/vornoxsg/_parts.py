"""The package's optional parts: which names each brings, which the compiled module has, and
the names of a part for its submodule (vornoxsg.io, vornoxsg.view), or an ImportError that says
which module the package was built without."""

from importlib import import_module
from typing import Dict, List, Tuple

_COMPILED = import_module("._vornoxsg", __package__)

# Each part's names, as the package and its submodule give them.
PART_NAMES: Dict[str, List[str]] = {
    "io": [
        "Animation",
        "Camera",
        "LoadError",
        "Player",
        "Scene",
        "WriteError",
        "load",
        "readable_extensions",
        "write",
    ],
    "view": ["OffscreenWidget", "ViewError", "ViewStats"],
}
_NEEDS = {"io": "the io module (assimp)", "view": "the view module (EGL and OpenGL ES)"}


def built_parts() -> Tuple[str, ...]:
    """The parts the package was built with."""
    return tuple(_COMPILED._parts)


def names_of(part: str) -> Dict[str, object]:
    """The part's names and their objects; ImportError when the package was built without it."""
    if part not in built_parts():
        raise ImportError(f"vornoxsg.{part}: this vornoxsg was built without {_NEEDS[part]}")
    return {name: getattr(_COMPILED, name) for name in PART_NAMES[part]}
