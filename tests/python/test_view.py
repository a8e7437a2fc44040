"""The offscreen widget from Python: a fitted render, picks, images without copies, the widget's
errors and what it keeps alive."""

import gc
import math
import weakref

import numpy
import pytest

import vornoxsg as vx
from conftest import live, model

WHITE = (255, 255, 255, 255)


def cube_view(size=64):
    """A widget showing Debian's box.obj on white from above a corner, the camera fitted to it,
    one frame drawn."""
    scene = vx.load(model("OBJ/box.obj"))
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, scene.get_root())
    scene.store_materials(graph)
    graph.set_background_color(0, vx.Color(1, 1, 1, 1, "white"))
    widget = vx.OffscreenWidget(graph, width=size, height=size)
    widget.set_camera(vx.Transform.rotation(math.pi / 4, 0, 1, 0) * vx.Transform.rotation(-0.6, 1, 0, 0))
    widget.fit_view(0)
    widget.update_view()
    return scene, graph, widget


def test_a_fitted_cube_covers_the_middle_and_picks_there():
    scene, graph, widget = cube_view()
    image = widget.get_image()
    assert image.shape == (64, 64, 4) and image.dtype == numpy.uint8
    assert tuple(image[0, 0]) == WHITE and tuple(image[63, 63]) == WHITE
    assert tuple(image[32, 32]) != WHITE
    hit = widget.pick(32, 32)
    assert isinstance(hit.get_core(renew=False), vx.GeometryCore)
    assert scene.get_index(hit) < scene.node_count()
    assert widget.pick(1, 1) is None
    assert widget.pick(-1, 32) is None and widget.pick(32, 64) is None
    x, y = widget.project(vx.Point(0, 0, 0))
    assert 0 <= x <= 64 and 0 <= y <= 64


@pytest.mark.parametrize("width,height,fov", [(64, 48, math.pi / 4), (30, 90, 0.3), (120, 40, 2.0)])
def test_fit_view_keeps_the_margin(width, height, fov):
    """Every corner of the fitted box lies inside the picture less 5% of each side, and the
    tightest one on that margin, whatever the aspect ratio and field of view."""
    scene = vx.load(model("OBJ/box.obj"))
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, scene.get_root())
    widget = vx.OffscreenWidget(graph, width=width, height=height, field_of_view=fov)
    widget.set_camera(vx.Transform.rotation(0.55, 0, 1, 0) * vx.Transform.rotation(-0.4, 1, 0, 0))
    widget.fit_view(0)
    box = graph.get_viewport_data(0).bbox
    lo, hi = box.get_min(), box.get_max()
    slack = []
    for x in (lo.get_x(), hi.get_x()):
        for y in (lo.get_y(), hi.get_y()):
            for z in (lo.get_z(), hi.get_z()):
                px, py = widget.project(vx.Point(x, y, z))
                slack += [px - 0.05 * width, py - 0.05 * height, 0.95 * width - px, 0.95 * height - py]
    assert min(slack) == pytest.approx(0.0, abs=1e-6)


def test_get_image_views_the_widgets_frame():
    _, graph, widget = cube_view()
    image = widget.get_image()
    address = image.__array_interface__["data"][0]
    assert not image.flags.writeable
    with pytest.raises(ValueError):
        image[0, 0, 0] = 1
    graph.set_background_color(0, vx.Color(0, 0, 1, 1, "blue"))
    widget.update_view()
    # The array taken before the frame shows the new frame: it is the widget's own buffer.
    assert tuple(image[0, 0]) == (0, 0, 255, 255)
    assert widget.get_image().__array_interface__["data"][0] == address
    ref = weakref.ref(widget)
    del widget, graph
    gc.collect()
    assert ref() is not None and live()["widgets"] == 1  # the array keeps the widget
    assert tuple(image[0, 0]) == (0, 0, 255, 255)
    del image
    assert live()["widgets"] == 0


def test_mesh_arrays_are_the_storage_the_widget_draws():
    scene, graph, widget = cube_view()
    hit = widget.pick(32, 32)
    mesh = scene.get_meshes()[0]
    positions = mesh.positions
    positions += 1000.0  # moves the cube out of the view, in the mesh's own storage
    assert (mesh.positions == positions).all()  # a second view sees the write
    hit.get_core()  # reaching the core renews the node: the widget uploads its mesh again
    widget.update_view()
    assert widget.get_stats().mesh_uploads == 1
    assert tuple(widget.get_image()[32, 32]) == WHITE
    assert widget.pick(32, 32) is None


def test_change_tracking_follows_revisions():
    scene, graph, widget = cube_view()
    widget.sync()
    assert widget.get_stats().nodes_visited == 0  # nothing changed since the frame
    leaf = widget.pick(32, 32)
    leaf.get_core()
    widget.sync()
    stats = widget.get_stats()
    assert stats.mesh_uploads == 1 and stats.nodes_visited >= 2
    widget.invalidate()
    widget.sync()
    assert widget.get_stats().nodes_visited == scene.node_count()


def test_a_widget_keeps_its_graph_and_its_selection_alive():
    _, graph, widget = cube_view()
    selected = widget.pick(32, 32)
    widget.set_selection(selected)
    ref = weakref.ref(graph)
    del graph, selected
    gc.collect()
    assert ref() is not None
    widget.update_view()  # draws the graph nobody else holds, its selection highlighted
    assert widget.get_selection() is not None
    widget.set_selection(None)
    assert widget.get_selection() is None
    del widget
    gc.collect()
    assert ref() is None


def test_widget_errors(tmp_path):
    graph = vx.Graph()
    for options in (dict(width=0), dict(height=0), dict(field_of_view=4.0),
                    dict(width=1 << 20)):
        with pytest.raises(vx.ViewError, match="^view: "):
            vx.OffscreenWidget(graph, **options)
    assert live()["widgets"] == 0  # a failed widget leaves nothing behind
    widget = vx.OffscreenWidget(graph, width=8, height=4)
    with pytest.raises(vx.ViewError):
        widget.save_png(tmp_path / "missing" / "image.png")
    widget.update_view()
    widget.save_png(tmp_path / "image.png")
    assert (tmp_path / "image.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert widget.get_image().shape == (4, 8, 4)
