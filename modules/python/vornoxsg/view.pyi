"""Offscreen rendering with picking: the view part of vornoxsg."""

from . import OffscreenWidget as OffscreenWidget
from . import ViewError as ViewError
from . import ViewStats as ViewStats

__all__ = ["OffscreenWidget", "ViewError", "ViewStats"]
