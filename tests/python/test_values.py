"""Python's protocols on the package's objects: values that copy, pickle, compare and hash;
numpy views of points and transformations; reprs that say what an object is; children and
scene nodes as sequences; boxes that refuse a change that would reach nothing."""

import copy
import math
import pickle

import numpy
import pytest

import vornoxsg as vx
from conftest import model, unit_box_node

pytestmark = pytest.mark.parts("io", "view")

VALUES = [
    vx.Point(1, -2.5, 3e-9),
    vx.BBox(vx.Point(0, 1, 2), vx.Point(3, 4, 5)),
    vx.BBox(),
    vx.Transform.translation(1, 2, 3) * vx.Transform.rotation(0.3, 1, 1, 0),
    vx.Color(0.1, 0.2, 0.3, 0.4, "teal"),
    vx.Material("steel", diffuse=vx.Color(0.6, 0.6, 0.65), texture_name="steel.png",
                texture_mode=2, reflectivity=0.25, backface=1, material_id=7),
]


@pytest.mark.parametrize("value", VALUES, ids=lambda v: type(v).__name__)
def test_values_copy_pickle_and_compare_as_values(value):
    for twin in (copy.copy(value), copy.deepcopy(value), pickle.loads(pickle.dumps(value))):
        assert twin == value and not (twin != value)
        assert twin is not value and type(twin) is type(value)
        if not isinstance(value, vx.BBox):  # boxes change, so they have no hash
            assert hash(twin) == hash(value)
    assert eval(repr(value), vars(vx)) == value  # the repr is the value's own constructor


def test_a_changed_field_makes_values_unequal():
    base = VALUES[-1]
    assert vx.Material("steel", diffuse=vx.Color(0.6, 0.6, 0.65), texture_name="steel.png",
                       texture_mode=2, reflectivity=0.25, backface=1, material_id=8) != base
    assert vx.Point(1, 2, 3) != vx.Point(1, 2, 3.0000001)
    assert vx.Color(0, 0, 0, 1, "a") != vx.Color(0, 0, 0, 1, "b")


def test_points_and_transformations_convert_with_numpy():
    point = vx.Point(1, 2, 3)
    assert numpy.asarray(point).tolist() == [1.0, 2.0, 3.0]
    assert numpy.asarray(point, dtype=numpy.float32).dtype == numpy.float32
    t = vx.Transform.translation(4, 5, 6) * vx.Transform.scaling(2, 2, 2)
    matrix = numpy.asarray(t)
    assert matrix.shape == (4, 4) and matrix[3].tolist() == [0, 0, 0, 1]
    assert (matrix @ [1, 2, 3, 1])[:3].tolist() == list(t.transform_point(point))
    assert vx.Transform(matrix) == t


def test_inverse_undoes_the_transformation():
    t = (vx.Transform.translation(1, -2, 3) * vx.Transform.rotation(0.7, 1, 2, 3) *
         vx.Transform.scaling(2, 0.5, 4))
    assert numpy.allclose(numpy.asarray(t.inverse() * t), numpy.eye(4))
    moved = t.transform_point(vx.Point(5, 6, 7))
    assert numpy.allclose(list(t.inverse().transform_point(moved)), [5, 6, 7])
    with pytest.raises(ValueError, match="no inverse"):
        vx.Transform.scaling(1, 0, 1).inverse()


def test_reprs_say_what_an_object_is():
    assert repr(vx.Point(1, 2, 3)) == "Point(1.0, 2.0, 3.0)"
    assert repr(vx.BBox()) == "BBox()"
    rack = vx.Node()
    rack.set_core(vx.GroupCore())
    for _ in range(3):
        rack.add_child(unit_box_node(rack))
    assert repr(rack) == "Node(GroupCore, 3 children)"
    scene = vx.load(model("OBJ/spider.obj"))
    assert repr(scene.get_root()) == "Node('spider.obj', GroupCore, 19 children)"
    assert repr(scene) == "<Scene 39 nodes, 19 meshes, 6 materials>"
    for obj in (vx.Graph(), vx.GroupCore(), vx.GeometryObject(), scene.get_meshes()[0],
                vx.OffscreenWidget(None, width=2, height=2)):
        assert type(obj).__name__ in repr(obj)


def test_children_and_scene_nodes_are_sequences():
    root = vx.Node()
    kids = [unit_box_node(root) for _ in range(3)]
    for kid in kids:
        root.add_child(kid)
    assert len(root) == 3 and list(root) == root.get_children()
    assert root[0] is root.get_children()[0] and root[-1] is root.get_children()[2]
    assert len(kids[0]) == 0 and kids[0]  # a leaf is still true, as `if parent:` expects
    with pytest.raises(IndexError, match="3 children"):
        root[3]
    scene = vx.load(model("OBJ/spider.obj"))
    assert len(scene) == scene.node_count() == len(list(scene))
    assert [scene.get_index(n) for n in scene] == list(range(len(scene)))
    assert scene[0] is scene.get_root() and scene[-1] is scene.get_node(len(scene) - 1)
    with pytest.raises(IndexError):
        scene[len(scene)]


def test_boxes_of_objects_refuse_changes_that_would_change_nothing():
    lo, hi = vx.Point(0, 0, 0), vx.Point(1, 1, 1)
    geometry = vx.GeometryObject(vx.BBox(lo, hi))
    graph = vx.Graph()
    node = vx.Node()
    core = vx.GeometryCore()
    core.set_geometry(geometry)
    node.set_core(core)
    graph.attach_node_to_viewport(0, node)
    graph.compute_bbox(0)
    other = vx.BBox(vx.Point(5, 5, 5), vx.Point(6, 6, 6))
    for box in (geometry.bbox, graph.get_viewport_data(0).bbox):
        assert isinstance(box, vx.BBox) and box == vx.BBox(lo, hi)
        for change in (box.clear, lambda: box.update_bbox(other),
                       lambda: box.apply(vx.Transform.scaling(2, 2, 2))):
            with pytest.raises(TypeError, match="does not change it"):
                change()
        assert box == vx.BBox(lo, hi)
    grown = vx.BBox(geometry.bbox)  # a copy that may change, assigned back
    grown.update_bbox(other)
    geometry.bbox = grown
    assert geometry.bbox.get_max() == vx.Point(6, 6, 6)
    assert type(copy.copy(geometry.bbox)) is vx.BBox
