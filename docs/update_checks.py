#!/usr/bin/python3
"""Collects the library's precondition checks into the table of what each reported line means.

A check reports to the assertion hook with its source and the line of `__LINE__`; the line
before it names the check and says what failed and what the library did instead:

    // check remove_child.null: the child is null; a null entry, if there is one, is erased
    report(__LINE__);

The comment may go on over further `//` lines. From these the script writes docs/checks.tsv
(source, line, check, meaning; read by the Python package and the tests) and the table of
docs/guide.md between its markers `<!-- checks: begin -->` and `<!-- checks: end -->`.

    docs/update_checks.py           rewrites both
    docs/update_checks.py --check   fails when either is not up to date, when a use of
                                    __LINE__ has no such comment, or when two checks share a
                                    name or a line
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = ["src/*.cpp", "src/*.h", "protectedinterfaces/*.h", "util/protectedinterfaces/*.h"]
TABLE = "docs/checks.tsv"
GUIDE = "docs/guide.md"
BEGIN = "<!-- checks: begin -->\n"
END = "<!-- checks: end -->\n"

MARKER = re.compile(r"^\s*// check ([a-z_]+\.[a-z_]+): (.+)$")
CONTINUATION = re.compile(r"^\s*//\s?(.*)$")


def collect():
    """Every check of the sources as (source, line, name, meaning), and the faults found."""
    checks, faults = [], []
    for pattern in SOURCES:
        for path in sorted(ROOT.glob(pattern)):
            source = path.relative_to(ROOT).as_posix()
            lines = path.read_text().splitlines()
            for number, text in enumerate(lines, start=1):
                if "__LINE__" not in text or text.lstrip().startswith("#"):
                    continue
                # The comment right above: continuation lines, then the marker.
                words, at, found = [], number - 2, None
                while at >= 0:
                    marker = MARKER.match(lines[at])
                    if marker:
                        found = marker
                        break
                    more = CONTINUATION.match(lines[at])
                    if not more:
                        break
                    words.insert(0, more.group(1).strip())
                    at -= 1
                if found is None:
                    faults.append(f"{source}:{number}: a check without a '// check' comment")
                    continue
                meaning = " ".join([found.group(2).strip()] + words)
                checks.append((source, number, found.group(1), meaning))
    names = [c[2] for c in checks]
    for name in sorted({n for n in names if names.count(n) > 1}):
        faults.append(f"the check name {name} is used more than once")
    places = [(c[0], c[1]) for c in checks]
    for source, line in sorted({p for p in places if places.count(p) > 1}):
        faults.append(f"{source}:{line}: two checks on one line")
    return checks, faults


def table_text(checks):
    rows = ["source\tline\tcheck\tmeaning"]
    rows += [f"{s}\t{line}\t{name}\t{meaning}" for s, line, name, meaning in checks]
    return "\n".join(rows) + "\n"


def guide_text(guide, checks):
    start = guide.find(BEGIN)
    stop = guide.find(END)
    if start < 0 or stop < start:
        raise SystemExit(f"{GUIDE}: the markers of the checks' table are missing")
    rows = ["| Reported as | Check | What failed; what the library did instead |",
            "|---|---|---|"]
    rows += [f"| `{s}:{line}` | `{name}` | {meaning} |" for s, line, name, meaning in checks]
    return guide[:start + len(BEGIN)] + "\n".join(rows) + "\n" + guide[stop:]


def main():
    check_only = sys.argv[1:] == ["--check"]
    checks, faults = collect()
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        return 1
    wanted = {TABLE: table_text(checks)}
    guide = (ROOT / GUIDE).read_text()
    wanted[GUIDE] = guide_text(guide, checks)
    stale = [name for name, text in wanted.items() if (ROOT / name).read_text() != text]
    if check_only:
        for name in stale:
            print(f"{name} is not up to date: run docs/update_checks.py", file=sys.stderr)
        return 1 if stale else 0
    for name in stale:
        (ROOT / name).write_text(wanted[name])
        print(f"updated {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
