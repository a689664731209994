"""What a researcher's scripts do with aggtool's output and the module's
files: the manifest read by pandas and numpy as they are, kf given in the
radius convention, files in physical units read back in monomer radii, and
centres beyond what the record can take refused."""

import subprocess

import numpy as np
import pytest

import aggregate


def batch(aggtool, out, *extra):
    p = subprocess.run([aggtool, "batch", "--npart", "120", "--kf", "4.5", "--df", "1.8",
                        "--seeds", "1-5", "--out", str(out), *extra],
                       capture_output=True, text=True, timeout=600)
    assert p.returncode == 0, p.stderr
    return out / "manifest.csv"


def test_manifest_read_by_pandas_and_numpy(aggtool, tmp_path):
    pandas = pytest.importorskip("pandas")
    path = batch(aggtool, tmp_path / "b")
    m = pandas.read_csv(path, comment="#")
    assert list(m["seed"]) == [1, 2, 3, 4, 5]
    assert list(m["verdict"]) == ["ok"] * 5
    assert m["rg"].dtype == np.float64 and (m["rg"] > 5).all()
    # Columns added later are appended: each group in its order, after those before it.
    cols = list(m.columns)
    groups = [["verdict", "precision", "kf_convention", "kf_given"],
              ["tol_coordination", "tol_loose", "kappa2", "a13"],
              ["plateau_points", "findings", "radii", "radius_unit", "min_gap", "radii_mean"]]
    for group in groups:
        at = cols.index(group[0])
        assert cols[at:at + len(group)] == group
    assert cols.index("kf_given") < cols.index("tol_coordination") < cols.index("radii")
    assert cols[-1] == "radii_ks_bound" and "asphericity" not in cols
    assert (m["tol_coordination"] <= m["tol"]).all() and (m["tol"] <= m["tol_loose"]).all()
    assert (m["radii"] == "equal").all() and (m["radius_unit"] == 1).all()
    assert m["min_gap"].isna().all()
    a = np.genfromtxt(path, names=True, comments="#", delimiter=",", dtype=None, encoding="utf-8")
    assert list(a["seed"]) == [1, 2, 3, 4, 5]
    assert list(a["verdict"]) == ["ok"] * 5
    # numpy reads each number to its double; pandas' default parser to
    # within an ulp (float_precision="round_trip" gives the doubles).
    import json
    rows = [json.loads(l) for l in (path.parent / "manifest.jsonl").read_text().splitlines()]
    np.testing.assert_array_equal(a["rg"], [r["quality"]["rg"] for r in rows])
    np.testing.assert_allclose(m["rg"].to_numpy(), a["rg"], rtol=1e-15, atol=0)
    exact = pandas.read_csv(path, comment="#", float_precision="round_trip")
    np.testing.assert_array_equal(exact["rg"].to_numpy(), a["rg"])
    # The units are one comment line, a unit for every column.
    units = [l for l in path.read_text().splitlines() if l.startswith("# units: ")]
    assert len(units) == 1
    assert "rg [monomer radii]" in units[0] and units[0].count("[") == len(m.columns)


def test_kf_in_the_radius_convention(aggtool, tmp_path):
    r = aggregate.build(300, kf=1.3, df=1.8, seed=4, kf_convention="radius")
    assert r.settings.kf_convention == "radius" and r.settings.kf_given == 1.3
    # Built as kf = 1.3 2^1.8, formed in double and rounded once to a float.
    assert np.float32(r.settings.kf) == np.float32(float(np.float32(1.3)) * 2.0 ** float(np.float32(1.8)))
    d = aggregate.build(300, kf=r.settings.kf, df=1.8, seed=4)
    np.testing.assert_array_equal(r.xyz, d.xyz)
    assert d.settings.kf_convention == "diameter" and d.settings.kf_given == d.settings.kf
    assert aggregate.report(r)["rg_law"] == aggregate.report(d)["rg_law"]
    [b] = aggregate.batch([4], 300, 1.3, 1.8, kf_convention="radius", workers=1)
    np.testing.assert_array_equal(b.xyz, r.xyz)
    with pytest.raises(ValueError, match="kf_convention = 'radii'"):
        aggregate.build(30, 1.3, 1.8, kf_convention="radii")
    # aggtool's batch of the same kf writes the same file.
    out = tmp_path / "r"
    subprocess.run([aggtool, "batch", "--npart", "300", "--kf", "1.3", "--kf-convention", "radius",
                    "--df", "1.8", "--seeds", "4", "--out", str(out)], check=True,
                   capture_output=True)
    [f] = out.glob("*.dat")
    assert f.read_bytes() == aggregate.coordinate_text(r.xyz).encode()


def test_files_in_physical_units_are_read_in_monomer_radii(aggtool, tmp_path):
    r = aggregate.build(200, kf=4.5, df=1.8, seed=2)
    aggregate.write(tmp_path / "a.dat", r.xyz)
    subprocess.run([aggtool, "export", str(tmp_path / "a.dat"), "--to", "xyz", "--radius", "15",
                    "-o", str(tmp_path / "a.xyz")], check=True, capture_output=True)
    in_radii = aggregate.read(tmp_path / "a.xyz")
    np.testing.assert_allclose(in_radii, aggregate.read(tmp_path / "a.dat"), rtol=0, atol=1e-12)
    xyz, radii, monomer_radius = aggregate.read(tmp_path / "a.xyz", as_written=True)
    assert monomer_radius == 15 and (radii == 15).all()
    np.testing.assert_allclose(xyz / 15, in_radii, rtol=0, atol=1e-12)
    q = aggregate.report(in_radii, 4.5, 1.8)
    assert q["verdict"] == "ok" and q["pieces"] == 1
    # Monomers of several radii are not an aggregate of equal spheres.
    (tmp_path / "mixed.xyz").write_text(
        "2\nProperties=species:S:1:pos:R:3:radius:R:1\nX 0 0 0 1\nX 2 0 0 1.5\n")
    with pytest.raises(aggregate.CoordinateFileError, match=r"mixed.xyz:4: this monomer's radius"):
        aggregate.read(tmp_path / "mixed.xyz")
    xyz, radii, _ = aggregate.read(tmp_path / "mixed.xyz", as_written=True)
    assert list(radii) == [1.0, 1.5]


def test_centres_beyond_the_records_bound_are_refused(tmp_path):
    with pytest.raises(ValueError, match="beyond the bound"):
        aggregate.report(np.array([[0.0, 0, 0], [1e154, 0, 0]]))
    with pytest.raises(ValueError, match="3000 monomers lie within 3 monomer radii"):
        aggregate.report(np.zeros((3000, 3)))
    (tmp_path / "far.xyz").write_text("1\n\nX 1e154 0 0\n")
    with pytest.raises(aggregate.CoordinateFileError, match="beyond the bound"):
        aggregate.read(tmp_path / "far.xyz")
    for special in ("/dev/zero",):
        with pytest.raises(aggregate.CoordinateFileError, match="not a regular file"):
            aggregate.read(special)
