"""One line for a call whose arguments fit none of a compiled function's signatures.

The compiled module calls explain() when pybind11 found no signature that takes the arguments
(its own message lists every signature over several lines). The line names the function, the
argument and what it takes, the way help() spells the types:
``Node.set_core(): core must be a Core or None, not int``.
"""

import re
from collections import abc
from importlib import import_module
from typing import Any, Dict, List, Optional, Tuple

_COMPILED = import_module("._vornoxsg", __package__)

_PREFIX = "vornoxsg._vornoxsg."


def _split(text: str) -> List[str]:
    """Splits at the commas outside brackets and quotes."""
    parts: List[str] = []
    depth, quote, current = 0, "", ""
    for ch in text:
        if quote:
            quote = "" if ch == quote else quote
        elif ch in "'\"":
            quote = ch
        elif ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def _parameters(signature: str) -> List[Tuple[str, str, bool]]:
    """(name, type, has a default) of each parameter of a pybind11 signature,
    "(self: X, core: Optional[Core] = None) -> None"."""
    body = signature[signature.index("(") + 1:signature.rindex(") ->")]
    out: List[Tuple[str, str, bool]] = []
    for part in _split(body):
        name, _, rest = part.partition(":")
        annotation, default, _ = rest.partition(" = ")
        out.append((name.strip(), annotation.strip().replace(_PREFIX, ""), bool(default)))
    return out


def _generic(annotation: str) -> Tuple[str, List[str]]:
    found = re.fullmatch(r"([\w.]+)\[(.*)\]", annotation)
    return (found.group(1), _split(found.group(2))) if found else (annotation, [])


def _fits(value: Any, annotation: str) -> bool:
    """Whether pybind11 takes the value for a parameter of the type; types it cannot tell
    (the package's own checked arguments, arrays) take anything, so that they are never blamed
    for another argument's fault."""
    head, inner = _generic(annotation)
    if head == "Optional":
        return value is None or _fits(value, inner[0])
    if head == "Union":
        return any(_fits(value, part) for part in inner)
    if head in ("List", "list"):
        return (not isinstance(value, (str, bytes)) and isinstance(value, abc.Sequence)
                and all(_fits(item, inner[0]) for item in value))
    if head == "Callable":
        return callable(value)
    kind = type(value)
    if annotation == "float":
        return not isinstance(value, (str, bytes)) and (
            hasattr(kind, "__float__") or hasattr(kind, "__index__"))
    if annotation == "int":
        return not isinstance(value, float) and (
            hasattr(kind, "__index__") or hasattr(kind, "__int__"))
    if annotation == "bool":
        return value is None or hasattr(kind, "__bool__")
    if annotation == "str":
        return isinstance(value, (str, bytes, bytearray))
    named = getattr(_COMPILED, annotation, None)
    if isinstance(named, type):
        return isinstance(value, named)
    return True


def _article(noun: str) -> str:
    return ("an " if noun[:1].lower() in "aeiou" else "a ") + noun


def _phrase(annotation: str) -> str:
    """What a parameter takes, in words: "a Core or None", "a list of str"."""
    head, inner = _generic(annotation)
    if head == "Optional":
        return _phrase(inner[0]) + " or None"
    if head == "Union":
        words = [_phrase(part) for part in inner]
        return ", ".join(words[:-1]) + " or " + words[-1]
    if head in ("List", "list"):
        return "a list of " + inner[0]
    if head == "Callable":
        return "a callable"
    return _article(annotation)


def _out_of_range(value: Any) -> bool:
    """An int that pybind11 refuses for the C++ integer it converts to, when nothing else is
    wrong: a negative one where a count or index goes, or one past 32 bits."""
    return isinstance(value, int) and not isinstance(value, bool) and (
        value < 0 or value >= 2 ** 31)


def _bind(parameters: List[Tuple[str, str, bool]], args: Tuple[Any, ...],
          kwargs: Dict[str, Any], skip: int) -> Tuple[Optional[str], List[Tuple[str, str, Any]]]:
    """The arguments matched to the parameters as Python would: (what is wrong with their
    number or names, or None; [(name, type, value)]). The first `skip` (self) are not counted
    in the message."""
    names = [p[0] for p in parameters]
    if len(args) > len(parameters):
        most = len(parameters) - skip
        return (f"takes at most {most} argument{'' if most == 1 else 's'}, "
                f"not {len(args) - skip}"), []
    bound = {names[i]: value for i, value in enumerate(args)}
    for key, value in kwargs.items():
        if key not in names[skip:]:
            return f"has no argument {key}", []
        if key in bound:
            return f"{key} is given twice", []
        bound[key] = value
    for name, _, has_default in parameters:
        if name not in bound and not has_default:
            return f"{name} is missing", []
    return None, [(n, t, bound[n]) for n, t, _ in parameters if n in bound]


def explain(where: str, kind: str, signatures: List[str], args: Tuple[Any, ...],
            kwargs: Optional[Dict[str, Any]]) -> str:
    """The line for a call of `where` ("Node.set_core()", "Point()", "GeometryObject.bbox")
    whose args (self first, but for a function) and kwargs fit none of `signatures`; kind is
    "function", "method", "constructor" or "setter"."""
    kwargs = kwargs or {}
    skip = 0 if kind == "function" else 1
    faults: List[Tuple[int, int, str]] = []
    for signature in signatures:
        parameters = _parameters(signature)
        wrong_number, bound = _bind(parameters, args, kwargs, skip)
        if wrong_number is not None:
            faults.append((2, -len(parameters), wrong_number))
            continue
        if kind == "constructor":
            bound = bound[1:]  # self is the object being made, always of its class
        for position, (name, annotation, value) in enumerate(bound):
            if not _fits(value, annotation):
                label = "the value" if kind == "setter" and position == len(bound) - 1 else name
                faults.append((0, 0, f"{label} must be {_phrase(annotation)}, "
                                     f"not {type(value).__name__}"))
                break
        else:
            # Every type fits: pybind11 refused an int that does not fit its C++ integer.
            ranged = [(name, value) for name, annotation, value in bound
                      if annotation == "int" and _out_of_range(value)]
            faults.append((1, 0, f"{ranged[0][0]} is out of range: {ranged[0][1]}" if ranged
                           else "takes " + " or ".join(signatures)))
    faults.sort(key=lambda fault: fault[:2])  # a wrong type before a wrong number
    return f"{where}: {faults[0][2]}"
