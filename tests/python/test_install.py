"""The installation that docs/python.md documents, done offline into a fresh
virtual environment from a copy of the repository: the installed package
builds the console program's aggregates."""

import os
import shutil
import sys
import textwrap

import pytest

import aggregate

from conftest import REPO, run_program

pytestmark = pytest.mark.install

CHECK = textwrap.dedent("""
    import sys, aggregate, pathlib
    here = pathlib.Path(aggregate.__file__).parent
    print(aggregate.__version__, here)
    print(sorted(p.name for p in here.iterdir() if not p.name.startswith(("_core.cpython", "__pycache__"))))
    for line in sys.stdin:
        npart, kf, df, mode, seed, path = line.split()
        aggregate.write(path, aggregate.build(int(npart), kf, df, mode=int(mode), seed=int(seed)))
""")


def left_out(folder, names):
    """Build folders and what git ignores are not part of a checkout."""
    top = os.path.samefile(folder, REPO)
    in_python = os.path.samefile(folder, REPO / "python")
    return [n for n in names
            if n in (".git", "__pycache__") or (top and n.startswith("build"))
            or (in_python and (n == "build" or n.endswith(".egg-info")))]


def test_pip_install_into_a_venv_builds_the_console_aggregates(tmp_path, console):
    source = tmp_path / "checkout"
    shutil.copytree(REPO, source, ignore=left_out)
    venv = tmp_path / "venv"
    # The commands of docs/python.md, for the interpreter these tests run under.
    run_program([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    pip = run_program([str(venv / "bin" / "pip"), "install", "--no-build-isolation",
                          str(source / "python")], capture_output=True, text=True,
                         cwd=tmp_path, timeout=900)
    assert pip.returncode == 0, pip.stdout[-3000:] + pip.stderr[-3000:]

    cases = [(500, "4.5", "1.8", 0, -3), (200, "20", "2.5", 1, 4), (30, "1", "1", -1, 1)]
    request = "".join(f"{n} {kf} {df} {m} {s} {tmp_path / f'py{i}.dat'}\n"
                      for i, (n, kf, df, m, s) in enumerate(cases))
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    p = run_program([str(venv / "bin" / "python"), "-c", CHECK], input=request,
                       capture_output=True, text=True, cwd=tmp_path, env=env, timeout=300)
    assert p.returncode == 0, p.stderr
    version, where = p.stdout.splitlines()[0].split()
    assert version == aggregate.__version__ and where.startswith(str(venv))
    assert p.stdout.splitlines()[1] == "['__init__.py', '_core.pyi', 'analysis.py', 'py.typed', 'solvers.py']"
    for i, (n, kf, df, m, s) in enumerate(cases):
        assert (tmp_path / f"py{i}.dat").read_bytes() == console(n, n, kf, df, m, s).out
