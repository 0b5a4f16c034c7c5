"""Partition a finite-element mesh made by gmsh: its cells (the dual graph) and its nodes (the nodal graph).

gmsh's Python interface meshes a unit box with a cylindrical hole into tetrahedra. The cells are
split with the dual graph (kerfa_tools.dual_graph: two tetrahedra are adjacent when they share a
face, that is 3 nodes), the nodes with the nodal graph (kerfa_tools.nodal_graph: two nodes are
adjacent when a tetrahedron holds both, the pattern of the assembled matrix). Each graph is
partitioned twice, by kerfa.partition and by kerfa_tools.partition_balanced (parts of nearly equal
size), side by side. Each stage prints its time; each partition its edge cut and its balance
(largest part over the average part).

With --vtu FILE the parts go back on the mesh, as cell data "cell part" and point data "node
part", through meshio (kerfa_tools.add_parts_to_meshio), for a viewer such as ParaView. With --out
FILE a plate with a round hole, meshed into triangles, is partitioned the same way and drawn: its
cells coloured by part, and its nodes, each by both partitions. The VTU file carries the balanced
parts.

Run with `python3 examples/mesh.py [--cells N] [--triangles N] [--parts K] [--vtu FILE] [--out FILE]`
once kerfa is importable (for example `PYTHONPATH=build/python` after `make build`). Needs numpy,
gmsh (Debian's python3-gmsh), matplotlib, and meshio for --vtu.
"""

import argparse
import time
from collections.abc import Callable
from typing import TypeVar

import gmsh
import matplotlib

matplotlib.use("Agg")  # draw to a file; no window needed
import matplotlib.pyplot as plt
import numpy as np
from matplotlib.patches import Patch
from numpy.typing import NDArray

import kerfa
import kerfa_tools

T = TypeVar("T")
IntArray = NDArray[np.int64]


def timed(stage: str, step: Callable[[], T]) -> T:
    """Runs one stage and prints its time."""
    start = time.perf_counter()
    result = step()
    print(f"  {stage:<38} {time.perf_counter() - start:8.3f} s")
    return result


def mesh_model(dim: int) -> tuple[NDArray[np.float64], IntArray]:
    """The current gmsh model's mesh: its points, and its cells of dimension `dim` as zero-based point rows."""
    tags, coords, _ = gmsh.model.mesh.getNodes()
    types, _, element_nodes = gmsh.model.mesh.getElements(dim)
    per_cell = 4 if dim == 3 else 3
    assert list(types) == [4 if dim == 3 else 2], f"expected only linear simplices, got gmsh types {types}"
    row = np.zeros(int(tags.max()) + 1, dtype=np.int64)  # gmsh's node tags count from 1, with gaps
    row[np.asarray(tags, dtype=np.int64)] = np.arange(len(tags))
    cells = row[np.asarray(element_nodes[0], dtype=np.int64)].reshape(-1, per_cell)
    return np.asarray(coords, dtype=np.float64).reshape(-1, 3), cells


def box_with_hole(cells: int) -> tuple[NDArray[np.float64], IntArray]:
    """About `cells` tetrahedra in the unit box less a cylinder of radius 1/4 along z."""
    # A tetrahedral mesh of size h has about 3.03 / h^3 tetrahedra per unit of volume here, a
    # few more when h is coarse (the surface's share): k h^3 = 3.03 + 9 h, solved for h.
    h = (3.03 / cells) ** (1 / 3)
    for _ in range(20):
        h = ((3.03 + 9 * h) / cells) ** (1 / 3)
    gmsh.model.add("box-with-hole")
    box = gmsh.model.occ.addBox(0, 0, 0, 1, 1, 1)
    hole = gmsh.model.occ.addCylinder(0.5, 0.5, 0, 0, 0, 1, 0.25)
    gmsh.model.occ.cut([(3, box)], [(3, hole)])
    gmsh.model.occ.synchronize()
    gmsh.option.setNumber("Mesh.MeshSizeMin", min(h, 0.5))
    gmsh.option.setNumber("Mesh.MeshSizeMax", min(h, 0.5))
    gmsh.model.mesh.generate(3)
    mesh = mesh_model(3)
    gmsh.model.remove()
    return mesh


def plate_with_hole(triangles: int) -> tuple[NDArray[np.float64], IntArray]:
    """About `triangles` triangles in a 2 x 1 plate less a disk of radius 1/4."""
    h = min((4.25 / triangles) ** 0.5, 0.5)  # triangles * h^2 is about 4.25 for this plate
    gmsh.model.add("plate-with-hole")
    plate = gmsh.model.occ.addRectangle(0, 0, 0, 2, 1)
    hole = gmsh.model.occ.addDisk(0.7, 0.5, 0, 0.25, 0.25)
    gmsh.model.occ.cut([(2, plate)], [(2, hole)])
    gmsh.model.occ.synchronize()
    gmsh.option.setNumber("Mesh.MeshSizeMin", h)
    gmsh.option.setNumber("Mesh.MeshSizeMax", h)
    gmsh.model.mesh.generate(2)
    mesh = mesh_model(2)
    gmsh.model.remove()
    return mesh


def partition(what: str, csr: kerfa_tools.CSR, nparts: int, balanced: bool = False) -> tuple[int, IntArray]:
    """Partitions a graph (with kerfa.partition, or kerfa_tools.partition_balanced), prints the time,
    the cut and the balance, and returns the cut and the parts."""
    graph = csr.graph()
    if balanced:
        cut, part = timed(f"balanced partition, {what} ({csr.n})", lambda: kerfa_tools.partition_balanced(graph, nparts))
    else:
        cut, part = timed(f"partition the {what} ({csr.n})", lambda: kerfa.partition(graph, nparts))
    assert cut == graph.edge_cut(part)  # the returned cut is the cut of the returned parts
    print(f"    edge cut {cut}, largest/average part {kerfa_tools.imbalance(part, nparts):.2f}, "
          f"{what} per part {kerfa_tools.part_weights(part, nparts).tolist()}")
    return cut, np.asarray(part, dtype=np.int64)


def write_vtu(path: str, points: NDArray[np.float64], tetrahedra: IntArray, cell_part: IntArray,
              node_part: IntArray) -> None:
    """The mesh with both part vectors, as a VTU file for a viewer."""
    import meshio

    mesh = meshio.Mesh(points, [("tetra", tetrahedra)])
    kerfa_tools.add_parts_to_meshio(mesh, cell_part, "dual", name="cell part")
    kerfa_tools.add_parts_to_meshio(mesh, node_part, "nodal", name="node part")
    mesh.write(path)


def draw(path: str, triangles: int, nparts: int) -> None:
    """Partitions a 2-D mesh's cells and nodes and draws both."""
    points, cells = timed("mesh the plate (gmsh)", lambda: plate_with_hole(triangles))
    print(f"    {len(cells)} triangles, {len(points)} nodes")
    dual = timed("dual graph of the triangles", lambda: kerfa_tools.dual_graph(cells, 2))
    nodal = timed("nodal graph", lambda: kerfa_tools.nodal_graph(cells, nnodes=len(points)))
    x, y = points[:, 0], points[:, 1]
    fig, axes = plt.subplots(2, 2, figsize=(16.0, 9.0))
    panels = []
    for column, (name, balanced) in enumerate((("kerfa.partition", False), ("partition_balanced", True))):
        cell_cut, cell_part = partition("triangles", dual, nparts, balanced)
        node_cut, node_part = partition("nodes", nodal, nparts, balanced)
        panels += [(axes[0][column], "triangles", f"{name}, dual graph", cell_cut, cell_part),
                   (axes[1][column], "nodes", f"{name}, nodal graph", node_cut, node_part)]
    for ax, title, graph, cut, part in panels:
        if title == "triangles":
            ax.tripcolor(x, y, cells, facecolors=part % 10, cmap="tab10", vmin=0, vmax=9, edgecolors="0.3",
                         linewidth=0.15)
        else:
            ax.triplot(x, y, cells, color="0.8", linewidth=0.3)
            ax.scatter(x, y, c=part % 10, cmap="tab10", vmin=0, vmax=9, s=6)
        sizes = kerfa_tools.part_weights(part, nparts)
        ax.legend(handles=[Patch(color=f"C{k % 10}", label=f"{sizes[k]}") for k in range(nparts)],
                  title=f"{title} per part", title_fontsize=7, fontsize=7, loc="upper left",
                  bbox_to_anchor=(1.0, 1.0), handlelength=0.8, borderaxespad=0.2)
        ax.set_title(f"{title} by part ({graph}): edge cut {cut}, largest/average part "
                     f"{kerfa_tools.imbalance(part, nparts):.2f}", fontsize=9)
        ax.set_aspect("equal")
        ax.set_xticks([])
        ax.set_yticks([])
    fig.suptitle(f"kerfa.partition (left) and kerfa_tools.partition_balanced (right) of a gmsh mesh of a plate "
                 f"with a hole into {nparts} parts")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    print(f"  picture written to {path}")


def main() -> None:
    parser = argparse.ArgumentParser(description="Partition the cells and the nodes of a gmsh mesh.")
    parser.add_argument("--cells", type=int, default=100_000,
                        help="about how many tetrahedra the 3-D mesh has, 100 or more (default 100000)")
    parser.add_argument("--triangles", type=int, default=3000,
                        help="about how many triangles the pictured 2-D mesh has, 100 or more (default 3000)")
    parser.add_argument("--parts", type=int, default=8, help="number of parts, 1 or more (default 8)")
    parser.add_argument("--vtu", help="also write the 3-D mesh with its parts to this VTU file")
    parser.add_argument("--out", default="kerfa-mesh.png", help="where to write the picture (default %(default)s)")
    args = parser.parse_args()
    if args.parts < 1:
        parser.error("--parts must be 1 or more")
    for name in ("cells", "triangles"):
        if getattr(args, name) < 100:
            parser.error(f"--{name} must be 100 or more")

    gmsh.initialize(readConfigFiles=False, interruptible=False)
    try:
        gmsh.option.setNumber("General.Terminal", 0)  # no mesher log on the terminal
        gmsh.option.setNumber("General.NumThreads", 1)
        gmsh.option.setNumber("Mesh.Algorithm3D", 10)  # gmsh's HXT mesher, the fastest of its 3-D ones
        print(f"A box with a cylindrical hole, about {args.cells} tetrahedra, into {args.parts} parts:")
        points, tetrahedra = timed("mesh the box (gmsh)", lambda: box_with_hole(args.cells))
        print(f"    {len(tetrahedra)} tetrahedra, {len(points)} nodes")
        dual = timed("dual graph of the tetrahedra", lambda: kerfa_tools.dual_graph(tetrahedra, 3))
        partition("tetrahedra", dual, args.parts)
        _, cell_part = partition("tetrahedra", dual, args.parts, balanced=True)
        nodal = timed("nodal graph", lambda: kerfa_tools.nodal_graph(tetrahedra, nnodes=len(points)))
        partition("nodes", nodal, args.parts)
        _, node_part = partition("nodes", nodal, args.parts, balanced=True)
        if args.vtu:
            timed(f"write {args.vtu} (meshio)", lambda: write_vtu(args.vtu, points, tetrahedra, cell_part, node_part))
        print()
        print(f"A plate with a round hole, about {args.triangles} triangles, into {args.parts} parts:")
        draw(args.out, args.triangles, args.parts)
        print()
        print("  'largest/average part' is the largest part's size over the average: 1.00 is an even split, a")
        print("  value close to the number of parts means one part holds nearly everything. kerfa's balance is")
        print("  weak by design: one coarse vertex can absorb most of a mesh, and refinement never moves a")
        print("  vertex only to rebalance (see docs/balance.md). kerfa_tools.partition_balanced keeps every")
        print("  part within 3 % of the average by default (docs/balanced.md).")
    finally:
        gmsh.finalize()


if __name__ == "__main__":
    main()
