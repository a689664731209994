"""precision="refined": the library's refined builds as float64 arrays,
named in their settings and their quality record, the same bytes as
aggtool's refined batch, and touching where the reference does not."""


import numpy as np
import pytest

import aggregate
from conftest import run_program


def test_refined_build_is_float64_and_says_so():
    r = aggregate.build(200, 4.5, 1.8, mode="pca", seed=3, precision="refined")
    assert r.xyz.dtype == np.float64 and r.xyz.shape == (200, 3)
    assert r.settings.precision == "refined"
    assert aggregate.build(200, 4.5, 1.8, mode="pca", seed=3).settings.precision == "reference"
    assert aggregate.report(r)["precision"] == "refined"
    assert aggregate.report(r.xyz)["precision"] is None
    # The settings reported give the same aggregate again, bit for bit.
    s = r.settings
    again = aggregate.build(s.npart, s.kf, s.df, s.mode, s.seed, s.nsamp, s.precision)
    assert again.xyz.tobytes() == r.xyz.tobytes()
    with pytest.raises(ValueError, match="precision = 'double'"):
        aggregate.build(20, 4.5, 1.8, precision="double")


def test_contacts_hold_where_the_reference_loosens():
    # Particle-cluster aggregates of kf 1.3 at Df 1.8 are needles in either
    # precision (their shape, not their contacts, fails), one piece at the
    # tolerances of their own arithmetic. The refined build's bonds are
    # exact to rounding and all counted at its tight tolerance; the
    # reference build's float rounding opens them by up to some 1e-3.
    refined = aggregate.build(3000, 1.3, 1.8, mode="pca", seed=9, precision="refined")
    reference = aggregate.build(3000, 1.3, 1.8, mode="pca", seed=9)
    fine, coarse = aggregate.report(refined), aggregate.report(reference)
    for q in (fine, coarse):
        assert q["verdict"] == "elongated", q["findings"]
        assert q["pieces"] == 1 and q["overlapping_pairs"] == 0
        assert q["tolerances_from"] == "derived"
    assert fine["tolerances"]["connect"] < 6e-6 and fine["max_contact_error"] < 1e-10
    assert fine["contact_pairs"] == 2999  # a tree: every bond
    assert coarse["max_contact_error"] > 1e-3
    assert coarse["tolerances"]["connect"] > coarse["max_contact_error"]
    assert coarse["contact_pairs"] < 0.9 * 2999  # bonds opened beyond the coordination tolerance
    # Judged at the refined build's tolerance, the reference build overlaps
    # (its sticking lets a monomer come 2.5e-4 closer than contact).
    assert aggregate.report(reference, tol=1e-5)["verdict"] == "overlap"


def test_refined_files_are_aggtools_bytes(aggtool, tmp_path):
    out = tmp_path / "b"
    run_program([aggtool, "batch", "--npart", "500", "--kf", "1.3", "--df", "1.8", "--mode",
                    "pca", "--seeds", "4,7", "--precision", "refined", "--out", str(out)],
                   check=True, capture_output=True)
    for seed in (4, 7):
        r = aggregate.build(500, 1.3, 1.8, mode="pca", seed=seed, precision="refined")
        want = (out / f"pca_n500_kf1.3_df1.8_refined_{seed}.dat").read_bytes()
        assert aggregate.coordinate_text(r).encode() == want
        path = tmp_path / f"p{seed}.dat"
        aggregate.write(path, r)
        assert path.read_bytes() == want
        # Six decimals of the doubles, read back.
        assert np.abs(aggregate.read(path) - r.xyz).max() <= 5.000001e-7


def test_batch_gives_what_build_gives():
    seeds = [5, 1, 9]
    results = aggregate.batch(seeds, 400, 4.5, 1.8, "cca", workers=2, precision="refined")
    for seed, r in zip(seeds, results):
        alone = aggregate.build(400, 4.5, 1.8, "cca", seed, precision="refined")
        assert r.xyz.dtype == np.float64 and r.xyz.tobytes() == alone.xyz.tobytes()
        assert r.settings == alone.settings


def test_float64_values_of_floats_give_the_float_records():
    r = aggregate.build(300, 4.5, 1.8, seed=2)
    assert aggregate.coordinate_text(r.xyz.astype(np.float64)) == aggregate.coordinate_text(r.xyz)
