"""The notebook example of docs/python.md runs as written (headless matplotlib)."""

import os
import re

from conftest import REPO, run_program

MARKER = "<!-- run by tests/python/test_docs_example.py -->"


def docs_example():
    text = (REPO / "docs" / "python.md").read_text()
    m = re.search(re.escape(MARKER) + r"\n```python\n(.*?)\n```\n", text, re.S)
    assert m, "docs/python.md has lost its marked Python example"
    return m.group(1)


def test_docs_example_builds_checks_and_plots(tmp_path, python_exe):
    env = dict(os.environ, MPLBACKEND="Agg", MPLCONFIGDIR=str(tmp_path / "mpl"))
    p = run_program([python_exe, "-c", docs_example()], cwd=tmp_path, env=env,
                       capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    lines = p.stdout.splitlines()
    assert lines[0].startswith("Result(n=3000, merges_not_combined=0, misfits=0, passes=1,")
    verdict, pieces, overlaps, rg_over_law = lines[1].split()
    assert (verdict, pieces, overlaps) == ("ok", "1", "0")
    assert abs(float(rg_over_law) - 1) < 0.05
    assert lines[2].startswith("Df of the pair-distance count: 1.")
    picture = (tmp_path / "aggregate.png").read_bytes()
    assert picture.startswith(b"\x89PNG\r\n\x1a\n") and len(picture) > 20000
