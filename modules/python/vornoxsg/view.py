"""Offscreen rendering with picking: the view part of vornoxsg, there when the package was built
with the view module (importing it raises ImportError otherwise)."""

from ._parts import names_of

globals().update(names_of("view"))
__all__ = sorted(names_of("view"))
