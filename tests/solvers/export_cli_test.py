"""aggtool export to the solvers' formats, run as users run it: every format
from a batch's file, the files read back by numpy as a solver's script would
read them, the refusals (each naming its option, status 1, nothing written),
whole batches, and writes that are stopped (a file size limit, a kill)
leaving no partial file under the final name."""

import json
import math
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from program_runs import run_program  # noqa: E402  (tests/program_runs.py)

AGGTOOL = os.environ.get("AGGTOOL", "")
# The failure library (tests/shims/file_failure_shim.cpp), which stops a run
# at a given write.
SHIM = os.environ.get("AGGREGATE_FAILURE_SHIM", "")
OPTICS = ["--monomer-radius", "15nm", "--wavelength", "532", "nm", "--index", "1.6,0.6"]


def run(*args, check=True, **kw):
    result = run_program([AGGTOOL, *map(str, args)], capture_output=True, text=True,
                            stdin=subprocess.DEVNULL, timeout=300, **kw)
    if check and result.returncode != 0:
        raise AssertionError(f"aggtool {' '.join(map(str, args))} exited {result.returncode}: {result.stderr}")
    return result


def console_layout(path):
    with open(path, "rb") as f:
        lines = f.read().decode("ascii").splitlines()
    return np.array([[float(l[4:18]), float(l[18:32]), float(l[32:46])] for l in lines if l.strip()])


class SolverExport(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not AGGTOOL or not os.access(AGGTOOL, os.X_OK):
            raise AssertionError(f"AGGTOOL does not name the aggtool executable: {AGGTOOL!r}")
        cls.top = tempfile.mkdtemp(prefix="solvers-cli-test-")
        cls.batch_dir = os.path.join(cls.top, "batch")
        run("batch", "--npart", 60, "--kf", 4.5, "--df", 1.8, "--seeds", "1-2", "--out", cls.batch_dir, "--jobs", 2)
        cls.source = os.path.join(cls.batch_dir, sorted(f for f in os.listdir(cls.batch_dir) if f.endswith(".dat"))[0])
        cls.centres = console_layout(cls.source)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.top)

    def path(self, name):
        return os.path.join(self.dir, name)

    def export(self, to, name, *extra):
        out = self.path(name)
        result = run("export", self.source, "--to", to, "-o", out, *extra)
        return out, result

    def sidecar(self, out):
        with open(out + ".json") as f:
            return json.load(f)

    def test_sphere_files_read_back_in_numpy(self):
        out, result = self.export("mstm4", "agg.pos", *OPTICS)
        self.assertIn("run: mstm agg.inp", result.stdout)
        np.testing.assert_array_equal(np.loadtxt(out)[:, :3], self.centres)  # no header line
        np.testing.assert_array_equal(np.loadtxt(out)[:, 3], np.ones(60))
        out, _ = self.export("mstm3", "agg3.pos", *OPTICS)
        table = np.loadtxt(out)
        np.testing.assert_array_equal(table[:, 1:4], self.centres)
        np.testing.assert_array_equal(table[:, 4:], np.tile([1.6, 0.6], (60, 1)))
        # CELES: tab-separated, in the wavelength's unit (um here).
        out, _ = self.export("celes", "agg.txt", "--monomer-radius", "15", "nm", "--wavelength", "0.532um",
                             "--index", "1.6,0.6")
        table = np.loadtxt(out, delimiter="\t")
        self.assertEqual(table.shape, (60, 6))
        np.testing.assert_allclose(table[:, 1:4], self.centres * 0.015, rtol=1e-14, atol=1e-16)
        np.testing.assert_array_equal(table[:, 0], np.full(60, 0.015))
        out, _ = self.export("zeno", "agg.bod", "--monomer-radius", "0.015um")
        with open(out) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0], "hunits 15 nm")
        self.assertEqual(len(lines), 61)
        self.assertTrue(all(l.startswith("SPHERE ") for l in lines[1:]))

    def test_sidecar_states_units_settings_and_certificate(self):
        out, _ = self.export("ddscat-spheres", "agg.targ", *OPTICS, "--dipoles-per-diameter", 10)
        j = self.sidecar(out)
        self.assertEqual(j["aggregate"]["settings"]["seed"], 1)
        self.assertEqual(j["aggregate"]["settings"]["npart"], 60)
        self.assertEqual(j["optics"]["monomer_radius"], {"value": 15, "unit": "nm", "metres": j["optics"]["monomer_radius"]["metres"]})
        self.assertAlmostEqual(j["optics"]["size_parameter"], 2 * math.pi * 15 / 532, places=14)
        report = json.loads(run("report", "--json", self.source).stdout)
        self.assertEqual(j["geometry"]["contact_pairs"], report["contact_pairs"])
        self.assertEqual(j["geometry"]["overlapping_pairs"], report["overlapping_pairs"])
        self.assertAlmostEqual(j["geometry"]["closest_centre_distance"], report["min_distance"], places=12)
        with open(out + ".par.txt") as f:
            par = f.read().splitlines()
        self.assertEqual(par[0], "'SPHERES_N' = CSHAPE*9 shape directive")
        self.assertTrue(par[1].endswith(" 0 'agg.targ'"))

    def test_dipole_targets_read_back_in_numpy(self):
        out, result = self.export("ddscat-dipoles", "shape.dat", *OPTICS, "--index", "1.4,0", "--coat", "shell:1.5nm",
                                  "--overlap", "0.05", "--dipoles-per-diameter", 8)
        shape = np.loadtxt(out, skiprows=7, dtype=np.int64)
        with open(out) as f:
            nat = int(f.read().splitlines()[1].split()[0])
        self.assertEqual(shape.shape, (nat, 7))
        np.testing.assert_array_equal(shape[:, 0], np.arange(1, nat + 1))
        self.assertEqual(set(np.unique(shape[:, 4])), {1, 2})
        self.assertEqual(len({tuple(r) for r in shape[:, 1:4]}), nat)
        j = self.sidecar(out)
        self.assertEqual(j["dipoles"]["count"], nat)
        self.assertEqual(j["post_steps"]["coat"]["thickness"], 0.1)
        self.assertIn("'FROM_FILE' = CSHAPE*9 shape directive", result.stdout)
        out, result = self.export("adda", "agg.geom", *OPTICS, "--dipoles-per-diameter", 8)
        self.assertIn("run: adda -shape read agg.geom -m 1.6 0.6 -eq_rad ", result.stdout)
        adda = np.loadtxt(out, comments="#", dtype=np.int64)
        self.assertEqual(adda.shape[1], 3)
        # The same lattice as DDSCAT's without the coat and overlap.
        os.makedirs(self.path("bare"))
        out, _ = self.export("ddscat-dipoles", "bare/shape.dat", *OPTICS, "--dipoles-per-diameter", 8)
        np.testing.assert_array_equal(np.loadtxt(out, skiprows=7, dtype=np.int64)[:, 1:4], adda)

    def test_refusals_name_the_option_and_write_nothing(self):
        cases = [
            (["--to", "mstm4", "--monomer-radius", "15nm", "--index", "1.6,0.6"], "--wavelength"),
            (["--to", "mstm4", "--monomer-radius", "15nm", "--wavelength", "532", "--index", "1.6,0.6"], "--wavelength"),
            (["--to", "celes", "--monomer-radius", "-15nm", "--wavelength", "532nm", "--index", "1.6,0.6"], "--monomer-radius"),
            (["--to", "mstm4", "--monomer-radius", "15nm", "--wavelength", "532nm", "--index", "1.6"], "--index"),
            (["--to", "mstm4", *OPTICS, "--index", "1.3,0"], "--index"),
            (["--to", "adda", *OPTICS, "--overlap", "1.2", "--dipoles-per-diameter", "6"], "--overlap"),
            (["--to", "adda", *OPTICS, "--overlap", "inf", "--dipoles-per-diameter", "6"], "--overlap"),
            (["--to", "mstm4", *OPTICS, "--overlap", "0.1"], "--overlap"),
            (["--to", "celes", *OPTICS, "--coat", "shell:0.1"], "--coat"),
            (["--to", "adda", *OPTICS, "--dipoles-per-diameter", "0"], "--dipoles-per-diameter"),
            (["--to", "adda", *OPTICS, "--dipoles-per-diameter", "40", "--max-dipoles", "1000"], "--dipoles-per-diameter"),
            (["--to", "adda", *OPTICS, "--index", "1.3,0", "--coat", "sphere:1e6", "--dipoles-per-diameter", "10"],
             "--dipoles-per-diameter"),
            (["--to", "mstm4", *OPTICS, "--radius", "15"], "--radius"),
            (["--to", "xyz", "--wavelength", "532nm"], "--wavelength"),
            (["--to", "zeno", "--monomer-radius", "15nm", "--index", "1.6,0.6"], "--index"),
        ]
        for args, option in cases:
            with self.subTest(args=args):
                before = sorted(os.listdir(self.dir))
                result = run("export", self.source, "-o", self.path("out"), *args, check=False)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertTrue(result.stderr.startswith("aggtool export: "), result.stderr)
                self.assertIn(option, result.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_options_before_the_file(self):
        # "--wavelength 532nm FILE": the file is not taken for a unit.
        out = self.path("a.pos")
        run("export", "--to", "mstm4", "-o", out, "--monomer-radius", "15", "nm", "--index", "1.6,0.6",
            "--wavelength", "532nm", self.source)
        self.assertEqual(self.sidecar(out)["optics"]["wavelength"]["value"], 532)

    def test_whole_batch(self):
        out = self.path("solvers")
        result = run("export", "--from", self.batch_dir, "--to", "ddscat-dipoles", "-o", out, *OPTICS,
                     "--dipoles-per-diameter", 6)
        self.assertIn("exported 2 of 2 aggregates", result.stdout)
        for seed in (1, 2):
            stem = os.path.basename(self.source).rsplit("_", 1)[0] + f"_{seed}"
            folder = os.path.join(out, stem)
            self.assertEqual(sorted(os.listdir(folder)), ["shape.dat", "shape.dat.json", "shape.dat.par.txt"])
            with open(os.path.join(folder, "shape.dat.json")) as f:
                self.assertEqual(json.load(f)["aggregate"]["settings"]["seed"], seed)
        result = run("export", "--from", self.batch_dir, "--to", "mstm4", "-o", out, *OPTICS)
        self.assertEqual(len([f for f in os.listdir(out) if f.endswith(".inp")]), 2)

    def test_file_size_limit_leaves_no_file(self):
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))
        out = self.path("shape.dat")
        result = run("export", self.source, "--to", "ddscat-dipoles", "-o", out, *OPTICS, "--dipoles-per-diameter", 20,
                     check=False, preexec_fn=limit)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("shape.dat: cannot write", result.stderr)
        self.assertEqual(os.listdir(self.dir), [])

    def test_killed_write_leaves_no_partial_file(self):
        # Killed right after its first write into this test's folder (the
        # failure library stops it there, whatever the load): the name holds
        # the whole target or nothing.
        out = self.path("shape.dat")
        asan = os.environ.get("ASAN_OPTIONS", "")
        env = dict(os.environ, LD_PRELOAD=SHIM, AGGREGATE_STOP_AT_WRITE=self.dir + "/:1",
                   ASAN_OPTIONS=(asan + ":" if asan else "") + "verify_asan_link_order=0")
        process = subprocess.Popen([AGGTOOL, "export", self.source, "--to", "ddscat-dipoles", "-o", out, *OPTICS,
                                    "--dipoles-per-diameter", "60"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=env)
        _, status = os.waitpid(process.pid, os.WUNTRACED)
        stopped = os.WIFSTOPPED(status)
        if stopped:
            process.send_signal(signal.SIGKILL)
            process.send_signal(signal.SIGCONT)
        process.wait()
        self.assertTrue(stopped, "the export ended without writing into its folder")
        self.assertEqual(process.returncode, -signal.SIGKILL)
        if os.path.exists(out):
            with open(out) as f:
                lines = f.read().splitlines()
            self.assertEqual(len(lines), 7 + int(lines[1].split()[0]))

if __name__ == "__main__":
    unittest.main()
