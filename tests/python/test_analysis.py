"""aggregate.analysis: the same fields and numbers as `aggtool analyze
--json`, numpy arrays for the curves, units, closed forms on a dimer, and
the arguments it refuses."""

import json
import math
import subprocess

import numpy as np
import pytest

import aggregate
import aggregate.analysis as an


def as_json(value):
    """The answer with its arrays back as lists (NaN as None), as JSON has it."""
    if isinstance(value, dict):
        return {k: as_json(v) for k, v in value.items()}
    if isinstance(value, np.ndarray):
        return [None if math.isnan(v) else float(v) for v in value]
    return value


def aggtool_analyze(aggtool, path, *options):
    p = subprocess.run([aggtool, "analyze", "--json", str(path), *options], capture_output=True,
                       text=True, timeout=600)
    assert p.returncode == 0, p.stderr
    record = json.loads(p.stdout.splitlines()[0])
    assert record.pop("file") == str(path)
    assert record.pop("file_monomer_radius") is None
    return record


def test_analyze_equals_aggtool_analyze(aggtool, tmp_path):
    path = tmp_path / "a.dat"
    aggregate.write(path, aggregate.build(400, kf=4.46, df=1.78, seed=3).xyz)
    options = dict(what=("sq", "rdg", "hydro", "projection"), monomer_radius="15nm",
                   wavelength="532nm", index=(1.6, 0.6), walks=20000, orientations=40, q_count=50)
    mine = an.analyze(aggregate.read(path), **options)
    theirs = aggtool_analyze(aggtool, path, "--what", "sq,rdg,hydro,projection",
                             "--monomer-radius", "15nm", "--wavelength", "532nm", "--index",
                             "1.6,0.6", "--walks", "20000", "--orientations", "40",
                             "--q-count", "50")
    assert as_json(mine) == theirs
    assert mine["units"]["length"] == "nm" and mine["scattering"] == "single scattering"
    assert isinstance(mine["structure_factor"]["s"], np.ndarray)
    assert mine["structure_factor"]["s"].dtype == np.float64
    assert mine["rdg"]["angles"]["theta"].shape == (181,)


def test_dimer_in_closed_form():
    dimer = np.array([[-1.0, 0, 0], [1.0, 0, 0]])
    s = an.structure_factor(dimer, q=[0.5, 2.0])
    np.testing.assert_allclose(s["s"], [(2 + 2 * math.sin(2 * q) / (2 * q)) / 4 for q in (0.5, 2.0)],
                               rtol=1e-14)
    assert s["method"] == "exact"
    h = an.hydrodynamics(dimer, walks=100000, seed=4)
    assert h["kirkwood_riseman_radius"] == pytest.approx(4 / 3, abs=1e-15)
    assert abs(h["capacitance"] - 2 * math.log(2)) < 3 * h["capacitance_standard_error"]
    r = an.radii(dimer)
    assert r["rg"] == pytest.approx(1) and r["volume_equivalent_radius"] == pytest.approx(2 ** (1 / 3))


def test_physical_units_scale_every_length():
    r = aggregate.build(200, kf=4.46, df=1.78, seed=2)
    plain = an.analyze(r, ("sq", "projection"), q_count=20, orientations=10)
    nm = an.analyze(r, ("sq", "projection"), q_count=20, orientations=10, monomer_radius="15nm")
    assert plain["units"]["length"] == "monomer radii" and nm["units"]["area"] == "nm^2"
    assert nm["radii"]["rg"] == pytest.approx(15 * plain["radii"]["rg"], rel=1e-15)
    assert nm["projection"]["area_mean"] == pytest.approx(225 * plain["projection"]["area_mean"], rel=1e-15)
    np.testing.assert_allclose(nm["structure_factor"]["q"], plain["structure_factor"]["q"] / 15, rtol=1e-15)
    np.testing.assert_array_equal(nm["structure_factor"]["s"], plain["structure_factor"]["s"])


def test_rdg_absorption_is_n_monomers():
    r = aggregate.build(100, kf=4.46, df=1.78, seed=5)
    o = an.rdg_optics(r, "500nm", "10nm", e_m=0.3, f_m=0.25)
    k = 2 * math.pi / 500
    assert o["absorption"] == pytest.approx(100 * 4 * math.pi * k * 10 ** 3 * 0.3, rel=1e-13)
    assert o["warnings"] == ["E(m) and F(m) were given without m: |m - 1| is not checked"]


def test_area_law_of_a_known_ensemble():
    a = np.array([5.0, 30, 200, 900])
    law = an.area_law(1.1 * a ** 1.08, a)
    assert law["valid"] and law["alpha"] == pytest.approx(1.08) and law["ka"] == pytest.approx(1.1)
    assert not an.area_law([50, 50, 50], [40, 41, 43])["valid"]


@pytest.mark.parametrize("kwargs,message", [
    (dict(what=("sq", "light")), "none of"),
    (dict(what=("rdg",), wavelength="532nm", index=(1.6, 0.6)), "monomer_radius"),
    (dict(what=("rdg",), monomer_radius="15nm", index=(1.6, 0.6)), "wavelength"),
    (dict(what=("rdg",), monomer_radius="15nm", wavelength="532", index=(1.6, 0.6)), "no unit"),
    (dict(what=("rdg",), monomer_radius="-1nm", wavelength="532nm", index=(1.6, 0.6)), "positive"),
    (dict(what=("rdg",), monomer_radius="15nm", wavelength="532nm", index=(-1.6, 0.6)), "real part"),
    (dict(what=("rdg",), monomer_radius="15nm", wavelength="532nm"), "index"),
    (dict(what=("sq",), wavelength="532nm"), "only by"),
    (dict(what=("sq",), q_min=5.0, q_max=1.0), "empty"),
    (dict(what=("sq",), q_max=float("nan")), "q_max"),
    (dict(what=("hydro",), relative_error=0.0), "relative_error"),
    (dict(what=("projection",), orientations=0), "orientations"),
])
def test_refuses_naming_the_argument(kwargs, message):
    with pytest.raises(ValueError, match=message):
        an.analyze(np.zeros((1, 3)), **kwargs)


def test_refuses_centres_that_are_not_numbers():
    with pytest.raises(ValueError, match="finite"):
        an.analyze(np.array([[0.0, 0, 0], [np.nan, 0, 0]]), ("projection",))
    with pytest.raises(ValueError, match="shape"):
        an.analyze(np.zeros((3, 2)))
