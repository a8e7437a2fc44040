"""Animations from Python: the scene's clips and cameras, the player posing the tree at a time,
and the objects keeping their scene alive."""

import gc
import math

import pytest

import vornoxsg as vx
from conftest import SOURCE_DIR, box_of, live

pytestmark = pytest.mark.parts("io")

# Two triangles; the clip "turn" turns the right one by 90 degrees about z in 2 s; a camera
# "Front" stands 8 units in front of them.
MOVING = SOURCE_DIR / "tests" / "tool" / "moving_parts.gltf"


def turning_node(scene):
    return next(scene.get_node(i) for i in range(scene.node_count())
                if scene.get_name(scene.get_node(i)) == "Turning")


def test_the_scene_lists_its_animations_and_cameras():
    scene = vx.load(MOVING)
    [clip] = scene.get_animations()
    assert (clip.name, clip.duration, clip.node_names) == ("turn", 2.0, ["Turning"])
    assert clip.get_nodes() == [turning_node(scene)]
    [camera] = scene.get_cameras()
    assert camera.name == "Front"
    position, direction, up = camera.pose()
    assert (tuple(position), tuple(direction), tuple(up)) == ((0, 0.5, 8), (0, 0, -1), (0, 1, 0))
    assert (camera.near, camera.far) == pytest.approx((0.1, 100.0))


def test_the_player_poses_the_node_and_renews_only_what_moved():
    scene = vx.load(MOVING)
    player = vx.Player(scene, "turn")
    node = turning_node(scene)
    assert player.set_time(1.0) == 1
    # Half-way: 45 degrees about z, at the node's place x = 2.
    m = node.get_core().get_transformation()
    s = math.sqrt(0.5)
    assert [m.get(0, 0), m.get(1, 0), m.get(0, 3)] == pytest.approx([s, s, 2.0])
    revision = scene.get_root().revision()
    assert player.set_time(1.0) == 0
    assert scene.get_root().revision() == revision
    # The box follows: the turned triangle reaches further up than at rest.
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, scene.get_root())
    assert box_of(graph)[1][1] == pytest.approx(s * 2, abs=1e-6)


@pytest.mark.parametrize("mode, seconds, expected", [
    ("loop", 2.5, 0.5), ("clamp", 2.5, 2.0), ("ping_pong", 2.5, 1.5)])
def test_modes_map_the_time_into_the_clip(mode, seconds, expected):
    player = vx.Player(vx.load(MOVING), 0, mode)
    assert player.mode == mode
    assert player.clip_time(seconds) == pytest.approx(expected)


def test_wrong_clips_and_modes_are_refused():
    scene = vx.load(MOVING)
    with pytest.raises(KeyError):
        vx.Player(scene, "walk")
    with pytest.raises(IndexError):
        vx.Player(scene, 3)
    with pytest.raises(ValueError):
        vx.Player(scene, 0, "backwards")
    with pytest.raises(ValueError):
        vx.Player(scene, vx.load(MOVING).get_animations()[0])
    with pytest.raises(TypeError):
        vx.Player(vx.Graph(), 0)


def test_players_animations_and_cameras_keep_their_scene_alive():
    scene = vx.load(MOVING)
    player = vx.Player(scene)
    clip = scene.get_animations()[0]
    camera = scene.get_cameras()[0]
    del scene
    gc.collect()
    assert live()["scenes"] >= 1
    assert player.set_time(0.5) == 1
    assert clip.duration == 2.0
    assert camera.name == "Front"
    assert player.animation.name == "turn"
