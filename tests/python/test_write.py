"""Writing from Python: a loaded scene and a tree built in Python written and read back, what a
format could not hold, switched-off nodes, and the writer's errors as WriteError."""

import os

import pytest

import vornoxsg as vx
from conftest import SHELF, box_of, unit_box_node

pytestmark = pytest.mark.parts("io")


def shown_box(node):
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, node)
    return box_of(graph)


def test_a_scene_is_written_with_its_names_and_reads_back_as_the_same_tree(tmp_path):
    scene = vx.load(SHELF)
    out = tmp_path / "shelf.glb"
    assert vx.write(scene, out) == []
    back = vx.load(out)
    assert back.node_count() == scene.node_count()
    names = [back.get_name(back.get_node(i)) for i in range(back.node_count())]
    assert names == [scene.get_name(scene.get_node(i)) for i in range(scene.node_count())]
    assert shown_box(back.get_root()) == shown_box(scene.get_root())
    # A node of a scene is written with its scene's names too; the format by its id.
    rack = scene.get_node(0)
    assert vx.write(rack, str(tmp_path / "rack.data"), format="gltf") == []
    part = vx.load(tmp_path / "rack.data")
    assert scene.get_name(rack) in [part.get_name(part.get_node(i)) for i in range(part.node_count())]


def test_a_tree_built_in_python_and_its_switched_off_nodes(tmp_path):
    root = vx.Node()
    root.set_core(vx.GroupCore())
    shown = unit_box_node(root, hi=(1.0, 2.0, 3.0))
    hidden = unit_box_node(root, lo=(5.0, 5.0, 5.0), hi=(6.0, 6.0, 6.0))
    root.add_child(shown)
    root.add_child(hidden)
    hidden.make_invisible()
    vx.write(root, tmp_path / "shown.obj")
    vx.write(root, tmp_path / "all.obj", keep_switched_off=True)
    assert shown_box(vx.load(tmp_path / "shown.obj").get_root()) == ((0, 0, 0), (1, 2, 3))
    assert shown_box(vx.load(tmp_path / "all.obj").get_root()) == ((0, 0, 0), (6, 6, 6))


def test_what_the_format_cannot_hold_is_answered_and_errors_are_write_errors(tmp_path):
    points = tmp_path / "cloud.obj"
    points.write_text("o cloud\nv 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\n"
                      "o triangle\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 4 5 6\n")
    scene = vx.load(points)
    not_kept = vx.write(scene, tmp_path / "cloud.stl")
    assert len(not_kept) == 1 and not_kept[0].startswith("STL keeps triangles only: 1 mesh of points")

    fifo = tmp_path / "pipe.glb"
    os.mkfifo(fifo)
    cases = [
        (scene, tmp_path / "out.qqq", {}, "no format for the extension"),
        (scene, tmp_path / "out.glb", {"format": "qqq"}, "unknown format"),
        (scene, fifo, {}, "is a FIFO, not a regular file"),
        (scene, points, {}, "is a file the model was read from"),
        (scene, tmp_path / "no" / "dir.glb", {}, "no directory"),
    ]
    for source, path, options, fault in cases:
        with pytest.raises(vx.WriteError) as error:
            vx.write(source, path, **options)
        assert str(error.value).startswith(str(path) + ": ")
        assert fault in str(error.value)
    assert issubclass(vx.WriteError, RuntimeError)
    with pytest.raises(TypeError,
                       match=r"^write\(\): node_or_scene must be a Node or a Scene, not Graph$"):
        vx.write(vx.Graph(), tmp_path / "graph.glb")  # type: ignore[arg-type]
