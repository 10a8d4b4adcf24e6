"""What the tests of the installed hevrit package share: the hevrit program
to compare with, and a folder of their own to write into."""

import os
import shutil
import subprocess

import pytest

import hevrit

# The test run names the installation it means to test, so that another
# copy of the package found first cannot pass in its place.
if os.environ.get("HEVRIT_EXPECT_PACKAGE"):
    expected = os.path.realpath(os.environ["HEVRIT_EXPECT_PACKAGE"])
    found = os.path.realpath(os.path.dirname(hevrit.__file__))
    assert found == expected, f"testing {found}, not {expected}"


@pytest.fixture(scope="session")
def program():
    """The hevrit program installed with the package: HEVRIT_PROGRAM, or the
    one on PATH."""
    path = os.environ.get("HEVRIT_PROGRAM") or shutil.which("hevrit")
    if not path:
        pytest.fail("the hevrit program was not found: set HEVRIT_PROGRAM")
    return path


@pytest.fixture
def run(program, tmp_path):
    """Runs the program with the arguments given in tmp_path; fails on a
    status other than 0."""

    def run_program(*args):
        done = subprocess.run(
            [program, *map(str, args)], cwd=tmp_path, capture_output=True, text=True
        )
        assert done.returncode == 0, done.stdout + done.stderr
        return done

    return run_program
