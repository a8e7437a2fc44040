"""Pictures of the package against the vornoxsg tool's, over a folder of models.

Every file of the folder that the package loads is drawn three ways: by vornoxsg.render(path),
by an OffscreenWidget fitted with fit_view(0, up=scene.get_shown_up_axis()), and by
`vornoxsg render`.
A model counts as shown edge-on when the tool's picture covers some of the frame and one of the
package's pictures covers next to nothing of what the tool's covers, and as seen from another
side when the pixels the two cover mostly differ. Prints one line per such model and the
counts; exits 1 when any was found.

    python3 tests/python/view_sweep.py TOOL [FOLDER] [--jobs N] [--size WxH]

It reads the tool's PNG files with Debian's python3-pil.

Not a CI test: over the 340 loadable test models it takes minutes. test_view.py keeps two of the
flat models that this sweep found.
"""

import argparse
import concurrent.futures
import multiprocessing
import os
import pathlib
import subprocess
import sys
import tempfile

# A picture covers a pixel that differs from the background by more than this in some channel.
_THRESHOLD = 8
# The tool draws a model when its picture covers at least this share of the frame...
_DRAWN = 0.002
# ...and the package shows next to nothing when it covers less than this share of that.
_NOTHING = 0.1
# The package draws another picture than the tool's (from another side, with another up) when
# fewer than this share of the pixels that either covers are covered by both.
_AGREE = 0.8


def _mask(image):
    """The pixels a picture covers: those that differ from its corner's colour."""
    import numpy

    rgb = image[..., :3].astype(numpy.int16)
    return numpy.abs(rgb - rgb[0, 0]).max(axis=2) > _THRESHOLD


def _same_side(a, b):
    """How much two pictures' covered pixels agree: shared over covered by either."""
    either = (a | b).sum()
    return float((a & b).sum() / either) if either else 1.0


def _read_png(path):
    import numpy
    from PIL import Image  # Debian's python3-pil

    with Image.open(path) as image:
        return numpy.asarray(image.convert("RGBA"))


def _one(job):
    tool, path, width, height = job
    import vornoxsg as vx

    try:
        scene = vx.load(path)
    except vx.LoadError:
        return None
    masks = {"render": _mask(vx.render(path, width=width, height=height))}
    graph = vx.Graph()
    scene.store_materials(graph)
    graph.attach_node_to_viewport(0, scene.get_root())
    graph.set_background_color(0, vx.Color(0.93, 0.94, 0.96, 1.0))  # the tool's, as render's
    with vx.OffscreenWidget(graph, width=width, height=height) as widget:
        widget.fit_view(0, up=scene.get_shown_up_axis())
        widget.update_view()
        masks["fit_view"] = _mask(widget.get_image())
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "tool.png")
        done = subprocess.run([tool, "render", path, "-o", out, "--size", f"{width}x{height}"],
                              capture_output=True)
        if done.returncode != 0:
            return path, None, {}, {}
        by_tool = _mask(_read_png(out))
    shown = {way: float(mask.mean()) for way, mask in masks.items()}
    agree = {way: _same_side(mask, by_tool) for way, mask in masks.items()}
    return path, float(by_tool.mean()), shown, agree


def main():
    parser = argparse.ArgumentParser(description=__doc__.partition("\n")[0])
    parser.add_argument("tool")
    parser.add_argument("folder", nargs="?", default="/usr/share/assimp/models")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--size", default="160x120")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    files = sorted(str(p) for p in pathlib.Path(args.folder).rglob("*") if p.is_file())
    jobs = [(args.tool, f, width, height) for f in files]
    loaded = drawn = 0
    edge_on = {"render": [], "fit_view": []}
    other_side = {"render": [], "fit_view": []}
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(args.jobs, mp_context=context) as pool:
        for result in pool.map(_one, jobs):
            if result is None:
                continue
            loaded += 1
            path, by_tool, shown, agree = result
            if by_tool is None or by_tool < _DRAWN:
                continue
            drawn += 1
            for way, share in shown.items():
                if share < _NOTHING * by_tool:
                    edge_on[way].append(path)
                    print(f"{way}: next to nothing: {path}: tool {by_tool:.4f}, package "
                          f"{share:.4f}", flush=True)
                elif agree[way] < _AGREE:
                    other_side[way].append(path)
                    print(f"{way}: another picture: {path}: {agree[way]:.2f} of the pixels "
                          f"agree", flush=True)
    either = sorted(set(edge_on["render"]) | set(edge_on["fit_view"]))
    print(f"{loaded} loaded, {drawn} drawn by the tool; next to nothing from the package: "
          f"render {len(edge_on['render'])}, fit_view {len(edge_on['fit_view'])}, "
          f"either {len(either)}")
    print(f"drawn, but another picture than the tool's: render {len(other_side['render'])}, "
          f"fit_view {len(other_side['fit_view'])}")
    return 1 if either or other_side["render"] or other_side["fit_view"] else 0


if __name__ == "__main__":
    sys.exit(main())
