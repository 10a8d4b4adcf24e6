"""Builds the hevrit package with the shared library inside it.

The package binds to the library's C interface through ctypes, so nothing
is compiled for Python: the wheel holds the Python files and libhevrit.so.1
and serves every Python 3 version (tag py3-none-<platform>). The library is
taken from HEVRIT_LIBRARY when set, else from the project's build/ folder,
else built here with CMake.
"""

import os
import shutil
import subprocess
import tempfile

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LIBRARY = "libhevrit.so.1"


def built_library(scratch):
    explicit = os.environ.get("HEVRIT_LIBRARY")
    if explicit:
        return explicit
    ready = os.path.join(ROOT, "build", LIBRARY)
    if os.path.exists(ready):
        return ready
    if not os.path.exists(os.path.join(ROOT, "CMakeLists.txt")):
        raise SystemExit("hevrit: set HEVRIT_LIBRARY to the built libhevrit.so.1")
    build = os.path.join(scratch, "build")
    subprocess.check_call(
        ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DHEVRIT_TESTS=OFF"]
    )
    subprocess.check_call(
        ["cmake", "--build", build, "--target", "hevrit_shared", "-j", str(os.cpu_count() or 1)]
    )
    return os.path.join(build, LIBRARY)


class build_with_library(build_py):
    """Copies the shared library into the package being built."""

    def run(self):
        super().run()
        with tempfile.TemporaryDirectory() as scratch:
            target = os.path.join(self.build_lib, "hevrit", LIBRARY)
            shutil.copyfile(built_library(scratch), target)


class platform_distribution(Distribution):
    """The wheel holds a native library, so it is bound to a platform."""

    def has_ext_modules(self):
        return True


commands = {"build_py": build_with_library}
try:
    from wheel.bdist_wheel import bdist_wheel

    class bdist_wheel_any_python(bdist_wheel):
        """No Python ABI is involved: one wheel for every Python 3."""

        def get_tag(self):
            return ("py3", "none", super().get_tag()[2])

    commands["bdist_wheel"] = bdist_wheel_any_python
except ImportError:
    pass

setup(cmdclass=commands, distclass=platform_distribution)
