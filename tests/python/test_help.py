"""help() explains: every class and method has a docstring, signatures name the package's own
types (as the stub does), and a wrong argument says in one line what was expected."""

import ast
import inspect
import pathlib
import re

import pytest

import vornoxsg as vx

pytestmark = pytest.mark.parts("io")

# Inherited from object or pybind11 without a docstring of the package's.
PLUMBING = {"__eq__", "__ne__", "__hash__", "__repr__", "__reduce__", "__copy__", "__deepcopy__",
            "__mul__", "__bool__", "__new__", "_pybind11_conduit_v1_"}


def public_callables():
    for name in vx.__all__:
        obj = getattr(vx, name)
        if not isinstance(obj, type):
            yield name, obj
            continue
        for attr, member in vars(obj).items():
            if attr in PLUMBING or (attr.startswith("__") and attr not in (
                    "__init__", "__iter__", "__len__", "__getitem__", "__enter__", "__exit__",
                    "__array__")):
                continue
            if callable(member) or isinstance(member, (staticmethod, property)):
                yield f"{name}.{attr}", member


def test_every_class_and_method_explains_itself_with_real_types():
    undocumented, untyped = [], []
    for name in vx.__all__:
        obj = getattr(vx, name)
        if isinstance(obj, type) and not issubclass(obj, BaseException) and not obj.__doc__:
            undocumented.append(name)
    for name, member in public_callables():
        doc = inspect.getdoc(member) or ""
        signature, _, text = doc.partition("\n")
        if inspect.isfunction(member):  # written in Python: the signature is its own
            signature, text = str(inspect.signature(member)), doc
        if isinstance(member, property):  # the docstring on the property, the types on fget
            text = doc
            signature = (inspect.getdoc(member.fget) or "").partition("\n")[0]
        if name.endswith((".__init__",)) and "Initialize self" in doc:
            continue  # a class that Python code cannot construct
        if not text.strip() and not name.startswith(("ViewStats.", "ViewportData.")):
            undocumented.append(name)
        if "handle" in signature or ": object" in signature or "-> object" in signature:
            untyped.append(f"{name}: {signature}")
    assert not undocumented
    assert not untyped


G = vx.Graph()
P = vx.Point()

# One line that names the function, the argument and what it takes, for each kind of argument:
# the package's own objects, paths and names (checked by the package), the value types, numbers
# and flags (converted by pybind11), and calls whose arguments are too many or unknown.
WRONG_ARGUMENTS = [
    (lambda: vx.Node().add_child(3), "Node.add_child(): child must be a Node or None, not int"),
    (lambda: vx.Node().set_core(vx.Node()),
     "Node.set_core(): core must be a Core or None, not Node"),
    (lambda: vx.GeometryCore().set_geometry("box"),
     "GeometryCore.set_geometry(): geometry must be a GeometryObject or None, not str"),
    (lambda: vx.link_child(None, vx.Node()), "link_child(): parent must be a Node, not NoneType"),
    (lambda: vx.load(3.5), "load(): path must be a str, bytes or os.PathLike, not float"),
    (lambda: vx.Material(name=3), "Material(): name must be a str or bytes, not int"),
    (lambda: vx.write(3, "out.obj"), "write(): node_or_scene must be a Node or a Scene, not int"),
    (lambda: vx.Player(3), "Player(): scene must be a Scene, not int"),
    (lambda: vx.OffscreenWidget(G, 0, 64, 64).set_camera(P),
     "OffscreenWidget.set_camera(): camera must be a Transform, not Point"),
    (lambda: vx.Point("1", 2, 3), "Point(): x must be a float, not str"),
    (lambda: vx.Point(1, 2, [3]), "Point(): z must be a float, not list"),
    (lambda: vx.Color(1, 0, None), "Color(): b must be a float, not NoneType"),
    (lambda: vx.Material(diffuse=P), "Material(): diffuse must be a Color, not Point"),
    (lambda: vx.Material(texture_mode=1.5), "Material(): texture_mode must be an int, not float"),
    (lambda: G.set_material(0, 3), "Graph.set_material(): material must be a Material, not int"),
    (lambda: G.set_color(0, vx.Material()), "Graph.set_color(): color must be a Color, not Material"),
    (lambda: G.get_material(-1), "Graph.get_material(): index is out of range: -1"),
    (lambda: vx.BBox(P, 3), "BBox(): max must be a Point, not int"),
    (lambda: vx.BBox(1), "BBox(): other must be a BBox, not int"),
    (lambda: vx.BBox().update_bbox(P), "BBox.update_bbox(): other must be a BBox, not Point"),
    (lambda: vx.BBox().apply(P), "BBox.apply(): transformation must be a Transform, not Point"),
    (lambda: vx.Transform().transform_point((1, 2, 3)),
     "Transform.transform_point(): point must be a Point, not tuple"),
    (lambda: vx.Transform.rotation("half", 0, 0, 1),
     "Transform.rotation(): radians must be a float, not str"),
    (lambda: vx.TransformationCore().set_transformation([[1, 0, 0, 0]] * 3),
     "TransformationCore.set_transformation(): transformation must be a Transform, not list"),
    (lambda: setattr(vx.GeometryObject(), "bbox", P),
     "GeometryObject.bbox: the value must be a BBox, not Point"),
    (lambda: vx.write(vx.Node(), "out.obj", keep_switched_off="yes"),
     "write(): keep_switched_off must be a bool, not str"),
    (lambda: vx.Point(1, 2, 3, 4), "Point(): takes at most 3 arguments, not 4"),
    (lambda: vx.Point(w=1), "Point(): has no argument w"),
    (lambda: vx.BBox(P, P, P), "BBox(): takes at most 2 arguments, not 3"),
]


@pytest.mark.parametrize("call, expected", WRONG_ARGUMENTS, ids=[e for _, e in WRONG_ARGUMENTS])
def test_a_wrong_argument_says_in_one_line_what_was_expected(call, expected):
    with pytest.raises(TypeError) as error:
        call()
    assert str(error.value) == expected


def _normal(text):
    """A type as help() or the stub spells it, in one spelling."""
    text = re.sub(r"vornoxsg\._vornoxsg\.|numpy\.typing\.|types\.|['\" ]", "", text)
    text = re.sub(r"\bList\b", "list", text)
    text = re.sub(r"\bDict\b", "dict", text)
    text = re.sub(r"numpy\.ndarray(\[([\w.]+)\])?", lambda m: f"NDArray[{m.group(2) or 'Any'}]",
                  text)
    for alias, meaning in STUB_ALIASES.items():
        text = re.sub(rf"\b{alias}\b", meaning, text)
    return text


STUB_ALIASES = {"_Path": "Union[str,bytes,os.PathLike[str],os.PathLike[bytes]]",
                "_Name": "Union[str,bytes]", "_Axis": "str"}


def _help_signature(member):
    """(parameter names and types, result type) of a compiled function's first signature."""
    first = (inspect.getdoc(member) or "").partition("\n")[0]
    found = re.match(r"[\w.]*\((.*)\) -> (.*)$", first)
    if not found:
        return None
    params, depth, current = [], 0, ""
    for ch in found.group(1) + ",":
        depth += ch in "[(" and 1 or ch in "])" and -1 or 0
        if ch == "," and depth == 0:
            if current.strip():
                name, _, rest = current.strip().partition(":")
                params.append((name.strip(), _normal(rest.partition("=")[0])))
            current = ""
        else:
            current += ch
    return params, _normal(found.group(2))


def test_help_and_the_stub_agree_on_every_signature():
    # stubtest cannot read the signatures of compiled functions; their help() can be compared.
    stub = ast.parse((pathlib.Path(vx.__file__).with_name("__init__.pyi")).read_text())
    differ = []
    for node in stub.body:
        if isinstance(node, ast.FunctionDef):
            owner, functions = vx, [node]
        elif isinstance(node, ast.ClassDef):
            owner, functions = getattr(vx, node.name, None), node.body
        else:
            continue
        for f in functions:
            if not isinstance(f, ast.FunctionDef) or owner is None or any(
                    isinstance(d, ast.Name) and d.id in ("overload", "property")
                    for d in f.decorator_list) or f.name in PLUMBING:
                continue
            member = getattr(owner, f.name, None) if owner is vx else vars(owner).get(f.name)
            if isinstance(member, staticmethod):
                member = member.__func__
            found = _help_signature(member) if member is not None else None
            if found is None:  # written in Python, or not compiled with a signature
                continue
            params, result = found
            if params and params[0][0] == "self":
                params = params[1:]
            stub_params = [(a.arg, _normal(ast.unparse(a.annotation))) for a in f.args.args
                           if a.arg != "self"]
            stub_result = _normal(ast.unparse(f.returns)) if f.returns else "None"
            if params != stub_params or result != stub_result:
                differ.append(f"{getattr(owner, '__name__', '')}.{f.name}: help {params} -> "
                              f"{result}, stub {stub_params} -> {stub_result}")
    assert not differ, "\n".join(differ)
