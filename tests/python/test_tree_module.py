"""The tree module from Python: links both ways, subtrees out of trees and viewports, switches
that a revision walk sees; the references follow the links each call changes."""

import gc
import weakref

import vornoxsg as vx

from conftest import live


def test_link_child_links_both_ways_and_moves_a_child_without_a_stale_entry():
    root, a, b = vx.Node(), vx.Node(), vx.Node()
    assert vx.link_child(root, a) and vx.link_child(a, b)
    assert (b.get_parent(), a.get_children()) == (a, [b])
    assert vx.link_child(root, b)  # moved: a's set forgets it
    assert (b.get_parent(), a.get_children(), len(root.get_children())) == (root, [], 2)
    assert not vx.link_child(b, root)  # would close a cycle
    assert not vx.link_child(b, b)
    assert root.get_parent() is None and b.get_children() == []


def test_the_links_keep_nodes_alive_until_the_subtree_is_unlinked():
    root = vx.Node()
    child = vx.Node()
    vx.link_child(root, child)
    watch = weakref.ref(child)
    del child
    gc.collect()
    assert watch() is not None  # the children set holds it
    vx.unlink_subtree(watch())
    assert root.get_children() == []
    gc.collect()
    assert watch() is None


def test_detach_from_viewports_lets_the_graph_forget_the_subtree():
    graph = vx.Graph()
    root, leaf, other = vx.Node(), vx.Node(), vx.Node()
    vx.link_child(root, leaf)
    graph.attach_node_to_viewport(0, root)
    graph.attach_gui_node_to_viewport(2, leaf)
    graph.attach_node_to_viewport(5, other)
    assert vx.detach_from_viewports(graph, root) == 2
    assert graph.get_viewport_data(0).node is None
    assert graph.get_viewport_data(2).gui_node is None
    assert graph.get_viewport_data(5).node is other
    nodes = live()["nodes"]
    vx.unlink_subtree(leaf)
    del root, leaf
    assert live()["nodes"] == nodes - 2  # neither the graph nor a link holds them any more


def test_switching_off_renews_the_parent_as_a_bare_switch_does_not():
    for bare, helper in (("make_invisible", lambda n: vx.set_visible(n, False)),
                         ("make_inactive", lambda n: vx.set_active(n, False))):
        root, child = vx.Node(), vx.Node()
        vx.link_child(root, child)
        seen = root.revision()
        getattr(child, bare)()
        assert root.revision() == seen  # hidden from a walk that compares revisions
        vx.set_visible(child, True)
        vx.set_active(child, True)  # on again: that renewal reaches the root by itself
        seen = root.revision()
        helper(child)
        assert root.revision() != seen
        vx.unlink_subtree(child)
