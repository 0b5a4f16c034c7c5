"""Times coarsening and initial partitioning on large graphs, through the test-only stage module.

    PYTHONPATH=build/python python3 bench/stages.py [--sizes 10000 100000 1000000] [--repeats 3]

Graphs (seeded, from bench/generators.py): a 2D grid with row-major ids, the same grid with
shuffled ids, and a random geometric graph of average degree 10. For each graph it prints the
median seconds over the repeats of

- `convert`: handing the graph to the module alone (a one-vertex weighted degree), which every
  other call also pays and which is subtracted from the columns after it;
- `coarsen`: the whole hierarchy down to 20 vertices (`levels` is its depth);
- `grow`: one region-growing bisection of the whole graph (seven seeds at most);
- `rb64`: recursive bisection of the whole graph into 64 parts.

The driver bisects only the coarsest graph; bisecting the input here is the stress case for the
growth loop. `coarsen` keeps every level, so a graph that loses one vertex per step (shuffled
grids and geometric graphs end in such a tail) needs memory quadratic in the tail's size; the
process runs under an address-space limit (`--memory-gb`) and a call that exceeds it is reported
as out of memory. Not run by the tests.
"""

import argparse
import os
import resource
import statistics
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generators  # noqa: E402

import kerfa_stages as stages  # noqa: E402

NO_WEIGHTS = np.empty(0, dtype=np.int64)


def families(size):
    side = int(round(size**0.5))
    return {
        "grid2d": lambda: generators.grid2d(side),
        "grid2d-shuffled": lambda: generators.grid2d(side, seed=1),
        "geometric": lambda: generators.random_geometric(size, seed=0),
    }


def median_seconds(call, repeats):
    """(median seconds, last result), or (seconds of the failed call, None) when memory runs out."""
    times = []
    result = None
    for _ in range(repeats):
        start = time.perf_counter()
        try:
            result = call()
        except MemoryError:
            return time.perf_counter() - start, None
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def column(seconds, result, convert):
    return f"{seconds - convert:.4f}" if result is not None else f"out of memory after {seconds:.0f} s"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[10**4, 10**5, 10**6])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--memory-gb", type=float, default=12.0)
    args = parser.parse_args()
    limit = int(args.memory_gb * 2**30)
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    print("| graph | n | entries | convert s | coarsen s | levels | grow s | rb64 s |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for size in args.sizes:
        for name, make in families(size).items():
            n, xadj, adjncy = make()
            graph = (n, xadj, adjncy, NO_WEIGHTS, NO_WEIGHTS)
            convert, _ = median_seconds(lambda: stages.weighted_degree(graph, 0), args.repeats)
            coarsen, sizes = median_seconds(lambda: stages.coarsen_sizes(graph, 20), args.repeats)
            grow, part = median_seconds(lambda: stages.grow_bisection(graph), args.repeats)
            rb64, part64 = median_seconds(lambda: stages.recursive_bisection(graph, 64), args.repeats)
            levels = len(sizes) // 2 if sizes is not None else "-"
            print(
                f"| {name} | {n} | {len(adjncy)} | {convert:.4f} | {column(coarsen, sizes, convert)} | {levels} "
                f"| {column(grow, part, convert)} | {column(rb64, part64, convert)} |",
                flush=True,
            )


if __name__ == "__main__":
    main()
