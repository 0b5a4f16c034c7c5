"""examples/many_graphs.py: a process pool and a Dask cluster of two local worker processes give,
graph for graph, the results of sequential calls made here."""

import numpy as np
import pytest

import kerfa
from example_runner import load_example, run_example

GRAPHS, POINTS, PARTS = 4, 3000, 4
ARGUMENTS = ["--graphs", GRAPHS, "--points", POINTS, "--parts", PARTS]


@pytest.fixture(scope="module")
def expected_lines():
    """The line the script prints for each graph, from calls made in this process."""
    pytest.importorskip("scipy", reason="the example draws its meshes with scipy")
    many_graphs = load_example("many_graphs")
    lines = []
    for i in range(GRAPHS):
        n, xadj, adjncy = many_graphs.delaunay_arrays(POINTS, i)
        cut, part = kerfa.partition(kerfa.Graph(n, xadj, adjncy), PARTS)
        sizes = np.bincount(part, minlength=PARTS)
        lines.append(f"  graph {i}: edge cut {cut}, largest/avg part {sizes.max() / (n / PARTS):.2f}")
    return lines


def check_run(result, expected_lines, where):
    assert result.returncode == 0, f"--- stdout\n{result.stdout}--- stderr\n{result.stderr}"
    printed = result.stdout.splitlines()
    assert [line for line in printed if line.startswith("  graph ")] == expected_lines
    assert where in result.stdout and printed[-1] == "the results are identical", result.stdout


def test_process_pool(expected_lines, tmp_path):
    result = run_example("many_graphs.py", [*ARGUMENTS, "--workers", 2], cwd=tmp_path)
    check_run(result, expected_lines, "process pool of 2 workers")


def test_dask_cluster_of_two_local_workers(expected_lines, tmp_path):
    distributed = pytest.importorskip("distributed", reason="Debian's python3-distributed is in the toolchain")
    # Everything listens on the loopback only; the scheduler's HTTP server takes a free port rather
    # than the fixed default, which another cluster on this machine may hold.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=":0", timeout=120) as cluster:
        workers = cluster.scheduler_info["workers"]
        assert len(workers) == 2 and all(address.startswith("tcp://127.0.0.1:") for address in workers)
        assert cluster.scheduler_address.startswith("tcp://127.0.0.1:")
        result = run_example("many_graphs.py", [*ARGUMENTS, "--scheduler", cluster.scheduler_address],
                             cwd=tmp_path, timeout=300)
    check_run(result, expected_lines, f"Dask cluster at {cluster.scheduler_address}")
