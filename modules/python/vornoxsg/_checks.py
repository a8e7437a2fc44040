"""What each line that the library's checks report means, read from the package's checks.tsv
(docs/checks.tsv of the sources, made from the checks themselves by docs/update_checks.py)."""

import pathlib

_TABLE = {}


def _load():
    text = (pathlib.Path(__file__).with_name("checks.tsv")).read_text(encoding="utf-8")
    for row in text.splitlines()[1:]:
        source, line, check, meaning = row.split("\t", 3)
        _TABLE[(source, int(line))] = (check, meaning)


def describe(file, line):
    """The check reported at the source and line, as (name, meaning), or None if unknown."""
    if not _TABLE:
        _load()
    return _TABLE.get((file, line))
