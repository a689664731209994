"""The web page of aggtool view in a real browser (Debian's headless
Chromium), loaded from disk with no server: it must draw spheres (not a
blank or an error page) and report as many spheres as the aggregate has
monomers."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import tool_checks
from tool_checks import run

BACKGROUND = (0x1d, 0x1f, 0x24)


def chromium():
    return os.environ.get("AGGREGATE_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")


def browse(page, *, screenshot=None, extra=()):
    """Loads the page in headless Chromium; returns the DOM after its scripts
    ran, or writes a screenshot."""
    profile = tempfile.mkdtemp(prefix="pictures-chromium-")
    try:
        args = [chromium(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                f"--user-data-dir={profile}", "--enable-unsafe-swiftshader", "--window-size=900,700",
                "--virtual-time-budget=15000", *extra]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        args += [f"--screenshot={screenshot}"] if screenshot else ["--dump-dom"]
        result = tool_checks.run_program(args + ["file://" + os.path.abspath(page)], capture_output=True, text=True,
                                stdin=subprocess.DEVNULL, timeout=180)
        if result.returncode != 0:
            raise AssertionError(f"chromium exited {result.returncode}: {result.stderr[-2000:]}")
        return result.stdout
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def body_attributes(dom):
    body = re.search(r"<body([^>]*)>", dom)
    return dict(re.findall(r'([\w-]+)="([^"]*)"', body.group(1))) if body else {}


class Viewer(tool_checks.ToolTestCase):

    def setUp(self):
        super().setUp()
        if not chromium():
            self.fail("no chromium on PATH (Debian: chromium) and AGGREGATE_CHROMIUM is not set")

    def page_of(self, folder):
        source = self.batch_files(folder)[0]
        page = self.path(os.path.basename(folder) + ".html")
        run("view", source, "-o", page)
        return page

    def test_pages_draw_every_monomer(self):
        from PIL import Image
        for name, npart, mode in [("chain", 5, "chain"), ("cca", 300, "cca")]:
            with self.subTest(aggregate=name):
                page = self.page_of(self.batch(name, npart, "1", mode=mode))
                attributes = body_attributes(browse(page))
                self.assertEqual(attributes.get("data-status"), "ready", attributes)
                self.assertEqual(attributes.get("data-spheres"), str(npart))

                shot = self.path(name + ".png")
                browse(page, screenshot=shot)
                image = Image.open(shot).convert("RGB")
                pixels = list(image.getdata())
                self.assertEqual(image.size, (900, 700))
                # Lit spheres: warm pixels (red above green above blue), well
                # away from the dark background.
                warm = sum(1 for r, g, b in pixels if r > 120 and r > g + 15 and g > b + 15)
                self.assertGreater(warm, 1500, f"{name}: {warm} sphere pixels")
                # Not one flat colour: shading gives the spheres many tones.
                self.assertGreater(len(set(pixels)), 200)

    def test_scale_bar_axes_depth_colours_and_a_clear_caption(self):
        from PIL import Image
        page = self.page_of(self.batch("cca", 300, "1"))
        dom = browse(page)
        self.assertEqual(body_attributes(dom).get("data-status"), "ready")
        scale = re.search(r'<div class="text">(\d+) monomer diameters?</div><div class="bar" style="width: ([0-9.]+)px;', dom)
        self.assertIsNotNone(scale, "no scale bar in the page")
        self.assertGreater(float(scale.group(2)), 20)
        for axis in "xyz":
            self.assertRegex(dom, f'<line id="axis-{axis}" x1="35" y1="35" x2="[0-9.-]+" y2="[0-9.-]+"')
        caption = re.search(r'<div id="caption">', dom)
        self.assertIsNotNone(caption)

        shot = self.path("cca-shot.png")
        browse(page, screenshot=shot)
        image = Image.open(shot).convert("RGB")
        width, height = image.size
        pixels = image.load()
        # Spheres coloured by depth: warm ones in front and cool ones behind.
        warm = cool = 0
        lowest_sphere = 0
        for y in range(height):
            for x in range(width):
                r, g, b = pixels[x, y]
                if r > 120 and r > g + 15 and g > b + 15:
                    warm += 1
                    lowest_sphere = max(lowest_sphere, y)
                elif b > r + 10 and b > 70 and (r, g, b) != BACKGROUND:
                    cool += 1
        self.assertGreater(warm, 1000)
        self.assertGreater(cool, 30)
        # The caption band (its background #141519) lies below every sphere.
        band_top = next(y for y in range(height - 1, 0, -1) if pixels[5, y] != (0x14, 0x15, 0x19)) + 1
        self.assertLess(band_top, height - 30, "no caption band at the bottom")
        self.assertLess(lowest_sphere, band_top)

    def test_a_browser_without_webgl_gets_an_error_page(self):
        page = self.page_of(self.batch("chain", 5, "1", mode="chain"))
        attributes = body_attributes(browse(page, extra=["--disable-webgl", "--disable-3d-apis"]))
        self.assertEqual(attributes.get("data-status"), "error")
        self.assertNotIn("data-spheres", attributes)


if __name__ == "__main__":
    unittest.main()
