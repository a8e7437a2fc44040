#!/usr/bin/env python3
"""Benchmarks of the Python package vornoxsg, in one process with Debian's pivy (Coin's Python
binding) where it is installed.

1. A tree of N transformation nodes, each over one leaf with a unit box, built from Python and
   its box computed: vornoxsg (Node + TransformationCore, Node + GeometryCore with a
   GeometryObject, Graph.compute_bbox) beside pivy (SoSeparator + SoTranslation + SoCube under
   one SoSeparator, every separator's box cache off, SoGetBoundingBoxAction). The two trees
   give the same box, which is checked. Goal: at most 0.5 times pivy's time.
2. Graph.compute_bbox called from Python on real models, beside the same C++ call timed in C++
   in the same process. Goal: within 1.1 times the C++ call plus 1 microsecond.
3. The arrays of get_image() and of a mesh: zero copies, checked by their addresses (the
   array's data pointer is the same across frames and across arrays of one mesh) and by writing
   through a mesh array and seeing the C++ side draw the change.

Usage: python_bench.py [--smoke] [--size N] [--repeats R]
Run with the package on PYTHONPATH (a Release build: build/release/python) and Debian's python3;
pin it to one core for steady figures (taskset -c 10 ...). --smoke runs the smallest sizes once
and checks only that the boxes agree and that no copy is made.
"""

import argparse
import gc
import os
import statistics
import sys
import time

import numpy

import vornoxsg as vx

try:
    from pivy import coin
except ImportError:  # Debian: python3-pivy
    coin = None

MODELS = os.environ.get("VORNOXSG_TESTMODELS_DIR", "/usr/share/assimp/models")
REAL_MODELS = ["OBJ/spider.obj", "FBX/cubes_with_names.fbx",
               "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "IFC/AC14-FZK-Haus.ifc"]


def offsets(n):
    """Where leaf i's unit box starts: a grid, so that the tree's box is not one row."""
    side = max(1, round(n ** (1 / 3)))
    return [(2.0 * (i % side), 2.0 * (i // side % side), 2.0 * (i // (side * side)))
            for i in range(n)]


def vornoxsg_tree(places):
    root = vx.Node()
    root.set_core(vx.GroupCore())
    unit = vx.BBox(vx.Point(0, 0, 0), vx.Point(1, 1, 1))
    for x, y, z in places:
        move = vx.Node(root)
        move.set_core(vx.TransformationCore(vx.Transform.translation(x, y, z)))
        root.add_child(move)
        leaf = vx.Node(move)
        shape = vx.GeometryCore()
        shape.set_geometry(vx.GeometryObject(unit))
        leaf.set_core(shape)
        move.add_child(leaf)
    start = time.perf_counter()
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, root)
    graph.compute_bbox(0)
    box = graph.get_viewport_data(0).bbox
    boxing = time.perf_counter() - start
    return (root, graph), (tuple(box.get_min()), tuple(box.get_max())), boxing


def pivy_tree(places):
    def separator():
        node = coin.SoSeparator()
        node.boundingBoxCaching = coin.SoSeparator.OFF  # the library remembers no box either
        return node

    root = separator()
    root.ref()
    for x, y, z in places:
        item = separator()
        move = coin.SoTranslation()
        move.translation.setValue(x + 0.5, y + 0.5, z + 0.5)  # SoCube is centred
        item.addChild(move)
        cube = coin.SoCube()
        cube.width = 1.0
        cube.height = 1.0
        cube.depth = 1.0
        item.addChild(cube)
        root.addChild(item)
    start = time.perf_counter()
    action = coin.SoGetBoundingBoxAction(coin.SbViewportRegion())
    action.apply(root)
    box = action.getBoundingBox()
    boxing = time.perf_counter() - start
    return root, (tuple(box.getMin().getValue()), tuple(box.getMax().getValue())), boxing


def timed(build, places, repeats):
    """Best and median seconds of `repeats` builds, each from nothing, and the best of their box
    steps alone; what a build made is given back between runs, outside the timing."""
    runs, boxing = [], []
    result = None
    for _ in range(repeats):
        gc.collect()
        start = time.perf_counter()
        made, result, box_seconds = build(places)
        runs.append(time.perf_counter() - start)
        boxing.append(box_seconds)
        if coin is not None and isinstance(made, coin.SoSeparator):
            made.unref()
        del made
    return min(runs), statistics.median(runs), min(boxing), result


def tree_benchmark(n, repeats):
    places = offsets(n)
    best, median, boxing, box = timed(vornoxsg_tree, places, repeats)
    print(f"tree of {n} transformation nodes over unit boxes, built and boxed from Python:")
    print(f"  vornoxsg  best {best * 1e3:9.2f} ms  median {median * 1e3:9.2f} ms  "
          f"(the box alone {boxing * 1e3:.3f} ms)")
    if coin is None:
        print("  pivy      not installed (Debian: python3-pivy)")
        return True
    coin.SoDB.init()
    pivy_best, pivy_median, pivy_boxing, pivy_box = timed(pivy_tree, places, repeats)
    print(f"  pivy      best {pivy_best * 1e3:9.2f} ms  median {pivy_median * 1e3:9.2f} ms  "
          f"(the box alone {pivy_boxing * 1e3:.3f} ms)")
    same = all(abs(a - b) <= 1e-3 * max(1.0, abs(b))
               for corner, other in zip(box, pivy_box) for a, b in zip(corner, other))
    ratio = best / pivy_best
    print(f"  ratio     {ratio:.3f} of pivy's time (goal: at most 0.5); boxes "
          f"{'agree' if same else 'DIFFER'}: {box} / {pivy_box}")
    return same


def bbox_benchmark(paths, target_seconds):
    print("compute_bbox on real models, called from Python beside the C++ call in C++:")
    print(f"  {'model':58s} {'nodes':>6s} {'C++ us':>9s} {'Python us':>10s} {'goal us':>9s}")
    for path in paths:
        scene = vx.load(path)
        graph = vx.Graph()
        graph.attach_node_to_viewport(0, scene.get_root())
        compute = graph.compute_bbox
        probe = vx._compute_bbox_seconds(graph, 0, 100)
        runs = max(100, int(target_seconds / max(probe, 1e-8)))
        native, python = [], []
        for _ in range(5):  # alternating, so that both see the same state of the machine
            native.append(vx._compute_bbox_seconds(graph, 0, runs))
            start = time.perf_counter()
            for _ in range(runs):
                compute(0)
            python.append((time.perf_counter() - start) / runs)
        cpp, py = min(native), min(python)
        goal = 1.1 * cpp + 1e-6
        verdict = "within" if py <= goal else "OVER"
        name = os.path.relpath(path, MODELS)
        print(f"  {name:58s} {scene.node_count():6d} {cpp * 1e6:9.3f} {py * 1e6:10.3f} "
              f"{goal * 1e6:9.3f}  {verdict}")


def copy_check(paths):
    """Zero copies: the addresses the arrays view, and a write that the C++ side draws."""
    scene = vx.load(paths[0])
    mesh = scene.get_meshes()[0]
    a, b = mesh.positions, scene.get_meshes()[0].positions
    same_mesh = a.__array_interface__["data"][0] == b.__array_interface__["data"][0]
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, scene.get_root())
    widget = vx.OffscreenWidget(graph, width=64, height=64)
    widget.fit_view(0)
    widget.update_view()
    image = widget.get_image()
    address = image.__array_interface__["data"][0]
    before = image.copy()
    for node in scene.get_root().walk():  # every mesh node renews: its mesh goes up again
        node.get_core()
    for m in scene.get_meshes():
        m.positions[:] += 1e6  # out of the camera's view, through the array
    widget.update_view()
    same_frame = widget.get_image().__array_interface__["data"][0] == address
    drawn_change = not numpy.array_equal(before, image) and (image[..., :3] == 0).all()
    ok = same_mesh and same_frame and drawn_change
    print(f"zero copies: mesh arrays share one address {same_mesh}; the image array is the "
          f"widget's frame {same_frame}; a write through the mesh arrays is drawn {drawn_change}")
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--size", type=int, default=10000)
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()
    size, repeats, target = (args.size, args.repeats, 0.2)
    if args.smoke:
        size, repeats, target = (200, 1, 0.002)
    paths = [os.path.join(MODELS, m) for m in REAL_MODELS
             if os.path.exists(os.path.join(MODELS, m))]
    print(f"vornoxsg {vx.__version__}, Python {sys.version.split()[0]} ({sys.executable}), "
          f"pivy {'installed' if coin is not None else 'missing'}")
    ok = tree_benchmark(size, repeats)
    if paths:
        bbox_benchmark(paths, target)
        ok = copy_check(paths) and ok
    else:
        print(f"no real models under {MODELS} (Debian: assimp-testmodels)")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
