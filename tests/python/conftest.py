"""Shared fixtures of the Python package's tests, run by ctest with Debian's python3."""

import gc
import os
import pathlib

import pytest

import vornoxsg

SOURCE_DIR = pathlib.Path(os.environ.get("VORNOXSG_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
MODELS = pathlib.Path(os.environ.get("VORNOXSG_TESTMODELS_DIR", "/usr/share/assimp/models"))
SHELF = SOURCE_DIR / "tests" / "tool" / "shelf.gltf"


def live() -> dict:
    """What the package holds once every unreachable object has been collected."""
    gc.collect()
    return vornoxsg._live_objects()


@pytest.fixture(autouse=True)
def gives_everything_back():
    """Every test leaves the package holding what it held before: its nodes, cores, graphs,
    scenes, widgets and their Python objects are all freed once the test's references are."""
    before = live()
    yield
    assert live() == before


def model(relative: str) -> pathlib.Path:
    path = MODELS / relative
    if not path.exists():
        pytest.skip(f"{path} is not installed (Debian: assimp-testmodels)")
    return path


def unit_box_node(parent=None, lo=(0.0, 0.0, 0.0), hi=(1.0, 1.0, 1.0)) -> vornoxsg.Node:
    """A node with a geometry core whose geometry object has the box lo..hi."""
    node = vornoxsg.Node(parent)
    core = vornoxsg.GeometryCore()
    core.set_geometry(vornoxsg.GeometryObject(vornoxsg.BBox(vornoxsg.Point(*lo), vornoxsg.Point(*hi))))
    node.set_core(core)
    return node


def box_of(graph: vornoxsg.Graph, viewport: int = 0):
    """The viewport's box as two tuples, computed now."""
    graph.compute_bbox(viewport)
    box = graph.get_viewport_data(viewport).bbox
    return tuple(box.get_min()), tuple(box.get_max())
