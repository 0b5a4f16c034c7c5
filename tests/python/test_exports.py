"""The built extension exports exactly one dynamic symbol, its entry point."""

import shutil
import subprocess

import pytest

import kerfa


def test_only_the_entry_point_is_exported():
    nm = shutil.which("nm")
    if nm is None:
        pytest.fail("nm (binutils) is needed to read the dynamic symbol table")
    listing = subprocess.run([nm, "-D", "--defined-only", kerfa.__file__], capture_output=True, text=True, check=True)
    symbols = [line.split()[-1] for line in listing.stdout.splitlines() if line.strip()]
    assert symbols == ["PyInit_kerfa"], listing.stdout
