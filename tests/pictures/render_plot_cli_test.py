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

    def test_pictures_name_a_batch_file_as_its_manifest_knows_it(self):
        # Given by its full path, a batch's file is named by its base name
        # alone, with the mode, law, seed and precision of its manifest row;
        # the plot draws the set law; a file no manifest lists has its base
        # name alone; an ensemble's footer has base names and what the files
        # share.
        folder = self.batch("cca", 300, "4-5")
        first, second = [os.path.abspath(f) for f in self.batch_files(folder)]
        base = os.path.basename(first)
        known = f"{base} · cca · kf 4.5 · Df 1.8 · seed 4 · reference"
        render = self.path("r.pdf")
        run("render", first, "-o", render)
        caption = " ".join(pdf_text(render).split())
        self.assertIn(known, caption)
        self.assertIn("fit s.e.", caption)
        self.assertNotIn(os.path.dirname(first), caption)
        page = self.path("v.html")
        run("view", first, "-o", page)
        with open(page) as f:
            html = f.read()
        self.assertIn(known, html)
        self.assertIn(f"<title>aggregate {base}</title>", html)
        self.assertNotIn(os.path.dirname(first), html)
        plot = self.path("p.pdf")
        run("plot", first, "-o", plot)
        text = " ".join(pdf_text(plot).split())
        self.assertIn(known, text)
        self.assertIn("set law: slope Df = 1.8 (kf 4.5)", text)
        ensemble = self.path("e.pdf")
        run("plot", first, second, "-o", ensemble)
        text = " ".join(pdf_text(ensemble).split())
        self.assertIn(f"{base} … {os.path.basename(second)} (2 files) cca · kf 4.5 · Df 1.8 · reference", text)
        self.assertNotIn(os.path.dirname(first), text)
        alone = self.path("alone.dat")
        with open(first) as f, open(alone, "w") as g:
            g.write(f.read())
        run("render", alone, "-o", render)
        caption = " ".join(pdf_text(render).split())
        self.assertIn("alone.dat", caption)
        self.assertNotIn("seed", caption)


if __name__ == "__main__":
    unittest.main()
