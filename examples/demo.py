"""A tour of kerfa: build a graph, score an assignment, partition meshes and draw the result.

Run with `make demo`, or `python3 examples/demo.py [--side N] [--out FILE]` once kerfa is
importable.
"""

import argparse
import random
import time
from collections.abc import Sequence

import kerfa
import kerfa_tools

# (graph name, nparts) -> (part vector, vertex labels or None for row-major ids)
Results = dict[tuple[str, int], tuple[list[int], list[int] | None]]


def grid_csr(side: int, perm: Sequence[int] | None = None) -> tuple[int, list[int], list[int]]:
    """CSR arrays of a side x side grid; vertex (r, c) is r * side + c, renamed by perm."""
    n = side * side
    label = perm if perm is not None else range(n)
    lists: list[list[int]] = [[] for _ in range(n)]
    for r in range(side):
        for c in range(side):
            u = label[r * side + c]
            for dr, dc in ((-1, 0), (0, -1), (0, 1), (1, 0)):
                rr, cc = r + dr, c + dc
                if 0 <= rr < side and 0 <= cc < side:
                    lists[u].append(label[rr * side + cc])
    xadj = [0]
    adjncy = []
    for neighbours in lists:
        adjncy.extend(sorted(neighbours))
        xadj.append(len(adjncy))
    return n, xadj, adjncy


def small_tour() -> None:
    print("A triangle, and the weight of the edges an assignment cuts:")
    g = kerfa.Graph(3, [0, 2, 4, 6], [1, 2, 0, 2, 0, 1], adjwgt=[1, 2, 1, 3, 2, 3])
    print(f"  g = {g!r}")
    for part in ([0, 0, 0], [0, 0, 1], [0, 1, 2]):
        print(f"  g.edge_cut({part}) = {g.edge_cut(part)}")
    print(f"  kerfa.partition(g, 2) = {kerfa.partition(g, 2)}")
    print()


def partition_table(side: int, part_counts: list[int]) -> Results:
    n = side * side
    perm = list(range(n))
    random.Random(2026).shuffle(perm)
    cases = [("grid", None), ("shuffled grid", perm)]
    results: Results = {}
    print(f"Partitioning a {side} x {side} grid ({n} vertices), row-major and with shuffled vertex ids:")
    header = f"  {'graph':<14} {'parts':>5} {'edge cut':>9} {'largest/avg part':>17} {'empty parts':>11} {'seconds':>8}"
    print(header)
    print("  " + "-" * (len(header) - 2))
    for name, labels in cases:
        graph = kerfa.Graph(*grid_csr(side, labels))
        for nparts in part_counts:
            start = time.perf_counter()
            cut, part = kerfa.partition(graph, nparts)
            seconds = time.perf_counter() - start
            assert cut == graph.edge_cut(part)
            sizes = kerfa_tools.part_weights(part, nparts).tolist()
            ratio = kerfa_tools.imbalance(part, nparts)
            empty = sizes.count(0)
            print(f"  {name:<14} {nparts:>5} {cut:>9} {ratio:>17.2f} {empty:>11} {seconds:>8.3f}")
            results[(name, nparts)] = (part, labels)
    print()
    print("  'largest/avg part' is the heaviest part's vertex count over n / parts (1.00 is a perfect")
    print("  split). Heavy-edge matching in ascending id order lets one coarse vertex absorb much of a")
    print("  graph whose ids are not row-major, and nothing rebalances, so such graphs can end with one")
    print("  dominant part.")
    print()
    return results


def draw(results: Results, side: int, part_counts: list[int], out: str) -> None:
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from matplotlib.patches import Patch
    except ImportError:
        print("matplotlib is not installed: no picture drawn")
        return
    names = ["grid", "shuffled grid"]
    fig, axes = plt.subplots(len(names), len(part_counts), figsize=(3.2 * len(part_counts), 9.0))
    for row, name in enumerate(names):
        for col, nparts in enumerate(part_counts):
            part, labels = results[(name, nparts)]
            image = [[0] * side for _ in range(side)]
            for r in range(side):
                for c in range(side):
                    u = r * side + c
                    image[r][c] = part[labels[u] if labels is not None else u]
            ax = axes[row][col]
            colours = plt.get_cmap("tab20" if nparts <= 20 else "nipy_spectral", nparts)
            ax.imshow(image, cmap=colours, vmin=-0.5, vmax=nparts - 0.5, interpolation="nearest")
            sizes = kerfa_tools.part_weights(part, nparts)
            ax.legend(handles=[Patch(color=colours(k), label=f"{sizes[k]}") for k in range(nparts)],
                      title="vertices per part", title_fontsize=6, fontsize=6, loc="upper center",
                      bbox_to_anchor=(0.5, 0.0), ncols=min(nparts, 4), handlelength=0.8, columnspacing=0.8)
            ax.set_title(f"{name}, {nparts} parts", fontsize=9)
            ax.set_xticks([])
            ax.set_yticks([])
    fig.suptitle(f"kerfa.partition of a {side} x {side} grid, coloured by part")
    fig.tight_layout()
    fig.savefig(out, dpi=110)
    print(f"Picture of the partitions written to {out}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--side", type=int, default=200, help="grid side, 1 or more (default 200)")
    parser.add_argument("--out", default="kerfa-demo.png", help="where to write the picture (default %(default)s)")
    args = parser.parse_args()
    if args.side < 1:
        parser.error("--side must be 1 or more")
    part_counts = [2, 4, 8, 16]
    small_tour()
    results = partition_table(args.side, part_counts)
    draw(results, args.side, part_counts, args.out)


if __name__ == "__main__":
    main()
