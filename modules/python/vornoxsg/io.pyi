"""Model files loaded into scene trees, and their animations: the io part of vornoxsg."""

from . import Animation as Animation
from . import Camera as Camera
from . import LoadError as LoadError
from . import Player as Player
from . import Scene as Scene
from . import WriteError as WriteError
from . import load as load
from . import readable_extensions as readable_extensions
from . import write as write

__all__ = [
    "Animation",
    "Camera",
    "LoadError",
    "Player",
    "Scene",
    "WriteError",
    "load",
    "readable_extensions",
    "write",
]
