"""Partition a networkx graph: the co-appearance network of the characters of Les Misérables.

Shows how to turn a networkx graph whose nodes are labels (here character names) into kerfa's CSR
arrays with kerfa_tools.from_networkx, which fixes the node order and takes the edge weights from
an edge attribute, and how to map the parts back to the node labels. Draws the network coloured by
part, with the size of each part in the legend.

Run with `python3 examples/networkx_graph.py [--parts K] [--out FILE]` once kerfa is importable
(for example `PYTHONPATH=build/python` after `make build`). Needs networkx and matplotlib.
"""

import argparse

import matplotlib

matplotlib.use("Agg")  # draw to a file; no window needed
import matplotlib.pyplot as plt
import networkx
from matplotlib.patches import Patch

import kerfa
import kerfa_tools


def positive_int(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be 1 or more, not {value}")
    return value


def main() -> None:
    parser = argparse.ArgumentParser(description="Partition the Les Misérables co-appearance network.")
    parser.add_argument("--parts", type=positive_int, default=3, help="number of parts, 1 or more (default 3)")
    parser.add_argument("--out", default="kerfa-networkx.png", help="where to write the picture (default %(default)s)")
    args = parser.parse_args()

    # Nodes are character names; the edge attribute "weight" counts how often two characters
    # appear together.
    graph = networkx.les_miserables_graph()
    # Vertex i is nodes[i], in the graph's own node order; each edge weighs its "weight" attribute
    # (1 where it has none), and self-loops are dropped. The lists come sorted by vertex id, so the
    # result does not depend on the order in which the edges were added.
    csr, nodes = kerfa_tools.from_networkx(graph, weight="weight")
    kgraph = csr.graph()
    cut, part = kerfa.partition(kgraph, args.parts)
    assert cut == kgraph.edge_cut(part)  # the returned cut is the cut of the returned parts

    # Back to the labels: vertex i is nodes[i].
    part_of = {node: part[i] for i, node in enumerate(nodes)}
    # The same cut, computed by networkx from the labels and the weights.
    assert cut == sum(w for a, b, w in graph.edges(data="weight", default=1) if part_of[a] != part_of[b])

    print(f"{len(nodes)} characters, {graph.number_of_edges()} weighted edges, {args.parts} parts")
    print(f"  edge cut (weight of the edges between parts): {cut}")
    sizes = kerfa_tools.part_weights(part, args.parts).tolist()
    print(f"  characters per part: {sizes}, largest/avg part {kerfa_tools.imbalance(part, args.parts):.2f}")
    print("  (largest/avg part: 1.00 is an even split. Balance is weak by design: coarsening puts no cap")
    print("  on how many vertices one coarse vertex gathers, and refinement never moves a vertex only to")
    print("  even out the sizes.)")
    for p in range(args.parts):
        members = [str(node) for node in nodes if part_of[node] == p]
        shown = ", ".join(members[:6]) + (", ..." if len(members) > 6 else "")
        print(f"  part {p}: {shown}")

    fig, ax = plt.subplots(figsize=(9, 7))
    positions = networkx.spring_layout(graph, seed=2026)  # seeded: the same drawing every run
    networkx.draw(
        graph,
        positions,
        ax=ax,
        node_color=[f"C{part_of[node] % 10}" for node in graph.nodes],  # colours repeat after 10 parts
        node_size=80,
        width=0.4,
        edge_color="0.6",
        with_labels=False,
    )
    ax.legend(handles=[Patch(color=f"C{p % 10}", label=f"part {p}: {sizes[p]} characters") for p in range(args.parts)],
              loc="lower left", fontsize=8, ncols=1 + args.parts // 12)
    ax.set_title(f"Les Misérables co-appearances, {args.parts} parts (edge cut {cut})")
    fig.tight_layout()
    fig.savefig(args.out, dpi=110)
    print(f"Picture written to {args.out}")


if __name__ == "__main__":
    main()
