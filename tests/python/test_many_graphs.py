"""examples/many_graphs.py: a process pool and a Dask cluster of two local worker processes give,
graph for graph, the results of sequential calls made here; a broken graph in the batch is
reported with its rule, not as a pickling error."""

import pytest

import kerfa
import kerfa_tools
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
        lines.append(f"  graph {i}: edge cut {cut}, largest/avg part {kerfa_tools.imbalance(part, PARTS):.2f}")
    return lines


def check_run(result, expected_lines, where):
    assert result.returncode == 0, f"--- stdout\n{result.stdout}--- stderr\n{result.stderr}"
    printed = result.stdout.splitlines()
    assert [line for line in printed if line.startswith("  graph ")] == expected_lines
    assert where in result.stdout and printed[-1] == "the results are identical", result.stdout


def test_process_pool(expected_lines, tmp_path):
    result = run_example("many_graphs.py", [*ARGUMENTS, "--workers", 2], cwd=tmp_path)
    check_run(result, expected_lines, "process pool of 2 workers")


def test_a_broken_graph_is_reported_and_the_batch_goes_on(expected_lines, tmp_path):
    result = run_example("many_graphs.py", [*ARGUMENTS, "--workers", 2, "--broken", 1], cwd=tmp_path)
    assert result.returncode == 1, result.stdout + result.stderr
    assert "Pickl" not in result.stdout + result.stderr
    printed = [line for line in result.stdout.splitlines() if line.startswith("  graph ")]
    assert printed[0] == expected_lines[0] and printed[2:] == expected_lines[2:]
    assert printed[1].startswith("  graph 1: failed: kerfa.InternalError: "), printed[1]
    assert "(ids: adjncy[" in printed[1] and f"ids run from 0 to n - 1 = {POINTS - 1})" in printed[1]
    assert "1 of 4 graphs failed: 1" in result.stderr
    assert "the results are identical" not in result.stdout and "the other 3 graphs are identical" in result.stdout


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
