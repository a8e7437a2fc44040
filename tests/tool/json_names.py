"""Checks that `vornoxsg info --json` stays valid JSON in valid UTF-8 for file and node names
that are not UTF-8 and hold control characters.

    python3 json_names.py TOOL WORK_DIR

Writes OBJ files whose names (the file's, which the OBJ reader gives the root node, the objects'
and the missing texture's, which "textures" and "warnings" show) hold Latin-1 bytes, overlong forms, encoded surrogates, cut sequences, values past
U+10FFFF, C0 and C1 control characters and DEL. Each output must decode as strict UTF-8, parse
as JSON, show every invalid part as Python's own decoder replaces it (U+FFFD for each maximal
ill-formed part), and carry no control character unescaped.
"""

import json
import os
import subprocess
import sys

NAMES = [
    b"caf\xe9",  # Latin-1
    b"a\xc0\xafb",  # overlong '/'
    b"s\xed\xa0\x80t",  # encoded surrogate U+D800
    b"cut\xe2\x82",  # a sequence cut short at the end
    b"far\xf4\x90\x80\x80",  # past U+10FFFF
    b"ctl\x01\x1f\x7f\xc2\x85\xc2\x9f!",  # C0, DEL and C1 controls
    b"tab\there",
]


def main():
    tool, work = sys.argv[1], os.fsencode(sys.argv[2])
    failures = []
    for number, name in enumerate(NAMES):
        path = os.path.join(work, b"names_%d_" % number + name + b".obj")
        with open(path, "wb") as model:
            # Two objects, so that the root (named after the file) is the widest node.
            # The first object's material and its missing texture carry the name too, into
            # "textures" and "warnings".
            model.write(b"mtllib names_%d.mtl\nusemtl m\n" % number)
            model.write(b"o " + name + b"\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
            model.write(b"o second\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 4 5 6\n")
        with open(os.path.join(work, b"names_%d.mtl" % number), "wb") as materials:
            materials.write(b"newmtl m\nKd 1 1 1\nmap_Kd " + name + b".png\n")
        result = subprocess.run([tool, "info", "--json", path], capture_output=True)
        out = result.stdout
        where = repr(name)
        if result.returncode != 0:
            failures.append("%s: exit %d: %r" % (where, result.returncode, result.stderr))
            continue
        try:
            data = json.loads(out.decode("utf-8"))  # strict: any ill-formed byte raises
        except (UnicodeDecodeError, ValueError) as error:
            failures.append("%s: %s in %r" % (where, error, out))
            continue
        if data["file"] != path.decode("utf-8", "replace"):
            failures.append("%s: file %r" % (where, data["file"]))
        if data["widest_node"]["name"] != os.path.basename(path).decode("utf-8", "replace"):
            failures.append("%s: widest node %r" % (where, data["widest_node"]["name"]))
        if len(data["textures"]) != 1 or data["textures"][0]["source"] != "missing":
            failures.append("%s: textures %r" % (where, data["textures"]))
        if len(data["warnings"]) != 1:
            failures.append("%s: warnings %r" % (where, data["warnings"]))
        text = out.decode("utf-8")
        controls = [c for c in text if c != "\n" and (ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F)]
        if controls:
            failures.append("%s: unescaped control characters %r" % (where, controls))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
