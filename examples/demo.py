"""A tour of kerfa: build a graph, score an assignment, partition grids and a mesh by both pipelines, draw them.

kerfa_tools.partition_balanced gives parts of nearly equal weight; kerfa.partition is the exact,
deterministic pipeline, which keeps the cut small but does not even out the parts. The demo runs
both side by side on a grid with row-major vertex ids, the same grid with shuffled ids, and the
dual graph of a small gmsh mesh (a plate with a round hole, as examples/mesh.py makes it), prints a
table and draws every partition.

Run with `make demo`, or `python3 examples/demo.py [--side N] [--triangles N] [--out FILE]` once
kerfa is importable. Needs matplotlib for the picture, and gmsh (Debian's python3-gmsh) for the mesh.
"""

import argparse
import random
import time
from collections.abc import Callable, Sequence
from dataclasses import dataclass

import kerfa
import kerfa_tools

PIPELINES: dict[str, Callable[[kerfa.Graph, int], tuple[int, list[int]]]] = {
    "kerfa.partition": kerfa.partition,
    "partition_balanced": kerfa_tools.partition_balanced,
}


@dataclass
class Case:
    """A graph of the tour and how to draw it: a grid's vertex labels (None: row-major ids), or a
    triangle mesh's points and cells (vertex c of the graph is triangle c)."""

    name: str
    graph: kerfa.Graph
    labels: list[int] | None = None
    points: list[tuple[float, float]] | None = None
    triangles: list[list[int]] | None = None


@dataclass
class Outcome:
    cut: int
    part: list[int]
    seconds: float
    balance: float
    empty: int


# (graph name, pipeline, nparts) -> its outcome
Results = dict[tuple[str, str, int], Outcome]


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
    print(f"  kerfa_tools.partition_balanced(g, 2) = {kerfa_tools.partition_balanced(g, 2)}")
    print()


def grid_cases(side: int) -> list[Case]:
    perm = list(range(side * side))
    random.Random(2026).shuffle(perm)
    return [Case("grid", kerfa.Graph(*grid_csr(side))),
            Case("shuffled grid", kerfa.Graph(*grid_csr(side, perm)), labels=perm)]


def mesh_case(triangles: int) -> Case | None:
    """The dual graph of a gmsh plate with a round hole, about `triangles` triangles (None without gmsh)."""
    try:
        import gmsh

        from mesh import plate_with_hole  # examples/mesh.py
    except ImportError:
        return None
    gmsh.initialize(readConfigFiles=False, interruptible=False)
    try:
        gmsh.option.setNumber("General.Terminal", 0)  # no mesher log on the terminal
        gmsh.option.setNumber("General.NumThreads", 1)
        points, cells = plate_with_hole(triangles)
    finally:
        gmsh.finalize()
    dual = kerfa_tools.dual_graph(cells, 2)  # triangles adjacent when they share an edge
    return Case("gmsh mesh", dual.graph(), points=[(float(x), float(y)) for x, y, _ in points.tolist()],
                triangles=cells.tolist())


def partition_table(cases: list[Case], part_counts: list[int]) -> Results:
    results: Results = {}
    names = ", ".join(f"{case.name} ({case.graph.n} vertices)" for case in cases)
    print(f"Both pipelines on {names}:")
    left, right = (f"{name:-^36}" for name in (" kerfa.partition ", " kerfa_tools.partition_balanced "))
    print(f"  {'':<14} {'':>5}   {left}   {right}")
    columns = f"{'edge cut':>8} {'largest/avg':>11} {'empty':>5} {'seconds':>8}"
    header = f"  {'graph':<14} {'parts':>5}   {columns}   {columns}"
    print(header)
    print("  " + "-" * (len(header) - 2))
    for case in cases:
        for nparts in part_counts:
            cells = []
            for pipeline, call in PIPELINES.items():
                start = time.perf_counter()
                cut, part = call(case.graph, nparts)
                seconds = time.perf_counter() - start
                assert cut == case.graph.edge_cut(part)  # the returned cut is the cut of the returned parts
                sizes = kerfa_tools.part_weights(part, nparts).tolist()
                outcome = Outcome(cut, part, seconds, kerfa_tools.imbalance(part, nparts), sizes.count(0))
                results[(case.name, pipeline, nparts)] = outcome
                cells.append(f"{cut:>8} {outcome.balance:>11.2f} {outcome.empty:>5} {seconds:>8.3f}")
            print(f"  {case.name:<14} {nparts:>5}   {cells[0]}   {cells[1]}")
    print()
    print("  'largest/avg' is the heaviest part's vertex count over n / parts (1.00 is a perfect split);")
    print("  'empty' counts the parts that hold no vertex.")
    print()
    return results


def closing_text(cases: list[Case], results: Results, part_counts: list[int]) -> None:
    nparts = max(part_counts)
    worst = max(cases, key=lambda case: results[(case.name, "kerfa.partition", nparts)].balance)
    exact = results[(worst.name, "kerfa.partition", nparts)]
    balanced = results[(worst.name, "partition_balanced", nparts)]
    largest = max(kerfa_tools.part_weights(exact.part, nparts).tolist())
    print("Which to call:")
    print("  - Parts of nearly equal weight (a mesh split across processes, load balancing, anything that")
    print("    waits for its largest part): kerfa_tools.partition_balanced(graph, nparts, imbalance=0.03).")
    print("    Every part stays within the allowance over the average (0.03 is 3 %; not the ratio 1.03).")
    print("  - The exact, deterministic pipeline, whose every rule holds bit for bit (reproducible against")
    print("    its plain definition), or when only the cut matters: kerfa.partition(graph, nparts). It does")
    print(f"    not even out the parts: on the {worst.name} at {nparts} parts one part holds {largest} of "
          f"{worst.graph.n}")
    print(f"    vertices (largest/avg {exact.balance:.2f}, cut {exact.cut}), where partition_balanced gives "
          f"largest/avg {balanced.balance:.2f} at cut {balanced.cut}.")
    print("  docs/balanced.md says what the balanced pipeline promises, docs/balance.md why the exact one")
    print("  ends so uneven on graphs whose ids do not follow their geometry.")


def draw(cases: list[Case], results: Results, part_counts: list[int], out: str) -> None:
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from matplotlib.patches import Patch
    except ImportError:
        print("matplotlib is not installed: no picture drawn")
        return
    rows = [(case, pipeline) for case in cases for pipeline in PIPELINES]
    heights = [0.55 if case.triangles is not None else 1.0 for case, _ in rows]  # the plate is 2 x 1
    fig, axes = plt.subplots(len(rows), len(part_counts), figsize=(3.4 * len(part_counts), 3.6 * sum(heights) + 0.8),
                             gridspec_kw={"height_ratios": heights}, squeeze=False)
    for row, (case, pipeline) in enumerate(rows):
        for col, nparts in enumerate(part_counts):
            outcome = results[(case.name, pipeline, nparts)]
            ax = axes[row][col]
            colours = plt.get_cmap("tab20" if nparts <= 20 else "nipy_spectral", nparts)
            if case.triangles is not None and case.points is not None:
                ax.tripcolor([p[0] for p in case.points], [p[1] for p in case.points], case.triangles,
                             facecolors=outcome.part, cmap=colours, vmin=-0.5, vmax=nparts - 0.5,
                             edgecolors="0.4", linewidth=0.05)
                ax.set_aspect("equal")
                ax.set_frame_on(False)
            else:
                side = int(round(case.graph.n ** 0.5))
                image = [[outcome.part[case.labels[r * side + c] if case.labels is not None else r * side + c]
                          for c in range(side)] for r in range(side)]
                ax.imshow(image, cmap=colours, vmin=-0.5, vmax=nparts - 0.5, interpolation="nearest")
            sizes = kerfa_tools.part_weights(outcome.part, nparts)
            ax.legend(handles=[Patch(color=colours(k), label=f"{sizes[k]}") for k in range(nparts)],
                      title="vertices per part", title_fontsize=5.5, fontsize=5.5, loc="upper center",
                      bbox_to_anchor=(0.5, 0.0), ncols=min(nparts, 8), handlelength=0.7, columnspacing=0.6,
                      borderaxespad=0.3)
            ax.set_title(f"{case.name}, {pipeline}, {nparts} parts\ncut {outcome.cut}, largest/avg "
                         f"{outcome.balance:.2f}", fontsize=8)
            ax.set_xticks([])
            ax.set_yticks([])
    fig.suptitle("kerfa.partition and kerfa_tools.partition_balanced, coloured by part")
    fig.tight_layout(rect=(0.0, 0.0, 1.0, 0.985))  # below the title
    fig.savefig(out, dpi=100)
    print(f"Picture of the partitions written to {out}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--side", type=int, default=200, help="grid side, 1 or more (default 200)")
    parser.add_argument("--triangles", type=int, default=2000,
                        help="about how many triangles the gmsh mesh has, 100 or more (default 2000)")
    parser.add_argument("--out", default="kerfa-demo.png", help="where to write the picture (default %(default)s)")
    args = parser.parse_args()
    if args.side < 1:
        parser.error("--side must be 1 or more")
    if args.triangles < 100:
        parser.error("--triangles must be 100 or more")
    part_counts = [2, 4, 8, 16]
    small_tour()
    cases = grid_cases(args.side)
    mesh = mesh_case(args.triangles)
    if mesh is None:
        print("gmsh is not installed: the mesh is left out")
    else:
        cases.append(mesh)
    results = partition_table(cases, part_counts)
    draw(cases, results, part_counts, args.out)
    print()
    closing_text(cases, results, part_counts)


if __name__ == "__main__":
    main()
