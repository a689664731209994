"""Exported aggregates read back by the readers that users have: ASE for
extended XYZ, VTK's own reader (as ParaView uses it) for legacy VTK, numpy
for the 'radius x y z' lines and CSV. The coordinates must equal the source file's
as printed: they are written in the shortest form of the same double."""

import os
import unittest

import numpy as np

import tool_checks
from tool_checks import run


class ExportReaders(tool_checks.ToolTestCase):

    def setUp(self):
        super().setUp()
        self.folder = self.batch("ensemble", 150, "1-3")
        self.source = self.batch_files(self.folder)[0]
        self.centres = tool_checks.console_layout(self.source)
        self.assertEqual(self.centres.shape, (150, 3))

    def export(self, to, *extra, name=None):
        out = self.path(name or f"out.{to}")
        run("export", self.source, "--to", to, "-o", out, *extra)
        return out

    def test_extended_xyz_reads_in_ase(self):
        import ase.io
        atoms = ase.io.read(self.export("xyz"), format="extxyz")
        self.assertEqual(len(atoms), 150)
        np.testing.assert_array_equal(atoms.get_positions(), self.centres)
        np.testing.assert_array_equal(atoms.arrays["radius"], np.ones(150))
        self.assertEqual(atoms.info["source"], self.source)
        self.assertFalse(atoms.pbc.any())

    def test_extended_xyz_reads_back_in_aggtool(self):
        out = self.export("xyz")
        mine = run("report", "--json", out).stdout
        theirs = run("report", "--json", self.source).stdout
        import json
        a, b = json.loads(mine), json.loads(theirs)
        self.assertEqual(a["n"], b["n"])
        self.assertEqual(a["rg"], b["rg"])

    def test_vtk_reads_in_vtk(self):
        out = self.export("vtk")
        import vtk
        from vtk.util.numpy_support import vtk_to_numpy
        reader = vtk.vtkPolyDataReader()
        reader.SetFileName(out)
        reader.Update()
        data = reader.GetOutput()
        self.assertEqual(data.GetNumberOfPoints(), 150)
        self.assertEqual(data.GetNumberOfVerts(), 150)
        np.testing.assert_array_equal(vtk_to_numpy(data.GetPoints().GetData()), self.centres)
        radius = data.GetPointData().GetArray("radius")
        self.assertIsNotNone(radius)
        np.testing.assert_array_equal(vtk_to_numpy(radius), np.ones(150))

    def test_spheres_scale_with_the_radius(self):
        for radius in (1, 15):
            table = np.loadtxt(self.export("spheres", "--radius", radius, name=f"r{radius}.txt"))
            self.assertEqual(table.shape, (150, 4))
            np.testing.assert_array_equal(table[:, 0], np.full(150, float(radius)))
            if radius == 1:
                np.testing.assert_array_equal(table[:, 1:], self.centres)
            else:
                np.testing.assert_allclose(table[:, 1:], self.centres * radius, rtol=1e-15, atol=0)

    def test_csv_has_a_header(self):
        table = np.genfromtxt(self.export("csv"), delimiter=",", names=True)
        self.assertEqual(table.dtype.names, ("x", "y", "z", "radius"))
        np.testing.assert_array_equal(np.column_stack([table["x"], table["y"], table["z"]]), self.centres)

    def test_every_aggregate_of_a_manifest(self):
        import ase.io
        out = self.path("exported")
        result = run("export", "--from", os.path.join(self.folder, "manifest.csv"), "--to", "xyz", "-o", out)
        self.assertIn("exported 3 of 3", result.stdout)
        sources = self.batch_files(self.folder)
        self.assertEqual(sorted(os.listdir(out)),
                         sorted(os.path.basename(s)[:-4] + ".xyz" for s in sources))
        for s in sources:
            atoms = ase.io.read(os.path.join(out, os.path.basename(s)[:-4] + ".xyz"), format="extxyz")
            np.testing.assert_array_equal(atoms.get_positions(), tool_checks.console_layout(s))
        # The folder of the batch names its manifest as well.
        again = self.path("again")
        run("export", "--from", self.folder, "--to", "csv", "-o", again)
        self.assertEqual(len(os.listdir(again)), 3)


if __name__ == "__main__":
    unittest.main()
