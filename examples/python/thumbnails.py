#!/usr/bin/env python3
"""Renders every loadable model of a folder to a PNG thumbnail and writes an index of them.

    thumbnails.py FOLDER OUT [--jobs N | --scheduler ADDRESS] [--size WxH]

Every file under FOLDER whose extension the package reads becomes OUT/<its path>.png, drawn as
the vornoxsg tool draws it, and OUT/index.json lists each model with its box, its counts of
nodes, meshes, triangles and materials, and the share of the picture it covers; files that do
not load are listed with the reason. The work runs in worker processes: N of them on this
machine with concurrent.futures (--jobs, default the number of cores), or on the workers of a
dask.distributed cluster (--scheduler tcp://HOST:PORT), whose machines see FOLDER and OUT under
the same paths.

Each model is loaded in a worker process of its own kind: one started afresh ('spawn'), since a
process forked from one that has drawn cannot draw. A model that crashes its reader takes its
worker with it; the index lists it as failed and the other models go on.
"""

import argparse
import concurrent.futures
import json
import multiprocessing
import os
import sys
import time
from typing import Any, Dict, Iterable, Iterator, List, Optional, Tuple

import numpy

import vornoxsg

BACKGROUND = (0.93, 0.94, 0.96, 1.0)


def model_files(folder: str) -> List[str]:
    """The files under folder that the package reads, by extension, relative and sorted."""
    readable = set(vornoxsg.readable_extensions())
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in files:
            if os.path.splitext(name)[1][1:].lower() in readable:
                found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


class Drawer:
    """One worker's graph and widget, kept from model to model: making a widget opens a graphics
    context and compiles its shaders, which costs more than drawing a small model."""

    def __init__(self, width: int, height: int) -> None:
        # The workers are the parallelism: each draws on one thread of Mesa's software
        # rasteriser (read as the first widget opens the driver), whose own threads would
        # only contend with the other workers' for small pictures.
        os.environ.setdefault("LP_NUM_THREADS", "1")
        self.graph = vornoxsg.Graph()
        self.graph.set_background_color(0, vornoxsg.Color(*BACKGROUND, "background"))
        self.widget = vornoxsg.OffscreenWidget(self.graph, width=width, height=height)
        self.size = (width, height)

    def draw(self, scene: vornoxsg.Scene, png: str) -> Tuple[vornoxsg.BBox, float]:
        """The scene's box, and the share of the picture it covers, once drawn into png."""
        self.widget.invalidate()  # forgets the last model's meshes before its scene goes
        self.graph.attach_node_to_viewport(0, scene.get_root())
        scene.store_materials(self.graph)
        self.graph.compute_bbox(0)
        record = self.graph.get_viewport_data(0)
        assert record is not None
        self.widget.fit_view(0, up=scene.get_shown_up_axis())
        self.widget.update_view()
        self.widget.save_png(png)
        image = self.widget.get_image()[:, :, :3].astype(numpy.int16)
        background = numpy.array([round(255 * c) for c in BACKGROUND[:3]], dtype=numpy.int16)
        covered = float((numpy.abs(image - background).max(axis=2) > 8).mean())
        self.widget.invalidate()
        self.graph.attach_node_to_viewport(0, None)
        return record.bbox, covered


_drawer: Optional[Drawer] = None  # this worker process's


def thumbnail(folder: str, relative: str, out: str, width: int, height: int) -> Dict[str, Any]:
    """Draws one model into OUT/<relative>.png; answers its entry of the index."""
    global _drawer
    start = time.perf_counter()
    entry: Dict[str, Any] = {"file": relative}
    try:
        scene = vornoxsg.load(os.path.join(folder, relative))
    except vornoxsg.LoadError as error:
        entry["error"] = str(error)
        return entry
    if _drawer is None or _drawer.size != (width, height):
        _drawer = Drawer(width, height)
    png = os.path.join(out, relative + ".png")
    os.makedirs(os.path.dirname(png), exist_ok=True)
    box, covered = _drawer.draw(scene, png)
    meshes = scene.get_meshes()
    entry.update(
        png=os.path.relpath(png, out),
        nodes=scene.node_count(),
        meshes=len(meshes),
        triangles=sum(m.triangle_count() for m in meshes),
        materials=len(scene.get_materials()),
        bbox=None if box.is_empty() else [list(box.get_min()), list(box.get_max())],
        covered=round(covered, 4),
        seconds=round(time.perf_counter() - start, 4),
        worker=os.getpid(),
    )
    return entry


def thumbnails(folder: str, relatives: List[str], out: str, width: int,
               height: int) -> List[Dict[str, Any]]:
    """A batch of thumbnail(): a task of a few models costs the engine less than one per model."""
    return [thumbnail(folder, relative, out, width, height) for relative in relatives]


def batches(files: List[str], workers: int) -> List[List[str]]:
    """Files in batches small enough that every worker gets several, at most 16 files each."""
    size = max(1, min(16, len(files) // (4 * workers)))
    return [files[i:i + size] for i in range(0, len(files), size)]


def run_local(folder: str, files: List[str], out: str, size: Tuple[int, int],
              jobs: int) -> Iterator[Dict[str, Any]]:
    """The thumbnails from `jobs` processes of this machine, in the order they finish. A pool
    that loses a worker (a reader crashed) is made again for the files it had not done."""
    todo = list(files)
    while todo:
        spawn = multiprocessing.get_context("spawn")
        with concurrent.futures.ProcessPoolExecutor(jobs, mp_context=spawn) as pool:
            futures = {pool.submit(thumbnails, folder, batch, out, *size): batch
                       for batch in batches(todo, jobs)}
            todo = []
            for future in concurrent.futures.as_completed(futures):
                try:
                    yield from future.result()
                except concurrent.futures.process.BrokenProcessPool:
                    todo.extend(futures[future])
        if todo:
            # Which of them crashed is not known: each goes alone once, the others after it.
            first, todo = todo[0], todo[1:]
            with concurrent.futures.ProcessPoolExecutor(1, mp_context=spawn) as alone:
                try:
                    yield alone.submit(thumbnail, folder, first, out, *size).result()
                except concurrent.futures.process.BrokenProcessPool:
                    yield {"file": first, "error": "the worker ended while reading the file"}


def run_dask(folder: str, files: List[str], out: str, size: Tuple[int, int],
             scheduler: str) -> Iterator[Dict[str, Any]]:
    """The thumbnails from the workers of a dask.distributed cluster, in the order they finish.
    A task whose worker dies is tried on another (the cluster's allowed-failures), then failed."""
    from distributed import Client, as_completed  # Debian: python3-distributed

    with Client(scheduler) as client:
        work = batches(files, max(1, sum(client.nthreads().values())))
        futures = [client.submit(thumbnails, folder, batch, out, *size, pure=False)
                   for batch in work]
        names = {future.key: batch for future, batch in zip(futures, work)}
        for future in as_completed(futures):
            if future.status == "finished":
                yield from future.result()
            else:
                for name in names[future.key]:
                    yield {"file": name, "error": f"the task failed: {future.exception()}"}


def write_index(out: str, entries: Iterable[Dict[str, Any]], started: float) -> Dict[str, Any]:
    done = sorted(entries, key=lambda e: e["file"])
    index = {
        "models": [e for e in done if "error" not in e],
        "failed": [{"file": e["file"], "error": e["error"]} for e in done if "error" in e],
        "seconds": round(time.perf_counter() - started, 3),
    }
    with open(os.path.join(out, "index.json"), "w", encoding="utf-8") as f:
        json.dump(index, f, indent=1, ensure_ascii=False)
        f.write("\n")
    return index


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("out")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--jobs", type=int, default=os.cpu_count() or 1,
                       help="worker processes on this machine (default: the cores)")
    where.add_argument("--scheduler", help="address of a dask.distributed scheduler")
    parser.add_argument("--size", default="256x192", help="WIDTHxHEIGHT of each thumbnail")
    args = parser.parse_args(argv)
    try:
        width, height = (int(v) for v in args.size.split("x"))
    except ValueError:
        parser.error(f"--size {args.size}: expected WIDTHxHEIGHT, e.g. 256x192")
    if args.jobs < 1:
        parser.error("--jobs: at least 1")
    folder, out = os.path.abspath(args.folder), os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    started = time.perf_counter()
    files = model_files(folder)
    if args.scheduler:
        entries = run_dask(folder, files, out, (width, height), args.scheduler)
    else:
        entries = run_local(folder, files, out, (width, height), args.jobs)
    index = write_index(out, entries, started)
    print(f"{len(index['models'])} thumbnails, {len(index['failed'])} files failed, "
          f"{index['seconds']} s", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
