"""Builds the package `aggregate` with the project's own CMake build, so
that the module is compiled from the same sources with the same flags as
the console program: the results depend on them, down to the last bit.

The module is built for the interpreter that runs this script (pip's). The
sources of the whole repository are needed: install from a checkout,
``pip install --no-build-isolation ./python``.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(aggregate\s+VERSION\s+([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        package = build / "python"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build),
                        "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython_EXECUTABLE={sys.executable}",
                        "-DAGGREGATE_BUILD_TESTS=OFF", "-DAGGREGATE_BUILD_PLAIN=OFF",
                        "-DAGGREGATE_BUILD_PYTHON=ON",
                        f"-DAGGREGATE_PYTHON_DIR={package}"], check=True)
        if not (package / "aggregate" / "__init__.py").exists():
            sys.exit("the Python module was not configured: see the message "
                     "'Python module not built: ...' above")
        command = ["cmake", "--build", str(build), "--target", "aggregate_python"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            command += ["-j", str(min(os.cpu_count() or 1, 8))]
        subprocess.run(command, check=True)
        built = package / "aggregate" / target.name
        if not built.exists():
            sys.exit(f"the build made no {built}")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    name="aggregate",
    version=project_version(),
    description="Random fractal aggregates of touching spheres, bit for bit as the "
                "console program aggregate builds them, as numpy arrays",
    python_requires=">=3.8",
    install_requires=["numpy"],
    extras_require={"progress": ["tqdm"], "plots": ["matplotlib"]},
    packages=["aggregate"],
    package_data={"aggregate": ["*.pyi", "py.typed"]},
    ext_modules=[CMakeExtension("aggregate._core")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
