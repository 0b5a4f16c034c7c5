"""The pipeline profile: a user's way from data to parts, kerfa_tools stage by stage beside the partition.

    python3 bench/run.py --profile pipeline [--repeats N] [--baseline DIR] [--only GRAPH ...]
    python3 bench/pipeline.py run GRAPH STAGE --cache DIR      (one measurement, as a JSON line)
    python3 bench/pipeline.py prepare GRAPH - --cache DIR      (the graph's inputs into the cache)

The graphs, each generated once into the cache folder from a seeded generator of bench/generators.py:

- random: 10^6 vertices and 5 x 10^6 edges between uniformly random end points, given as end-point
  arrays with their repeats and self-loops (weights 1 .. 100 for the weighted builder);
- delaunay: the Delaunay triangulation of 10^6 random points, its triangles' sides as end-point
  arrays (each inner edge twice);
- gmsh: the tetrahedra of generators.gmsh_box_with_hole, when that generator and
  kerfa_tools.dual_graph exist: the dual graph (faces shared), the nodal graph, and the dual's
  partition;
- grid-file: the benchmark's shuffled grid of 5000 x 5000 (10^8 adjacency entries), for the graph
  file alone: write_graph and read_graph, with read_graph's peak memory against its arrays.

Each stage of each graph runs in a fresh process, the median of --repeats runs (3) is reported, and
every stage's time stands beside the partition's at 2 parts of the same graph. With --baseline DIR
(a folder holding an older kerfa_tools package) each stage of the random and Delaunay graphs runs
with that companion too, in the same run: the before and after side by side. The goals' verdicts
close the table, which goes to results-pipeline.md.
"""

import argparse
import json
import os
import resource
import subprocess
import sys
import time
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import generators  # noqa: E402

ONE_CORE = {"OMP_NUM_THREADS": "1", "OPENBLAS_NUM_THREADS": "1"}
RANDOM_N, RANDOM_M = 10**6, 5 * 10**6
DELAUNAY_N = 10**6
GRID_SIDE = 5000
GMSH_CELLS = 10**6
NPARTS = 2

# The goals: builders at most 0.5 s on the random graph, the file at least 200 MB/s both ways on the
# random graph's file and the grid's, read_graph's peak at most 3 x its CSR arrays on the grid file.
BUILD_SECONDS = 0.5
FILE_MB_PER_S = 200.0
PEAK_OVER_CSR = 3.0


@dataclass(frozen=True)
class Graph:
    name: str
    stages: tuple[str, ...]
    baseline: bool  # whether --baseline runs its stages too


EDGE_STAGES = ("from_edges", "from_edges w", "from_scipy", "check", "write_graph", "read_graph", "partition")
GRAPHS = {
    "random": Graph("random", EDGE_STAGES, True),
    "delaunay": Graph("delaunay", EDGE_STAGES, True),
    "gmsh": Graph("gmsh", ("dual_graph", "nodal_graph", "partition"), False),
    "grid-file": Graph("grid-file", ("write_graph", "read_graph"), False),
}


def has_mesh_tools() -> bool:
    import kerfa_tools

    return hasattr(generators, "gmsh_box_with_hole") and hasattr(kerfa_tools, "dual_graph")


# ---------------------------------------------------------------- inputs


def paths(cache: str, graph: str) -> dict[str, str]:
    stem = os.path.join(cache, f"pipeline-{graph}")
    return {"inputs": stem + ".npz", "file": stem + ".graph"}


def prepare(cache: str, graph: str) -> None:
    """Generates a graph's inputs into the cache unless they are there: the end-point arrays (or
    cells), the CSR arrays, and the graph file."""
    import kerfa_tools

    where = paths(cache, graph)
    if os.path.exists(where["inputs"]) and (graph == "gmsh" or os.path.exists(where["file"])):
        return
    os.makedirs(cache, exist_ok=True)
    start = time.perf_counter()
    if graph == "gmsh":
        points, cells = generators.gmsh_box_with_hole(GMSH_CELLS, seed=0)
        np.savez(where["inputs"], points=points, cells=cells)
    elif graph == "grid-file":
        n, xadj, adjncy = generators.grid2d(GRID_SIDE, seed=1, dtype=np.int64)
        np.savez(where["inputs"], n=n, xadj=xadj, adjncy=adjncy)
        kerfa_tools.write_graph(where["file"], kerfa_tools.CSR(n, xadj, adjncy))
    else:
        if graph == "random":
            n = RANDOM_N
            u, v, w = generators.random_edges(RANDOM_N, RANDOM_M, seed=0)
        else:
            n = DELAUNAY_N
            u, v = generators.delaunay_edges(DELAUNAY_N, seed=0)
            w = np.random.default_rng(1).integers(1, 101, len(u))
        csr = kerfa_tools.from_edges(n, u, v)
        weighted = kerfa_tools.from_edges(n, u, v, w)
        np.savez(where["inputs"], n=n, u=u, v=v, w=w, xadj=csr.xadj, adjncy=csr.adjncy, wxadj=weighted.xadj,
                 wadjncy=weighted.adjncy, wadjwgt=weighted.adjwgt)
        kerfa_tools.write_graph(where["file"], csr)
    print(f"pipeline {graph}: inputs generated in {time.perf_counter() - start:.1f} s", flush=True)


# ---------------------------------------------------------------- one measurement


def peak_mb() -> float:
    """This process's peak resident size (VmHWM: its own, where getrusage's maxrss would carry over
    the peak of the process that started it)."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def measure(cache: str, graph: str, stage: str) -> dict[str, Any]:
    """Loads the stage's input (not timed), times the stage's one call, and reports its figures."""
    import kerfa
    import kerfa_tools

    where = paths(cache, graph)
    data = np.load(where["inputs"])
    result: dict[str, Any] = {"companion": os.path.dirname(kerfa_tools.__file__)}
    call: Callable[[], object]
    if graph == "gmsh":
        cells = data["cells"]
        if stage == "dual_graph":
            call = lambda: kerfa_tools.dual_graph(cells, 3)  # noqa: E731
        elif stage == "nodal_graph":
            call = lambda: kerfa_tools.nodal_graph(cells)  # noqa: E731
        else:
            mesh_graph = kerfa_tools.dual_graph(cells, 3).graph()
            call = lambda: kerfa.partition(mesh_graph, NPARTS)  # noqa: E731
    else:
        n = int(data["n"])
        if stage in ("from_edges", "from_edges w"):
            u, v = data["u"], data["v"]
            w = data["w"] if stage == "from_edges w" else None
            call = lambda: kerfa_tools.from_edges(n, u, v, w)  # noqa: E731
        elif stage == "from_scipy":
            import scipy.sparse

            matrix = scipy.sparse.csr_array((data["wadjwgt"], data["wadjncy"], data["wxadj"]), shape=(n, n))
            call = lambda: kerfa_tools.from_scipy(matrix)  # noqa: E731
        elif stage == "read_graph":  # the arrays stay on disk: only the file and what the reader makes count
            call = lambda: kerfa_tools.read_graph(where["file"])  # noqa: E731
            result["file_mb"] = os.path.getsize(where["file"]) / 1e6
        else:
            xadj, adjncy = data["xadj"], data["adjncy"]
            csr = kerfa_tools.CSR(n, xadj, adjncy)
            if stage == "check":
                call = lambda: kerfa_tools.check(n, xadj, adjncy)  # noqa: E731
            elif stage == "write_graph":
                out = where["file"] + ".written"
                call = lambda: kerfa_tools.write_graph(out, csr)  # noqa: E731
                result["file_mb"] = os.path.getsize(where["file"]) / 1e6
            else:
                kerfa_graph = csr.graph()
                call = lambda: kerfa.partition(kerfa_graph, NPARTS)  # noqa: E731
    before = peak_mb()
    start = time.perf_counter()
    made = call()
    result["seconds"] = time.perf_counter() - start
    result["peak_mb"] = peak_mb()
    result["before_mb"] = before
    if stage == "read_graph" and isinstance(made, kerfa_tools.CSR):
        result["csr_mb"] = (made.xadj.nbytes + made.adjncy.nbytes) / 1e6
    if stage == "write_graph":
        os.remove(where["file"] + ".written")
    return result


def run_child(cache: str, graph: str, stage: str, python_path: str | None) -> dict[str, Any]:
    env = {**os.environ, **ONE_CORE}
    if python_path is not None:
        env["PYTHONPATH"] = python_path
    command = [sys.executable, os.path.abspath(__file__), "run", graph, stage, "--cache", cache]
    output = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True, env=env).stdout
    return dict(json.loads(output.strip().splitlines()[-1]))


# ---------------------------------------------------------------- the profile


def median_run(runs: list[dict[str, Any]]) -> dict[str, Any]:
    """The run of median time (the lower middle one), with the largest peak of all runs."""
    ordered = sorted(runs, key=lambda run: float(run["seconds"]))
    chosen = dict(ordered[(len(ordered) - 1) // 2])
    chosen["peak_mb"] = max(float(run["peak_mb"]) for run in runs)
    chosen["runs"] = [round(float(run["seconds"]), 3) for run in runs]
    return chosen


def goal(graph: str, stage: str, figures: dict[str, Any], before: dict[str, Any] | None) -> str:
    """The goal a stage has, and whether this run met it; "" for stages without one."""
    seconds = float(figures["seconds"])
    verdicts = []
    if graph == "random" and stage in ("from_edges", "from_edges w", "from_scipy"):
        verdicts.append(f"<= {BUILD_SECONDS} s: {'met' if seconds <= BUILD_SECONDS else 'missed'}")
    if graph in ("random", "grid-file") and stage in ("write_graph", "read_graph"):
        rate = float(figures["file_mb"]) / seconds
        verdicts.append(f">= {FILE_MB_PER_S:.0f} MB/s: {'met' if rate >= FILE_MB_PER_S else 'missed'}")
    if graph == "grid-file" and stage == "read_graph":
        ratio = float(figures["peak_mb"]) / float(figures["csr_mb"])
        verdicts.append(f"peak <= {PEAK_OVER_CSR:.0f} x CSR: {'met' if ratio <= PEAK_OVER_CSR else 'missed'}")
    if graph == "random" and stage == "check" and before is not None:
        slower = seconds > float(before["seconds"]) * 1.1
        verdicts.append(f"no slower than before: {'missed' if slower else 'met'}")
    return "; ".join(verdicts)


def table(rows: list[dict[str, Any]]) -> str:
    lines = ["| graph | stage | seconds | runs | before s | × partition | MB/s | peak MB (/ CSR) | goal |",
             "|---|---|---:|---|---:|---:|---:|---:|---|"]
    for row in rows:
        figures, before = row["figures"], row.get("before")
        seconds = float(figures["seconds"])
        partition = row.get("partition_seconds")
        rate = f"{float(figures['file_mb']) / seconds:.0f}" if "file_mb" in figures else ""
        peak = f"{float(figures['peak_mb']):.0f}"
        if row["stage"] == "read_graph" and "csr_mb" in figures:
            peak += f" ({float(figures['peak_mb']) / float(figures['csr_mb']):.1f})"
        lines.append(f"| {row['graph']} | {row['stage']} | {seconds:.3f} | {', '.join(map(str, figures['runs']))} | "
                     f"{'' if before is None else format(float(before['seconds']), '.3f')} | "
                     f"{'' if not partition else format(seconds / partition, '.2f')} | {rate} | {peak} | "
                     f"{row['goal']} |")
    return "\n".join(lines)


def run_profile(args: argparse.Namespace, machine: str) -> None:
    chosen = [name for name in GRAPHS if not args.only or name in args.only]
    if "gmsh" in chosen and not has_mesh_tools():
        print("pipeline: no gmsh mesh generator or dual_graph in this tree: the gmsh row is left out", flush=True)
        chosen.remove("gmsh")
    repeats = args.repeats or 3
    baseline = None
    if args.baseline:
        baseline = os.pathsep.join(filter(None, [os.path.abspath(args.baseline), os.environ.get("PYTHONPATH")]))
    rows = []
    for name in chosen:
        # In a process of its own, so that this one stays small for the measurements it starts.
        subprocess.run([sys.executable, os.path.abspath(__file__), "prepare", name, "-", "--cache", args.cache],
                       check=True)
        graph = GRAPHS[name]
        partition_seconds = None
        graph_rows = []
        for stage in graph.stages:
            figures = median_run([run_child(args.cache, name, stage, None) for _ in range(repeats)])
            before = None
            if baseline is not None and graph.baseline and stage != "partition":
                before = median_run([run_child(args.cache, name, stage, baseline) for _ in range(repeats)])
            row = {"graph": name, "stage": stage, "figures": figures, "before": before,
                   "goal": goal(name, stage, figures, before)}
            graph_rows.append(row)
            if stage == "partition":
                partition_seconds = float(figures["seconds"])
            print(f"{name:9s} {stage:13s} {float(figures['seconds']):8.3f} s"
                  + ("" if before is None else f"  (before {float(before['seconds']):.3f} s)")
                  + (f"  {row['goal']}" if row["goal"] else ""), flush=True)
        for row in graph_rows:
            row["partition_seconds"] = partition_seconds
        rows += graph_rows
    load = os.getloadavg()
    preamble = (f"Profile: pipeline; each stage a fresh process, the median of {repeats} runs (all runs listed); "
                f"{os.cpu_count()} cores, load average {load[0]:.1f} at the end"
                + (f"; before: the companion in `{args.baseline}`" if args.baseline else "") + ".")
    os.makedirs(args.out, exist_ok=True)
    path = os.path.join(args.out, "results-pipeline.md")
    with open(path + ".tmp", "w") as f:
        f.write(f"# The pipeline from a user's data to parts\n\n{preamble}\n\n{machine}\n\n{table(rows)}\n")
    os.replace(path + ".tmp", path)
    print(f"wrote {path}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=["run", "prepare"])
    parser.add_argument("graph", choices=sorted(GRAPHS))
    parser.add_argument("stage")
    parser.add_argument("--cache", required=True)
    args = parser.parse_args()
    if args.what == "prepare":
        prepare(args.cache, args.graph)
    else:
        print(json.dumps(measure(args.cache, args.graph, args.stage)))


if __name__ == "__main__":
    main()
