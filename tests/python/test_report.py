"""report(): the quality record that `aggtool report --json` prints, the
same fields and the same numbers."""

import json
import math

import numpy as np
import pytest

import aggregate
from conftest import run_program

# npart, kf, df, console mode number, seed; then the options of the report.
FILES = [
    ((500, 4.5, 1.8, 0, 3), dict(kf=4.5, df=1.8)),
    ((500, 4.5, 1.8, 0, 3), {}),                           # no law
    ((500, 4.5, 1.8, 0, 3), dict(kf=3.0, df=2.2, tol=0.05)),  # off the law
    ((300, 1.3, 1.8, 0, -5), dict(kf=1.3, df=1.8)),        # merges not combined
    ((400, 20.0, 2.5, 1, 2), dict(kf=20, df=2.5, tol=0.0)),
    ((120, 4.5, 1.8, -1, 1), dict(tol=1.0)),               # the chain
    ((10000, 4.5, 1.8, 0, 9), dict(kf=4.5, df=1.8, tol=2e-3)),  # sampled pair count
    ((1, 4.5, 1.8, 0, 1), dict(kf=4.5, df=1.8)),           # nothing to fit
]


def aggtool_report(aggtool, path, options):
    args = [aggtool, "report", "--json", str(path)]
    if "kf" in options:
        args += ["--kf", repr(options["kf"]), "--df", repr(options["df"])]
    if "tol" in options:
        args += ["--tol", repr(options["tol"])]
    p = run_program(args, capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    record = json.loads(p.stdout)
    assert record.pop("file") == str(path)
    if record["law"] is not None:
        assert record["law"].pop("from") == "options"
    return record


@pytest.mark.parametrize("settings,options", FILES)
def test_report_equals_aggtool_report(console, aggtool, tmp_path, settings, options):
    path = tmp_path / "a.dat"
    path.write_bytes(console(settings[0], settings[0], *settings[1:]).out)
    mine = aggregate.report(aggregate.read(path), **options)
    assert mine == aggtool_report(aggtool, path, options)
    assert mine["n"] == settings[0]
    if "tol" in options:
        assert mine["tolerances_from"] == "given" and mine["tol"] == options["tol"]
        assert mine["tolerances"] == dict.fromkeys(("connect", "coordination", "loose"), options["tol"])
    else:
        assert mine["tolerances_from"] == "derived" and mine["tol"] == mine["tolerances"]["connect"]


def test_report_of_an_extended_xyz_file(aggtool, tmp_path):
    path = tmp_path / "t.xyz"
    path.write_text("4\n\nC 0 0 0\nC 2 0 0\nC 2 2.0005 0\nC 0 0 1.5\n")
    mine = aggregate.report(aggregate.read(path), kf=1.0, df=2.0, tol=0.01)
    assert mine == aggtool_report(aggtool, path, dict(kf=1.0, df=2.0, tol=0.01))
    assert mine["verdict"] == "overlap" and mine["overlapping_pairs"] == 1


def test_the_verdicts_a_file_cannot_show():
    assert aggregate.report(np.zeros((0, 3)))["verdict"] == "empty"
    q = aggregate.report([[0.0, 0.0, 0.0], [math.nan, 1.0, 2.0]])
    assert q["verdict"] == "non_finite" and q["rg"] is None


def test_a_result_is_judged_against_its_own_law():
    r = aggregate.build(800, 1.3, "1.8", seed=4)
    q = aggregate.report(r)
    assert q["law"] == {"kf": 1.3, "df": 1.8}
    # The result's record names its precision; the bare array's does not.
    assert q.pop("precision") == "reference"
    bare = aggregate.report(r.xyz, 1.3, 1.8)
    assert bare.pop("precision") is None
    assert q == bare
    assert aggregate.report(r, 4.5, 1.8)["law"] == {"kf": 4.5, "df": 1.8}
    chain = aggregate.build(50, 4.5, 1.8, mode="chain")
    assert aggregate.report(chain)["law"] is None


def test_a_result_and_its_file_differ_only_by_the_six_decimals(tmp_path):
    # A particle-cluster aggregate of 2000 monomers: sound contacts, but a
    # local slope that falls across 0.1 to 0.6 Rg, unlike cluster-cluster
    # aggregates of its Df; the file says the same as the exact result.
    r = aggregate.build(2000, 4.5, 1.8, mode="pca", seed=6)
    aggregate.write(tmp_path / "p.dat", r)
    exact, written = aggregate.report(r), aggregate.report(aggregate.read(tmp_path / "p.dat"), 4.5, 1.8)
    assert exact["verdict"] == written["verdict"] == "not_self_similar"
    assert exact["findings"] == written["findings"] == ["not_self_similar"]
    assert exact["rg"] == pytest.approx(written["rg"], rel=1e-7, abs=0)
    assert exact["contact_pairs"] == written["contact_pairs"]
    assert exact["tolerances"]["connect"] == written["tolerances"]["connect"]
    assert exact["pieces"] == written["pieces"] == 1


@pytest.mark.parametrize("options,error,prefix", [
    (dict(kf=4.5), ValueError, "kf = 4.5"),
    (dict(df=1.8), ValueError, "df = 1.8"),
    (dict(kf=-1.0, df=1.8), ValueError, "kf = -1"),
    (dict(kf=4.5, df=0.5), ValueError, "df = 0.5"),
    (dict(kf=4.5, df=math.inf), ValueError, "df = inf"),
    (dict(kf="abc", df=1.8), ValueError, "kf = 'abc'"),
    (dict(kf=[4.5], df=1.8), TypeError, "kf = [4.5]"),
    (dict(tol=2.0), ValueError, "tol = 2.0"),
    (dict(tol=-1e-9), ValueError, "tol = -1e-09"),
    (dict(tol=math.nan), ValueError, "tol = nan"),
])
def test_refused_options_are_named(options, error, prefix):
    xyz = aggregate.build(20, 4.5, 1.8).xyz
    with pytest.raises(error) as e:
        aggregate.report(xyz, **options)
    assert str(e.value).startswith(prefix + ":"), str(e.value)
