"""fork() children of a process that uses the package: the lock that a thread of the parent held
does not come along, and a child whose parent has drawn is told at once that it cannot draw."""

import os
import threading
import time

import pytest

import vornoxsg as vx
from conftest import SHELF, model

pytestmark = pytest.mark.parts("io", "view")


def in_child(work, timeout=20.0):
    """Runs work() in a child of fork(); answers its exit status (the status of a child killed
    for hanging: -9). work's answer is the child's exit code; an exception is 99."""
    pid = os.fork()
    if pid == 0:
        code = 99
        try:
            code = work()
        finally:
            os._exit(code)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return -9


def test_a_child_forked_during_a_load_of_another_thread_calls_in():
    parsing = threading.Event()
    resume = threading.Event()

    def progress(share):
        parsing.set()
        resume.wait(timeout=20)

    loader = threading.Thread(target=vx.load, args=(model("IFC/AC14-FZK-Haus.ifc"), progress))
    loader.start()
    parsing.wait()

    def child():
        vx.Node()
        return 0 if vx.load(SHELF).node_count() > 0 else 1

    try:
        assert in_child(child) == 0
    finally:
        resume.set()
        loader.join()


def test_a_child_forked_after_a_frame_is_refused_at_once():
    scene = vx.load(SHELF)
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, scene.get_root())
    widget = vx.OffscreenWidget(graph, width=16, height=16)
    widget.fit_view(0)
    widget.update_view()

    def child():
        refused = 0
        for attempt in (lambda: vx.OffscreenWidget(graph, width=16, height=16),
                        widget.update_view):
            try:
                attempt()
            except vx.ViewError as error:
                refused += "fork" in str(error)
        return 0 if refused == 2 else 1

    assert in_child(child) == 0
    widget.update_view()  # the parent draws on
    assert widget.get_image()[:, :, :3].min() < 255
