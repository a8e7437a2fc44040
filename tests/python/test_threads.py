"""The assertion hook and threads: a hook the process had keeps its reports and comes back at
exit, reports belong to the call that made them, and calls from several threads do not meet."""

import concurrent.futures
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy
import pytest

import vornoxsg as vx
from conftest import SHELF, box_of, live, model, unit_box_node

pytestmark = pytest.mark.parts("io")


def test_a_hook_installed_before_the_import_keeps_its_reports_and_is_put_back_at_exit():
    script = textwrap.dedent("""
        import atexit, ctypes, os
        platform = ctypes.CDLL(os.environ["VORNOXSG_PLATFORM_LIBRARY"])
        slot = ctypes.c_void_p.in_dll(platform, "kvt_assertion_handler")
        seen = []
        hook = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_int)(
            lambda file, line: seen.append(file.decode()))
        slot.value = ctypes.cast(hook, ctypes.c_void_p).value
        own = slot.value
        # Registered before the import, so it runs after the module's own exit handler.
        atexit.register(lambda: print("at exit:", "own hook" if slot.value == own else "other"))
        import vornoxsg
        print("after import:", "own hook" if slot.value == own else "other")
        try:
            vornoxsg.Node().add_child(None)
        except vornoxsg.PreconditionError as e:
            print("raised:", e.file)
        print("own hook saw:", seen)
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         env=os.environ, check=True)
    assert run.stdout.splitlines() == [
        "after import: other",  # the module's hook is in front ...
        "raised: src/oxsgnode.cpp",
        "own hook saw: ['src/oxsgnode.cpp']",  # ... and hands every report on
        "at exit: own hook",
    ]


def test_reports_of_a_call_made_from_inside_another_belong_to_the_inner_call():
    inner = []

    def progress(share):
        try:
            vx.Node().remove_child(None)
        except vx.PreconditionError as e:
            inner.append(e.file)

    scene = vx.load(SHELF, progress=progress)  # raises nothing: no report was the load's own
    assert inner and set(inner) == {"src/oxsgnode.cpp"}
    assert scene.node_count() > 0


def test_each_thread_gets_the_reports_of_its_own_calls():
    files = {"graph": [], "node": []}

    def graph_misuse():
        graph = vx.Graph()
        for _ in range(300):
            try:
                graph.get_material(5)
            except vx.PreconditionError as e:
                files["graph"].append(e.file)

    def node_misuse():
        node = vx.Node()
        for _ in range(300):
            try:
                node.add_child(None)
            except vx.PreconditionError as e:
                files["node"].append(e.file)

    threads = [threading.Thread(target=graph_misuse), threading.Thread(target=node_misuse)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert files == {"graph": ["protectedinterfaces/oxsggraph_i.h"] * 300,
                     "node": ["src/oxsgnode.cpp"] * 300}


def test_a_tree_changed_by_one_thread_while_another_computes_its_box():
    root = vx.Node()
    root.set_core(vx.GroupCore())
    fixed = unit_box_node(root)
    root.add_child(fixed)
    for _ in range(200):
        root.add_child(unit_box_node(root))
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, root)
    boxes = []

    def compute():
        for _ in range(200):
            graph.compute_bbox(0)  # without the GIL, while the other thread changes the tree
            boxes.append(graph.get_viewport_data(0).bbox)

    thread = threading.Thread(target=compute)
    thread.start()
    for i in range(3000):
        children = root.get_children()
        victim = children[i % len(children)]
        if victim is not fixed:
            root.remove_child(victim)  # frees it: nothing else holds it
        root.add_child(unit_box_node(root, hi=(1 + i % 2, 1, 1)))
    thread.join()
    assert len(boxes) == 200
    assert all(b.get_min() == vx.Point(0, 0, 0) and b.get_max().get_x() in (1, 2) for b in boxes)
    assert box_of(graph)[0] == (0, 0, 0)


def test_an_object_dropped_while_another_thread_holds_the_lock_goes_when_it_lets_go():
    big = vx.Node()
    for _ in range(2000):
        big.add_child(unit_box_node(big))
    busy = vx.Graph()
    busy.attach_node_to_viewport(0, big)
    thread = threading.Thread(target=vx._compute_bbox_seconds, args=(busy, 0, 3000))
    node = unit_box_node()
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, node)
    thread.start()  # holds the lock without the GIL for most of a second
    time.sleep(0.05)
    del node, graph  # destroyed by the computing thread when its call ends, not here
    thread.join()
    del busy, big
    assert live()["graphs"] == 0 and live()["nodes"] == 0


def test_a_load_lets_other_threads_call_in_while_it_parses():
    # The callback runs on the parser's thread and waits for the main thread's call into the
    # package: a load that held the package's lock for the parse would keep that call waiting
    # until the callback gave up.
    called = threading.Event()
    waited = []

    def progress(share):
        if not waited:
            waited.append(called.wait(timeout=10))

    thread = threading.Thread(target=vx.load, args=(model("IFC/AC14-FZK-Haus.ifc"), progress))
    thread.start()
    while not waited and thread.is_alive() and not called.is_set():
        node = vx.Node()  # while the parse goes on
        called.set()
    thread.join()
    assert waited == [True]
    del node


def test_ctrl_c_stops_a_load_at_the_parsers_next_step(tmp_path):
    big = tmp_path / "big.obj"
    rows = numpy.arange(3 * 120000, dtype=numpy.float64).reshape(-1, 3) / 7.0
    numpy.savetxt(big, rows, fmt="v %.5f %.5f %.5f")  # some 60 steps of the parser's progress
    shares = []

    def progress(share):
        if not shares:
            signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)
        shares.append(share)

    with pytest.raises(KeyboardInterrupt):
        vx.load(big, progress=progress)
    assert shares and max(shares) < 0.5  # stopped long before the end of the parse
    assert vx.load(big).node_count() >= 1  # nothing is left in the way of the next load


def test_a_widget_made_on_a_thread_that_ended_draws_and_gives_everything_back():
    scene = vx.load(SHELF)
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, scene.get_root())
    before = vx.OffscreenWidget.live_gl_objects()

    def job():
        widget = vx.OffscreenWidget(graph, width=32, height=32)
        widget.fit_view(0)
        widget.update_view()
        return widget, widget.get_image()  # the array keeps the widget

    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        widget, image = pool.submit(job).result()
        assert image[:, :, :3].min() < 255
        widget.update_view()  # from this thread while the pool's thread lives
    ended = threading.Thread(target=lambda: widget.update_view())
    ended.start()
    ended.join()
    widget.update_view()  # the pool's thread, and the last one that drew, have ended
    assert widget.get_stats().meshes > 0
    del widget, image
    assert vx.OffscreenWidget.live_gl_objects() == before
