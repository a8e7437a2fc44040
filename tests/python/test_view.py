"""The offscreen widget from Python: a fitted render, picks, images without copies, the widget's
errors and what it keeps alive."""

import gc
import math
import os
import subprocess
import weakref

import numpy
import pytest

import vornoxsg as vx
from conftest import live, model, read_png

pytestmark = pytest.mark.parts("io", "view")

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


def test_a_mesh_made_from_arrays_draws_and_picks_and_shows_its_arrays():
    positions = numpy.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], dtype=numpy.float64)
    mesh = vx.Mesh(positions, [[0, 1, 2], [1, 3, 2]], colors=[[1, 0, 0, 1]] * 4,
                   uvs=[[0, 0], [1, 0], [0, 1], [1, 1]])
    assert mesh.bbox == vx.BBox(vx.Point(0, 0, 0), vx.Point(1, 1, 0))
    node = vx.Node()
    core = vx.GeometryCore()
    core.set_geometry(mesh)
    node.set_core(core)
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, node)
    graph.set_background_color(0, vx.Color(1, 1, 1, 1, "white"))
    with vx.OffscreenWidget(graph, width=32, height=32) as widget:
        widget.fit_view(0, up="y")
        widget.update_view()
        red, green, blue, _ = (int(v) for v in widget.get_image()[16, 16])
        assert red > 100 and green < 40 and blue < 40  # the vertex colors, lit
        assert widget.pick(16, 16) is node and widget.pick(0, 0) is None
    # The arrays view the mesh's storage: a write through one is the mesh's.
    uvs = mesh.uvs
    assert uvs.shape == (4, 2) and mesh.colors.shape == (4, 4) and not uvs.flags.owndata
    uvs[0, 0] = 0.5
    assert mesh.uvs[0, 0] == 0.5
    assert mesh.line_indices.shape == (0, 2) and mesh.point_indices.shape == (0,)


@pytest.mark.parametrize("arguments, message", [
    (([[0, 0, 0]], [[0, 0, 1]]), "vertex 1 of a mesh of 1 vertices"),
    (([[0, 0]], [[0, 0, 0]]), "positions is an array of N x 3"),
    (([[0, 0, 0]], [[0, 0]]), "indices is an array of M x 3"),
    (([[0, 0, 0]], [[0, 0, 0]], [[0, 0, 1], [0, 0, 1]]), "normals has 2 rows for 1 vertices"),
])
def test_mesh_arrays_of_the_wrong_shape_are_refused(arguments, message):
    with pytest.raises(ValueError, match=message):
        vx.Mesh(*arguments)
    assert live()["geometries"] == 0


def test_loaded_meshes_show_texture_coordinates_colors_lines_and_points():
    colored = vx.load(model("OBJ/cube_with_vertexcolors.obj")).get_meshes()[0]
    assert colored.colors.shape == (colored.vertex_count(), 4)
    assert colored.colors.dtype == numpy.float32
    points = vx.load(model("OBJ/point_cloud.obj")).get_meshes()[0]
    assert points.point_indices.shape[0] > 0 and points.point_indices.dtype == numpy.uint32
    textured = vx.load(model("OBJ/spider.obj")).get_meshes()[0]
    assert textured.uvs.shape == (textured.vertex_count(), 2)


def _covered(image):
    """The pixels that differ from the picture's corner, the tool's background."""
    rgb = image[:, :, :3].astype(numpy.int16)
    return numpy.abs(rgb - rgb[0, 0]).max(axis=2) > 8


@pytest.mark.parametrize("name, shown_up", [
    ("BLEND/TexturedPlane_ImageUv_248.blend", "z"),  # flat, z up by convention
    ("BLEND/plane_2_textures_2_texcoords_279.blend", "z"),
    ("3DS/fels.3ds", "z"),  # z up by convention, and the reader turns the file's axes
    ("OBJ/spider.obj", None),
])
def test_render_shows_a_model_as_the_tool_does(name, shown_up, tmp_path):
    tool = os.environ.get("VORNOXSG_TOOL")
    if not tool:
        pytest.skip("built without the vornoxsg tool")
    path = model(name)
    scene = vx.load(path)
    assert scene.get_shown_up_axis() == shown_up
    out = tmp_path / "tool.png"
    subprocess.run([tool, "render", str(path), "-o", str(out), "--size", "80x60"], check=True,
                   capture_output=True)
    theirs, ours = _covered(read_png(out)), _covered(vx.render(scene, width=80, height=60))
    assert theirs.mean() > 0.05
    # The same side, the same up: the pixels either covers are nearly all covered by both.
    assert (ours & theirs).sum() / (ours | theirs).sum() > 0.9
