"""help() explains: every class and method has a docstring, signatures name the package's own
types (as the stub does), and a wrong argument says in one line what was expected."""

import inspect

import pytest

import vornoxsg as vx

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


@pytest.mark.parametrize("call, expected", [
    (lambda: vx.Node().add_child(3), "expected a Node or None, not int"),
    (lambda: vx.Node().set_core(vx.Node()), "expected a Core or None, not Node"),
    (lambda: vx.GeometryCore().set_geometry("box"), "expected a GeometryObject or None, not str"),
    (lambda: vx.load(3.5), "expected str, bytes or os.PathLike object, not float"),
    (lambda: vx.Material(name=3), "a material's name is a str or bytes, not int"),
])
def test_a_wrong_argument_says_in_one_line_what_was_expected(call, expected):
    with pytest.raises(TypeError) as error:
        call()
    assert str(error.value) == expected
