"""The optional parts as submodules: in a package built with the io and view modules, each
submodule gives the same objects as the package, and the package names them all."""

import importlib

import pytest

import vornoxsg as vx

PARTS = {
    "io": ["Animation", "Camera", "LoadError", "Player", "Scene", "WriteError", "load",
           "readable_extensions", "write"],
    "view": ["OffscreenWidget", "ViewError", "ViewStats"],
}


@pytest.mark.parametrize("part", sorted(PARTS))
def test_a_part_gives_the_packages_objects(part):
    module = importlib.import_module("vornoxsg." + part)
    assert sorted(module.__all__) == PARTS[part]
    for name in PARTS[part]:
        assert getattr(module, name) is getattr(vx, name)
        assert name in vx.__all__
        assert getattr(vx, name).__module__ == "vornoxsg"


def test_the_parts_errors_are_the_packages_runtime_errors():
    from vornoxsg.io import LoadError
    from vornoxsg.view import ViewError

    with pytest.raises(LoadError, match="no such file"):
        vx.load("/nonexistent/model.obj")
    assert issubclass(LoadError, RuntimeError) and issubclass(ViewError, RuntimeError)
