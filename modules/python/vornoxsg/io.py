"""Model files loaded into scene trees, their animations, and trees written to files: the io part of vornoxsg, there
when the package was built with the io module (importing it raises ImportError otherwise)."""

from ._parts import names_of

globals().update(names_of("io"))
__all__ = sorted(names_of("io"))
