"""Polydisperse monomers from Python: build and batch with radii=, the
results' radii and a_g, every radius exactly a_g giving the refined build,
the same seed giving the same radii and aggregate as aggtool's batch (its
files byte for byte, its HDF5 datasets), the files read back exactly, the
record of spheres of their own radii, and distributions that are not
valid refused naming them."""

import json

import numpy as np
import pytest

import aggregate
import aggregate.analysis as an
from conftest import run_program


def batch_folder(aggtool, out, radii, seeds="3,8", mode="cca", *extra):
    run_program([aggtool, "batch", "--npart", "400", "--kf", "4.5", "--df", "1.8", "--mode", mode,
                 "--seeds", seeds, "--radii", radii, "--out", str(out), *extra])
    return out


def test_build_gives_radii_in_units_of_their_geometric_mean():
    r = aggregate.build(400, 4.5, 1.8, seed=3, radii="normal:15,3")
    assert r.xyz.dtype == np.float64 and r.radii.shape == (400,)
    assert r.settings.radii == "normal:15,3" and r.settings.precision == "refined"
    # a_g of the normal of mean 15 and sd 3 in its unit, and the radii in units of it.
    assert 14.6 < r.radius_unit < 14.8
    assert abs(np.exp(np.log(r.radii).mean()) - 1) < 0.02
    assert aggregate.build(40, 4.5, 1.8, seed=3).radii is None
    # The settings reported give the same aggregate and radii again.
    s = r.settings
    again = aggregate.build(s.npart, s.kf, s.df, s.mode, s.seed, radii=s.radii)
    assert again.xyz.tobytes() == r.xyz.tobytes() and again.radii.tobytes() == r.radii.tobytes()


@pytest.mark.parametrize("mode", ["cca", "pca"])
def test_equal_radii_give_the_refined_build(mode):
    sized = aggregate.build(500, 4.5, 1.8, mode=mode, seed=6, radii="lognormal:1")
    refined = aggregate.build(500, 4.5, 1.8, mode=mode, seed=6, precision="refined")
    assert sized.xyz.tobytes() == refined.xyz.tobytes()
    assert (sized.radii == 1).all()
    assert (sized.merges_not_combined, sized.misfits) == (refined.merges_not_combined,
                                                         refined.misfits)


def test_batch_is_build_seed_by_seed():
    results = aggregate.batch([3, 8, 5], 400, 4.5, 1.8, radii="lognormal:1.4", workers=2)
    for seed, r in zip([3, 8, 5], results):
        one = aggregate.build(400, 4.5, 1.8, seed=seed, radii="lognormal:1.4")
        assert r.xyz.tobytes() == one.xyz.tobytes() and r.radii.tobytes() == one.radii.tobytes()


def test_same_seed_same_files_as_aggtool(aggtool, tmp_path):
    out = batch_folder(aggtool, tmp_path / "b", "lognormal:1.3")
    for seed in (3, 8):
        r = aggregate.build(400, 4.5, 1.8, seed=seed, radii="lognormal:1.3")
        name = f"cca_n400_kf4.5_df1.8_lognormal1.3_{seed}.xyz"
        aggregate.write(tmp_path / name, r)
        assert (tmp_path / name).read_bytes() == (out / name).read_bytes()
        assert aggregate.coordinate_text(r).encode() == (out / name).read_bytes()
        xyz, radii = aggregate.read(out / name, radii=True)
        assert xyz.tobytes() == r.xyz.tobytes() and radii.tobytes() == r.radii.tobytes()
    with pytest.raises(aggregate.CoordinateFileError, match="radii=True"):
        aggregate.read(out / "cca_n400_kf4.5_df1.8_lognormal1.3_3.xyz")
    xyz, radii = aggregate.read(out / "cca_n400_kf4.5_df1.8_lognormal1.3_3.xyz", radii=True)
    row = json.loads((out / "manifest.jsonl").read_text().splitlines()[0])
    assert row["radii"] == "lognormal:1.3"
    assert aggregate.report(xyz, 4.5, 1.8, 1e-5, radii=radii,
                            distribution="lognormal:1.3")["radii"]["ks"] == row["radii_record"]["ks"]


def test_hdf5_holds_the_radii(aggtool, tmp_path):
    h5py = pytest.importorskip("h5py")
    out = batch_folder(aggtool, tmp_path / "b", "normal:15,3", "3,8", "pca",
                       "--hdf5", str(tmp_path / "b.h5"))
    with h5py.File(tmp_path / "b.h5") as f:
        assert f.attrs["radii"] == "normal:15,3"
        assert 14.6 < f.attrs["radius_unit"] < 14.8
        for seed in (3, 8):
            r = aggregate.build(400, 4.5, 1.8, mode="pca", seed=seed, radii="normal:15,3")
            np.testing.assert_array_equal(f[f"radii/{seed}"][:], r.radii)
            np.testing.assert_array_equal(f[f"aggregates/{seed}"][:], r.xyz)
            assert f[f"aggregates/{seed}"].attrs["radii"] == "normal:15;3"
    assert (out / "manifest.csv").exists()


def test_report_of_spheres_of_their_own_radii():
    r = aggregate.build(1500, 4.5, 1.8, mode="pca", seed=2, radii="lognormal:1.5")
    q = aggregate.report(r)
    # Sound contacts at the tolerances derived for the doubles it was built
    # in; like particle-cluster aggregates of equal spheres of this size,
    # its shape is not that of cluster-cluster aggregates of its Df.
    connect = q["tolerances"]["connect"]
    assert q["tolerances_from"] == "derived" and connect < 6e-6
    assert q["verdict"] == "elongated" and q["pieces"] == 1 and q["overlapping_pairs"] == 0
    assert q["max_contact_error"] <= connect and q["radii"]["min_gap"] >= -connect
    given = aggregate.report(r, tol=1e-5)
    assert given["tolerances_from"] == "given" and given["tol"] == 1e-5
    assert given["findings"] == q["findings"]
    assert q["min_distance"] is None
    assert q["radii_distribution"] == "lognormal:1.5"
    assert q["radii"]["ks"] < q["radii"]["ks_bound"]
    assert abs(q["rg_over_law"] - 1) < 1e-4
    # Against another distribution the test rejects them; without the
    # radii the same centres are equal spheres that overlap.
    assert aggregate.report(r, radii=r.radii, distribution="lognormal:2")["radii"]["ks"] > \
        q["radii"]["ks_bound"]
    assert aggregate.report(r.xyz)["verdict"] == "overlap"
    # The analyses take the result's radii (the same centres as spheres of
    # radius 1 project otherwise).
    area = an.projection(r, orientations=10)["area_mean"]
    assert area == an.projection(r.xyz, orientations=10, radii=r.radii)["area_mean"]
    assert abs(area / an.projection(r.xyz, orientations=10)["area_mean"] - 1) > 0.01


@pytest.mark.parametrize("radii, message", [
    ("lognormal:0.8", "sigma_g = 0.8"),
    ("normal:0,1", "normal:0,1"),
    ("uniform:1,2", "uniform:1,2"),
    ("list:/no/such/radii.txt", "/no/such/radii.txt"),
])
def test_invalid_distributions_refused_naming_them(radii, message):
    with pytest.raises(ValueError, match=message):
        aggregate.build(10, 4.5, 1.8, radii=radii)
    with pytest.raises(ValueError, match=message):
        aggregate.batch([1, 2], 10, 4.5, 1.8, radii=radii)


def test_list_file_refusals_name_the_line(tmp_path):
    (tmp_path / "bad.txt").write_text("1.1 1.2\n# a comment\n0\n")
    with pytest.raises(ValueError, match=r"bad.txt, line 3"):
        aggregate.build(10, 4.5, 1.8, radii=f"list:{tmp_path / 'bad.txt'}")
    with pytest.raises(TypeError, match="radii = 1.3"):
        aggregate.build(10, 4.5, 1.8, radii=1.3)
