"""Partition a triangle mesh: the Delaunay triangulation of random points, coloured by part.

Shows how to turn a list of triangles (here from scipy.spatial.Delaunay) into kerfa's CSR arrays
with numpy, how to partition the mesh into a few part counts, and how to read the result: the edge
cut and the number of vertices in each part. The same mesh is partitioned twice: with its vertices
numbered in the random order of the points, and numbered row by row.

Run with `python3 examples/delaunay_mesh.py [--points N] [--out FILE]` once kerfa is importable
(for example `PYTHONPATH=build/python` after `make build`). Needs numpy, scipy and matplotlib.
"""

import argparse

import matplotlib

matplotlib.use("Agg")  # draw to a file; no window needed
import matplotlib.pyplot as plt
import numpy as np
from numpy.typing import NDArray
from scipy.spatial import Delaunay

import kerfa

PART_COUNTS = [2, 4, 8]


def mesh_csr(n: int, triangles: NDArray[np.int64]) -> tuple[NDArray[np.int64], NDArray[np.int64]]:
    """CSR arrays (xadj, adjncy) of the edges of a triangle mesh with n vertices.

    kerfa wants every undirected edge stored at both of its ends, exactly once each.
    """
    # Each triangle (a, b, c) has the three edges a-b, b-c and c-a.
    edges = np.concatenate([triangles[:, [0, 1]], triangles[:, [1, 2]], triangles[:, [2, 0]]])
    # An inner edge belongs to two triangles, possibly in opposite directions. Add every edge in
    # both directions, then keep each (u, v) pair once: np.unique sorts the rows, so the pairs come
    # out grouped by u with the neighbours v ascending, which is the CSR order we need.
    both_ways = np.unique(np.concatenate([edges, edges[:, ::-1]]), axis=0)
    adjncy = both_ways[:, 1]
    # xadj[u] is where vertex u's neighbours start: a running sum of the neighbour counts.
    xadj = np.zeros(n + 1, dtype=np.int64)
    np.cumsum(np.bincount(both_ways[:, 0], minlength=n), out=xadj[1:])
    return xadj, adjncy


def partition_table(name: str, n: int, triangles: NDArray[np.int64]) -> dict[int, NDArray[np.int64]]:
    """Partitions the mesh into each of PART_COUNTS parts, prints one line each, returns the parts."""
    xadj, adjncy = mesh_csr(n, triangles)
    graph = kerfa.Graph(n, xadj, adjncy)  # numpy integer arrays are accepted as they are
    parts_of: dict[int, NDArray[np.int64]] = {}
    for nparts in PART_COUNTS:
        cut, part = kerfa.partition(graph, nparts)
        assert cut == graph.edge_cut(part)  # the returned cut is the cut of the returned parts
        sizes = np.bincount(part, minlength=nparts)
        largest_over_average = sizes.max() / (n / nparts)
        print(f"  {name:<16} {nparts:>5} {cut:>9} {largest_over_average:>17.2f}  {sizes.tolist()}")
        parts_of[nparts] = np.asarray(part, dtype=np.int64)
    return parts_of


def main() -> None:
    parser = argparse.ArgumentParser(description="Partition a Delaunay mesh of random points.")
    parser.add_argument("--points", type=int, default=2000, help="number of random points (default 2000)")
    parser.add_argument("--out", default="kerfa-delaunay.png", help="where to write the picture")
    args = parser.parse_args()

    rng = np.random.default_rng(2026)  # seeded: every run draws the same points
    points = rng.random((args.points, 2))
    triangles = np.asarray(Delaunay(points).simplices, dtype=np.int64)
    n = len(points)
    print(f"Delaunay mesh of {n} random points: {len(triangles)} triangles")

    # The same mesh with its vertices renumbered row by row: sort the points by horizontal band
    # (about sqrt(n) bands), then by x within a band. new_id[old] is a vertex's new number.
    bands = round(np.sqrt(n))
    band = np.minimum(np.floor(points[:, 1] * bands), bands - 1)
    order = np.lexsort((points[:, 0], band))  # lexsort sorts by its last key first
    new_id = np.empty(n, dtype=np.int64)
    new_id[order] = np.arange(n)
    points_by_rows = points[order]
    triangles_by_rows = new_id[triangles]

    print()
    print(f"  {'vertex ids':<16} {'parts':>5} {'edge cut':>9} {'largest/avg part':>17}  vertices per part")
    random_ids = partition_table("random order", n, triangles)
    row_ids = partition_table("row by row", n, triangles_by_rows)
    print()
    print("  'largest/avg part' is the largest part's vertex count over n / parts: 1.00 is an even split,")
    print("  a value close to the number of parts means one part holds nearly every vertex.")
    print("  kerfa's balance is weak by design: heavy-edge matching visits vertices in ascending id")
    print("  order, and when the ids follow no geometric order one coarse vertex soon absorbs most of")
    print("  the mesh; refinement never moves a vertex only to rebalance. Numbering the vertices row by")
    print("  row balances better, though not evenly: see the sizes above (empty parts can remain).")

    cases = [("random vertex ids", points, triangles, random_ids),
             ("row-by-row vertex ids", points_by_rows, triangles_by_rows, row_ids)]
    fig, axes = plt.subplots(len(cases), len(PART_COUNTS), figsize=(3.6 * len(PART_COUNTS), 7.6))
    for row, (title, xy, tri, parts_of) in enumerate(cases):
        for col, nparts in enumerate(PART_COUNTS):
            ax = axes[row][col]
            ax.triplot(xy[:, 0], xy[:, 1], tri, color="0.8", linewidth=0.3)
            ax.scatter(xy[:, 0], xy[:, 1], c=parts_of[nparts], cmap="tab10", vmin=0, vmax=9, s=5)
            ax.set_title(f"{title}, {nparts} parts", fontsize=9)
            ax.set_aspect("equal")
            ax.set_xticks([])
            ax.set_yticks([])
    fig.suptitle(f"kerfa.partition of a Delaunay mesh of {n} random points, vertices coloured by part")
    fig.tight_layout()
    fig.savefig(args.out, dpi=110)
    print()
    print(f"Picture written to {args.out}")


if __name__ == "__main__":
    main()
