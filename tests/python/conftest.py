"""Shared helpers of the Python package's tests: runs of the console
program and of aggtool, found through the environment that CTest sets
(AGGREGATE_EXE, AGGTOOL_EXE)."""

import os
import pathlib
import sys
from dataclasses import dataclass

import numpy as np
import pytest

# The runs of programs, shared with the pictures' tests (tests/program_runs.py).
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from program_runs import run_program  # noqa: E402


def _exe(name):
    path = os.environ.get(name)
    if not path:
        pytest.skip(f"{name} is not set (CTest sets it)")
    return path


@dataclass
class ConsoleRun:
    out: bytes     # the coordinate file
    stdout: str

    @property
    def merges_not_combined(self):
        return sum(1 for l in self.stdout.splitlines() if l == " clusters were not combined")

    @property
    def misfits(self):
        return sum(1 for l in self.stdout.splitlines() if l.endswith("does not fit.   new rn, rgn:"))


def real_text(v):
    """A setting as it would be written in the settings file."""
    if isinstance(v, str):
        return v
    if isinstance(v, np.float32):
        return str(v)
    return repr(v)


@pytest.fixture
def console(tmp_path):
    """console(npart, nsamp, kf, df, iccmod, seed) runs the console program
    in a folder of its own and returns its file and its standard output."""
    exe = _exe("AGGREGATE_EXE")
    runs = iter(range(1_000_000))

    def run(npart, nsamp, kf, df, iccmod, seed):
        d = tmp_path / f"console-{next(runs)}"
        d.mkdir()
        (d / "input_.dat").write_text(
            f"run\n{npart} {nsamp} {real_text(kf)} {real_text(df)} {iccmod} {seed}\nout.dat\n")
        p = run_program([exe], cwd=d, input=b"\n\n", capture_output=True, timeout=600)
        assert p.returncode == 0, p.stderr.decode()
        return ConsoleRun((d / "out.dat").read_bytes(), p.stdout.decode().replace("\r\n", "\n"))

    return run


@pytest.fixture
def aggtool():
    return _exe("AGGTOOL_EXE")


@pytest.fixture(scope="session")
def python_exe():
    """The interpreter the tests run under (the one the module is built for)."""
    import sys
    return sys.executable


REPO = pathlib.Path(__file__).resolve().parents[2]


def pytest_configure(config):
    config.addinivalue_line("markers", "install: installs the package with pip (slow)")
