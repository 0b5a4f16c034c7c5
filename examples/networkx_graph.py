"""Partition a networkx graph: the co-appearance network of the characters of Les Misérables.

Shows how to turn a networkx graph whose nodes are labels (here character names) into kerfa's CSR
arrays with an explicit node order, with edge weights taken from an edge attribute, and how to map
the parts back to the node labels. Draws the network coloured by part.

Run with `python3 examples/networkx_graph.py [--parts K] [--out FILE]` once kerfa is importable
(for example `PYTHONPATH=build/python` after `make build`). Needs networkx and matplotlib.
"""

import argparse
from collections.abc import Hashable

import matplotlib

matplotlib.use("Agg")  # draw to a file; no window needed
import matplotlib.pyplot as plt
import networkx

import kerfa


def networkx_csr(
    graph: networkx.Graph, nodes: list[Hashable], weight: str
) -> tuple[list[int], list[int], list[int]]:
    """CSR arrays (xadj, adjncy, adjwgt) of an undirected networkx graph (a networkx.Graph).

    Vertex i is nodes[i]; each edge's weight is its attribute `weight` (1 where it has none).
    """
    index = {node: i for i, node in enumerate(nodes)}  # node label -> vertex id
    xadj = [0]
    adjncy: list[int] = []
    adjwgt: list[int] = []
    for node in nodes:
        # graph.adj[node] maps each neighbour to the edge's attributes. networkx stores each
        # undirected edge once, but shows it from both ends, which is what kerfa wants. A self-loop
        # is no edge between two vertices: leave it out. Sorting the neighbours by vertex id makes
        # the result independent of the order in which the edges were added.
        neighbours = [(index[other], attributes)
                      for other, attributes in graph.adj[node].items() if other != node]
        for vertex, attributes in sorted(neighbours, key=lambda entry: entry[0]):
            adjncy.append(vertex)
            adjwgt.append(int(attributes.get(weight, 1)))  # kerfa takes integer weights only
        xadj.append(len(adjncy))
    # With scipy, networkx.to_scipy_sparse_array(graph, nodelist=nodes, weight=weight,
    # dtype=numpy.int64) gives the same arrays as indptr, indices and data, once self-loops are
    # removed and after sort_indices().
    return xadj, adjncy, adjwgt


def main() -> None:
    parser = argparse.ArgumentParser(description="Partition the Les Misérables co-appearance network.")
    parser.add_argument("--parts", type=int, default=3, help="number of parts (default 3)")
    parser.add_argument("--out", default="kerfa-networkx.png", help="where to write the picture")
    args = parser.parse_args()

    # Nodes are character names; the edge attribute "weight" counts how often two characters
    # appear together.
    graph = networkx.les_miserables_graph()
    nodes: list[Hashable] = list(graph.nodes)  # the node order fixes the vertex ids
    xadj, adjncy, adjwgt = networkx_csr(graph, nodes, "weight")
    kgraph = kerfa.Graph(len(nodes), xadj, adjncy, adjwgt)
    cut, part = kerfa.partition(kgraph, args.parts)
    assert cut == kgraph.edge_cut(part)  # the returned cut is the cut of the returned parts

    # Back to the labels: vertex i is nodes[i].
    part_of = {node: part[i] for i, node in enumerate(nodes)}
    # The same cut, computed by networkx from the labels and the weights.
    assert cut == sum(w for a, b, w in graph.edges(data="weight", default=1) if part_of[a] != part_of[b])

    print(f"{len(nodes)} characters, {graph.number_of_edges()} weighted edges, {args.parts} parts")
    print(f"  edge cut (weight of the edges between parts): {cut}")
    sizes = [part.count(p) for p in range(args.parts)]
    print(f"  characters per part: {sizes}, largest/avg part {max(sizes) / (len(nodes) / args.parts):.2f}")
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
    ax.set_title(f"Les Misérables co-appearances, {args.parts} parts (edge cut {cut})")
    fig.tight_layout()
    fig.savefig(args.out, dpi=110)
    print(f"Picture written to {args.out}")


if __name__ == "__main__":
    main()
