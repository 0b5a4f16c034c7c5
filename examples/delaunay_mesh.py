"""Partition a triangle mesh: the Delaunay triangulation of random points, coloured by part.

Shows how to turn a list of triangles (here from scipy.spatial.Delaunay) into kerfa's CSR arrays
with kerfa_tools.from_edges, how to partition the mesh into a few part counts, and how to read the
result: the edge cut and the number of vertices in each part (in each picture's legend). The same
mesh is partitioned twice by kerfa.partition: with its vertices numbered in the random order of the
points, and numbered row by row; then once more by kerfa_tools.partition_balanced, whose parts hold
nearly equal numbers of vertices whatever the numbering.

Run with `python3 examples/delaunay_mesh.py [--points N] [--out FILE]` once kerfa is importable
(for example `PYTHONPATH=build/python` after `make build`). Needs numpy, scipy and matplotlib.
"""

import argparse

import matplotlib

matplotlib.use("Agg")  # draw to a file; no window needed
import matplotlib.pyplot as plt
import numpy as np
from matplotlib.patches import Patch
from numpy.typing import NDArray
from scipy.spatial import Delaunay

import kerfa
import kerfa_tools

PART_COUNTS = [2, 4, 8]


def mesh_graph(n: int, triangles: NDArray[np.int64]) -> kerfa.Graph:
    """The graph of the edges of a triangle mesh with n vertices."""
    # Each triangle (a, b, c) has the three edges a-b, b-c and c-a. An inner edge belongs to two
    # triangles, possibly in opposite directions; from_edges merges such repeats into one edge
    # (of weight 1, as no weights are given), stores it at both ends and sorts every list.
    edges = np.concatenate([triangles[:, [0, 1]], triangles[:, [1, 2]], triangles[:, [2, 0]]])
    return kerfa_tools.from_edges(n, edges[:, 0], edges[:, 1]).graph()


def partition_table(name: str, n: int, triangles: NDArray[np.int64],
                    balanced: bool = False) -> dict[int, NDArray[np.int64]]:
    """Partitions the mesh into each of PART_COUNTS parts (with kerfa.partition, or with
    kerfa_tools.partition_balanced), prints one line each, returns the parts."""
    graph = mesh_graph(n, triangles)
    parts_of: dict[int, NDArray[np.int64]] = {}
    for nparts in PART_COUNTS:
        cut, part = kerfa_tools.partition_balanced(graph, nparts) if balanced else kerfa.partition(graph, nparts)
        assert cut == graph.edge_cut(part)  # the returned cut is the cut of the returned parts
        sizes = kerfa_tools.part_weights(part, nparts)
        print(f"  {name:<16} {nparts:>5} {cut:>9} {kerfa_tools.imbalance(part, nparts):>17.2f}  {sizes.tolist()}")
        parts_of[nparts] = np.asarray(part, dtype=np.int64)
    return parts_of


def main() -> None:
    parser = argparse.ArgumentParser(description="Partition a Delaunay mesh of random points.")
    parser.add_argument("--points", type=int, default=2000, help="number of random points, 3 or more (default 2000)")
    parser.add_argument("--out", default="kerfa-delaunay.png", help="where to write the picture (default %(default)s)")
    args = parser.parse_args()
    if args.points < 3:
        parser.error("--points must be 3 or more: a triangulation needs three points")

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
    balanced = partition_table("balanced, random", n, triangles, balanced=True)
    print()
    print("  'largest/avg part' is the largest part's vertex count over n / parts: 1.00 is an even split,")
    print("  a value close to the number of parts means one part holds nearly every vertex.")
    print("  kerfa's balance is weak by design: heavy-edge matching visits vertices in ascending id")
    print("  order, and when the ids follow no geometric order one coarse vertex soon absorbs most of")
    print("  the mesh; refinement never moves a vertex only to rebalance. Numbering the vertices row by")
    print("  row balances better, though not evenly: see the sizes above (empty parts can remain).")
    print("  kerfa_tools.partition_balanced is the pipeline for even parts: at most 3 % over the")
    print("  average by default, whatever the numbering.")

    cases = [("random vertex ids", points, triangles, random_ids),
             ("row-by-row vertex ids", points_by_rows, triangles_by_rows, row_ids),
             ("balanced, random ids", points, triangles, balanced)]
    fig, axes = plt.subplots(len(cases), len(PART_COUNTS), figsize=(4.6 * len(PART_COUNTS), 11.4))
    for row, (title, xy, tri, parts_of) in enumerate(cases):
        for col, nparts in enumerate(PART_COUNTS):
            ax = axes[row][col]
            ax.triplot(xy[:, 0], xy[:, 1], tri, color="0.8", linewidth=0.3)
            ax.scatter(xy[:, 0], xy[:, 1], c=parts_of[nparts], cmap="tab10", vmin=0, vmax=9, s=5)
            sizes = kerfa_tools.part_weights(parts_of[nparts], nparts)
            ax.legend(handles=[Patch(color=f"C{k % 10}", label=f"{sizes[k]}") for k in range(nparts)],
                      title="vertices per part", title_fontsize=6, fontsize=6, loc="upper left",
                      bbox_to_anchor=(1.0, 1.0), handlelength=0.8, borderaxespad=0.2)
            ax.set_title(f"{title}, {nparts} parts", fontsize=9)
            ax.set_aspect("equal")
            ax.set_xticks([])
            ax.set_yticks([])
    fig.suptitle(f"kerfa.partition (two rows) and kerfa_tools.partition_balanced (last row) of a Delaunay mesh "
                 f"of {n} random points, vertices coloured by part")
    fig.tight_layout()
    fig.savefig(args.out, dpi=110)
    print()
    print(f"Picture written to {args.out}")


if __name__ == "__main__":
    main()
