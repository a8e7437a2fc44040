"""Shared fixtures of the Python package's tests, run by ctest with Debian's python3."""

import gc
import importlib
import os
import pathlib
import struct
import zlib

import numpy
import pytest

import vornoxsg

SOURCE_DIR = pathlib.Path(os.environ.get("VORNOXSG_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
MODELS = pathlib.Path(os.environ.get("VORNOXSG_TESTMODELS_DIR", "/usr/share/assimp/models"))
SHELF = SOURCE_DIR / "tests" / "tool" / "shelf.gltf"


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "parts(*names): the package's optional parts that the tests need ('io', 'view'); "
        "tests/python/CMakeLists.txt reads it too, and leaves out a module whose parts are not built",
    )


def built(part: str) -> bool:
    """Whether the package was built with its optional part vornoxsg.<part>."""
    try:
        importlib.import_module("vornoxsg." + part)
    except ImportError:
        return False
    return True


def pytest_collection_modifyitems(config, items):
    """Tests of a part the package was built without are skipped, as ctest leaves them out."""
    for item in items:
        needed = [part for mark in item.iter_markers("parts") for part in mark.args]
        missing = [part for part in needed if not built(part)]
        if missing:
            reason = "the package is built without " + ", ".join("vornoxsg." + p for p in missing)
            item.add_marker(pytest.mark.skip(reason=reason))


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


def read_png(path) -> numpy.ndarray:
    """An 8-bit RGBA PNG file (as the vornoxsg tool writes them) as a height x width x 4 array;
    small pictures only: the rows' filters are undone byte by byte."""
    data = pathlib.Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, compressed, width, height = 8, b"", 0, 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
            assert body[8:10] == b"\x08\x06", "8-bit RGBA"
        elif kind == b"IDAT":
            compressed += body
        pos += 12 + length
    raw = zlib.decompress(compressed)
    stride = 4 * width
    out = bytearray(height * stride)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        base = y * stride
        for x in range(stride):
            left = out[base + x - 4] if x >= 4 else 0
            up = out[base + x - stride] if y > 0 else 0
            corner = out[base + x - stride - 4] if x >= 4 and y > 0 else 0
            if kind == 0:
                guess = 0
            elif kind == 1:
                guess = left
            elif kind == 2:
                guess = up
            elif kind == 3:
                guess = (left + up) // 2
            else:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
            out[base + x] = (row[x] + guess) & 0xFF
    return numpy.frombuffer(bytes(out), dtype=numpy.uint8).reshape(height, width, 4)
