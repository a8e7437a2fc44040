#!/usr/bin/env python3
"""Turns one JSON run of vornoxsg_bench into docs/benchmarks.md and the data of its plot.

Usage: report.py RESULTS.json OUT.md PLOT.png [--pinned CPU] [--command TEXT]
Everything in OUT.md after the line KEPT_MARKER (written at the end of the generated part) is
kept verbatim: other sections are written there by hand.
Only the standard library is used; the plot is drawn by gnuplot, or by matplotlib where
gnuplot is missing. A hand-written bench/notes.md, where present, is appended to the document
(for analysis that the figures alone do not carry).
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile

TREE_SIZES = [1000, 10000, 100000, 1000000]
CHILDREN = [1000, 10000, 100000, 1000000]
WIDE_LEAVES = [10000, 100000, 1000000]
SMALL_TREES = [10, 100, 1000]
ORDERS = ["ascending", "descending", "random"]
CHILD_SYSTEMS = [("VORNoxsg", "VORNoxsg"), ("OSG", "OSG"), ("Coin", "Coin"),
                 ("std_set", "std::set")]
CHILD_CALLS = {"add_child": {"VORNoxsg": "add_child", "OSG": "addChild", "Coin": "addChild",
                             "std_set": "insert"},
               "remove_child": {"VORNoxsg": "remove_child", "OSG": "removeChild",
                                "Coin": "removeChild", "std_set": "erase"}}
WIDE_SYSTEMS = [
    ("VORNoxsg", "VORNoxsg compute_bbox"),
    ("OSG_getBound", "OSG getBound (root dirty)"),
    ("OSG_ComputeBoundsVisitor", "OSG ComputeBoundsVisitor"),
    ("flat_array_limit", "flat-array limit"),
]
# The 8-ary tree's ratios in the run before the children set kept blocks (docs/benchmarks.md at
# revision 35fae94): compute_bbox against OSG's getBound and against the flat-array limit, and
# renewal against OSG's dirtyBound. "No regression" compares this run's ratios with them, as
# ratios taken in one run carry over between runs better than times do.
BASELINE_REVISION = "35fae94"
BASELINE_VS_GETBOUND = {1000: 7.2 / 16.3, 10000: 7.57 / 27.6, 100000: 12.2 / 106,
                        1000000: 18.8 / 77.5}
BASELINE_VS_LIMIT = {1000: 7.2 / 5.08, 10000: 7.57 / 4.99, 100000: 12.2 / 5.45,
                     1000000: 18.8 / 9.06}
# Renewal's code did not change with the children set; its figures are compared as they are.
BASELINE_RENEWAL_NS = {5: 12.0, 20: 126.0, 100: 530.0}
# The walk's goal against the flat-array limit, on the 8-ary tree at every size and on the wide
# tree; add_child's against OSG's addChild at the largest node; the fixed part of a small call.
LIMIT_FACTOR = 1.5
ADD_CHILD_FACTOR = 0.4
FIXED_NS = 15.0
KEPT_MARKER = "<!-- Sections below are kept by bench/compare. -->"
DEPTHS = [5, 20, 100]
SYSTEMS = [
    ("VORNoxsg", "VORNoxsg compute_bbox"),
    ("OSG_getBound", "OSG getBound (internal nodes dirty)"),
    ("OSG_ComputeBoundsVisitor", "OSG ComputeBoundsVisitor"),
    ("Coin_GetBoundingBoxAction", "Coin SoGetBoundingBoxAction (caching off)"),
    ("flat_array_limit", "flat-array limit (center/extent)"),
]


def load(path):
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") not in ("median", "cv"):
            continue
        if b.get("error_occurred"):
            raise SystemExit("benchmark failed: %s: %s" % (b["name"], b.get("error_message")))
        parts = b["run_name"].split("/")
        key = (parts[0], parts[1], int(parts[2]))
        kind = b.get("aggregate_name", "single") if b.get("run_type") == "aggregate" else "single"
        rows.setdefault(key, {})[kind] = b
    return data["context"], rows


def load_frames(path):
    """Median wall time (ms) and counters of each row of a vornoxsg_frame_bench run, by
    (system and view, scene): frame/VORNoxsg_all_in_view/10000xspider.obj and so on."""
    with open(path) as f:
        data = json.load(f)
    frames = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            raise SystemExit("frame benchmark failed: %s: %s" % (b["name"], b.get("error_message")))
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") not in ("median", "cv"):
            continue
        parts = b["run_name"].split("/")
        if len(parts) < 3 or parts[0] != "frame":
            continue
        kind = b.get("aggregate_name", "single") if b.get("run_type") == "aggregate" else "single"
        frames.setdefault((parts[1], parts[2]), {})[kind] = b
    return data["context"], frames


def frame_value(frames, system, scene, counter="real_time"):
    entry = frames.get((system, scene))
    if entry is None:
        return None
    b = entry.get("median") or entry.get("single")
    return b.get(counter)


def frame_cv(frames, system, scene):
    entry = frames.get((system, scene))
    if entry is None or "cv" not in entry:
        return None
    return entry["cv"].get("real_time")


def frame_goals(frames):
    """The frame goals: 1 % in view at most 0.05x the frame of every copy in view, and every
    copy in view at most 0.5x OpenSceneGraph's frame of the same scene."""
    goals = []
    for scene in sorted({k[1] for k in frames}):
        all_ms = frame_value(frames, "VORNoxsg_all_in_view", scene)
        one_ms = frame_value(frames, "VORNoxsg_one_percent_in_view", scene)
        osg_ms = frame_value(frames, "OSG_all_in_view", scene)
        r = ratio(one_ms, all_ms)
        goals.append(("frame with 1%% in view ≤ 0.05× all in view, %s" % scene,
                      "%s / %s ms = %s" % (fmt(one_ms), fmt(all_ms), fmt_ratio(r)),
                      verdict(r, 0.05)))
        r = ratio(all_ms, osg_ms)
        goals.append(("frame with all in view ≤ 0.5× OSG's frame, %s" % scene,
                      "%s / %s ms = %s" % (fmt(all_ms), fmt(osg_ms), fmt_ratio(r)),
                      verdict(r, 0.5)))
    return goals


def write_frames(w, frames, command, lp_threads):
    w("## Frames of the placed scene (ms per frame)")
    w("")
    w("`vornoxsg_frame_bench` (bench/frame_bench.cpp): %s. 10^4 copies of a model on a grid, "
      "each under a transformation node of its own (the import benchmark's placed scene), "
      "drawn at 800 × 600 by the offscreen widget (EGL, OpenGL ES) and by OpenSceneGraph's "
      "single-threaded viewer into a pbuffer on the same X server (GLX), both through Mesa's "
      "llvmpipe%s, from the same imported meshes and triangles; both cull by view frustum "
      "(OpenSceneGraph's small-feature culling off), cull the back faces of one-sided "
      "surfaces, use the same field of view and near and far planes, and read every frame back "
      "into memory. Wall time, median over the repetitions. *Covered* counts the pixels that "
      "differ from the background: the two pictures cover the same pixels where the copies are "
      "larger than a pixel." % (
          "`%s`" % command if command else "one run",
          " with LP_NUM_THREADS=%s" % lp_threads if lp_threads else ""))
    w("")
    w("| scene | view | VORNoxsg | draw calls | copies drawn | covered | OSG | covered | ratio |")
    w("|---|---|---|---|---|---|---|---|---|")
    for scene in sorted({k[1] for k in frames}):
        for view, label in (("all_in_view", "all in view"),
                            ("one_percent_in_view", "1 % in view")):
            ours = "VORNoxsg_" + view
            peer = "OSG_" + view
            cv = frame_cv(frames, ours, scene)
            w("| %s | %s | %s%s | %s | %s | %s | %s | %s | %s |" % (
                scene, label, fmt(frame_value(frames, ours, scene)),
                "" if cv is None else " (cv %.0f%%)" % (100 * cv),
                fmt(frame_value(frames, ours, scene, "draw_calls")),
                fmt(frame_value(frames, ours, scene, "copies_drawn")),
                fmt(frame_value(frames, ours, scene, "covered_pixels")),
                fmt(frame_value(frames, peer, scene)),
                fmt(frame_value(frames, peer, scene, "covered_pixels")),
                fmt_ratio(ratio(frame_value(frames, ours, scene),
                                frame_value(frames, peer, scene)))))
    w("")


def value(rows, group, system, size, counter):
    """Median of the counter over the repetitions (the single run where there is one)."""
    entry = rows.get((group, system, size))
    if entry is None:
        return None
    b = entry.get("median") or entry.get("single")
    return b.get(counter)


def spread(rows, group, system, size, counter):
    entry = rows.get((group, system, size))
    if entry is None or "cv" not in entry:
        return None
    return entry["cv"].get(counter)


def table_row(cells):
    """One row of a Markdown table."""
    return "| " + " | ".join(cells) + " |"


def table_head(w, *headings):
    """Writes the heading row of a Markdown table and the rule below it."""
    w(table_row(headings))
    w("|" + "---|" * len(headings))


MEMORY_COUNTERS = ("bytes_per_node", "requested_per_node", "heap_per_node",
                   "allocations_per_node")


def memory_cells(rows, group, system, size):
    """The held, requested, C heap and allocation figures of one memory benchmark, formatted."""
    return [fmt(value(rows, group, system, size, c)) for c in MEMORY_COUNTERS]


def fmt(x, digits=3):
    if x is None:
        return "–"
    if x >= 1000:
        return "{:,.0f}".format(x)
    if x >= 100:
        return "{:.0f}".format(x)
    return "{:.{d}g}".format(x, d=digits)


def fmt_ms(ms):
    """A duration given in milliseconds, in the unit that suits it."""
    if ms is None:
        return "–"
    if ms < 1e-3:
        return "%s ns" % fmt(ms * 1e6)
    if ms < 1.0:
        return "%s µs" % fmt(ms * 1e3)
    if ms >= 1000.0:
        return "%s s" % fmt(ms / 1e3)
    return "%s ms" % fmt(ms)


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def fmt_ratio(r):
    if r is None:
        return "–"
    if r < 0.001:
        return "{:.2g}×".format(r)
    return ("{:.2f}×" if r >= 0.1 else "{:.3f}×").format(r)


def verdict(r, limit):
    if r is None:
        return "not measured"
    return "**met**" if r <= limit else "**not met**"


def size_label(n):
    exp = len(str(n)) - 1
    return "10^%d" % exp if n == 10 ** exp else "{:,}".format(n)


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            text = f.read()
    except OSError:
        return "unknown"
    m = re.search(r"^model name\s*:\s*(.*)$", text, re.M)
    cores = re.search(r"^cpu cores\s*:\s*(\d+)$", text, re.M)
    model = m.group(1).strip() if m else "unknown"
    return model, (cores.group(1) if cores else None)


def write_columns(path, xs, columns):
    with open(path, "w") as f:
        for i, x in enumerate(xs):
            cells = [str(x)] + ["NaN" if c[i] is None else repr(c[i]) for c in columns]
            f.write(" ".join(cells) + "\n")


def panel(data, present, colors, title, xlabel, ylabel, xrange_):
    lines = ", ".join("'%s' using 1:%d with linespoints lw 2 pt 7 lc rgb '%s' title '%s' "
                      "noenhanced" % (data, i + 2, colors.get(s, "#000000"), label)
                      for i, (s, label) in enumerate(present))
    return "\n".join([
        "set title '%s' noenhanced" % title,
        "set logscale xy",
        "set xlabel '%s' offset 0,0.6" % xlabel,
        "set ylabel '%s'" % ylabel,
        "set format x '10^{%L}'",
        "set xrange [%s]" % xrange_,
        "set grid xtics ytics mytics",
        "set key below vertical maxrows 3 width -2",
        "plot " + lines,
    ])


def plot(rows, png):
    """Four panels, both axes logarithmic: ns per node of the 8-ary tree and of the wide tree,
    ns per child of add_child and of remove_child in random order into one node."""
    present = [(s, label) for s, label in SYSTEMS
               if any(value(rows, "compute_bbox", s, n, "ns_per_node") is not None
                      for n in TREE_SIZES)]
    tmp = tempfile.mkdtemp()
    data = os.path.join(tmp, "bbox.dat")
    with open(data, "w") as f:
        for n in TREE_SIZES:
            cells = [str(n)]
            for s, _ in present:
                v = value(rows, "compute_bbox", s, n, "ns_per_node")
                cells.append("NaN" if v is None else repr(v))
            f.write(" ".join(cells) + "\n")
    title = "Bounding box of a complete 8-ary tree: ns per node"
    if shutil.which("gnuplot"):
        colors = {"VORNoxsg": "#d62728", "OSG_getBound": "#1f77b4",
                  "OSG_ComputeBoundsVisitor": "#17becf", "Coin_GetBoundingBoxAction": "#ff7f0e",
                  "flat_array_limit": "#444444", "OSG": "#1f77b4", "Coin": "#ff7f0e",
                  "std_set": "#2ca02c"}
        panels = [panel(data, present, colors, title, "nodes N", "ns per node",
                        "700:1400000")]
        wide_present = [(s, l) for s, l in WIDE_SYSTEMS
                        if any(value(rows, "compute_bbox_wide", s, n, "ns_per_node") is not None
                               for n in WIDE_LEAVES)]
        if wide_present:
            wide = os.path.join(tmp, "wide.dat")
            write_columns(wide, WIDE_LEAVES,
                          [[value(rows, "compute_bbox_wide", s, n, "ns_per_node")
                            for n in WIDE_LEAVES] for s, _ in wide_present])
            panels.append(panel(wide, wide_present, colors,
                                "Bounding box of one root over N leaves: ns per node",
                                "leaves N", "ns per node", "7000:1400000"))
        for group, verb in (("add_child_random", "Adding"), ("remove_child_random", "Removing")):
            child_present = [(s, l) for s, l in CHILD_SYSTEMS
                             if any(value(rows, group, s, n, "ns_per_child") is not None
                                    for n in CHILDREN)]
            if not child_present:
                continue
            path = os.path.join(tmp, group + ".dat")
            write_columns(path, CHILDREN, [[value(rows, group, s, n, "ns_per_child")
                                            for n in CHILDREN] for s, _ in child_present])
            panels.append(panel(path, child_present, colors,
                                "%s N children of one node, random order: ns per child" % verb,
                                "children N", "ns per child", "700:1400000"))
        columns = 2 if len(panels) > 1 else 1
        lines_ = (len(panels) + columns - 1) // columns
        script = "\n".join([
            "set terminal pngcairo size %d,%d font 'sans,11'" % (900 * columns, 640 * lines_),
            "set output '%s'" % png,
            "set multiplot layout %d,%d" % (lines_, columns),
        ] + panels + ["unset multiplot"])
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
        return "gnuplot"
    for python in ("/usr/bin/python3", sys.executable):
        code = """
import sys, matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
rows = [list(map(float, l.split())) for l in open(sys.argv[1])]
labels = sys.argv[3:]
fig, ax = plt.subplots(figsize=(9.6, 6))
for i, label in enumerate(labels):
    ax.plot([r[0] for r in rows], [r[i + 1] for r in rows], marker="o", label=label)
ax.set_xscale("log"); ax.set_yscale("log")
ax.set_xlabel("nodes N"); ax.set_ylabel("ns per node"); ax.set_title(%r)
ax.grid(True, which="both", alpha=0.3); ax.legend()
fig.savefig(sys.argv[2], dpi=100, bbox_inches="tight")
""" % title
        if os.path.exists(python) and subprocess.run(
                [python, "-c", "import matplotlib"], capture_output=True).returncode == 0:
            subprocess.run([python, "-c", code, data, png] + [l for _, l in present], check=True)
            return "matplotlib"
    return None


def per_ancestor(renew, system, depth):
    v = renew[system][depth]
    return None if v is None else v / depth


def small_fixed(rows):
    """The fixed part of a compute_bbox call: the call at N = 10 less ten times the cost of a
    further node (from the calls at 100 and 1,000 nodes) less what reading the clock around
    the call costs (an empty timed step). Answers (fixed, call, per node, timer) or None."""
    per = {n: value(rows, "compute_bbox_small", "VORNoxsg", n, "ns_per_node") for n in SMALL_TREES}
    timer = value(rows, "timer", "empty_body", 1, "ns_per_call")
    if None in per.values() or timer is None:
        return None
    call = {n: per[n] * n for n in SMALL_TREES}
    marginal = (call[1000] - call[100]) / 900.0
    return (call[10] - 10 * marginal - timer, call[10], marginal, timer)


def load_counts(path):
    """The table of bench/walk-counts: {(tree, nodes, system): (instructions, D1, LL)} per node,
    and its lines as written."""
    counts, lines = {}, []
    if not path or not os.path.exists(path):
        return counts, lines
    with open(path) as f:
        for line in f:
            if not line.startswith("|"):
                continue
            lines.append(line.rstrip("\n"))
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            try:
                counts[(cells[0], int(cells[1]), cells[2])] = tuple(float(c) for c in cells[3:6])
            except (ValueError, IndexError):
                pass  # the header
    return counts, lines


def counts_note(counts, tree, n):
    """What the counts say of one size: the walk's and the limit's instructions and misses."""
    walk = counts.get((tree, n, "compute_bbox"))
    flat = counts.get((tree, n, "flat-array limit"))
    if walk is None or flat is None:
        return ""
    return (" Counted (Where the walk's time goes): the walk takes %s instructions and %s "
            "first-level misses per node, of which %s reach the last level; the limit %s, %s and "
            "%s. The walk runs fewer instructions than the limit; what it pays for is its misses, "
            "one line each for a leaf's node, core and geometry object, each known only once the "
            "line before it has arrived." % (fmt(walk[0]), fmt(walk[1]), fmt(walk[2]),
                                             fmt(flat[0]), fmt(flat[1]), fmt(flat[2])))


def shortfalls(bbox, renew, mem, rows, counts=None):
    """One line per goal not met: the figure, the figure that would meet it, and the measured
    figures that bound it."""
    ours = bbox["VORNoxsg"]
    limit = bbox["flat_array_limit"]
    lines = []
    for n in TREE_SIZES:
        for system, factor, name in (("OSG_getBound", 0.5, "OSG getBound"),
                                     ("OSG_ComputeBoundsVisitor", 0.25, "OSG ComputeBoundsVisitor")):
            r = ratio(ours[n], bbox[system][n])
            if r is not None and r > factor:
                need = factor * bbox[system][n]
                lines.append("compute_bbox at N = %s: %s ns per node, %s× %s's %s needs ≤ %s "
                             "(%.0f%% less)." % (size_label(n), fmt(ours[n]), factor, name,
                                                 fmt(bbox[system][n]), fmt(need),
                                                 100 * (1 - need / ours[n])))
        factor = LIMIT_FACTOR
        r = ratio(ours[n], limit[n])
        if r is not None and r > factor:
            need = factor * limit[n]
            array = value(rows, "compute_bbox", "flat_array_limit", n, "array_bytes_per_node")
            held = mem.get("VORNoxsg")
            lines.append("compute_bbox at N = %s: %s ns per node against the limit's %s (%s); "
                         "%g× the limit is %s ns (%.0f%% less). The limit reads %s bytes per node "
                         "from one array; the walk reads every leaf's node, core and geometry "
                         "object, %s bytes per node held on the heap (memory table)."
                         % (size_label(n), fmt(ours[n]), fmt(limit[n]), fmt_ratio(r), factor,
                            fmt(need), 100 * (1 - need / ours[n]), fmt(array), fmt(held))
                         + counts_note(counts or {}, "8-ary", n))
    r = ratio(ours[1000000], ours[10000])
    if r is not None and r > 2.0:
        lines.append("Linearity: %s ns per node at 10^6 against %s at 10^4 (%s); ≤ 2× needs ≤ %s "
                     "at 10^6. The limit itself grows %s between the two sizes, once its array leaves "
                     "the caches."
                     % (fmt(ours[1000000]), fmt(ours[10000]), fmt_ratio(r),
                        fmt(2 * ours[10000]), fmt_ratio(ratio(limit[1000000], limit[10000]))))
    for d in (20, 100):
        o = renew["VORNoxsg_set_parent"][d]
        p = renew["OSG_dirtyBound"][d]
        r = ratio(o, p)
        if r is not None and r > 0.2:
            lines.append("Renewal at depth %d: %s ns per change, %s ns per ancestor; 0.2× OSG's "
                         "%s needs ≤ %s ns, %s ns per ancestor. Every ancestor receives the "
                         "revision, so the cost is per ancestor: VORNoxsg %s ns at depth 5, %s at "
                         "20, %s at 100; OSG (all ancestors clean, so it walks them all too) %s, "
                         "%s and %s."
                         % (d, fmt(o), fmt(o / d), fmt(p), fmt(0.2 * p), fmt(0.2 * p / d),
                            fmt(per_ancestor(renew, "VORNoxsg_set_parent", 5)),
                            fmt(per_ancestor(renew, "VORNoxsg_set_parent", 20)),
                            fmt(per_ancestor(renew, "VORNoxsg_set_parent", 100)),
                            fmt(per_ancestor(renew, "OSG_dirtyBound", 5)),
                            fmt(per_ancestor(renew, "OSG_dirtyBound", 20)),
                            fmt(per_ancestor(renew, "OSG_dirtyBound", 100))))
    r = ratio(mem.get("VORNoxsg"), mem.get("Coin"))
    if r is not None and r > 1.0:
        lines.append("Memory: %s bytes per node against Coin's %s." % (fmt(mem["VORNoxsg"]),
                                                                     fmt(mem["Coin"])))
    return lines


def repetition_values(paths, counter_of):
    """Every repetition's value of each benchmark's main counter, over several runs."""
    values = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if b.get("run_type") == "aggregate" or b.get("error_occurred"):
                continue
            parts = b["run_name"].split("/")
            counter = counter_of.get(parts[0])
            if counter is None or counter not in b:
                continue
            values.setdefault((parts[0], parts[1], int(parts[2]), counter), []).append(b[counter])
    return values


def watch_cost(watched, unwatched):
    """Fastest repetition with and without the cycle watches, for the benchmarks both runs
    have: the code's own cost is what the fastest run shows, the machine only adds to it."""
    counters = {"compute_bbox": "ns_per_node", "renewal": "ns_per_change"}
    a = repetition_values(watched, counters)
    b = repetition_values(unwatched, counters)
    return {k: (min(a[k]), min(b[k])) for k in a if k in b}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results")
    parser.add_argument("markdown")
    parser.add_argument("png")
    parser.add_argument("--pinned", default=None)
    parser.add_argument("--command", default=None)
    parser.add_argument("--revision", default=None)
    parser.add_argument("--watched", nargs="*", default=[],
                        help="runs of vornoxsg_bench for the cycle-watch comparison")
    parser.add_argument("--unwatched", nargs="*", default=[],
                        help="runs of vornoxsg_bench_nowatch, alternated with --watched")
    parser.add_argument("--frames", default=None,
                        help="run of vornoxsg_frame_bench (JSON): the frames of the placed scene")
    parser.add_argument("--frames-command", default=None)
    parser.add_argument("--frames-threads", default=None, help="LP_NUM_THREADS of that run")
    parser.add_argument("--counts", default=None,
                        help="table of bench/walk-counts: instructions and misses per node")
    args = parser.parse_args()

    context, rows = load(args.results)
    have_osg = "osg_version" in context
    have_coin = "coin_version" in context
    out = []
    w = out.append

    # Figures used by the goals.
    bbox = {s: {n: value(rows, "compute_bbox", s, n, "ns_per_node") for n in TREE_SIZES}
            for s, _ in SYSTEMS}
    renew = {s: {d: value(rows, "renewal", s, d, "ns_per_change") for d in DEPTHS}
             for s in ("VORNoxsg_set_parent", "OSG_dirtyBound", "Coin_touch")}
    mem_n = max([k[2] for k in rows if k[0] == "memory"] or [0])
    mem = {s: value(rows, "memory", s, mem_n, "bytes_per_node") for s in ("VORNoxsg", "OSG", "Coin")}
    ours = bbox["VORNoxsg"]

    goals = []
    for n in TREE_SIZES:
        r = ratio(ours[n], bbox["OSG_getBound"][n])
        goals.append(("compute_bbox ≤ 0.5× OSG getBound, N = %s" % size_label(n),
                      "%s / %s ns = %s" % (fmt(ours[n]), fmt(bbox["OSG_getBound"][n]), fmt_ratio(r)),
                      verdict(r, 0.5)))
    for n in TREE_SIZES:
        r = ratio(ours[n], bbox["OSG_ComputeBoundsVisitor"][n])
        goals.append(("compute_bbox ≤ 0.25× OSG ComputeBoundsVisitor, N = %s" % size_label(n),
                      "%s / %s ns = %s" % (fmt(ours[n]), fmt(bbox["OSG_ComputeBoundsVisitor"][n]),
                                           fmt_ratio(r)),
                      verdict(r, 0.25)))
    for n in TREE_SIZES:
        limit = LIMIT_FACTOR
        r = ratio(ours[n], bbox["flat_array_limit"][n])
        goals.append(("compute_bbox ≤ %g× the flat-array limit, N = %s" % (limit, size_label(n)),
                      "%s / %s ns = %s" % (fmt(ours[n]), fmt(bbox["flat_array_limit"][n]), fmt_ratio(r)),
                      verdict(r, limit)))
    for d in (20, 100):
        r = ratio(renew["VORNoxsg_set_parent"][d], renew["OSG_dirtyBound"][d])
        goals.append(("renewal ≤ 0.2× OSG dirtyBound, depth %d" % d,
                      "%s / %s ns = %s" % (fmt(renew["VORNoxsg_set_parent"][d]),
                                           fmt(renew["OSG_dirtyBound"][d]), fmt_ratio(r)),
                      verdict(r, 0.2)))
    r = ratio(mem["VORNoxsg"], mem["Coin"])
    goals.append(("memory ≤ Coin's bytes per node, N = %s" % size_label(mem_n),
                  "%s / %s B = %s" % (fmt(mem["VORNoxsg"]), fmt(mem["Coin"]), fmt_ratio(r)),
                  verdict(r, 1.0)))
    r = ratio(mem["VORNoxsg"], mem["OSG"])
    goals.append(("memory far under OSG's (taken as ≤ 0.25×), N = %s" % size_label(mem_n),
                  "%s / %s B = %s" % (fmt(mem["VORNoxsg"]), fmt(mem["OSG"]), fmt_ratio(r)),
                  verdict(r, 0.25)))
    r = ratio(ours[1000000], ours[10000])
    goals.append(("linear cost: ns/node at 10^6 ≤ 2× ns/node at 10^4",
                  "%s / %s ns = %s" % (fmt(ours[1000000]), fmt(ours[10000]), fmt_ratio(r)),
                  verdict(r, 2.0)))
    watch = watch_cost(args.watched, args.unwatched)
    for (group, system, size, counter), (with_watch, without) in sorted(watch.items()):
        r = ratio(with_watch, without)
        what = "compute_bbox, N = %s" % size_label(size) if group == "compute_bbox" \
            else "renewal, depth %d" % size
        goals.append(("cycle watches cost ≤ 5%%: %s" % what,
                      "%s / %s ns = %s" % (fmt(with_watch), fmt(without), fmt_ratio(r)),
                      verdict(r, 1.05)))
    fill = value(rows, "add_child_random", "VORNoxsg", 100000, "ms_per_fill")
    goals.append(("add_child: 10^5 children into one node in under a second",
                  fmt_ms(fill), verdict(None if fill is None else fill / 1000.0, 1.0)))

    # Wide nodes: one node's children, the wide tree, regressions against the baseline.
    child = {(g, o, sy): {n: value(rows, "%s_%s" % (g, o), sy, n, "ns_per_child")
                          for n in CHILDREN}
             for g in ("add_child", "remove_child") for o in ORDERS for sy, _ in CHILD_SYSTEMS}
    top = CHILDREN[-1]
    for g, call, limit in (("add_child", "addChild", ADD_CHILD_FACTOR),
                           ("remove_child", "removeChild", 0.001)):
        o = child[(g, "random", "VORNoxsg")][top]
        p_ = child[(g, "random", "OSG")][top]
        r = ratio(o, p_)
        goals.append(("%s ≤ %g× OSG %s per child, %s children, random order"
                      % (g, limit, call, size_label(top)),
                      "%s / %s ns = %s" % (fmt(o), fmt(p_), fmt_ratio(r)), verdict(r, limit)))
    for g in ("add_child", "remove_child"):
        for o in ORDERS:
            series = child[(g, o, "VORNoxsg")]
            r = ratio(series[top], series[CHILDREN[0]])
            goals.append(("%s per child grows ≤ 3× from %s to %s children, %s order"
                          % (g, size_label(CHILDREN[0]), size_label(top), o),
                          "%s / %s ns = %s" % (fmt(series[top]), fmt(series[CHILDREN[0]]),
                                               fmt_ratio(r)), verdict(r, 3.0)))
    for n in TREE_SIZES:
        for against, what, baseline in (("flat_array_limit", "the limit", BASELINE_VS_LIMIT),
                                        ("OSG_getBound", "OSG getBound", BASELINE_VS_GETBOUND)):
            now = ratio(ours[n], bbox[against][n])
            r = ratio(now, baseline[n])
            goals.append(("8-ary compute_bbox within 5%% of %s, N = %s (ratio to %s)"
                          % (BASELINE_REVISION, size_label(n), what),
                          "%s against %s = %s" % (fmt_ratio(now), fmt_ratio(baseline[n]),
                                                  fmt_ratio(r)), verdict(r, 1.05)))
    for d in DEPTHS:
        now = renew["VORNoxsg_set_parent"][d]
        r = ratio(now, BASELINE_RENEWAL_NS[d])
        goals.append(("renewal unchanged from %s (within 5%%), depth %d" % (BASELINE_REVISION, d),
                      "%s against %s ns = %s" % (fmt(now), fmt(BASELINE_RENEWAL_NS[d]),
                                                 fmt_ratio(r)), verdict(r, 1.05)))
    held = mem.get("VORNoxsg")
    goals.append(("8-ary tree ≤ 200 bytes per node, N = %s" % size_label(mem_n),
                  "%s B" % fmt(held), verdict(None if held is None else held / 200.0, 1.0)))
    set_n = max([k[2] for k in rows if k[0] == "children_memory"] or [0])
    per_child = value(rows, "children_memory", "VORNoxsg", set_n, "bytes_per_node")
    goals.append(("children set ≤ 12 bytes per child, %s children" % size_label(set_n),
                  "%s B" % fmt(per_child),
                  verdict(None if per_child is None else per_child / 12.0, 1.0)))
    wide = {sy: {n: value(rows, "compute_bbox_wide", sy, n, "ns_per_node") for n in WIDE_LEAVES}
            for sy, _ in WIDE_SYSTEMS}
    for n in WIDE_LEAVES:
        r = ratio(wide["VORNoxsg"][n], wide["flat_array_limit"][n])
        goals.append(("wide tree compute_bbox ≤ %g× the flat-array limit, %s leaves"
                      % (LIMIT_FACTOR, size_label(n)),
                      "%s / %s ns = %s" % (fmt(wide["VORNoxsg"][n]),
                                           fmt(wide["flat_array_limit"][n]), fmt_ratio(r)),
                      verdict(r, LIMIT_FACTOR)))
    fixed = small_fixed(rows)
    if fixed is not None:
        goals.append(("small scenes: fixed part of a compute_bbox call ≤ %g ns" % FIXED_NS,
                      "%s ns (%s ns at N = 10, less 10 × %s ns per node, less the timer's %s ns)"
                      % (fmt(fixed[0]), fmt(fixed[1]), fmt(fixed[2]), fmt(fixed[3])),
                      verdict(fixed[0] / FIXED_NS, 1.0)))

    frames = load_frames(args.frames)[1] if args.frames else {}
    goals.extend(frame_goals(frames))

    # Header and machine.
    model, cores = cpu_model()
    w("# Benchmarks")
    w("")
    w("Generated by `bench/compare` from one run of `vornoxsg_bench`; do not edit by hand. "
      "Full runs are made by hand (`bench/setup` once, then `bench/compare`); CI builds the "
      "benchmarks and runs the smallest sizes only (`bench/ci-smoke`).")
    w("")
    w("## Machine and run")
    w("")
    w("| | |")
    w("|---|---|")
    w("| date | %s |" % context.get("date", datetime.datetime.now().isoformat()))
    w("| CPU | %s |" % model)
    w("| cores | %s logical CPUs%s |" % (context.get("num_cpus", os.cpu_count()),
                                        ", %s cores per package" % cores if cores else ""))
    caches = ", ".join("L%d %s %d KiB" % (c["level"], c["type"].lower(), c["size"] // 1024)
                       + (" (x%d)" % c["num_sharing"] if c.get("num_sharing", 0) > 1 else "")
                       for c in context.get("caches", []))
    if caches:
        w("| caches | %s |" % caches)
    w("| kernel | %s |" % platform.release())
    if args.revision:
        w("| library revision | %s |" % args.revision)
    w("| compiler | %s |" % context.get("compiler", "unknown"))
    w("| build | %s |" % context.get("build_flags", "unknown").strip())
    w("| OpenSceneGraph | %s |" % (context["osg_version"] if have_osg else "not installed"))
    w("| Coin3D | %s |" % (context["coin_version"] if have_coin else "not installed"))
    w("| load average at start | %s |" % ", ".join("%.2f" % x for x in context.get("load_avg", [])))
    if args.pinned is not None:
        w("| pinned to | CPU %s (taskset) |" % args.pinned)
    if args.command:
        w("| command | `%s` |" % args.command)
    w("")
    w("Every figure is the median over the repetitions of one process run; the repetitions of all "
      "benchmarks are interleaved in random order, so that drift of the machine falls on every "
      "system alike. Only the measured step is timed (manual time): building a tree, dirtying "
      "OSG's bounds before `getBound()` and cleaning them before `dirtyBound()` are not. "
      "Per-node figures divide by the N nodes of the tree, leaves and internal nodes together.")
    w("")

    w("## Goals")
    w("")
    table_head(w, "goal", "measured", "status")
    for g in goals:
        w("| %s | %s | %s |" % g)
    w("")

    counts, count_lines = load_counts(args.counts)
    gaps = shortfalls(bbox, renew, mem, rows, counts)
    for n in WIDE_LEAVES:
        r = ratio(wide["VORNoxsg"][n], wide["flat_array_limit"][n])
        if r is not None and r > LIMIT_FACTOR:
            gaps.append("Wide tree at %s leaves: %s ns per node against the limit's %s (%s); "
                        "%g× needs ≤ %s." % (size_label(n), fmt(wide["VORNoxsg"][n]),
                                            fmt(wide["flat_array_limit"][n]), fmt_ratio(r),
                                            LIMIT_FACTOR,
                                            fmt(LIMIT_FACTOR * wide["flat_array_limit"][n]))
                        + counts_note(counts, "wide", n + 1))
    if fixed is not None and fixed[0] > FIXED_NS:
        gaps.append("Small scenes: the fixed part of a call is %s ns; ≤ %g needs %s ns less."
                    % (fmt(fixed[0]), FIXED_NS, fmt(fixed[0] - FIXED_NS)))
    o = child[("add_child", "random", "VORNoxsg")][top]
    p_ = child[("add_child", "random", "OSG")][top]
    if ratio(o, p_) is not None and ratio(o, p_) > ADD_CHILD_FACTOR:
        gaps.append("add_child at %s children in shuffled order: %s ns per child against OSG "
                    "addChild's %s (%s); %g× needs ≤ %s. OSG appends to the end of its children "
                    "vector without a search; each insertion here finds its place in a set of "
                    "%s MB with two binary searches (index, then block), whose last steps leave "
                    "the caches at this size. std::set takes %s."
                    % (size_label(top), fmt(o), fmt(p_), fmt_ratio(ratio(o, p_)),
                       ADD_CHILD_FACTOR, fmt(ADD_CHILD_FACTOR * p_),
                       fmt(top * 8 / 1e6), fmt(child[("add_child", "random", "std_set")][top])))
    for g in ("add_child", "remove_child"):
        for order in ORDERS:
            series = child[(g, order, "VORNoxsg")]
            r = ratio(series[top], series[CHILDREN[0]])
            if r is not None and r > 3.0:
                gaps.append("%s per child, %s order: %s ns at %s children against %s at %s "
                            "(%s); ≤ 3× needs ≤ %s at %s. The figures between: %s. At %s the "
                            "whole set lies in the first-level cache; in shuffled order every "
                            "step then touches a block far from the last one."
                            % (g, order, fmt(series[top]), size_label(top),
                               fmt(series[CHILDREN[0]]), size_label(CHILDREN[0]), fmt_ratio(r),
                               fmt(3 * series[CHILDREN[0]]), size_label(top),
                               ", ".join("%s at %s" % (fmt(series[n]), size_label(n))
                                         for n in CHILDREN[1:-1]),
                               size_label(CHILDREN[0])))
    if gaps:
        w("### Where VORNoxsg falls short")
        w("")
        for line in gaps:
            w("- " + line)
        w("")

    # Bounding boxes.
    w("## compute_bbox on the complete 8-ary tree (ns per node)")
    w("")
    w("The tree has exactly N nodes in breadth-first order: group cores at even depths (the "
      "root included), transformation cores at odd depths (translations of up to 4 units, every "
      "third one also rotated about a random axis), every leaf a geometry core with its own "
      "geometry object holding a unit box at a distinct position. One deterministic description is "
      "generated once and every system is built from it, with the same matrices. OSG: `osg::Group`, "
      "`osg::MatrixTransform`, an `osg::Geode` with an `osg::ShapeDrawable` of an `osg::Box` per leaf. "
      "Coin: an `SoSeparator` per group, an `SoSeparator` holding an `SoMatrixTransform` and the "
      "children per transformation, an `SoSeparator` with an `SoTranslation` and an `SoCube` per leaf; "
      "`boundingBoxCaching` is OFF on every separator. The limit transforms each leaf box, stored beside "
      "its accumulated matrix in one array, with the center/extent method.")
    w("")
    table_head(w, "N", *[label for _, label in SYSTEMS], "vs getBound", "vs ComputeBoundsVisitor",
               "vs Coin", "vs limit")
    for n in TREE_SIZES:
        cells = [size_label(n)] + [fmt(bbox[s][n]) for s, _ in SYSTEMS]
        cells += [fmt_ratio(ratio(ours[n], bbox[s][n])) for s in
                  ("OSG_getBound", "OSG_ComputeBoundsVisitor", "Coin_GetBoundingBoxAction",
                   "flat_array_limit")]
        w(table_row(cells))
    w("")
    w("Ratios are VORNoxsg's ns per node divided by the other system's. Linearity: VORNoxsg's ns per "
      "node at 10^6 is %s its figure at 10^4; the limit's is %s."
      % (fmt_ratio(ratio(ours[1000000], ours[10000])),
         fmt_ratio(ratio(bbox["flat_array_limit"][1000000], bbox["flat_array_limit"][10000]))))
    w("")
    w("![ns per node against N](benchmarks.png)")
    w("")
    w("The boxes are checked before timing: VORNoxsg's equals (to 10^-12 of its size) the box of its "
      "own rule "
      "(the union box of a transformation node's children is transformed there) computed "
      "independently from the description; the limit's and OSG's ComputeBoundsVisitor's equal the "
      "tight box (each leaf box under its accumulated matrix); OSG's sphere encloses every "
      "transformed leaf corner; Coin's box encloses the tight box (Coin projects a box with a matrix "
      "at each separator, so its box is looser) and on the renewal chains, which have one leaf, "
      "equals it.")
    w("")

    # Counts.
    if count_lines:
        table = count_lines
        if table:
            w("## Where the walk's time goes: instructions and cache misses per node")
            w("")
            w("Counted by `bench/walk-counts` (valgrind's callgrind with its cache model, set "
              "to this machine's first-level data cache and its last level; the machine's own "
              "counters are out of reach in this virtual machine) on the trees above, "
              "compute_bbox against the flat-array limit, each counted inside its own function "
              "only. The model has no second level and no hardware prefetcher, so a miss here is "
              "a line that the prefetchers or the second level must bring in time, or the "
              "processor waits for.")
            w("")
            for line in table:
                w(line)
            w("")

    # Small trees.
    w("## compute_bbox of small trees (ns per call)")
    w("")
    w("The 8-ary tree of the section above at 10, 100 and 1,000 nodes: the whole call, the "
      "walk's fixed cost included, and the reading of the clock around each call, which an "
      "empty timed step measures: %s ns. A tree that ends within four levels below its root "
      "is finished without the walk's frames; deeper trees keep their first frames in the "
      "walk's own storage, so that nothing is allocated for trees this shallow."
      % fmt(value(rows, "timer", "empty_body", 1, "ns_per_call")))
    w("")
    w("| N | VORNoxsg compute_bbox | OSG getBound (internal nodes dirty) | flat-array limit | "
      "VORNoxsg ns per node | vs getBound | vs limit |")
    w("|---|---|---|---|---|---|---|")
    for n in SMALL_TREES:
        def call(system):
            per = value(rows, "compute_bbox_small", system, n, "ns_per_node")
            return None if per is None else per * n
        o = call("VORNoxsg")
        w("| %s | %s | %s | %s | %s | %s | %s |" % (
            "{:,}".format(n), fmt(o), fmt(call("OSG_getBound")), fmt(call("flat_array_limit")),
            fmt(value(rows, "compute_bbox_small", "VORNoxsg", n, "ns_per_node")),
            fmt_ratio(ratio(o, call("OSG_getBound"))),
            fmt_ratio(ratio(o, call("flat_array_limit")))))
    w("")

    # Wide tree.
    w("## compute_bbox of a wide tree (ns per node)")
    w("")
    w("One group root whose children are N geometry leaves (N + 1 nodes), built as the 8-ary tree's "
      "leaves are, in every system. OSG's `getBound()` runs with the root's bound dirty. The limit "
      "reads each leaf's box and accumulated matrix (here the identity) from one array and "
      "transforms the box, as for the 8-ary tree; VORNoxsg merges the leaves' boxes as they are, "
      "so it can be faster than the limit while the tree stays in the caches.")
    w("")
    table_head(w, "leaves", *[l for _, l in WIDE_SYSTEMS], "vs getBound",
               "vs ComputeBoundsVisitor", "vs limit")
    for n in WIDE_LEAVES:
        o = wide["VORNoxsg"][n]
        w(table_row([size_label(n)] + [fmt(wide[sy][n]) for sy, _ in WIDE_SYSTEMS] +
                    [fmt_ratio(ratio(o, wide[sy][n])) for sy in
                     ("OSG_getBound", "OSG_ComputeBoundsVisitor", "flat_array_limit")]))
    w("")

    # Renewal.
    w("## Renewal at a leaf (ns per change)")
    w("")
    w("Chains of the given depth (groups at even depths, transformations at odd depths, the leaf a "
      "geometry node), %d chains changed per timed batch. VORNoxsg: `set_parent` on the leaf with "
      "its own parent, which renews the leaf and walks the revision through every ancestor. OSG: "
      "`dirtyBound()` on the leaf geode with every ancestor clean (the chains' bounds are "
      "recomputed, untimed, before each batch). Coin: `touch()` on the leaf's `SoCube`." % 256)
    w("")
    table_head(w, "depth", "VORNoxsg set_parent", "OSG dirtyBound", "Coin touch", "vs OSG",
               "vs Coin")
    for d in DEPTHS:
        o = renew["VORNoxsg_set_parent"][d]
        w("| %d | %s | %s | %s | %s | %s |" % (
            d, fmt(o), fmt(renew["OSG_dirtyBound"][d]), fmt(renew["Coin_touch"][d]),
            fmt_ratio(ratio(o, renew["OSG_dirtyBound"][d])),
            fmt_ratio(ratio(o, renew["Coin_touch"][d]))))
    w("")

    # One node's children.
    w("## Children of one node (ns per child)")
    w("")
    w("One node receives N children, or gives them up, in ascending, descending or shuffled "
      "order of the children's addresses. VORNoxsg: `add_child` and `remove_child` on an "
      "`OxSgNode` (children without cores). OSG: `osg::Group::addChild` and `removeChild(node)` "
      "with `osg::Node` children. Coin: `SoGroup::addChild` and `removeChild(node)` with `SoGroup` "
      "children. std::set: `insert` and `erase` of the node pointers. Building the node before "
      "a removal is not timed. VORNoxsg and std::set remove all N children; OSG and Coin search "
      "their children one by one on each removal, so they remove only the first "
      "max(20, min(N, 2·10^7 / N)) children of the order, while the node is (nearly) full: their "
      "figure is the cost of a removal from a node of N children, about twice their average "
      "over a complete teardown in shuffled order.")
    w("")
    for g in ("add_child", "remove_child"):
        for o in ORDERS:
            w("### %s, %s order" % (g, o))
            w("")
            table_head(w, "children",
                       *["%s %s" % (l, CHILD_CALLS[g][sy]) for sy, l in CHILD_SYSTEMS],
                       "vs OSG", "vs Coin", "vs std::set")
            for n in CHILDREN:
                o_ = child[(g, o, "VORNoxsg")][n]
                w(table_row([size_label(n)] +
                            [fmt(child[(g, o, sy)][n]) for sy, _ in CHILD_SYSTEMS] +
                            [fmt_ratio(ratio(o_, child[(g, o, sy)][n]))
                             for sy in ("OSG", "Coin", "std_set")]))
            series = child[(g, o, "VORNoxsg")]
            w("")
            w("VORNoxsg's cost per child at %s children is %s its cost at %s."
              % (size_label(top), fmt_ratio(ratio(series[top], series[CHILDREN[0]])),
                 size_label(CHILDREN[0])))
            w("")

    w("## Bytes per child of a %s-child node" % size_label(set_n))
    w("")
    w("Counted as in the memory table below while the node receives its children in shuffled "
      "order; the children themselves are made beforehand and not counted. For VORNoxsg that is "
      "the children set alone; OSG's and Coin's figures also hold what each child records of its "
      "new parent, where that allocates.")
    w("")
    table_head(w, "system", "held", "requested", "C heap", "allocations per child")
    for sy in ("VORNoxsg", "OSG", "Coin"):
        if value(rows, "children_memory", sy, set_n, "bytes_per_node") is None:
            continue
        w(table_row([sy] + memory_cells(rows, "children_memory", sy, set_n)))
    w("")

    # Containers and tables.
    w("## Arrays, materials, graph copy")
    w("")
    table_head(w, "benchmark", "size", "ns per element", "total per run")
    for n in sorted(k[2] for k in rows if k[0] == "add_child"):
        w("| add_child into one node, children in shuffled address order | %s children | %s | %s |"
          % ("{:,}".format(n), fmt(value(rows, "add_child", "VORNoxsg", n, "ns_per_add_child")),
             fmt_ms(value(rows, "add_child", "VORNoxsg", n, "ms_per_fill"))))
    for system, label in (("OxArray", "`OxArray` growth by resize(size + 1, true)"),
                          ("std_vector", "`std::vector` growth by push_back")):
        for n in sorted(k[2] for k in rows if k[0] == "array_growth" and k[1] == system):
            per = value(rows, "array_growth", system, n, "ns_per_element")
            w("| %s | %s elements | %s | %s |" % (label, "{:,}".format(n), fmt(per),
                                                fmt_ms(per * n * 1e-6)))
    for n in sorted(k[2] for k in rows if k[0] == "materials"):
        per = value(rows, "materials", "VORNoxsg", n, "ns_per_material")
        w("| reserve_materials + set_material + get_material | %s materials | %s | %s |"
          % ("{:,}".format(n), fmt(per), fmt_ms(per * n * 1e-6)))
    for n in sorted(k[2] for k in rows if k[0] == "graph_copy"):
        w("| `OxSgGraph` copy constructor | %s materials | %s | %s |"
          % ("{:,}".format(n), fmt(value(rows, "graph_copy", "VORNoxsg", n, "ns_per_material")),
             fmt_ms(value(rows, "graph_copy", "VORNoxsg", n, "ms_per_copy"))))
    ox = value(rows, "array_growth", "OxArray", 1000000, "ns_per_element")
    vec = value(rows, "array_growth", "std_vector", 1000000, "ns_per_element")
    if ox is not None and vec is not None:
        w("")
        w("`OxArray` growth to 10^6 takes %s the time of `std::vector`: from 64,000 elements on it "
          "grows by steps of 4,096, so the copies add up quadratically." % fmt_ratio(ratio(ox, vec)))
    w("")

    # Memory.
    w("## Memory of the %s-node tree (bytes per node)" % size_label(mem_n))
    w("")
    w("Counted by the benchmark program's own global `operator new` while each system builds the "
      "tree (the benchmark's lists of nodes are made beforehand and not counted). *Held* is the usable "
      "size of the blocks still allocated when the build ends (so blocks given back during the build, "
      "such as outgrown children buffers, do not count); *requested* is every byte asked of "
      "`operator new`, given back or not; *C heap* is the growth of malloc's bytes in use, which "
      "includes block headers and what a system allocates with malloc directly.")
    w("")
    w("Per leaf (7 in 8 nodes are leaves) VORNoxsg allocates a node, a geometry core and a geometry "
      "object; OSG a geode, a `ShapeDrawable` and its `Box` shape, and the drawable builds the box's "
      "vertex arrays; Coin a separator, a translation and a cube. Lighter constructions of the peers' "
      "trees (about 308 bytes for Coin, 2,100 for OSG, measured elsewhere) are not what is built here; the allocation counts "
      "below show where the bytes go.")
    w("")
    table_head(w, "system", "held", "requested", "C heap", "allocations per node",
               "build ns per node", "VORNoxsg held vs this")
    for s in ("VORNoxsg", "OSG", "Coin"):
        if value(rows, "memory", s, mem_n, "bytes_per_node") is None:
            w("| %s | not measured | | | | | |" % s)
            continue
        w(table_row([s] + memory_cells(rows, "memory", s, mem_n) +
                    [fmt(value(rows, "memory", s, mem_n, "build_ns_per_node")),
                     fmt_ratio(ratio(mem["VORNoxsg"], mem[s]))]))
    w("")

    if frames:
        write_frames(w, frames, args.frames_command, args.frames_threads)

    # Every row with its spread.
    w("## Every row")
    w("")
    w("Median of the main counter and its coefficient of variation over the repetitions.")
    w("")
    table_head(w, "benchmark", "counter", "median", "cv", "repetitions")
    main_counter = {"compute_bbox": "ns_per_node", "compute_bbox_small": "ns_per_node",
                    "compute_bbox_wide": "ns_per_node", "renewal": "ns_per_change"}
    for g in ("add_child", "remove_child"):
        for o in ORDERS:
            main_counter["%s_%s" % (g, o)] = "ns_per_child"
    main_counter.update({"children_memory": "bytes_per_node", "array_growth": "ns_per_element",
                         "materials": "ns_per_material", "graph_copy": "ns_per_material",
                         "memory": "bytes_per_node"})
    group_order = list(main_counter)
    for key in sorted(rows, key=lambda k: (group_order.index(k[0]) if k[0] in group_order
                                           else len(group_order), k[2], k[1])):
        group, system, size = key
        counter = main_counter.get(group)
        if counter is None:
            continue
        cv = spread(rows, group, system, size, counter)
        entry = rows[key].get("median") or rows[key].get("single")
        w("| %s/%s/%s | %s | %s | %s | %s |" % (
            group, system, size, counter, fmt(value(rows, group, system, size, counter)),
            "–" if cv is None else "%.1f%%" % (100 * cv), entry.get("repetitions", 1)))
    w("")

    if watch:
        w("## Cost of the cycle watches")
        w("")
        w("The same benchmarks in `vornoxsg_bench_nowatch`, whose copy of the library is built "
          "with `VORNOXSG_NO_CYCLE_WATCH` (no cycle check in the box walk or the upward walk of "
          "revisions), run alternately with `vornoxsg_bench` (%d runs each); each figure is the "
          "fastest repetition over those runs, since the machine's noise only ever adds time." %
          len(args.watched))
        w("")
        table_head(w, "benchmark", "with the watches", "without", "ratio")
        for (group, system, size, counter), (with_watch, without) in sorted(watch.items()):
            w("| %s/%s/%s (%s) | %s | %s | %s |" % (group, system, size, counter, fmt(with_watch),
                                                  fmt(without),
                                                  fmt_ratio(ratio(with_watch, without))))
        w("")

    tool = plot(rows, args.png)
    if tool is None:
        out[out.index("![ns per node against N](benchmarks.png)")] = \
            "(No plot: neither gnuplot nor matplotlib is installed; `bench/setup` installs gnuplot.)"

    notes_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notes.md")
    if os.path.exists(notes_path):
        with open(notes_path) as f:
            w(f.read().rstrip())
            w("")

    # What other hands wrote below the marker stays as it was.
    kept = ""
    if os.path.exists(args.markdown):
        with open(args.markdown) as f:
            previous = f.read()
        at = previous.find(KEPT_MARKER + "\n")
        if at >= 0:
            kept = previous[at + len(KEPT_MARKER) + 1:]
        elif previous.endswith(KEPT_MARKER):
            kept = ""
    w(KEPT_MARKER)
    with open(args.markdown, "w") as f:
        f.write("\n".join(out) + "\n" + kept)
    print("wrote %s%s" % (args.markdown, "" if tool is None else " and %s (%s)" % (args.png, tool)))


if __name__ == "__main__":
    main()
