"""export_for_solver(): the solvers' inputs from Python are aggtool's."""

import os

import numpy as np
import pytest

import aggregate
from conftest import run_program

AGGTOOL = os.environ.get("AGGTOOL_EXE")
OPTICS = dict(monomer_radius="15nm", wavelength=(532, "nm"), index="1.6,0.6")


def body(path):
    """The file without its comment lines, which name the source."""
    return [l for l in open(path).read().splitlines() if not l.startswith(("!", "#"))]


@pytest.mark.skipif(not AGGTOOL, reason="aggtool is not built")
@pytest.mark.parametrize("to,extra,cli", [
    ("mstm4", {}, []),
    ("celes", {}, []),
    ("zeno", {"wavelength": None, "index": ()}, []),
    ("adda", {"dipoles_per_diameter": 6}, ["--dipoles-per-diameter", "6"]),
    ("ddscat-dipoles", {"dipoles_per_diameter": 4, "overlap": 0.05},
     ["--dipoles-per-diameter", "4", "--overlap", "0.05"]),
])
def test_the_same_files_as_aggtool_export(tmp_path, to, extra, cli):
    r = aggregate.build(200, 4.5, 1.8, seed=11)
    aggregate.write(tmp_path / "a.dat", r.xyz)
    xyz = aggregate.read(tmp_path / "a.dat")
    args = dict(OPTICS, **extra)
    out = aggregate.export_for_solver(xyz, tmp_path / "py.out", to, **args)
    assert out["files"][0] == str(tmp_path / "py.out")
    command = [AGGTOOL, "export", str(tmp_path / "a.dat"), "--to", to, "-o", str(tmp_path / "cli.out")]
    if args.get("monomer_radius"):
        command += ["--monomer-radius", "15nm"]
    if args.get("wavelength"):
        command += ["--wavelength", "532nm"]
    if args.get("index"):
        command += ["--index", "1.6,0.6"]
    run_program(command + cli, check=True, capture_output=True)
    assert body(tmp_path / "py.out") == body(tmp_path / "cli.out")


def test_a_result_names_its_settings_and_seed(tmp_path):
    r = aggregate.build(100, 4.5, 1.8, seed=3)
    aggregate.export_for_solver(r, tmp_path / "a.pos", "mstm4", index=0.6j + 1.6,
                                monomer_radius=(15, "nm"), wavelength="532 nm")
    head = open(tmp_path / "a.inp").read()
    assert "kf=4.5" in head and "seed=3" in head and "index 1.6+0.6i" in head
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.inp", "a.pos", "a.pos.json"]


@pytest.mark.parametrize("change,error,prefix", [
    (dict(to="mstm5"), ValueError, "to = 'mstm5'"),
    (dict(monomer_radius="15"), ValueError, "monomer_radius = 15: '15' has no unit"),
    (dict(monomer_radius=15), TypeError, "monomer_radius = 15"),
    (dict(index="1.6"), ValueError, "index = 1.6"),
    (dict(overlap=1.5), ValueError, "overlap"),
    (dict(to="adda", dipoles_per_diameter=0), ValueError, "dipoles_per_diameter = 0"),
])
def test_refusals_name_the_argument_and_write_nothing(tmp_path, change, error, prefix):
    args = dict(OPTICS, to="mstm4")
    args.update(change)
    to = args.pop("to")
    with pytest.raises(error) as e:
        aggregate.export_for_solver(np.zeros((1, 3)), tmp_path / "a.out", to, **args)
    assert str(e.value).startswith(prefix), str(e.value)
    assert list(tmp_path.iterdir()) == []
