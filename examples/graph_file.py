"""Partition a graph file: read the plain-text graph format, partition, write one part id per line.

Graphs are exchanged between partitioning tools, and published in benchmark collections (meshes,
road networks, random geometric graphs), in a plain text format: a header line `n m [fmt [ncon]]`,
then one line per vertex listing its neighbours by 1-based id (help(kerfa_tools.read_graph)
describes it in full). The companion package kerfa_tools reads and writes it; this script is the
few lines that put it to use:

    csr = kerfa_tools.read_graph(path)          # numpy CSR arrays, every rule of check() enforced
    cut, part = kerfa.partition(csr.graph(), nparts)
    kerfa_tools.imbalance(part, nparts, csr.vwgt)

Run with `python3 examples/graph_file.py GRAPH NPARTS [--out FILE]` once kerfa is importable (for
example `PYTHONPATH=build/python` after `make build`). It writes the part of vertex v on line v of
FILE (default GRAPH.part.NPARTS), and prints n, m, the edge cut, the balance and the times. A file
that breaks the format is refused with its line and the fault, and then nothing is written.
`python3 -m kerfa_tools GRAPH NPARTS` does the same with the balanced partition
(kerfa_tools.partition_balanced; kerfa.partition with --exact), and the time of every stage.
Needs numpy.
"""

import argparse
import math
import pathlib
import sys
import time

import kerfa
import kerfa_tools


def main() -> None:
    parser = argparse.ArgumentParser(description="Partition a graph file; write one part id per line.")
    parser.add_argument("graph", help="the graph file")
    parser.add_argument("nparts", type=int, help="the number of parts (1 or more)")
    parser.add_argument("--out", help="where to write the parts (default: GRAPH.part.NPARTS)")
    args = parser.parse_args()
    if args.nparts < 1:
        parser.error("NPARTS must be 1 or more")
    out = args.out if args.out is not None else f"{args.graph}.part.{args.nparts}"

    start = time.perf_counter()
    try:
        csr = kerfa_tools.read_graph(args.graph)  # a GraphError names the line and the fault
    except (kerfa_tools.GraphError, OSError) as error:
        print(f"graph_file.py: {error}", file=sys.stderr)
        sys.exit(1)
    read_seconds = time.perf_counter() - start
    graph = csr.graph()
    start = time.perf_counter()
    cut, part = kerfa.partition(graph, args.nparts)
    partition_seconds = time.perf_counter() - start
    assert cut == graph.edge_cut(part)  # the returned cut is the cut of the returned parts
    pathlib.Path(out).write_text("".join(f"{p}\n" for p in part), encoding="ascii")

    balance = kerfa_tools.imbalance(part, args.nparts, csr.vwgt)
    weights = [w for w, array in (("vertex", csr.vwgt), ("edge", csr.adjwgt)) if array is not None]
    print(f"{args.graph}: n = {csr.n}, m = {len(csr.adjncy) // 2}, "
          f"{' and '.join(weights) + ' weights' if weights else 'no weights'}")
    print(f"  read in {read_seconds:.3f} s, partitioned into {args.nparts} parts in {partition_seconds:.3f} s")
    print(f"  edge cut {cut}, largest/avg part "
          f"{'n/a (total weight not positive)' if math.isnan(balance) else f'{balance:.2f}'} "
          f"(by vertex weight; 1.00 is an even split)")
    print(f"  parts written to {out}")


if __name__ == "__main__":
    main()
