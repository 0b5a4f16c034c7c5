"""Benchmark of k-way refinement and of the whole partitioner; not run by the tests.

For each graph size and part count it times, as medians over --repeat runs:
  refine     kerfa_stages.refine_kway(graph, start, nparts, 10) on a start assignment, less the
             same call with 0 passes (argument conversion and the result list);
  partition  kerfa.partition(graph, nparts) on a Graph built once beforehand;
and reports the moves refinement made, the edge cut and the balance (largest part / average) of
the partition. Graphs come from the seeded generators in bench/generators.py.

Start assignments for refinement: "bfs" cuts a breadth-first order into nparts runs (compact
regions with ragged borders, like a projected partition); "random" draws every id at random (a
stress case: nearly every vertex is on a border).

    make build BUILD=build-me
    tools/toolchain.sh run bash -c 'PYTHONPATH=build-me/python python3 bench/refine.py'
    ... bench/refine.py --sizes 1000000 --parts 1024 --what refine   # the many-parts case

Prints a Markdown table; --out also writes it to a file, --plot draws the times into a PNG.
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import generators  # noqa: E402

import kerfa  # noqa: E402
import kerfa_stages  # noqa: E402


def median_time(call, repeat):
    times = []
    result = None
    for _ in range(repeat):
        started = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - started)
    return statistics.median(times), result


def bfs_start(n, xadj, adjncy, nparts):
    """Breadth-first order (restarting at each unvisited vertex) cut into nparts equal runs."""
    from scipy.sparse import csr_matrix
    from scipy.sparse.csgraph import breadth_first_order

    matrix = csr_matrix((np.ones(len(adjncy), dtype=np.int8), adjncy.astype(np.int64), xadj.astype(np.int64)), (n, n))
    seen = np.zeros(n, dtype=bool)
    order = []
    for root in range(n):
        if not seen[root]:
            component = breadth_first_order(matrix, root, directed=False, return_predecessors=False)
            seen[component] = True
            order.append(component)
    order = np.concatenate(order)
    part = np.empty(n, dtype=np.uint64)
    part[order] = (np.arange(n, dtype=np.uint64) * np.uint64(nparts)) // np.uint64(n)
    return part


def random_start(n, nparts, seed=7):
    return np.random.default_rng(seed).integers(0, nparts, size=n, dtype=np.uint64)


def balance(part, nparts, n):
    """Largest part over the average part (unit vertex weights)."""
    counts = np.bincount(np.asarray(part, dtype=np.int64), minlength=nparts)
    return counts.max() / (n / nparts)


def run(args):
    rows = []
    for size in args.sizes:
        started = time.perf_counter()
        n, xadj, adjncy = generators.FAMILIES[args.family](size)
        made = time.perf_counter() - started
        print(f"# {args.family} n={n} entries={len(adjncy)} (generated in {made:.1f} s)", file=sys.stderr)
        stage_graph = (n, xadj, adjncy, np.empty(0, dtype=np.int64), np.empty(0, dtype=np.int64))
        graph = kerfa.Graph(n, xadj.tolist(), adjncy.tolist()) if "partition" in args.what else None
        for nparts in args.parts:
            row = {"family": args.family, "n": n, "entries": len(adjncy), "nparts": nparts}
            if "refine" in args.what:
                for start_kind in args.starts:
                    start = bfs_start(n, xadj, adjncy, nparts) if start_kind == "bfs" else random_start(n, nparts)
                    base, _ = median_time(lambda: kerfa_stages.refine_kway(stage_graph, start, nparts, 0), args.repeat)
                    full, refined = median_time(
                        lambda: kerfa_stages.refine_kway(stage_graph, start, nparts, 10), args.repeat
                    )
                    moved = int(np.count_nonzero(np.asarray(refined, dtype=np.uint64) != start))
                    row[f"refine {start_kind} s"] = max(full - base, 0.0)
                    row[f"{start_kind} changed"] = moved
            if "partition" in args.what:
                seconds, (cut, part) = median_time(lambda: kerfa.partition(graph, nparts), args.repeat)
                row["partition s"] = seconds
                row["edge cut"] = cut
                row["largest/avg"] = balance(part, nparts, n)
            rows.append(row)
            print(format_row(row), file=sys.stderr)
    return rows


def format_row(row):
    cells = (f"{key}={value:.3f}" if isinstance(value, float) else f"{key}={value}" for key, value in row.items())
    return "  ".join(cells)


def markdown(rows):
    columns = list(dict.fromkeys(key for row in rows for key in row))
    lines = ["| " + " | ".join(columns) + " |", "|" + "|".join("---" for _ in columns) + "|"]
    for row in rows:
        cells = []
        for key in columns:
            value = row.get(key, "")
            cells.append(f"{value:.3f}" if isinstance(value, float) else str(value))
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def plot(rows, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axis = plt.subplots(figsize=(7, 4.5))
    keys = [key for key in dict.fromkeys(k for row in rows for k in row) if key.endswith(" s")]
    for nparts in sorted({row["nparts"] for row in rows}):
        for key in keys:
            points = [(row["n"], row[key]) for row in rows if row["nparts"] == nparts and key in row]
            if points:
                xs, ys = zip(*points)
                axis.plot(xs, ys, marker="o", label=f"{key[:-2]}, {nparts} parts")
    axis.set_xscale("log")
    axis.set_yscale("log")
    axis.set_xlabel("vertices")
    axis.set_ylabel("seconds (median)")
    axis.legend(fontsize="small")
    figure.tight_layout()
    figure.savefig(path, dpi=120)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--family", default="delaunay", choices=sorted(generators.FAMILIES))
    parser.add_argument("--sizes", type=int, nargs="+", default=[10_000, 100_000, 1_000_000])
    parser.add_argument("--parts", type=int, nargs="+", default=[2, 8, 64])
    parser.add_argument("--starts", nargs="+", default=["bfs", "random"], choices=["bfs", "random"])
    parser.add_argument("--what", nargs="+", default=["refine", "partition"], choices=["refine", "partition"])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--out", type=Path)
    parser.add_argument("--plot", type=Path)
    args = parser.parse_args()
    rows = run(args)
    table = markdown(rows)
    print(table)
    if args.out:
        args.out.write_text(table + "\n")
    if args.plot:
        plot(rows, args.plot)


if __name__ == "__main__":
    main()
