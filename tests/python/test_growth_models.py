"""The growth models from Python: the aggregates of aggtool's files (the
library's), their parameters in the settings of a result, refusals that
name the argument, and a run past its bound raised, never a hang."""

import subprocess

import numpy as np
import pytest

import aggregate

# mode, parameters given, the parameters the settings record (the others None).
MODELS = [
    ("bpca", {}, {}),
    ("bcca", {}, {}),
    ("dla", {"step": 0.5}, {"step": 0.5}),
    ("dlca", {"volume_fraction": 0.01},
     {"step": 1.0, "volume_fraction": 0.01, "clusters": 1, "max_moves": 0}),
    ("rlca", {"box_side": 60, "sticking": 0.5, "clusters": 2},
     {"step": 1.0, "box_side": 60.0, "sticking": 0.5, "clusters": 2, "max_moves": 0}),
]
OPTIONS = {"step": "--step", "volume_fraction": "--volume-fraction", "box_side": "--box-side",
           "sticking": "--sticking", "clusters": "--clusters", "max_moves": "--max-moves"}


@pytest.mark.parametrize("mode,given,recorded", MODELS)
def test_builds_are_aggtools_files_and_record_their_parameters(aggtool, tmp_path, mode, given,
                                                               recorded):
    args = [aggtool, "batch", "--mode", mode, "--npart", "90", "--seeds", "4,9", "--out",
            str(tmp_path / "b")]
    for name, value in given.items():
        args += [OPTIONS[name], str(value)]
    p = subprocess.run(args, capture_output=True, text=True, timeout=600)
    assert p.returncode == 0, p.stderr
    files = sorted((tmp_path / "b").glob("*.dat"))
    assert len(files) == 2
    results = aggregate.batch([4, 9], 90, mode=mode, workers=2, **given)
    for seed, r in zip([4, 9], results):
        assert r.xyz.dtype == np.float64 and r.xyz.shape == (90, 3)
        assert r.xyz.tobytes() == aggregate.build(90, mode=mode, seed=seed, **given).xyz.tobytes()
        f = next(f for f in files if f.name.endswith(f"_{seed}.dat"))
        assert aggregate.coordinate_text(r.xyz) == f.read_bytes().decode("ascii")
        s = r.settings
        assert (s.mode, s.seed, s.npart, s.precision) == (mode, seed, 90, "refined")
        assert (s.nsamp, s.kf, s.df, s.kf_convention, s.kf_given) == (None,) * 5
        for name in OPTIONS:
            assert getattr(s, name) == recorded.get(name), name
        assert r.moves > 0 and r.passes == 1
        assert f"moves={r.moves}" in repr(r) and "kf=" not in repr(r)
        q = aggregate.report(r)
        assert q["law"] is None and q["rg_law"] is None
        # A run stopped at two clusters holds both.
        assert q["verdict"] == ("disconnected" if mode == "rlca" else "ok"), q["verdict"]


BAD = [
    (dict(mode="dla", step=3), ValueError, "step = 3: the step length"),
    (dict(mode="dlca", volume_fraction=0.38), ValueError, "volume_fraction = 0.38: must lie in"),
    (dict(mode="dlca", box_side=6), ValueError, "box_side = 6: the box is too small"),
    (dict(mode="rlca", sticking=0), ValueError, "sticking = 0: a probability per contact"),
    (dict(mode="dlca", clusters=0), ValueError, "clusters = 0: the run ends at 1 to npart"),
    (dict(mode="dlca", max_moves=-5), ValueError, "max_moves = -5: must be 0"),
    (dict(mode="dlca", sticking=0.5), ValueError, "sticking = 0.5: the dlca model does not read it"),
    (dict(mode="bpca", step=1), ValueError, "step = 1: the bpca model does not read it"),
    (dict(mode="cca", kf=4.5, df=1.8, volume_fraction=0.01), ValueError,
     "volume_fraction = 0.01: the cca mode does not read it"),
    (dict(mode="dlca", box_side=80, volume_fraction=0.01), ValueError,
     "box_side with volume_fraction"),
    (dict(mode="dla", kf=4.5), ValueError, "kf = 4.5: the dla model takes no law"),
    (dict(mode="dla", df=1.8), ValueError, "df = 1.8: the dla model takes no law"),
    (dict(mode="bcca", nsamp=200), ValueError, "nsamp = 200: the bcca model pairs no sample"),
    (dict(mode="rlca", kf_convention="radius"), ValueError,
     "kf_convention = 'radius': the rlca model takes no kf"),
    (dict(mode="dlca", precision="reference"), ValueError,
     "precision = 'reference': the dlca model builds in double precision only"),
    (dict(mode="dlca", clusters=2.0), TypeError, "clusters = 2.0"),
    (dict(mode="dla", step="x"), ValueError, "step = 'x'"),
    (dict(mode="cca"), TypeError, "kf = None"),
]


@pytest.mark.parametrize("kwargs,error,prefix", BAD)
def test_bad_parameters_are_refused_by_name(kwargs, error, prefix):
    with pytest.raises(error) as e:
        aggregate.build(100, **kwargs)
    assert str(e.value).startswith(prefix), str(e.value)
    with pytest.raises(error):
        aggregate.batch([1, 2], 100, **kwargs)


def test_a_run_past_its_bound_raises_and_the_refined_precision_is_theirs():
    with pytest.raises(RuntimeError, match="clusters left after max_moves = 30 moves"):
        aggregate.build(300, mode="dlca", max_moves=30)
    with pytest.raises(RuntimeError, match="clusters left after max_moves = 30 moves"):
        aggregate.batch(range(1, 5), 300, mode="dlca", max_moves=30, workers=2)
    r = aggregate.build(64, mode="bcca", precision="refined", seed=3)
    assert r.xyz.tobytes() == aggregate.build(64, mode="bcca", seed=3).xyz.tobytes()


def test_a_solvers_input_names_the_models_parameters(tmp_path):
    r = aggregate.build(100, mode="rlca", sticking=0.3, seed=4)
    out = aggregate.export_for_solver(r, tmp_path / "m", "mstm4", monomer_radius="15nm",
                                      wavelength="532nm", index="1.6,0.6")
    header = open(next(f for f in out["files"] if f.endswith(".inp"))).read()
    assert ("! settings: npart=100 mode=rlca precision=refined seed=4 step=1.0 "
            "volume_fraction=0.001 sticking=0.3 clusters=1 max_moves=0\n") in header, header[:300]
