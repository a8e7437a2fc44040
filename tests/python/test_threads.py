"""The assertion hook and threads: a hook the process had keeps its reports and comes back at
exit, reports belong to the call that made them, and calls from several threads do not meet."""

import os
import subprocess
import sys
import textwrap
import threading

import vornoxsg as vx
from conftest import SHELF, box_of, live, model, unit_box_node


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
    path = model("IFC/AC14-FZK-Haus.ifc")  # the load holds the lock for about a fifth of a second
    inside = threading.Event()
    loaded = []
    thread = threading.Thread(target=lambda: loaded.append(vx.load(path, progress=lambda s: inside.set())))
    node = unit_box_node()
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, node)
    thread.start()
    inside.wait()
    del node, graph  # destroyed by the loading thread when its call ends, not here
    thread.join()
    assert live()["graphs"] == 0 and live()["nodes"] == 0
    assert loaded[0].node_count() == 510
