"""The guide's Python samples and the README's one-line example, run as they stand."""

import os
import re
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR, model

pytestmark = pytest.mark.parts("io", "view")

SAMPLE = re.compile(r"<!-- python sample -->\n```python\n(.*?)```\n", re.S)


def test_the_guides_python_samples_run_in_order(tmp_path, monkeypatch):
    model("OBJ/spider.obj")
    guide = (SOURCE_DIR / "docs" / "guide.md").read_text()
    samples = SAMPLE.findall(guide)
    assert len(samples) == 8
    monkeypatch.chdir(tmp_path)
    namespace = {"__name__": "guide"}
    for number, sample in enumerate(samples, 1):
        exec(compile(sample, f"docs/guide.md, Python sample {number}", "exec"), namespace)
    namespace.clear()
    assert (tmp_path / "spider.png").stat().st_size > 0


def test_the_readmes_one_line_example_runs():
    model("OBJ/spider.obj")
    readme = (SOURCE_DIR / "README.md").read_text()
    command = re.search(r'python3 -c "(.*?)"\n', readme)
    assert command, "the README shows no python3 -c example"
    run = subprocess.run([sys.executable, "-c", command.group(1)], capture_output=True,
                         text=True, env=os.environ, check=True)
    assert run.stdout.strip().endswith("nodes")


def test_the_guides_python_samples_pass_mypy_strict(tmp_path):
    # The stub promises editors and mypy every type; the samples are what readers copy.
    guide = (SOURCE_DIR / "docs" / "guide.md").read_text()
    program = tmp_path / "samples.py"
    program.write_text("\n".join(SAMPLE.findall(guide)))
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                          "--cache-dir", str(tmp_path / "cache"), str(program)],
                         capture_output=True, text=True, env=os.environ)
    assert run.returncode == 0, run.stdout + run.stderr
