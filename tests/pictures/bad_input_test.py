"""What render, plot, view and export do with input they cannot use and
output they cannot write: a message that names the file (and the line), a
non-zero status, and nothing left under the output's name, neither a part
of the output nor a temporary file."""

import os
import unittest

import tool_checks
from tool_checks import run

COMMANDS = {
    # name: arguments before the output, extension of the output
    "render": (["render"], "png"),
    "plot": (["plot"], "svg"),
    "view": (["view"], "html"),
    "export": (["export", "--to", "xyz"], "xyz"),
}


class BadInput(tool_checks.ToolTestCase):

    def setUp(self):
        super().setUp()
        tool_checks.write_console_layout(self.path("good.dat"), [(0, 0, 0), (2, 0, 0), (4, 0, 0)])
        with open(self.path("empty.dat"), "w"):
            pass
        with open(self.path("good.dat"), "rb") as f:
            lines = f.read().split(b"\r\n")
        lines[1] = b"  1.       abc.def      0.000000      0.000000  1.000  1.000"
        with open(self.path("bad.dat"), "wb") as f:
            f.write(b"\r\n".join(lines))

    def fails(self, args, status, *named, output=None):
        """Runs aggtool expecting `status` and a message holding each of `named`."""
        result = run(*args, check=False)
        self.assertEqual(result.returncode, status, f"{args}: {result.stderr}")
        for text in named:
            self.assertIn(text, result.stderr, args)
        if output:
            self.assertFalse(os.path.exists(output), f"{args} left {output}")
        return result

    def test_unreadable_coordinate_files_are_named(self):
        cases = [("missing.dat", "missing.dat"), ("empty.dat", "empty.dat"), ("bad.dat", "bad.dat:2")]
        for command, (before, ext) in COMMANDS.items():
            for file, named in cases:
                with self.subTest(command=command, file=file):
                    out = self.path(f"out.{ext}")
                    self.fails(before + [self.path(file), "-o", out], 1, named, output=out)
        self.assertEqual(self.folder_entries(), ["bad.dat", "empty.dat", "good.dat"])

    def test_a_failure_keeps_the_output_that_was_there(self):
        for command, (before, ext) in COMMANDS.items():
            with self.subTest(command=command):
                out = self.path(f"kept.{ext}")
                with open(out, "w") as f:
                    f.write("before")
                self.fails(before + [self.path("bad.dat"), "-o", out], 1, "bad.dat:2")
                with open(out) as f:
                    self.assertEqual(f.read(), "before")

    def test_unknown_formats_and_extensions(self):
        good = self.path("good.dat")
        cases = [
            (["render", good, "-o", self.path("out.jpg")], "out.jpg"),
            (["render", good, "-o", self.path("out")], "out"),
            (["plot", good, "-o", self.path("out.gif")], "out.gif"),
            (["view", good, "-o", self.path("page.txt")], "page.txt"),
            (["export", good, "--to", "pdb", "-o", self.path("out.pdb")], "pdb"),
            (["render", good, "-o", self.path("a.png"), "--view", "w"], "w"),
            (["render", good, "-o", self.path("a.png"), "--color", "rainbow"], "rainbow"),
        ]
        for args, named in cases:
            with self.subTest(args=args[-2:]):
                self.fails(args, 1, named)
        self.assertEqual(self.folder_entries(), ["bad.dat", "empty.dat", "good.dat"])

    def test_outputs_that_cannot_be_written(self):
        good = self.path("good.dat")
        os.mkdir(self.path("folder"))
        with open(self.path("plain"), "w"):
            pass
        targets = [self.path("no", "such", "folder", "out"), self.path("plain", "out"), self.path("folder")]
        for command, (before, ext) in COMMANDS.items():
            for target in targets:
                path = target if target.endswith("folder") else f"{target}.{ext}"
                if target.endswith("folder") and command != "export":
                    continue  # the name has no picture extension; refused before writing
                with self.subTest(command=command, output=path):
                    self.fails(before + [good, "-o", path], 2, path)
        self.assertEqual(self.folder_entries(), ["bad.dat", "empty.dat", "folder", "good.dat", "plain"])
        self.assertEqual(os.listdir(self.path("folder")), [])

    def test_an_ensemble_with_a_broken_file_exports_the_others(self):
        folder = self.batch("ensemble", 40, "1-3")
        files = self.batch_files(folder)
        with open(files[1], "w") as f:
            f.write("  1.  not a number\r\n")
        out = self.path("exported")
        self.fails(["export", "--from", folder, "--to", "csv", "-o", out], 1, os.path.basename(files[1]) + ":1")
        names = [os.path.basename(f)[:-4] + ".csv" for f in files]
        self.assertEqual(sorted(os.listdir(out)), sorted([names[0], names[2]]))

    def test_a_missing_manifest_is_named(self):
        self.fails(["export", "--from", self.path("nothing"), "--to", "xyz", "-o", self.path("out")], 1,
                   "nothing")
        self.assertFalse(os.path.exists(self.path("out")))


if __name__ == "__main__":
    unittest.main()
