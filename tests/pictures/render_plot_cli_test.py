"""aggtool render and plot on small aggregates, checked by what must be
true of the pictures: the spheres in the SVG, a PNG of the size asked for
that is not blank, and the plot's legend (read from the PDF's text) giving
the fit that the report gives."""

import json
import os
import re
import unittest

import tool_checks
from tool_checks import run


def svg_spheres(path):
    """The shaded spheres of an SVG of aggtool render: paths filled with a
    radial gradient."""
    with open(path) as f:
        return len(re.findall(r'<path [^>]*fill:url\(#radial', f.read()))


def pdf_text(path):
    return tool_checks.run_program(["pdftotext", "-layout", path, "-"], capture_output=True, text=True,
                          check=True).stdout


class RenderPlot(tool_checks.ToolTestCase):

    def test_views_of_a_chain_of_five(self):
        chain = self.batch_files(self.batch("chain", 5, "1", mode="chain"))[0]
        # The chain lies along x: seen along x only the nearest sphere shows.
        for view, spheres in [("z", 5), ("y", 5), ("oblique", 5), ("x", 1)]:
            with self.subTest(view=view):
                out = self.path(f"{view}.svg")
                run("render", chain, "--view", view, "-o", out)
                self.assertEqual(svg_spheres(out), spheres)
        sheet = self.path("sheet.svg")
        run("render", chain, "-o", sheet)
        self.assertEqual(svg_spheres(sheet), 5 + 5 + 5 + 1)

    def test_png_and_pdf_of_an_aggregate(self):
        from PIL import Image
        source = self.batch_files(self.batch("cca", 200, "1"))[0]
        for colour in ("depth", "coordination"):
            with self.subTest(colour=colour):
                out = self.path(f"{colour}.png")
                run("render", source, "--size", 600, "--color", colour, "-o", out)
                image = Image.open(out).convert("RGB")
                self.assertEqual(image.size[0], 600)
                coloured = sum(1 for p in image.getdata() if max(p) - min(p) > 40)
                self.assertGreater(coloured, 2000)
        pdf = self.path("sheet.pdf")
        run("render", source, "-o", pdf)
        text = pdf_text(pdf)
        self.assertIn("N = 200", text)
        self.assertIn(os.path.basename(source), text)

    def test_plot_legend_gives_the_reported_fit(self):
        folder = self.batch("cca", 300, "1-3")
        files = self.batch_files(folder)
        record = json.loads(run("report", "--json", files[0]).stdout)
        fit = record["fractal"]
        self.assertTrue(fit["valid"])
        out = self.path("one.pdf")
        run("plot", files[0], "-o", out)
        text = pdf_text(out)
        self.assertIn(f"Df = {fit['df']:.3f}", text)
        self.assertIn(f"R² = {fit['r_squared']:.4f}", text)
        self.assertIn(f"kf = {fit['kf']:.4g}", text)

        dfs = [json.loads(run("report", "--json", f).stdout)["fractal"]["df"] for f in files]
        mean = sum(dfs) / len(dfs)
        out = self.path("three.pdf")
        run("plot", *files, "-o", out)
        text = pdf_text(out)
        self.assertIn("each aggregate (3)", text)
        self.assertIn(f"Df = {mean:.3f}", text)
        self.assertIn("of 3 fits", text)


if __name__ == "__main__":
    unittest.main()
