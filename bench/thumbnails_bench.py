#!/usr/bin/env python3
"""Throughput of examples/python/thumbnails.py: models rendered per second by 1 and by 4 worker
processes, with concurrent.futures on this machine and on a local dask.distributed cluster.

Goal: 4 workers render at least 3 times as many models per second as 1 on a machine of 4 free
cores or more. The run renders a sample of the test models, repeated so that each run lasts a
few seconds, into a scratch folder; the figures count the whole run (the workers' start, each
model's load, drawing, PNG writing and index), as a user of the example sees it.

Usage: thumbnails_bench.py [--copies C] [--workers 1,4] [--no-dask]
Run with the package of a Release build on PYTHONPATH (build/release/python) and Debian's python3.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "examples", "python", "thumbnails.py")
MODELS = os.environ.get("VORNOXSG_TESTMODELS_DIR", "/usr/share/assimp/models")
SAMPLE = ["OBJ/spider.obj", "OBJ/WusonOBJ.obj", "OBJ/box.obj", "PLY/Wuson.ply", "PLY/cube.ply",
          "FBX/box.fbx", "Collada/duck.dae", "glTF2/BoxTextured-glTF/BoxTextured.gltf",
          "STL/Spider_ascii.stl", "3DS/fels.3ds"]


def folder_of_copies(root, copies):
    """`copies` copies of the sample (with their companion files), each in a folder of its own."""
    for c in range(copies):
        for model in SAMPLE:
            source = os.path.join(MODELS, model)
            if not os.path.exists(source):
                continue
            target = os.path.join(root, f"copy{c:03d}", os.path.dirname(model))
            if not os.path.isdir(target):
                shutil.copytree(os.path.dirname(source), target)
    return sum(1 for _, _, files in os.walk(root) for _ in files)


def run(folder, out, options):
    shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    subprocess.run([sys.executable, SCRIPT, folder, out, "--size", "256x192", *options],
                   check=True, capture_output=True)
    seconds = time.perf_counter() - start
    with open(os.path.join(out, "index.json")) as f:
        index = json.load(f)
    return len(index["models"]), seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--copies", type=int, default=8)
    parser.add_argument("--workers", default="1,4")
    parser.add_argument("--no-dask", action="store_true")
    args = parser.parse_args()
    counts = [int(w) for w in args.workers.split(",")]
    print(f"cores: {os.cpu_count()}, load average: {os.getloadavg()[0]:.1f}")
    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.join(scratch, "models")
        files = folder_of_copies(folder, args.copies)
        print(f"{files} files under {folder}")
        results = {}
        for workers in counts:
            models, seconds = run(folder, os.path.join(scratch, "out"), ["--jobs", str(workers)])
            results[("futures", workers)] = models / seconds
            print(f"concurrent.futures, {workers} workers: {models} models in {seconds:.2f} s, "
                  f"{models / seconds:.1f} models/s")
        if not args.no_dask:
            from distributed import LocalCluster  # Debian: python3-distributed

            for workers in counts:
                with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
                    models, seconds = run(folder, os.path.join(scratch, "out"),
                                          ["--scheduler", cluster.scheduler_address])
                results[("dask", workers)] = models / seconds
                print(f"dask.distributed, {workers} workers: {models} models in {seconds:.2f} s, "
                      f"{models / seconds:.1f} models/s")
        low, high = min(counts), max(counts)
        for engine in ("futures", "dask"):
            if (engine, low) in results and (engine, high) in results:
                ratio = results[(engine, high)] / results[(engine, low)]
                print(f"{engine}: {high} workers / {low}: {ratio:.2f} times the throughput "
                      f"(goal: at least {0.75 * high / low:.1f})")


if __name__ == "__main__":
    main()
