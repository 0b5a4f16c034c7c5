"""python -m kerfa_tools GRAPH NPARTS [--balanced [--imbalance X]] [--out FILE]: partition a graph
file, write its part file."""

import argparse
import math
import pathlib
import sys
import time
from collections.abc import Sequence

import kerfa
from kerfa_tools import GraphError, imbalance, partition_balanced, read_graph

PROG = "python -m kerfa_tools"


def main(argv: Sequence[str] | None = None) -> int:
    """Reads GRAPH (the graph file format, checked as it is read), partitions it into NPARTS parts
    (with kerfa.partition, or kerfa_tools.partition_balanced with --balanced), writes the part of
    vertex v on line v of FILE (default GRAPH.part.NPARTS), and prints each stage's time, the edge
    cut and the balance. Returns the exit status: 1, with the reason on stderr and nothing written,
    when the file cannot be read or breaks a rule."""
    parser = argparse.ArgumentParser(prog=PROG, description="Partition a graph file with kerfa and write one part "
                                     "id per line, for vertex 1 to n.")
    parser.add_argument("graph", metavar="GRAPH", help="the graph file (n m [fmt [ncon]], then one line per vertex)")
    parser.add_argument("nparts", metavar="NPARTS", type=int, help="the number of parts, 1 or more")
    parser.add_argument("--out", metavar="FILE", help="where to write the parts (default: GRAPH.part.NPARTS)")
    parser.add_argument("--balanced", action="store_true",
                        help="parts of nearly equal vertex weight (kerfa_tools.partition_balanced)")
    parser.add_argument("--imbalance", metavar="X", type=float,
                        help="with --balanced: the allowance over the average part weight (default 0.03)")
    args = parser.parse_args(argv)
    if args.nparts < 1:
        parser.error(f"NPARTS must be 1 or more, not {args.nparts}")
    if args.imbalance is not None and not args.balanced:
        parser.error("--imbalance needs --balanced")
    allowance = 0.03 if args.imbalance is None else args.imbalance
    if not math.isfinite(allowance) or allowance < 0:
        parser.error(f"--imbalance must be a finite number of at least 0, not {args.imbalance}")
    out = args.out if args.out is not None else f"{args.graph}.part.{args.nparts}"

    times = []
    start = time.perf_counter()
    try:
        csr = read_graph(args.graph)
    except (GraphError, OSError) as error:
        print(f"{PROG}: {error}", file=sys.stderr)
        return 1
    times.append(("read and checked", time.perf_counter() - start, ""))
    start = time.perf_counter()
    graph = csr.graph()
    times.append(("Graph built", time.perf_counter() - start, ""))
    start = time.perf_counter()
    if args.balanced:
        cut, part = partition_balanced(graph, args.nparts, imbalance=allowance)
        how = f"into {args.nparts} balanced parts (imbalance {allowance:g})"
    else:
        cut, part = kerfa.partition(graph, args.nparts)
        how = f"into {args.nparts} parts"
    times.append(("partitioned", time.perf_counter() - start, how))
    start = time.perf_counter()
    try:
        pathlib.Path(out).write_text("".join(f"{p}\n" for p in part), encoding="ascii")
    except OSError as error:
        print(f"{PROG}: {error}", file=sys.stderr)
        return 1
    times.append(("parts written", time.perf_counter() - start, f"to {out}"))

    weights = [name for name, array in (("vertex", csr.vwgt), ("edge", csr.adjwgt)) if array is not None]
    print(f"{args.graph}: n = {csr.n}, m = {len(csr.adjncy) // 2}, "
          f"{' and '.join(weights) + ' weights' if weights else 'no weights'}")
    for stage, seconds, detail in times:
        print(f"  {stage:<17} {seconds:8.3f} s  {detail}".rstrip())
    balance = imbalance(part, args.nparts, csr.vwgt)
    shown = "n/a (the total vertex weight is not positive)" if math.isnan(balance) else f"{balance:.2f}"
    print(f"  edge cut {cut}, largest/avg part {shown} (by vertex weight; 1.00 is an even split)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
