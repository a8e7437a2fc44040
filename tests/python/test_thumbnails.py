"""examples/python/thumbnails.py: a folder of models rendered by worker processes on this machine
and by the workers of a local dask.distributed cluster, with the same index."""

import json
import os
import shutil
import subprocess
import sys

import pytest

import vornoxsg as vx
from conftest import MODELS, SOURCE_DIR

pytestmark = pytest.mark.parts("io", "view")

SCRIPT = SOURCE_DIR / "examples" / "python" / "thumbnails.py"
# A sample of the test models by default; VORNOXSG_THUMBNAIL_MODELS=all renders every one.
SAMPLE = ["OBJ", "PLY", "glTF2/BoxTextured-glTF", "FBX/box.fbx", "Collada/duck.dae"]


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    if not MODELS.is_dir():
        pytest.skip(f"{MODELS} is not installed (Debian: assimp-testmodels)")
    if os.environ.get("VORNOXSG_THUMBNAIL_MODELS") == "all":
        return MODELS
    root = tmp_path_factory.mktemp("models")
    for part in SAMPLE:
        source = MODELS / part
        if source.is_dir():
            shutil.copytree(source, root / part)
        elif source.exists():
            (root / part).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(source, root / part)
    (root / "damaged.obj").write_bytes(b"v 0 0 0\nf 1 2 9\n\xff\xfe garbage")
    return root


def run(folder, out, *options):
    subprocess.run([sys.executable, str(SCRIPT), str(folder), str(out), "--size", "96x72",
                    *options], check=True, env=os.environ, capture_output=True, text=True)
    index = json.loads((out / "index.json").read_text())
    for entry in index["models"]:
        entry.pop("seconds"), entry.pop("worker")
    return index


@pytest.fixture(scope="module")
def local_index(folder, tmp_path_factory):
    out = tmp_path_factory.mktemp("local")
    return out, run(folder, out, "--jobs", "2")


def test_every_loadable_model_gets_a_thumbnail_and_an_entry(folder, local_index):
    out, index = local_index
    names = [e["file"] for e in index["models"]] + [e["file"] for e in index["failed"]]
    assert sorted(names) == sorted(
        os.path.relpath(os.path.join(r, f), folder) for r, _, fs in os.walk(folder) for f in fs
        if os.path.splitext(f)[1][1:].lower() in vx.readable_extensions())
    assert "damaged.obj" in [e["file"] for e in index["failed"]]
    assert len(index["models"]) >= 10
    for entry in index["models"]:
        assert (out / entry["png"]).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # The models are in view: all but a few (a lone triangle seen from behind, as the tool
    # sees it, or a mesh of points at huge coordinates) cover some of the picture.
    drawn = [e for e in index["models"] if e["covered"] > 0]
    assert len(drawn) >= 0.75 * len(index["models"])
    # The index tells what the package tells in this process.
    for entry in index["models"][:5]:
        scene = vx.load(folder / entry["file"])
        graph = vx.Graph()
        graph.attach_node_to_viewport(0, scene.get_root())
        graph.compute_bbox(0)
        box = graph.get_viewport_data(0).bbox
        assert entry["nodes"] == scene.node_count()
        assert entry["bbox"] == (None if box.is_empty() else
                                 [list(box.get_min()), list(box.get_max())])


def test_a_local_dask_cluster_of_four_workers_makes_the_same_index(folder, local_index,
                                                                   tmp_path):
    distributed = pytest.importorskip("distributed")  # Debian: python3-distributed
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        index = run(folder, tmp_path, "--scheduler", cluster.scheduler_address)
        workers = len(cluster.scheduler_info["workers"])
    assert workers == 4
    local = local_index[1]
    assert index["models"] == local["models"] and index["failed"] == local["failed"]
    for entry in index["models"]:
        png = entry["png"]
        assert (tmp_path / png).read_bytes() == (local_index[0] / png).read_bytes()
