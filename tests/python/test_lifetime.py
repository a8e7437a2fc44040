"""Lifetimes that cannot crash: what keeps nodes, cores, graphs, scenes and widgets alive, and
that dropping every reference frees everything, also through cycles and deep chains."""

import gc
import os
import random
import weakref

import pytest

import vornoxsg as vx
from conftest import SHELF, box_of, live, unit_box_node

pytestmark = pytest.mark.parts("io", "view")


def collected(ref: weakref.ref) -> bool:
    gc.collect()
    return ref() is None


def test_a_child_lives_while_a_childrens_set_holds_it():
    root = vx.Node()
    root.set_core(vx.GroupCore())
    child = unit_box_node(root)
    root.add_child(child)
    ref = weakref.ref(child)
    del child
    assert not collected(ref)
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, root)
    assert box_of(graph) == ((0, 0, 0), (1, 1, 1))  # the walk reaches the child
    assert root.get_children() == [ref()]
    root.remove_child(ref())
    assert collected(ref)
    assert box_of(graph)[0] == (float("inf"),) * 3  # empty


def test_a_parent_lives_while_a_parent_link_holds_it():
    child = vx.Node(vx.Node())
    ref = weakref.ref(child.get_parent())
    assert not collected(ref)
    child.make_invisible()
    child.make_visible()  # this renewal walks into the parent
    assert ref().revision() == child.revision()
    child.set_parent(None)
    assert collected(ref)


@pytest.mark.parametrize("gui", [False, True])
def test_a_node_lives_while_a_viewport_record_holds_it(gui):
    graph = vx.Graph()
    node = unit_box_node()
    attach = graph.attach_gui_node_to_viewport if gui else graph.attach_node_to_viewport
    attach(2, node)
    ref = weakref.ref(node)
    del node
    assert not collected(ref)
    assert box_of(graph, 2) == ((0, 0, 0), (1, 1, 1))
    record = graph.get_viewport_data(2)
    assert (record.gui_node if gui else record.node) is ref()
    attach(2, None)
    assert collected(ref)
    del record, attach  # the view of the record and the bound method hold the graph
    graph_ref = weakref.ref(graph)
    del graph
    assert collected(graph_ref)


def test_a_core_object_keeps_its_node_and_the_node_keeps_the_object():
    node = vx.Node()
    core = vx.TransformationCore()
    node.set_core(core)
    node_ref, core_ref = weakref.ref(node), weakref.ref(core)
    del node
    assert not collected(node_ref)  # the core's object reaches its core through the node
    core.set_transformation(vx.Transform.translation(1, 0, 0))
    node = node_ref()
    del core
    assert not collected(core_ref)  # the node holds its core's object
    assert node.get_core(renew=False) is core_ref()
    del node
    assert collected(node_ref) and collected(core_ref)  # the two as a cycle, freed together


def test_a_core_is_destroyed_with_its_node_and_geometry_by_its_last_holder():
    geometry = vx.GeometryObject(vx.BBox(vx.Point(0, 0, 0), vx.Point(1, 1, 1)))
    shape = vx.GeometryCore()
    shape.set_geometry(geometry)
    twin = vx.GeometryCore()
    twin.set_geometry(geometry)
    del geometry  # the cores hold it by reference count
    assert live()["geometries"] == 1
    node = vx.Node()
    node.set_core(shape)
    del shape
    node.set_core(vx.GroupCore())  # destroys the first core: the twin still holds the geometry
    assert live()["geometries"] == 1
    assert twin.get_geometry().bbox == vx.BBox(vx.Point(0, 0, 0), vx.Point(1, 1, 1))
    del twin
    assert live()["geometries"] == 0


@pytest.mark.parametrize("keep", ["node", "mesh", "array", "core"])
def test_a_scene_lives_while_any_of_its_nodes_meshes_or_arrays_is_reachable(keep):
    scene = vx.load(SHELF)
    kept = {
        "node": lambda: scene.get_node(scene.node_count() - 1),
        "mesh": lambda: scene.get_meshes()[0],
        "array": lambda: scene.get_meshes()[0].positions,
        "core": lambda: scene.get_node(1).get_core(renew=False),
    }[keep]()
    expected = scene.get_meshes()[0].positions.copy()
    del scene
    assert live()["scenes"] == 1
    if keep == "array":
        assert (kept == expected).all()
    elif keep == "mesh":
        assert (kept.positions == expected).all()
    elif keep == "core":
        assert isinstance(kept, vx.TransformationCore) and kept.get_transformation() is not None
    else:
        assert list(kept.walk())[0] is kept
    del kept
    assert live()["scenes"] == 0


def test_links_between_scene_nodes_and_own_nodes_hold_both_ways():
    scene = vx.load(SHELF)
    scene_box = None
    own_root = vx.Node()
    own_root.set_core(vx.GroupCore())
    own_root.add_child(scene.get_root())
    leaf = unit_box_node(lo=(100, 100, 100), hi=(101, 101, 101))
    scene.get_root().add_child(leaf)
    leaf_ref = weakref.ref(leaf)
    del leaf
    gc.collect()
    # The scene root's object was dropped and made again: it keeps the link's reference.
    assert leaf_ref() in scene.get_root().get_children()
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, scene.get_root())
    scene_box = box_of(graph)
    del scene, graph
    assert live()["scenes"] == 1  # own_root's children set holds the scene's root
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, own_root)
    assert box_of(graph) == scene_box
    assert scene_box[1] == (101, 101, 101)
    own_root.remove_child(own_root.get_children()[0])
    assert live()["scenes"] == 0 and collected(leaf_ref)


def test_a_node_made_its_own_child_is_reported_by_the_walks_and_freed():
    node = unit_box_node()
    node.add_child(node)
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, node)
    with pytest.raises(vx.PreconditionError) as caught:
        graph.compute_bbox(0)
    assert caught.value.file.startswith("src/")
    assert list(node.walk()) == [node]
    ref = weakref.ref(node)
    del node, graph, caught
    assert collected(ref)


def test_a_node_made_its_own_parent_is_reported_by_every_renewal_and_freed():
    a, b = vx.Node(), vx.Node()
    with pytest.raises(vx.PreconditionError):
        a.set_parent(a)
    assert a.get_parent() is a  # the link is what the library left
    with pytest.raises(vx.PreconditionError):
        a.get_core()  # renews, and the walk up goes round
    a.set_parent(b)
    with pytest.raises(vx.PreconditionError):
        b.set_parent(a)  # a cycle of two: b's renewal reaches a, whose walk meets b again
    with pytest.raises(vx.PreconditionError):
        b.add_child(vx.Node())
    refs = [weakref.ref(a), weakref.ref(b)]
    del a, b
    assert all(collected(r) for r in refs)


def test_a_deep_chain_is_built_walked_boxed_and_freed_without_recursion():
    # The sanitizers' run takes a shorter chain (VORNOXSG_DEEP_CHAIN_DEPTH), for time.
    depth = int(os.environ.get("VORNOXSG_DEEP_CHAIN_DEPTH", 10**6))
    leaf = unit_box_node()
    top = leaf
    for _ in range(depth - 1):  # bottom up, so that no renewal walks far
        parent = vx.Node()
        parent.set_core(vx.GroupCore())
        parent.add_child(top)
        top.set_parent(parent)
        top = parent
    del parent
    assert sum(1 for _ in top.walk()) == depth
    graph = vx.Graph()
    graph.attach_node_to_viewport(0, top)
    assert box_of(graph) == ((0, 0, 0), (1, 1, 1))
    leaf.make_invisible()
    leaf.make_visible()  # renews all the way up
    assert top.revision() == leaf.revision()
    del top, leaf, graph
    assert live()["nodes"] == 0


def test_a_deep_chain_of_children_links_alone_is_freed_by_reference_counts():
    top = vx.Node()
    bottom = top
    for _ in range(10**5):
        child = vx.Node()
        bottom.add_child(child)
        bottom = child
    del child, bottom
    was_enabled = gc.isenabled()
    gc.disable()  # no cycle here: the last reference going frees the chain, one node at a time
    try:
        del top
        assert vx._live_objects()["nodes"] == 0
    finally:
        if was_enabled:
            gc.enable()


class Model:
    """What must stay reachable: the objects the test holds, and those their links lead to,
    link by link as the package documents them. Knows each object by a weak reference only."""

    def __init__(self):
        self.entries = {}  # model id -> dict(kind, ref, and the entry's links)
        self.by_address = {}  # id() of a live object -> model id
        self.next_id = 0

    def add(self, obj, kind, **links):
        self.next_id += 1
        self.entries[self.next_id] = dict(kind=kind, ref=weakref.ref(obj), **links)
        self.by_address[id(obj)] = self.next_id
        return self.next_id

    def known(self, obj):
        mid = self.by_address.get(id(obj))
        if mid is not None and mid in self.entries and self.entries[mid]["ref"]() is obj:
            return mid
        return None

    def __getitem__(self, obj):
        mid = self.known(obj)
        if mid is None:
            raise KeyError(obj)
        return mid

    def id_of(self, obj, scenes=()):
        """The id of a node seen for the first time is added, with its scene if it has one."""
        if self.known(obj) is not None:
            return self.known(obj)
        assert isinstance(obj, vx.Node), obj
        for scene_id in scenes:
            if scene_id not in self.entries:
                continue
            scene = self.entries[scene_id]["ref"]()
            if scene is not None and scene.get_index(obj) < scene.node_count():
                mid = self.add(obj, "node", children=set(), parent=None, core=None,
                               scene=scene_id, parent_known=False)
                self.entries[scene_id]["nodes"].add(mid)
                return mid
        raise AssertionError("a node of no scene appeared")

    def links(self, entry):
        kind = entry["kind"]
        if kind == "node":
            yield from entry["children"]
            yield from (entry[k] for k in ("parent", "core", "scene") if entry[k] is not None)
        elif kind == "core":
            if entry["node"] is not None:
                yield entry["node"]
        elif kind == "graph":
            yield from entry["records"].values()
        elif kind == "widget":
            yield from (entry[k] for k in ("graph", "selection") if entry[k] is not None)
        elif kind == "scene":
            yield from entry["nodes"]
        elif kind in ("mesh", "array"):
            if entry["owner"] is not None:
                yield entry["owner"]

    def check(self, held):
        gc.collect()
        reachable = set()
        todo = [self[obj] for obj in held]
        while todo:
            mid = todo.pop()
            if mid not in reachable:
                reachable.add(mid)
                todo.extend(self.links(self.entries[mid]))
        for mid, entry in list(self.entries.items()):
            alive = entry["ref"]() is not None
            assert alive == (mid in reachable), (mid, entry["kind"], alive)
            if not alive:
                del self.entries[mid]
        self.by_address = {k: v for k, v in self.by_address.items() if v in self.entries}
        counts = vx._live_objects()
        own = [e for e in self.entries.values() if e["kind"] == "node" and e["scene"] is None]
        assert counts["nodes"] == len(own)
        for kind in ("graph", "scene", "widget"):
            assert counts[kind + "s"] == sum(1 for e in self.entries.values() if e["kind"] == kind)
        for entry in own:  # the children and the parent the package reports, as linked
            node = entry["ref"]()
            assert {self[c] for c in node.get_children()} == entry["children"]
            parent = node.get_parent()
            assert (self[parent] if parent is not None else None) == entry["parent"]


def random_operations(rng, count):
    """Builds, links, unlinks and drops nodes, cores, graphs, scenes and widgets in random
    orders, checking the model against the package every few hundred steps."""
    model = Model()
    held = []
    scenes = []  # ids of every scene made

    def pick(kind):
        objs = [o for o in held if model.entries[model[o]]["kind"] == kind]
        return rng.choice(objs) if objs else None

    def node():
        return pick("node")

    def tolerate_report(action):
        try:
            action()
            return True
        except vx.PreconditionError:
            return False  # the library reported (a cycle, an empty children set): state stands

    def new_node():
        parent = node() if rng.random() < 0.5 else None
        try:
            n = vx.Node(parent)
        except vx.PreconditionError:
            return  # the parent's chain of links is a cycle: no node is made
        held.append(n)
        model.add(n, "node", children=set(), parent=model[parent] if parent else None,
                  core=None, scene=None, parent_known=True)

    def add_child():
        a, b = node(), node()
        if a is not None and b is not None:
            tolerate_report(lambda: a.add_child(b))
            model.entries[model[a]]["children"].add(model[b])

    def remove_child():
        a = node()
        if a is None:
            return
        children = [c for c in a.get_children() if c is not None]
        b = rng.choice(children) if children and rng.random() < 0.8 else node()
        tolerate_report(lambda: a.remove_child(b))
        model.entries[model[a]]["children"].discard(model.id_of(b, scenes))

    def set_parent():
        a = node()
        if a is None:
            return
        b = node() if rng.random() < 0.7 else None
        tolerate_report(lambda: a.set_parent(b))
        entry = model.entries[model[a]]
        entry["parent"] = model[b] if b is not None else None
        entry["parent_known"] = True

    def core_dies(core_id):
        if core_id is not None:
            model.entries[core_id].update(node=None, dead=True)

    def set_core():
        a = node()
        if a is None:
            return
        entry = model.entries[model[a]]
        choice = rng.random()
        if choice < 0.2:
            tolerate_report(lambda: a.set_core(None))
            core_dies(entry["core"])
            entry["core"] = None
            return
        core = pick("core") if choice < 0.5 else None
        if core is None:
            core = rng.choice([vx.GroupCore, vx.GeometryCore, vx.TransformationCore])()
            model.add(core, "core", node=None, dead=False)
        c = model.entries[model[core]]
        refused = c["dead"] or (c["node"] is not None and c["node"] != model[a])
        try:
            tolerate_report(lambda: a.set_core(core))
            assert not refused, "a dead or taken core was accepted"
        except ValueError:
            assert refused
            return
        if entry["core"] != model[core]:
            core_dies(entry["core"])
        entry["core"] = model[core]
        c["node"] = model[a]

    def get_core():
        a = node()
        if a is None:
            return
        try:
            core = a.get_core(renew=rng.random() < 0.5)
        except vx.PreconditionError:
            return  # renewed, and reported: the node's chain of parent links is a cycle
        entry = model.entries[model[a]]
        if core is None:
            assert entry["core"] is None or entry["scene"] is not None
            return
        if model.known(core) is None:
            assert entry["scene"] is not None  # the first look at a scene node's core
            core_dies(entry["core"])
            model.add(core, "core", node=model[a], dead=False)
            entry["core"] = model[core]
        assert model[core] == entry["core"]
        if rng.random() < 0.5:
            held.append(core)

    def geometry():
        core = pick("core")
        if core is None or not isinstance(core, vx.GeometryCore):
            return
        if model.entries[model[core]]["dead"]:
            return
        mesh = pick("mesh")
        if mesh is not None and rng.random() < 0.5:
            core.set_geometry(mesh)
        else:
            core.set_geometry(vx.GeometryObject(vx.BBox(vx.Point(0, 0, 0), vx.Point(1, 1, 1))))
        shown = core.get_geometry()  # a new object each time, holding its own reference
        assert not shown.bbox.is_empty()
        if isinstance(shown, vx.Mesh):
            assert shown.positions.shape == (shown.vertex_count(), 3)

    def new_graph():
        g = vx.Graph()
        held.append(g)
        model.add(g, "graph", records={})

    def attach():
        g, n = pick("graph"), node()
        if g is None:
            return
        slot = (rng.randrange(3), rng.random() < 0.3)
        n = n if rng.random() < 0.8 else None
        (g.attach_gui_node_to_viewport if slot[1] else g.attach_node_to_viewport)(slot[0], n)
        records = model.entries[model[g]]["records"]
        if n is None:
            records.pop(slot, None)
        else:
            records[slot] = model[n]

    def compute_bbox():
        g = pick("graph")
        if g is not None:
            tolerate_report(lambda: g.compute_bbox(rng.randrange(3)))

    def load():
        s = vx.load(SHELF)
        held.append(s)
        scenes.append(model.add(s, "scene", nodes=set()))

    def scene_node():
        s = pick("scene")
        if s is not None:
            n = s.get_node(rng.randrange(s.node_count()))
            model.id_of(n, scenes)
            held.append(n)

    def mesh():
        s = pick("scene")
        if s is None:
            return
        m = s.get_meshes()[rng.randrange(len(s.get_meshes()))]
        held.append(m)
        model.add(m, "mesh", owner=model[s])
        if rng.random() < 0.5:
            a = m.positions
            held.append(a)
            model.add(a, "array", owner=model[m])

    def walk():
        a = node()
        if a is not None:
            for n in a.walk():
                model.id_of(n, scenes)

    def new_widget():
        if sum(1 for o in held if isinstance(o, vx.OffscreenWidget)) >= 2:
            return
        g = pick("graph")
        w = vx.OffscreenWidget(g, viewport=rng.randrange(3), width=16, height=16)
        held.append(w)
        model.add(w, "widget", graph=model[g] if g is not None else None, selection=None)

    def use_widget():
        w = pick("widget")
        if w is None:
            return
        tolerate_report(lambda: w.fit_view(w.get_viewport()))
        tolerate_report(w.update_view)
        hit = []
        if tolerate_report(lambda: hit.append(w.pick(8, 8))) and hit[0] is not None:
            model.id_of(hit[0], scenes)
        n = node() if rng.random() < 0.7 else None
        w.set_selection(n)
        model.entries[model[w]]["selection"] = model[n] if n is not None else None

    def drop():
        if held:
            held.pop(rng.randrange(len(held)))

    operations = [(new_node, 12), (add_child, 14), (remove_child, 8), (set_parent, 6),
                  (set_core, 8), (get_core, 5), (geometry, 3), (new_graph, 2), (attach, 6),
                  (compute_bbox, 3), (load, 1), (scene_node, 4), (mesh, 2), (walk, 2),
                  (drop, 24), (new_widget, 0.05), (use_widget, 1)]
    actions, weights = zip(*operations)
    for step in range(count):
        rng.choices(actions, weights)[0]()
        while len(held) > 60:
            drop()
        if step % 500 == 499:
            model.check(held)
    model.check(held)
    held.clear()
    model.check(held)
    assert not model.entries


@pytest.mark.parametrize("seed, steps", [(1, 100000), (2, 20000)])
def test_random_operations_keep_exactly_what_is_reachable(seed, steps):
    # VORNOXSG_LIFETIME_OPERATIONS caps the steps (the valgrind run takes fewer).
    count = min(steps, int(os.environ.get("VORNOXSG_LIFETIME_OPERATIONS", steps)))
    random_operations(random.Random(seed), count)
