"""The tree, revisions, cores, boxes and tables from Python: the library's rules, seen through
the package, and the library's reports as PreconditionError."""

import math

import numpy
import pytest

import vornoxsg as vx
from conftest import box_of, unit_box_node

pytestmark = pytest.mark.parts("io", "view")


def test_revision_sequence_follows_the_renewal_rules():
    # The library's reference sequence, shifted to wherever the process-wide counter stands.
    R = vx.Node()
    base = R.revision() - 1
    steps = []

    def record(*nodes):
        steps.append(tuple(n.revision() - base if n is not None else None for n in nodes))

    record(R)
    A = vx.Node(R)
    record(R, A)
    R.add_child(A)
    record(R, A)
    B = vx.Node(A)
    record(R, A, B)
    A.add_child(B)
    record(R, A, B)
    A.make_invisible()
    record(R, A, B)
    B.make_inactive()
    record(R, A, B)
    B.make_active()
    record(R, A, B)
    A.make_visible()
    record(R, A, B)
    B.make_active()  # already on: nothing is drawn
    record(R, A, B)
    B.get_core()  # reaching the core through the node counts as a change
    record(R, A, B)
    B.get_core(renew=False)
    record(R, A, B)
    assert steps == [(1,), (2, 2), (3, 2), (4, 4, 4), (5, 5, 4), (5, 6, 4), (5, 6, 7),
                     (5, 8, 8), (9, 9, 8), (9, 9, 8), (10, 10, 10), (10, 10, 10)]


def test_parent_link_and_children_set_are_separate_links():
    root = vx.Node()
    child = vx.Node(root)
    assert root.get_children() == []
    assert child.get_parent() is root
    other = vx.Node()
    other.add_child(child)
    assert other.get_children() == [child]
    assert child.get_parent() is root  # add_child leaves the parent link alone
    child.set_parent(None)
    assert root.get_children() == [] and other.get_children() == [child]


def test_children_come_in_the_sets_order_whatever_the_order_of_adding():
    nodes = [vx.Node() for _ in range(6)]
    forward, backward = vx.Node(), vx.Node()
    for n in nodes:
        forward.add_child(n)
    for n in reversed(nodes):
        backward.add_child(n)
        backward.add_child(n)  # a child is entered once
    assert forward.get_children() == backward.get_children()
    assert sorted(map(id, forward.get_children())) == sorted(map(id, nodes))


def test_a_null_child_is_reported_and_left_as_the_library_leaves_it():
    root = vx.Node()
    child = vx.Node()
    root.add_child(child)
    before = root.revision()
    with pytest.raises(vx.PreconditionError) as caught:
        root.add_child(None)
    assert (caught.value.file, caught.value.count) == ("src/oxsgnode.cpp", 1)
    assert caught.value.check == "add_child.null"
    # What failed, then where: the call, the check's meaning, its place and name.
    assert str(caught.value) == (f"Node(no core, 2 children).add_child(None): "
                                 f"{caught.value.meaning} "
                                 f"(src/oxsgnode.cpp:{caught.value.line}, add_child.null)")
    assert "inserted all the same" in caught.value.meaning
    assert root.get_children() == [None, child]  # inserted all the same, first
    assert root.revision() != before  # and renewed
    with pytest.raises(vx.PreconditionError):
        root.remove_child(None)
    assert root.get_children() == [child]


def test_remove_child_on_a_node_without_children_is_reported_and_renews():
    node = vx.Node()
    before = node.revision()
    with pytest.raises(vx.PreconditionError) as caught:
        node.remove_child(vx.Node())
    assert (caught.value.file, caught.value.check) == ("src/oxsgnode.cpp", "remove_child.childless")
    assert node.revision() != before


def test_set_core_transfers_the_core_and_a_replaced_core_refuses_further_use():
    node = vx.Node()
    move = vx.TransformationCore(vx.Transform.translation(1, 2, 3))
    node.set_core(move)
    assert node.get_core() is move
    move.set_transformation(vx.Transform.translation(4, 5, 6))  # reaches the node's core
    assert node.get_core(renew=False).get_transformation() == vx.Transform.translation(4, 5, 6)
    node.set_core(vx.GroupCore())  # the node destroys the core it held
    with pytest.raises(ValueError, match="destroyed"):
        move.get_transformation()
    with pytest.raises(ValueError, match="destroyed"):
        vx.Node().set_core(move)
    assert isinstance(node.get_core(), vx.GroupCore)
    node.set_core(None)
    assert node.get_core() is None


def test_a_core_has_one_node():
    group = vx.GroupCore()
    first, second = vx.Node(), vx.Node()
    first.set_core(group)
    with pytest.raises(ValueError, match="another node"):
        second.set_core(group)
    assert second.get_core() is None
    before = first.revision()
    first.set_core(group)  # the node's own core again: kept, and the node renews
    assert first.get_core(renew=False) is group
    assert first.revision() != before


def test_changing_a_core_renews_nothing_and_get_core_does():
    node = vx.Node()
    move = vx.TransformationCore()
    node.set_core(move)
    before = node.revision()
    move.set_transformation(vx.Transform.scaling(2, 2, 2))
    node.get_core(renew=False)
    assert node.revision() == before
    node.get_core()
    assert node.revision() != before


def test_box_through_transformations_switches_and_the_gui_node():
    root = vx.Node()
    root.set_core(vx.GroupCore())
    mover = vx.Node(root)
    mover.set_core(vx.TransformationCore(vx.Transform.translation(10, 0, 0)))
    cube = unit_box_node(mover)
    mover.add_child(cube)
    floor = unit_box_node(root, (-5, -1, -5), (5, 0, 5))
    root.add_child(mover)
    root.add_child(floor)
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, root)
    assert box_of(graph) == ((-5, -1, -5), (11, 1, 5))
    mover.make_invisible()
    assert box_of(graph) == ((-5, -1, -5), (5, 0, 5))
    graph.attach_gui_node_to_viewport(0, unit_box_node(lo=(0, 0, 0), hi=(20, 20, 20)))
    assert box_of(graph) == ((-5, -1, -5), (20, 20, 20))
    assert graph.get_viewport_data(1) is None
    graph.compute_bbox(1)
    assert graph.get_viewport_data(1).bbox.is_empty()


def test_a_rotation_acts_on_the_childrens_box_as_a_whole():
    turn = vx.Node()
    turn.set_core(vx.TransformationCore(vx.Transform.rotation(math.pi / 4, 0, 0, 1)))
    turn.add_child(unit_box_node(turn))
    turn.add_child(unit_box_node(turn, (2, 2, 0), (3, 3, 1)))
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, turn)
    lo, hi = box_of(graph)
    assert lo[0] == pytest.approx(-3 / math.sqrt(2)) and hi[0] == pytest.approx(3 / math.sqrt(2))


def test_transform_from_rows():
    rows = [[1, 0, 0, 5], [0, 2, 0, 6], [0, 0, 3, 7]]
    t = vx.Transform(rows)
    assert t == vx.Transform(numpy.array(rows + [[0, 0, 0, 1]], dtype=numpy.float32))
    assert tuple(t.transform_point(vx.Point(1, 1, 1))) == (6, 8, 10)
    assert numpy.array_equal(t.matrix()[:3], rows)
    assert vx.Transform.translation(1, 0, 0) * vx.Transform.scaling(2, 2, 2) == vx.Transform(
        [[2, 0, 0, 1], [0, 2, 0, 0], [0, 0, 2, 0]])
    for bad in ([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0.5, 1]],  # projective
                [[1, 0, 0], [0, 1, 0], [0, 0, 1]],  # 3x3
                [1, 2, 3, 4]):
        with pytest.raises(ValueError):
            vx.Transform(bad)
    with pytest.raises(IndexError):
        t.get(3, 0)


@pytest.mark.parametrize("operation, file, check", [
    (lambda g: g.get_material(7), "protectedinterfaces/oxsggraph_i.h", "get_material.index"),
    (lambda g: g.get_color(0), "protectedinterfaces/oxsggraph_i.h", "get_color.empty"),
    (lambda g: g.get_color(9), "protectedinterfaces/oxsggraph_i.h", "get_color.index"),
    (lambda g: g.set_material(5, vx.Material("m")), "src/oxsggraph.cpp", "set_material.index"),
    (lambda g: g.set_color(5, vx.Color(1, 0, 0)), "src/oxsggraph.cpp", "set_color.index"),
    (lambda g: g.reserve_materials(1), "src/oxsggraph.cpp", "reserve_materials.present"),
    (lambda g: g.reserve_colors(4294967295), "src/oxsggraph.cpp", "reserve_colors.last_index"),
    (lambda g: g.delete_material(3), "src/oxsggraph.cpp", "delete_material.index"),
])
def test_table_misuse_is_reported_and_changes_nothing(operation, file, check):
    graph = vx.Graph()
    graph.reserve_materials(1)
    graph.reserve_colors(1)
    with pytest.raises(vx.PreconditionError) as caught:
        operation(graph)
    assert (caught.value.file, caught.value.check) == (file, check)
    assert caught.value.meaning in str(caught.value)
    assert str(caught.value).startswith("Graph.")  # the call first
    assert graph.get_number_of_materials() == 2
    assert graph.get_material_revision() == 0
    assert graph.get_material(0).get_name() == "default_material"


def test_tables_store_copies_and_count_materials():
    graph = vx.Graph()
    graph.reserve_materials(2)
    graph.reserve_colors(0)
    steel = vx.Material("steel", diffuse=vx.Color(0.6, 0.6, 0.65))
    graph.set_material(1, steel)
    graph.set_material(1, steel)
    assert graph.get_material(1) == steel
    assert graph.get_material_revision() == 2
    graph.delete_material(1)
    assert graph.get_material(1).get_name() == "default_material"
    graph.set_color(0, vx.Color(1, 0, 0, 1, "red"))
    assert graph.get_color(0) == vx.Color(1, 0, 0, 1, "red")
    graph.set_background_color(3, vx.Color(0, 0, 1))
    assert graph.get_viewport_data(3).background_color == vx.Color(0, 0, 1)


def test_walk_visits_the_subtree_in_pre_order_and_cuts_cycles():
    root = vx.Node()
    a, b = vx.Node(root), vx.Node(root)
    root.add_child(a)
    root.add_child(b)
    leaf = vx.Node(a)
    a.add_child(leaf)
    leaf.add_child(root)  # a cycle: walked once along the path
    order = list(root.walk())
    assert order[0] is root and len(order) == 4
    assert order.index(leaf) == order.index(a) + 1
    b.make_invisible()
    assert b not in list(root.walk(include_switched_off=False))
    root.set_core(vx.GroupCore())
    # Without descending into nodes of no kind, a node without a core is a leaf.
    assert list(root.walk(descend_all_kinds=False)) == [root] + [n for n in root.get_children()]
    leaf.remove_child(root)


def test_arguments_of_the_wrong_class_are_type_errors():
    node, graph = vx.Node(), vx.Graph()
    for call in (lambda: node.add_child(vx.GroupCore()), lambda: node.set_parent(graph),
                 lambda: node.set_core(vx.Node()), lambda: graph.attach_node_to_viewport(0, "root"),
                 lambda: vx.GeometryCore().set_geometry(vx.BBox()),
                 lambda: vx.OffscreenWidget(node), lambda: graph.reserve_materials(-1)):
        with pytest.raises(TypeError):
            call()
    assert node.get_children() == [] and node.get_parent() is None and node.get_core() is None


def test_no_object_exists_without_its_state():
    # An object made by __new__ alone, or by a subclass that skips the class's __init__, would
    # have no state behind it for the methods to work on.
    classes = [vx.Node, vx.GroupCore, vx.TransformationCore, vx.GeometryCore, vx.GeometryObject,
               vx.Mesh, vx.Graph, vx.ViewportData, vx.Scene, vx.OffscreenWidget, vx.ViewStats,
               vx.Point, vx.BBox, vx.Transform, vx.Color, vx.Material]
    for cls in classes:
        with pytest.raises(TypeError):
            cls.__new__(cls)

    class Skipping(vx.GeometryObject):
        def __init__(self):
            pass

    with pytest.raises(TypeError, match="must be called"):
        Skipping()
    for cls in (vx.Core, vx.Scene, vx.ViewportData, vx.Mesh):
        with pytest.raises(TypeError):
            cls()
