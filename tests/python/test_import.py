"""Model files from Python: boxes equal to the C++ tool's, the scene's API, the mesh arrays and
the io module's errors."""

import json
import os
import pathlib
import subprocess
import threading
import time

import numpy
import pytest

import vornoxsg as vx
from conftest import SHELF, box_of, live, model

pytestmark = pytest.mark.parts("io")

# One model per reader family, from Debian's assimp-testmodels.
REAL_MODELS = ["OBJ/spider.obj", "FBX/cubes_with_names.fbx", "IFC/AC14-FZK-Haus.ifc",
               "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "Collada/COLLADA.dae",
               "3DS/CameraRollAnim.3ds", "BLEND/4Cubes4Mats_248.blend", "STL/Spider_ascii.stl",
               "X/test.x"]


@pytest.mark.parametrize("relative", REAL_MODELS)
def test_the_box_of_a_real_model_is_the_tools(relative):
    path = model(relative)
    tool = subprocess.run([os.environ["VORNOXSG_TOOL"], "info", str(path), "--json"],
                          check=True, capture_output=True, text=True)
    expected = json.loads(tool.stdout)
    scene = vx.load(path)
    assert scene.node_count() == expected["nodes"]
    assert scene.file_node_count() == expected["file_nodes"]
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, scene.get_root())
    lo, hi = box_of(graph)
    assert [list(lo), list(hi)] == [expected["box"]["min"], expected["box"]["max"]]


def test_the_scene_lists_its_nodes_in_the_files_order_with_their_names():
    scene = vx.load(pathlib.Path(SHELF))
    assert scene.get_node(0) is scene.get_root()
    names = [scene.get_name(scene.get_node(i)) for i in range(scene.node_count())]
    assert names[:2] == ["rack", "left"]
    assert {"shelf", "lid"} <= set(names)
    assert all(scene.get_index(scene.get_node(i)) == i for i in range(scene.node_count()))
    stranger = vx.Node()
    assert scene.get_index(stranger) == scene.node_count()
    assert scene.get_name(stranger) == ""
    with pytest.raises(IndexError):
        scene.get_node(scene.node_count())
    walked = list(scene.get_root().walk())
    assert len(walked) == scene.node_count()
    assert set(map(id, walked)) == {id(scene.get_node(i)) for i in range(scene.node_count())}


def test_the_files_materials_go_into_a_graphs_table():
    scene = vx.load(SHELF)
    materials = scene.get_materials()
    assert materials and all(isinstance(m, vx.Material) for m in materials)
    graph = vx.Graph()
    scene.store_materials(graph)
    assert graph.get_number_of_materials() == len(materials)
    assert [graph.get_material(i) for i in range(len(materials))] == materials
    tetra = scene.get_meshes()[0]
    assert graph.get_material(tetra.material).get_name() == materials[tetra.material].get_name()


def test_a_second_models_materials_go_from_a_slot_of_their_own():
    first, second = vx.load(SHELF), vx.load(SHELF)
    count = len(first.get_materials())
    graph = vx.Graph()
    first.store_materials(graph)
    before = [m.material for m in second.get_meshes()]
    second.store_materials(graph, count)
    assert second.get_first_material_slot() == count
    assert [m.material for m in second.get_meshes()] == [n + count for n in before]
    assert graph.get_number_of_materials() == 2 * count
    assert [graph.get_material(count + i) for i in range(count)] == second.get_materials()
    with pytest.raises(IndexError):
        second.store_materials(graph, 4294967295)
    assert [m.material for m in second.get_meshes()] == [n + count for n in before]


def test_mesh_arrays_view_the_meshs_own_storage():
    scene = vx.load(SHELF)
    mesh = scene.get_meshes()[0]
    positions, indices, normals = mesh.positions, mesh.indices, mesh.normals
    assert positions.shape == (mesh.vertex_count(), 3) and positions.dtype == numpy.float32
    assert indices.shape == (mesh.triangle_count(), 3) and indices.dtype == numpy.uint32
    assert normals.shape in ((mesh.vertex_count(), 3), (0, 3))
    assert positions.flags.writeable and not positions.flags.owndata
    assert int(indices.max()) < mesh.vertex_count()
    again = scene.get_meshes()[0].positions  # another object of the same mesh
    assert again.__array_interface__["data"] == positions.__array_interface__["data"]
    positions[0] = (7.0, 8.0, 9.0)
    assert tuple(again[0]) == (7.0, 8.0, 9.0)
    del scene, mesh, again
    assert live()["scenes"] == 1  # the arrays keep the mesh, and the mesh its scene
    assert tuple(positions[0]) == (7.0, 8.0, 9.0)
    del positions, indices, normals
    assert live()["scenes"] == 0


@pytest.mark.parametrize("name, content, fault", [
    ("missing.obj", None, ": no such file"),
    ("", None, ": is a directory, not a model file"),
    ("empty.obj", b"", ": empty file"),
    ("junk.obj", b"\x00\x01junk", ": cannot be read: "),
])
def test_load_errors_name_the_file_and_the_fault(tmp_path, name, content, fault):
    path = tmp_path / name
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(vx.LoadError) as caught:
        vx.load(path)
    message = str(caught.value)
    assert message.startswith(str(path)) and fault in message
    assert isinstance(caught.value, RuntimeError)


def test_load_reports_progress_and_passes_on_the_callbacks_error():
    shares = []
    scene = vx.load(SHELF, progress=shares.append)
    assert shares[-1] == 1.0 and shares == sorted(shares) and scene.node_count() > 0

    def refuse(share):
        raise KeyError("stop")

    with pytest.raises(KeyError, match="stop"):
        vx.load(SHELF, progress=refuse)  # the scene loaded meanwhile is given back


def test_load_lets_other_threads_run():
    path = model("IFC/AC14-FZK-Haus.ifc")  # about a fifth of a second to load
    times = {}
    started = threading.Event()

    def loader():
        started.set()
        times["start"] = time.perf_counter()
        vx.load(path)
        times["end"] = time.perf_counter()

    thread = threading.Thread(target=loader)
    thread.start()
    started.wait()
    # This thread keeps running Python while the other one loads: were the GIL held through the
    # load, no step of this loop could fall inside it.
    steps = []
    while thread.is_alive():
        steps.append(time.perf_counter())
        time.sleep(0.001)
    thread.join()
    quarter = (times["end"] - times["start"]) / 4
    inside = [t for t in steps if times["start"] + quarter < t < times["end"] - quarter]
    assert inside
