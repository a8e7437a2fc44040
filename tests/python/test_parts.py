"""The optional parts as submodules: in a package built with the io and view modules, each
submodule gives the same objects as the package, and the package names them all."""

import ast
import importlib
import pathlib

import pytest

import vornoxsg as vx
from vornoxsg._parts import PART_NAMES

pytestmark = pytest.mark.parts("io", "view")


def _stub_names(part):
    """The names a part's stub re-exports (`from . import X as X`), which type checkers read."""
    stub = ast.parse(pathlib.Path(vx.__file__).with_name(part + ".pyi").read_text())
    return sorted(alias.asname for node in stub.body if isinstance(node, ast.ImportFrom)
                  for alias in node.names if alias.asname == alias.name)


# The stubs are the list that is written down: the package's table of parts must agree.
PARTS = {part: _stub_names(part) for part in ("io", "view")}


def test_the_stubs_and_the_package_name_the_same_parts():
    assert {part: sorted(names) for part, names in PART_NAMES.items()} == PARTS
    assert all(PARTS.values())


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
