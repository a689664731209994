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

    def test_a_browser_without_webgl_gets_an_error_page(self):
        page = self.page_of(self.batch("chain", 5, "1", mode="chain"))
        attributes = body_attributes(browse(page, extra=["--disable-webgl", "--disable-3d-apis"]))
        self.assertEqual(attributes.get("data-status"), "error")
        self.assertNotIn("data-spheres", attributes)


if __name__ == "__main__":
    unittest.main()
