"""The examples in examples/: each one runs to the end in a fresh interpreter and writes its picture.

Each script runs as a user would run it, in a subprocess of this interpreter with this process's
environment (so the kerfa under test is the one on PYTHONPATH) and a temporary folder as the
current directory, with --out naming a file there. The scripts check their own results
(`cut == graph.edge_cut(part)` and the like), so exit status 0 means those checks held.
"""

import importlib.util
import os
import pathlib
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

# Extra arguments that keep a run short, and the third-party modules each example needs.
ARGUMENTS = {"demo.py": ["--side", "40"]}
REQUIRES = {
    "demo.py": ["matplotlib"],
    "delaunay_mesh.py": ["numpy", "scipy", "matplotlib"],
    "sparse_matrix.py": ["numpy", "scipy", "matplotlib"],
    "networkx_graph.py": ["networkx", "matplotlib"],
}


def child_environment():
    """This process's environment, with PYTHONPATH's entries made absolute: the child runs in
    another folder, where a relative entry such as build/python would name nothing."""
    env = dict(os.environ)
    if env.get("PYTHONPATH"):
        env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in env["PYTHONPATH"].split(os.pathsep))
    return env


@pytest.mark.parametrize("name", sorted(p.name for p in EXAMPLES.glob("*.py")))
def test_example_runs_and_writes_a_png(name, tmp_path):
    missing = [m for m in REQUIRES.get(name, []) if importlib.util.find_spec(m) is None]
    if missing:
        pytest.skip(f"{name} needs {', '.join(missing)}, which this interpreter lacks")
    out = tmp_path / "picture.png"
    command = [sys.executable, str(EXAMPLES / name), *ARGUMENTS.get(name, []), "--out", str(out)]
    result = subprocess.run(command, cwd=tmp_path, env=child_environment(), capture_output=True, text=True,
                            timeout=300)
    assert result.returncode == 0, (
        f"{name} exited with status {result.returncode}\n--- stdout\n{result.stdout}--- stderr\n{result.stderr}"
    )
    assert out.is_file(), f"{name} wrote no picture to --out; stdout:\n{result.stdout}"
    picture = out.read_bytes()
    assert picture.startswith(PNG_SIGNATURE) and len(picture) > len(PNG_SIGNATURE), (
        f"{name}: {out.name} is not a PNG ({len(picture)} bytes, starting {picture[:16]!r})"
    )
