"""Helpers of the pictures' tests that run aggtool: where it is, running it,
small aggregates to feed it, and reading the console program's layout."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from program_runs import run_program  # noqa: E402  (tests/program_runs.py)

AGGTOOL = os.environ.get("AGGTOOL", "")


def run(*args, check=True):
    """Runs aggtool with the arguments; returns the completed process."""
    result = run_program([AGGTOOL, *map(str, args)], capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, timeout=300)
    if check and result.returncode != 0:
        raise AssertionError(f"aggtool {' '.join(map(str, args))} exited {result.returncode}: "
                             f"{result.stderr}")
    return result


def console_layout(path):
    """The centres of a file in the console program's layout (columns 5-18,
    19-32 and 33-46), parsed by column as the layout defines them."""
    rows = []
    with open(path, "rb") as f:
        for line in f.read().decode("ascii").splitlines():
            if line.strip():
                rows.append([float(line[4:18]), float(line[18:32]), float(line[32:46])])
    return np.array(rows)


def write_console_layout(path, centres):
    with open(path, "wb") as f:
        for x, y, z in centres:
            f.write(f"  1.{x:14.6f}{y:14.6f}{z:14.6f}  1.000  1.000\r\n".encode("ascii"))


class ToolTestCase(unittest.TestCase):
    """A test with a fresh folder, removed afterwards."""

    def setUp(self):
        if not AGGTOOL or not os.access(AGGTOOL, os.X_OK):
            self.fail(f"AGGTOOL does not name the aggtool executable: {AGGTOOL!r}")
        self.dir = tempfile.mkdtemp(prefix="pictures-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def batch(self, name, npart, seeds, mode="cca"):
        """A batch of aggregates in a subfolder; returns the folder."""
        out = self.path(name)
        args = ["batch", "--npart", npart, "--mode", mode, "--seeds", seeds, "--out", out, "--jobs", 2]
        if mode != "chain":
            args += ["--kf", 4.5, "--df", 1.8]
        run(*args)
        return out

    def batch_files(self, folder):
        return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".dat"))

    def folder_entries(self, folder=None):
        return sorted(os.listdir(folder or self.dir))
