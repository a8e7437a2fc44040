"""Paths and names as Python has them: str, bytes and os.PathLike paths, names whose bytes are not
UTF-8, and NUL bytes, which the system would cut a path short at."""

import os
import pathlib
import shutil

import pytest

import vornoxsg as vx
from conftest import SHELF, model

pytestmark = pytest.mark.parts("io", "view")

RAW_NAME = b"caf\xe9 \xff"  # Latin-1 and a byte that no encoding decodes: not UTF-8


@pytest.fixture
def odd_folder(tmp_path):
    """A folder whose name is not UTF-8, holding a model file and a material file whose material
    name is not UTF-8 either."""
    folder = os.path.join(os.fsencode(tmp_path), RAW_NAME)
    os.mkdir(folder)
    with open(os.path.join(folder, b"cube.mtl"), "wb") as mtl:
        mtl.write(b"newmtl " + RAW_NAME + b"\nKd 0.5 0.5 0.5\n")
    with open(os.path.join(folder, RAW_NAME + b".obj"), "wb") as obj:
        obj.write(b"mtllib cube.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl " + RAW_NAME +
                  b"\nf 1 2 3\n")
    return folder


@pytest.mark.parametrize("as_path", [
    lambda raw: raw,  # bytes
    os.fsdecode,  # str with surrogates
    lambda raw: pathlib.Path(os.fsdecode(raw)),  # os.PathLike
], ids=["bytes", "surrogates", "pathlib"])
def test_paths_that_are_not_utf8_load_and_save(odd_folder, as_path):
    scene = vx.load(as_path(os.path.join(odd_folder, RAW_NAME + b".obj")))
    assert scene.node_count() >= 2
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, scene.get_root())
    with vx.OffscreenWidget(graph, width=8, height=8) as widget:
        widget.update_view()
        widget.save_png(as_path(os.path.join(odd_folder, RAW_NAME + b".png")))
    assert os.path.getsize(os.path.join(odd_folder, RAW_NAME + b".png")) > 0


def test_a_failed_load_names_a_path_that_is_not_utf8():
    with pytest.raises(vx.LoadError) as failure:
        vx.load(b"/nonexistent/" + RAW_NAME + b".obj")
    message = str(failure.value)
    assert os.fsencode(message).startswith(b"/nonexistent/" + RAW_NAME + b".obj: ")


def test_names_come_back_as_str_that_give_their_bytes_back(odd_folder):
    scene = vx.load(os.path.join(odd_folder, RAW_NAME + b".obj"))
    names = [m.get_name() for m in scene.get_materials()]
    assert os.fsdecode(RAW_NAME) in names
    assert RAW_NAME in [os.fsencode(n) for n in names]
    assert repr(os.fsdecode(RAW_NAME)) in repr(scene.get_materials())  # repr does not raise
    # Such a name goes back into the library unchanged, as str or as bytes.
    for given in (os.fsdecode(RAW_NAME), RAW_NAME):
        assert os.fsencode(vx.Material(given).get_name()) == RAW_NAME
        assert os.fsencode(vx.Color(1, 0, 0, 1, given).get_name()) == RAW_NAME


@pytest.mark.parametrize("relative", ["OBJ/box_mat_with_spaces.obj", "OBJ/regr01.obj"])
def test_the_test_models_material_names_print(relative):
    scene = vx.load(model(relative))
    text = repr(scene.get_materials())
    for material in scene.get_materials():
        name = material.get_name()
        assert isinstance(name, str) and repr(name) in text
        os.fsencode(name)  # every name has its bytes


def test_a_nul_byte_in_a_path_is_refused(tmp_path):
    shutil.copy(SHELF, tmp_path / "shelf.gltf")
    shelf = tmp_path / "shelf.gltf"
    for path in (str(shelf) + "\0junk", os.fsencode(shelf) + b"\0"):
        with pytest.raises(ValueError, match="null byte"):
            vx.load(path)
    widget = vx.OffscreenWidget(vx.Graph(), width=4, height=4)
    with pytest.raises(ValueError, match="null byte"):
        widget.save_png(str(tmp_path / "out.png") + "\0.txt")
    assert not (tmp_path / "out.png").exists()
    with pytest.raises(TypeError):
        vx.load(42)
