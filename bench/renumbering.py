"""What renumbering the vertices before partitioning does to kerfa's balance and time.

kerfa's matching visits vertices in ascending id order, so the ids decide how the graph coarsens.
This script partitions the same graphs under several numberings and prints one Markdown table:

- the 1000 x 1000 grid with shuffled ids, as it is and renumbered by reverse Cuthill-McKee
  (`scipy.sparse.csgraph.reverse_cuthill_mckee`);
- the Delaunay mesh of 10^5 random points (ids in point order, that is at random), and the same
  mesh under a Hilbert curve, a Morton (Z) curve, a raster of rows and a sort by x;
- the Delaunay mesh of 10^6 points, as it is and by reverse Cuthill-McKee.

For each numbering, largest/avg (the heaviest part over the average, 1.00 an even split) and the
median time of `kerfa.partition` at 2, 8 and 64 parts, and the time the ordering itself took.

    make bench-renumbering                                    # the whole table
    make bench-renumbering BENCH_ARGS="--small"               # 10^4 vertices instead, in seconds
"""

import argparse
import os
import statistics
import time
from collections.abc import Callable

import numpy as np
import scipy.sparse as sp
from numpy.typing import NDArray
from scipy.sparse.csgraph import reverse_cuthill_mckee

import kerfa
import kerfa_tools
from generators import delaunay, grid2d, relabel

NPARTS = (2, 8, 64)
CURVE_BITS = 16  # points are quantised to a 2^16 x 2^16 lattice for the curves

Ids = NDArray[np.int64]
Points = NDArray[np.float64]
Case = tuple[int, NDArray[np.uint64], NDArray[np.uint64]]


def rcm_order(n: int, xadj: NDArray[np.uint64], adjncy: NDArray[np.uint64]) -> Ids:
    matrix = sp.csr_matrix((np.ones(len(adjncy), dtype=np.int8), adjncy.astype(np.int64), xadj.astype(np.int64)),
                           shape=(n, n))
    return np.asarray(reverse_cuthill_mckee(matrix, symmetric_mode=True), dtype=np.int64)


def lattice(points: Points) -> tuple[NDArray[np.uint64], NDArray[np.uint64]]:
    cells = np.minimum((points * (1 << CURVE_BITS)).astype(np.uint64), (1 << CURVE_BITS) - 1)
    return cells[:, 0], cells[:, 1]


def morton_order(points: Points) -> Ids:
    x, y = lattice(points)
    key = np.zeros(len(points), dtype=np.uint64)
    for bit in range(CURVE_BITS):
        key |= ((x >> np.uint64(bit)) & np.uint64(1)) << np.uint64(2 * bit)
        key |= ((y >> np.uint64(bit)) & np.uint64(1)) << np.uint64(2 * bit + 1)
    return np.argsort(key, kind="stable").astype(np.int64)


def hilbert_order(points: Points) -> Ids:
    """The distance along the Hilbert curve of each lattice point, by the usual quadrant walk
    (rotate and flip the lower quadrants, from the largest square down), vectorised."""
    x, y = (c.astype(np.int64) for c in lattice(points))
    key = np.zeros(len(points), dtype=np.int64)
    full = 1 << CURVE_BITS
    s = full >> 1
    while s > 0:
        rx = (x & s) > 0
        ry = (y & s) > 0
        key += s * s * ((3 * rx) ^ ry)
        flip = ~ry & rx
        x = np.where(flip, full - 1 - x, x)
        y = np.where(flip, full - 1 - y, y)
        swap = ~ry
        x, y = np.where(swap, y, x), np.where(swap, x, y)
        s >>= 1
    return np.argsort(key, kind="stable").astype(np.int64)


def raster_order(points: Points) -> Ids:
    rows = max(1, int(np.sqrt(len(points))))
    row = np.minimum((points[:, 1] * rows).astype(np.int64), rows - 1)
    return np.lexsort((points[:, 0], row)).astype(np.int64)


def x_order(points: Points) -> Ids:
    return np.argsort(points[:, 0], kind="stable").astype(np.int64)


def renumbered(case: Case, order: Ids) -> Case:
    """The graph with the vertex order[k] renamed k."""
    n, xadj, adjncy = case
    perm = np.empty(n, dtype=np.int64)
    perm[order] = np.arange(n, dtype=np.int64)
    return relabel(n, xadj, adjncy, perm)


def measure(label: str, order_name: str, case: Case, order_seconds: float | None, repeats: int) -> str:
    n, xadj, adjncy = case
    graph = kerfa.Graph(n, xadj, adjncy)
    balance = []
    seconds = []
    for nparts in NPARTS:
        times = []
        for _ in range(repeats):
            start = time.perf_counter()
            _, part = kerfa.partition(graph, nparts)
            times.append(time.perf_counter() - start)
        balance.append(f"{kerfa_tools.imbalance(np.asarray(part), nparts):.2f}")
        seconds.append(f"{statistics.median(times):.3f}")
    ordering = "" if order_seconds is None else f"{order_seconds:.3f}"
    row = f"| {label} | {n:,} | {order_name} | {ordering} | {' / '.join(balance)} | {' / '.join(seconds)} |"
    print(row, flush=True)
    return row


def timed(make: Callable[[], Ids]) -> tuple[Ids, float]:
    start = time.perf_counter()
    order = make()
    return order, time.perf_counter() - start


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--small", action="store_true", help="10^4-vertex graphs (a quick look, not the table)")
    parser.add_argument("--repeats", type=int, default=3, help="partition calls per case, median taken (default 3)")
    args = parser.parse_args()
    side, mesh, big_mesh = (100, 10_000, 20_000) if args.small else (1000, 100_000, 1_000_000)

    print(f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at the start; "
          f"median of {args.repeats} calls per cell")
    print()
    print(f"| graph | n | numbering | ordering s | largest/avg at {' / '.join(map(str, NPARTS))} parts "
          f"| partition s at {' / '.join(map(str, NPARTS))} |")
    print("|---|---:|---|---:|---|---|")
    grid = grid2d(side, seed=1)
    measure(f"grid {side} x {side}", "shuffled", grid, None, args.repeats)
    order, seconds = timed(lambda: rcm_order(*grid))
    measure(f"grid {side} x {side}", "shuffled, then reverse Cuthill-McKee", renumbered(grid, order), seconds,
            args.repeats)

    points = np.random.default_rng(0).random((mesh, 2))  # the points of delaunay(mesh, seed=0)
    triangulated = delaunay(mesh, seed=0)
    measure("Delaunay", "point order (random)", triangulated, None, args.repeats)
    curves: list[tuple[str, Callable[[Points], Ids]]] = [
        ("Hilbert curve", hilbert_order), ("Morton curve", morton_order), ("raster of rows", raster_order),
        ("sorted by x", x_order)]
    for name, make in curves:
        order, seconds = timed(lambda: make(points))
        measure("Delaunay", name, renumbered(triangulated, order), seconds, args.repeats)

    big = delaunay(big_mesh, seed=0)
    measure("Delaunay", "point order (random)", big, None, args.repeats)
    order, seconds = timed(lambda: rcm_order(*big))
    measure("Delaunay", "reverse Cuthill-McKee", renumbered(big, order), seconds, args.repeats)
    print()
    print(f"load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
