"""The examples in examples/: each one that draws runs to the end in a fresh interpreter and writes
its picture; the others run in tests of their own.

Each script runs as a user would run it, in a subprocess of this interpreter with this process's
environment (so the kerfa under test is the one on PYTHONPATH) and a temporary folder as the
current directory, with --out naming a file there. The scripts check their own results
(`cut == graph.edge_cut(part)` and the like), so exit status 0 means those checks held.
"""

import importlib.util
import pathlib

import pytest

from example_runner import EXAMPLES, run_example

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

# Extra arguments that keep a run short, and the third-party modules each example needs.
ARGUMENTS = {"demo.py": ["--side", "40", "--triangles", "300"],
             "mesh.py": ["--cells", "2000", "--triangles", "400", "--vtu", "parts.vtu"]}
REQUIRES = {
    "demo.py": ["matplotlib"],
    "delaunay_mesh.py": ["numpy", "scipy", "matplotlib"],
    "sparse_matrix.py": ["numpy", "scipy", "matplotlib"],
    "networkx_graph.py": ["networkx", "matplotlib"],
    "mesh.py": ["numpy", "gmsh", "meshio", "matplotlib"],
}


# Examples that draw no picture, each with the test file that runs it.
OWN_TESTS = {"graph_file.py": "test_graph_file.py", "many_graphs.py": "test_many_graphs.py"}
DRAWING = sorted(p.name for p in EXAMPLES.glob("*.py") if p.name not in OWN_TESTS)


def test_every_other_example_has_its_own_test():
    here = pathlib.Path(__file__).parent
    for name, test_file in OWN_TESTS.items():
        assert (EXAMPLES / name).is_file(), f"{name} is listed but not in examples/"
        assert name in (here / test_file).read_text(), f"{test_file} does not run {name}"


@pytest.mark.parametrize("name", DRAWING)
def test_example_runs_and_writes_a_png(name, tmp_path):
    missing = [m for m in REQUIRES.get(name, []) if importlib.util.find_spec(m) is None]
    if missing:
        pytest.skip(f"{name} needs {', '.join(missing)}, which this interpreter lacks")
    out = tmp_path / "picture.png"
    result = run_example(name, [*ARGUMENTS.get(name, []), "--out", out], cwd=tmp_path)
    assert result.returncode == 0, (
        f"{name} exited with status {result.returncode}\n--- stdout\n{result.stdout}--- stderr\n{result.stderr}"
    )
    assert out.is_file(), f"{name} wrote no picture to --out; stdout:\n{result.stdout}"
    picture = out.read_bytes()
    assert picture.startswith(PNG_SIGNATURE) and len(picture) > len(PNG_SIGNATURE), (
        f"{name}: {out.name} is not a PNG ({len(picture)} bytes, starting {picture[:16]!r})"
    )


@pytest.mark.parametrize("side", [2, 5])
def test_sparse_matrix_counts_the_true_nonzeros_of_small_grids(side, tmp_path):
    """scipy's kron stores explicit zeros for small inputs; the Laplacian has 5 side^2 - 4 side nonzeros."""
    pytest.importorskip("matplotlib", reason="the example draws with matplotlib")
    result = run_example("sparse_matrix.py", ["--side", side, "--parts", 2, "--out", tmp_path / "m.png"], cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert f"grid: {5 * side * side - 4 * side} nonzeros" in result.stdout, result.stdout


@pytest.mark.parametrize("name", DRAWING)
def test_example_refuses_bad_counts_and_shows_its_defaults(name, tmp_path):
    missing = [m for m in REQUIRES.get(name, []) if importlib.util.find_spec(m) is None]
    if missing:
        pytest.skip(f"{name} needs {', '.join(missing)}, which this interpreter lacks")
    help_text = run_example(name, ["--help"], cwd=tmp_path).stdout
    assert "--out" in help_text and "(default kerfa-" in " ".join(help_text.split()), help_text
    option = {"demo.py": "--side", "delaunay_mesh.py": "--points"}.get(name, "--parts")
    result = run_example(name, [option, 0], cwd=tmp_path)
    assert result.returncode == 2 and f"{option}" in result.stderr and "must be" in result.stderr, result.stderr
    assert "Traceback" not in result.stderr and not list(tmp_path.iterdir())
